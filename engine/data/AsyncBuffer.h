// Asynchronous buffer saves and loads: a request copies what it needs now and is carried out by a later pass of
// the asynchronous request queue (data/Async_Requests.h), which answers it with one Save-Load event (subtype 72)
// whose map holds "id", "status" (1, or 0 when some file failed) and "error" (0).
//
// Requests made between buffer_async_group_begin and buffer_async_group_end gather in the open group and are
// answered together by one event; the group's files live in a folder of the group's name in the save area. A
// request outside a group uses the folder "default"; the empty group name uses no folder. An absolute file name
// ("/x", "\x", "C:/x", "\\?\x") never takes a folder. Every name passes the sandbox (data/LoadSave.h) whole,
// group folder included, so a group name cannot lead a file out of the save area.
//
// Order: requests are carried out in the order they were made, and the files of one request in the order of
// their requests, so of two saves to one file the later bytes stay.
//
// Holds: a load raises its buffer's in-use count until its result is built, so buffer_delete refuses the buffer
// meanwhile; a load group that is refused gives its holds back at once.
//
// The zip objects use the same requests with result callbacks of their own. Main thread only; the queue runs the
// work and the result under "HttpMutex".
#pragma once

#include "data/Async_Requests.h"

#include <cstdint>

// One file of a request.
struct AsyncSaveLoadNode {
    AsyncSaveLoadNode* next = nullptr;
    int32_t bufferId = -1;
    char* fileName = nullptr; // as the caller gave it (MemoryManager)
    uint8_t* data = nullptr;  // saves: the bytes to write, copied when the request was made; loads: none
    int32_t size = 0;         // saves: the bytes to write; loads: the bytes to take from the file (-1 all)
    int32_t offset = 0;       // saves: where the bytes came from; loads: where they go in the buffer
    void* userValue = nullptr; // the caller's (the zip objects'), handed to the result callback
};

struct ASYNC_SAVE_LOAD_REQ_CONTEXT : HTTP_REQ_CONTEXT {
    // Queued at the tail, with AsyncSaveLoad_Perform as its work; takes the nodes. A null or empty group name
    // addresses the files without a folder.
    ASYNC_SAVE_LOAD_REQ_CONTEXT(bool isSave, AsyncSaveLoadNode* nodes, const char* groupName,
                                AsyncProcessCallback process, void* userValue);
    // Frees every node's name, data and node, and the group name.
    ~ASYNC_SAVE_LOAD_REQ_CONTEXT() override;

    AsyncSaveLoadNode* m_pNodes = nullptr; // in request order
    char* m_pGroupName = nullptr;
    bool m_isSave = false;
    bool m_noFolder = false;
    int32_t m_fileStatus = 1; // 1 until a file fails, then 0: the result's "status"
};

// A save of the used bytes offset .. offset + size (offset clamped to them, a negative or too large size: up to
// their end), copied now. With mayGroup the request joins an open group (-1) and refuses while loads are pending
// ("mixing async save and loads in the same group", -1). A missing buffer raises "Illegal Buffer Index %d" (-1).
// Otherwise the request id. process: the result callback (null: AsyncSaveLoad_BuildResult); groupName: null for
// "default".
int32_t AsyncBuffer_RequestSave(int32_t bufferId, const char* fileName, int32_t offset, int32_t size,
                                AsyncProcessCallback process, void* userValue, bool mayGroup, const char* groupName);
// A load of size bytes of the file (-1: all) to the buffer's offset, the buffer held meanwhile; the same rules,
// refusing while saves are pending.
int32_t AsyncBuffer_RequestLoad(int32_t bufferId, const char* fileName, int32_t offset, int32_t size,
                                AsyncProcessCallback process, void* userValue, bool mayGroup, const char* groupName);

// Whether buffer_async_group_begin opened a group that has not ended.
bool Buffer_GroupIsOpen();

// The in-use count of a buffer: raised by a request that holds it, lowered when that gives it back. Lowering
// prints "Decrementing buffer ref count to less than zero\n" when the count falls below 0, "Attempting to dec
// buffer ref count on buffer with invalid index %d\n" for an id outside the table and "Attempting to dec buffer
// ref count on buffer that doesn't exist index: %d\n" for an empty slot.
void AsyncBuffer_ReleaseHold(int32_t bufferId);

// Replaces the five asynchronous rows of the "Buffers.." group by name (after Buffer_RegisterBuiltins).
void AsyncBuffer_RegisterBuiltins();
// The end of a game: the open group and its pending requests are dropped and the options forgotten.
void AsyncBuffer_FreeAll();
