// HTTP requests whose results arrive as asynchronous events: so far the GET that sprite downloads and native
// extensions make. A request is an HTTP_REQ_CONTEXT on the asynchronous queue (data/Async_Requests.h) with a worker
// thread of its own that performs the whole transfer (platform/net/HttpClient.h: http and https only, certificates
// verified, the body capped at kHttpMaxBodyBytes); at most 8 run at once and later requests wait, the longest
// waiting starting first. Once per frame, before the queue is walked, HttpRequest_ReapThreads ends the workers that
// finished (the request becomes status 7, "HttpError:%s\n" printed for a failed one while HTTP error messages are
// on) and starts waiting requests; the queue then calls the request's process callback with the received bytes in
// its data buffer (m_pData, m_dataLength), raises the event it answers and runs the clean-up.
//
// Request statuses: 1 started, 3 receiving (an HTTP progress event each frame), 5 sent, 7 finished, 9 waiting for
// a thread. A failed transfer still finishes: its HTTP status stays 200 when no response came, m_complete is 0.
//
// Threads: the main thread makes, starts, reaps and delivers requests; a worker writes only its own request, its
// status and counts under "HttpMutex", its buffer until it ends.
#pragma once

#include "data/Async_Requests.h"

#include <cstdint>

constexpr uint64_t kHttpMaxBodyBytes = 128ull * 1024 * 1024;
constexpr int32_t kHttpMaxThreads = 8;
constexpr int32_t kHttpDefaultConnectTimeout = 60000;

// Starts (or queues) a GET of the URL; the process callback receives the finished request.
void HTTP_Get(const char* url, AsyncProcessCallback process, AsyncCleanupCallback cleanup, void* userData,
              int32_t connectTimeoutMs);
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
