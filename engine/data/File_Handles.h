// Scripts' file handles: two tables of 32 slots, one of binary files (file_bin_*) and one of text files
// (file_text_*). Slot 0 is never handed out, so at most 31 files of each kind are open; the lowest free slot is
// taken. Each open handle holds a buffered file (data/LoadSaveFile.h): a file written through a handle reaches
// the disk when it is closed (or rewritten), in the save area.
//
// Text files: a line feed written without its carriage return is written as CR LF. Reads stop at the line end
// and give "" at the end of the file.
//
// Main thread only; the tables take no lock.
#pragma once

#include <cstdint>

// Where a name is read from: its save-area path when the file is there, else its bundle path when it is there,
// else (with orSavePath) its save-area path, else "". 0, or -1 when the result is "".
int32_t File_ResolveForReading(char* result, int32_t size, const char* name, bool orSavePath);

// Marks every slot of both tables free (files still open are dropped, unwritten).
void File_ResetHandles();
// The 21 handle built-ins, in their order (file_bin_open first, file_text_writeln last).
void File_RegisterHandleBuiltins();

// The end of a game: every binary and text file open for writing is written back, and every slot freed.
void File_CloseHandles();
