/*
 * Reads a record's words in sequence, each checked by Need before the image is touched, with a
 * sticky failure that lets a caller test failed once after several reads.
 */
#include "sequences/Sequence_Cursor.h"

SequenceCursor::SequenceCursor(const GameDataChunk& c, uint64_t position)
    : chunk(c), at(position), end(uint64_t(c.offset) + c.length)
{
}

bool SequenceCursor::Need(uint64_t bytes, const char* what)
{
    if (failed)
        return false;
    // Testing at <= end first keeps the unsigned end - at from wrapping: with at 96 and end 100, 4
    // bytes pass and 5 fail.
    if (at <= end && bytes <= end - at)
        return true;
    Fail(what);
    return false;
}

void SequenceCursor::Fail(const char* expected)
{
    if (failed)
        return;
    failed = true;
    GameData_LoadError(chunk, at, "%s inside the chunk, which ends at %llu", expected,
                       static_cast<unsigned long long>(end));
}

uint32_t SequenceCursor::U32(const char* what)
{
    if (!Need(4, what))
        return 0;
    const uint32_t value = GameData_U32(GameData_Image() + at);
    at += 4;
    return value;
}

float SequenceCursor::F32(const char* what)
{
    if (!Need(4, what))
        return 0;
    const float value = GameData_F32(GameData_Image() + at);
    at += 4;
    return value;
}

const char* SequenceCursor::Text(const char* what)
{
    // U32 moves past the word, so its position is kept for the error.
    const uint64_t wordAt = at;
    const uint32_t offset = U32(what);
    // Null alone doesn't tell an absent text from a failed read; failed does.
    if (failed || offset == 0)
        return nullptr;
    if (GameData_StringIsValid(offset))
        return reinterpret_cast<const char*>(GameData_Image() + offset);
    failed = true;
    GameData_LoadError(chunk, wordAt, "%s: a text offset inside the file, found %u", what, offset);
    return nullptr;
}

void SequenceCursor::Align(const char* what)
{
    // 13 rounds up to 16, needing 3 bytes; 16 stays.
    const uint64_t aligned = (at + 3) & ~uint64_t(3);
    if (Need(aligned - at, what))
        at = aligned;
}
