/*
 * Checks how a code block is turned into a handler list and an offset map before it runs. Listings
 * are assembled to words, a VMBuffer is laid over them, and Prepare either fills m_pHandlers and
 * m_pOffsets or returns false, with Error telling what was found where. The words must outlive the
 * buffer, which is given a pointer to them. The last test runs its block through the fixture's
 * ErrorOf and so sees the refusal as a script error.
 */
#include "script/VM_Buffer.h"
#include "script/VM_Handlers.h"
#include "VMTest.h"

#include <gtest/gtest.h>

namespace {

using Predecoding = VMTest;

std::vector<uint32_t> Words(const std::string& listing)
{
    std::string error;
    std::vector<uint32_t> words = datafile::Assemble(listing, {}, &error);
    EXPECT_EQ(error, "");
    return words;
}

TEST_F(Predecoding, ASizeZeroBlockGetsOneNullHandlerAndOneOffset)
{
    VMBuffer buffer(nullptr, 0, true);
    ASSERT_TRUE(buffer.Prepare()) << buffer.Error();
    EXPECT_EQ(buffer.m_pHandlers[0], nullptr);
    EXPECT_EQ(buffer.m_pOffsets[0], 0);
}

TEST_F(Predecoding, TheOffsetMapMarksEveryOperandWord)
{
    std::vector<uint32_t> words = Words("push.d 1.5\npush.i 2\npopz.i\npopz.d");
    VMBuffer buffer(words.data(), int32_t(words.size()), true);
    ASSERT_TRUE(buffer.Prepare()) << buffer.Error();
    std::vector<int32_t> offsets(buffer.m_pOffsets, buffer.m_pOffsets + words.size() + 1);
    // Indexed by word: an instruction's first word holds its number in the handler list, operand
    // words hold -1, and one extra entry closes the map. The double takes two operand words and
    // the int one, so the four instructions begin at words 0, 3, 5 and 6. The handler list ends in
    // a null.
    EXPECT_EQ(offsets, (std::vector<int32_t>{0, -1, -1, 1, -1, 2, 3, 0}));
    EXPECT_EQ(buffer.m_pHandlers[4], nullptr);
}

TEST_F(Predecoding, TheFusedHandlersAreChosenByTheirOperands)
{
    // The operand decides along with the opcode: id 500000 gets the script call while 500001 keeps
    // the general entry, and a pop to a local has its own handler where a pop to self uses the
    // table's.
    struct Case {
        const char* listing;
        VMHandler expected;
    } cases[] = {
        {"call.i #499999 1", g_VMOpcodeTable[25]},
        {"call.i #500000 0", VM_FastCallScript},
        {"call.i #500001 0", g_VMOpcodeTable[25]},
        {"call.i #100000 0", VM_FastCallScript},
        {"call.i #3 0", VM_FastCallBuiltin},
        {"conv.i.v", VM_FastConvIntToValue},
        {".word 0x07520100", g_VMOpcodeTable[7]}, // .i to .v with operand bits 8-11 set
        {"pop.v.v local.#100001", VM_FastPopLocal},
        {"pop.v.v self.#100001", g_VMOpcodeTable[5]},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> words = Words(c.listing);
        VMBuffer buffer(words.data(), int32_t(words.size()), true);
        ASSERT_TRUE(buffer.Prepare()) << c.listing << ": " << buffer.Error();
        EXPECT_EQ(buffer.m_pHandlers[0], c.expected) << c.listing;
    }
}

TEST_F(Predecoding, BuffersOverOneBodyShareTheListsOfTheFirstPrepared)
{
    std::vector<uint32_t> words = Words("pushi 1\npopz.i\npushi 2\npopz.i");
    auto* first = new VMBuffer(words.data(), int32_t(words.size()), false);
    auto* second = new VMBuffer(words.data(), int32_t(words.size()), false);
    // Offset 8 is the third instruction, as each of the four takes one word. This buffer borrows
    // the lists of first, so it is deleted before first.
    second->m_entryOffset = 8;
    ASSERT_TRUE(first->Prepare());
    ASSERT_TRUE(second->Prepare());
    EXPECT_EQ(second->m_pHandlers, first->m_pHandlers);
    delete second;
    EXPECT_EQ(VMBufferCache_Find(reinterpret_cast<const uint8_t*>(words.data())), first)
        << "the buffer that did not prepare the lists frees nothing";
    EXPECT_NE(first->m_pHandlers[0], nullptr);
    delete first;
    EXPECT_EQ(VMBufferCache_Find(reinterpret_cast<const uint8_t*>(words.data())), nullptr);
}

TEST_F(Predecoding, MalformedBlocksAreRefusedWithWhatAndWhere)
{
    // One string in the table makes index 1 the lowest that is refused.
    StringIndex("only");
    // Branch distances count words from the branch itself, as signed 23-bit numbers: 0xB6000002 at
    // offset 0 reaches 2 * 4 = 8, the operand of push.i, and 0x7FFFFF is -1, hence -4. The dup
    // size is (32767 + 1) * 16 = 524288 bytes, the swap's (2047 + 15) * 16 = 32992.
    struct Case {
        const char* listing;
        int32_t entryOffset;
        const char* error;
    } cases[] = {
        {".word 0xB6000002\npush.i 5\npopz.i", 0, "at offset 0: expected a branch target on an instruction of the block, found 8"},
        {"b end\nend:\n.word 0xB6000002", 0, "at offset 4: expected a branch target on an instruction of the block, found 12"},
        {".word 0xB67FFFFF", 0, "at offset 0: expected a branch target on an instruction of the block, found -4"},
        {"push.s #1", 0, "at offset 0: expected a string index below 1, found 1"},
        {"dup.v 32767", 0, "at offset 0: expected a dup of at most 16384 bytes, found 524288"},
        {"swap.v 2047 15", 0, "at offset 0: expected a dup of at most 16384 bytes, found 32992"},
        {"pushi 1\npopz.i", 8, "at offset 8: expected an entry offset on an instruction, found 8"},
        {"push.i 1\npopz.i", 4, "at offset 4: expected an entry offset on an instruction, found 4"},
        {"", 4, "at offset 4: expected an entry offset on an instruction, found 4"},
        {".word 0xC0020000", 0, "at offset 0: expected an instruction of 8 bytes inside the block's 4, found 4 left"},
        {".word 0x80000000", 0, "at offset 0: expected the extra operand of instruction 80000000"},
        // The fuzzer found the first: a local read whose type nibble gives its operand no bytes.
        {".word 0x610A0032", 0, "at offset 0: expected the extra operand of instruction 610a0032"},
        {".word 0xFF0FFFF5", 0, "at offset 0: expected the extra operand of instruction ff0ffff5"},
        {"call.i #9999 0", 0, "at offset 0: expected a built-in function below"},
        {".word 0x99050000\n.word 0x9905FFFF", 0, "at offset 4: expected an argument count from 0 to 1024, found -1"},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> words = Words(c.listing);
        VMBuffer buffer(words.data(), int32_t(words.size()), true);
        // Has to be set before Prepare, which checks that the entry falls on an instruction.
        buffer.m_entryOffset = c.entryOffset;
        EXPECT_FALSE(buffer.Prepare()) << c.listing;
        // Compares just the beginning, so a case may leave out the end of a message.
        EXPECT_EQ(buffer.Error().rfind(c.error, 0), 0u) << c.listing << ": " << buffer.Error();
        EXPECT_EQ(buffer.m_pHandlers, nullptr);
    }
}

TEST_F(Predecoding, AMalformedBlockRaisesNamingItAndNeverRuns)
{
    // The b is valid, as it goes to offset 8; the word there branches 3 * 4 bytes on to 20, beyond
    // the block's 12 bytes.
    EXPECT_EQ(ErrorOf("pushi 1\nb nowhere_safe\nnowhere_safe:\n.word 0xB6000003"),
              "Code block tsl_test is malformed at offset 8: expected a branch target on an instruction of the "
              "block, found 20");
}

} // namespace
