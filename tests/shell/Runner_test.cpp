// The built runner on fixture files: its messages and exit codes.
#include "ShellFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

struct RunResult {
    int exitCode;
    std::string output;
};

RunResult RunRunner(const std::string& folder, const std::string& program, const std::string& arguments)
{
    std::string command = "cd '" + folder + "' && '" + program + "' -normalprocesspriority " + arguments + " 2>&1";
    RunResult result{-1, ""};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, n);
    int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::vector<uint8_t> GoodFile()
{
    datafile::Gen8 h;
    h.projectName = "RunnerTest";
    return HeaderFile(h);
}

struct FixtureCase {
    const char* what;
    std::vector<uint8_t> (*make)();
    int exitCode;
    std::vector<std::string> lines;
};

TEST(Runner, ReportsEachBadDataFileAndExitsWithCodeOne)
{
    const FixtureCase cases[] = {
        {"size mismatch",
         [] {
             std::vector<uint8_t> f = GoodFile();
             f.push_back(0);
             return f;
         },
         1,
         {"Error attempting to load wad file with unexpected size 224 szFORM 215\n",
          "Failed to load the game\n"}},
        {"unknown chunk",
         [] {
             datafile::Writer w;
             datafile::WriteGEN8(w, datafile::Gen8{});
             w.BeginChunk("WXYZ");
             w.U32(0);
             w.EndChunk();
             return w.Finish();
         },
         1,
         {"unknown Chunk WXYZ:1515804759\n", "Failed to load the game\n"}},
        {"truncated chunk",
         [] {
             std::vector<uint8_t> f = GoodFile();
             f.resize(100);
             datafile::WriteU32(f, 4, 92);
             return f;
         },
         1,
         {"Data file error: chunk \"GEN8\" at offset 8: expected a body of 176 bytes, 84 left in the file\n",
          "Failed to load the game\n"}},
        {"good file", GoodFile, 0, {}},
    };
    for (const FixtureCase& c : cases) {
        TempFolder folder;
        SaveBytes(folder.File("fixture.win"), c.make());
        RunResult r = RunRunner(folder.Path(), TOVRICK_RUNNER, "-game fixture.win");
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what << "\n" << r.output;
        for (const std::string& line : c.lines)
            EXPECT_NE(r.output.find(line), std::string::npos) << c.what << ": " << line << "\n" << r.output;
        if (c.exitCode == 0) {
            EXPECT_EQ(r.output.find("Failed to load the game"), std::string::npos) << r.output;
        }
    }
}

TEST(Runner, HeadlessStartsTheGameWithItsLabelsInOrderAndEndsWithCodeZero)
{
    TempFolder folder;
    SaveBytes(folder.File("fixture.win"), GoodFile());
    RunResult r = RunRunner(folder.Path(), TOVRICK_RUNNER, "-headless -debugoutput debug.log -game fixture.win");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    size_t at = 0;
    for (const char* label : {"Create Error Form\n", "Get Resolution\n", "Create Window\n", "Init Graphics\n",
                              "IO Init\n", "Splash!\n", "VM Init\n", "Do The Work\n", "Variable_Global_Init()\n",
                              "PrepareGame()\n", "Run_Start\n"}) {
        at = r.output.find(label, at);
        ASSERT_NE(at, std::string::npos) << label << "\n" << r.output;
    }
    // No frame runs headless.
    EXPECT_EQ(r.output.find("Entering main loop"), std::string::npos);
}

TEST(Runner, AGameStartedWithExitRunsTheGivenGameInTheSameProcessAfterIt)
{
    TempFolder folder;
    SaveBytes(folder.File("first.win"), GoodFile());
    SaveBytes(folder.File("second.win"), GoodFile());
    RunResult r = RunRunner(folder.Path(), TOVRICK_RUNNER, "-headless -game first.win -exit second.win");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    size_t first = r.output.find("Reading File " + folder.File("first.win"));
    size_t second = r.output.find("Reading File " + folder.File("second.win"));
    ASSERT_NE(first, std::string::npos) << r.output;
    ASSERT_NE(second, std::string::npos) << r.output;
    // Each game starts: one "Run_Start" after each read.
    size_t firstStart = r.output.find("Run_Start\n", first);
    EXPECT_LT(firstStart, second) << r.output;
    EXPECT_NE(r.output.find("Run_Start\n", second), std::string::npos) << r.output;
}

TEST(Runner, AMissingDataFileIsReportedWithItsFullPath)
{
    TempFolder folder;
    RunResult r = RunRunner(folder.Path(), TOVRICK_RUNNER, "-game missing.win");
    EXPECT_EQ(r.exitCode, 1);
    std::string path = folder.File("missing.win");
    EXPECT_NE(r.output.find("FAILED to load File " + path + "\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Unable to find game!!: " + path + "\n"), std::string::npos) << r.output;
}

TEST(Runner, HeadlessWithoutAnyDataFileExitsWithCodeOneSilently)
{
    TempFolder folder;
    RunResult r = RunRunner(folder.Path(), TOVRICK_RUNNER, "-headless");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.output.find("Unable to find game"), std::string::npos) << r.output;
}

// A copy of the runner with "data.win" beside it loads that file without arguments; "@" files are
// tidied only when the working folder is the program's own.
TEST(Runner, DefaultDataFileAndAtFilesBesideTheProgram)
{
    TempFolder program;
    TempFolder elsewhere;
    fs::copy_file(TOVRICK_RUNNER, program.File("tovrick"));
    fs::permissions(program.File("tovrick"), fs::perms::owner_all);
    SaveBytes(program.File("data.win"), GoodFile());
    std::ofstream(program.File("saves@slot1.txt")) << "1";
    std::ofstream(elsewhere.File("notes@today.txt")) << "2";

    RunResult here = RunRunner(program.Path(), program.File("tovrick"), "");
    EXPECT_EQ(here.exitCode, 0) << here.output;
    EXPECT_TRUE(fs::exists(program.File("saves/slot1.txt")));

    RunResult away = RunRunner(elsewhere.Path(), program.File("tovrick"), "");
    EXPECT_EQ(away.exitCode, 0) << away.output;
    EXPECT_TRUE(fs::exists(elsewhere.File("notes@today.txt")));
}

} // namespace
