// The options chunk and the language chunk as the chunk walk reads them, and their writers.
#include "ShellFixtures.h"

#include "core/Language.h"
#include "core/RValue.h"
#include "core/RefArray.h"
#include "core/Timing.h"
#include "data/LoadSave.h"
#include "datafile/Chunk_LANG.h"
#include "datafile/Chunk_OPTN.h"
#include "render/GR_DrawState.h"
#include "shell/CommandLine.h"
#include "shell/Options.h"
#include "shell/OptionsIni.h"
#include "shell/Runner_Builtins.h"
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using datafile::Writer;

// Builds small data files in memory, runs both load passes over them and reads the outcome from
// the options, the draw state, the languages and the sleep margin. Later tests parse "options.ini"
// texts, and the last ones start whole engines to see which source of a setting wins. Nearly all
// of this state belongs to the process, so the fixtures put it back after each test, and a test
// that loads several files releases the game between them.
class OptionsChunk : public testing::Test {
protected:
    // The copy is taken before a test changes a switch or loads a file, as TearDown writes it
    // back.
    void SetUp() override
    {
        m_saved = g_RunOptions;
        Runner_InitBuiltInVariables();
    }
    // The release has to come first: only afterwards does g_RunOptions hold a file name that can
    // be carried into the saved copy. Restoring the old pointer would leave it aimed at freed
    // memory.
    void TearDown() override
    {
        ReleaseGame();
        // The game's end freed the file name the saved options still point at.
        m_saved.gameFileName = g_RunOptions.gameFileName;
        g_RunOptions = m_saved;
        // The margin in force is kept apart from g_RunOptions and needs its own reset. 10 is also
        // what a game gets when no source sets one.
        Timing_SetSleepMargin(10);
    }

    // A header, the chunks the test writes, the strings; both passes over it.
    LoadedFile LoadWith(void (*chunks)(Writer&, const void*), const void* context)
    {
        // The strings go last because the chunks before them refer to texts that the writer must
        // have collected by then. The finished bytes are kept in m_file, so they outlive this call
        // and last until the next load or the end of the test.
        Writer w;
        datafile::WriteGEN8(w, datafile::Gen8{});
        chunks(w, context);
        datafile::WriteSTRG(w);
        m_file = w.Finish();
        return LoadBothPasses(m_file);
    }

    // A lambda without captures turns into the plain function pointer LoadWith takes, so the
    // options travel beside it as the context. They need to live only for the call.
    LoadedFile LoadOptions(const datafile::Options& options)
    {
        return LoadWith([](Writer& w, const void* o) { datafile::WriteOPTN(w, *static_cast<const datafile::Options*>(o)); },
                        &options);
    }

    // The cast inside must name the type whose address is passed here, as the compiler cannot
    // check it through the void pointer.
    LoadedFile LoadLanguages(const datafile::Languages& languages)
    {
        return LoadWith(
            [](Writer& w, const void* l) { datafile::WriteLANG(w, *static_cast<const datafile::Languages*>(l)); },
            &languages);
    }

    RunOptions m_saved{};
    std::vector<uint8_t> m_file;
};

// Shows a flag by its effect: the result says whether a number followed by letters is accepted,
// and the parsed value is dropped.
bool ParsesWithTrailingText()
{
    double value = 0;
    return String_ParseReal("12abc", &value);
}

// An empty path is the refusal, so the first character tells the outcome. The test never creates
// the file, so only the place it names counts.
bool SandboxLetsAnOutsideFileThrough()
{
    char path[4096];
    LoadSave_BundlePath(path, sizeof path, "/tmp/options_test_outside/any.txt");
    return path[0] != 0;
}

