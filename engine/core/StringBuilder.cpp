/*
 * Grows a single heap buffer that holds the text and its terminator, with m_length counting only
 * the text. Appends go through Reserve, which makes room but leaves m_length alone; the writer
 * then adds what it wrote. A pointer from Reserve holds until the next growth or Free. When no
 * room can be had, the text so far stays and the new piece is dropped.
 */
#include "core/StringBuilder.h"

#include "core/MemoryManager.h"
#include "core/RValue.h"

#include <cstdio>
#include <cstring>

char* StringBuilder::Reserve(int32_t n)
{
    if (n < 0)
        n = 0;
    if (int64_t(m_capacity) - m_length - 1 < n) {
        // The larger of two sizes wins: with capacity 7, length 5 and n 4, they are 10 and 13, so
        // 13 bytes are taken.
        int64_t capacity = int64_t(m_capacity != 0 ? m_capacity : n) * 3 / 2;
        int64_t needed = (int64_t(n) + m_length) * 3 / 2;
        if (capacity < needed)
            capacity = needed;
        // 3/2 of 0 or 1 leaves no room for the terminator.
        if (capacity < int64_t(n) + m_length + 1)
            capacity = int64_t(n) + m_length + 1;
        if (capacity > INT32_MAX)
            return nullptr;
        char* data = static_cast<char*>(MemoryManager::Alloc(uint64_t(capacity), __FILE__, __LINE__, false));
        if (!data)
            return nullptr;
        if (m_data)
            std::memcpy(data, m_data, size_t(m_capacity));
        // Terminated from the start, so that Text() is a text even before anything is written.
        data[m_length] = '\0';
        MemoryManager::Free(m_data);
        m_data = data;
        m_capacity = int32_t(capacity);
    }
    return m_data + m_length;
}

void StringBuilder::Free()
{
    MemoryManager::Free(m_data);
    m_data = nullptr;
    m_capacity = 0;
    m_length = 0;
}

void StringBuilder::Append(const char* text)
{
    if (!text)
        return;
    size_t length = std::strlen(text);
    if (length > size_t(INT32_MAX))
        return;
    char* at = Reserve(int32_t(length));
    if (!at)
        return;
    std::memcpy(at, text, length + 1);
    m_length += int32_t(length);
}

void StringBuilder::AppendInt(int32_t value)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", value);
    Append(digits);
}

// The text form is written into a buffer of its own kind first, then copied.
void StringBuilder::AppendValue(const RValue* value)
{
    constexpr int kScratchBytes = 256;
    char* start = static_cast<char*>(MemoryManager::Alloc(kScratchBytes, __FILE__, __LINE__, false));
    if (!start)
        return;
    start[0] = '\0';
    char* write = start;
    int capacity = kScratchBytes;
    // start goes in by address, so the text is read and freed through whatever it points to
    // afterwards.
    RValue_AppendText(&write, &start, &capacity, value);
    Append(start);
    MemoryManager::Free(start);
}
