/*
 * Performs blocking HTTP and HTTPS transfers through a libcurl that is loaded at run time.
 * HttpClient_Perform makes sure the library is ready, validates the method and headers, configures
 * one easy handle and runs it. While it runs, curl calls back into OnHeader, OnBody and
 * OnProgress, which share a Transfer and pass the response on to the caller's HttpSink. The
 * function table, the load error and the cookie share are process-wide and set up once by
 * GlobalInit, so no g_curl pointer may be called before that succeeds.
 */
#include "platform/net/HttpClient.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

constexpr long kMaxRedirects = 10;

// libcurl is opened at the first transfer, not linked: the libraries it brings cost every start a noticeable share
// of its processor time, and most runs never fetch anything.
struct CurlLibrary {
    // decltype takes the types from curl's header without referring to the symbols, so nothing
    // here needs linking. Calls through easy_setopt are plain variadic calls: an argument must
    // have exactly the type curl reads, which is why values are written as 1L or cast to long or
    // curl_off_t.
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_share_init) share_init = nullptr;
    decltype(&curl_share_setopt) share_setopt = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
};

CurlLibrary g_curl;
std::string g_curlError; // why the library could not be had; empty when it was

// The table entry is written even when the symbol is absent, leaving it null.
template <typename Function>
bool Find(void* library, const char* name, Function* out)
{
    *out = reinterpret_cast<Function>(dlsym(library, name));
    return *out != nullptr;
}

bool OpenCurl()
{
    constexpr const char* kFile = "libcurl.so.4";
    // RTLD_NOW makes unresolved dependencies fail here, where they can be reported, rather than in
    // the middle of a transfer. The handle is not closed, so the pointers stay valid for the life
    // of the process.
    void* library = dlopen(kFile, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = dlerror();
        g_curlError = std::string("dlopen: ") + (reason ? reason : kFile) + "\n";
        return false;
    }
    CurlLibrary& c = g_curl;
    // The chain stops at the first missing symbol, leaving later entries null; the table is usable
    // only when all were found.
    const bool found = Find(library, "curl_global_init", &c.global_init) &&
        Find(library, "curl_share_init", &c.share_init) &&
        Find(library, "curl_share_setopt", &c.share_setopt) &&
        Find(library, "curl_slist_append", &c.slist_append) &&
        Find(library, "curl_slist_free_all", &c.slist_free_all) &&
        Find(library, "curl_easy_init", &c.easy_init) &&
        Find(library, "curl_easy_setopt", &c.easy_setopt) &&
        Find(library, "curl_easy_getinfo", &c.easy_getinfo) &&
        Find(library, "curl_easy_perform", &c.easy_perform) &&
        Find(library, "curl_easy_strerror", &c.easy_strerror) &&
        Find(library, "curl_easy_cleanup", &c.easy_cleanup);
    if (!found)
        g_curlError = std::string("dlsym: ") + kFile + " lacks a function the runner calls\n";
    return found;
}

// The state of one transfer, living on HttpClient_Perform's stack. The callbacks may hold its
// address because easy_perform does not return until the transfer is over.
struct Transfer {
    CURL* curl = nullptr;
    HttpSink* sink = nullptr;
    uint64_t maxBody = 0;
    // Body bytes already accepted for the sink; a chunk that would break the cap is not added.
    uint64_t received = 0;
    std::string headers;
    bool reported = false;
    bool overCap = false;
};

// Gives the sink its OnResponse once, before any body bytes. OnBody triggers it on the first
// chunk, and HttpClient_Perform calls it again at the end for responses without a body. If no
// response arrived, the status is 0 and the headers are empty.
void Report(Transfer* t)
{
    if (t->reported)
        return;
    t->reported = true;
    long status = 0;
    g_curl.easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    // Remains -1 when curl does not know the length, as with a chunked response.
    curl_off_t length = -1;
    g_curl.easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    t->sink->OnResponse(int32_t(status), t->headers, int64_t(length));
}

