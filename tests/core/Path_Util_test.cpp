/*
 * Checks which part of a path Path_GetDirectory returns, with and without the closing separator.
 */
#include "core/Path_Util.h"

#include "core/MemoryManager.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The returned buffer belongs to the caller, so it is copied into a string and then freed. A null
// result becomes "<null>", which keeps it distinct from the empty directory that the table expects
// for a bare file name or a null path.
std::string Directory(const char* path, bool keepSeparator)
{
    char* directory = Path_GetDirectory(path, keepSeparator);
    std::string text = directory ? directory : "<null>";
    MemoryManager::Free(directory);
    return text;
}

TEST(PathGetDirectory, CutsAtTheLastSeparatorOfEitherKind)
{
    const struct {
        const char* path;
        bool keep;
        const char* directory;
    } cases[] = {
        {"saves/slot1/game.sav", false, "saves/slot1"},
        {"saves/slot1/game.sav", true, "saves/slot1/"},
        {"saves\\slot1/x\\game.sav", false, "saves\\slot1/x"},
        {"dossiers/\xC3\xA9t\xC3\xA9/f", true, "dossiers/\xC3\xA9t\xC3\xA9/"},
        {"game.sav", true, ""},
        {"/game.sav", false, ""},
        {"/game.sav", true, "/"},
        {"", true, ""},
        {nullptr, false, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Directory(c.path, c.keep), c.directory) << (c.path ? c.path : "null") << " " << c.keep;
}

} // namespace
