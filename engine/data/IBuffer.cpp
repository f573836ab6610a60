#include "data/IBuffer.h"

#include "core/MemoryManager.h"
#include "script/Builtin_Args.h"

#include <cstring>

namespace {

constexpr int64_t kLargestSize = 0x7FFFFFFF;
constexpr int32_t kFirstGrowth = 4;
const char kMissingText[] = "\x04";

void SetUndefined(RValue* value)
{
    RValue_Free(value);
    RValue_InitUnset(value);
    value->kind = VALUE_UNDEFINED;
}

// The fixed-size types: their bytes from a value, and the value their bytes give. A reader gets the bytes of a
// read past the end as zeros, which is the type's default.
struct FixedType {
    int32_t type;
    int32_t size;
    void (*encode)(RValue* value, uint8_t* bytes);
    void (*decode)(const uint8_t* bytes, RValue* out);
};

void PutLittleEndian(uint64_t v, uint8_t* bytes, int32_t size)
{
    for (int32_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(v >> (8 * i));
}

uint64_t GetLittleEndian(const uint8_t* bytes, int32_t size)
{
    uint64_t v = 0;
    for (int32_t i = 0; i < size; ++i)
        v |= uint64_t(bytes[i]) << (8 * i);
    return v;
}

const FixedType kFixedTypes[] = {
    {BUFFER_U32, 4, [](RValue* v, uint8_t* b) { PutLittleEndian(ZZGU32(v, 0), b, 4); },
     [](const uint8_t* b, RValue* out) { RValue_InitInt64(out, int64_t(GetLittleEndian(b, 4))); }},
    {BUFFER_S32, 4, [](RValue* v, uint8_t* b) { PutLittleEndian(uint32_t(ZZGI32(v, 0)), b, 4); },
     [](const uint8_t* b, RValue* out) {
         RValue_InitUnset(out);
         out->v32 = int32_t(uint32_t(GetLittleEndian(b, 4)));
         out->kind = VALUE_INT32;
     }},
    {BUFFER_F64, 8,
     [](RValue* v, uint8_t* b) {
         double d = ZZGR(v, 0);
         uint64_t bits;
         std::memcpy(&bits, &d, sizeof bits);
         PutLittleEndian(bits, b, 8);
     },
     [](const uint8_t* b, RValue* out) {
         uint64_t bits = GetLittleEndian(b, 8);
         double d;
         std::memcpy(&d, &bits, sizeof d);
         RValue_InitReal(out, d);
     }},
    {BUFFER_U64, 8, [](RValue* v, uint8_t* b) { PutLittleEndian(uint64_t(RValue_ToInt64(v)), b, 8); },
     [](const uint8_t* b, RValue* out) { RValue_InitInt64(out, int64_t(GetLittleEndian(b, 8))); }},
};

const FixedType* FindFixedType(int32_t type)
{
    for (const FixedType& t : kFixedTypes) {
        if (t.type == type)
            return &t;
    }
    return nullptr;
}

} // namespace

// --- IBuffer

IBuffer::IBuffer()
{
    RValue_InitUnset(&m_scratch);
    m_scratch.kind = VALUE_UNDEFINED;
}

IBuffer::~IBuffer()
{
    RValue_Free(&m_scratch);
}

void IBuffer::WriteString(const char* text)
{
    RValue_SetString(&m_scratch, text ? text : kMissingText);
    Write(BUFFER_STRING, &m_scratch);
    SetUndefined(&m_scratch);
}

const char* IBuffer::ReadString()
{
    Read(BUFFER_STRING, &m_scratch);
    return m_scratch.Kind() == VALUE_STRING && m_scratch.str->text ? m_scratch.str->text : "";
}

int32_t IBuffer::ReadS32()
{
    Read(BUFFER_S32, &m_scratch);
    int32_t value = ZZGI32(&m_scratch, 0);
    SetUndefined(&m_scratch);
    return value;
}

int64_t IBuffer::BytesLeft() const
{
    return m_position < m_size ? int64_t(m_size) - m_position : 0;
}

// --- CMemoryBuffer

CMemoryBuffer::CMemoryBuffer(const uint8_t* bytes, int32_t size)
{
    if (size <= 0)
        return;
    m_data = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(size), __FILE__, __LINE__, false));
    if (!m_data)
        return;
    std::memcpy(m_data, bytes, size_t(size));
    m_size = size;
    m_usedSize = size;
}