// Each flag bit against its value with the bit clear and with it set, read where the run follows it.
TEST_F(OptionsChunk, EachFlagReachesItsOption)
{
    struct Case {
        int bit;
        bool (*read)();
        bool clear, set;
    };
    // Bits 30, 32 and 33 work the other way round: setting them turns the option off. Bits 28, 29,
    // 31 and 35 are read through what they change, namely the path check, array reference
    // counting, the number parser and the drawing offset.
    const Case cases[] = {
        {0, [] { return Option_Get().fullScreen; }, false, true},
        {1, [] { return Option_Get().keptBits[0]; }, false, true},
        {3, [] { return Option_Get().keptBits[1]; }, false, true},
        {4, [] { return Option_Get().showCursor; }, false, true},
        {5, [] { return Option_Get().keptBits[2]; }, false, true},
        {9, [] { return Option_Get().altEnterFullScreen; }, false, true},
        {15, [] { return Option_Get().pauseWhileInactive; }, false, true},
        {20, [] { return Option_Get().keptBits[3]; }, false, true},
        {21, [] { return Option_Get().fatalErrors; }, false, true},
        {22, [] { return Option_Get().keptBits[4]; }, false, true},
        {27, [] { return Option_Get().boxEdgesIncluded; }, false, true},
        {28, SandboxLetsAnOutsideFileThrough, false, true},
        {29, Array_RefCounting, false, true},
        {30, [] { return Option_Get().jsonTrailingError; }, true, false},
        {31, ParsesWithTrailingText, false, true},
        {32, [] { return Option_Get().callerBecomesOther; }, true, false},
        {33, [] { return Option_Get().audioScriptErrors; }, true, false},
        {34, [] { return Option_Get().deprecatedAllowed; }, false, true},
        {35, [] { return GR_GetDrawState().offsetX == 1.0f && GR_GetDrawState().offsetY == 1.0f; }, false, true},
        {36, [] { return Option_Get().mouseFromCursor; }, false, true},
    };
    for (const Case& c : cases) {
        // The two expected values differ in every row, so a bit that the load ignored would fail
        // one of the two rounds.
        for (bool set : {false, true}) {
            datafile::Options options;
            // The 1 is widened before the shift, since bits 32 to 36 do not fit a 32-bit integer
            // and such a shift would be undefined.
            options.flags = set ? uint64_t(1) << c.bit : 0;
            LoadedFile r = LoadOptions(options);
            ASSERT_TRUE(r.walk) << r.output;
            EXPECT_EQ(c.read(), set ? c.set : c.clear) << "bit " << c.bit << (set ? " set" : " clear");
            ReleaseGame();
        }
    }
}

TEST_F(OptionsChunk, InAWindowAndWallpaperModeOverruleFullScreenAndTheSandbox)
{
    datafile::Options options;
    // Bits 0 and 28 ask for full screen and for files outside the sandbox. The table above shows
    // both granted when the two switches below are off.
    options.flags = 1 | (1u << 28);
    g_RunOptions.inAWindow = true;
    g_RunOptions.wallpaper = true;
    ASSERT_TRUE(LoadOptions(options).walk);
    EXPECT_FALSE(Option_Get().fullScreen);
    EXPECT_FALSE(SandboxLetsAnOutsideFileThrough());
}

// Without an options chunk, with an older one, or with a refused layout version the defaults hold and the game
// loads.
TEST_F(OptionsChunk, WithoutAReadableChunkTheDefaultsHold)
{
    // The current layout starts with a marker of all ones, so a marker of 0 makes the writer and
    // the reader treat the chunk as an older one.
    datafile::Options older;
    older.marker = 0;
    // Every flag is set and a draw colour is given, so anything taken from the refused chunk would
    // show: bit 0 alone would turn full screen on.
    datafile::Options refused;
    refused.layoutVersion = 3;
    refused.flags = ~uint64_t(0);
    refused.constants = {{"@@DrawColour", "0x12345678"}, {"mine", "1"}};
    for (const datafile::Options* options : {&older, &refused}) {
        LoadedFile r = LoadOptions(*options);
        ASSERT_TRUE(r.walk) << r.output;
        const OptionValues& o = Option_Get();
        // The defaults are not the same as a chunk whose flags are all 0: the cursor is shown
        // here, while a clear bit 4 hides it.
        EXPECT_TRUE(o.showCursor && o.altEnterFullScreen && o.arrayCopyOnWrite && o.deprecatedAllowed);
        EXPECT_TRUE(o.jsonTrailingError && o.numberTrailingFails && o.callerBecomesOther && o.audioScriptErrors);
        EXPECT_FALSE(o.fullScreen || o.fatalErrors || o.noSandbox || o.mouseFromCursor || o.pauseWhileInactive);
        EXPECT_EQ(o.windowColour, 0xFFFFFFu);
        // Without the constant the two colours differ, opaque black for the current one and opaque
        // white for the default. "@@DrawColour" sets both to one value, as the next test shows.
        EXPECT_EQ(GR_GetDrawState().colour, 0xFF000000u);
        EXPECT_EQ(GR_GetDrawState().defaultColour, 0xFFFFFFFFu);
        EXPECT_EQ(GR_GetDrawState().offsetX, 1.0f);
        EXPECT_TRUE(Option_Constants().empty());
        ReleaseGame();
    }
    // The loop leaves nothing loaded, so the refused file is loaded once more to look at the
    // message it prints.
    EXPECT_NE(LoadOptions(refused).output.find("The options chunk's layout version 3 is not 2: the options keep "
                                               "their defaults\n"),
              std::string::npos);
}

