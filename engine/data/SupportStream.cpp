#include "data/SupportStream.h"

#include "core/MemoryManager.h"

#include <algorithm>
#include <bit>
#include <cstring>

// The fields are copied as they lie in memory: the target is little-endian (x86-64).
static_assert(std::endian::native == std::endian::little);

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

} // namespace

int SupportStream_HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

SupportStream::SupportStream(int64_t initialCapacity)
{
    if (initialCapacity > 0) {
        m_pBytes = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(initialCapacity), __FILE__, __LINE__, false));
        m_capacity = m_pBytes ? initialCapacity : 0;
    }
}

SupportStream::~SupportStream()
{
    Free();
}

void SupportStream::Free()
{
    if (!m_notOwned)
        MemoryManager::Free(m_pBytes);
    m_pBytes = nullptr;
    m_capacity = 0;
    m_position = 0;
}

int64_t SupportStream::FromHexText(const char* text)
{
    if (!text || !text[0])
        return 0;
    int64_t pairs = 0;
    while (SupportStream_HexValue(text[2 * pairs]) >= 0 && SupportStream_HexValue(text[2 * pairs + 1]) >= 0)
        ++pairs;
    Free();
    m_notOwned = 0;
    m_ranShort = false;
    if (pairs > 0) {
        m_pBytes = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(pairs), __FILE__, __LINE__, false));
        if (!m_pBytes)
            return 0;
    }
    for (int64_t i = 0; i < pairs; ++i)
        m_pBytes[i] = uint8_t(SupportStream_HexValue(text[2 * i]) << 4 | SupportStream_HexValue(text[2 * i + 1]));
    m_capacity = pairs;
    return 2 * pairs;
}

char* SupportStream::ToHexText() const
{
    if (m_position <= 0)
        return nullptr;
    auto* text = static_cast<char*>(MemoryManager::Alloc(uint64_t(m_position) * 2 + 1, __FILE__, __LINE__, false));
    if (!text)
        return nullptr;
    for (int64_t i = 0; i < m_position; ++i) {
        text[2 * i] = kHexDigits[m_pBytes[i] >> 4];
        text[2 * i + 1] = kHexDigits[m_pBytes[i] & 15];
    }
    text[2 * m_position] = '\0';
    return text;
}

void SupportStream::Reserve(int64_t bytes)
{
    if (m_capacity - m_position >= bytes)
        return;
    int64_t grown = std::max(m_position + bytes, m_capacity * 2);
    void* moved = m_notOwned ? MemoryManager::Alloc(uint64_t(grown), __FILE__, __LINE__, false)
                             : MemoryManager::ReAlloc(m_pBytes, uint64_t(grown), __FILE__, __LINE__, false);
    if (!moved)
        return;
    if (m_notOwned && m_position > 0)
        std::memcpy(moved, m_pBytes, size_t(m_position));
    m_pBytes = static_cast<uint8_t*>(moved);
    m_capacity = grown;
    m_notOwned = 0;
}

void SupportStream::Append(const void* bytes, int64_t count)
{
    Reserve(count);
    if (m_capacity - m_position < count)
        return;
    std::memcpy(m_pBytes + m_position, bytes, size_t(count));
    m_position += count;
}

void SupportStream::WriteInt(int32_t value)
{
    Append(&value, sizeof value);
}

void SupportStream::WriteReal(double value)
{
    Append(&value, sizeof value);
}

void SupportStream::WriteInt64(int64_t value)
{
    Append(&value, sizeof value);
}

void SupportStream::WriteString(const char* text)
{
    int32_t length = text ? int32_t(std::strlen(text)) : 0;
    WriteInt(length);
    if (length > 0)
        Append(text, length);
}

bool SupportStream::Take(void* out, int64_t count)
{
    if (BytesLeft() < count) {
        m_ranShort = true;
        return false;
    }
    std::memcpy(out, m_pBytes + m_position, size_t(count));
    m_position += count;
    return true;
}

int32_t SupportStream::ReadInt()
{
    int32_t value = 0;
    return Take(&value, sizeof value) ? value : 0;
}

double SupportStream::ReadReal()
{
    double value = 0;
    return Take(&value, sizeof value) ? value : 0;
}

int64_t SupportStream::ReadInt64()
{
    int64_t value = 0;
    return Take(&value, sizeof value) ? value : 0;
}

char* SupportStream::ReadString()
{
    int32_t length = 0;
    if (BytesLeft() < 4) {
        // A cut length field: the bytes that remain are its low bytes.
        int64_t left = BytesLeft();
        if (left > 0)
            std::memcpy(&length, m_pBytes + m_position, size_t(left));
        m_position += left;
        m_ranShort = true;
    } else {
        length = ReadInt();
    }
    if (length == 0)
        return nullptr;
    if (length < 0) {
        m_ranShort = true;
        return nullptr;
    }
    int64_t count = std::min<int64_t>(length, BytesLeft());
    if (count < length)
        m_ranShort = true;
    auto* text = static_cast<char*>(MemoryManager::Alloc(uint64_t(count) + 1, __FILE__, __LINE__, false));
    if (!text)
        return nullptr;
    if (count > 0)
        std::memcpy(text, m_pBytes + m_position, size_t(count));
    text[count] = '\0';
    m_position += count;
    return text;
}
