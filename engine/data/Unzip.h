// Zip extraction into the save area: zip_unzip unpacks at once, zip_unzip_async loads the archive and writes its
// files through the asynchronous buffer requests (data/AsyncBuffer.h), unpacking on a job worker, and ends in one
// Save-Load event (subtype 72) whose map holds "id" (the request id it returned) and "status" (0 when every file
// was written, -1 when the archive could not be read or any file failed).
//
// Containment: an entry is written to "<destination>/<entry name>" only when its name stays inside the
// destination (Zip_IsEntryPathSafe); others are skipped with "UNZIP: Suspicious zip entry file will be ignored:
// %s\n". Entries are read by index: an entry over 0x7FFFFFFF bytes, or one that gives fewer bytes than it claims,
// fails. zip_unzip streams each entry to its file a piece at a time; the asynchronous form holds the entries whole in
// its buffers. Folders and empty files write nothing. Every file is written through the sandbox, whole or not at all,
// so a link in the save area never leads a write out of it and a full disk leaves no part of a file.
//
// The request is carried by the main thread except the unpacking; a game that ends meanwhile drops it, and its
// record goes with it (once a worker unpacking it is done). A destination the sandbox refuses gives 0 (zip_unzip) or
// -1 (zip_unzip_async) at once, after the refusal.
#pragma once

#include <cstdint>

// Whether the target, "<folder>/<entry name>", stays in the folder: the name is split on "/" and "\" and refused
// when it is empty or absolute, or when a part is "." or "..", holds a NUL or starts with a drive letter ("C:").
bool Zip_IsEntryPathSafe(const char* folder, const char* target);

// zip_unzip and zip_unzip_async, in that order.
void Unzip_RegisterBuiltins();
// The end of a game: extractions under way are dropped without their event.
void Unzip_FreeAll();
// The extraction records alive, running or dropped but still held by a worker.
int32_t Unzip_LiveJobs();

