// The string chunk ("STRG"): u32 count, count u32 offsets (each the absolute offset of a text's first
// character), then the texts, each a u32 byte length, the UTF-8 bytes and a NUL.
#pragma once

#include "Writer.h"

namespace datafile {

// Writes every string the writer holds so far, in the order they were first named.
void WriteSTRG(Writer& writer);

} // namespace datafile
