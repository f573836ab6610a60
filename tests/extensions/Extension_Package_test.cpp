/*
 * Checks what the package records of the data file become in memory and how lookups and the
 * extension_get built-ins answer from them. Packages are described as entries, written to file
 * bytes and read back through the loader; no library is opened, so file names need not exist. The
 * loaded packages are shared by the whole program, which is why tests clear them. The last two
 * tests work on the raw bytes: one reads the written layout, the other spoils single words of it.
 */
#include "ExtensionFixtures.h"

#include "support/BuiltinCall.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

namespace {

using datafile::ExtensionFileEntry;
using datafile::ExtensionOptionEntry;
using datafile::ExtensionPackageEntry;

// The version is derived from the name, "Twin" giving "Twin-1.0". A null entry in a list stands
// for a place in the file without a record.
ExtensionPackageEntry Pkg(const char* name, std::vector<std::optional<ExtensionFileEntry>> files = {},
                          std::vector<std::optional<ExtensionOptionEntry>> options = {})
{
    ExtensionPackageEntry p;
    p.name = name;
    p.version = std::string(name) + "-1.0";
    p.files = std::move(files);
    p.options = std::move(options);
    return p;
}

ExtensionFileEntry FileOf(std::vector<datafile::ExtensionFunctionEntry> functions)
{
    ExtensionFileEntry f;
    f.fileName = "lib.so";
    f.functions = std::move(functions);
    return f;
}

class ExtensionPackageTest : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        Extension_RegisterPackageBuiltins();
    }
    void TearDown() override
    {
        // Packages outlive a test unless cleared here, and the next test would find them in its
        // lookups.
        Extension_ClearPackages();
        BuiltinTest::TearDown();
    }
    void Load(const std::vector<Package>& packages)
    {
        m_file = ExtensionFile(packages);
        // A failed load ends only this helper, not the test that called it.
        ASSERT_TRUE(LoadExtensions(m_file));
    }
    std::vector<uint8_t> m_file;
};

