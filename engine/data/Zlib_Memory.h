// zlib's own allocations through the memory manager (cleared blocks), for the buffers' and streams' inflates and
// deflates. Any thread.
#pragma once

#include <zlib.h>

void Zlib_UseMemoryManager(z_stream* stream);
