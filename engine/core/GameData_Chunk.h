// Chunks of the data file as every subsystem reads them: each subsystem reads its own chunk with these helpers,
// and a bad length, offset or count is a load error that names the chunk, the offset and what was expected.
//
// The data file is one image in memory, used in place (shell/Runner_Form.h finds it and walks its chunks). A
// chunk is a u32 tag (four letters read as one little-endian number), a u32 body length and the body. A string
// is referred to by the u32 offset (from the start of the image) of its first character; the text is
// NUL-terminated UTF-8 after a u32 length; 0 is no string. String references resolve in the image being read.
// Main thread only.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <unordered_set>

// The records one reading of a chunk has met, by their absolute positions. A data file names each record by one
// position; positions that name one record many times would have it read and built again at every naming, and the
// lists inside it multiply (packages x files x functions out of a few kilobytes), while positions that lead back to
// a record never end. A reading meets each record once, so what it builds stays within what the bytes describe.
class GameDataRecords {
public:
    // True the first time this reading meets the record at the position.
    bool First(uint32_t position) { return m_met.insert(position).second; }

private:
    std::unordered_set<uint32_t> m_met;
};

// One chunk as the passes hand it to a reader: its body lies inside the image.
struct GameDataChunk {
    uint32_t tag;
    uint32_t offset; // of the body, from the start of the image
    uint32_t length;
    uint8_t* body;
    // What the readers of this chunk have met since it was handed to them: every reader of the chunk, and every
    // helper it hands the chunk to, shares one set.
    mutable GameDataRecords met{};
};

// A reader of the chunk walk; false fails the load (the reader has reported why).
using GameDataChunkReader = bool (*)(const GameDataChunk& chunk);

// The tag as a number: "GEN8" is 0x384E4547.
constexpr uint32_t GameData_Tag(const char (&text)[5])
{
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}

// The tag as text for messages; bytes that are no printable letters show as "?".
struct GameDataTagText {
    char text[5];
    explicit GameDataTagText(uint32_t tag);
};

// --- containers: "FORM", u32 length, then chunks
// The size holds the container's header; otherwise reported ("the container").
bool GameData_ContainerHeaderFits(uint32_t size);
// Visits every chunk of a container image from offset 8 to its end, empty ones included; false (reported) when
// the image is shorter than the container's header or a chunk header or body runs past the end. The size check
// (stored length + 8) is the caller's.
bool GameData_WalkContainer(uint8_t* image, uint32_t size, const std::function<void(const GameDataChunk&)>& visit);

// --- the image being read (the loader sets it before each pass)
void GameData_SetImage(uint8_t* image, uint32_t size);
uint8_t* GameData_Image();
uint32_t GameData_ImageSize();
// The offset lies in the image and a NUL follows it before the end.
bool GameData_StringIsValid(uint32_t offset);
// The pointer lies in the image, from its first byte to its end (both included): texts and records found there are
// used in place and never freed.
bool GameData_ContainsPointer(const void* pointer);

// --- helpers for chunk readers
// True when bytes [0, end) of the body exist; otherwise reports a load error at the chunk's offset +
// its length, expecting `what`.
bool GameData_Require(const GameDataChunk& chunk, uint64_t end, const char* what);
// Reports "Data file error: chunk "TAG" at offset N: expected ..." on the diagnostics console.
void GameData_LoadError(const GameDataChunk& chunk, uint64_t offset, const char* expectedFormat, ...)
    __attribute__((format(printf, 3, 4)));
// The same report for a place that is no chunk ("a chunk header", ...).
void GameData_PlaceError(const char* where, uint64_t offset, const char* expectedFormat, ...)
    __attribute__((format(printf, 3, 4)));
// The record at absolute position `position` is met for the first time in this reading of the chunk; else reported at
// absolute offset `refAt` (the word that names it), expecting `what` that no other position names.
bool GameData_MeetRecord(const GameDataChunk& chunk, uint32_t position, uint64_t refAt, const char* what);
// Reads the string reference at body offset `at` (the caller has required the 4 bytes): null for 0, the
// text for an offset whose NUL-terminated text lies in the image; false (reported) for any other.
bool GameData_ReadString(const GameDataChunk& chunk, uint32_t at, const char** text);
uint16_t GameData_U16(const uint8_t* p);
uint32_t GameData_U32(const uint8_t* p);
uint64_t GameData_U64(const uint8_t* p);
float GameData_F32(const uint8_t* p);

// A chunk's body read with checks: a failed check is reported (the chunk, the offset, what was expected). Offsets are
// body offsets; the readers of values take ones the caller has checked.
struct GameDataReader {
    const GameDataChunk& chunk;

    uint32_t U32(uint32_t at) const { return GameData_U32(chunk.body + at); }
    int32_t I32(uint32_t at) const { return int32_t(GameData_U32(chunk.body + at)); }
    uint16_t U16(uint32_t at) const { return GameData_U16(chunk.body + at); }
    float F32(uint32_t at) const { return GameData_F32(chunk.body + at); }
    // Bytes [at, at + bytes) of the body exist; else reported at `at`.
    bool Holds(uint32_t at, uint64_t bytes, const char* what) const;
    // The absolute reference stored at body offset refAt names `bytes` bytes inside the chunk, a record this reading of
    // the chunk meets for the first time (GameData_MeetRecord): their body offset.
    bool Refers(uint32_t refAt, uint64_t bytes, const char* what, uint32_t* out) const;
};