TEST_F(OptionsChunk, ConstantsSetTheirValuesAndTheGamesOwnAreKept)
{
    datafile::Options options;
    options.windowColour = 0x203040;
    // The six names starting with "@@" are used up by the runner. The other two are the game's own
    // and stay in the list in the order of the file.
    options.constants = {{"@@SleepMargin", "4"},   {"@@VersionMajor", "2"}, {"@@VersionMinor", "7"},
                         {"@@VersionBuild", "1"},  {"@@VersionRevision", "9"},
                         {"@@DrawColour", "0xFF00FF00"}, {"difficulty", "hard"}, {"lives", "3"}};
    // Stands for "-sleepmargin 2" on the command line: the value, the mark that it was given and
    // the margin already in force.
    g_RunOptions.sleepMargin = 2;
    g_RunOptions.sleepMarginGiven = true;
    Timing_SetSleepMargin(2);
    LoadedFile r = LoadOptions(options);
    ASSERT_TRUE(r.walk) << r.output;
    EXPECT_EQ(Timing_GetSleepMargin(), 4) << "the chunk's margin wins over the command line's";
    EXPECT_EQ(GR_GetDrawState().colour, 0xFF00FF00u);
    EXPECT_EQ(GR_GetDrawState().defaultColour, 0xFF00FF00u);
    EXPECT_EQ(Option_Get().windowColour, 0x203040u);
    // The order is major, minor, build, revision, and four different numbers make a swapped pair
    // visible.
    const int32_t version[4] = {2, 7, 1, 9};
    EXPECT_TRUE(std::equal(version, version + 4, Option_Get().version));
    ASSERT_EQ(Option_Constants().size(), 2u);
    EXPECT_EQ(Option_Constants()[0].name, "difficulty");
    EXPECT_EQ(Option_Constants()[0].value, "hard");
    EXPECT_EQ(Option_Constants()[1].name, "lives");
}

// The draw colour is an unsigned integer in C notation.
TEST_F(OptionsChunk, TheDrawColourReadsDecimalHexadecimalAndOctal)
{
    // 4278255360 is above the largest signed 32-bit number, so it needs an unsigned read. "017" is
    // octal, 1 * 8 + 7 = 15, and "12abc" stops at the first letter and gives 12.
    const std::pair<const char*, uint32_t> cases[] = {{"4278255360", 0xFF00FF00}, {"0XFF00FF00", 0xFF00FF00},
                                                      {"017", 15}, {"12abc", 12}};
    for (const auto& [text, colour] : cases) {
        datafile::Options options;
        options.constants = {{"@@DrawColour", text}};
        ASSERT_TRUE(LoadOptions(options).walk);
        EXPECT_EQ(GR_GetDrawState().defaultColour, colour) << text;
        ReleaseGame();
    }
}

TEST_F(OptionsChunk, AChunkShorterThanItsCountsIsRefusedWithWhereAndWhat)
{
    datafile::Options options;
    options.constants = {{"a", "b"}};
    // The file is put together here and not by LoadOptions, because the count can be falsified
    // only once the bytes are finished.
    Writer w;
    datafile::WriteGEN8(w, datafile::Gen8{});
    datafile::WriteOPTN(w, options);
    datafile::WriteSTRG(w);
    m_file = w.Finish();
    uint32_t body = 0;
    // The first chunk starts after the 8 bytes of the outer header. Each has a name of 4 bytes and
    // a size of 4 bytes before its body, so the next one lies 8 plus that size further on. The
    // loop condition keeps the reads of name and size inside the file.
    for (uint32_t at = 8; at + 8 <= m_file.size(); at += 8 + datafile::ReadU32(m_file, at + 4)) {
        if (std::string(m_file.begin() + at, m_file.begin() + at + 4) == "OPTN")
            body = at + 8;
    }
    // The count of constants stands 60 bytes into the body. With 1000 in place of 1 the chunk
    // would need 8000 bytes of constants and has 8, so the error points at body + 72, where the
    // only real constant and the chunk end.
    datafile::WriteU32(m_file, body + 60, 1000);
    LoadedFile r = LoadBothPasses(m_file);
    EXPECT_FALSE(r.walk);
    EXPECT_NE(r.output.find("Data file error: chunk \"OPTN\" at offset " + std::to_string(body + 72) +
                            ": expected 8 bytes per constant its count gives"),
              std::string::npos)
        << r.output;
}