TEST_F(ExtensionPackageTest, NoPackagesAnswerNothing)
{
    Load({});
    // Each lookup has its own answer for nothing found: -1 for an index or id, a null pointer for
    // a name, 0 for existence and undefined for a value.
    EXPECT_EQ(Extension_FindPackage("any"), -1);
    EXPECT_EQ(Extension_Function_Find("any"), -1);
    EXPECT_EQ(Extension_Function_GetName(1), nullptr);
    EXPECT_EQ(Call("extension_exists", {Str("any")}).val, 0.0);
    EXPECT_EQ(Call("extension_get_version", {Str("any")}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Call("extension_get_option_names", {Str("any")}).Kind(), VALUE_UNDEFINED);
}

TEST_F(ExtensionPackageTest, LookupsTakeTheFirstInWalkOrder)
{
    // A function without a name that shares id 7 with "seven" and comes earlier in the walk.
    // Asking for the name of 7 still gives "seven", so an empty name is passed over.
    ExtensionPackageEntry unnamed = Pkg("A", {FileOf({Fn("", 7, "s7")})});
    Load({std::nullopt, Pkg("Twin", {FileOf({Fn("alpha", 1, "beta"), Fn("beta", 2, "alpha")})}), Pkg("Twin"),
          unnamed, Pkg("B", {FileOf({Fn("seven", 7, "s7b")})})});
    // The absent package at the front keeps its place, so the first Twin has index 1. Names are
    // compared with case, and "twin" finds nothing.
    EXPECT_EQ(Extension_FindPackage("Twin"), 1);
    EXPECT_EQ(Extension_FindPackage("twin"), -1);
    // The first function matches by its symbol for "beta" and by its name for "alpha": a later one never wins.
    EXPECT_EQ(Extension_Function_Find("beta"), 1);
    EXPECT_EQ(Extension_Function_Find("alpha"), 1);
    EXPECT_STREQ(Extension_Function_GetName(7), "seven");
    EXPECT_STREQ(Extension_Function_GetName(2), "beta");
    EXPECT_EQ(Call("extension_exists", {Str("Twin")}).val, 1.0);
    EXPECT_EQ(Text(Call("extension_get_version", {Str("Twin")})), "Twin-1.0");
    int32_t id = -1;
    ASSERT_TRUE(Function_Find("seven", &id));
    // To the function lookup an extension function is its file id plus 500000: 7 becomes 500007.
    EXPECT_EQ(id, 500007);
}

TEST_F(ExtensionPackageTest, FunctionKeepsSixteenKindsAndTheFullCount)
{
    // The text kinds sit on both sides of the limit: index 15 is the last kind kept and index 16
    // the first one dropped.
    std::vector<uint32_t> kinds(20, 0);
    kinds[15] = 1;
    kinds[16] = 1;
    Load({Pkg("P", {std::nullopt, FileOf({Fn("f", 3, "f", kinds, 1)})})});
    const auto& files = Extension_Packages()[0]->files;
    // An absent file still becomes an entry, one without functions, so positions in the list stay
    // those of the data file.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_TRUE(files[0]->functions.empty());
    const CExtensionFunction& f = *files[1]->functions[0];
    // The count stays at the declared 20, so it must not be used as the number of kinds to read
    // from argKinds.
    EXPECT_EQ(f.argCount, 20);
    EXPECT_EQ(f.argKinds[15], 1);
    EXPECT_EQ(f.argKinds[0], 0);
    EXPECT_EQ(f.resultKind, 1);
}

TEST_F(ExtensionPackageTest, OptionsDecodeByKind)
{
    struct Case {
        ExtensionOptionEntry option;
        uint32_t kind;
        std::string text; // of the value, "" for undefined
    };
    // The option's last member picks the decoding: 0 a bool, 1 a number, 2 a text, and 7 nothing,
    // which gives undefined. Only the exact spelling "True" is true. A number is read as far as it
    // goes, "12abc" giving 12 and "abc" giving 0.
    const Case cases[] = {
        {{"on", "True", 0}, VALUE_BOOL, "1"},       {{"lower", "true", 0}, VALUE_BOOL, "0"},
        {{"n", "12abc", 1}, VALUE_NUMBER, "12"},    {{"none", "abc", 1}, VALUE_NUMBER, "0"},
        {{"t", "hello", 2}, VALUE_STRING, "hello"}, {{"odd", "x", 7}, VALUE_UNDEFINED, ""},
    };
    std::vector<std::optional<ExtensionOptionEntry>> options;
    for (const Case& c : cases)
        options.push_back(c.option);
    Load({Pkg("P", {}, options)});
    for (const Case& c : cases) {
        const RValue& v = Call("extension_get_option_value", {Str("P"), Str(c.option.name.c_str())});
        EXPECT_EQ(v.Kind(), c.kind) << c.option.name;
        if (c.kind == VALUE_STRING) {
            EXPECT_EQ(Text(v), c.text);
        } else if (c.kind != VALUE_UNDEFINED) {
            EXPECT_EQ(std::to_string(int(v.val)), c.text) << c.option.name;
        }
    }
    EXPECT_EQ(Call("extension_get_option_value", {Str("P"), Str("missing")}).Kind(), VALUE_UNDEFINED);
    // The option of the unknown kind is counted too, although its value is undefined.
    EXPECT_EQ(Call("extension_get_option_count", {Str("P")}).val, 6.0);
    const RValue& names = Call("extension_get_option_names", {Str("P")});
    ASSERT_EQ(names.Kind(), VALUE_ARRAY);
    // Names keep the order of the file: "t" was added fifth and stands at index 4.
    EXPECT_EQ(Text(names.arr->items[4]), "t");
    const RValue& all = Call("extension_get_options", {Str("P")});
    ASSERT_EQ(all.Kind(), VALUE_OBJECT);
    EXPECT_EQ(all.obj->FindVarSlotByName("n")->val, 12.0);
}

TEST_F(ExtensionPackageTest, WrongArgumentCountsRaiseTheirTexts)
{
    Load({});
    // Too few arguments here and too many in the next call raise the same text, each with the name
    // of its own built-in.
    Call("extension_exists", {});
    EXPECT_EQ(error, "extension_exists() - requires one argument to be passed in");
    Call("extension_get_option_names", {Str("a"), Str("b")});
    EXPECT_EQ(error, "extension_get_option_names() - requires one argument to be passed in");
    Call("extension_get_option_value", {Str("a")});
    EXPECT_EQ(error, "extension_get_option_value() - requires two arguments to be passed in");
}

// The writer's layout, read by hand: the package table, then the package record and its two list positions.
TEST(ExtensionChunkWriter, PackageRecordFollowsItsTable)
{
    std::vector<uint8_t> file = ExtensionFile({Pkg("P")});
    GameDataChunk chunk = ChunkOf(file, "EXTN");
    ASSERT_NE(chunk.body, nullptr);
    // With one package the body starts with the count at 0 and one table entry at 4, so the record
    // begins at 8. Offsets stored in the chunk count from the start of the file, not from the
    // body.
    EXPECT_EQ(datafile::ReadU32(file, chunk.offset), 1u);
    const uint32_t record = datafile::ReadU32(file, chunk.offset + 4);
    EXPECT_EQ(record, chunk.offset + 8);
    EXPECT_EQ(datafile::ReadU32(file, record), 0u); // no keyName
    EXPECT_STREQ(reinterpret_cast<const char*>(&file[datafile::ReadU32(file, record + 4)]), "P");
    const uint32_t files = datafile::ReadU32(file, record + 16);
    // The record takes six words, 24 bytes, and its file list comes right behind it. That list is
    // empty and so only a count, which puts the option list 4 bytes further on.
    EXPECT_EQ(files, record + 24);
    EXPECT_EQ(datafile::ReadU32(file, files), 0u);
    EXPECT_EQ(datafile::ReadU32(file, record + 20), files + 4);
}

// Spoilt offsets and counts fail the load naming the chunk and where, and leave the packages as they were.
TEST(ExtensionChunkReader, BadOffsetsAndCountsFailTheLoad)
{
    struct Case {
        const char* what;
        uint32_t word; // body offset of the word spoilt
        uint32_t value;
    };
    std::vector<uint8_t> good = ExtensionFile({Pkg("P", {FileOf({Fn("f", 1, "f")})})});
    const GameDataChunk chunk = ChunkOf(good, "EXTN");
    // The words are found through the layout of this one-package file: 0 is the count, 4 the table
    // entry, and the record starts at 8 with its name at +4 and its file list at +16. A change of
    // that layout would make these cases spoil other words.
    const Case cases[] = {
        {"package past the file", 4, 0x7FFFFFF0},
        {"package count past the chunk", 0, 0x40000000},
        {"file list before the chunk", 8 + 16, 4},
        {"name text past the file", 8 + 4, 0xFFFFFF00},
    };
    for (const Case& c : cases) {
        // Each case starts from the good bytes, so only one word is wrong at a time.
        std::vector<uint8_t> spoilt = good;
        const uint32_t at = chunk.offset + c.word;
        // Words are stored low byte first.
        spoilt[at] = uint8_t(c.value);
        spoilt[at + 1] = uint8_t(c.value >> 8);
        spoilt[at + 2] = uint8_t(c.value >> 16);
        spoilt[at + 3] = uint8_t(c.value >> 24);
        Extension_ClearPackages();
        ConsoleCapture console;
        EXPECT_FALSE(Extension_Load(ChunkOf(spoilt, "EXTN"))) << c.what;
        EXPECT_NE(console.Text().find("chunk \"EXTN\" at offset"), std::string::npos) << c.what << console.Text();
        EXPECT_TRUE(Extension_Packages().empty()) << c.what;
    }
    // There is no fixture here to clear the packages afterwards.
    Extension_ClearPackages();
}

} // namespace
