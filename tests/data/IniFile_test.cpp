// Ini files: the lenient reader and the fixed writer, byte for byte, and the ini_* built-ins over files of a
// temporary save area and bundle.
#include "BufferTest.h"

#include "data/IniFile.h"
#include "support/ConsoleCapture.h"
#include "support/FullDisk.h"

namespace {

// Runs reader and writer in one go, so a row of the table below checks both: what the reader drops
// is missing from the result, and what it keeps comes back in the writer's own layout.
std::string Rewritten(const std::string& text)
{
    IniFile ini;
    ini.OpenFromText(text.c_str());
    return ini.ToText();
}

// The rows share one output form: CR LF after each line, no spaces around "=", values in double
// quotes, comments gone. The reader is lenient, so malformed input gives a smaller ini or an empty
// text instead of an error.
TEST(IniText, FilesAreReadAndWrittenBackInTheWritersLayout)
{
    struct Case {
        // Names the row in the failure message, since the texts alone are hard to tell apart.
        const char* what;
        std::string text;
        std::string written;
    };
    const Case cases[] = {
        {"a comment after a value", "[a]\nk = v ;c\n", "[a]\r\nk=\"v\"\r\n"},
        {"CR LF lines", "[a]\r\nk=v\r\nj = w\r\n", "[a]\r\nk=\"v\"\r\nj=\"w\"\r\n"},
        {"comment lines with LF", "[a]\n; note\nk=v\n# more\nj=w\n", "[a]\r\nk=\"v\"\r\nj=\"w\"\r\n"},
        {"comment lines with CR LF", "[a]\r\n; note\r\nk=v\r\n# more\r\nj=w\r\n", "[a]\r\nk=\"v\"\r\nj=\"w\"\r\n"},
        {"a double-quoted value keeps ; and #", "[a]\nk=\"x;y#z\" trailing\n", "[a]\r\nk=\"x;y#z\"\r\n"},
        {"single quotes go", "[a]\nk='v w'\n", "[a]\r\nk=\"v w\"\r\n"},
        {"an unclosed quote runs to its line end", "[a]\nk=\"abc\nj=1\n", "[a]\r\nk=\"abc\"\r\nj=\"1\"\r\n"},
        {"trailing spaces and tabs go", "[a]\nk=v w \t\n", "[a]\r\nk=\"v w\"\r\n"},
        {"a key with nothing after = is lost", "[a]\nk=\nj=1\n", "[a]\r\nj=\"1\"\r\n"},
        {"a comment after = loses the key", "[a]\nk= ;c\nj=1\n", "[a]\r\nj=\"1\"\r\n"},
        {"two double quotes keep the key", "[a]\nk=\"\"\n", "[a]\r\nk=\"\"\r\n"},
        {"= at the end keeps an empty value", "[a]\nk=", "[a]\r\nk=\"\"\r\n"},
        {"a line starting with = has an empty key", "[a]\n=v\n", "[a]\r\n=\"v\"\r\n"},
        {"keys before the first header are ignored", "k=v\n[a]\nj=w\n", "[a]\r\nj=\"w\"\r\n"},
        {"a repeated header loses its keys", "[a]\nx=1\n[a]\ny=2\n", "[a]\r\nx=\"1\"\r\n"},
        {"a repeated key keeps its first value", "[a]\nx=1\nx=2\n", "[a]\r\nx=\"1\"\r\n"},
        {"a line without = joins the next key", "[a]\njunk\nk=v\n", "[a]\r\njunk\nk=\"v\"\r\n"},
        {"letter case makes other names", "[A]\nk=1\n[a]\nK=2\n", "[A]\r\nk=\"1\"\r\n[a]\r\nK=\"2\"\r\n"},
        {"headers are untrimmed", "[ a b ]\nk=v\n", "[ a b ]\r\nk=\"v\"\r\n"},
        {"a byte-order mark is skipped", "\xEF\xBB\xBF[a]\nk=v\n", "[a]\r\nk=\"v\"\r\n"},
        {"half a mark is text", "\xEF\xBBx[a]\nk=v\n", "[a]\r\nk=\"v\"\r\n"},
        {"no header: an empty ini", "k=v\nj=w\n", ""},
        {"a header without ]", "[a\nk=v\n", ""},
        {"sections keep their order, not their names'", "[b]\nk=1\n[a]\nk=2\n", "[b]\r\nk=\"1\"\r\n[a]\r\nk=\"2\"\r\n"},
        {"an empty text", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Rewritten(c.text), c.written) << c.what;
}

// Order is that of insertion. Key "a" lands after "z" and section "0" after "a", although both
// would come first in a sorted container.
TEST(IniText, NewKeysAndSectionsFollowTheExistingOnesWhateverTheirNames)
{
    IniFile ini;
    ini.OpenFromText("[b]\nz=1\n[a]\ny=2\n");
    EXPECT_TRUE(ini.SetValue("b", "a", "3"));
    // The writer does not escape inner quotes: the value say "hi" is put between two more quotes
    // as it stands.
    EXPECT_TRUE(ini.SetValue("0", "k", "say \"hi\""));
    // A null value is stored as an empty one: "y" loses its 2 but stays in the section, and the
    // call succeeds. A null section name on the next line is refused.
    EXPECT_TRUE(ini.SetValue("a", "y", nullptr));
    EXPECT_FALSE(ini.SetValue(nullptr, "k", "v"));
    EXPECT_EQ(ini.ToText(), "[b]\r\nz=\"1\"\r\na=\"3\"\r\n[a]\r\ny=\"\"\r\n[0]\r\nk=\"say \"hi\"\"\r\n");
    EXPECT_TRUE(ini.DeleteKey("b", "z"));
    // The first call has already taken "z" out, so there is nothing left to delete and the answer
    // is false.
    EXPECT_FALSE(ini.DeleteKey("b", "z"));
    EXPECT_TRUE(ini.DeleteSection("a"));
    EXPECT_FALSE(ini.DeleteSection("A"));
    EXPECT_EQ(ini.ToText(), "[b]\r\na=\"3\"\r\n[0]\r\nk=\"say \"hi\"\"\r\n");
}

// The built-ins work on one current ini that outlives a single call, so the tests open, change and
// close it in sequence, and the fixture clears it between tests.
class IniBuiltins : public BufferSandbox {
protected:
    void SetUp() override
    {
        BufferSandbox::SetUp();
        Ini_RegisterBuiltins();
    }
    void TearDown() override
    {
        // Drops an ini that a test left open, so the next test starts without one. It comes before
        // the base class takes down what its own SetUp made.
        Ini_FreeAll();
        BufferSandbox::TearDown();
    }
    // The result is turned into text whatever its kind, which is why a numeric fallback such as
    // 2.5 is compared as "2.50".
    std::string Read(const char* section, const char* key, RValue fallback)
    {
        Do("ini_read_string", String(section), String(key), std::move(fallback));
        return Text(LastResult());
    }
    // Gives the text that ini_close answers: the whole ini in the writer's layout, or an empty
    // text when no ini is open.
    std::string Close()
    {
        Do("ini_close");
        return Text(LastResult());
    }
    static Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }
};

// Follows one file through unchanged, changed and reopened states. Reading leaves the ini
// unchanged, so its close writes nothing; one write call is enough to make the close save it.
TEST_F(IniBuiltins, AFileOpenedByNameIsWrittenToTheSaveAreaWhenClosedAfterAChange)
{
    PutBundle("game.ini", BytesOf("\xEF\xBB\xBF[s]\nk=v\n"));
    Do("ini_open", String("game.ini"));
    EXPECT_EQ(Read("s", "k", String("none")), "v");
    EXPECT_EQ(Read("s", "missing", Number(2.5)), "2.50") << "the default in its text form";
    EXPECT_EQ(Close(), "[s]\r\nk=\"v\"\r\n");
    // The single byte 0xEE is what Saved gives here for a file that is not in the save area.
    EXPECT_EQ(Saved("game.ini"), Bytes{0xEE}) << "unchanged: nothing written";

    Do("ini_open", String("game.ini"));
    // Reals are stored with six decimals, so 1 becomes "1.000000", unlike the two decimals of a
    // numeric default in ini_read_string.
    Do("ini_write_real", String("s"), String("n"), Number(1));
    EXPECT_EQ(Saved("game.ini"), Bytes{0xEE}) << "nothing before the close";
    Close();
    EXPECT_EQ(Saved("game.ini"), BytesOf("[s]\r\nk=\"v\"\r\nn=\"1.000000\"\r\n"));

    Do("ini_open", String("game.ini"));
    // The bundle's copy has no key "n", so finding it shows that the file written by the close
    // above was read.
    EXPECT_EQ(Read("s", "n", Undefined()), "1.000000") << "the save area's copy is read first";
    Close();

    Do("ini_open", String("new/fresh.ini"));
    Do("ini_write_string", String("a"), String("b"), String("c"));
    // Opened without closing the first ini: the open itself has to save the pending change to
    // new/fresh.ini, or it would be lost.
    Do("ini_open", String("other.ini"));
    EXPECT_EQ(Saved("new/fresh.ini"), BytesOf("[a]\r\nb=\"c\"\r\n")) << "the next open closes the current ini";
    EXPECT_EQ(Close(), "");
    EXPECT_EQ(Saved("other.ini"), Bytes{0xEE});
    EXPECT_EQ(Close(), "") << "no ini open";
}

TEST_F(IniBuiltins, TheFlushCommandWritesAtOnceAndStoresNothing)
{
    Do("ini_open", String("flush.ini"));
    Do("ini_write_string", String("s"), String("k"), String("v"));
    // Section, key and value together form a command to save now. It is not stored as a key, so
    // the section SYSTEM_COMMAND does not exist afterwards.
    Do("ini_write_string", String("SYSTEM_COMMAND"), String("INI_FILE_FLUSH"), String("NOW"));
    EXPECT_EQ(Saved("flush.ini"), BytesOf("[s]\r\nk=\"v\"\r\n"));
    EXPECT_EQ(Do("ini_section_exists", String("SYSTEM_COMMAND")), 0);
}

// On a full disk nothing of the ini is written and the failure is told: a flush leaves the ini changed, so that the
// close writes it once there is room again; a close still answers the text.
TEST_F(IniBuiltins, AWriteOnAFullDiskIsToldAndAFailedFlushIsRetriedByTheClose)
{
    // The value is long on purpose: the write has to outgrow the room that FullDisk leaves.
    const std::string text = "[s]\r\nk=\"longer than the disk has room for\"\r\n";
    ConsoleCapture console;
    Do("ini_open", String("flushed.ini"));
    Do("ini_write_string", String("s"), String("k"), String("longer than the disk has room for"));
    {
        // The disk is full until the end of this block, so the close after it finds room again.
        FullDisk full;
        Do("ini_write_string", String("SYSTEM_COMMAND"), String("INI_FILE_FLUSH"), String("NOW"));
    }
    // A failed write leaves no shortened file behind, and the change stays pending for the close.
    EXPECT_EQ(Saved("flushed.ini"), Bytes{0xEE});
    EXPECT_EQ(Close(), text);
    EXPECT_EQ(Saved("flushed.ini"), BytesOf(text)) << "the close wrote what the flush could not";

    Do("ini_open", String("closed.ini"));
    Do("ini_write_string", String("s"), String("k"), String("longer than the disk has room for"));
    {
        // Here the close itself fails. It still returns the text, but no file appears.
        FullDisk full;
        EXPECT_EQ(Close(), text);
    }
    EXPECT_EQ(Saved("closed.ini"), Bytes{0xEE});
    // Both failures, the flush and the close, must be reported with the full path of their file.
    for (const char* name : {"flushed.ini", "closed.ini"})
        EXPECT_NE(console.Text().find("Error! unable to write file '" + m_save + name + "': File too large\n"),
                  std::string::npos)
            << console.Text();
}

TEST_F(IniBuiltins, AnIniFromATextIsNeverWritten)
{
    Do("ini_open_from_string", String("[s]\nk=letters\n"));
    // The default stands in for a missing key, not for a bad value: "letters" reads as 0, while
    // the missing key on the next line gives 5.
    EXPECT_EQ(Do("ini_read_real", String("s"), String("k"), Number(5)), 0) << "a value that is no number";
    EXPECT_EQ(Do("ini_read_real", String("s"), String("none"), Number(5)), 5);
    EXPECT_EQ(Do("ini_key_exists", String("s"), String("k")), 1);
    EXPECT_EQ(Do("ini_key_exists", String("s"), String("K")), 0);
    // Removing the last key leaves an empty section, which still exists until it is deleted
    // itself.
    Do("ini_key_delete", String("s"), String("k"));
    EXPECT_EQ(Do("ini_section_exists", String("s")), 1);
    Do("ini_section_delete", String("s"));
    EXPECT_EQ(Do("ini_section_exists", String("s")), 0);
    Do("ini_write_string", String("t"), String("k"), String("v"));
    EXPECT_EQ(Close(), "[t]\r\nk=\"v\"\r\n");
    Do("ini_open_from_string", Number(3));
    EXPECT_EQ(Close(), "") << "a text that is no string counts as empty";
}

TEST_F(IniBuiltins, WithoutAnIniTheBuiltinsRaiseTheirMessages)
{
    struct Case {
        const char* name;
        // How many of the three prepared arguments the call passes, so one array serves built-ins
        // that take one, two or three.
        int args;
        const char* message;
    };
    const Case cases[] = {
        {"ini_read_string", 3, "Trying to read from undefined INI file"},
        {"ini_read_real", 3, "Trying to read from undefined INI file"},
        {"ini_key_exists", 2, "Trying to read from undefined INI file"},
        {"ini_section_exists", 1, "Trying to read from undefined INI file"},
        {"ini_write_string", 3, "Trying to write to undefined INI file"},
        {"ini_write_real", 3, "Trying to write to undefined INI file"},
        {"ini_key_delete", 2, "Trying to change undefined INI file"},
        {"ini_section_delete", 1, "Trying to change undefined INI file"},
    };
    for (const Case& c : cases) {
        RValue args[3] = {String("s"), String("k"), Number(1)};
        CallWith(c.name, args, c.args);
        EXPECT_EQ(error, c.message) << c.name;
        // CallWith gets a pointer to the arguments, so the strings in them are still owned here
        // and are freed after every row.
        for (RValue& arg : args)
            RValue_Free(&arg);
    }
    Do("ini_open", String(""));
    EXPECT_EQ(Close(), "") << "the empty name opens nothing";
}

} // namespace
