// Fuzzes what the runner reads of an HTTP response head, in a running game, over a real loopback connection: the
// input (after its first byte) is what a server of the target's own answers to every connection, and the first byte
// picks the client that reads it.
// - http_get: the status line, the header lines (into the result's "response_headers" map), the framing of the body
//   (a length, chunks, the end of the connection) and redirects, until the request's result arrives.
// - The WebSocket client of network_connect_raw_async: the upgrade's answer (status line, headers, the body of a
//   refusal) and, after an accepted one, the frames; "@ACCEPT@" in the input becomes the accept key of the
//   request's own key, so that the fuzzing reaches past the upgrade.
// The server reads each request up to its blank line, answers and closes. http_proxy and https_proxy name it, so a
// redirect to any other place comes back to it as well: nothing leaves the machine and no name is looked up.
#include "FuzzGame.h"

#include "data/Async_Requests.h"
#include "data/CDS_Map.h"
#include "data/DS_Ids.h"
#include "net/HTTP_Request.h"
#include "net/Network_Sockets.h"
#include "platform/net/WebSocketFrame.h"
#include "script/Event_Numbers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A result must arrive within this: every connection ends when the server has answered, and the connects go to the
// loopback server, so only a client that hangs takes longer (a crash, not a wait).
constexpr auto kResultWait = std::chrono::seconds(8);
constexpr int32_t kConnectTimeoutMs = 2000;
constexpr size_t kLargestRequest = 65536;

// The answering server: one thread taking one connection at a time.
class AnsweringServer {
public:
    AnsweringServer()
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_listener, 16) != 0)
            std::abort();
        socklen_t length = sizeof address;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~AnsweringServer()
    {
        m_stop = true;
        m_thread.join();
        close(m_listener);
    }

    int32_t Port() const { return m_port; }
    void SetAnswer(std::string answer)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_answer = std::move(answer);
    }

private:
    void Serve()
    {
        while (!m_stop) {
            pollfd entry{m_listener, POLLIN, 0};
            if (poll(&entry, 1, 100) <= 0)
                continue;
            const int peer = accept(m_listener, nullptr, nullptr);
            if (peer < 0)
                continue;
            Answer(peer, ReadRequest(peer));
            close(peer);
        }
    }

    // Up to the blank line that ends the head (the requests carry no body), within a bound.
    static std::string ReadRequest(int peer)
    {
        std::string request;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < kLargestRequest &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd entry{peer, POLLIN, 0};
            if (poll(&entry, 1, 50) <= 0)
                continue;
            char chunk[4096];
            const ssize_t got = recv(peer, chunk, sizeof chunk, 0);
            if (got <= 0)
                break;
            request.append(chunk, size_t(got));
        }
        return request;
    }

    void Answer(int peer, const std::string& request)
    {
        std::string answer;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            answer = m_answer;
        }
        const size_t key = request.find("Sec-WebSocket-Key: ");
        const size_t placeholder = answer.find("@ACCEPT@");
        if (key != std::string::npos && placeholder != std::string::npos) {
            const size_t end = request.find("\r\n", key);
            answer.replace(placeholder, 8, WebSocket_AcceptKey(request.substr(key + 19, end - key - 19)));
        }
        for (size_t at = 0; at < answer.size();) {
            const ssize_t sent = send(peer, answer.data() + at, answer.size() - at, MSG_NOSIGNAL);
            if (sent <= 0)
                break;
            at += size_t(sent);
        }
    }

    int m_listener = -1;
    int32_t m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::string m_answer;
};

AnsweringServer* g_server = nullptr;

// The results delivered: the id of an HTTP request whose result came, whether a connect's result came.
struct Delivered {
    double httpId = -1;
    bool connectResult = false;
};
Delivered g_delivered;

// A number of the map; missing for another kind of value, or none.
double MapNumber(int32_t map, const char* key, double missing)
{
    const CDS_Map* found = DsMap_Get(map);
    RValue name;
    RValue_InitString(&name, key);
    const CDS_Map::Node* node = found ? found->Find(&name) : nullptr;
    RValue_Free(&name);
    const RValue* value = node ? found->Value(node) : nullptr;
    return value && value->Kind() == VALUE_NUMBER ? value->val : missing;
}

void Record(int32_t subtype)
{
    const int32_t map = Async_GetLoadMap();
    if (subtype == ASYNC_HTTP && MapNumber(map, "status", 1) != 1) {
        g_delivered.httpId = MapNumber(map, "id", -1);
    } else if (subtype == ASYNC_NETWORKING && MapNumber(map, "type", -1) == 4) {
        g_delivered.connectResult = true;
    }
}

// The frame's network step and results, until the condition holds; a client past the wait hangs (a crash).
template <typename Condition>
void PumpUntil(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + kResultWait;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            std::abort();
        Network_Process();
        Async_ProcessRequests();
        poll(nullptr, 0, 1);
    }
}

std::string Url(const char* scheme)
{
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(g_server->Port()) + "/fuzz";
}

// The readers: the answer is the input.
void HttpGet(const uint8_t* data, size_t size)
{
    g_server->SetAnswer(std::string(reinterpret_cast<const char*>(data), size));
    g_delivered = {};
    FuzzValue url(Url("http")), id;
    Fuzz_Call("http_get", {&*url}, &id);
    PumpUntil([&] { return g_delivered.httpId == id->val; });
}

void WebSocketConnect(const uint8_t* data, size_t size)
{
    g_server->SetAnswer(std::string(reinterpret_cast<const char*>(data), size));
    g_delivered = {};
    FuzzValue kind(6.0), socket, url(Url("ws")), port(0.0);
    Fuzz_Call("network_create_socket", {&*kind}, &socket);
    Fuzz_Call("network_connect_raw_async", {&*socket, &*url, &*port});
    PumpUntil([] { return g_delivered.connectResult; });
    // The frames after an accepted upgrade, taken as a game's frames take them.
    for (int32_t frame = 0; frame < 8; ++frame) {
        Network_Process();
        Async_ProcessRequests();
        poll(nullptr, 0, 1);
    }
    Fuzz_Call("network_destroy", {&*socket});
}

// In the order of fuzz_seeds' selector bytes for this target.
constexpr FuzzReader kReaders[] = {HttpGet, WebSocketConnect};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz_StartGame(Fuzz_GameFile("FuzzHttp"));
    g_server = new AnsweringServer();
    const std::string proxy = "http://127.0.0.1:" + std::to_string(g_server->Port());
    setenv("http_proxy", proxy.c_str(), 1);
    setenv("https_proxy", proxy.c_str(), 1);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    AsyncHooks hooks{};
    hooks.reapHttp = HttpRequest_ReapThreads;
    hooks.instanceEvent = Record;
    Async_SetHooks(hooks);
    HTTP_SetConnectTimeout(kConnectTimeoutMs);
    Network_SetConnectTimeout(kConnectTimeoutMs);
    std::atexit([] {
        Network_FreeAllSockets();
        delete g_server;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return Fuzz_RunPicked(kReaders, data, size);
}
