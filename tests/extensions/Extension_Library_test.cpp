/*
 * Follows a library from its declared name to its release: resolving the name inside the game's
 * folder, loading the file or saying why it cannot be loaded, and freeing it. Tests plant the test
 * library or write broken files into the bundle folder, then load them directly or through
 * external_define. Failures are read from the captured console, since the loader itself answers
 * only with a null pointer.
 */
#include "ExtensionLibraryFixture.h"

#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Names that would leave the game's folder resolve to nothing; names inside it to their real place there.
TEST_F(ExtensionLibraryTest, PathsStayInsideTheGamesFolder)
{
    // Names resolve to real paths, so the expected ones are built on the canonical folder; a link
    // somewhere above it would otherwise make equal places compare unequal.
    const std::string bundle = std::filesystem::canonical(LoadSave_GetBundleDirectory()).string();
    std::filesystem::create_directories(bundle + "/sub");
    // A link inside the folder that leads out of it: "out/lib.so" looks harmless as text and is
    // refused only because its real place is under /tmp.
    std::filesystem::create_directory_symlink("/tmp", bundle + "/out");
    struct Case {
        const char* name;
        std::string expected;
    };
    // No library file is created here, so resolving does not depend on the file being there. A
    // backslash counts as a separator; absolute names, drive letters and steps above the folder
    // give an empty path.
    const Case cases[] = {
        {"lib.so", bundle + "/lib.so"},
        {"sub/lib.so", bundle + "/sub/lib.so"},
        {"sub\\lib.so", bundle + "/sub/lib.so"},
        {"../lib.so", ""},
        {"sub/../../lib.so", ""},
        {"/tmp/lib.so", ""},
        {"C:\\lib.dll", ""},
        {"out/lib.so", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Extension_ResolvePath(c.name), c.expected) << c.name;
}

TEST_F(ExtensionLibraryTest, ALibraryOnlyInTheSaveAreaNeverLoads)
{
    const std::string saved = folders.SaveFile("saveonly.so");
    Plant(saved);
    ConsoleCapture console;
    // The planted file is a working library, so the place it lies in is what stops the load. The
    // diagnosis speaks of a missing file because the bundle folder has none of that name.
    EXPECT_EQ(Define("saveonly.so", "ext_add", 0, {0, 0}), -1.0);
    EXPECT_EQ(error, "Error defining an external function.");
    EXPECT_FALSE(EverLoaded(saved));
    EXPECT_NE(console.Text().find("failed with error code 2"), std::string::npos) << console.Text();
    EXPECT_NE(console.Text().find("File doesn't exist."), std::string::npos) << console.Text();
}

TEST_F(ExtensionLibraryTest, APatternLoadsWhenTheDeclaredNameIsMissing)
{
    // The declared name is native.dll, and the file found has text both before and after its stem.
    Plant(folders.BundleFile("libnative_x64.dll"));
    std::string path;
    OSLibrary* library = Extension_Load_DLL("native.dll", &path);
    EXPECT_NE(library, nullptr);
    // The path handed back is that of the declared name, not of the file that was loaded through
    // the pattern.
    EXPECT_EQ(path, Extension_ResolvePath("native.dll"));
    if (library)
        OS_FreeLibrary(library);

    Plant(folders.BundleFile("libplain.so"));
    ConsoleCapture console;
    // The path is filled in even when the load fails, which the expected console line below makes
    // use of.
    EXPECT_EQ(Extension_Load_DLL("plain", &path), nullptr) << "a name without an extension tries no pattern";
    EXPECT_NE(console.Text().find("LoadLibraryW(\"" + path + "\") failed with error code 2"), std::string::npos)
        << console.Text();
}

TEST_F(ExtensionLibraryTest, DiagnosisSaysWhyAFileIsNoLibrary)
{
    auto write = [&](const char* name, std::string bytes) {
        // The stream is a temporary that closes at the end of this statement, so the bytes are on
        // disk before the path is returned.
        std::ofstream(folders.BundleFile(name), std::ios::binary) << bytes;
        return folders.BundleFile(name);
    };
    std::string pe(128, '\0');
    // Just enough of a PE file: byte 60 points to the header at 64, and the machine type follows
    // the signature at 68, low byte first: 0x014C is 332.
    pe[0] = 'M', pe[1] = 'Z', pe[60] = 64, pe[64] = 'P', pe[65] = 'E', pe[68] = 0x4C, pe[69] = 0x01;
    std::string elf(64 + 8, '\0');
    // In an ELF file the machine type stands at byte 18; 183 is ARM64.
    elf[0] = 0x7F, elf[1] = 'E', elf[2] = 'L', elf[3] = 'F', elf[18] = char(183);
    std::filesystem::create_directory(folders.BundleFile("folder.so"));
    struct Case {
        std::string path;
        std::string diagnosis;
    };
    // The text file is long enough to pass the size check, so its first two bytes are judged: "hh"
    // reads as 0x6868. The game's own type is given in the numbering of the file's format, 34404
    // for PE and 62 for ELF. An empty diagnosis means that nothing wrong was found.
    const Case cases[] = {
        {folders.BundleFile("missing.so"), "File doesn't exist."},
        {folders.BundleFile("folder.so"), "Path points to a directory, not a file."},
        {write("empty.so", ""), "The file is empty."},
        {write("small.so", "tiny"), "The file is too small to be a valid DLL."},
        {write("text.so", std::string(100, 'h')),
         "The file is not a valid DLL (expected a 0x5a4d signature, got 0x6868)."},
        {write("x86.dll", pe), "Machine type mismatch - DLL is type 332 (x86/I386), game is type 34404 (x64/AMD64)."},
        {write("arm.so", elf), "Machine type mismatch - library is type 183 (ARM64), game is type 62 (x64/AMD64)."},
        {TOVRICK_EXTENSION_LIBRARY, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Extension_DiagnoseLibraryFile(c.path), c.diagnosis) << c.path;
}

TEST_F(ExtensionLibraryTest, ALoadFailurePrintsOneLineWithTheDiagnosis)
{
    std::ofstream(folders.BundleFile("notes.so")) << std::string(80, 'x');
    ConsoleCapture console;
    std::string path;
    EXPECT_EQ(Extension_Load_DLL("notes.so", &path), nullptr);
    const std::string text = console.Text();
    EXPECT_NE(text.find("LoadLibraryW(\"" + path + "\") failed with error code "), std::string::npos) << text;
    // What stands between the error code and the closing parenthesis is left open; the newline
    // count below makes sure it does not break the line.
    EXPECT_NE(text.find("). The file is not a valid DLL (expected a 0x5a4d signature, got 0x7878).\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

TEST_F(ExtensionLibraryTest, FreeingUnloadsOnceAndItsFunctionsAnswerZero)
{
    Plant(folders.BundleFile("ext.so"));
    const double add = Define("ext.so", "ext_add", 0, {0, 0});
    const double sum = Define("ext.so", "ext_sum6", 0, {0, 0, 0, 0, 0, 0});
    ASSERT_GE(add, 0.0) << error;
    EXPECT_EQ(Call("external_call", {Num(add), Num(2), Num(3)}).val, 5.0);
    Call("external_free", {Str("ext.so")});
    // Freeing clears the library in the record of a function that was not even called. The record
    // itself stays, so an index a game still holds remains valid and answers 0.
    EXPECT_EQ(Extension_Records()[size_t(sum)]->library, nullptr);
    EXPECT_EQ(Call("external_call", {Num(add), Num(2), Num(3)}).val, 0.0);
}

TEST_F(ExtensionLibraryTest, LiveWallpaperRefusesLibraries)
{
    Extension_SetWallpaperMode(true);
    ConsoleCapture console;
    std::string path;
    EXPECT_EQ(Extension_Load_DLL("ext.so", &path), nullptr);
    EXPECT_NE(console.Text().find("Unable to load DLL ext.so in Live Wallpaper\n"), std::string::npos);
    for (const char* name : {"external_define", "external_call", "external_free"}) {
        // One argument is too few for external_define, yet the wallpaper error is the one raised:
        // the mode is checked before the arguments.
        Call(name, {Str("ext.so")});
        EXPECT_EQ(error, std::string("Error :: ") + name + " invalid in a Live Wallpaper\n");
    }
}

} // namespace
