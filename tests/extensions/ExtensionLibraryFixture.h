// A game folder with copies of the test library in it (and, where a test asks, in the save area), the extension
// built-ins registered, and the record table's libraries freed after each test so that every test loads afresh.
#pragma once

#include "data/LoadSave.h"
#include "extensions/Extension_Call.h"
#include "extensions/Extension_Library.h"
#include "platform/os/DynamicLibrary.h"
#include "support/BuiltinCall.h"
#include "support/GameFolders.h"

#include <cstdlib>
#include <filesystem>
#include <string>

class ExtensionLibraryTest : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        Extension_RegisterCallBuiltins();
    }
    void TearDown() override
    {
        for (const auto& record : Extension_Records()) {
            if (record->library)
                Extension_FreeLibraryByName(std::filesystem::path(record->path).filename().c_str());
        }
        Extension_Records().clear();
        Extension_SetCallsOff(false);
        Extension_SetWallpaperMode(false);
        BuiltinTest::TearDown();
    }
    // A copy of the test library at the path.
    static void Plant(const std::string& path)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::filesystem::copy_file(TOVRICK_EXTENSION_LIBRARY, path,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    static bool EverLoaded(const std::string& path)
    {
        const char* loaded = std::getenv("TOVRICK_EXT_LOADED");
        return loaded && std::string(loaded).find(path + ";") != std::string::npos;
    }
    // external_define of the library's function; the index, or -1 with the error in `error`.
    double Define(const char* library, const char* symbol, double result, std::initializer_list<double> kinds)
    {
        std::vector<const RValue*> args = {Str(library), Str(symbol), Num(12), Num(result),
                                           Num(double(kinds.size()))};
        for (double kind : kinds)
            args.push_back(Num(kind));
        return CallWith("external_define", args).val;
    }

    GameFolders folders{"ExtensionTest"};
};
