// Memory figures of the process for the memory report and the debugger.
#pragma once

#include <cstdint>

struct DebugMemoryUsage {
    int64_t used; // bytes of the C heap in use, less the free bytes held in pools
    int64_t free; // free bytes held in pools
    int64_t peak; // the highest used figure seen (also raises the memory manager's peak)
};

// Runs under the memory manager's heap statistics lock.
DebugMemoryUsage Debug_GetMemoryUsage();
