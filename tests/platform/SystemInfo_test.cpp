// What the system tells of itself, the machine id and programs started by argument vector.
#include "platform/os/MachineId.h"
#include "platform/os/Spawn.h"
#include "platform/os/SystemInfo.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST(SystemInfo, TheLocaleGivesTwoLetterLanguageAndRegion)
{
    const struct {
        const char* locale;
        const char* language;
        const char* region;
    } cases[] = {
        {"en_US.UTF-8", "en", "US"}, {"de_DE@euro", "de", "DE"}, {"pt_br", "pt", "BR"}, {"fr", "fr", ""},
        {"C.UTF-8", "en", ""},       {"POSIX", "en", ""},       {"", "en", ""},         {"eng_GBR", "", ""},
    };
    // The encoding after a dot and the modifier after @ are dropped, and a region is put in
    // capitals: pt_br gives pt and BR. C, POSIX and an empty locale count as English without a
    // region, while three-letter parts such as eng_GBR give neither.
    for (const auto& c : cases) {
        EXPECT_EQ(OS_LocaleLanguage(c.locale), c.language) << c.locale;
        EXPECT_EQ(OS_LocaleRegion(c.locale), c.region) << c.locale;
    }
    setenv("LC_ALL", "", 1);
    setenv("LC_MESSAGES", "nl_NL.UTF-8", 1);
    EXPECT_EQ(OS_GetUserLocale(), "nl_NL.UTF-8") << "an empty LC_ALL does not count";
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
}

TEST(MachineId, TheFirstFileWithAnIdWinsElseNotSupported)
{
    const fs::path folder = fs::temp_directory_path() / ("machine-id-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string empty = (folder / "empty").string(), second = (folder / "second").string();
    std::ofstream(empty) << "\n";
    std::ofstream(second) << "0123456789abcdef0123456789abcdef\n";
    const char* const missing = "/nonexistent/machine-id";
    const char* const paths[] = {missing, empty.c_str(), second.c_str()};
    // The missing file and the one holding just a newline are passed over, and the id comes back
    // without its line end. With a count of 2 the search stops before the file that has it.
    EXPECT_EQ(OS_MachineIdFromFiles(paths, 3), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(OS_MachineIdFromFiles(paths, 2), "NOT SUPPORTED");
    fs::remove_all(folder);
}

TEST(Spawn, ArgumentsReachTheProgramAsTheyAreWithoutAShell)
{
    ASSERT_FALSE(OS_FindProgram("sh").empty());
    EXPECT_EQ(OS_FindProgram("no-such-program-here"), "");
    const fs::path marker = fs::temp_directory_path() / ("spawn-marker-" + std::to_string(getpid()));
    // A shell would run either touch and create the marker file. Passed as one argument, the text
    // is printed unchanged by printf and the marker must not exist.
    const std::string hostile = "$(touch " + marker.string() + "); `touch " + marker.string() + "` | ; -x";
    OSChildProcess child;
    ASSERT_EQ(child.Start({"printf", "%s", hostile}), 0);
    std::string output;
    int status = -1;
    child.Wait(&output, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output, hostile);
    EXPECT_FALSE(fs::exists(marker));

    OSChildProcess failing;
    ASSERT_EQ(failing.Start({"false"}), 0);
    // Poll answers false while the child runs, so status is read after the loop; the program false
    // exits with 1.
    while (!failing.Poll(&output, &status))
        usleep(1000);
    EXPECT_EQ(status, 1);
    // A program that can't be found is reported by the start itself, as an errno value.
    EXPECT_EQ(OS_SpawnDetached({"no-such-program-here"}), ENOENT);
}

} // namespace
