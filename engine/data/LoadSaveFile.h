// Buffered files: a file read whole into a grow buffer when it is opened, read and written there, and written
// back whole when it is closed. No operating-system file stays open, and nothing reaches the disk before the
// close.
//
// Paths are resolved names (data/LoadSave.h): reads look in the bundle, then in the save area; the write-back
// goes into the save area, so a bundle file opened for writing is saved there, never into the bundle.
// Main thread only.
#pragma once

#include "core/RValue.h"

#include <cstdint>

class IBuffer;

struct LoadSaveFile {
    IBuffer* buffer = nullptr; // a grow buffer of alignment 1 holding the whole file
    bool textMode = false;      // the open mode had "t"
    char* fileName = nullptr;   // where a writable file goes back to (MemoryManager); null for read-only files
    int32_t writeBack = 0;      // 1: saved to fileName on close
};

// The mode's letters decide: "r" or "a" read the file (a text file's UTF-8 byte-order mark is skipped), "a" then
// stands at its end; "w", "a" or "+" make the file writable (empty unless it was read). Null for a file opened
// only for reading that could not be read.
LoadSaveFile* LoadSave_FOpen(const char* path, const char* mode);
// A file of the text's bytes, read only (no byte-order mark check).
LoadSaveFile* LoadSave_FOpenText(const char* text);
// Saves the used bytes of a writable file (true when written), then frees the file. False for a read-only file.
bool LoadSave_FClose(LoadSaveFile* file);
int32_t LoadSave_FRead(void* memory, int32_t elementSize, int32_t count, LoadSaveFile* file);
int32_t LoadSave_FWrite(const void* memory, int32_t elementSize, int32_t count, LoadSaveFile* file);
// Base 0 from the start, 1 relative, 2 from the end; any other base changes nothing. The new position.
int32_t LoadSave_FSeek(LoadSaveFile* file, int32_t offset, int32_t base);
int32_t LoadSave_FTell(const LoadSaveFile* file);
// The end marker: what LoadSave_FGetC answers at or past the end, after moving the position one further.
constexpr int32_t LOADSAVE_EOF = -1;
// The byte at the position (0 to 255), advancing.
int32_t LoadSave_FGetC(LoadSaveFile* file);
// Writes the text with every line feed not preceded by a carriage return written as CR LF; the bytes written.
int32_t LoadSave_FPutText(LoadSaveFile* file, const char* text);
// Skips white space, then reads a number as strtod does into result (a real; 0 when none stands there) and moves
// past it; the characters of the number.
int32_t LoadSave_FReadReal(LoadSaveFile* file, RValue* result);
bool LoadSave_FEof(const LoadSaveFile* file);
// At the end, or at a CR or LF.
bool LoadSave_FEoln(const LoadSaveFile* file);
