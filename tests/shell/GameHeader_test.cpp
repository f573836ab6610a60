/*
 * Checks how the GEN8 chunk of a game data file becomes the process-wide GameHeader. Tests fill a
 * Gen8 record, turn it into a file image in memory and pass that to GameData_ReadHeader and then
 * GameData_ProcessChunks, both of which set the header. What GameHeader_Get returns is then
 * compared with the values expected for the format version. The header keeps pointers into the
 * image, so the image must stay alive and unmoved until the game is released. Run options and the
 * save area are global as well and are put back after each test.
 */
#include "ShellFixtures.h"

#include "core/GameHeader.h"
#include "data/LoadSave.h"
#include "shell/CommandLine.h"
#include "shell/Runner_Form.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using datafile::Gen8;

class GameHeaderTest : public testing::Test {
protected:
    // The game is released while m_file still exists, since the fixture's members are destroyed
    // only after TearDown.
    void TearDown() override
    {
        ReleaseGame();
        LoadSave_Reset();
        g_RunOptions.inAWindow = false;
    }

    // Both passes; the image stays alive in m_file for the pointers the header keeps.
    bool Load(const Gen8& h)
    {
        // The header of an earlier Load still points into the old image, so the game must be
        // released before m_file is replaced.
        ReleaseGame();
        m_file = HeaderFile(h);
        bool ok = false;
        m_output = CapturedStdout([&] {
            // The second pass runs only if the first succeeded; what both print is kept in
            // m_output for the failure message.
            ok = GameData_ReadHeader(m_file.data(), uint32_t(m_file.size())) &&
                 GameData_ProcessChunks(m_file.data(), uint32_t(m_file.size()));
        });
        return ok;
    }

    std::vector<uint8_t> m_file;
    std::string m_output;
};

// The values differ from the defaults the version test expects, so a field that was read can be
// told from one that was filled in. Width 1080, for instance, stands against the default 800.
Gen8 Header(uint8_t version)
{
    Gen8 h;
    h.version = version;
    h.name = "Overlay";
    h.projectName = "Harbor";
    h.displayName = "Dusk";
    h.lastInstanceId = 100123;
    h.lastTileId = 10000456;
    h.gameId = 77;
    h.windowWidth = 1080;
    h.windowHeight = 720;
    h.flags = 0x1041;
    h.featureBits = 0x4;
    h.kept7C = 1;
    h.roomOrder = {2, 0, 1};
    h.gameSpeed = 30.0f;
    return h;
}

// The same record is written with rising versions, and each row states which fields the reader
// takes from the file. For version 7 the size is 800 by 480 and the flags are 2, although the
// record says 1080 by 720 and 0x1041. The display name counts from 10, the feature bits from 12,
// and the speed is there by 14.
TEST_F(GameHeaderTest, FieldsFollowTheFormatVersion)
{
    struct Expected {
        uint8_t version;
        int32_t width;
        uint32_t flags;
        const char* displayName;
        uint64_t featureBits;
        uint32_t kept7C;
        bool hasSpeed;
        bool currentCodeTables;
    };
    const Expected cases[] = {
        {7, 800, 2, "Made with Tovrick", ~uint64_t(0), 6502, false, false},
        {9, 1080, 0x1041, "Made with Tovrick", ~uint64_t(0), 6502, false, false},
        {10, 1080, 0x1041, "Dusk", ~uint64_t(0), 6502, false, false},
        {11, 1080, 0x1041, "Dusk", ~uint64_t(0), 6502, false, false},
        {12, 1080, 0x1041, "Dusk", 0x4, 6502, false, false},
        {14, 1080, 0x1041, "Dusk", 0x4, 1, true, false},
        {15, 1080, 0x1041, "Dusk", 0x4, 1, true, true},
    };
    for (const Expected& e : cases) {
        ASSERT_TRUE(Load(Header(e.version))) << int(e.version) << m_output;
        const GameHeader& h = GameHeader_Get();
        SCOPED_TRACE(int(e.version));
        EXPECT_EQ(h.version, e.version);
        EXPECT_EQ(h.windowWidth, e.width);
        EXPECT_EQ(h.windowHeight, e.version >= 8 ? 720 : 480);
        EXPECT_EQ(h.flags, e.flags);
        EXPECT_STREQ(h.displayName, e.displayName);
        EXPECT_EQ(h.featureBits, e.featureBits);
        EXPECT_EQ(h.kept7C, e.kept7C);
        EXPECT_EQ(h.hasGameSpeed, e.hasSpeed);
        if (e.hasSpeed) {
            EXPECT_EQ(h.gameSpeed, 30.0);
        }
        EXPECT_EQ(h.currentCodeTables, e.currentCodeTables);
        EXPECT_STREQ(h.overlayName, "Overlay");
        EXPECT_STREQ(h.projectName, "Harbor");
        EXPECT_EQ(h.lastInstanceId, 100123u);
        EXPECT_EQ(h.lastTileId, 10000456u);
        EXPECT_EQ(h.gameId, 77u);
        ASSERT_EQ(h.roomOrderCount, 3u);
        // roomOrder is a byte pointer into the image with four bytes per entry: offset 0 holds the
        // first entry, 2, and offset 8 the third, 1.
        EXPECT_EQ(GameData_U32(h.roomOrder), 2u);
        EXPECT_EQ(GameData_U32(h.roomOrder + 8), 1u);
        GameData_Free();
    }
}

