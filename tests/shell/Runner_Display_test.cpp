// The built runner on a private X server: it ends soon after its display goes away, and a stop signal ends it in
// every state, its main thread held (as a modal message box holds it) included, even inside the allocator. Each
// case starts its own server (the case skips where there is no Xvfb) and the runner (or a process that stands for
// it) as a child process.
#include "ShellFixtures.h"

#include "platform/os/Spawn.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Seconds a runner is given to end once told to: what the behaviour needs is a few, the rest is room for a loaded
// machine (many tests and builds at once), where a process may wait seconds for a processor.
constexpr double kEndWithin = 30;

// A child process by its id, ended with the object when it still runs.
class Child {
public:
    // argv[0] is the program's path; the child runs in the output file's folder, its output (both streams) goes
    // to that file, and its DISPLAY is the one given (none for null).
    Child(std::vector<std::string> argv, const std::string& output, const char* display = nullptr)
    {
        // Everything the child needs is made before the fork: between fork and exec it may not allocate.
        std::vector<std::string> environment;
        for (char** at = environ; *at; ++at) {
            if (std::strncmp(*at, "DISPLAY=", 8) != 0)
                environment.push_back(*at);
        }
        if (display)
            environment.push_back(std::string("DISPLAY=") + display);
        std::vector<char*> args, env;
        for (std::string& arg : argv)
            args.push_back(arg.data());
        args.push_back(nullptr);
        for (std::string& entry : environment)
            env.push_back(entry.data());
        env.push_back(nullptr);
        const std::string folder = std::filesystem::path(output).parent_path().string();
        m_pid = fork();
        if (m_pid != 0)
            return;
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(out, 2);
        const int none = open("/dev/null", O_RDONLY);
        dup2(none, 0);
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        execve(args[0], args.data(), env.data());
        _exit(127);
    }
    ~Child() { End(SIGKILL); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return m_pid; }
    // Sends the signal and waits for the end.
    void End(int signal)
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, signal);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    // Stops the main thread alone, as a modal message box or a script that never yields holds it: the process's
    // other threads run on. False when the system refuses.
    bool HoldMainThread()
    {
        int status = 0;
        return ptrace(PTRACE_SEIZE, m_pid, nullptr, nullptr) == 0 &&
               ptrace(PTRACE_INTERRUPT, m_pid, nullptr, nullptr) == 0 && waitpid(m_pid, &status, 0) == m_pid &&
               WIFSTOPPED(status);
    }
    // Waits at most the bound for the end; the exit code (128 + the signal for one that a signal ended), or -1
    // when it still runs.
    int WaitEnd(double seconds)
    {
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (m_pid > 0) {
            int status = 0;
            // A held main thread reports its stops here too; only the end counts.
            if (waitpid(m_pid, &status, WNOHANG) == m_pid && !WIFSTOPPED(status)) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (Clock::now() > deadline)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

private:
    pid_t m_pid = -1;
};

// Xvfb on a display it chooses itself (no race with other runs choosing a number); its name, ":N", or "" when it
// did not start.
class PrivateXServer {
public:
    explicit PrivateXServer(const TempFolder& folder)
    {
        const std::string xvfb = OS_FindProgram("Xvfb");
        if (xvfb.empty())
            return;
        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            return;
        // Without "-noreset" the server starts afresh each time its last client leaves, closing every connection
        // that came in meanwhile: a runner starting then finds no display, and a query of this process writes to a
        // closed connection (SIGPIPE).
        m_server = std::make_unique<Child>(std::vector<std::string>{xvfb, "-displayfd", std::to_string(pipeFds[1]),
                                                                    "-screen", "0", "640x480x24", "-nolisten", "tcp",
                                                                    "-noreset"},
                                           folder.File("xvfb.txt"));
        close(pipeFds[1]);
        std::string number;
        pollfd entry{pipeFds[0], POLLIN, 0};
        char c = 0;
        while (poll(&entry, 1, 10000) > 0 && read(pipeFds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(pipeFds[0]);
        if (number.empty())
            return;
        // Named is not yet answering: a client that comes too early finds no display.
        const std::string name = ":" + number;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline) {
            if (::Display* display = XOpenDisplay(name.c_str())) {
                XCloseDisplay(display);
                m_display = name;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    const std::string& Display() const { return m_display; }
    // How many top-level windows are shown (mapped). The connection closes at once, so that this process never
    // holds one when the server goes.
    int ShownWindows() const
    {
        ::Display* display = XOpenDisplay(m_display.c_str());
        if (!display)
            return 0;
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        int shown = 0;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count; ++i) {
                XWindowAttributes attributes;
                if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
                    ++shown;
            }
            XFree(children);
        }
        XCloseDisplay(display);
        return shown;
    }
    ~PrivateXServer() { Kill(); }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // Ends the server as its operator would; it takes its lock file and socket with it, so that no other server
    // starting meanwhile takes a stale name.
    void Kill()
    {
        if (m_server)
            m_server->End(SIGTERM);
    }

private:
    std::unique_ptr<Child> m_server;
    std::string m_display;
};

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether the process ends within the bound; one that ended and waits to be collected counts.
bool EndsWithin(pid_t pid, double seconds)
{
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
        const size_t name = stat.rfind(')');
        if (name == std::string::npos || stat.compare(name, 3, ") Z") == 0)
            return true;
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

class RunnerOnADisplay : public testing::Test {
protected:
    void SetUp() override
    {
        if (OS_FindProgram("Xvfb").empty())
            GTEST_SKIP() << "no Xvfb";
        datafile::Gen8 header;
        header.projectName = "DisplayTest";
        SaveBytes(m_folder.File("fixture.win"), HeaderFile(header));
    }

    struct Shown {
        std::unique_ptr<PrivateXServer> server;
        std::unique_ptr<Child> runner; // null when no try showed a window
    };
    // The runner on a fresh server running a game of one empty room, once it shows its window. A runner that finds
    // no display is tried again on another server: the name a server chose can be taken over by another program's
    // server starting at the same moment.
    Shown StartShown()
    {
        Shown shown;
        for (int attempt = 0; attempt < 3 && !shown.runner; ++attempt) {
            shown.server = std::make_unique<PrivateXServer>(m_folder);
            if (shown.server->Display().empty())
                continue;
            shown.runner = std::make_unique<Child>(
                std::vector<std::string>{TOVRICK_RUNNER, "-normalprocesspriority", "-game",
                                         m_folder.File("fixture.win")},
                m_folder.File("output.txt"), shown.server->Display().c_str());
            const auto deadline = Clock::now() + std::chrono::seconds(60);
            while (shown.server->ShownWindows() == 0) {
                if (Clock::now() > deadline || shown.runner->WaitEnd(0.05) >= 0) {
                    shown.runner.reset();
                    break;
                }
            }
        }
        return shown;
    }

    TempFolder m_folder;
};

TEST_F(RunnerOnADisplay, EndsSoonWithItsReasonWhenTheDisplayGoes)
{
    Shown shown = StartShown();
    ASSERT_NE(shown.runner, nullptr) << "no window\n" << ReadText(m_folder.File("output.txt"));
    shown.server->Kill();
    const int code = shown.runner->WaitEnd(kEndWithin);
    const std::string output = ReadText(m_folder.File("output.txt"));
    ASSERT_NE(code, -1) << "still running\n" << output;
    EXPECT_EQ(code, 1);
    EXPECT_NE(output.find("The display " + shown.server->Display() + " is gone: the runner ends\n"),
              std::string::npos)
        << output;
}

// A stop signal ends the run in every state: in the frame loop as the window's close ends it (the game ends, code
// 0); with the main thread held where the frame loop cannot see the close, 3 s later with the line that says so.
TEST_F(RunnerOnADisplay, AStopSignalEndsTheRunInEveryState)
{
    struct Case {
        int signal;
        bool held;
        int code;
        const char* line;
    };
    const Case cases[] = {
        {SIGTERM, false, 0, ""},
        {SIGINT, false, 0, ""},
        {SIGTERM, true, 128 + SIGTERM, "SIGTERM: the runner did not end within 3 s and ends now\n"},
        {SIGINT, true, 128 + SIGINT, "SIGINT: the runner did not end within 3 s and ends now\n"},
    };
    for (const Case& c : cases) {
        Shown shown = StartShown();
        Child* runner = shown.runner.get();
        ASSERT_NE(runner, nullptr) << "no window\n" << ReadText(m_folder.File("output.txt"));
        if (c.held)
            ASSERT_TRUE(runner->HoldMainThread()) << std::strerror(errno);
        kill(runner->Pid(), c.signal);
        const int code = runner->WaitEnd(kEndWithin);
        const std::string output = ReadText(m_folder.File("output.txt"));
        EXPECT_EQ(code, c.code) << "signal " << c.signal << (c.held ? ", main thread held\n" : "\n") << output;
        EXPECT_NE(output.find(c.line), std::string::npos) << output;
    }
}

// The end a stop signal brings waits on no lock a held main thread may hold: here the allocator's, which a runner's
// main thread holds in every large allocation and free. The process ends, and its own child with it.
TEST_F(RunnerOnADisplay, AStopSignalEndsARunWhoseHeldMainThreadHoldsTheAllocatorsLock)
{
    PrivateXServer server(m_folder);
    ASSERT_FALSE(server.Display().empty()) << ReadText(m_folder.File("xvfb.txt"));
    const std::string childFile = m_folder.File("child.txt");
    Child held({TOVRICK_HELD_ALLOCATOR_PROCESS, childFile}, m_folder.File("output.txt"), server.Display().c_str());
    const int code = held.WaitEnd(kEndWithin);
    const std::string output = ReadText(m_folder.File("output.txt"));
    const pid_t child = std::atoi(ReadText(childFile).c_str());
    ASSERT_GT(child, 0) << output;
    const bool childEnded = EndsWithin(child, kEndWithin);
    if (!childEnded)
        kill(child, SIGKILL);
    EXPECT_EQ(code, 128 + SIGTERM) << output;
    EXPECT_NE(output.find("SIGTERM: the runner did not end within 3 s and ends now\n"), std::string::npos) << output;
    EXPECT_TRUE(childEnded);
}

} // namespace
