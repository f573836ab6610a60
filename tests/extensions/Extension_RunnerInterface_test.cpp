/*
 * Checks the table of runner functions that a library is given when it loads. The table is read
 * back from inside the library through its export ext_interface, and entries are picked by number,
 * cast to a function type and called as native code would call them. The numbers and signatures
 * are a binary contract: moving an entry breaks libraries already built. Between them the tests
 * cover text encoding, structs, arrays, buffers, maps, printing and errors.
 */
#include "ExtensionStartupFixture.h"

#include "core/Struct.h"
#include "core/ZZObjectBase.h"
#include "data/Async_Requests.h"
#include "data/Buffer_Manager.h"
#include "data/CDS_Map.h"
#include "data/DS_Ids.h"
#include "extensions/Extension_RunnerInterface.h"
#include "platform/os/DynamicLibrary.h"
#include "support/ConsoleCapture.h"
#include "support/TempFolder.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// The library's copy of the table it was handed, read through the library's own export, and entries of it called
// as a library calls them.
class RunnerInterfaceTest : public ExtensionStartupTest {
protected:
    void SetUp() override
    {
        ExtensionStartupTest::SetUp();
        Load({Pkg({Library("ext.so")})});
        // The pointer leads into the library's memory, so it has to be fetched again after another
        // Load.
        m_table = TableOf(folders.BundleFile("ext.so"));
        ASSERT_NE(m_table, nullptr);
    }
    // The table a loaded copy of the library keeps.
    static void* const* TableOf(const std::string& path)
    {
        OSLibrary* library = Extension_FindLoadedLibrary(path);
        // Null stands for both a library that is not loaded and one without the export; the
        // callers stop on it with an ASSERT.
        if (!library)
            return nullptr;
        auto get = reinterpret_cast<void* const* (*)()>(OS_FindSymbol(library, "ext_interface"));
        return get ? get() : nullptr;
    }
    template <typename F>
    F* At(int entry) const
    {
        // Nothing checks the type against the entry. A signature that differs from the real one
        // compiles and is undefined behaviour when called.
        return reinterpret_cast<F*>(m_table[entry]);
    }
    void* const* m_table = nullptr;
};

TEST_F(RunnerInterfaceTest, EveryLibraryGetsTheSameFullTable)
{
    Plant(folders.BundleFile("other.so"));
    ExtensionFileEntry other = Library("other.so");
    // Both files come from the same helper with ids 1 to 4; moving the second to 11 to 14 keeps
    // the ids distinct within the package.
    for (auto& function : other.functions)
        function.id += 10;
    Load({Pkg({Library("ext.so"), other})});
    void* const* second = TableOf(folders.BundleFile("other.so"));
    ASSERT_NE(second, nullptr);
    m_table = TableOf(folders.BundleFile("ext.so"));
    EXPECT_EQ(std::memcmp(m_table, second, sizeof(ZZRunnerInterface)), 0);
    for (int entry = 0; entry < kRunnerInterfaceEntries; ++entry)
        EXPECT_NE(m_table[entry], nullptr) << "entry " << entry;
    // Entries 54 and 55 are pointers to data, a bool and a 32-bit number, so they are read and not
    // called.
    EXPECT_FALSE(*static_cast<const bool*>(m_table[54]));
    EXPECT_EQ(*static_cast<const int32_t*>(m_table[55]), Async_NextRequestId());
}

TEST_F(RunnerInterfaceTest, Base64FitsOnlyWithRoomForTheTerminator)
{
    auto encode = At<bool(const uint8_t*, int32_t, char*, int32_t)>(65);
    const uint8_t bytes[3] = {1, 2, 3};
    char out[8] = "xxxxxxx";
    // Three bytes encode to the four characters "AQID", five with the terminator, yet a room of 7
    // is refused and 8 accepted. The check asks for more room than the text fills, and an empty
    // input is refused a room of 3 as well.
    EXPECT_FALSE(encode(bytes, 3, out, 7));
    EXPECT_TRUE(encode(bytes, 3, out, 8));
    EXPECT_STREQ(out, "AQID");
    EXPECT_FALSE(encode(bytes, 0, out, 3));
}

TEST_F(RunnerInterfaceTest, StructNamesStopAtTheCapacityAndCountThemAll)
{
    RValue value;
    At<void(RValue*)>(75)(&value);
    ASSERT_EQ(value.Kind(), VALUE_OBJECT);
    // Only a local value refers to the new struct, so it is rooted against the garbage collector
    // while members are added.
    GCRootScope root(value.obj);
    auto addReal = At<void(RValue*, const char*, double)>(77);
    for (const char* name : {"a", "b", "c", "d", "e"})
        addReal(&value, name, 1.0);
    // Adding "e" again replaces its number with a text and makes no sixth member, so the total
    // below stays 5.
    At<void(RValue*, const char*, const char*)>(80)(&value, "e", "text");
    const char* names[2] = {};
    // The count goes in as the room in the array and comes out as the names written, here 2, while
    // the return value is the full total, 5. A library can thus see that its array was too small.
    int32_t count = 2;
    EXPECT_EQ(At<int32_t(RValue*, const char**, int32_t*)>(92)(&value, names, &count), 5);
    EXPECT_EQ(count, 2);
    // Slot order is the map's, not the order of adding.
    const std::string members = "abcde";
    ASSERT_TRUE(names[0] && names[1]);
    EXPECT_NE(members.find(names[0]), std::string::npos);
    EXPECT_NE(members.find(names[1]), std::string::npos);
    EXPECT_STRNE(names[0], names[1]);
    RValue* e = At<RValue*(RValue*, const char*)>(91)(&value, "e");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Text(*e), "text");
    EXPECT_EQ(At<RValue*(RValue*, const char*)>(91)(&value, "absent"), nullptr) << "no member is made";
}

