/*
 * Appends values in little-endian order to one growing buffer and leaves zeros wherever a number
 * is not known yet. EndChunk patches a chunk's length; Finish patches the string references and
 * the container length. Before Finish, the string chunk's writer has to walk Strings() and report
 * each text's offset through PlaceString.
 */
#include "Writer.h"

#include <cstring>
#include <stdexcept>

namespace datafile {

Writer::Writer()
{
    Bytes("FORM", 4);
    U32(0);
}

void Writer::BeginChunk(std::string_view tag)
{
    // Chunks cannot nest, because a single m_chunkStart remembers the open length field.
    if (m_inChunk)
        throw std::logic_error("chunk begun inside another chunk");
    if (tag.size() != 4)
        throw std::logic_error("a chunk tag has four letters");
    Bytes(tag.data(), 4);
    m_chunkStart = m_bytes.size();
    U32(0);
    m_inChunk = true;
}

void Writer::EndChunk()
{
    if (!m_inChunk)
        throw std::logic_error("no chunk to end");
    // The length covers the body alone. With the tag at 8, the length field is at 12 and the body
    // starts at 16; ending at 26 gives 26 - 12 - 4 = 10.
    PatchU32(uint32_t(m_chunkStart), uint32_t(m_bytes.size() - m_chunkStart - 4));
    m_inChunk = false;
}

void Writer::U8(uint8_t value)
{
    m_bytes.push_back(value);
}

void Writer::U16(uint16_t value)
{
    U8(uint8_t(value));
    U8(uint8_t(value >> 8));
}

void Writer::U32(uint32_t value)
{
    U16(uint16_t(value));
    U16(uint16_t(value >> 16));
}

void Writer::I32(int32_t value)
{
    U32(uint32_t(value));
}

void Writer::U64(uint64_t value)
{
    U32(uint32_t(value));
    U32(uint32_t(value >> 32));
}

void Writer::F32(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    U32(bits);
}

void Writer::Bytes(const void* data, size_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), p, p + length);
}

void Writer::Zeros(size_t count)
{
    m_bytes.insert(m_bytes.end(), count, 0);
}

uint32_t Writer::Position() const
{
    return uint32_t(m_bytes.size());
}

void Writer::PatchU32(uint32_t at, uint32_t value)
{
    WriteU32(m_bytes, at, value);
}

// The index is shared by m_strings and m_stringOffsets, which must grow together. A repeated text
// gets its first index back, so all its references resolve to one offset.
size_t Writer::Intern(std::string_view text)
{
    auto found = m_stringIndex.find(text);
    if (found != m_stringIndex.end())
        return found->second;
    m_strings.emplace_back(text);
    m_stringOffsets.push_back(0);
    m_stringIndex.emplace(std::string(text), m_strings.size() - 1);
    return m_strings.size() - 1;
}

void Writer::StringRef(std::string_view text)
{
    // The position must be taken before the zero is written, so that it names the placeholder
    // itself.
    m_stringSlots.emplace_back(Position(), Intern(text));
    U32(0);
}

void Writer::AddString(std::string_view text)
{
    Intern(text);
}

void Writer::PlaceString(size_t index, uint32_t offset)
{
    m_stringOffsets.at(index) = offset;
}

std::vector<uint8_t> Writer::Finish()
{
    if (m_inChunk)
        throw std::logic_error("a chunk is still open");
    for (const auto& [slot, index] : m_stringSlots) {
        // Zero can mark "not placed" because the container header occupies offsets 0 to 7. Texts
        // added without a reference are not checked.
        if (m_stringOffsets[index] == 0)
            throw std::logic_error("string \"" + m_strings[index] + "\" is referred to but never placed");
        PatchU32(slot, m_stringOffsets[index]);
    }
    // The tag and the length field, 8 bytes together, are left out of the container length.
    PatchU32(4, uint32_t(m_bytes.size() - 8));
    return m_bytes;
}

uint32_t ReadU32(const std::vector<uint8_t>& bytes, size_t at)
{
    return uint32_t(bytes.at(at)) | uint32_t(bytes.at(at + 1)) << 8 | uint32_t(bytes.at(at + 2)) << 16 |
           uint32_t(bytes.at(at + 3)) << 24;
}

void WriteU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.at(at + size_t(i)) = uint8_t(value >> (8 * i));
}

} // namespace datafile
