// The built runner on fixture files: its messages and exit codes.
#include "ShellFixtures.h"

#include <gtest/gtest.h>

#include "datafile/Chunk_FUNC.h"
#include "datafile/Chunk_VARI.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

struct RunResult {
    int exitCode;
    std::string output;
};

// The runner of these tests has no display, whoever runs the test program: on one, a load error would wait in its
// dialog for a click and a good file would run in its window until closed.
constexpr const char* kWithoutDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY ";

RunResult RunRunner(const std::string& folder, const std::string& program, const std::string& arguments)
{
    std::string command = "cd '" + folder + "' && " + kWithoutDisplay + "'" + program + "' -normalprocesspriority " +
                          arguments + " 2>&1";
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

struct MeasuredRun {
    int exitCode;
    std::string output;
    double cpuSeconds;
    long maxResidentKiB;
};

// The built runner on a fixture file with its output, processor time and peak resident memory. Both are taken by
// /usr/bin/time, a small process that starts the runner itself: a process started straight from this one would
// carry this one's peak into its own. Processor time, not wall time, so a loaded machine does not fail the bound.
MeasuredRun RunMeasured(const std::string& folder, const std::string& arguments)
{
    MeasuredRun run{-1, "", 0, 0};
    std::string peak = folder + "/peak.txt";
    std::string command = "cd '" + folder + "' && " + kWithoutDisplay + "/usr/bin/time -f '%M %U %S' -o '" + peak +
                          "' '" + TOVRICK_RUNNER + "' -normalprocesspriority " + arguments + " > output.txt 2>&1";
    int status = std::system(command.c_str());
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream measured(peak);
    double user = 0, system = 0;
    measured >> run.maxResidentKiB >> user >> system;
    run.cpuSeconds = user + system;
    std::ifstream in(folder + "/output.txt");
    run.output.assign(std::istreambuf_iterator<char>(in), {});
    return run;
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
         {"Error attempting to load wad file with unexpected size 389 szFORM 380\n",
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
         {"Data file error: chunk \"GEN8\" at offset 8: expected a body of 180 bytes, 84 left in the file\n",
          "Failed to load the game\n"}},
        {"unknown function",
         [] {
             datafile::Writer w;
             datafile::WriteGEN8(w, datafile::Gen8{});
             datafile::WriteFUNC(w, {{"no_such_function", 0, 0}});
             datafile::WriteSTRG(w);
             return w.Finish();
         },
         1,
         {"ERROR!!! :: Error on load\nUnable to find function no_such_function\n", "Failed to load the game\n"}},
        {"empty room order",
         [] {
             datafile::Writer w;
             datafile::WriteGEN8(w, datafile::Gen8{});
             datafile::WriteSTRG(w);
             return w.Finish();
         },
         1,
         {"Unable to start the game: the room order is empty\n"}},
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

// Files made to hurt the loader: each ends within a second of a good file's run and under 100 MB resident, with its
// reason before "Failed to load the game" and exit code 1. Counts in the variable chunk above its rows are bounded, not refused
// (the project's own game file carries such counts): that file starts like a good one, in its time and memory give or
// take a second and 16 MB (the graphics device alone takes most of both).
TEST(Runner, HostileFilesEndQuicklyWithTheirReason)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> (*make)();
        int exitCode;
        std::string reason;
    };
    const Case cases[] = {
        {"variable counts of 0x7FFFFFFF",
         [] {
             datafile::Writer w;
             datafile::Gen8 header;
             header.roomOrder = {0};
             datafile::WriteGEN8(w, header);
             datafile::Variables v;
             v.globalCount = 0x7FFFFFFF;
             v.instanceCount = 0x7FFFFFFF;
             v.localsCount = 0x7FFFFFFF;
             for (int i = 0; i < 60; ++i)
                 v.rows.push_back({"v" + std::to_string(i), -1, 0, 0, 0});
             datafile::WriteVARI(w, v);
             datafile::RoomRecord start;
             start.name = "rm_start";
             datafile::WriteROOM(w, {start});
             datafile::WriteSTRG(w);
             return w.Finish();
         },
         0, ""},
        {"an occurrence count of 0xFFFFFFFF on the variable of id 0",
         [] {
             datafile::Writer w;
             datafile::WriteGEN8(w, datafile::Gen8{});
             w.BeginChunk("CODE");
             uint32_t code = w.Position();
             w.U32(0);
             w.U32(0);
             w.EndChunk();
             datafile::Variables v;
             v.rows = {{"x", -1, 0, 0xFFFFFFFF, code}};
             datafile::WriteVARI(w, v);
             datafile::WriteSTRG(w);
             return w.Finish();
         },
         1, "expected at most 2 occurrences of \"x\" (the words of the code chunk's body), found 4294967295\n"},
        {"a second header chunk",
         [] {
             datafile::Writer w;
             datafile::WriteGEN8(w, datafile::Gen8{});
             datafile::WriteGEN8(w, datafile::Gen8{});
             datafile::WriteSTRG(w);
             return w.Finish();
         },
         1, "expected one header chunk, found a second (\"GEN8\")\n"},
        {"a patched container length",
         [] {
             std::vector<uint8_t> f = GoodFile();
             datafile::WriteU32(f, 4, uint32_t(f.size()));
             return f;
         },
         1, "Error attempting to load wad file with unexpected size "},
    };
    TempFolder goodFolder;
    SaveBytes(goodFolder.File("fixture.win"), GoodFile());
    MeasuredRun good = RunMeasured(goodFolder.Path(), "-headless -game fixture.win");
    ASSERT_EQ(good.exitCode, 0) << good.output;
    for (const Case& c : cases) {
        TempFolder folder;
        SaveBytes(folder.File("fixture.win"), c.make());
        MeasuredRun r = RunMeasured(folder.Path(), "-headless -game fixture.win");
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what << "\n" << r.output;
        // Measured against the good file's run in this process, so a slow (sanitised) build moves both.
        EXPECT_LT(r.cpuSeconds, good.cpuSeconds + 1.0) << c.what;
        if (c.exitCode == 0) {
            EXPECT_LT(r.maxResidentKiB, good.maxResidentKiB + 16 * 1024) << c.what;
            continue;
        }
        EXPECT_LT(r.maxResidentKiB, 100 * 1024) << c.what;
        size_t reason = r.output.find(c.reason);
        EXPECT_NE(reason, std::string::npos) << c.what << "\n" << r.output;
        EXPECT_LT(reason, r.output.find("Failed to load the game\n")) << c.what << "\n" << r.output;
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
    // The game enters its loop, and headless the run ends there: no frame runs, so nothing ends the game.
    EXPECT_NE(r.output.find("Entering main loop.\n", at), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("###game_end###"), std::string::npos) << r.output;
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

// Without a data file there is nothing to run: the runner says what is missing (where the system the games were
// written for would ask with a file dialog, or exit silently when headless) and exits with code 1.
TEST(Runner, WithoutADataFileSaysWhatIsMissingAndExitsWithCodeOne)
{
    const struct {
        const char* arguments;
        std::string message;
    } cases[] = {
        {"", "No game to run: name the game's data file with -game FILE, or put data.win beside the program (" +
                 std::string(TOVRICK_RUNNER) + ")\n"},
        {"-headless", "No game to run: name the game's data file with -game FILE"},
        {"-game", "-game names no file: give the game's data file after it (-game FILE)\n"},
        {"-headless -game", "-game names no file"},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        RunResult r = RunRunner(folder.Path(), TOVRICK_RUNNER, c.arguments);
        EXPECT_EQ(r.exitCode, 1) << c.arguments;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.arguments << "\n" << r.output;
        EXPECT_EQ(r.output.find("Unable to find game"), std::string::npos) << r.output;
    }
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
