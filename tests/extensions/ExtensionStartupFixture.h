// Packages of the test library loaded as the data file's loader loads them: a library file with start, end, state
// and add functions, in a package of its own.
#pragma once

#include "ExtensionFixtures.h"
#include "ExtensionLibraryFixture.h"

#include "extensions/Extension_Startup.h"

#include <gtest/gtest.h>

using datafile::ExtensionFileEntry;
using datafile::ExtensionPackageEntry;

// A test passes its packages to Load, which reads them and then loads their libraries, and
// afterwards calls functions by the ids that Library gives out.
class ExtensionStartupTest : public ExtensionLibraryTest {
protected:
    void SetUp() override
    {
        ExtensionLibraryTest::SetUp();
        Plant(folders.BundleFile("ext.so"));
    }
    void TearDown() override
    {
        // With the packages cleared first, the load that follows finds none of this test's
        // packages left.
        Extension_ClearPackages();
        Extension_Load_DLLs();
        ExtensionLibraryTest::TearDown();
    }
    void Load(const std::vector<Package>& packages)
    {
        m_file = ExtensionFile(packages);
        // A failed ASSERT leaves only this helper: the libraries are then not loaded, and the
        // calling test runs on.
        ASSERT_TRUE(LoadExtensions(m_file));
        Extension_Load_DLLs();
    }
    static ExtensionFileEntry Library(const char* fileName, uint32_t kind = 1)
    {
        ExtensionFileEntry file;
        file.fileName = fileName;
        file.kind = kind;
        file.initFunction = "ext_start";
        file.finalFunction = "ext_end";
        // Ids 1 to 4 are fixed here and tests rely on them: State calls 3, and 4 adds two numbers.
        // Of the functions, state alone declares result kind 1, a text.
        file.functions = {Fn("start", 1, "ext_start"), Fn("end", 2, "ext_end"), Fn("state", 3, "ext_state", {}, 1),
                          Fn("add", 4, "ext_add", {0, 0})};
        return file;
    }
    static ExtensionPackageEntry Pkg(std::vector<std::optional<ExtensionFileEntry>> files, const char* key = "")
    {
        ExtensionPackageEntry p;
        p.name = "Ext";
        p.keyName = key;
        p.files = std::move(files);
        return p;
    }
    // Works only while the state function keeps id 3 and its library is loaded. The text is copied
    // out before the result is freed.
    std::string State()
    {
        RValue result;
        RValue_InitReal(&result, 0.0);
        EXPECT_TRUE(Extension_Function_Call(nullptr, nullptr, 3, 0, nullptr, &result));
        std::string text = Text(result);
        RValue_Free(&result);
        return text;
    }
    std::vector<uint8_t> m_file;
};
