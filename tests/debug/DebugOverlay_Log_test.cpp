// The log window's text and console: whole lines trimmed from the front, the completion candidates and their
// order, and commands run on registered built-ins with their results and errors printed on the console.
#include "debug/DebugOverlay.h"
#include "debug/DebugOverlay_Log.h"
#include "script/Code_Function.h"
#include "support/ConsoleCapture.h"
#include "support/GCTestGame.h"
#include "support/SavedVariableNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(OverlayLog, GrowingPastTheLimitDropsWholeLinesFromTheFront)
{
    const std::string line99 = std::string(98, 'a') + "\n"; // 99 characters with its break
    std::string full;
    while (full.size() + line99.size() <= kLogBufferCharacters)
        full += line99;
    full += std::string(kLogBufferCharacters - full.size(), 'b');
    ASSERT_EQ(full.size(), size_t(kLogBufferCharacters));

    const struct {
        std::string text;
        std::string expected; // what the front becomes
        size_t length;
    } cases[] = {
        // 300 characters more: four lines of 99 go (three would leave 3 too many).
        {full + std::string(300, 'c'), full.substr(4 * 99, 10), kLogBufferCharacters + 300 - 4 * 99},
        // 6 too many: "ab\r\n" ends before that, "cd\n\r" (one break of two) after it.
        {"ab\r\ncd\n\ref" + std::string(kLogBufferCharacters - 4, 'x'), "ef", kLogBufferCharacters - 2},
        // One unbroken text is never cut.
        {std::string(kLogBufferCharacters + 50, 'z'), "zz", kLogBufferCharacters + 50},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        DebugOverlay_TrimLog(&text, kLogBufferCharacters);
        EXPECT_EQ(text.size(), c.length);
        EXPECT_EQ(text.substr(0, c.expected.size()), c.expected);
    }
}

TEST(OverlayLog, SinkAppendsEveryTextAndPassesItOn)
{
    static std::string s_passed;
    s_passed.clear();
    Console_SetHook([](const char* text) { s_passed += text; });
    DebugOverlay_InstallLogSink();
    DebugOverlay_ClearLog();
    g_ReleaseConsole.Output("first %d\n", 1);
    EXPECT_EQ(DebugOverlay_LogText(), "first 1\n");
    EXPECT_EQ(s_passed, "first 1\n") << "the hook installed before still gets the text";
    DebugOverlay_ClearLog();
    EXPECT_EQ(DebugOverlay_LogText(), "");
    Console_SetHook(nullptr);
}

TEST(OverlayLog, HistoryKeepsTheNewestLines)
{
    for (int i = 0; i < kMaxLogHistory + 5; ++i)
        DebugOverlay_AddHistory(("line " + std::to_string(i)).c_str());
    const auto& history = DebugOverlay_History();
    ASSERT_EQ(int32_t(history.size()), kMaxLogHistory);
    EXPECT_EQ(history.front(), "line 5");
    EXPECT_EQ(history.back(), "line " + std::to_string(kMaxLogHistory + 4));
}

class OverlayConsole : public testing::Test {
protected:
    void SetUp() override
    {
        Function_Add("test_twice", [](RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args) {
            RValue_InitReal(&result, argc > 0 ? 2 * RValue_ToReal(&args[0]) : -1);
        }, -1, 1);
        // Each argument's kind and text, joined by "|".
        Function_Add("test_join", [](RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args) {
            std::string text;
            for (int i = 0; i < argc; ++i) {
                text += i ? "|" : "";
                text += RValue_KindName(&args[i]);
                text += ":";
                text += args[i].Kind() == VALUE_STRING ? args[i].str->text : std::to_string(RValue_ToReal(&args[i]));
            }
            RValue_InitString(&result, text.c_str());
        }, -1, 1);
        Function_Add("script_execute", [](RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc,
                                          RValue* args) {
            RValue* rest[16];
            for (int i = 1; i < argc && i < 16; ++i)
                rest[i - 1] = &args[i];
            Function_CallByIndex(self, other, &result, argc - 1, RValue_ToInt32(&args[0]), rest);
        }, -1, 1);
        DebugOverlayHooks hooks;
        hooks.stringCount = [] { return uint32_t(std::size(kStrings)); };
        hooks.string = [](uint32_t i) { return kStrings[i]; };
        DebugOverlay_SetHooks(hooks);
    }
    void TearDown() override
    {
        DebugOverlay_SetHooks({});
        Function_Free();
    }

    static inline const char* const kStrings[] = {"twine", "test_twice", "two words", "@twig", "tw"};
    SavedVariableNames m_names{true};
    GCTestGame m_game;
};

TEST_F(OverlayConsole, ALineRunsItsFunctionWithLiteralArgumentsAndPrintsTheResult)
{
    const struct {
        const char* line;
        const char* printed;
    } cases[] = {
        {"test_twice 21", "42\n"},
        {"  test_twice   0x10  ", "32\n"},
        {"test_join \"ab cd\" true", "string:a|string:cd\"|bool:1.000000\n"},
        {"nosuch 1", "ERROR : unknown command \"nosuch\"\n"},
    };
    for (const auto& c : cases) {
        ConsoleCapture console;
        DebugOverlay_RunCommand(c.line);
        EXPECT_EQ(console.Text(), c.printed) << c.line;
    }
    ConsoleCapture console;
    DebugOverlay_RunCommand(" \t ");
    EXPECT_EQ(console.Text(), "") << "a line of blanks runs nothing";
}

TEST_F(OverlayConsole, CandidatesContainTheWordStartersFirstThenShorterThenByBytes)
{
    const std::vector<const char*> found = DebugOverlay_Candidates("tw");
    std::vector<std::string> names(found.begin(), found.end());
    // Built-ins first in the search, but ordered: "tw" and "twine" start with it; "two words" and "@twig" are not
    // single words; "test_twice" is listed once although the strings hold it too.
    EXPECT_EQ(names, (std::vector<std::string>{"tw", "twine", "test_twice"}));
    EXPECT_TRUE(DebugOverlay_Candidates(" tw").empty()) << "a blank in the word matches no name";
}

} // namespace
