// The debug-information file: "<data file's name up to its last '.'>.zzdebug" beside the data file (a name
// without '.' has none), read whole from the bundle when it is there. It has the data file's container layout;
// three of its chunks are kept, in place:
//   "DBGI"  u32 n, n u32 entry numbers (code block i maps to entry list[i]), u32 m, m u32 offsets into the file
//           of the entries' records (0: none)
//   "SCPT"  the u32 list after the body's first u32
//   "INST"  u32 count, then that many u32 entries
// The remote debugger and the code blocks' debug records read them. The file is checked like the data file;
// a bad one is reported ("Data file error: ...", then which file is left unused) and the game runs without it.
// Main thread only.
#pragma once

#include <cstdint>

// Forgets the last file, then reads the one that belongs to the data file's name.
void DebugInfo_Load(const char* gameFile);
// Reads a debug-information image (taken over: freed by DebugInfo_Free, also when it is refused). False when it
// is refused.
bool DebugInfo_Read(uint8_t* image, uint32_t size);
void DebugInfo_Free();

bool DebugInfo_IsLoaded();
const uint8_t* DebugInfo_Image();
uint32_t DebugInfo_Size();
// The offset of the code block's record in the file; 0 when the block has none (or no file is loaded).
uint32_t DebugInfo_RecordOffset(int32_t codeIndex);
// "SCPT" and "INST": their u32 lists.
uint32_t DebugInfo_ScriptCount();
const uint8_t* DebugInfo_Scripts();
uint32_t DebugInfo_InstanceCount();
const uint8_t* DebugInfo_Instances();
// A bytecode block's line table: its words (pairs of code offset and source position, wordCount of them), checked
// to lie whole and aligned inside the file; null when the file gives the block none.
const uint32_t* DebugInfo_LineTableFor(int32_t codeIndex, int32_t* wordCount);
// A bytecode block's source text (NUL-terminated inside the file); null when it has none.
const char* DebugInfo_SourceFor(int32_t codeIndex);
// Both of the above; false when the file gives the block neither.
bool DebugInfo_CodeLines(int32_t codeIndex, const uint32_t** words, int32_t* wordCount, const char** source);
// The display text of the k-th instance with creation code ("INST"); null when it has none.
const char* DebugInfo_InstanceText(uint32_t k);
