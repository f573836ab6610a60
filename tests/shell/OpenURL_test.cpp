// Opening links with a recording spawner, and the digest and base64 built-ins.
#include "WindowTest.h"

#include "core/MD5.h"
#include "data/Digest_Builtins.h"
#include "data/LoadSave.h"
#include "shell/OpenURL.h"
#include "support/TempFolder.h"

#include <fstream>

namespace {

// Drives the link, digest and base64 built-ins with texts and compares what they answer. The
// recorder stands in for the real spawner, so this list holds the commands a link would have
// started and no program runs. The fixture also moves the save area into a temporary folder, which
// both the saved-file link and the file digests need. Spawner, project name and environment belong
// to the whole process, so TearDown has to undo them.
std::vector<std::vector<std::string>> g_spawned;

// Copies the arguments so that a test can read them after the built-in has returned. The 0 reports
// a successful start.
int RecordSpawn(const std::vector<std::string>& argv)
{
    g_spawned.push_back(argv);
    return 0;
}

class UrlOpen : public WindowTest {
protected:
    // The environment variable and the project name together place the save area at UrlTest inside
    // the temporary folder, the path the file URL test expects.
    void SetUp() override
    {
        WindowTest::SetUp();
        g_spawned.clear();
        OpenURL_SetSpawner(RecordSpawn);
        setenv("XDG_DATA_HOME", m_folder.Path().c_str(), 1);
        LoadSave_SetProjectName("UrlTest");
    }
    // Takes back what SetUp did and leaves the base class for last, so no later test meets the
    // recorder or the temporary save area.
    void TearDown() override
    {
        OpenURL_SetSpawner(nullptr);
        LoadSave_Reset();
        unsetenv("XDG_DATA_HOME");
        WindowTest::TearDown();
    }

    // Call takes a list of numbers, so a text goes through CallWith as an array of one value.
    double Open(const char* name, const char* url) { return m_call.CallWith(name, &Text(url), 1); }

