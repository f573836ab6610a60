// The global allocation operators, routed through the memory manager. This file is compiled into
// every program that links the engine, so that no allocation bypasses the manager.
// New memory is cleared. A throwing new never returns null: after the out-of-memory report it throws (the script
// exception when the report raises it, else std::bad_alloc); a nothrow new answers null.
#include "core/MemoryManager.h"

#include <cstring>
#include <new>

namespace {

void* AllocOrThrow(std::size_t size)
{
    // A zero-byte new must still give a distinct pointer.
    void* p = MemoryManager::Alloc(size ? size : 1, __FILE__, __LINE__, true);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void* AllocAlignedOrThrow(std::size_t size, std::align_val_t alignment)
{
    void* p = MemoryManager::AllocAligned(size ? size : 1, int(alignment), __FILE__, __LINE__);
    if (!p)
        throw std::bad_alloc();
    std::memset(p, 0, size);
    return p;
}

// The out-of-memory report may raise the script exception; a nothrow new answers null instead.
void* AllocNoThrow(std::size_t size) noexcept
{
    try {
        return MemoryManager::Alloc(size ? size : 1, __FILE__, __LINE__, true);
    } catch (...) {
        return nullptr;
    }
}

void* AllocAlignedNoThrow(std::size_t size, std::align_val_t alignment) noexcept
{
    void* p = MemoryManager::AllocAligned(size ? size : 1, int(alignment), __FILE__, __LINE__);
    if (p)
        std::memset(p, 0, size);
    return p;
}

} // namespace

void* operator new(std::size_t size) { return AllocOrThrow(size); }
void* operator new[](std::size_t size) { return AllocOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocNoThrow(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return AllocNoThrow(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return AllocAlignedOrThrow(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return AllocAlignedOrThrow(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return AllocAlignedNoThrow(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return AllocAlignedNoThrow(size, alignment);
}

void operator delete(void* p) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, std::size_t) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, std::size_t) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, std::align_val_t) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { MemoryManager::Free(p); }
