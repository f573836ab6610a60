/*
 * An open travels through the host as a heap-allocated request that holds the caller's callbacks;
 * whichever of Opened and Failed runs passes the result on and frees the request. The record the
 * caller receives wraps the host's file handle, which read, seek, tell and close unwrap again.
 */
#include "zzal/AudioFileAccess.h"

#include "zzal/AudioCore.h"

namespace {

// Alive from the open call to its completion.
struct OpenRequest {
    ZZALString path;
    void* user;
    void (*onOpened)(FileRecord*, void*);
    void (*onFailed)(void*);
};

void Opened(void* file, void* raw)
{
    auto* request = static_cast<OpenRequest*>(raw);
    auto* record = ZZAL_New<FileRecord>();
    record->path = request->path;
    record->file = file;
    request->onOpened(record, request->user);
    ZZAL_Delete(request);
}

void Failed(void* raw)
{
    auto* request = static_cast<OpenRequest*>(raw);
    request->onFailed(request->user);
    ZZAL_Delete(request);
}

} // namespace

void AudioFileAccess_Open(const char* path, void* user, void (*onOpened)(FileRecord*, void*),
                          void (*onFailed)(void*))
{
    if (!Core() || !path) {
        onFailed(user);
        return;
    }
    auto* request = ZZAL_New<OpenRequest>();
    request->path = path;
    request->user = user;
    request->onOpened = onOpened;
    request->onFailed = onFailed;
    // The host gets the request's own copy of the path, which outlives the caller's string if the
    // open completes later. The request must not be touched after this call, since a host that
    // completes at once has already freed it.
    ZZAL_FileOpen(request->path.c_str(), request, Opened, Failed);
}

int32_t AudioFileAccess_Close(FileRecord* file)
{
    int32_t result = ZZAL_FileClose(file->file);
    ZZAL_Delete(file);
    return result;
}

size_t AudioFileAccess_Read(void* buffer, size_t size, size_t count, FileRecord* file)
{
    return ZZAL_FileRead(buffer, size, count, file->file);
}

int32_t AudioFileAccess_Seek(FileRecord* file, int32_t offset, int32_t origin)
{
    return ZZAL_FileSeek(file->file, offset, origin);
}

int64_t AudioFileAccess_Tell(FileRecord* file)
{
    return ZZAL_FileTell(file->file);
}
