// The UI layers' section of the debugger's game-data packet: one entry per instance node that has an object and a
// creation block, with the block's token from the installed source - the debugger's registry in the runner, never an
// address - the entry's creation-code name and the object; the count written first.
#include "UILayerGame.h"

#include "data/Buffer_Manager.h"
#include "data/IBuffer.h"
#include "datafile/Assembler.h"
#include "script/Code_Main.h"
#include "script/Debug_Tokens.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace uigame;

// A cursor over the packet's bytes. Every read moves `at` forward, so the calls must follow the
// order in which the section was written. It knows no end, which is why the tests assert the entry
// count before reading entries.
struct Reader {
    const uint8_t* at;
    uint32_t U32()
    {
        uint32_t v;
        // Copied and not read through a cast pointer, because the one-byte marker leaves the
        // numbers after it unaligned.
        std::memcpy(&v, at, 4);
        at += 4;
        return v;
    }
    uint64_t U64()
    {
        uint64_t v;
        std::memcpy(&v, at, 8);
        at += 8;
        return v;
    }
    std::string Text(uint32_t length)
    {
        // The length counts the closing zero: "inst_first" is written with 11 and gives 10
        // characters. A length of 0 gives an empty text instead of wrapping round.
        std::string text(reinterpret_cast<const char*>(at), length ? length - 1 : 0);
        at += length;
        return text;
    }
};

// For either argument, -1 means that the instance has none.
datafile::UILRNode InstanceNode(int32_t object, int32_t code)
{
    datafile::UILRNode node = Instance();
    node.instance.objectIndex = object;
    node.instance.creationCode = code;
    return node;
}

class UILayerDebug : public testing::Test {
protected:
    void SetUp() override
    {
        // Of the four instances two qualify: A's first, with code 1, and the one inside B's panel,
        // with code 0. The other two lack an object or a code.
        Game game;
        game.code = {{"gml_RoomCC_a", datafile::Assemble("exit")}, {"gml_RoomCC_b", datafile::Assemble("exit")}};
        game.layers = {Layer("A", {InstanceNode(0, 1), InstanceNode(-1, 0), InstanceNode(0, -1)}),
                       Layer("B", {Panel(10, 10, {InstanceNode(0, 0)})})};
        ASSERT_TRUE(m_engine.Start(Build(game))) << m_engine.Log();
        // The buffer starts at 16 bytes and has to grow while the section is written, so `m_data`
        // is read only after the write.
        m_buffer = Buffer_Get(Buffer_Create(16, BUFFER_GROW, 1));
        ASSERT_NE(m_buffer, nullptr);
        RValue marker;
        RValue_InitReal(&marker, 0xAB);
        m_buffer->Write(BUFFER_U8, &marker); // the section follows what the packet holds already
    }

    EngineHarness m_engine;
    IBuffer* m_buffer = nullptr;
};

TEST_F(UILayerDebug, EachInstanceWithObjectAndCodeGivesAnEntryWithItsTokenAndName)
{
    // Tokens made from the block's index show which block was asked about: index 1 gives 7001.
    UILayer_SetCodeTokenSource([](const CCode* block) { return uint64_t(7000 + block->m_codeIndex); });
    // Names are asked for by entry number, counted up from the 5 passed here, so the second entry
    // asks for 6 and gets null.
    UILayer_WriteDebugCreationCode(m_buffer, 5, [](int64_t entry) -> const char* {
        return entry == 5 ? "inst_first" : nullptr;
    });
    Reader r{m_buffer->m_data + 1};
    ASSERT_EQ(r.U32(), 2u) << "no object or no code: no entry";
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U64(), 7001u);
    EXPECT_EQ(r.Text(r.U32()), "inst_first");
    EXPECT_EQ(r.U32(), 0u) << "the object";
    EXPECT_EQ(r.U32(), 0u) << "the panel's instance, in the second layer";
    EXPECT_EQ(r.U64(), 7000u);
    EXPECT_EQ(r.Text(r.U32()), "<null>") << "entry 6 has no name";
    EXPECT_EQ(r.U32(), 0u);
    // A relative seek by 0 moves nothing and returns the current position.
    EXPECT_EQ(r.at, m_buffer->m_data + m_buffer->Seek(BUFFER_SEEK_RELATIVE, 0)) << "the position is at the end";
}

TEST_F(UILayerDebug, TheRunnerNamesBlocksByTheDebuggersTokensAndWithoutASourceByZero)
{
    // No source is set here, so the tokens come from the one in place once the engine has started.
    UILayer_WriteDebugCreationCode(m_buffer, 0, nullptr);
    Reader r{m_buffer->m_data + 1};
    ASSERT_EQ(r.U32(), 2u);
    r.U32();
    // Starts at 99 so that the 0 expected below must have been written by the lookup.
    uint32_t offset = 99;
    const CCode* block = Debug_FindCode(r.U64(), &offset);
    ASSERT_NE(block, nullptr) << "the registry's token of the block";
    EXPECT_EQ(block->m_codeIndex, 1);
    EXPECT_EQ(offset, 0u);

    UILayer_SetCodeTokenSource(nullptr);
    // Back to just after the marker, so the second section overwrites the first and is read from
    // the same place.
    m_buffer->Seek(BUFFER_SEEK_START, 1);
    UILayer_WriteDebugCreationCode(m_buffer, 0, nullptr);
    Reader again{m_buffer->m_data + 1};
    ASSERT_EQ(again.U32(), 2u);
    again.U32();
    EXPECT_EQ(again.U64(), 0u);
}

} // namespace
