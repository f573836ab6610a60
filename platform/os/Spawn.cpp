/*
 * Runs other programs through one helper that prepares the child's descriptors, either detached or
 * with standard output captured through a pipe. For a captured child, Start keeps the read end,
 * and Poll or Wait collects the text, reaps the child and hands both results over once it has
 * ended. The process id and the pipe are finished independently, each marked by -1, and the
 * destructor releases whichever is left.
 */
#include "platform/os/Spawn.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// The pointers lead into argv's own strings, so argv must stay alive and unchanged while the
// result is used.
std::vector<char*> ArgumentVector(const std::vector<std::string>& argv)
{
    std::vector<char*> vector;
    for (const std::string& argument : argv)
        vector.push_back(const_cast<char*>(argument.c_str()));
    vector.push_back(nullptr);
    return vector;
}

// Standard input from /dev/null, standard output to the given descriptor (-1: the runner's), nothing else open.
int Spawn(const std::vector<std::string>& argv, int output, pid_t* pid)
{
    if (argv.empty() || argv[0].empty())
        return EINVAL;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output >= 0)
        posix_spawn_file_actions_adddup2(&actions, output, 1);
    // Comes after the copy to descriptor 1, because the pipe's original descriptor is normally
    // among those closed here.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::vector<char*> vector = ArgumentVector(argv);
    int result = posix_spawnp(pid, vector[0], &actions, nullptr, vector.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return result;
}

} // namespace

std::string OS_FindProgram(const char* name)
{
    const char* path = std::getenv("PATH");
    if (!name || !*name || !path)
        return std::string();
    std::string folders = path;
    size_t start = 0;
    // For "/usr/bin:/bin" (13 characters) the entries are 0 to 8 and 9 to 13; start then becomes
    // 14 and the loop ends.
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        std::string candidate = folders.substr(start, end - start) + "/" + name;
        struct stat info;
        if (end > start && stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::string();
}

int OS_SpawnDetached(const std::vector<std::string>& argv)
{
    pid_t pid = -1;
    int result = Spawn(argv, -1, &pid);
    if (result != 0)
        return result;
    // Until someone waits for it, an ended child stays in the process table. The id is captured by
    // value because this function may return first.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return 0;
}

OSChildProcess::~OSChildProcess()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        Reap(true, &status);
    }
    if (m_pipe >= 0)
        close(m_pipe);
}

int OSChildProcess::Start(const std::vector<std::string>& argv)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return errno;
    int result = Spawn(argv, fds[1], &m_pid);
    // While this copy of the write end stayed open, the read end would never report end of file.
    close(fds[1]);
    if (result != 0) {
        close(fds[0]);
        m_pid = -1;
        return result;
    }
    m_pipe = fds[0];
    fcntl(m_pipe, F_SETFL, fcntl(m_pipe, F_GETFL) | O_NONBLOCK);
    m_output.clear();
    return 0;
}

void OSChildProcess::Drain()
{
    char buffer[4096];
    ssize_t n;
    // A read of 0 means every write end is closed, and only then is the pipe closed below. An
    // empty pipe in non-blocking mode gives an error instead, and the pipe is kept for the next
    // call.
    while (m_pipe >= 0 && (n = read(m_pipe, buffer, sizeof buffer)) != 0) {
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return; // nothing more for now
        }
        m_output.append(buffer, size_t(n));
    }
    if (m_pipe >= 0) {
        close(m_pipe);
        m_pipe = -1;
    }
}

bool OSChildProcess::Reap(bool wait, int* status)
{
    int raw = 0;
    pid_t done = waitpid(m_pid, &raw, wait ? 0 : WNOHANG);
    // Zero comes only from WNOHANG and means still running. A failed waitpid is treated as an end
    // with status -1, so a caller does not poll forever.
    if (done == 0)
        return false;
    *status = done > 0 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    m_pid = -1;
    return true;
}

bool OSChildProcess::Poll(std::string* output, int* status)
{
    if (m_pid <= 0)
        return false;
    Drain();
    if (!Reap(false, status))
        return false;
    // The child may have written between the first drain and its end; that text is still in the
    // pipe.
    Drain();
    *output = m_output;
    return true;
}

void OSChildProcess::Wait(std::string* output, int* status)
{
    *status = -1;
    if (m_pid <= 0)
        return;
    // Blocking reads let Drain run to end of file before the reap. Reaping first could hang on a
    // child that is itself stuck writing to a full pipe.
    if (m_pipe >= 0)
        fcntl(m_pipe, F_SETFL, fcntl(m_pipe, F_GETFL) & ~O_NONBLOCK);
    Drain();
    Reap(true, status);
    *output = m_output;
}
