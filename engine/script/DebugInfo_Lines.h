// Source lines of bytecode: from a bytecode offset to a source position through the block's line table words,
// and from a source position to a line number, a source name ("#line" directives) and the line's text.
//
// A block's line table is a VMBuffer of pairs {bytecode offset, source position}, offsets increasing; a source
// position counts code points of the block's source text. A text's line rows are made once per text and kept in the
// DebugLineTableCache (keyed by the text's address): row 0 is {0, line 1}, then one row per newline (its position,
// the line it starts, the name of the latest "#line" directive), then {code-point count, last line}. A
// "#line <name> <number>" directive stands one character into its line; at the line's first character it is
// ordinary text. Main thread only.
#pragma once

#include <cstdint>

class VMBuffer;

struct DebugLineRow {
    int32_t position;
    int32_t line;
    const char* name; // owned by the table; null before the first directive
};

struct DebugLineTable {
    int32_t count;  // lines: newlines + 1
    int64_t length; // of the text in bytes
    DebugLineRow* rows; // count + 1
};

// The last pair (a pointer to its two words) at or before the offset; null for no words, none, or an offset before
// the first pair.
const int32_t* DebugInfo_FindLine(const VMBuffer* words, int32_t offset);
// The line of the pair's source position in the text, or -1 (no pair, or a position outside every row). With
// name given, a row's source name is copied into *name (String_Duplicate; the caller frees it).
int32_t DebugInfo_GetSourceLine(const int32_t* pair, const char* text, char** name);
// The text of the line holding the pair's position, cut at 255 bytes, in a buffer the next call overwrites;
// "<unknown source line>" without a pair.
const char* DebugInfo_GetLineText(const int32_t* pair, const char* text);
// The text's rows, made on first use and kept for the process.
const DebugLineTable* DebugInfo_BuildLineTable(const char* text);
