/*
 * Starts HTTP requests for scripts and turns each finished one into an asynchronous event. A
 * handler checks its arguments, then starts the request with a result callback and a cleanup
 * callback, and answers at once with the request's id or -1. Later the result callback stores the
 * body as text, in a file or in a buffer, and fills a map with the outcome, where status is 0 for
 * success and -1 for failure. What a callback needs after the handler has returned must travel in
 * the user pointer, since the handler's locals are gone by then.
 */
#include "net/HTTP_Builtins.h"

#include "core/Console.h"
#include "core/RValue.h"
#include "core/Runtime_Error.h"
#include "data/Async_Requests.h"
#include "data/Buffer_Manager.h"
#include "data/CDS_Map.h"
#include "data/LoadSave.h"
#include "net/HTTP_Request.h"
#include "net/Network_Sockets.h"
#include "platform/net/HttpClient.h"
#include "script/Builtin_Args.h"
#include "script/Code_Function.h"

#include <cstring>
#include <string>

namespace {

constexpr int kPathBytes = 2048;

// Releases what the result held before storing the number. It returns void, which lets the
// handlers write "return Real(...)" when they refuse a call.
void Real(RValue& result, double value)
{
    RValue_Free(&result);
    RValue_InitReal(&result, value);
}

bool HttpUrl(const char* url)
{
    return std::strncmp(url, "http://", 7) == 0 || std::strncmp(url, "https://", 8) == 0;
}

// The keys every result map starts with.
int32_t ResultMap(HTTP_REQ_CONTEXT* context)
{
    const int32_t map = DsMap_CreateFromPairs(0);
    DsMap_AddReal(map, "id", context->m_id);
    DsMap_AddString(map, "url", context->m_pName ? context->m_pName : "");
    DsMap_AddReal(map, "http_status", context->m_httpStatus);
    // The value is the id of another map, which holds the headers, not the header text.
    DsMap_AddReal(map, "response_headers", context->m_headerMap);
    return map;
}

int32_t TextResult(HTTP_REQ_CONTEXT* context, void*, int32_t* mapId)
{
    *mapId = ResultMap(context);
    // The copy takes exactly the received length and adds the terminator that the raw data need
    // not have. Since it is handed on as a C string, the result ends at the first NUL byte: the
    // five bytes "ab", NUL, "cd" give "ab".
    const std::string body(reinterpret_cast<const char*>(context->m_pData), size_t(context->m_dataLength));
    DsMap_AddString(*mapId, "result", body.c_str());
    DsMap_AddReal(*mapId, "status", context->m_complete ? 0 : -1);
    return ASYNC_HTTP;
}

// What FileResult needs once the download ends: the name to write under and the full path to
// report. Allocated in F_HttpGetFile and deleted in FileCleanup.
struct FileTarget {
    std::string name, path;
};

int32_t FileResult(HTTP_REQ_CONTEXT* context, void* user, int32_t* mapId)
{
    const auto* target = static_cast<FileTarget*>(user);
    // Only a whole body replaces the file, and it does so whole (a temporary file takes the name at the end).
    const bool written =
        context->m_complete &&
        LoadSave_WriteSaveFile(target->name.c_str(), context->m_pData, uint32_t(context->m_dataLength));
    *mapId = ResultMap(context);
    DsMap_AddString(*mapId, "result", target->path.c_str());
    // A body that broke off and a file that could not be written both give -1; the map does not
    // tell them apart.
    DsMap_AddReal(*mapId, "status", written ? 0 : -1);
    return ASYNC_HTTP;
}

void FileCleanup(HTTP_REQ_CONTEXT* context)
{
    delete static_cast<FileTarget*>(context->m_pUserData);
}

int32_t BufferResult(HTTP_REQ_CONTEXT* context, void* user, int32_t* mapId)
{
    // The user pointer carries the buffer's id, not an address, so a buffer that no longer exists
    // is found missing below instead of being reached through a stale pointer. The result is then
    // -1.
    const int32_t id = int32_t(reinterpret_cast<intptr_t>(user));
    int32_t position = -1;
    if (IBuffer* buffer = Buffer_Get(id)) {
        // Writes at the buffer's current position and lets only a BUFFER_GROW buffer enlarge. A
        // negative answer leaves the position where it was.
        const int32_t after =
            IBuffer_CopyMemory(buffer, context->m_pData, context->m_dataLength, 0, context->m_dataLength,
                               buffer->m_position, buffer->m_type == BUFFER_GROW, buffer->Wraps(), false);
        if (after >= 0)
            buffer->Seek(BUFFER_SEEK_START, after);
        position = buffer->m_position;
        // Gives back the hold F_HttpRequest took when it chose this buffer to receive the
        // response.
        if (--buffer->m_inUseCount < 0)
            g_DebugConsole.Output("Decrementing buffer ref count to less than zero\n");
    }
    *mapId = ResultMap(context);
    DsMap_AddReal(*mapId, "result", position);
    // Both sizes are the number of bytes received, not the length the server announced, so they
    // are equal even after a broken transfer.
    DsMap_AddReal(*mapId, "contentLength", context->m_dataLength);
    DsMap_AddReal(*mapId, "sizeDownloaded", context->m_dataLength);
    DsMap_AddReal(*mapId, "status", context->m_complete ? 0 : -1);
    return ASYNC_HTTP;
}

void NoCleanup(HTTP_REQ_CONTEXT*)
{
}

// The id the request takes, or -1 when it could not be made.
template <typename Start>
int32_t Begin(Start&& start)
{
    HTTP_SetErrorMessages(true);
    // Taken before the request starts, because the request uses this id up; nothing else may draw
    // an id in between, or the script would wait for the wrong one.
    const int32_t id = Async_NextRequestId();
    return start() ? id : -1;
}

void F_HttpGet(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // A refused call returns with the result untouched, unlike a bad URL, which gives -1.
    if (Network_RefusedInWallpaper("http_get"))
        return;
    const std::string url = ZZGS(args, 0);
    if (!HttpUrl(url.c_str()))
        return Real(result, -1);
    Real(result, Begin([&] {
             return HTTP_Get(url.c_str(), TextResult, NoCleanup, nullptr, HTTP_GetConnectTimeout());
         }));
}

void F_HttpGetFile(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (Network_RefusedInWallpaper("http_get_file"))
        return;
    const std::string url = ZZGS(args, 0);
    const std::string name = ZZGS(args, 1);
    if (!HttpUrl(url.c_str()))
        return Real(result, -1);
    char path[kPathBytes];
    // The path is worked out before anything is allocated or sent, so a name that has no usable
    // save path costs no request.
    if (LoadSave_SavePath(path, sizeof path, name.c_str()) != 0)
        return Real(result, -1);
    LoadSave_CreateFoldersForSaveFile(name.c_str());
    // On the heap because FileResult reads it after this function has returned.
    auto* target = new FileTarget{name, path};
    Real(result, Begin([&] {
             return HTTP_Get(url.c_str(), FileResult, FileCleanup, target, HTTP_GetConnectTimeout());
         }));
}

void F_HttpPostString(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (Network_RefusedInWallpaper("http_post_string"))
        return;
    const std::string url = ZZGS(args, 0);
    const std::string body = ZZGS(args, 1);
    if (!HttpUrl(url.c_str()))
        return Real(result, -1);
    Real(result, Begin([&] {
             return HTTP_Post(url.c_str(), body.c_str(), TextResult, NoCleanup, nullptr, HTTP_GetConnectTimeout());
         }));
}

// The fourth argument decides both what is sent and where the response goes. A string or a buffer
// with content is sent as the body, and the response comes back as text. An empty buffer is not
// sent: it receives the response. An empty string still counts as a body, of length 0, while -1
// stands for no body.
void F_HttpRequest(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (Network_RefusedInWallpaper("http_request"))
        return;
    const std::string url = ZZGS(args, 0);
    const std::string method = ZZGS(args, 1);
    const int32_t headerMap = ZZGI32(args, 2);
    if (!HttpUrl(url.c_str()))
        return Real(result, -1);
    // The method goes into the request line as it is: a line break there would add header lines of its own.
    if (!HttpClient_IsMethod(method.c_str())) {
        g_ReleaseConsole.Output("http_request: the method is not one word, the request is not sent\n");
        return Real(result, -1);
    }
    std::string textBody;
    const uint8_t* body = nullptr;
    int32_t bodyLength = -1;
    IBuffer* receiver = nullptr;
    int32_t receiverId = -1;
    if (args[3].Kind() == VALUE_STRING) {
        textBody = ZZGS(args, 3);
        body = reinterpret_cast<const uint8_t*>(textBody.data());
        bodyLength = int32_t(textBody.size());
    } else {
        const int32_t id = Arg_GetRefChecked(args, 3, REFTYPE_BUFFER, [](int32_t i) { return Buffer_Get(i) != nullptr; },
                                             false, false);
        IBuffer* buffer = Buffer_Get(id);
        if (!buffer)
            return Real(result, -1);
        // The used size decides, not the allocated size: a buffer created with 1024 bytes but not
        // yet written to is a receiver.
        if (buffer->m_usedSize != 0) {
            body = buffer->m_data;
            bodyLength = buffer->m_usedSize;
        } else {
            receiver = buffer;
            receiverId = id;
        }
    }
    bool cookie = false;
    std::string headers;
    // The length goes in by address, so the value passed on below is the one left after the
    // headers were built.
    if (!HttpHeaders_FromMap(headerMap, &bodyLength, &cookie, &headers)) {
        g_ReleaseConsole.Output("http_request: a header holds a line break, the request is not sent\n");
        return Real(result, -1);
    }
    // Raised only after the last check that can refuse the call, so no early return leaves the
    // count too high, and before the start, so it is in place when BufferResult lowers it.
    if (receiver)
        ++receiver->m_inUseCount;
    const int32_t id = Begin([&] {
        if (receiver)
            return HTTP_Request(url.c_str(), method.c_str(), headers.c_str(), nullptr, -1, BufferResult, NoCleanup,
                                reinterpret_cast<void*>(intptr_t(receiverId)), HTTP_GetConnectTimeout(), cookie);
        return HTTP_Request(url.c_str(), method.c_str(), headers.c_str(), body, bodyLength, TextResult, NoCleanup,
                            nullptr, HTTP_GetConnectTimeout(), cookie);
    });
    // Without a started request the hold taken above is given back here, since it would otherwise
    // wait for BufferResult.
    if (id < 0 && receiver)
        --receiver->m_inUseCount;
    Real(result, id);
}

void F_SetConnectTimeout(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (!Network_RefusedInWallpaper("http_set_connect_timeout"))
        HTTP_SetConnectTimeout(ZZGI32(args, 0));
}

// Answers with a 32-bit integer, whereas the request functions give their ids as reals.
void F_GetConnectTimeout(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    if (Network_RefusedInWallpaper("http_get_connect_timeout"))
        return;
    RValue_Free(&result);
    RValue_InitInt32(&result, HTTP_GetConnectTimeout());
}

void F_GetCrossOrigin(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    if (Network_RefusedInWallpaper("http_get_request_crossorigin"))
        return;
    RValue_Free(&result);
    RValue_InitString(&result, "");
}

// Keeps nothing of its argument, so the getter above answers the same after any call to it.
void F_SetCrossOrigin(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Network_RefusedInWallpaper("http_set_request_crossorigin");
}

// The counts must cover the highest argument index a handler reads, as the handlers do not check
// it themselves: F_HttpRequest reads args[3] and so needs 4.
const BuiltinFunction kHttpRows[] = {
    {"http_get", F_HttpGet, 1},
    {"http_get_file", F_HttpGetFile, 2},
    {"http_post_string", F_HttpPostString, 2},
    {"http_request", F_HttpRequest, 4},
    {"http_set_connect_timeout", F_SetConnectTimeout, 1},
    {"http_get_connect_timeout", F_GetConnectTimeout, 0},
    {"http_get_request_crossorigin", F_GetCrossOrigin, 0},
    {"http_set_request_crossorigin", F_SetCrossOrigin, 1},
};

} // namespace

void HTTP_RegisterBuiltins()
{
    for (const BuiltinFunction& row : kHttpRows)
        Function_Add(row.name, row.handler, row.argc, 0);
}
