// HTTP over libcurl, in place of the system's HTTP library: one blocking transfer on the calling thread.
//
// Only "http" and "https" URLs are fetched, redirects included (at most 10); HTTPS verifies the peer's certificate
// and host name against the system's certificate store. The body is capped: a response longer than the cap is cut
// off and the transfer fails. Every transfer ends in bounded time: past its total time, or once the bytes that
// arrive stay below the low-speed rate for the low-speed time (a server that accepts and never answers, or that
// trickles), it fails with the reason in its error. The user agent is "Tovrick HTTP". Cookies that responses set
// are kept for the process in one jar that every transfer shares, unless a transfer asks for none. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct HttpOptions {
    const char* url = nullptr;
    const char* method = "GET"; // sent as given; "HEAD" expects no body; one that is no method refuses the transfer
    // Request header lines, each ending in "\r\n"; a line holding CR or LF elsewhere refuses the transfer.
    std::string headers;
    const uint8_t* body = nullptr; // sent after the headers (any method)
    size_t bodyLength = 0;
    bool noCookies = false;
    int32_t connectTimeoutMs = 60000;
    int32_t totalTimeoutMs = 0;  // the whole transfer, connection included; 0: no limit
    int32_t lowSpeedBytes = 0;   // bytes per second below which the transfer is stalled; 0: no check
    int32_t lowSpeedSeconds = 0; // how long a stall may last
    uint64_t maxBodyBytes = 0; // 0: no cap
};

// What a transfer reports as it goes.
class HttpSink {
public:
    virtual ~HttpSink() = default;
    // Once, when the final response's headers are in (or at the end when none came): the status, the header
    // lines as received, and the announced length (-1 unknown).
    virtual void OnResponse(int32_t status, const std::string& headers, int64_t contentLength) = 0;
    // A piece of the body; false stops the transfer.
    virtual bool OnBody(const uint8_t* bytes, size_t length) = 0;
    // Asked while the transfer runs: true stops it.
    virtual bool Cancelled() { return false; }
};

// A method the request line can carry: one word of the characters HTTP allows in it (no blank, CR or LF).
bool HttpClient_IsMethod(const char* method);

struct HttpGetResult {
    bool complete = false; // the body was read to its end
    bool overCap = false;  // the body went past the cap
    std::string error;     // "<call>: <reason>\n" when it was not
};

HttpGetResult HttpClient_Perform(const HttpOptions& options, HttpSink* sink);
