/*
 * Each transfer runs on a worker thread while the main thread keeps the books. The public calls
 * pack what to send into an HttpSend and pass it to Queue, which starts a worker or parks the
 * request until its server has room. The worker runs HttpClient_Perform with the request as its
 * sink and sets m_ended as its last act; HttpRequest_ReapThreads then joins it, marks the request
 * finished and starts parked ones. The lists and settings in g_http have no lock and belong to the
 * main thread, while g_bodyBytesHeld is atomic because workers charge their buffer growth to it.
 */
#include "net/HTTP_Request.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/StringBuilder.h"
#include "data/CDS_Map.h"
#include "data/DS_Ids.h"
#include "platform/net/HttpClient.h"
#include "platform/os/Thread.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <atomic>
#include <deque>
#include <string>
#include <vector>

namespace {

// 131072 bytes for the first buffer of each request, which is not charged to g_bodyBytesHeld; only
// growth is.
constexpr int32_t kBufferBytes = 0x20000;
constexpr int32_t kTimeoutMin = 1;
constexpr int32_t kTimeoutMax = 600000;

// The bytes the bodies of every request not yet delivered hold past their first buffers.
std::atomic<uint64_t> g_bodyBytesHeld{0};

enum HttpStatus : int32_t {
    HTTP_STATUS_STARTED = 1,
    HTTP_STATUS_RECEIVING = 3,
    HTTP_STATUS_SENT = 5,
    HTTP_STATUS_POST_SENT = 6,
    HTTP_STATUS_POST_WAITING = 8,
    HTTP_STATUS_GET_WAITING = 9,
    HTTP_STATUS_REQUEST_WAITING = 10,
};

// The server a URL names, as "scheme://host:port" in lower case (the scheme's port when none is given), without
// user name or password.
std::string Server(const char* url)
{
    // Lower case first, so that URLs differing only in case share one thread allowance. For https,
    // an authority of "User@Host" ends as "host:443", the same key as one that writes the port
    // out.
    std::string text = url ? url : "";
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const size_t scheme = text.find("://");
    if (scheme == std::string::npos)
        return text;
    const size_t start = scheme + 3;
    std::string authority = text.substr(start, text.find_first_of("/?#", start) - start);
    // Without an "@", rfind gives npos, and npos + 1 wraps to 0, so nothing is erased.
    authority.erase(0, authority.rfind('@') + 1);
    // A colon after the last "]" (an IPv6 literal's end) starts the port.
    const size_t bracket = authority.rfind(']');
    // The search starts at the bracket so that the colons inside "[::1]" are not taken for a port:
    // from index 4 on there is none, and the default port is appended.
    if (authority.find(':', bracket == std::string::npos ? 0 : bracket) == std::string::npos)
        authority += text.compare(0, scheme, "https") == 0 ? ":443" : ":80";
    return text.substr(0, start) + authority;
}

// What a request sends: the method, its header lines and body, and the statuses it shows while it waits and once
// it is sent.
struct HttpSend {
    // The defaults describe a plain GET, so HTTP_Get passes an untouched HttpSend and the other
    // two change only what differs.
    std::string method = "GET";
    std::string headers;
    std::vector<uint8_t> body;
    bool hasBody = false;
    bool noCookies = false;
    int32_t waitingStatus = HTTP_STATUS_GET_WAITING;
    int32_t sentStatus = HTTP_STATUS_SENT;
};

// Queue item and transfer sink in one object: the main thread owns its life and its list
// membership, the worker fills it in between Start and m_ended.
class HttpGetRequest final : public HTTP_REQ_CONTEXT, public HttpSink {
public:
    HttpGetRequest(const char* url, AsyncProcessCallback process, AsyncCleanupCallback cleanup, void* user,
                   int32_t timeout, HttpSend send)
        : HTTP_REQ_CONTEXT(url, kBufferBytes, process, cleanup, user, false), m_timeout(timeout),
          m_send(std::move(send)), m_server(Server(url))
    {
    }
    // Gives this body's share back to the budget. Until the request is deleted its bytes count
    // against the others, even after the transfer has ended.
    ~HttpGetRequest() override { g_bodyBytesHeld -= m_heldBytes; }

