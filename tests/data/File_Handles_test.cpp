// Scripts' file handles over a temporary save area and bundle: what reaches the disk and when, text line ends and
// byte-order marks, the reads of a text file, and the handle errors.
#include "FileTest.h"

#include "data/File_Handles.h"
#include "support/ConsoleCapture.h"

#include <cstring>

namespace {

using FileHandles = FileTest;

// Binary and text handles come from separate tables: the 31 binary handles of the first pass stay
// open during the second, yet the text handles count from 1 to 31 as well.
TEST_F(FileHandles, ThirtyOneHandlesOfEachKindOpenAndTheThirtySecondIsRefused)
{
    for (const char* open : {"file_bin_open", "file_text_open_from_string"}) {
        for (int i = 1; i <= 31; ++i) {
            // Mode 1 makes the files f1 to f31 as it goes, while a text handle opened from a
            // string needs no file at all.
            const double handle = std::strcmp(open, "file_bin_open") == 0
                                      ? Do(open, String(("f" + std::to_string(i)).c_str()), Number(1))
                                      : Do(open, String("text"));
            EXPECT_EQ(handle, i) << open;
        }
        EXPECT_EQ(std::strcmp(open, "file_bin_open") == 0 ? Do(open, String("more"), Number(1))
                                                          : Do(open, String("text")),
                  -1)
            << open;
        EXPECT_EQ(error, "Cannot open another file (maximum exceeded).") << open;
    }
    // With 7 closed, the slots 1 to 6 and 8 to 31 are still taken, so 7 is the one number the next
    // open can give.
    Do("file_bin_close", Number(7));
    EXPECT_EQ(Do("file_bin_open", String("again"), Number(1)), 7) << "the lowest free handle";
}

TEST_F(FileHandles, TextIsWrittenWithCrLfAndOnlyWhenClosed)
{
    const double handle = Do("file_text_open_write", String("notes/a.txt"));
    // A lone "\n" gains its "\r" on the way out, while the "\r\n" written below stays a single
    // line end and does not become "\r\r\n".
    Do("file_text_write_string", Number(handle), String("a\nb"));
    Do("file_text_writeln", Number(handle));
    Do("file_text_write_string", Number(handle), String("c\r\nd"));
    // Each real is followed by one space, so 1 and 0.5 end the file as "1 0.5 ", with the last
    // space kept.
    Do("file_text_write_real", Number(handle), Number(1));
    Do("file_text_write_real", Number(handle), Number(0.5));
    // The single byte 0xEE is what Saved gives here for a file that is not there, so it cannot be
    // taken for an empty file.
    EXPECT_EQ(Saved("notes/a.txt"), Bytes{0xEE}) << "nothing on disk before the close";
    EXPECT_EQ(Do("file_text_close", Number(handle)), 1);
    EXPECT_EQ(TextOf(Saved("notes/a.txt")), "a\r\nb\r\nc\r\nd1 0.5 ");
}

TEST_F(FileHandles, TheReadsOfAFileOfTwoLines)
{
    // The literal is split after the mark because a hex escape takes every hex digit that follows:
    // unsplit, the "ab" would be read as part of \xBF.
    PutBundle("two.txt", BytesOf("\xEF\xBB\xBF" "ab\r\ncd"));
    const double h = Do("file_text_open_read", String("two.txt"));
    struct Step {
        const char* read;
        const char* text;
    };
    // A string read stops before the line end and leaves it, so a second one gives "" however
    // often it is repeated. Only readln moves past the line end, and it returns the "\r\n" it
    // took. At the end of the file both give "".
    const Step steps[] = {{"file_text_read_string", "ab"}, {"file_text_read_string", ""},
                          {"file_text_readln", "\r\n"},     {"file_text_read_string", "cd"},
                          {"file_text_read_string", ""},    {"file_text_readln", ""}};
    for (const Step& step : steps) {
        Do(step.read, Number(h));
        EXPECT_EQ(TextResult(), step.text) << step.read << " after the byte-order mark";
    }
    EXPECT_EQ(Do("file_text_eof", Number(h)), 1);
    EXPECT_EQ(Do("file_text_close", Number(h)), 0) << "a file read only writes nothing back";

    const double b = Do("file_bin_open", String("two.txt"), Number(0));
    EXPECT_EQ(Do("file_bin_read_byte", Number(b)), 0xEF) << "a binary file keeps the mark";
    // The mark's 3 bytes, "ab", the line end's 2 and "cd" make 3 + 2 + 2 + 2 = 9.
    EXPECT_EQ(Do("file_bin_size", Number(b)), 9);
}

TEST_F(FileHandles, NumbersAndLineEndsAreReadWhereTheyStand)
{
    const double h = Do("file_text_open_from_string", String("  12.5 x\n-3"));
    EXPECT_EQ(Do("file_text_read_real", Number(h)), 12.5);
    EXPECT_EQ(Do("file_text_eoln", Number(h)), 0);
    // The failed read returns 0 and does not take the x, but the space before it is gone: the
    // string read that follows gives "x" and not " x".
    EXPECT_EQ(Do("file_text_read_real", Number(h)), 0) << "no number at x";
    Do("file_text_read_string", Number(h));
    EXPECT_EQ(TextResult(), "x");
    EXPECT_EQ(Do("file_text_eoln", Number(h)), 1);
    EXPECT_EQ(Do("file_text_read_real", Number(h)), -3) << "white space, line ends included, is skipped";
    EXPECT_EQ(Do("file_text_eof", Number(h)), 1);
}

TEST_F(FileHandles, BinaryFilesByMode)
{
    ConsoleCapture console;
    EXPECT_EQ(Do("file_bin_open", String("missing.bin"), Number(0)), -1);
    EXPECT_EQ(console.Text(), "Error opening binary file missing.bin\n");

    const double w = Do("file_bin_open", String("new/data.bin"), Number(1));
    // Only the low byte is stored: 0x141 reaches the disk as 0x41.
    Do("file_bin_write_byte", Number(w), Number(0x141));
    Do("file_bin_write_byte", Number(w), Number(2));
    Do("file_bin_read_byte", Number(w));
    EXPECT_EQ(error, "Error reading byte.") << "mode 1 writes only";
    // The refused read did not move the position, which still stands after the two bytes written.
    EXPECT_EQ(Do("file_bin_position", Number(w)), 2);
    EXPECT_EQ(Do("file_bin_close", Number(w)), 1);
    EXPECT_EQ(Saved("new/data.bin"), (Bytes{0x41, 2}));

    PutBundle("level.bin", {1, 2, 3});
    // Mode 2 reads and writes over the existing bytes. Reading at 1 gives 2 and moves to 2, so the
    // 9 replaces the 3, and the next read, at 3, finds nothing.
    const double rw = Do("file_bin_open", String("level.bin"), Number(2));
    Do("file_bin_seek", Number(rw), Number(1));
    EXPECT_EQ(Do("file_bin_read_byte", Number(rw)), 2);
    Do("file_bin_write_byte", Number(rw), Number(9));
    Do("file_bin_read_byte", Number(rw));
    EXPECT_EQ(error, "Error reading byte.") << "past the end";
    EXPECT_EQ(Do("file_bin_close", Number(rw)), 1);
    EXPECT_EQ(Saved("level.bin"), (Bytes{1, 2, 9}));
    // The bundle's file is read straight from the disk, since a built-in would now find the save
    // area's copy under the same name.
    std::ifstream bundled(m_bundle + "level.bin", std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(bundled), std::istreambuf_iterator<char>()), (Bytes{1, 2, 3}))
        << "the bundle is never written";

