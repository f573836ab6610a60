// The library's file access: streams open and read their files through it, and it forwards to the host's
// filesystem table. The host may complete an open at once or later on another thread; the opener goes on in
// its callbacks.
#pragma once

#include "zzal/Audio_Host.h"

struct FileRecord {
    ZZALString path;
    void* file;
};

// Without AudioCore the failed callback runs at once. Otherwise the host opens the path and the opened
// callback gets a new file record (the caller closes it), or the failed callback runs.
void AudioFileAccess_Open(const char* path, void* user, void (*onOpened)(FileRecord* file, void* user),
                          void (*onFailed)(void* user));
// The host's close; the record is freed. 0 on success.
int32_t AudioFileAccess_Close(FileRecord* file);
size_t AudioFileAccess_Read(void* buffer, size_t size, size_t count, FileRecord* file);
// 32-bit offset; origins 0 start, 1 current, 2 end. 0 on success.
int32_t AudioFileAccess_Seek(FileRecord* file, int32_t offset, int32_t origin);
int64_t AudioFileAccess_Tell(FileRecord* file);
