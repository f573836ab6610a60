#include "data/Json_Writer.h"

#include "core/MemoryManager.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

constexpr size_t kFirstCapacity = 256;
// Past a text as long as the last, the room the longest single reservation (a number's) may ask for.
constexpr size_t kReserveSlack = 32;

// The length (with its terminator) of the last text this thread's writers handed over.
thread_local size_t t_lastTextBytes = 0;

// What a byte becomes inside a JSON text: 0 itself, 'u' a \u00xx escape, else the letter after the backslash.
struct EscapeTable {
    char escape[256] = {};
    constexpr EscapeTable()
    {
        for (int c = 0; c < 0x20; ++c)
            escape[c] = 'u';
        escape['\b'] = 'b';
        escape['\f'] = 'f';
        escape['\n'] = 'n';
        escape['\r'] = 'r';
        escape['\t'] = 't';
        escape['"'] = '"';
        escape['\\'] = '\\';
        escape['/'] = '/';
    }
};

constexpr EscapeTable kEscapes;

} // namespace

JsonWriter::JsonWriter(JsonLayout layout, int32_t depth)
    : m_firstCapacity(depth == 0 ? std::max(kFirstCapacity, t_lastTextBytes + kReserveSlack) : kFirstCapacity),
      m_layout(layout),
      m_depth(depth)
{
}

JsonWriter::~JsonWriter()
{
    MemoryManager::Free(m_data);
}

char* JsonWriter::Reserve(size_t n)
{
    if (m_capacity - m_size < n) {
        size_t capacity = m_capacity ? m_capacity : m_firstCapacity;
        while (capacity - m_size < n)
            capacity *= 2;
        m_data = static_cast<char*>(MemoryManager::ReAlloc(m_data, capacity, __FILE__, __LINE__, false));
        m_capacity = capacity;
    }
    return m_data + m_size;
}

void JsonWriter::Put(const char* text, size_t n)
{
    std::memcpy(Reserve(n), text, n);
    m_size += n;
}

void JsonWriter::Indent(int32_t depth)
{
    if (m_layout != JsonLayout::Pretty || depth <= 0)
        return;
    const auto n = size_t(depth) * 2;
    std::memset(Reserve(n), ' ', n);
    m_size += n;
}

void JsonWriter::BeforeEntry()
{
    if (m_hasEntries.back()) {
        Put(',');
        if (m_layout == JsonLayout::Pretty)
            Put('\n');
    }
    m_hasEntries.back() = true;
    if (m_layout == JsonLayout::Spaced)
        Put(' ');
    Indent(m_depth);
}

void JsonWriter::BeforeValue()
{
    if (m_afterKey)
        m_afterKey = false;
    else if (!m_hasEntries.empty())
        BeforeEntry();
}

void JsonWriter::Open(char bracket)
{
    BeforeValue();
    Put(bracket);
    if (m_layout == JsonLayout::Pretty)
        Put('\n');
    m_hasEntries.push_back(false);
    ++m_depth;
}

void JsonWriter::Close(char bracket)
{
    --m_depth;
    if (m_layout == JsonLayout::Pretty) {
        if (m_hasEntries.back())
            Put('\n');
        Indent(m_depth);
    } else if (m_layout == JsonLayout::Spaced) {
        Put(' ');
    }
    Put(bracket);
    m_hasEntries.pop_back();
}

void JsonWriter::Null()
{
    BeforeValue();
    Put("null", 4);
}

void JsonWriter::Bool(bool value)
{
    BeforeValue();
    if (value)
        Put("true", 4);
    else
        Put("false", 5);
}

void JsonWriter::Int(int64_t value)
{
    BeforeValue();
    char* at = Reserve(24);
    m_size += size_t(std::to_chars(at, at + 24, value).ptr - at);
}

void JsonWriter::Double(double value)
{
    BeforeValue();
    // "%.17g" has at most 24 characters; two more for ".0".
    char* at = Reserve(32);
    char* end = std::to_chars(at, at + 30, value, std::chars_format::general, 17).ptr;
    bool whole = true;
    for (const char* c = at; c < end && whole; ++c)
        whole = *c != '.' && *c != 'e';
    if (whole) {
        *end++ = '.';
        *end++ = '0';
    }
    m_size += size_t(end - at);
}

void JsonWriter::Escaped(const char* text)
{
    static const char kHex[] = "0123456789abcdef";
    Put('"');
    for (const char* run = text;;) {
        const char* at = run;
        while (*at && !kEscapes.escape[uint8_t(*at)])
            ++at;
        Put(run, size_t(at - run));
        if (!*at)
            break;
        const char escape = kEscapes.escape[uint8_t(*at)];
        if (escape == 'u') {
            const char sequence[] = {'\\', 'u', '0', '0', kHex[uint8_t(*at) >> 4], kHex[*at & 15]};
            Put(sequence, sizeof sequence);
        } else {
            const char sequence[] = {'\\', escape};
            Put(sequence, sizeof sequence);
        }
        run = at + 1;
    }
    Put('"');
}

void JsonWriter::String(const char* text)
{
    BeforeValue();
    Escaped(text);
}

void JsonWriter::RawValue(const char* text, size_t length)
{
    BeforeValue();
    Put(text, length);
}

void JsonWriter::BeginArray()
{
    Open('[');
}

void JsonWriter::EndArray()
{
    Close(']');
}

void JsonWriter::BeginObject()
{
    Open('{');
}

void JsonWriter::Key(const char* name)
{
    BeforeEntry();
    Escaped(name);
    if (m_layout == JsonLayout::Spaced)
        Put(": ", 2);
    else
        Put(':');
    m_afterKey = true;
}

void JsonWriter::EndObject()
{
    Close('}');
}

void JsonWriter::TakeString(RValue* result)
{
    if (m_size > size_t(INT32_MAX)) {
        RValue_SetSizedString(result, 0);
        return;
    }
    Put('\0');
    t_lastTextBytes = m_size;
    char* text = m_data;
    if (m_size < m_capacity / 2) {
        // A short text in room reserved for a longer one is copied out, and the room goes back whole for the next.
        if (char* copy = static_cast<char*>(MemoryManager::Alloc(m_size, __FILE__, __LINE__, false))) {
            std::memcpy(copy, m_data, m_size);
            MemoryManager::Free(m_data);
            text = copy;
        }
    } else if (m_capacity > m_size + kReserveSlack) {
        // The room past the text goes back but for the slack of a first reservation, so that the next text as long
        // fits the block this one leaves; a block of this size shrinks where it is.
        const size_t kept = m_size + kReserveSlack;
        if (char* shrunk = static_cast<char*>(MemoryManager::ReAlloc(m_data, kept, __FILE__, __LINE__, false)))
            text = shrunk;
    }
    RValue_SetTakenString(result, text, int32_t(m_size - 1));
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
}