    void OnResponse(int32_t status, const std::string& headers, int64_t contentLength) override
    {
        SetResponseHeaders(headers.c_str());
        HttpMutexScope lock;
        // A transfer that got no response keeps the status it was made with.
        if (status != 0)
            m_httpStatus = status;
        // Only reported: the server's figure sizes no buffer, the body grows as it arrives.
        m_contentLength = contentLength >= 0 && contentLength < INT32_MAX ? int32_t(contentLength) : -1;
        m_status = HTTP_STATUS_RECEIVING;
    }

    // Grows the buffer by half, or to the exact need when that is more: 130000 bytes held in
    // 131072 plus 5000 new ones need 135000, so the buffer becomes 196608. Returning false refuses
    // the bytes; sizes past INT32_MAX are refused because the base class counts in int32_t.
    bool OnBody(const uint8_t* bytes, size_t length) override
    {
        if (uint64_t(m_dataLength) + length > uint64_t(m_bufferSize)) {
            uint64_t wanted = std::max<uint64_t>(uint64_t(m_bufferSize) * 3 / 2, uint64_t(m_dataLength) + length);
            if (wanted > INT32_MAX || !Grow(int32_t(wanted)))
                return false;
        }
        std::copy(bytes, bytes + length, m_pData + m_dataLength);
        HttpMutexScope lock;
        // Raised only once the bytes are in place, so a count read under the mutex never covers
        // bytes still to be copied.
        m_dataLength += int32_t(length);
        return true;
    }

    bool Cancelled() override { return m_cancel.load(); }

    // The whole transfer, on the request's own thread.
    static void Run(void* argument)
    {
        auto* request = static_cast<HttpGetRequest*>(argument);
        {
            HttpMutexScope lock;
            request->m_status = request->m_send.sentStatus;
        }
        HttpOptions options;
        options.url = request->m_pName;
        options.method = request->m_send.method.c_str();
        options.headers = request->m_send.headers;
        options.body = request->m_send.hasBody ? request->m_send.body.data() : nullptr;
        options.bodyLength = request->m_send.body.size();
        options.noCookies = request->m_send.noCookies;
        options.connectTimeoutMs = request->m_timeout;
        // Added in 64 bits and then clamped, since two large int32_t limits could overflow. With
        // the default limits and a 60000 ms connect timeout the whole transfer gets 660000 ms.
        const int64_t total = int64_t(request->m_timeout) + request->m_limits.totalTimeoutMs;
        options.totalTimeoutMs = int32_t(std::min<int64_t>(total, INT32_MAX));
        options.lowSpeedBytes = request->m_limits.lowSpeedBytes;
        options.lowSpeedSeconds = request->m_limits.lowSpeedSeconds;
        options.maxBodyBytes = kHttpMaxBodyBytes;
        const HttpGetResult result = HttpClient_Perform(options, request);
        // The results are written without the mutex: the main thread reads them only after it has
        // seen m_ended and joined the thread.
        request->m_complete = result.complete ? 1 : 0;
        request->m_error = result.error;
        if (request->m_overBudget)
            request->m_error = "curl_easy_perform: the responses in flight would hold more than " +
                               std::to_string(request->m_limits.bodiesInFlightBytes) + " bytes\n";
        if (result.overCap || request->m_overBudget) {
            // A body past the cap is no body at all.
            HttpMutexScope lock;
            request->m_dataLength = 0;
        }
        // Must stay the last write. Once it is seen, the main thread joins this worker and may
        // hand the request on for delivery and deletion.
        request->m_ended = true;
    }

