// Memory shared with another runner process: a memory file (memfd) mapped over a page-aligned region of this
// process, which a runner started by OS_StartRunner receives as the descriptor kOSInheritedBlockDescriptor.
#pragma once

#include <cstddef>

// The descriptor under which a started runner finds the block (its handle in the environment).
constexpr int kOSInheritedBlockDescriptor = 3;

// A new memory file of size bytes, zeroed; its descriptor, or -1 with the system's error number in error.
int OS_SharedMemory_Create(size_t size, int* error);
// The descriptor is an open memory file (made by OS_SharedMemory_Create in this or a parent runner).
bool OS_SharedMemory_IsMemoryFile(int fd);
// Maps the memory file over the region (page-aligned, a whole number of pages), in place of what was there; the
// file must hold at least size bytes. 0, else the system's error number (the region is then unchanged).
int OS_SharedMemory_MapOver(int fd, void* region, size_t size);
