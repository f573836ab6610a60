// The run-length form of tilemap cells in the data file: groups of a control byte c and words; with bit 7 set the
// one word that follows stands (c AND 0x7F) + 1 times, otherwise (c AND 0x7F) words follow as they are. Groups follow
// each other until the tilemap's width x height words are produced. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// The most cells a tilemap may hold (from the data file or a script): 2^24.
constexpr int64_t TILEMAP_MAX_CELLS = int64_t(1) << 24;

// Expands the stream (never reading past sourceBytes) into count words at destination (null: only counts), and
// never writes more than count words. The words produced; when that differs from count "size mismatch got %d
// expected %d - sz=%d\n" is printed on the debug console. *consumed (when given) receives the bytes read.
int32_t Tilemap_DecompressCells(const uint8_t* source, size_t sourceBytes, uint32_t* destination, int32_t count,
                                size_t* consumed = nullptr, bool quiet = false);
// A new owned array of count words (MemoryManager) expanded from cells that lie in the data file image (read up to
// the image's end); words the stream does not produce stay 0.
uint32_t* Tilemap_ExpandFromImage(const uint32_t* cells, int32_t count);