    const double again = Do("file_bin_open", String("level.bin"), Number(2));
    EXPECT_EQ(Do("file_bin_read_byte", Number(again)), 1) << "the save area's copy is read first";
    // Rewrite drops the content and goes back to the start. Without it the 5 would land at
    // position 1 and the file would be 1, 5, 9.
    Do("file_bin_rewrite", Number(again));
    Do("file_bin_write_byte", Number(again), Number(5));
    Do("file_bin_close", Number(again));
    EXPECT_EQ(Saved("level.bin"), Bytes{5});
}

TEST_F(FileHandles, AppendingToABundleFileStartsFromItsContent)
{
    PutBundle("log.txt", BytesOf("one\r\n"));
    // The bundle's text is taken over first and the whole is saved in the save area, with its own
    // "\r\n" unchanged and the new "\n" widened.
    const double h = Do("file_text_open_append", String("log.txt"));
    Do("file_text_write_string", Number(h), String("two\n"));
    Do("file_text_close", Number(h));
    EXPECT_EQ(TextOf(Saved("log.txt")), "one\r\ntwo\r\n");
}

TEST_F(FileHandles, MisusedHandlesRaiseTheirMessages)
{
    const double reading = Do("file_text_open_from_string", String("x"));
    const double writing = Do("file_text_open_write", String("w.txt"));
    struct Case {
        const char* name;
        double handle;
        const char* message;
    };
    // The numbers cover both ways to be wrong: 0 and 32 lie outside 1 to 31, while 3 and 9 are in
    // range but not open. The rows with reading and writing use an open handle in the wrong
    // direction.
    const Case cases[] = {
        {"file_bin_close", 3, "Trying to close unopened file."},
        {"file_bin_rewrite", 0, "Trying to rewrite unopened file."},
        {"file_bin_position", 32, "File is not opened."},
        {"file_text_read_string", writing, "File is not opened for reading."},
        {"file_text_readln", 9, "File is not opened for reading."},
        {"file_text_writeln", reading, "File not opened for writing."},
        {"file_text_close", 0, "Trying to close text file that has not been opened."},
    };
    for (const Case& c : cases) {
        Do(c.name, Number(c.handle));
        EXPECT_EQ(error, c.message) << c.name;
    }
    // Captured only from here, so that the exact comparison below sees the lines of these two
    // failed opens and nothing from the cases above.
    ConsoleCapture console;
    EXPECT_EQ(Do("file_text_open_read", String("missing.txt")), -1);
    EXPECT_EQ(Do("file_text_open_from_string", Number(4)), -1);
    EXPECT_EQ(console.Text(), "ERROR!!! :: Failed to open file: missing.txt\nERROR!!! :: wrong type for filename\n");
}

// Mended: text files open for writing are written back at the end of a game, as binary files are.
TEST_F(FileHandles, FilesOpenAtTheEndOfAGameAreWrittenBack_Mended)
{
    const double text = Do("file_text_open_write", String("end.txt"));
    Do("file_text_write_string", Number(text), String("kept"));
    const double binary = Do("file_bin_open", String("end.bin"), Number(1));
    Do("file_bin_write_byte", Number(binary), Number(7));
    // Neither handle was closed by the script, so whatever is on disk afterwards was written by
    // this call. TearDown calls it again, so it has to cope with a second run.
    File_CloseAll();
    EXPECT_EQ(TextOf(Saved("end.txt")), "kept");
    EXPECT_EQ(Saved("end.bin"), Bytes{7});
    // Had the slot of end.txt stayed taken, this open would give 2.
    EXPECT_EQ(Do("file_text_open_write", String("next.txt")), 1) << "every slot is free again";
}

} // namespace