// A missing project name stays null, while the configuration and display names get a default text.
// The second load shows that a name in the file replaces the default.
TEST_F(GameHeaderTest, MissingNamesTakeTheirDefaults)
{
    Gen8 h;
    h.version = 14;
    ASSERT_TRUE(Load(h));
    EXPECT_STREQ(GameHeader_Get().configName, "Default");
    EXPECT_EQ(GameHeader_Get().projectName, nullptr);
    EXPECT_STREQ(GameHeader_Get().displayName, "Made with Tovrick");

    h.configName = "Release";
    ASSERT_TRUE(Load(h));
    EXPECT_STREQ(GameHeader_Get().configName, "Release");
}

TEST_F(GameHeaderTest, InAWindowClearsTheFullScreenFlagInBothReads)
{
    g_RunOptions.inAWindow = true;
    Gen8 h = Header(14);
    h.flags = 0x41;
    m_file = HeaderFile(h);
    // The two passes are called apart because Load would show only the final flags. 0x41 without
    // its lowest bit is 0x40, and the second pass must not bring that bit back.
    CapturedStdout([&] { GameData_ReadHeader(m_file.data(), uint32_t(m_file.size())); });
    EXPECT_EQ(GameHeader_Get().flags, 0x40u);
    CapturedStdout([&] { GameData_ProcessChunks(m_file.data(), uint32_t(m_file.size())); });
    EXPECT_EQ(GameHeader_Get().flags, 0x40u);
}

TEST_F(GameHeaderTest, TheProjectNameNamesTheSaveArea)
{
    // The variable is set before the load so that the save path is formed from it: data folder,
    // project name, closing slash.
    setenv("XDG_DATA_HOME", "/tmp/tovrick-header-data", 1);
    ASSERT_TRUE(Load(Header(17)));
    EXPECT_STREQ(GetSavePrePend(), "/tmp/tovrick-header-data/Harbor/");
    unsetenv("XDG_DATA_HOME");
}

TEST_F(GameHeaderTest, ABodyTooShortForItsVersionIsALoadError)
{
    datafile::Writer w;
    w.BeginChunk("GEN8");
    w.U8(0);
    w.U8(14);
    // The body is 1 + 1 + 0x60 = 98 bytes, the size the error reports, against the 132 that
    // version 14 needs.
    w.Zeros(0x60);
    w.EndChunk();
    m_file = w.Finish();
    bool ok = true;
    std::string output = CapturedStdout([&] { ok = GameData_ReadHeader(m_file.data(), uint32_t(m_file.size())); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(output, "Data file error: chunk \"GEN8\" at offset 114: expected the header fields of its version and "
                      "the room count (132 bytes of body), the chunk has 98\n");
}

} // namespace
