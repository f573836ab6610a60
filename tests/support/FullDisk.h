// A full disk for the writes a test makes, without rights or mounts: while it lives the process's soft file-size
// limit stands at a few bytes, so that every write to a regular file past them fails (EFBIG, "File too large") as
// writes to a full disk fail, and the signal such a write sends is ignored. Both come back at its end. Writes to a
// terminal or a pipe are not limited; console text a test needs is caught in memory (ConsoleCapture.h).
#pragma once

#include <csignal>
#include <sys/resource.h>

class FullDisk {
public:
    explicit FullDisk(rlim_t bytes = 16)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FullDisk()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_signal);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

private:
    rlimit m_saved{};
    void (*m_signal)(int) = nullptr;
};