TEST_F(OptionsChunk, LanguagesAreKeptWithTheirTextsAndTheFirstIsCurrent)
{
    // Each language lists its texts in the order of the entry names, so text 0 of language 1 is
    // the German greeting.
    LoadedFile r = LoadLanguages(datafile::MakeLanguages(
        {"greeting", "farewell"}, {{"English", "GB", {"Hello", "Bye"}}, {"Deutsch", "DE", {"Hallo", "Tschuess"}}}));
    ASSERT_TRUE(r.walk) << r.output;
    EXPECT_EQ(Language_Count(), 2);
    EXPECT_EQ(Language_EntryCount(), 2);
    EXPECT_EQ(Language_Current(), 0);
    EXPECT_STREQ(Language_EntryName(1), "farewell");
    EXPECT_STREQ(Language_Name(1), "Deutsch");
    EXPECT_STREQ(Language_Region(0), "GB");
    EXPECT_STREQ(Language_Text(1, 0), "Hallo");
    // Languages 0 and 1 exist, and an index past the last gives null.
    EXPECT_EQ(Language_Text(2, 0), nullptr);
}

TEST_F(OptionsChunk, LanguageCountsNotAboveZeroLeaveNoLanguage)
{
    // The pairs are languages without entries, entries without languages and a negative count. All
    // of them load, and the entry count reads 0 even where the file says 3.
    for (auto [languages, entries] : {std::pair{2, 0}, std::pair{0, 3}, std::pair{-1, 1}}) {
        datafile::Languages l;
        l.languageCount = languages;
        l.entryCount = entries;
        ASSERT_TRUE(LoadLanguages(l).walk);
        EXPECT_EQ(Language_Current(), -1);
        EXPECT_EQ(Language_Count(), 0);
        EXPECT_EQ(Language_EntryCount(), 0);
        ReleaseGame();
    }
}

TEST_F(OptionsChunk, ALanguageChunkShorterThanItsCountsIsRefused)
{
    datafile::Languages l = datafile::MakeLanguages({"greeting"}, {{"English", "GB", {"Hello"}}});
    // A record here takes 12 bytes: name, region and one text, 4 bytes each. The count times 12 is
    // far beyond 32 bits, so a check that multiplied in 32 bits could wrap round and let it pass.
    l.languageCount = 0x7FFFFFFF;
    LoadedFile r = LoadLanguages(l);
    EXPECT_FALSE(r.walk);
    EXPECT_NE(r.output.find("expected 2147483647 language records of 12 bytes after the entry names, room for 1"),
              std::string::npos)
        << r.output;
    // A refused chunk must not leave a language current.
    EXPECT_EQ(Language_Current(), -1);
    ReleaseGame();
    // Now the number of entries is the false one. The language count has to be above 0, because a
    // count of 0 loads as no language, as the test above shows, and the entry names would not be
    // checked.
    l = datafile::MakeLanguages({"greeting"}, {});
    l.entryCount = 0x7FFFFFFF;
    l.languageCount = 1;
    r = LoadLanguages(l);
    EXPECT_FALSE(r.walk);
    EXPECT_NE(r.output.find("expected the entry names its count gives"), std::string::npos) << r.output;
}

