// A small HTTP server on 127.0.0.1 for download tests: it answers each GET with the status and body of its path's
// route (404 for a path without one), one connection at a time, and stops with the object.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

// The constructor opens the listening socket on the caller's thread and then starts a thread that
// runs Serve, which accepts a client, lets Answer read and reply, and closes it. The routes and
// the listening descriptor are set before that thread starts and are only read until it has been
// joined, so they need no lock. The stop flag and the request count are used by both threads while
// serving, and so are atomic.
class LoopbackHttp {
public:
    struct Response {
        int status;
        std::vector<uint8_t> body;
    };

    explicit LoopbackHttp(std::map<std::string, Response> routes) : m_routes(std::move(routes))
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port, so servers running side by side do not collide;
        // getsockname below reads back the one chosen for Url.
        address.sin_port = 0;
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_listener, 8);
        socklen_t length = sizeof address;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Started last because Serve uses the listener at once. A client that connects before the
        // first accept waits in the listen queue, so Url can be used as soon as the constructor
        // returns.
        m_thread = std::thread([this] { Serve(); });
    }
    ~LoopbackHttp()
    {
        // The order matters: the descriptor is closed only after the join, when Serve can no
        // longer poll it.
        m_stop = true;
        m_thread.join();
        close(m_listener);
    }
    LoopbackHttp(const LoopbackHttp&) = delete;
    LoopbackHttp& operator=(const LoopbackHttp&) = delete;

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    int Requests() const { return m_requests.load(); }

private:
    void Serve()
    {
        while (!m_stop) {
            pollfd waiting{m_listener, POLLIN, 0};
            // The 20 ms timeout lets an idle loop come back to look at m_stop.
            if (poll(&waiting, 1, 20) <= 0)
                continue;
            const int client = accept(m_listener, nullptr, nullptr);
            if (client < 0)
                continue;
            Answer(client);
            close(client);
        }
    }

    void Answer(int client)
    {
        std::string request;
        char chunk[1024];
        // The request head may arrive in pieces, so reading goes on until its blank line; a client
        // that hangs up earlier is neither answered nor counted.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = read(client, chunk, sizeof chunk);
            if (n <= 0)
                return;
            request.append(chunk, size_t(n));
        }
        // Counted before the lookup and the reply, so a 404 counts too and a client holding its
        // answer is already included.
        ++m_requests;
        const size_t start = request.find(' ') + 1;
        // For "GET /a HTTP/1.1" start is 4 and the next space is at 6, which gives the two
        // characters "/a".
        const std::string path = request.substr(start, request.find(' ', start) - start);
        auto route = m_routes.find(path);
        const Response response = route != m_routes.end() ? route->second : Response{404, {'n', 'o'}};
        const std::string head = "HTTP/1.1 " + std::to_string(response.status) +
                                 " Answer\r\nContent-Length: " + std::to_string(response.body.size()) +
                                 "\r\nConnection: close\r\n\r\n";
        Send(client, head.data(), head.size());
        Send(client, response.body.data(), response.body.size());
    }

    static void Send(int client, const void* data, size_t length)
    {
        const auto* bytes = static_cast<const char*>(data);
        // write may take only part of the data, so the rest is offered again until nothing is left
        // or the call fails.
        while (length > 0) {
            const ssize_t sent = write(client, bytes, length);
            if (sent <= 0)
                return;
            bytes += sent;
            length -= size_t(sent);
        }
    }

    std::map<std::string, Response> m_routes;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};
