/*
 * Stores the virtual key table as typed values and rebuilds it in two steps. Both directions walk
 * the same kWords list, so the order of a record's words cannot differ between writing and
 * reading. Reads go through BlockReader, where the first failure sticks, so one test after a run
 * of reads covers them all. A block is gathered in a local state and reaches the caller's state
 * only when whole; the live table changes only in the apply step.
 */
#include "input/IO_SavedState.h"

#include "core/RValue.h"
#include "data/IBuffer.h"

#include <cstdio>
#include <utility>

IO_VirtualKeyTable g_IOVirtualKeys;

namespace {

// Reads typed values and keeps the offset of the first one the buffer could not give.
struct BlockReader {
    IBuffer& buffer;
    // Stays -1 as long as no read has failed.
    int32_t failedAt = -1;

    int32_t Next(int32_t type)
    {
        // After a failure nothing more is read, so failedAt keeps the offset of the first value
        // that was missing, and the later fields come out as 0.
        if (failedAt >= 0)
            return 0;
        // Taken before the read, so the error names where the value should have begun.
        const int32_t offset = buffer.m_position;
        RValue value;
        RValue_InitUnset(&value);
        const bool read = buffer.Read(type, &value) == BUFFER_OK;
        const int32_t number = read ? int32_t(RValue_ToReal(&value)) : 0;
        RValue_Free(&value);
        if (!read)
            failedAt = offset;
        return number;
    }
};

void Put(IBuffer& buffer, int32_t type, int32_t number)
{
    RValue value;
    RValue_InitReal(&value, number);
    buffer.Write(type, &value);
}

bool Refuse(std::string& error, const char* cause, int32_t offset)
{
    char text[160];
    std::snprintf(text, sizeof text, "input block: %s at byte %d", cause, offset);
    error = text;
    return false;
}

// The ten s32 fields after flags and index, in the block's order.
constexpr int32_t IO_VirtualKey::*kWords[] = {
    &IO_VirtualKey::left,      &IO_VirtualKey::top,       &IO_VirtualKey::right, &IO_VirtualKey::bottom,
    &IO_VirtualKey::width,     &IO_VirtualKey::height,    &IO_VirtualKey::reserved0,
    &IO_VirtualKey::reserved1, &IO_VirtualKey::key,       &IO_VirtualKey::selector,
};

bool ReadKey(BlockReader& reader, IO_VirtualKey& key, std::string& error)
{
    const int32_t start = reader.buffer.m_position;
    // The s16 is signed in the block; the cast back to 16 bits restores the saved pattern, for
    // example 65535 is written as -1 and reads as 65535 again.
    key.flags = uint16_t(reader.Next(BUFFER_S16));
    key.index = uint16_t(reader.Next(BUFFER_S16));
    for (int32_t IO_VirtualKey::*word : kWords)
        key.*word = reader.Next(BUFFER_S32);
    // Must come before the selector test: a record cut short leaves its selector 0, which that
    // test would accept.
    if (reader.failedAt >= 0)
        return Refuse(error, "a virtual key record is cut short", reader.failedAt);
    // The offset reported here is the record's first byte, not that of the selector itself.
    if (key.selector < 0 || key.selector > kVirtualKeyLastSelector)
        return Refuse(error, "a virtual key's button selector lies outside 0..50", start);
    return true;
}

} // namespace

void IO_SaveState(IBuffer& buffer)
{
    Put(buffer, BUFFER_S32, kIO_SavedStateMagic);
    Put(buffer, BUFFER_S32, g_IOVirtualKeys.count);
    // Entries at or past the count are not written; a load leaves them zeroed.
    for (int32_t i = 0; i < g_IOVirtualKeys.count; ++i) {
        const IO_VirtualKey& key = g_IOVirtualKeys.keys[i];
        Put(buffer, BUFFER_S16, int16_t(key.flags));
        Put(buffer, BUFFER_S16, int16_t(key.index));
        for (int32_t IO_VirtualKey::*word : kWords)
            Put(buffer, BUFFER_S32, key.*word);
    }
}

bool IO_ReadSavedState(IBuffer& buffer, IO_SavedState& out, std::string& error)
{
    BlockReader reader{buffer};
    const int32_t start = buffer.m_position;
    const int32_t magic = reader.Next(BUFFER_S32);
    if (reader.failedAt >= 0)
        return Refuse(error, "the buffer ends before the block", reader.failedAt);
    if (magic != kIO_SavedStateMagic)
        return Refuse(error, "the block does not begin with 854", start);
    const int32_t countAt = buffer.m_position;
    const int32_t count = reader.Next(BUFFER_S32);
    if (reader.failedAt >= 0)
        return Refuse(error, "the buffer ends before the virtual key count", reader.failedAt);
    // Guards the loop below, which uses the count to index the fixed array of 128 entries.
    if (count < 0 || count > kVirtualKeyCount)
        return Refuse(error, "the virtual key count lies outside 0..128", countAt);
    IO_SavedState state{};
    state.virtualKeys.count = count;
    for (int32_t i = 0; i < count; ++i) {
        // Leaving here drops the local state, so out keeps what it held before the call.
        if (!ReadKey(reader, state.virtualKeys.keys[i], error))
            return false;
    }
    out = state;
    return true;
}

void IO_ApplySavedState(IO_SavedState&& state)
{
    // Replaces the count together with the keys, so afterwards valid indices end at the saved
    // count, which may be below 128.
    g_IOVirtualKeys = state.virtualKeys;
}

bool IO_LoadState(IBuffer& buffer, std::string& error)
{
    IO_SavedState state;
    if (!IO_ReadSavedState(buffer, state, error))
        return false;
    IO_ApplySavedState(std::move(state));
    return true;
}