// Pins the layout itself. The load tests write and read with matching code, so a mistake made on
// both sides would go unseen there.
TEST(OptionChunkWriters, LayOutOptionsAndLanguagesByteForByte)
{
    Writer w;
    datafile::Options options;
    // The low half is 0x10 and the high half 0x11, so the expected bytes show that all 64 bits are
    // written, low half first.
    options.flags = 0x0000001100000010;
    options.windowColour = 0x00112233;
    options.constants = {{"a", "b"}};
    datafile::WriteOPTN(w, options);
    // For any marker but the current one the writer puts down the marker alone, so this body is 4
    // bytes long.
    datafile::Options older;
    older.marker = 3;
    datafile::WriteOPTN(w, older);
    // Uses the same two texts as the constant above. Both chunks refer to 160 and 166, which shows
    // that equal texts are stored once.
    datafile::WriteLANG(w, datafile::MakeLanguages({"a"}, {{"b", "a", {"b"}}}));
    datafile::WriteSTRG(w);
    std::vector<uint8_t> file = w.Finish();
    // OPTN at 8 (72 bytes of body), older OPTN at 88, LANG at 100 (28 bytes), STRG at 136: "a" at 160, "b" at 166.
    std::vector<uint8_t> optn = {'O', 'P', 'T', 'N', 72, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0,
                                 0x10, 0, 0, 0, 0x11, 0, 0, 0, 0, 0, 0, 0, 0x33, 0x22, 0x11, 0};
    // 24 bytes of the body are spelled out above, and 36 zero bytes bring it to 60, where the
    // count of constants stands.
    optn.resize(optn.size() + 36, 0);
    // The count 1, then the file offsets of the constant's name and value. That is 12 more bytes
    // and completes the 72.
    for (uint8_t b : {1, 0, 0, 0, 160, 0, 0, 0, 166, 0, 0, 0})
        optn.push_back(b);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 8, file.begin() + 88), optn);
    const std::vector<uint8_t> olderOptn = {'O', 'P', 'T', 'N', 4, 0, 0, 0, 3, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 88, file.begin() + 100), olderOptn);
    // After a first field of 0 come the two counts, both 1, and the entry name at 160. The
    // language record follows with its name, region and text at 166, 160 and 166.
    const std::vector<uint8_t> lang = {'L', 'A', 'N', 'G', 28, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,
                                       160, 0, 0, 0, 166, 0, 0, 0, 160, 0, 0, 0, 166, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 100, file.begin() + 136), lang);
}

} // namespace

// --- "options.ini"

namespace {

TEST(OptionsIniReader, ReadsTheKeysOfEachSectionWhateverTheTextAroundThem)
{
    // The three kinds of line end are mixed on purpose, and the last line has none. SleepMargin
    // appears twice and the first value counts. A semicolon starts a comment after a plain value
    // but is kept inside quotes, and text after the closing quote is dropped.
    OptionsIniFile ini("\xEF\xBB\xBF" "ignored=before any section\r\n"
                       "; a comment\r\n"
                       "[Windows]\r\n"
                       "  SleepMargin = 3 ; ms\r\n"
                       "SleepMargin=9\r\n"
                       "Quoted = \"a ; b \" rest\r\n"
                       "Single='x#y'\n"
                       "no equals sign\n"
                       "Empty=\n"
                       "[DEFAULT]\r"
                       "Debug=1\r"
                       "[Windows]\n"
                       "AlternateSyncMethod=1\n"
                       "[Other]\n"
                       "PreGraphicsInitFile=lib.so");
    // The second "[Windows]" header adds no section, and the key below it is not found under the
    // first one either.
    EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"Windows", "DEFAULT", "Other"}));
    struct Case {
        const char* section;
        const char* key;
        const char* value; // null: missing
    };
    const Case cases[] = {
        {"Windows", "SleepMargin", "3"},        {"Windows", "Quoted", "a ; b "},
        {"Windows", "Single", "x#y"},           {"Windows", "Empty", ""},
        {"DEFAULT", "Debug", "1"},              {"Other", "PreGraphicsInitFile", "lib.so"},
        {"Windows", "AlternateSyncMethod", nullptr}, // under a repeated header
        {"Windows", "ignored", nullptr},        {"Missing", "Debug", nullptr},
    };
    for (const Case& c : cases) {
        const char* value = ini.Get(c.section, c.key);
        if (c.value)
            EXPECT_STREQ(value, c.value) << c.section << "/" << c.key;
        else
            EXPECT_EQ(value, nullptr) << c.section << "/" << c.key;
    }
}

class OptionsIniKeys : public testing::Test {
protected:
    void SetUp() override { m_saved = g_RunOptions; }
    // The overlay flags and the margin in force are not part of g_RunOptions, so restoring the
    // copy would not undo them.
    void TearDown() override
    {
        g_RunOptions = m_saved;
        g_DebugOverlayFlags = 0;
        Timing_SetSleepMargin(10);
    }
    RunOptions m_saved{};
};

