// Regions of memory for allocators that carve them into pages of their own: reserved in one piece and backed by the
// system's huge pages where it offers them, so that the first touch maps 2 MiB at a time instead of 4 KiB, and
// the allocator's memory costs fewer address-translation misses. Zeroed when made. And pages of any block given back
// early.
#pragma once

#include <cstddef>

// The size and the alignment of a huge page; a region is a whole number of them.
constexpr size_t kOSLargePageBytes = size_t(2) << 20;

// A region of bytes (rounded up to a whole number of large pages), aligned to kOSLargePageBytes; null when the
// system refuses the memory. Huge pages are asked for, not required: where the system has none the region is
// backed by ordinary pages.
void* OS_ReserveLargePages(size_t bytes);
// The same region with its first headBytes (rounded up to whole large pages) backed by ordinary pages: a head that is
// touched in a few scattered places costs a few small faults there instead of whole huge pages zeroed.
void* OS_ReserveLargePagesAfterHead(size_t bytes, size_t headBytes);

// Gives back a region of either call above, with the size it was asked for.
void OS_ReleaseLargePages(void* region, size_t bytes);

// Address space kept for regions made later in place, piece by piece: neither readable nor counted against the
// system's memory, aligned to kOSLargePageBytes; null when the system refuses it. Never given back.
void* OS_ReserveAddressSpace(size_t bytes);
// Makes whole large pages of a reserved range usable and zeroed, the first headBytes (rounded up) on ordinary pages
// and the rest with huge pages asked for, as OS_ReserveLargePagesAfterHead does; at is a large-page boundary. False
// when the system refuses the memory.
bool OS_CommitLargePages(void* at, size_t bytes, size_t headBytes);

// Gives the whole pages inside the range back to the system: they cost no memory until touched again, and then read
// as zeros. For a block (of any allocator) whose owner reads those bytes no more but frees the block only later.
void OS_GiveBackPages(void* at, size_t bytes);
