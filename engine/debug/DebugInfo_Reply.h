// Writing the remote debugger's replies: little-endian values appended at a reply buffer's position (a grow buffer
// grows to take them), and the text field: u32 length + 1, the text and its NUL. Main thread only.
#pragma once

#include <cstdint>

class IBuffer;

void DebugReply_Bytes(IBuffer* reply, const void* bytes, uint32_t count);
void DebugReply_U16(IBuffer* reply, uint16_t value);
void DebugReply_U32(IBuffer* reply, uint32_t value);
void DebugReply_S32(IBuffer* reply, int32_t value);
void DebugReply_U64(IBuffer* reply, uint64_t value);
void DebugReply_F32(IBuffer* reply, float value);
// A null text is written as the empty text.
void DebugReply_Text(IBuffer* reply, const char* text);
// The u32 at a byte offset of what was written (a length placeholder, patched once the reply is whole).
void DebugReply_PatchU32(IBuffer* reply, int32_t offset, uint32_t value);