TEST_F(OptionsIniKeys, OrientationsAreTrueFalseOrANonZeroInteger)
{
    // The four keys fill places 0 to 3 in this order. "True" is matched exactly, and other texts
    // are read as integers, so 5 is on and "true" is off.
    OptionsIniFile ini("[DEFAULT]\nOrientLandscape=True\nOrientLandscapeFlipped=true\nOrientPortrait=5\n"
                       "OrientPortraitFlipped=False\n");
    Option_ReadIni(&ini);
    const bool* o = Option_Get().orientation;
    EXPECT_TRUE(o[0]);
    EXPECT_FALSE(o[1]) << "\"true\" is neither \"True\" nor a non-zero integer";
    EXPECT_TRUE(o[2]);
    EXPECT_FALSE(o[3]);
}

TEST_F(OptionsIniKeys, DebugOpensTheOverlayAndTraceFollowsItsValue)
{
    OptionsIniFile on("[DEFAULT]\nDebug=2\nTrace=1\n");
    Option_ReadIni(&on);
    EXPECT_EQ(g_DebugOverlayFlags, kDebugOverlayOpen);
    EXPECT_TRUE(g_RunOptions.trace);
    // A value that is neither 0 nor the one set above, so any write by Debug=0 would be noticed.
    // Trace is different: its 0 does turn tracing off.
    g_DebugOverlayFlags = 5;
    OptionsIniFile off("[DEFAULT]\nDebug=0\nTrace=0\n");
    Option_ReadIni(&off);
    EXPECT_EQ(g_DebugOverlayFlags, 5u) << "zero changes nothing";
    EXPECT_FALSE(g_RunOptions.trace);
}

// Each "Windows" key counts only when the command line did not give its switch.
TEST_F(OptionsIniKeys, TheWindowsKeysGiveWayToTheCommandLine)
{
    OptionsIniFile ini("[Windows]\nVertexBufferMethod=2\nAlternateSyncMethod=1\nSleepMargin=-3\n");
    // The switches are put into the state of a command line that gave none of them, so all three
    // keys must take effect.
    g_RunOptions.vertexBufferMethod = 0;
    g_RunOptions.vertexBufferMethodGiven = false;
    g_RunOptions.manualVSync = false;
    g_RunOptions.sleepMarginGiven = false;
    Option_ReadIni(&ini);
    EXPECT_EQ(Option_Get().vertexBufferMethod, 2);
    EXPECT_TRUE(Option_Get().alternateSync);
    EXPECT_EQ(Timing_GetSleepMargin(), 0) << "a negative margin counts as 0";

    g_RunOptions.vertexBufferMethod = 1;
    // The marks decide, not the values: with them set, the file's 2 and 1 are passed over and the
    // 1 and 7 from before stay.
    g_RunOptions.vertexBufferMethodGiven = true;
    g_RunOptions.sleepMarginGiven = true;
    Timing_SetSleepMargin(7);
    OptionsIniFile off("[Windows]\nVertexBufferMethod=2\nAlternateSyncMethod=0\nSleepMargin=1\n");
    // This switch has no separate mark. Being on is enough to outweigh the 0 in the file.
    g_RunOptions.manualVSync = true;
    Option_ReadIni(&off);
    EXPECT_EQ(Option_Get().vertexBufferMethod, 1);
    EXPECT_TRUE(Option_Get().alternateSync) << "\"-manualvsync\" keeps it on";
    EXPECT_EQ(Timing_GetSleepMargin(), 7);
}

