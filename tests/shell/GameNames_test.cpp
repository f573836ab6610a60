// What a game reaches by name in the running engine: the cloud built-ins and sphere_is_visible, which its code may
// name (the game loads, and they answer as this platform does), and assets found by name and listed by type, rooms
// and tile sets among them.
#include "SquareGame.h"

#include "assets/Function_Resource.h"
#include "audio/Audio_Interface.h"
#include "core/RValue_Local.h"
#include "data/Async_Requests.h"
#include "data/LoadSave.h"
#include "datafile/Chunk_FUNC.h"
#include "support/BuiltinCaller.h"
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds a game with one empty room and no code, whose function table lists the given names.
// Loading it therefore tests only whether the names resolve. The strings are written last, after
// the chunks that refer to them.
std::vector<uint8_t> GameNaming(const std::vector<std::string>& names)
{
    datafile::Writer w;
    datafile::Gen8 header;
    header.projectName = "GameNames";
    header.roomOrder = {0};
    datafile::WriteGEN8(w, header);
    w.BeginChunk("CODE");
    w.EndChunk();
    std::vector<datafile::FunctionRow> rows;
    for (const std::string& name : names)
        rows.push_back({name, 0, 0});
    datafile::WriteFUNC(w, rows);
    datafile::WriteROOM(w, {framegame::Room("rm_names", {})});
    datafile::WriteSTRG(w);
    return w.Finish();
}

class GameNames : public testing::Test {
protected:
    // The built-in called with texts as its arguments.
    double CallWithTexts(const char* name, std::vector<const char*> texts)
    {
        // The values live in this vector for the length of the call and are freed here afterwards.
        // Only a numeric answer is returned; other kinds are read through m_call.LastResult.
        std::vector<RValue> args(texts.size());
        for (size_t i = 0; i < texts.size(); ++i)
            RValue_InitString(&args[i], texts[i]);
        const double result = m_call.CallWith(name, args.data(), int(args.size()));
        for (RValue& arg : args)
            RValue_Free(&arg);
        return result;
    }

    EngineHarness m_engine{framegame::Link};
    BuiltinCaller m_call;
};

TEST_F(GameNames, AGameNamingTheCloudBuiltinsAndSphereIsVisibleLoadsAndTheyAnswer)
{
    ASSERT_TRUE(m_engine.Start(GameNaming({"cloud_file_save", "cloud_string_save", "cloud_synchronise",
                                           "sphere_is_visible"})))
        << m_engine.Log();
    // A frame has to be drawn before the sphere checks at the end, because they are answered from
    // the view that the GUI pass leaves behind.
    EngineHarness::StepFrames(1);
    // The id is read once and compared with three answers, which shows that these calls report the
    // coming request id without using it up.
    const double next = Async_NextRequestId();
    EXPECT_EQ(CallWithTexts("cloud_string_save", {"text", "what"}), next) << m_call.error;
    EXPECT_EQ(m_call.Call("cloud_synchronise", {}), next);
    EXPECT_EQ(CallWithTexts("cloud_file_save", {"missing.txt", "what"}), 0);
    EXPECT_NE(m_engine.Log().find("ERROR!!! :: Failed to open file: missing.txt\n"), std::string::npos);
    const char saved[] = "saved";
    // The same call must succeed once the file exists, so the 0 above comes from the missing file
    // and not from the built-in itself. The size includes the closing NUL.
    ASSERT_TRUE(LoadSave_WriteSaveFile("saved.txt", saved, sizeof saved));
    EXPECT_EQ(CallWithTexts("cloud_file_save", {"saved.txt", "what"}), next);
    // The log still holds the error about missing.txt, so the search names the other file.
    EXPECT_EQ(m_engine.Log().find("Failed to open file: saved.txt"), std::string::npos);
    // One argument fails on the count; two numbers pass the count and fail on the type, as texts
    // are wanted.
    for (auto [args, error] : {std::pair{std::vector<double>{1}, "Illegal argument count"},
                               std::pair{std::vector<double>{1, 2}, "Illegal argument type"}}) {
        m_call.Call("cloud_string_save", args);
        EXPECT_NE(m_call.error.find(error), std::string::npos) << m_call.error;
    }
    // After the frame the GUI pass's view covers the window from its top-left corner.
    EXPECT_EQ(m_call.Call("sphere_is_visible", {10, 10, 0, 1}), 1);
    // The centre lies 1000 left of and 1000 above the corner at (0, 0), about 1414 away. A radius
    // of 1 falls short of the view and 2000 reaches into it.
    EXPECT_EQ(m_call.Call("sphere_is_visible", {-1000, -1000, 0, 1}), 0);
    EXPECT_EQ(m_call.Call("sphere_is_visible", {-1000, -1000, 0, 2000}), 1) << "a radius reaching into the view";
}

TEST_F(GameNames, RoomsAndTileSetsAreFoundByNameAndListedByType)
{
    framegame::Game game;
    game.rooms = {framegame::Room("rm_first", {}), framegame::Room("rm_x", {})};
    ASSERT_TRUE(m_engine.Start(squaregame::Build(game))) << m_engine.Log();
    EngineHarness::StepFrames(1);
    // A reference packs the asset type, offset by REFTYPE_ASSET, into the upper 32 bits and the
    // index into the lower ones. The index must not be negative, or its sign would spread over the
    // type.
    auto refTo = [](int32_t type, int32_t index) { return (int64_t(REFTYPE_ASSET + type) << 32) | index; };

    CallWithTexts("asset_get_index", {"rm_x"});
    ASSERT_EQ(m_call.LastResult().Kind(), VALUE_REF);
    EXPECT_EQ(m_call.LastResult().v64, refTo(ASSET_ROOM, 1));
    // The reference is held apart from LastResult because another call is made before string gets
    // it as its argument.
    RValueLocal room(&m_call.LastResult());
    EXPECT_EQ(CallWithTexts("asset_get_type", {"ts_square"}), ASSET_TILESET);
    m_call.CallWith("string", &room.v, 1);
    ASSERT_EQ(m_call.LastResult().Kind(), VALUE_STRING);
    EXPECT_STREQ(m_call.LastResult().str->text, "ref room rm_x");

    // The lists are compared element by element, so the ids must also come in rising index order:
    // rooms 0 and 1, then the single tile set 0.
    for (auto [type, indices] : {std::pair{ASSET_ROOM, std::vector<int64_t>{0, 1}},
                                 std::pair{ASSET_TILESET, std::vector<int64_t>{0}}}) {
        m_call.Call("asset_get_ids", {double(type)});
        const RValue& ids = m_call.LastResult();
        ASSERT_EQ(ids.Kind(), VALUE_ARRAY);
        std::vector<int64_t> listed;
        for (int32_t i = 0; i < ids.arr->length; ++i)
            listed.push_back(ids.arr->items[i].v64);
        std::vector<int64_t> expected;
        for (int64_t index : indices)
            expected.push_back(refTo(type, int32_t(index)));
        EXPECT_EQ(listed, expected) << type;
    }

    // A name not found is no warning, also while the audio library is not running (here: after it stopped).
    const size_t logged = m_engine.Log().size();
    // The running library is tried first because Audio_Quit is not undone here. All six lookups
    // share one check of the log, so a warning from any of them fails the test.
    for (bool audio : {true, false}) {
        if (!audio)
            Audio_Quit();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(CallWithTexts("asset_get_index", {"nothing"}), -1);
    }
    EXPECT_EQ(m_engine.Log().substr(logged), "");
}

} // namespace
