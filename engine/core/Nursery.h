// The nursery: one process-wide scratch area for temporary values and argument text, emptied at
// the start of every frame (MainLoop_Tick calls Nursery_Reset before any script runs).
//
// Allocation is a pointer bump in the main block. A request that does not fit takes an overflow
// block of 3/2 of the wanted size (itself raised to 3/2 of the request when smaller); the reset
// frees the overflow blocks and resizes the main block to the wanted size, so the main block grows
// to the largest need seen, one frame later. The main block is made by the first reset, so the
// first allocation after start-up always takes an overflow block.
// All three operations run under the lock "NurseryMutex"; memory stays valid until the next reset.
#pragma once

#include <cstdint>

// Sizes are rounded up to a multiple of 8 (at least 8), so every allocation is aligned for the
// values kept there. Null only when memory ran out.
void* Nursery_Alloc(uint64_t n);
// Gives back the most recent allocation; any other pointer changes nothing.
void Nursery_Free(void* p);
void Nursery_Reset();
