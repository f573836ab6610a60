// The runner's start-up as a whole process: `tovrick -headless -noaudio` on the smallest data file that starts a
// game (a header, one empty room, the strings), against its floor, startup-floor: a process that loads the same
// libraries and makes the same headless OpenGL context, then ends. Each repetition starts every side afresh, the order
// rotating; one unmeasured run of each comes first, so that all meet the same file cache. All must end with code 0.
// The ratios are those of the medians (ours / floor), processor time first, the wall time second; then the same
// against startup-floor-bare, the same context from a process that loads only OpenGL's dispatch library, which shows
// what loading the runner's libraries costs.
#include "BenchRatios.h"
#include "datafile/Chunk_GEN8.h"
#include "datafile/Chunk_ROOM.h"
#include "datafile/Chunk_STRG.h"
#include "datafile/Writer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kRepetitions = 7;

struct Run {
    double wallSeconds = 0;
    double processorSeconds = 0; // user and system time of the process and its threads
    double userSeconds = 0;
    double systemSeconds = 0;
    double minorFaults = 0; // pages first touched: each costs the kernel a fault, dearly in a virtual machine
};

// The data file of the run, in a folder of its own (mode 0700) that is removed at the end.
class RunFolder {
public:
    RunFolder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/bench_startup.XXXXXX";
        std::vector<char> path(pattern.begin(), pattern.end());
        path.push_back('\0');
        if (mkdtemp(path.data()))
            m_path = path.data();
    }
    ~RunFolder()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

bool WriteDataFile(const std::string& path)
{
    datafile::Writer w;
    datafile::Gen8 header;
    header.projectName = "bench_startup";
    header.roomOrder = {0};
    datafile::WriteGEN8(w, header);
    datafile::RoomRecord room;
    room.name = "rm_start";
    datafile::WriteROOM(w, {room});
    datafile::WriteSTRG(w);
    std::vector<uint8_t> bytes = w.Finish();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

double Seconds(const timeval& t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// One fresh process in the folder, its output discarded; false unless it ended with code 0.
bool RunOnce(const std::vector<std::string>& command, const std::string& folder, Run* run)
{
    std::vector<char*> argv;
    for (const std::string& part : command)
        argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return false;
    run->wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run->userSeconds = Seconds(usage.ru_utime);
    run->systemSeconds = Seconds(usage.ru_stime);
    run->processorSeconds = run->userSeconds + run->systemSeconds;
    run->minorFaults = double(usage.ru_minflt);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Side {
    const char* name;
    std::vector<std::string> command;
    std::vector<Run> runs;

    double MedianOf(double Run::*field) const
    {
        std::vector<double> values;
        for (const Run& run : runs)
            values.push_back(run.*field);
        return Median(values);
    }
};

} // namespace

int main()
{
    RunFolder folder;
    std::string dataFile = folder.Path() + "/data.win";
    if (folder.Path().empty() || !WriteDataFile(dataFile)) {
        std::fprintf(stderr, "bench_startup: cannot write the data file in a temporary folder\n");
        return 1;
    }
    constexpr int kSides = 3;
    Side sides[kSides] = {
        {"tovrick -headless -noaudio", {TOVRICK_RUNNER, "-headless", "-noaudio", "-game", dataFile}, {}},
        {"startup-floor", {TOVRICK_STARTUP_FLOOR}, {}},
        {"startup-floor-bare", {TOVRICK_STARTUP_FLOOR_BARE}, {}},
    };
    for (int repetition = -1; repetition < kRepetitions; ++repetition) {
        for (int i = 0; i < kSides; ++i) {
            Side& side = sides[(i + repetition + kSides) % kSides]; // the order rotates
            Run run;
            if (!RunOnce(side.command, folder.Path(), &run)) {
                std::fprintf(stderr, "bench_startup: %s did not end with code 0\n", side.command[0].c_str());
                return 1;
            }
            if (repetition >= 0)
                side.runs.push_back(run);
        }
    }
    std::printf("%-40s %10s %12s %10s %10s %10s\n", "whole process, medians of 7", "wall", "processor", "user",
                "system", "faults");
    for (const Side& side : sides)
        std::printf("%-40s %8.0fms %10.0fms %8.0fms %8.0fms %10.0f\n", side.name,
                    side.MedianOf(&Run::wallSeconds) * 1e3, side.MedianOf(&Run::processorSeconds) * 1e3,
                    side.MedianOf(&Run::userSeconds) * 1e3, side.MedianOf(&Run::systemSeconds) * 1e3,
                    side.MedianOf(&Run::minorFaults));
    // On a loaded machine the wall time is mostly waiting for the driver's threads to be scheduled: the processor
    // time shows the work itself.
    std::printf("\nours / floor, medians of wall time and of processor time\n");
    const auto times = [](const Side& side) {
        return BenchTimes{side.MedianOf(&Run::wallSeconds), side.MedianOf(&Run::processorSeconds)};
    };
    Bench_PrintRatio("start-up, tovrick -headless -noaudio / floor", times(sides[0]) / times(sides[1]));
    Bench_PrintRatio("start-up, tovrick -headless -noaudio / bare context", times(sides[0]) / times(sides[2]));
    return 0;
}