// The text is not null-terminated, so only the byte count bounds it. For a 302 followed by a 200,
// the second status line clears what the first response left.
size_t OnHeader(char* text, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    // Each response of a redirect chain starts with its status line: only the last one's headers are kept.
    if (bytes >= 5 && std::string(text, 5) == "HTTP/")
        t->headers.clear();
    t->headers.append(text, bytes);
    return bytes;
}

size_t OnBody(char* bytes, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t length = size * count;
    Report(t);
    // A total equal to the cap is allowed: with a cap of 100 and 90 received, 10 more pass but 20
    // do not. Returning 0 makes curl stop with a write error, and overCap lets HttpClient_Perform
    // tell this from a sink that refused the data. A cap of 0 means no limit.
    if (t->maxBody && t->received + length > t->maxBody) {
        t->overCap = true;
        return 0;
    }
    t->received += length;
    return t->sink->OnBody(reinterpret_cast<const uint8_t*>(bytes), length) ? length : 0;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A nonzero answer makes curl abort the transfer, which is then reported as an ordinary
    // failure.
    return static_cast<Transfer*>(user)->sink->Cancelled() ? 1 : 0;
}

// Held by curl, through the two callbacks set in GlobalInit, while it uses the shared cookies.
std::mutex g_shareLock;
CURLSH* g_cookies = nullptr;

// False, with g_curlError set, when libcurl cannot be had.
bool GlobalInit()
{
    static std::once_flag once;
    // Threads arriving during the first call wait for it to finish, so they see a complete table.
    // A failed load is final: later calls return the same error without trying again.
    std::call_once(once, [] {
        if (!OpenCurl())
            return;
        g_curl.global_init(CURL_GLOBAL_DEFAULT);
        g_cookies = g_curl.share_init();
        g_curl.share_setopt(g_cookies, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        // The plus sign turns the lambda into a plain function pointer, which a variadic call
        // needs.
        g_curl.share_setopt(g_cookies, CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data, curl_lock_access, void*) {
            g_shareLock.lock();
        });
        g_curl.share_setopt(g_cookies, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data, void*) { g_shareLock.unlock(); });
    });
    return g_curlError.empty();
}

// The header text as curl's list; false when a line carries CR or LF inside it.
bool HeaderList(const std::string& text, curl_slist** list)
{
    // Lines are cut at CRLF, and a last line without one is accepted. "A: 1\r\nB: 2\r\n" gives two
    // entries, with at moving from 0 to 6 to 12, the text's size.
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // A lone CR or LF would otherwise reach the request and could begin another header.
        // Entries appended before this point stay in the list, and the caller frees them.
        if (line.find_first_of("\r\n") != std::string::npos)
            return false;
        if (!line.empty())
            *list = g_curl.slist_append(*list, line.c_str());
        if (end == std::string::npos)
            break;
        at = end + 2;
    }
    // Bodies go at once, not after a 100-continue round trip.
    *list = g_curl.slist_append(*list, "Expect:");
    return true;
}

} // namespace

bool HttpClient_IsMethod(const char* method)
{
    if (!method || !*method)
        return false;
    // Stopping at the terminator also matters for strchr, which would find a null character at the
    // end of its string. Null and empty names are refused.
    for (const char* at = method; *at; ++at) {
        const char c = *at;
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && !std::strchr("!#$%&'*+-.^_`|~", c))
            return false;
    }
    return true;
}

