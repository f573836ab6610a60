// Peers that run as programs of their own (node's ws package, python's http.server): started with a pipe on their
// standard output, read line by line with a bound, and stopped (by their own process id) with the object. The test
// certificate authority for https and wss is made by openssl once per test program, in a private folder, and named
// by SSL_CERT_FILE, which both the runner's TLS clients read.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class PeerProcess {
public:
    explicit PeerProcess(std::vector<std::string> argv)
    {
        if (!std::getenv("NODE_PATH"))
            setenv("NODE_PATH", "/usr/share/nodejs", 0);
        int out[2];
        if (pipe(out) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], 1);
            const int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            close(out[0]);
            std::vector<char*> args;
            for (std::string& arg : argv)
                args.push_back(arg.data());
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        close(out[1]);
        m_out = out[0];
    }
    ~PeerProcess()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            close(m_out);
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // The next line, waiting at most the bound while the callback (the runner's frames) runs; "" on timeout or end.
    template <typename Pump>
    std::string ReadLine(Pump&& pump, double seconds = 30)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            const size_t end = m_pending.find('\n');
            if (end != std::string::npos) {
                std::string line = m_pending.substr(0, end);
                m_pending.erase(0, end + 1);
                return line;
            }
            if (std::chrono::steady_clock::now() > deadline)
                return "";
            pollfd entry{m_out, POLLIN, 0};
            if (poll(&entry, 1, 1) > 0) {
                char chunk[512];
                const ssize_t n = read(m_out, chunk, sizeof chunk);
                if (n <= 0)
                    return "";
                m_pending.append(chunk, size_t(n));
            }
            pump();
        }
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_pending;
};

// The folder of the peers' scripts.
inline std::string PeerScript(const char* name)
{
    return std::string(TOVRICK_NET_PEERS) + "/" + name;
}

// A certificate authority and a server certificate for "localhost" and 127.0.0.1 signed by it; SSL_CERT_FILE names
// the authority from then on. The folder, or "" when openssl failed.
inline const std::string& TestCertificates()
{
    static const std::string folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::string templ = std::string(base ? base : "/tmp") + "/tovrick-net-XXXXXX";
        if (!mkdtemp(templ.data()))
            return std::string();
        const std::string d = templ;
        const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        const std::string commands =
            "cd '" + d + "' && openssl req -x509 " + key + " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Tovrick Test CA' "
            "&& openssl req " + key + " -keyout server.key -out server.csr -subj '/CN=localhost' "
            "&& printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\nbasicConstraints=CA:FALSE\\n' > ext.cnf "
            "&& openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
            "-extfile ext.cnf";
        if (std::system((commands + " >/dev/null 2>&1").c_str()) != 0)
            return std::string();
        setenv("SSL_CERT_FILE", (d + "/ca.pem").c_str(), 1);
        return d;
    }();
    // Gone with the test program.
    static const struct Remover {
        ~Remover()
        {
            if (!folder.empty())
                std::filesystem::remove_all(folder);
        }
    } remover;
    return folder;
}
