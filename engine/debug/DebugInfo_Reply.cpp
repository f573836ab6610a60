/*
 * Appends values to a debugger reply as raw bytes: the typed writers and the text field go through
 * DebugReply_Bytes, while DebugReply_PatchU32 overwrites bytes already written and appends
 * nothing.
 */
#include "debug/DebugInfo_Reply.h"

#include "data/IBuffer.h"

#include <cstring>

void DebugReply_Bytes(IBuffer* reply, const void* bytes, uint32_t count)
{
    if (count > 0)
        reply->WriteArray(BUFFER_U8, static_cast<const uint8_t*>(bytes), int32_t(count));
}

void DebugReply_U16(IBuffer* reply, uint16_t value)
{
    DebugReply_Bytes(reply, &value, sizeof value);
}

void DebugReply_U32(IBuffer* reply, uint32_t value)
{
    DebugReply_Bytes(reply, &value, sizeof value);
}

void DebugReply_S32(IBuffer* reply, int32_t value)
{
    DebugReply_Bytes(reply, &value, sizeof value);
}

void DebugReply_U64(IBuffer* reply, uint64_t value)
{
    DebugReply_Bytes(reply, &value, sizeof value);
}

void DebugReply_F32(IBuffer* reply, float value)
{
    DebugReply_Bytes(reply, &value, sizeof value);
}

void DebugReply_Text(IBuffer* reply, const char* text)
{
    const char* given = text ? text : "";
    auto length = uint32_t(std::strlen(given));
    // The NUL is counted: "ok" is sent as 3 and then three bytes.
    DebugReply_U32(reply, length + 1);
    DebugReply_Bytes(reply, given, length + 1);
}

void DebugReply_PatchU32(IBuffer* reply, int32_t offset, uint32_t value)
{
    // All four bytes must lie in the used part; otherwise nothing is written.
    if (offset >= 0 && int64_t(offset) + 4 <= reply->m_usedSize)
        std::memcpy(reply->m_data + offset, &value, sizeof value);
}
