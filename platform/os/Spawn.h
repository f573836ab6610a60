// Starting other programs: always by an argument vector (posix_spawn), never through a shell, so no text a
// program is handed can change what runs. The child keeps only standard input, output and error of the runner's
// open files.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// The path of an executable file of that name on PATH; "" when there is none.
std::string OS_FindProgram(const char* name);

// Starts argv[0] (looked up on PATH) and does not wait for it; a thread of its own collects its exit. 0 on
// success, else the system's error number.
int OS_SpawnDetached(const std::vector<std::string>& argv);

// A child whose standard output is read back: the answer of a dialog program. Its standard input is empty.
class OSChildProcess {
public:
    OSChildProcess() = default;
    // Ends a child that still runs.
    ~OSChildProcess();
    OSChildProcess(const OSChildProcess&) = delete;
    OSChildProcess& operator=(const OSChildProcess&) = delete;

    // 0 on success, else the system's error number.
    int Start(const std::vector<std::string>& argv);
    // Without waiting: true once the child has ended, with its output and exit status (-1 when a signal ended it).
    bool Poll(std::string* output, int* status);
    // Waits for the end.
    void Wait(std::string* output, int* status);
    bool Running() const { return m_pid > 0; }

private:
    void Drain();
    bool Reap(bool wait, int* status);

    pid_t m_pid = -1;
    int m_pipe = -1;
    std::string m_output;
};
