// Font files for font_add: where a file is found, and the kerning pairs of its TrueType `kern` table.
//
// A font file is read from the save area when it holds the name, else from the program's folder by the file
// sandbox's rules, else from the system's font folders: the `fonts` folders under $XDG_DATA_HOME (default
// ~/.local/share) and under each folder of $XDG_DATA_DIRS (default /usr/local/share:/usr/share), searched with
// their subfolders for a file of the bare name, then of the name with ".ttf" appended. Only a bare file name is
// looked for there: a name holding "/", "\", ".." or a control character is refused.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// True when a system font folder holds the name, or failing that the name with ".ttf".
bool Font_SystemFontExists(const char* name);
// The bytes of that file (MemoryManager; the caller frees), null when there is none.
uint8_t* Font_ReadSystemFont(const char* name, uint32_t* size);

struct KernTablePair {
    uint16_t left, right; // glyph indices
    int16_t value;        // font units
};
// The horizontal, non-minimum pairs of the format 0 subtables of a `kern` table (big-endian). Every count is
// bounded by the table: a subtable or pair that does not fit ends the reading there.
std::vector<KernTablePair> Font_ReadKernTable(const uint8_t* table, size_t length);