// Returns once the transfer has ended. When it fails before easy_perform, the sink hears nothing
// and only result.error tells why.
HttpGetResult HttpClient_Perform(const HttpOptions& options, HttpSink* sink)
{
    HttpGetResult result;
    if (!GlobalInit()) {
        result.error = g_curlError;
        return result;
    }
    // A null method stands for GET, while an empty one is rejected.
    if (!HttpClient_IsMethod(options.method ? options.method : "GET")) {
        result.error = "curl_easy_setopt: the request method is not one word\n";
        return result;
    }
    curl_slist* headers = nullptr;
    if (!HeaderList(options.headers, &headers)) {
        g_curl.slist_free_all(headers);
        result.error = "curl_easy_setopt: a request header holds a line break\n";
        return result;
    }
    CURL* curl = g_curl.easy_init();
    if (!curl) {
        g_curl.slist_free_all(headers);
        result.error = "curl_easy_init: the transfer could not be made\n";
        return result;
    }
    Transfer t;
    t.curl = curl;
    t.sink = sink;
    t.maxBody = options.maxBodyBytes;
    g_curl.easy_setopt(curl, CURLOPT_URL, options.url ? options.url : "");
    // Both lists are needed: the first limits the URL asked for, the second the ones that
    // redirects lead to.
    g_curl.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    g_curl.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    g_curl.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    g_curl.easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    g_curl.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    g_curl.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // The system's trust store, or the one SSL_CERT_FILE names, as every OpenSSL program on the machine reads it.
    if (const char* authorities = std::getenv("SSL_CERT_FILE"))
        g_curl.easy_setopt(curl, CURLOPT_CAINFO, authorities);
    // Keeps curl from using signals for timeouts, which is unsuitable in a process with several
    // threads.
    g_curl.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    g_curl.easy_setopt(curl, CURLOPT_USERAGENT, "Tovrick HTTP");
    g_curl.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(options.connectTimeoutMs));
    if (options.totalTimeoutMs > 0)
        g_curl.easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(options.totalTimeoutMs));
    // The two form one rule, ending a transfer that stays below the given speed for the given
    // time, so neither is set alone.
    if (options.lowSpeedBytes > 0 && options.lowSpeedSeconds > 0) {
        g_curl.easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, long(options.lowSpeedBytes));
        g_curl.easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(options.lowSpeedSeconds));
    }
    // curl's own account of a failure names the limit that ended it ("Operation too slow. ...").
    char reason[CURL_ERROR_SIZE] = "";
    g_curl.easy_setopt(curl, CURLOPT_ERRORBUFFER, reason);
    // Lets curl refuse a body whose announced length is already too large; OnBody counts the bytes
    // when no length was announced.
    if (options.maxBodyBytes)
        g_curl.easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(options.maxBodyBytes));
    g_curl.easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    const std::string method = options.method ? options.method : "GET";
    if (options.body || method != "GET") {
        // The size has to be set before COPYPOSTFIELDS, which copies that many bytes; without it
        // curl would measure the body as a string and cut it at the first zero byte.
        g_curl.easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(options.body ? options.bodyLength : 0));
        g_curl.easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, options.body ? reinterpret_cast<const char*>(options.body) : "");
    }
    // Setting post fields turns the request into a POST, so the method is corrected afterwards.
    // HEAD uses NOBODY so that curl does not wait for a body, a plain GET or POST needs nothing
    // more, and others, including GET with a body, replace only the method word.
    if (method == "HEAD")
        g_curl.easy_setopt(curl, CURLOPT_NOBODY, 1L);
    else if (method != "POST" && !(method == "GET" && !options.body))
        g_curl.easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (!options.noCookies) {
        // Cookies received by one transfer are thus available to later ones, except those made
        // with noCookies.
        g_curl.easy_setopt(curl, CURLOPT_SHARE, g_cookies);
        g_curl.easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    }
    g_curl.easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    g_curl.easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    g_curl.easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    g_curl.easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    g_curl.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    g_curl.easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    // curl calls OnProgress only when this is off, so cancelling depends on it.
    g_curl.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    const CURLcode code = g_curl.easy_perform(curl);
    Report(&t);
    if (code == CURLE_OK) {
        result.complete = true;
    } else if (t.overCap || code == CURLE_FILESIZE_EXCEEDED) {
        result.overCap = true;
        result.error = "curl_easy_perform: the response body is larger than " + std::to_string(options.maxBodyBytes) +
                       " bytes\n";
    } else {
        // The buffer stays empty for some failures, and then curl's general text for the code is
        // used.
        result.error = std::string("curl_easy_perform: ") + (*reason ? reason : g_curl.easy_strerror(code)) + "\n";
    }
    // The handle goes first, because it still refers to the header list and to the local reason
    // and t.
    g_curl.easy_cleanup(curl);
    g_curl.slist_free_all(headers);
    return result;
}