    TempFolder m_folder;
};

TEST_F(UrlOpen, WebAndMailLinksGoToXdgOpenAsOneArgument)
{
    // The first link carries a space and a shell command and must still arrive as a single
    // argument. The upper-case one shows that the protocol is matched in any case while the link
    // is passed on unchanged.
    for (const char* url : {"http://example.com/a b;rm -rf ~", "HTTPS://example.com", "mailto:a@b.c"}) {
        g_spawned.clear();
        EXPECT_EQ(Open("url_open", url), 0) << url;
        ASSERT_EQ(g_spawned.size(), 1u) << url;
        EXPECT_EQ(g_spawned[0], (std::vector<std::string>{"xdg-open", url}));
    }
    EXPECT_EQ(Open("url_open_full", "https://example.com"), 0) << "only the first argument is used";
}

TEST_F(UrlOpen, OtherProtocolsAreRefusedAndNothingStarts)
{
    // "-display:0" would read as an option if it reached the command. The drive path also has a
    // colon, but it gets the message about a missing protocol, not the one about an unsupported
    // one.
    const struct {
        const char* url;
        const char* error;
    } cases[] = {
        {"JavaScript:alert(1)", "Requested URI protocol is not supported."},
        {"jAvAsCrIpT:/x", "Requested URI protocol is not supported."},
        {"file:/etc/passwd", "Requested URI protocol is not supported."},
        // Departure from the browser command of the system the games were written for: only the web and mail.
        {"ftp://example.com", "Requested URI protocol is not supported."},
        {"-display:0", "Requested URI protocol is not supported."},
        {"C:\\missing.txt", "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved "
                            "or included file."},
    };
    for (const auto& c : cases) {
        Open("url_open", c.url);
        EXPECT_EQ(m_call.error, c.error) << c.url;
    }
    // Nothing has cleared the list since SetUp, so this one check covers all the cases above.
    EXPECT_TRUE(g_spawned.empty());
    // The escape ends at the x, which is no hexadecimal digit, so the link holds the byte 1 and
    // then an x. This refusal shows in the return value, 1 where an opened link gives 0.
    EXPECT_EQ(Open("url_open", "http://a.b/\x01x"), 1) << "a control character is never handed over";
    EXPECT_TRUE(g_spawned.empty());
    m_call.Call("url_open", {1});
    EXPECT_EQ(m_call.error, "Illegal argument type");
}

TEST_F(UrlOpen, ASavedFileOpensAsAFileUrlOfItsAbsolutePath)
{
    const char text[] = "saved";
    ASSERT_TRUE(LoadSave_WriteSaveFile("notes/readme.txt", text, sizeof text - 1));
    // The name has no protocol, so it is looked up as a saved file, and its backslash matches the
    // forward slash it was saved with.
    EXPECT_EQ(Open("url_open", "notes\\readme.txt"), 0);
    ASSERT_EQ(g_spawned.size(), 1u);
    EXPECT_EQ(g_spawned[0][1], "file://" + m_folder.Path() + "/UrlTest/notes/readme.txt");
}

TEST(UrlNormalise, BackslashesAndDoubleSlashesOfThePath)
{
    // The slashes that follow the protocol stay, two for http and three for file, and only later
    // runs shrink to one. A mail link has no such slashes, so its first double is already
    // shortened.
    const struct {
        const char* url;
        const char* normal;
    } cases[] = {
        {"http://host//a//b", "http://host/a/b"},
        {"http:\\\\host\\a", "http://host/a"},
        {"file:///home//u", "file:///home/u"},
        {"mailto:a//b", "mailto:a/b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Url_Normalise(c.url), c.normal) << c.url;
}

class Digests : public UrlOpen {
protected:
    std::string Digest(const char* name, const char* text)
    {
        m_call.CallWith(name, &Text(text), 1);
        return ResultText();
    }
};

TEST_F(Digests, TextsDigestAsUtf8BytesOrAsSixteenBitUnits)
{
    // These are the well-known test digests of "abc".
    EXPECT_EQ(Digest("md5_string_utf8", "abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Digest("sha1_string_utf8", "abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    const std::string unicode = Digest("md5_string_unicode", "abc");
    EXPECT_NE(unicode, Digest("md5_string_utf8", "abc"));
    // Each character becomes two bytes with the low one first and no terminator, so "abc" gives 6
    // bytes, which are digested directly for comparison.
    const uint8_t units[] = {'a', 0, 'b', 0, 'c', 0};
    MD5Context context;
    MD5_Init(&context);
    MD5_Update(&context, units, sizeof units);
    MD5_Final(&context);
    char expected[33];
    MD5_ToText(&context, expected);
    EXPECT_EQ(unicode, expected);
    // The bytes are U+1F600: the low half F600 is stored as 00 F6 and the remaining 1 as 01 00. A
    // UTF-16 surrogate pair would give other bytes.
    EXPECT_EQ(Digest_UnicodeBytes("\xF0\x9F\x98\x80"), (std::vector<uint8_t>{0x00, 0xF6, 0x01, 0x00}))
        << "a code point past 16 bits: its low 16 bits, then the rest";
}

TEST_F(Digests, Base64OfTextsRoundTrips)
{
    // One byte over a group of three needs two padding signs, two bytes need one, and six bytes
    // need none. The last text shows that UTF-8 bytes are encoded as they stand.
    const struct {
        const char* text;
        const char* encoded;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foobar", "Zm9vYmFy"}, {"caf\xC3\xA9", "Y2Fmw6k="}};
    for (const auto& c : cases) {
        EXPECT_EQ(Digest("base64_encode", c.text), c.encoded) << c.text;
        EXPECT_EQ(Digest("base64_decode", c.encoded), c.text) << c.encoded;
    }
}

TEST_F(Digests, FilesDigestFromTheSaveAreaAndAMissingOneGivesNothing)
{
    EXPECT_EQ(Digest("md5_file", "nowhere.bin"), "");
    EXPECT_EQ(Digest("sha1_file", "nowhere.bin"), "");
    // The text has no zero byte, so the string built-ins see the same 5000 bytes as the file ones.
    std::string big(5000, 'z'); // more than one read of the file
    ASSERT_TRUE(LoadSave_WriteSaveFile("big.bin", big.data(), uint32_t(big.size())));
    EXPECT_EQ(Digest("md5_file", "big.bin"), Digest("md5_string_utf8", big.c_str()));
    EXPECT_EQ(Digest("sha1_file", "big.bin"), Digest("sha1_string_utf8", big.c_str()));
}

TEST_F(Digests, Base64RoundTripsAndDecodesUpToTheFirstZeroByte)
{
    // 11 bytes are three groups of three and two left over, so the 16 characters end in one
    // padding sign.
    EXPECT_EQ(Digest("base64_encode", "Dusk Harbor"), "RHVzayBIYXJib3I=");
    EXPECT_EQ(Digest("base64_decode", "RHVzayBIYXJib3I="), "Dusk Harbor");
    EXPECT_EQ(Digest("base64_decode", "YQBi"), "a") << "the bytes a, 0, b read as text up to the zero";
    EXPECT_EQ(Digest("base64_encode", ""), "");
}

} // namespace
