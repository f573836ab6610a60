/*
 * Turns a script value into bytes and back by walking it recursively: a kind word goes first and
 * decides which payload follows. The writer's and the reader's switch must stay in step, since the
 * form has no lengths or tags by which a reader could find its place again. Writer and reader both
 * bound the nesting of arrays, the writer by the path of open arrays and the reader by a depth
 * count.
 */
#include "data/RValue_Buffer.h"

#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/RefArray.h"
#include "data/IBuffer.h"

#include <algorithm>
#include <vector>

namespace {

// Every element takes at least its kind word.
constexpr int64_t kSmallestValueBytes = 4;
constexpr uint32_t kLargestKind = VALUE_REF;

void WriteNumber(IBuffer* buffer, int32_t type, double number)
{
    RValue scratch;
    RValue_InitReal(&scratch, number);
    buffer->Write(type, &scratch);
}

// Kept apart from WriteNumber because a double holds whole numbers exactly only up to 2^53: 2^53 +
// 1 would be stored as 2^53.
void WritePayload64(IBuffer* buffer, int64_t payload)
{
    RValue scratch;
    RValue_InitInt64(&scratch, payload);
    buffer->Write(BUFFER_U64, &scratch);
}

// The arrays on the way from the value being written down to the current one.
using ArrayPath = std::vector<const RefArray*>;

void WriteValue(const RValue* value, IBuffer* buffer, ArrayPath& path);

// The path holds only the arrays still open above this one, so an array that appears twice side by
// side is written in full both times; only one that contains itself is cut.
void WriteArray(const RValue* value, IBuffer* buffer, ArrayPath& path)
{
    const RefArray* array = value->arr;
    bool repeat = array && std::find(path.begin(), path.end(), array) != path.end();
    // The outermost array meets an empty path, so 256 nested arrays are written and the 257th
    // becomes undefined. The reader refuses at the same depth, so what is written here can be read
    // back.
    if (repeat || path.size() >= size_t(RVALUE_BUFFER_MAX_DEPTH)) {
        WriteNumber(buffer, BUFFER_U32, VALUE_UNDEFINED);
        return;
    }
    WriteNumber(buffer, BUFFER_U32, value->kind);
    int32_t count = array ? array->length : 0;
    WriteNumber(buffer, BUFFER_S32, count);
    path.push_back(array);
    for (int32_t i = 0; i < count; ++i)
        WriteValue(&array->items[i], buffer, path);
    // Pairs with the push above; left out, a later sibling that shares this array would pass for a
    // cycle.
    path.pop_back();
}

void WriteValue(const RValue* value, IBuffer* buffer, ArrayPath& path)
{
    if (value->kind == VALUE_ARRAY) {
        WriteArray(value, buffer, path);
        return;
    }
    WriteNumber(buffer, BUFFER_U32, value->kind);
    switch (value->kind) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
        WriteNumber(buffer, BUFFER_F64, value->val);
        break;
    case VALUE_STRING:
        buffer->WriteString(value->str ? value->str->text : nullptr);
        break;
    case VALUE_PTR:
    case VALUE_INT64:
    case VALUE_REF:
        WritePayload64(buffer, value->v64);
        break;
    case VALUE_INT32:
        WriteNumber(buffer, BUFFER_S32, value->v32);
        break;
    default:
        break;
    }
}

// A field read past the end is 0.
int64_t ReadPayload64(IBuffer* buffer)
{
    RValue scratch;
    RValue_InitUnset(&scratch);
    return buffer->Read(BUFFER_U64, &scratch) == BUFFER_OK ? scratch.v64 : 0;
}

double ReadNumber(IBuffer* buffer)
{
    RValue scratch;
    RValue_InitUnset(&scratch);
    return buffer->Read(BUFFER_F64, &scratch) == BUFFER_OK ? scratch.val : 0;
}

bool ReadValue(RValue* value, IBuffer* buffer, int32_t depth);

bool ReadArray(RValue* value, IBuffer* buffer, int32_t depth)
{
    // The array is attached before the checks, so a refused count still leaves the value with a
    // valid, empty array.
    value->arr = Array_Create();
    int32_t count = buffer->ReadS32();
    // Tested before the array is sized: with 40 bytes left at most 10 elements can follow, so a
    // damaged count of 1000 is refused without reserving memory for it.
    if (count < 0 || count > buffer->BytesLeft() / kSmallestValueBytes || depth >= RVALUE_BUFFER_MAX_DEPTH)
        return false;
    RefArray* array = value->arr;
    Array_SetLength(array, count);
    if (array->length != count)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        if (!ReadValue(&array->items[i], buffer, depth + 1))
            return false;
    }
    return true;
}

bool ReadValue(RValue* value, IBuffer* buffer, int32_t depth)
{
    // Cleared first, so a kind that has no payload, such as an object, does not keep stale bits as
    // its pointer.
    value->v64 = 0;
    value->kind = uint32_t(buffer->ReadS32());
    if (value->kind > kLargestKind)
        return true;
    switch (value->kind) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
        value->val = ReadNumber(buffer);
        return true;
    case VALUE_STRING: {
        // Kept across RValue_InitString and put back below, so the caller's flags survive a string
        // as they do the other kinds.
        uint32_t flags = value->flags;
        char* text = buffer->ReadString();
        RValue_InitString(value, text ? text : "");
        MemoryManager::Free(text);
        value->flags = flags;
        return true;
    }
    case VALUE_ARRAY:
        return ReadArray(value, buffer, depth);
    case VALUE_PTR:
    case VALUE_INT64:
    case VALUE_REF:
        value->v64 = ReadPayload64(buffer);
        return true;
    case VALUE_INT32:
        value->v32 = buffer->ReadS32();
        return true;
    default:
        return true;
    }
}

} // namespace

void RValue_ToBuffer(const RValue* value, IBuffer* buffer)
{
    ArrayPath path;
    WriteValue(value, buffer, path);
}

bool RValue_FromBuffer(RValue* value, IBuffer* buffer)
{
    return ReadValue(value, buffer, 0);
}
