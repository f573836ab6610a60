// Writes data files: the "FORM" container, chunks in the order they are written, strings referred to
// by the absolute offset of their first character, and references filled in when the file is finished.
// Test fixtures, benchmarks and the game's packer build their files with it; a chunk's own layout lives
// in its Chunk_<TAG> writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace datafile {

class Writer {
public:
    Writer();

    // A chunk: BeginChunk writes the tag and a length that EndChunk fills in.
    void BeginChunk(std::string_view tag);
    void EndChunk();

    void U8(uint8_t value);
    void U16(uint16_t value);
    void U32(uint32_t value);
    void I32(int32_t value);
    void U64(uint64_t value);
    void F32(float value);
    void Bytes(const void* data, size_t length);
    void Zeros(size_t count);
    // Offset of the next byte from the start of the file.
    uint32_t Position() const;
    void PatchU32(uint32_t at, uint32_t value);

    // A u32 slot that Finish fills with the offset of the text's first character in the string chunk.
    void StringRef(std::string_view text);
    // Adds the text to the strings without referring to it.
    void AddString(std::string_view text);

    // For the string chunk's writer: the strings in the order they were first named, and where each
    // text's first character was put.
    const std::vector<std::string>& Strings() const { return m_strings; }
    void PlaceString(size_t index, uint32_t offset);

    // The file's bytes: the container length and every reference filled in. Throws std::logic_error
    // when a chunk is still open or a referred string was never placed.
    std::vector<uint8_t> Finish();

private:
    size_t Intern(std::string_view text);

    std::vector<uint8_t> m_bytes;
    size_t m_chunkStart = 0;
    bool m_inChunk = false;
    std::vector<std::string> m_strings;
    std::map<std::string, size_t, std::less<>> m_stringIndex;
    std::vector<uint32_t> m_stringOffsets; // 0 until placed
    std::vector<std::pair<uint32_t, size_t>> m_stringSlots;
};

// A table of slots, the body of several chunks: u32 count N, N u32 record positions (absolute; 0 for an empty slot),
// then each present slot's record as `record`(writer, value) writes it.
template <typename T, typename Record>
void WriteSlots(Writer& writer, const std::vector<std::optional<T>>& slots, Record record)
{
    writer.U32(uint32_t(slots.size()));
    const uint32_t list = writer.Position();
    writer.Zeros(4 * slots.size());
    for (size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i])
            continue;
        writer.PatchU32(list + uint32_t(4 * i), writer.Position());
        record(writer, *slots[i]);
    }
}

// Little-endian helpers for tests that take a finished file apart or spoil it on purpose.
uint32_t ReadU32(const std::vector<uint8_t>& bytes, size_t at);
void WriteU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value);

} // namespace datafile
