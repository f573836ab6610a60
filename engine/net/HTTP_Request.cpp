#include "net/HTTP_Request.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "platform/net/HttpClient.h"
#include "platform/os/Thread.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <string>
#include <vector>

namespace {

constexpr int32_t kBufferBytes = 0x20000;
constexpr int32_t kTimeoutMin = 1;
constexpr int32_t kTimeoutMax = 600000;

enum HttpStatus : int32_t {
    HTTP_STATUS_STARTED = 1,
    HTTP_STATUS_RECEIVING = 3,
    HTTP_STATUS_SENT = 5,
    HTTP_STATUS_WAITING = 9,
};

class HttpGetRequest final : public HTTP_REQ_CONTEXT, public HttpSink {
public:
    HttpGetRequest(const char* url, AsyncProcessCallback process, AsyncCleanupCallback cleanup, void* user,
                   int32_t timeout)
        : HTTP_REQ_CONTEXT(url, kBufferBytes, process, cleanup, user, false), m_timeout(timeout)
    {
    }

    void OnResponse(int32_t status, const std::string& headers, int64_t contentLength) override
    {
        SetResponseHeaders(headers.c_str());
        HttpMutexScope lock;
        m_httpStatus = status;
        m_contentLength = contentLength >= 0 && contentLength < INT32_MAX ? int32_t(contentLength) : -1;
        if (m_contentLength >= m_bufferSize)
            Grow(m_contentLength + 1);
        m_status = HTTP_STATUS_RECEIVING;
    }

    bool OnBody(const uint8_t* bytes, size_t length) override
    {
        if (uint64_t(m_dataLength) + length > uint64_t(m_bufferSize)) {
            uint64_t wanted = std::max<uint64_t>(uint64_t(m_bufferSize) * 3 / 2, uint64_t(m_dataLength) + length);
            if (wanted > INT32_MAX || !Grow(int32_t(wanted)))
                return false;
        }
        std::copy(bytes, bytes + length, m_pData + m_dataLength);
        HttpMutexScope lock;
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
            request->m_status = HTTP_STATUS_SENT;
        }
        HttpGetOptions options;
        options.url = request->m_pName;
        options.connectTimeoutMs = request->m_timeout;
        options.maxBodyBytes = kHttpMaxBodyBytes;
        const HttpGetResult result = HttpClient_Get(options, request);
        request->m_complete = result.complete ? 1 : 0;
        request->m_error = result.error;
        if (result.overCap) {
            // A body past the cap is no body at all.
            HttpMutexScope lock;
            request->m_dataLength = 0;
        }
        request->m_ended = true;
    }

    int32_t m_timeout;
    std::string m_error;
    OSThread* m_thread = nullptr;
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_cancel{false};

private:
    bool Grow(int32_t bytes)
    {
        auto* grown = static_cast<uint8_t*>(MemoryManager::ReAlloc(m_pData, uint64_t(bytes), __FILE__, __LINE__, false));
        if (!grown)
            return false;
        m_pData = grown;
        m_bufferSize = bytes;
        return true;
    }
};

struct HttpState {
    std::vector<HttpGetRequest*> running;
    std::deque<HttpGetRequest*> waiting;
    int32_t connectTimeout = kHttpDefaultConnectTimeout;
    bool errorMessages = false;
};

HttpState g_http;

void Start(HttpGetRequest* request)
{
    {
        HttpMutexScope lock;
        request->m_status = HTTP_STATUS_STARTED;
    }
    request->m_thread = OS_ThreadStart(HttpGetRequest::Run, request, "HTTP Request", kOSPriorityNormal);
    if (request->m_thread) {
        g_http.running.push_back(request);
        return;
    }
    g_ReleaseConsole.Output("Create Http Thread: the thread could not be made\n");
    // Delivered without a process callback: cleaned up and deleted by the next poll, without an event.
    HttpMutexScope lock;
    request->m_process = nullptr;
    request->m_status = ASYNC_STATUS_FINISHED;
}

} // namespace

void HTTP_Get(const char* url, AsyncProcessCallback process, AsyncCleanupCallback cleanup, void* userData,
              int32_t connectTimeoutMs)
{
    auto* request = new HttpGetRequest(url, process, cleanup, userData, connectTimeoutMs);
    if (int32_t(g_http.running.size()) < kHttpMaxThreads) {
        Start(request);
        return;
    }
    HttpMutexScope lock;
    request->m_status = HTTP_STATUS_WAITING;
    g_http.waiting.push_back(request);
}

int32_t HTTP_GetConnectTimeout()
{
    return g_http.connectTimeout;
}

void HTTP_SetConnectTimeout(int32_t milliseconds)
{
    g_http.connectTimeout = std::clamp(milliseconds, kTimeoutMin, kTimeoutMax);
}

void HTTP_SetErrorMessages(bool on)
{
    g_http.errorMessages = on;
}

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
        g_http.running[i] = g_http.running.back();
        g_http.running.pop_back();
    }
    while (int32_t(g_http.running.size()) < kHttpMaxThreads && !g_http.waiting.empty()) {
        HttpGetRequest* request = g_http.waiting.front();
        g_http.waiting.pop_front();
        Start(request);
    }
}

void HttpRequest_FreeAll()
{
    for (HttpGetRequest* request : g_http.running)
        request->m_cancel = true;
    for (HttpGetRequest* request : g_http.running)
        OS_ThreadJoin(request->m_thread);
    g_http.running.clear();
    g_http.waiting.clear();
}