    int32_t m_timeout;
    HttpSend m_send;
    std::string m_server;
    HttpLimits m_limits;
    uint64_t m_heldBytes = 0; // this body's share of g_bodyBytesHeld
    bool m_overBudget = false;
    std::string m_error;
    OSThread* m_thread = nullptr;
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_cancel{false};

private:
    // The growth is taken from the budget of every body in flight first.
    bool Grow(int32_t bytes)
    {
        const uint64_t more = uint64_t(bytes - m_bufferSize);
        // Reserves before checking, so two workers cannot both pass the test and overshoot
        // together. fetch_add returns the old total, hence the second "+ more"; each failing path
        // returns the reservation.
        if (g_bodyBytesHeld.fetch_add(more) + more > m_limits.bodiesInFlightBytes) {
            g_bodyBytesHeld -= more;
            m_overBudget = true;
            return false;
        }
        auto* grown = static_cast<uint8_t*>(MemoryManager::ReAlloc(m_pData, uint64_t(bytes), __FILE__, __LINE__, false));
        if (!grown) {
            g_bodyBytesHeld -= more;
            return false;
        }
        // Counted only after the reallocation worked, so the destructor gives back exactly what is
        // still reserved.
        m_heldBytes += more;
        m_pData = grown;
        m_bufferSize = bytes;
        return true;
    }
};

// running holds requests whose thread is not yet joined, waiting those that have no thread, oldest
// first. A request is in at most one of them.
struct HttpState {
    std::vector<HttpGetRequest*> running;
    std::deque<HttpGetRequest*> waiting;
    int32_t connectTimeout = kHttpDefaultConnectTimeout;
    HttpLimits limits;
    bool errorMessages = false;
};

HttpState g_http;

// Whether a thread may start for a request to this server now.
bool HasRoom(const std::string& server)
{
    // A worker that has ended still counts until it is reaped, because its entry leaves the list
    // only then.
    if (int32_t(g_http.running.size()) >= kHttpMaxThreadsInAll)
        return false;
    const auto same = std::count_if(g_http.running.begin(), g_http.running.end(),
                                    [&](const HttpGetRequest* r) { return r->m_server == server; });
    return same < kHttpMaxThreads;
}

bool Start(HttpGetRequest* request)
{
    {
        HttpMutexScope lock;
        request->m_status = HTTP_STATUS_STARTED;
    }
    // Copied before the thread exists, so the worker reads its own limits without a lock and later
    // HTTP_SetLimits calls do not affect it.
    request->m_limits = g_http.limits;
    request->m_thread = OS_ThreadStart(HttpGetRequest::Run, request, "HTTP Request", kOSPriorityNormal);
    if (request->m_thread) {
        g_http.running.push_back(request);
        return true;
    }
    g_ReleaseConsole.Output("Create Http Thread: the thread could not be made\n");
    // Delivered without a process callback: cleaned up and deleted by the next poll, without an event.
    HttpMutexScope lock;
    request->m_process = nullptr;
    request->m_status = ASYNC_STATUS_FINISHED;
    return false;
}

// A new request overtakes no older one for the same server: room appears when
// HttpRequest_ReapThreads removes a worker, and that call offers it to the waiting list at once.
bool Queue(const char* url, AsyncProcessCallback process, AsyncCleanupCallback cleanup, void* userData,
           int32_t connectTimeoutMs, HttpSend send)
{
    auto* request = new HttpGetRequest(url, process, cleanup, userData, connectTimeoutMs, std::move(send));
    if (HasRoom(request->m_server))
        return Start(request);
    HttpMutexScope lock;
    request->m_status = request->m_send.waitingStatus;
    g_http.waiting.push_back(request);
    return true;
}

} // namespace

bool HTTP_Get(const char* url, AsyncProcessCallback process, AsyncCleanupCallback cleanup, void* userData,
              int32_t connectTimeoutMs)
{
    return Queue(url, process, cleanup, userData, connectTimeoutMs, HttpSend{});
}

bool HTTP_Post(const char* url, const char* body, AsyncProcessCallback process, AsyncCleanupCallback cleanup,
               void* userData, int32_t connectTimeoutMs)
{
    HttpSend send;
    send.method = "POST";
    send.headers = "Content-Type: application/x-www-form-urlencoded\r\n";
    const char* text = body ? body : "";
    // The text is copied, so the caller's string need not outlive the call. It ends at the first
    // NUL.
    send.body.assign(text, text + std::strlen(text));
    send.hasBody = true;
    send.waitingStatus = HTTP_STATUS_POST_WAITING;
    return Queue(url, process, cleanup, userData, connectTimeoutMs, std::move(send));
}

bool HTTP_Request(const char* url, const char* method, const char* headers, const uint8_t* body, int32_t bodyLength,
                  AsyncProcessCallback process, AsyncCleanupCallback cleanup, void* userData, int32_t connectTimeoutMs,
                  bool noCookies)
{
    HttpSend send;
    send.method = method ? method : "GET";
    send.headers = headers ? headers : "";
    // A null body or a negative length leaves hasBody false, and the transfer is then given no
    // body pointer.
    if (body && bodyLength >= 0) {
        send.body.assign(body, body + bodyLength);
        send.hasBody = true;
    }
    send.noCookies = noCookies;
    send.waitingStatus = HTTP_STATUS_REQUEST_WAITING;
    send.sentStatus = send.method == "POST" ? HTTP_STATUS_POST_SENT
                      : send.method == "GET" ? HTTP_STATUS_SENT
                                             : HTTP_STATUS_STARTED;
    return Queue(url, process, cleanup, userData, connectTimeoutMs, std::move(send));
}