// The sleep margin of a started game: the last of "-sleepmargin", "SleepMargin" (only without the switch) and the
// options chunk's "@@SleepMargin".
TEST(OptionsOfAGame, TheSleepMarginTakesTheLastOfItsSources)
{
    struct Case {
        const char* arguments;
        const char* iniMargin; // null: no "options.ini"
        const char* chunkMargin; // null: no such constant
        int32_t margin;
    };
    // The first row has all three sources and the chunk's 4 wins. Without the constant the command
    // line's 2 stands and the file's 1 is passed over. The file counts once the switch is gone,
    // and with no source at all the margin is 10.
    const Case cases[] = {
        {"-sleepmargin 2", "1", "4", 4},
        {"-sleepmargin 2", "1", nullptr, 2},
        {"", "1", nullptr, 1},
        {"", nullptr, nullptr, 10},
    };
    for (const Case& c : cases) {
        datafile::Writer w;
        datafile::WriteGEN8(w, datafile::Gen8{});
        datafile::Options options;
        if (c.chunkMargin)
            options.constants = {{"@@SleepMargin", c.chunkMargin}};
        // The chunk is written even without a constant, so the rows differ only in the margin they
        // give and not in whether the chunk exists.
        datafile::WriteOPTN(w, options);
        datafile::WriteSTRG(w);
        EngineHarness engine;
        if (c.iniMargin) {
            std::string text = std::string("[Windows]\r\nSleepMargin=") + c.iniMargin + "\r\n";
            // The file has to be in the game's folder before Start reads it. The log check further
            // down confirms that it was loaded exactly in the rows that have one.
            SaveBytes(engine.File("options.ini"), std::vector<uint8_t>(text.begin(), text.end()));
        }
        ASSERT_TRUE(engine.Start(w.Finish(), c.arguments)) << engine.Log();
        EXPECT_EQ(Timing_GetSleepMargin(), c.margin) << c.arguments << " ini " << (c.iniMargin ? c.iniMargin : "-");
        EXPECT_EQ(engine.Log().find(" Exists, loading....\n") != std::string::npos, c.iniMargin != nullptr) << engine.Log();
        engine.Shutdown();
        // The margin outlives the engine. Without this the 1 of the third row would still be in
        // force when the fourth one starts and expects 10.
        Timing_SetSleepMargin(10);
    }
}

// "PreGraphicsInitFile" runs the first library of its list that is a file in the game's folder, with the
// section's argument; a name that would leave the folder is passed over like a missing one.
TEST(OptionsOfAGame, ThePreGraphicsLibraryIsTakenOnlyFromTheGamesFolder)
{
    struct Case {
        const char* ini;
        const char* argument; // what the library received; null: it did not run
        const char* line;
    };
    // The bar separates the names to try, and the section may have any name. The third name leads
    // back into the game's folder and the fourth is the full path of an existing library, yet both
    // are passed over.
    const Case cases[] = {
        {"[Startup]\nPreGraphicsInitFile=missing.so|pregraphics_test.so\nPreGraphicsInitArg=hello\n", "hello",
         "Running PreGraphicsInitialisation of the pre-graphics library "},
        {"[A]\nPreGraphicsInitFile=pregraphics_test.so\n", "", "Running PreGraphicsInitialisation"},
        {"[A]\nPreGraphicsInitFile=sub/../pregraphics_test.so\n", nullptr,
         "Failed to initialized extension, tried files: sub/../pregraphics_test.so.\n"},
        {"[A]\nPreGraphicsInitFile=" TOVRICK_PREGRAPHICS_LIBRARY "\n", nullptr, "Failed to initialized extension"},
        {"[A]\nPreGraphicsInitFile=missing.so|other.so\n", nullptr,
         "Failed to initialized extension, tried files: missing.so|other.so.\n"},
    };
    for (const Case& c : cases) {
        // The library runs inside this process and reports its argument through this variable. A
        // value left from the row before would look like a run.
        unsetenv("TOVRICK_PREGRAPHICS_ARGUMENT");
        EngineHarness engine;
        std::string text = c.ini;
        SaveBytes(engine.File("options.ini"), std::vector<uint8_t>(text.begin(), text.end()));
        // The folder exists so that "sub/../pregraphics_test.so" would open if it were tried. The
        // refusal therefore comes from the form of the name, not from a missing file.
        std::filesystem::create_directories(engine.File("sub"));
        std::filesystem::copy_file(TOVRICK_PREGRAPHICS_LIBRARY, engine.File("pregraphics_test.so"));
        ASSERT_TRUE(engine.Start(HeaderFile(datafile::Gen8{}))) << engine.Log();
        const char* received = std::getenv("TOVRICK_PREGRAPHICS_ARGUMENT");
        if (c.argument)
            EXPECT_STREQ(received, c.argument) << c.ini;
        else
            EXPECT_EQ(received, nullptr) << c.ini;
        size_t line = engine.Log().find(c.line);
        EXPECT_NE(line, std::string::npos) << c.ini << "\n" << engine.Log();
        EXPECT_LT(line, engine.Log().find("Create Window")) << "before the window";
    }
    unsetenv("TOVRICK_PREGRAPHICS_ARGUMENT");
}

} // namespace