CMemoryBuffer::~CMemoryBuffer()
{
    MemoryManager::Free(m_data);
}

bool CMemoryBuffer::MakeRoom(int64_t end)
{
    if (end <= m_size)
        return true;
    if (end > kLargestSize)
        return false;
    int64_t size = m_size > 0 ? m_size : kFirstGrowth;
    while (size < end)
        size *= 2;
    if (size > kLargestSize)
        size = kLargestSize;
    void* data = MemoryManager::ReAlloc(m_data, uint64_t(size), __FILE__, __LINE__, true);
    if (!data)
        return false;
    m_data = static_cast<uint8_t*>(data);
    m_size = int32_t(size);
    return true;
}

int32_t CMemoryBuffer::WriteBytes(const void* bytes, int32_t count)
{
    if (!MakeRoom(int64_t(m_position) + count))
        return BUFFER_BAD_TYPE;
    std::memcpy(m_data + m_position, bytes, size_t(count));
    m_position += count;
    if (m_position > m_usedSize)
        m_usedSize = m_position;
    return BUFFER_OK;
}

bool CMemoryBuffer::ReadBytes(void* bytes, int32_t count)
{
    if (BytesLeft() < count) {
        std::memset(bytes, 0, size_t(count));
        return false;
    }
    std::memcpy(bytes, m_data + m_position, size_t(count));
    m_position += count;
    return true;
}

int32_t CMemoryBuffer::Write(int32_t type, const RValue* value)
{
    // The readers take a mutable array; they change nothing.
    RValue* source = const_cast<RValue*>(value);
    if (type == BUFFER_STRING) {
        if (source->Kind() == VALUE_UNSET)
            return BUFFER_BAD_TYPE;
        const char* text = ZZGS(source, 0);
        return WriteBytes(text, int32_t(std::strlen(text)) + 1);
    }
    const FixedType* fixed = FindFixedType(type);
    if (!fixed)
        return BUFFER_BAD_TYPE;
    uint8_t bytes[8];
    fixed->encode(source, bytes);
    return WriteBytes(bytes, fixed->size);
}

int32_t CMemoryBuffer::Read(int32_t type, RValue* out)
{
    if (type == BUFFER_STRING) {
        int64_t left = BytesLeft();
        const void* end = left > 0 ? std::memchr(m_data + m_position, 0, size_t(left)) : nullptr;
        if (!end) {
            RValue_SetString(out, "");
            return BUFFER_BAD_TYPE;
        }
        RValue_SetString(out, reinterpret_cast<const char*>(m_data + m_position));
        m_position = int32_t(static_cast<const uint8_t*>(end) - m_data) + 1;
        return BUFFER_OK;
    }
    RValue_Free(out);
    const FixedType* fixed = FindFixedType(type);
    if (!fixed) {
        RValue_InitReal(out, 0);
        return BUFFER_BAD_TYPE;
    }
    uint8_t bytes[8];
    bool inside = ReadBytes(bytes, fixed->size);
    fixed->decode(bytes, out);
    return inside ? BUFFER_OK : BUFFER_BAD_TYPE;
}

int32_t CMemoryBuffer::Seek(int32_t base, int32_t offset)
{
    int64_t position = m_position;
    if (base == BUFFER_SEEK_START)
        position = offset;
    else if (base == BUFFER_SEEK_RELATIVE)
        position += offset;
    else if (base == BUFFER_SEEK_END)
        position = int64_t(m_size) - (offset < 0 ? 0 : offset > m_size ? m_size : offset);
    m_position = int32_t(position < 0 ? 0 : position > kLargestSize ? kLargestSize : position);
    return m_position;
}