void HTTP_SetLimits(const HttpLimits& limits)
{
    g_http.limits = limits;
}

int32_t HTTP_GetConnectTimeout()
{
    return g_http.connectTimeout;
}

void HTTP_SetConnectTimeout(int32_t milliseconds)
{
    // Values outside the range are pulled to its ends: 0 becomes 1 and 700000 becomes 600000.
    g_http.connectTimeout = std::clamp(milliseconds, kTimeoutMin, kTimeoutMax);
}

void HTTP_SetErrorMessages(bool on)
{
    g_http.errorMessages = on;
}

// Reaping comes before starting, so a thread freed in this call can be reused in the same call.
void HttpRequest_ReapThreads()
{
    for (size_t i = 0; i < g_http.running.size();) {
        HttpGetRequest* request = g_http.running[i];
        if (!request->m_ended.load()) {
            ++i;
            continue;
        }
        OS_ThreadJoin(request->m_thread);
        request->m_thread = nullptr;
        if (!request->m_error.empty() && g_http.errorMessages)
            g_ReleaseConsole.Output("HttpError:%s\n", request->m_error.c_str());
        {
            HttpMutexScope lock;
            request->m_status = ASYNC_STATUS_FINISHED;
        }
        // The last entry fills the gap and i stays put, so the moved request is examined next. The
        // order of running carries no meaning.
        g_http.running[i] = g_http.running.back();
        g_http.running.pop_back();
    }
    for (auto at = g_http.waiting.begin(); at != g_http.waiting.end();) {
        HttpGetRequest* request = *at;
        // A request whose server is full is skipped rather than ending the walk, so it does not
        // hold up those behind it for other servers.
        if (!HasRoom(request->m_server)) {
            ++at;
            continue;
        }
        // Taken off the list before Start, which either moves it to running or marks it finished;
        // left here it would be started twice.
        at = g_http.waiting.erase(at);
        Start(request);
    }
}

void HttpRequest_FreeAll()
{
    // All are told to stop before the first join, so the workers wind down side by side instead of
    // one after another.
    for (HttpGetRequest* request : g_http.running)
        request->m_cancel = true;
    for (HttpGetRequest* request : g_http.running)
        OS_ThreadJoin(request->m_thread);
    g_http.running.clear();
    g_http.waiting.clear();
}

// Lines are collected first and written at the end, so a rejected map leaves text empty.
// bodyLength and cookie may already have changed by then.
bool HttpHeaders_FromMap(int32_t mapId, int32_t* bodyLength, bool* cookie, std::string* text)
{
    text->clear();
    DsMutexScope lock;
    const CDS_Map* map = DsMap_Get(mapId);
    if (!map)
        return true;
    struct Line {
        std::string key, value;
        bool isLength;
    };
    std::vector<Line> lines;
    for (const CDS_Map::Node* node = map->FindFirst(); node; node = map->Next(node)) {
        StringBuilder key, value;
        const CDS_Map::KeyHold name(node);
        key.AppendValue(name.Get());
        value.AppendValue(map->Value(node));
        Line line{key.Text(), value.Text(), false};
        // A line break inside a header would end it there and start headers (or a request) of its own.
        if (line.key.find_first_of("\r\n") != std::string::npos ||
            line.value.find_first_of("\r\n") != std::string::npos)
            return false;
        const bool stringKey = name->Kind() == VALUE_STRING;
        if (stringKey && strcasecmp(line.key.c_str(), "Content-Length") == 0) {
            line.isLength = true;
            const long long announced = std::atoll(line.value.c_str());
            // The smaller of the two wins: a body of 100 with "40" announced becomes 40, with
            // "200" it stays 100. A negative bodyLength takes the announced number, and text that
            // is no number counts as 0.
            if (*bodyLength < 0 || announced < *bodyLength)
                *bodyLength = int32_t(std::clamp<long long>(announced, 0, INT32_MAX));
        }
        if (stringKey && strcasecmp(line.key.c_str(), "Cookie") == 0)
            *cookie = true;
        lines.push_back(std::move(line));
    }
    // Content-Length is written from the final bodyLength, not the map's text, so the header
    // always matches the limit worked out above.
    for (const Line& line : lines)
        *text += line.key + ": " + (line.isLength ? std::to_string(*bodyLength) : line.value) + "\r\n";
    return true;
}
