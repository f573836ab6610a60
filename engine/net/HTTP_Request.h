// HTTP requests whose results arrive as asynchronous events: the GET of sprite downloads, native extensions and
// http_get, the form POST of http_post_string and the general request of http_request (any method, header lines,
// a body). A request is an HTTP_REQ_CONTEXT on the asynchronous queue (data/Async_Requests.h) with a worker
// thread of its own that performs the whole transfer (platform/net/HttpClient.h: http and https only, certificates
// verified, the body capped at kHttpMaxBodyBytes and all bodies together at HttpLimits' budget, the transfer ended
// by the time-outs of HttpLimits). At most 8 run at once against one server (scheme, host and port) and at most 32
// in all; later requests wait, the longest waiting whose server has room starting first. A server that holds its
// transfers (dead, captive, trickling) so holds only its own 8 threads, and only until its time-outs fire: requests
// to other servers still start. Once per frame, before the queue is walked, HttpRequest_ReapThreads ends the workers
// that finished (the request becomes status 7, "HttpError:%s\n" printed for a failed one while HTTP error messages
// are on) and starts waiting requests; the queue then calls the request's process callback with the received bytes
// in its data buffer (m_pData, m_dataLength), raises the event it answers and runs the clean-up.
//
// Request statuses: 1 started (and a general request of another method than GET or POST while it runs), 3
// receiving (an HTTP progress event each frame), 5 GET (or form POST) sent, 6 POST sent, 7 finished, and waiting
// for a thread: 8 form POST, 9 GET, 10 general request. A failed transfer still finishes: its HTTP status stays 200
// when no response came, m_complete is 0. The body grows as it arrives: an announced Content-Length sizes nothing.
//
// Threads: the main thread makes, starts, reaps and delivers requests; a worker writes only its own request, its
// status and counts under "HttpMutex", its buffer until it ends.
#pragma once

#include "data/Async_Requests.h"

#include <cstdint>
#include <string>

constexpr uint64_t kHttpMaxBodyBytes = 128ull * 1024 * 1024;
constexpr int32_t kHttpMaxThreads = 8; // against one server
constexpr int32_t kHttpMaxThreadsInAll = 32;
constexpr int32_t kHttpDefaultConnectTimeout = 60000;

// Starts (or queues) a GET of the URL; the process callback receives the finished request. False when the request
// could not be made at all (no thread): it is dropped without an event.
bool HTTP_Get(const char* url, AsyncProcessCallback process, AsyncCleanupCallback cleanup, void* userData,
              int32_t connectTimeoutMs);
// A form POST of the text (Content-Type application/x-www-form-urlencoded).
bool HTTP_Post(const char* url, const char* body, AsyncProcessCallback process, AsyncCleanupCallback cleanup,
               void* userData, int32_t connectTimeoutMs);
// Any method with header lines (each ending in "\r\n") and a body of bodyLength bytes (null: none); noCookies
// leaves the shared cookie jar out of it.
bool HTTP_Request(const char* url, const char* method, const char* headers, const uint8_t* body, int32_t bodyLength,
                  AsyncProcessCallback process, AsyncCleanupCallback cleanup, void* userData, int32_t connectTimeoutMs,
                  bool noCookies);
// The header lines of a ds_map, each "key: value\r\n" in the map's order. A "Content-Length" key (any case) limits
// the body to its number and carries the body length; a "Cookie" key sets the cookie flag. False (nothing sent)
// for a key or value holding CR or LF; an unknown map gives no lines.
bool HttpHeaders_FromMap(int32_t mapId, int32_t* bodyLength, bool* cookie, std::string* text);
// What bounds a transfer beside its connect time-out. A request takes the limits current when it starts.
struct HttpLimits {
    int32_t totalTimeoutMs = 600000; // the time a transfer may take past its connect time-out
    int32_t lowSpeedBytes = 1;       // a transfer that receives fewer bytes per second than this...
    int32_t lowSpeedSeconds = 60;    // ...for this long has stalled and fails
    // What the bodies of all requests not yet delivered may hold together past their first buffers: a body whose
    // growth would pass it fails, as one past kHttpMaxBodyBytes does.
    uint64_t bodiesInFlightBytes = 256ull * 1024 * 1024;
};
void HTTP_SetLimits(const HttpLimits& limits);

// The connect timeout requests take (milliseconds, 1..600000).
int32_t HTTP_GetConnectTimeout();
void HTTP_SetConnectTimeout(int32_t milliseconds);
// Failed requests print their error when reaped once this is on (the HTTP built-ins and sprite downloads turn it on).
void HTTP_SetErrorMessages(bool on);

// Once per frame (the asynchronous queue's hook), on the main thread.
void HttpRequest_ReapThreads();
// The end of a game, before the queue is released: running transfers are stopped and their workers joined; the
// requests stay on the queue for its release.
void HttpRequest_FreeAll();
