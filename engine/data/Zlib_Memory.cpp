/*
 * Points a z_stream's zalloc and zfree at the memory manager; it must run before the stream's init
 * call, which already allocates through them.
 */
#include "data/Zlib_Memory.h"

#include "core/MemoryManager.h"

namespace {

voidpf Allocate(voidpf, uInt items, uInt size)
{
    void* block = MemoryManager::Alloc(uint64_t(items) * size, __FILE__, __LINE__, true);
    return block ? block : Z_NULL;
}

void Release(voidpf, voidpf block)
{
    MemoryManager::Free(block);
}

} // namespace

void Zlib_UseMemoryManager(z_stream* stream)
{
    stream->zalloc = Allocate;
    stream->zfree = Release;
    stream->opaque = Z_NULL;
}
