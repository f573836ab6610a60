// The binary form of values, in which saved games store script values. Little-endian, through the buffer's typed
// operations:
//   kind word                 u32 (read back as s32), marker bits included
//   number, bool              f64 payload
//   string                    text and NUL; a string without text is written as the one-character text 0x04
//   array                     s32 count, then each element in this form (no record: count 0)
//   ptr, int64, ref           u64 payload
//   int32                     s32
//   anything else             nothing more: objects, accessors and the other kinds keep only their kind
// The kind word is compared whole: a word with marker bits writes nothing after it. The flags word is not stored.
// An array that holds itself has no finite form: where an array meets itself again the writer writes undefined,
// and so it does for arrays nested deeper than RVALUE_BUFFER_MAX_DEPTH, the deepest nesting the reader takes.
// Main thread only.
#pragma once

#include <cstdint>

class IBuffer;
struct RValue;

constexpr int32_t RVALUE_BUFFER_MAX_DEPTH = 256;

void RValue_ToBuffer(const RValue* value, IBuffer* buffer);
// Reads one value at the buffer's position into value, whose old content is overwritten without release (pass a
// fresh or undefined value); its flags word is kept. A kind outside 0..15 ends the read with a null payload:
// an object or accessor comes back as its kind with no object. False for a form no writer makes - a negative
// array count, a count larger than the bytes left, or nesting deeper than RVALUE_BUFFER_MAX_DEPTH. The value is
// then still whole: an array keeps the elements read so far, the rest reading as the number 0.
bool RValue_FromBuffer(RValue* value, IBuffer* buffer);