TEST_F(RunnerInterfaceTest, ValuesArraysAndBuffersAnswerAsLibrariesExpect)
{
    auto arrayLength = At<int32_t(const RValue*)>(98);
    RValue number = Number(4), array;
    RValue_InitUndefined(&array);
    const double reals[3] = {1, 2, 3};
    At<void(RValue*, int32_t, const double*)>(29)(&array, 3, reals);
    // A value that is no array answers -1, which keeps it apart from an empty array.
    EXPECT_EQ(arrayLength(&number), -1);
    EXPECT_EQ(arrayLength(&array), 3);
    // Freeing leaves the value undefined, so nothing is left to release for it later.
    At<void(RValue*)>(27)(&array);
    EXPECT_EQ(array.Kind(), VALUE_UNDEFINED);

    auto copyOut = At<bool(int32_t, void**, int32_t*)>(51);
    const int32_t buffer = Buffer_Create(4, 1, 1);
    // Both outputs start with values the call must overwrite; otherwise the null block and the
    // size 0 of an empty buffer could be leftovers.
    void* block = &number;
    int32_t size = -1;
    EXPECT_TRUE(copyOut(buffer, &block, &size)) << "an empty buffer";
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(size, 0);
    const uint8_t bytes[3] = {7, 8, 9};
    // Three bytes written at offset 2 end at 5. That is the answer and also the size copied out
    // next, so the last byte, 9, sits at index 4.
    EXPECT_EQ(At<int32_t(int32_t, int32_t, const uint8_t*, int32_t, bool, bool)>(52)(buffer, 2, bytes, 3, true,
                                                                                       false),
              5);
    ASSERT_TRUE(copyOut(buffer, &block, &size));
    ASSERT_EQ(size, 5);
    EXPECT_EQ(static_cast<uint8_t*>(block)[4], 9);
    // The block is a copy that belongs to the caller, who gives it back through the table's own
    // entry.
    At<void(void*)>(6)(block);
    EXPECT_FALSE(copyOut(buffer + 1, &block, &size)) << "an unknown buffer";
    Buffer_Delete(buffer);
}

TEST_F(RunnerInterfaceTest, MapsMadeAndFilledByALibrary)
{
    auto create = At<int32_t(int32_t, ...)>(47);
    // The count is followed by that many groups of key, number and text; a null text means the
    // number is the value. The arguments are variadic and not converted, so the numbers must be
    // written as doubles, 3.0 and not 3.
    const int32_t map = create(2, "n", 3.0, nullptr, "t", 0.0, "text");
    RValue value = Number(9);
    At<void(int32_t, const char*, const RValue*)>(73)(map, "v", &value);
    At<void(int32_t, const char*, const RValue*)>(73)(map, "n", &value);
    // What each key holds afterwards: a present key keeps its value.
    auto valueOf = [map](const char* name) {
        // The lock is held for the lookup and the reading of the node, so the map cannot change in
        // between. The key is a string value of its own and is freed before either way out.
        DsMutexScope lock;
        CDS_Map* found = DsMap_Get(map);
        RValue key;
        RValue_InitUnset(&key);
        RValue_SetString(&key, name);
        CDS_Map::Node* node = found ? found->Find(&key) : nullptr;
        RValue_Free(&key);
        if (!node)
            return std::string("absent");
        return node->value.Kind() == VALUE_STRING ? Text(node->value) : std::to_string(int(node->value.val));
    };
    EXPECT_EQ(valueOf("n"), "3");
    EXPECT_EQ(valueOf("t"), "text");
    EXPECT_EQ(valueOf("v"), "9");
    At<void(int32_t)>(74)(map);
    EXPECT_EQ(DsMap_Get(map), nullptr);
}

TEST_F(RunnerInterfaceTest, PrintsAndErrorsOfALibrary)
{
    TempFolder folder;
    Console_SetDebugOutputLog(folder.File("debug.txt").c_str());
    {
        ConsoleCapture console;
        const std::string longText(2000, 'x');
        // The text is 2000 characters plus "|5" and is cut to its first 1023. Since the cut loses
        // the end, the release line follows directly behind it in the capture.
        At<void(const char*, ...)>(0)("%s|%d", longText.c_str(), 5);
        At<void(const char*, ...)>(1)("%s|%d\n", longText.c_str(), 6);
        EXPECT_EQ(console.Text(), std::string(1023, 'x') + longText + "|6\n")
            << "debug lines are cut at 1023 characters, release lines never";
    }
    // The log lies in the temporary folder, so the console is reset before that folder goes out of
    // scope.
    Console_Reset();
    EXPECT_EQ(ScriptErrorOf([this] { At<void(const char*, ...)>(3)("bad %d", 7); }), "bad 7");
    RValue number = Number(1);
    // The table takes the argument index from 0, while the error text counts from 1.
    EXPECT_EQ(ScriptErrorOf([&] { EXPECT_EQ(At<RValue*(RValue*, int32_t)>(93)(&number, 0), nullptr); }),
              "Unknown Function argument 1 incorrect type (number) expecting a struct (object)");
}

} // namespace
