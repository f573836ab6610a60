/*
 * Keeps the scripts' vertex buffers in a table of slots and supplies the builtins that create,
 * fill, freeze, submit and delete them. Vertices arrive through vertex_begin, the writers and
 * vertex_end, or by a copy from a byte buffer or another vertex buffer; both ways leave the layout
 * in lastFormat, which a submit draws with. A submit draws a frozen buffer from its GPU buffer,
 * large data submitted again unchanged from a GPU copy, and other data through the batch. Code
 * that alters the data has to go through VertexBuffer_Changed, or a later submit could draw a
 * stale GPU copy.
 */
#include "render/VertexBuffer.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "data/Buffer_Manager.h"
#include "render/GR_Batch.h"
#include "render/GR_D3D.h"
#include "render/GR_D3D_Texture.h"
#include "render/GR_TexturePage.h"
#include "render/Shader.h"
#include "render/VertexFormat.h"
#include "script/Builtin_Args.h"
#include "script/Code_Function.h"
#include "script/Script_Error.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace {

// Resizes the CPU data to exactly the given bytes, downwards too. On false the buffer keeps its
// pointer and capacity, so a caller must stop before writing past the old size.
bool VertexBuffer_SetCapacity(VertexBuffer* buffer, uint64_t bytes);

// Offset 0 and a negative count: the byte buffer's used bytes, as many vertices as they hold whole; otherwise
// count vertices from the offset, taken by IBuffer_CopyMemoryRange's rules (clamped, or wrapped round a wrap
// buffer). The data is resized to exactly the bytes; the format becomes the buffer's last.
void VertexBuffer_FillFromBuffer(VertexBuffer* buffer, const IBuffer* source, uint32_t format, int64_t offset,
                                 int64_t count);

// Frees the CPU data, the GPU buffer and the record, then empties the slot; an id without a live
// buffer is ignored.
void VertexBuffer_Delete(int32_t id);
void VertexBuffer_Changed(VertexBuffer* buffer);

// In writingFormat it means that no vertex_begin is open; in lastFormat, that the buffer has no
// finished data to submit.
constexpr uint32_t kNoFormat = 0xFFFFFFFF;
// In bytes. At a stride of 24 it holds 1365 whole vertices (32760 bytes) before a writer has to
// grow it.
constexpr uint32_t kDefaultSize = 32768;
// In bytes, the floor for the first allocation of vertex_create_buffer_ext and
// vertex_create_buffer_from_buffer.
constexpr uint32_t kMinimumSize = 256;
// Below this, copying into the batch (where the vertices may share a draw) costs less than a draw of their own.
constexpr uint32_t kInPlaceBytes = 0x4000;

// Owns the buffers. The index is the id that scripts hold; a null entry is a free slot which
// VertexBuffer_Create hands out again, so an old id can come to name a newer buffer.
std::vector<VertexBuffer*> g_buffers;

// Makes room for at least one more stride, and half the capacity on top, so that a long run of
// writes reallocates seldom.
bool Grow(VertexBuffer* buffer, uint32_t stride)
{
    // Summed in 64 bits so that a large capacity cannot wrap; SetCapacity then refuses what passes
    // 32 bits. Example: capacity 32768 and stride 24 give 32768 + 24 + 16384 = 49176.
    const uint64_t grown = uint64_t(buffer->capacity) + stride + buffer->capacity / 2;
    return VertexBuffer_SetCapacity(buffer, grown);
}

// --- Checked writers

struct WriterRow {
    const char* name;
    // Counts the buffer argument too, so vertex_position has 3: the buffer and two coordinates.
    int32_t argc;
    // Must equal the type of a format element for the writer to fill it. It also picks the
    // conversion in ElementBytes: 5 is one packed colour word, 6 is four single bytes, the others
    // are floats.
    int32_t type;
    int32_t usage; // 0: any usage
};

// The row index is the template argument of both writer families, so the order here ties in with
// kWriterRows and kFastWriters. The colour and argb writers share type and usage; only their
// argument count tells them apart.
const WriterRow kWriters[] = {
    {"vertex_position", 3, 2, 1},  {"vertex_position_3d", 4, 3, 1}, {"vertex_normal", 4, 3, 3},
    {"vertex_texcoord", 3, 2, 4},  {"vertex_colour", 3, 5, 2},      {"vertex_color", 3, 5, 2},
    {"vertex_argb", 2, 5, 2},      {"vertex_float1", 2, 1, 0},      {"vertex_float2", 3, 2, 0},
    {"vertex_float3", 4, 3, 0},    {"vertex_float4", 5, 4, 0},      {"vertex_ubyte4", 5, 6, 0},
};

// The element's bytes from the writer's arguments (after the buffer).
uint32_t ElementBytes(size_t writer, RValue* args, uint8_t out[16])
{
    const WriterRow& row = kWriters[writer];
    if (row.type == 5) {
        uint32_t word = ZZGU32(args, 1);
        // Three arguments mean that alpha comes apart from the colour; with two, the word is
        // stored as given, its top byte included.
        if (row.argc == 3) {
            // Alpha is scaled and cut, not rounded: 0.5 gives 127.5 and so 127, 1 gives 255. A
            // larger value stops at 255 and a negative one at 0, so the shift below cannot spill
            // out of the top byte.
            const float product = ZZGF(args, 2) * 255.0f;
            const uint32_t alpha = product >= 256.0f ? 255 : product < 0.0f ? 0 : uint32_t(product);
            // The top byte of the colour argument is dropped in favour of the alpha: colour
            // 0x0000FF with alpha 127 becomes 0x7F0000FF.
            word = (word & 0xFFFFFF) | alpha << 24;
        }
        std::memcpy(out, &word, 4);
        return 4;
    }
    if (row.type == 6) {
        // Each argument keeps its low 8 bits and is not clamped: 255 stays 255, 256 becomes 0.
        for (int i = 0; i < 4; ++i)
            out[i] = uint8_t(ZZGU32(args, 1 + i));
        return 4;
    }
    // The type decides how many floats are read, which must agree with the row's argc. The
    // callers' 16 bytes have room for four.
    const int32_t components = int32_t(VertexFormat_ElementComponents(row.type));
    for (int32_t i = 0; i < components; ++i) {
        const float value = ZZGF(args, 1 + i);
        std::memcpy(out + 4 * i, &value, 4);
    }
    return uint32_t(4 * components);
}

// Finds the element to fill by type and usage, not by call order, and puts the bytes at that
// element's own offset. writePosition stays at the start of the vertex until writtenBits covers
// the whole format, and only then moves on by a stride.
template <size_t W>
void F_WriterChecked(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    const WriterRow& row = kWriters[W];
    RValue_InitReal(&result, 0);
    if (argc != row.argc) {
        Runtime_Error("VERTEX BUILDER: Illegal argument count");
        return;
    }
    VertexBuffer* buffer = VertexBuffer_Get(Arg_GetRefChecked(args, 0, kRefVertexBuffer, nullptr, true, false));
    // A frozen buffer has given up its CPU data, so there is nothing left to write into.
    if (!buffer || buffer->frozen) {
        Runtime_Error("VERTEX BUILDER: Illegal vertex buffer specified.");
        return;
    }
    if (buffer->writingFormat == kNoFormat) {
        Runtime_Error("VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
        return;
    }
    const VertexFormat* format = VertexFormat_Find(buffer->writingFormat);
    if (!format) {
        Runtime_Error("VERTEX BUILDER: vertex format invalid\n\n");
        return;
    }
    // Room is checked at the first element of a vertex only, and for the whole stride; the
    // remaining elements of that vertex then fit without another check.
    if (buffer->writtenBits == 0 && uint64_t(buffer->capacity) < uint64_t(buffer->writePosition) + format->stride &&
        !Grow(buffer, format->stride)) {
        Runtime_Error("VERTEX BUILDER: Illegal vertex buffer specified.");
        return;
    }
    // Takes the first matching element not yet written in this vertex. With two texture
    // coordinates in the format, the first vertex_texcoord fills the first and the second call the
    // second. The matched flag separates a format without such an element from one whose matching
    // elements are used up.
    const VertexFormatElement* taken = nullptr;
    bool matched = false;
    for (const VertexFormatElement& element : format->elements) {
        if (element.type != row.type || (row.usage != 0 && element.usage != row.usage))
            continue;
        matched = true;
        if (!(uint32_t(buffer->writtenBits) & element.bit)) {
            taken = &element;
            break;
        }
    }
    if (!taken) {
        Runtime_Error(matched ? "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"
                              : "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
        return;
    }
    // Warns once for each skipped element whose bit is lower than the one taken, which relies on
    // bits rising in declaration order. The write still goes ahead, since the element's offset
    // puts it in the right place. Writers with usage 0 are not checked.
    if (row.usage != 0) {
        for (const VertexFormatElement& element : format->elements) {
            if (element.bit < taken->bit && !(uint32_t(buffer->writtenBits) & element.bit))
                g_ReleaseConsole.Output("warning - %s - vertex buffer is being filled out of order, should be filled "
                                        "in same order as format declaration\n",
                                        row.name);
        }
    }
    buffer->writtenBits |= int32_t(taken->bit);
    uint8_t bytes[16];
    const uint32_t length = ElementBytes(W, args, bytes);
    std::memcpy(buffer->data + buffer->writePosition + taken->offset, bytes, length);
    // The vertex counts once every element has its bit: with bits 1, 2 and 4 the mask must reach
    // 7, in whatever order they came.
    if (uint32_t(buffer->writtenBits) == format->elementBits) {
        buffer->writtenBits = 0;
        ++buffer->vertexCount;
        buffer->writePosition += format->stride;
    }
}

// Release mode: the caller guarantees a live buffer being written, in format order; the data still never
// overflows.
template <size_t W>
void F_WriterFast(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // The id of a reference is read straight from the value, without the type check that the
    // checked writers make.
    VertexBuffer* buffer = VertexBuffer_Get(int32_t(args[0].Kind() == VALUE_REF ? args[0].v32 : ZZGI32(args, 0)));
    const VertexFormat* format = buffer ? VertexFormat_Find(buffer->writingFormat) : nullptr;
    if (!format || buffer->frozen)
        return;
    uint8_t bytes[16];
    const uint32_t length = ElementBytes(W, args, bytes);
    // writePosition may stand inside a vertex here, as it moves with each element. Asking for a
    // full stride from there is more than the rest of the vertex needs, and the max covers an
    // element longer than the stride.
    if (uint64_t(buffer->capacity) < uint64_t(buffer->writePosition) + std::max(format->stride, length) &&
        !Grow(buffer, std::max(format->stride, length)))
        return;
    // Elements are laid end to end with no look at their offsets, which is why the calls must
    // follow the format's order.
    std::memcpy(buffer->data + buffer->writePosition, bytes, length);
    buffer->writePosition += length;
    // Progress is a count of calls against the elementCount set by VertexBuffer_Begin, not a bit
    // mask. The checked writers use writtenBits and a writePosition fixed at the vertex start, so
    // the two families must not be mixed within one vertex.
    if (++buffer->elementsWritten >= buffer->elementCount) {
        ++buffer->vertexCount;
        buffer->elementsWritten = 0;
    }
}

// --- Buffer life

int32_t BufferArg(RValue* args, int n)
{
    return Arg_GetRefChecked(args, n, kRefVertexBuffer, nullptr, true, false);
}

// Packs the reference with its type in the upper 32 bits and the id in the lower ones.
void ReturnRef(RValue& result, int32_t id)
{
    RValue_InitUnset(&result);
    result.kind = VALUE_REF;
    // The unsigned cast keeps an id of -1 from sign-extending over the type: the low half becomes
    // 0xFFFFFFFF and the upper half still holds kRefVertexBuffer.
    result.v64 = (int64_t(kRefVertexBuffer) << 32) | uint32_t(id);
}

void F_CreateBuffer(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue*)
{
    if (argc != 0) {
        Runtime_Error("vertex_create_buffer: Illegal argument count");
        return;
    }
    ReturnRef(result, VertexBuffer_Create(kDefaultSize));
}

void F_CreateBufferExt(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // A request for 100 bytes gets 256; larger sizes are taken as they are.
    ReturnRef(result, VertexBuffer_Create(std::max(ZZGU32(args, 0), kMinimumSize)));
}

// After a copy into the data: no element being written, the vertices up to the copy's end counted.
void SetFilled(VertexBuffer* buffer, uint64_t end, uint32_t stride)
{
    VertexBuffer_Changed(buffer);
    buffer->writtenBits = 0;
    buffer->writingFormat = kNoFormat;
    // An update inside the data must not shorten it. With 10 vertices of stride 20, a copy ending
    // at byte 60 leaves 200 bytes and 10 vertices; one ending at 300 raises them to 300 and 15.
    buffer->writePosition = std::max<uint32_t>(buffer->writePosition, uint32_t(end));
    buffer->elementsWritten = 0;
    // The division rounds down, so a last vertex that the copy covers only in part is not counted.
    buffer->vertexCount = std::max<int32_t>(buffer->vertexCount, int32_t(end / stride));
    const VertexFormat* format = VertexFormat_Find(buffer->lastFormat);
    buffer->elementCount = format ? uint32_t(format->elements.size()) : 0;
}

// The byte buffer of argument n (a buffer reference or a plain id); null after "<name>: specified buffer doesn't
// exists".
IBuffer* ByteBufferArg(RValue* args, int n, const char* name)
{
    IBuffer* buffer = Buffer_Get(Arg_GetRefChecked(args, n, REFTYPE_BUFFER, nullptr, true, false));
    if (!buffer)
        Runtime_Error("%s: specified buffer doesn't exists", name);
    return buffer;
}

// The checks the two creations share, in their order; the byte buffer and the format after them, else null.
IBuffer* CreationChecks(int argc, int expected, RValue* args, const char* name, uint32_t* format)
{
    // The count comes first because the checks after it read args[0] and args[1].
    if (argc != expected) {
        Runtime_Error("%s: Illegal argument count", name);
        return nullptr;
    }
    IBuffer* source = ByteBufferArg(args, 0, name);
    if (!source)
        return nullptr;
    *format = uint32_t(Arg_GetRefChecked(args, 1, kRefVertexFormat, nullptr, true, false));
    // Callers rely on this check: vertex_create_buffer_from_buffer_ext uses the found format's
    // stride without testing for null.
    if (!VertexFormat_Find(*format)) {
        Runtime_Error("%s: specified vertex format doesn't exist", name);
        return nullptr;
    }
    return source;
}

void F_CreateFromBuffer(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    // Set before the checks, so that a failed one leaves a reference that names no buffer.
    ReturnRef(result, -1);
    uint32_t format;
    const IBuffer* source = CreationChecks(argc, 2, args, "vertex_create_buffer_from_buffer", &format);
    if (!source)
        return;
    // Only the first allocation: the fill below resizes the data to exactly the used bytes, which
    // may be fewer than the minimum.
    const int32_t id = VertexBuffer_Create(std::max(uint32_t(source->m_usedSize), kMinimumSize));
    VertexBuffer_FillFromBuffer(VertexBuffer_Get(id), source, format, 0, -1);
    ReturnRef(result, id);
}

void F_CreateFromBufferExt(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    ReturnRef(result, -1);
    uint32_t format;
    const IBuffer* source = CreationChecks(argc, 4, args, "vertex_create_buffer_from_buffer_ext", &format);
    if (!source)
        return;
    const int32_t offset = ZZGI32(args, 2), count = ZZGI32(args, 3);
    // Multiplied in 64 bits and capped below to what Create's 32-bit size can take. A negative
    // count gives 0 bytes here, but with offset 0 the fill reads it as the whole byte buffer and
    // resizes the data itself.
    const uint64_t bytes = uint64_t(std::max(count, 0)) * VertexFormat_Find(format)->stride;
    const int32_t id = VertexBuffer_Create(uint32_t(std::min<uint64_t>(bytes, 0xFFFFFFFFu)));
    VertexBuffer_FillFromBuffer(VertexBuffer_Get(id), source, format, offset, count);
    ReturnRef(result, id);
}

// An offset into a vertex lies inside one of the format's elements, a multiple of 4 bytes from its start.
bool OnElement(const VertexFormat& format, uint64_t offset)
{
    // With 12 bytes at offset 0, 4 bytes at offset 12 and a stride of 16, offset 28 falls on 12 in
    // its vertex and passes, while 18 falls on 2 and is refused.
    const int64_t inVertex = int64_t(offset % format.stride);
    for (const VertexFormatElement& element : format.elements) {
        const int64_t from = inVertex - element.offset;
        if (from >= 0 && from < int64_t(VertexFormat_ElementSize(element.type)) && from % 4 == 0)
            return true;
    }
    return false;
}

void F_UpdateFromBuffer(RValue&, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    const char* name = "vertex_update_buffer_from_buffer";
    if (argc < 3 || argc > 5) {
        Runtime_Error("%s: Illegal argument count", name);
        return;
    }
    VertexBuffer* buffer = VertexBuffer_Get(BufferArg(args, 0));
    if (!buffer) {
        Runtime_Error("%s: Vertex Buffer index is out of range", name);
        return;
    }
    const int32_t destination = ZZGI32(args, 1);
    if (destination < 0) {
        Runtime_Error("%s: destination offset must be a positive number", name);
        return;
    }
    const IBuffer* source = ByteBufferArg(args, 2, name);
    if (!source)
        return;
    const int32_t from = argc > 3 ? ZZGI32(args, 3) : 0;
    if (from < 0) {
        Runtime_Error("%s: source offset must be a positive number", name);
        return;
    }
    if (buffer->frozen) {
        Runtime_Error("%s: cannot update a frozen vertex buffer", name);
        return;
    }
    // The layout comes from the last finished fill, so a buffer that has never had one cannot be
    // updated this way.
    const VertexFormat* format = VertexFormat_Find(buffer->lastFormat);
    if (!format) {
        Runtime_Error("%s: unknown vertex buffer format", name);
        return;
    }
    // A missing or negative size means all the used bytes of the source.
    const int32_t size = argc > 4 && ZZGI32(args, 4) >= 0 ? ZZGI32(args, 4) : source->m_usedSize;
    // Cut to what is left behind the source offset: with 100 used bytes, offset 60 and size 80, 40
    // bytes are copied. An offset at or past the end leaves nothing, and the call ends quietly
    // before the alignment checks.
    const int64_t bytes = std::min<int64_t>(size, int64_t(source->m_usedSize) - from);
    if (bytes <= 0)
        return;
    if (!OnElement(*format, uint64_t(destination))) {
        Runtime_Error("%s: destination offset must be aligned to a vertex element", name);
        return;
    }
    const uint64_t end = uint64_t(destination) + uint64_t(bytes);
    // The end is tested like a start, so the copy cannot stop inside a 4-byte component. An end on
    // a vertex boundary is judged as the start of the next vertex.
    if (!OnElement(*format, end)) {
        Runtime_Error("%s: destination size must be aligned to a vertex element", name);
        return;
    }
    // The data only grows here, to exactly the end of the copy; an update within the capacity
    // leaves the allocation alone.
    if (end > buffer->capacity && !VertexBuffer_SetCapacity(buffer, end))
        return;
    std::memcpy(buffer->data + destination, source->m_data + from, size_t(bytes));
    SetFilled(buffer, end, format->stride);
}

void F_DeleteBuffer(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    // The result is -1 whether or not the deletion succeeds.
    RValue_InitReal(&result, -1);
    if (argc != 1) {
        Runtime_Error("vertex_delete_buffer: Illegal argument count");
        return;
    }
    const int32_t id = BufferArg(args, 0);
    if (!VertexBuffer_Get(id)) {
        Runtime_Error("vertex_delete_buffer: Invalid vertex buffer specified");
        return;
    }
    VertexBuffer_Delete(id);
}

void F_BufferExists(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    RValue_InitBool(&result, VertexBuffer_Get(BufferArg(args, 0)) ? 1 : 0);
}

void F_Begin(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const int32_t id = BufferArg(args, 0);
    VertexBuffer_Begin(id, uint32_t(Arg_GetRefChecked(args, 1, kRefVertexFormat, nullptr, true, false)));
}

void F_End(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    VertexBuffer_End(BufferArg(args, 0));
}

void F_Freeze(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    RValue_InitReal(&result, -1);
    if (argc != 1) {
        Runtime_Error("vertex_freeze: Illegal argument count");
        return;
    }
    VertexBuffer* buffer = VertexBuffer_Get(BufferArg(args, 0));
    if (!buffer || buffer->frozen) {
        Runtime_Error("vertex_freeze: Illegal vertex buffer specified.");
        return;
    }
    // Freezing releases the CPU data, which an open writer would still need.
    if (buffer->writingFormat != kNoFormat) {
        Runtime_Error("vertex_freeze: must end the vertex builder first");
        return;
    }
    // VertexBuffer_Freeze returns 0, which sets success apart from the -1 above.
    RValue_InitReal(&result, VertexBuffer_Freeze(buffer));
}

// Keeps the conditions of the checked form but reports no error: a buffer that cannot be frozen
// just yields -1.
void F_FreezeFast(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    RValue_InitReal(&result, -1);
    VertexBuffer* buffer = VertexBuffer_Get(BufferArg(args, 0));
    if (buffer && !buffer->frozen && buffer->writingFormat == kNoFormat)
        RValue_InitReal(&result, VertexBuffer_Freeze(buffer));
}

// The checked submits: (argument count, name) and the checks of the Part before VertexBuffer_Submit.
bool SubmitChecks(int argc, int expected, RValue* args, const char* name, int32_t* id, int32_t* primitive)
{
    if (argc != expected) {
        Runtime_Error("%s: Illegal argument count", name);
        return false;
    }
    *id = BufferArg(args, 0);
    const VertexBuffer* buffer = VertexBuffer_Get(*id);
    if (!buffer) {
        Runtime_Error("%s: Illegal vertex buffer specified.", name);
        return false;
    }
    // lastFormat is set by vertex_end and by the copies; without it the stride of the data is
    // unknown.
    if (buffer->lastFormat == kNoFormat) {
        Runtime_Error("%s: Must finish with vertex_end() before submitting.", name);
        return false;
    }
    *primitive = ZZGI32(args, 1);
    if (*primitive < 1 || *primitive > (buffer->frozen ? 5 : 6)) {
        Runtime_Error("%s: Primitive type error.", name);
        return false;
    }
    return true;
}

// Widens the pointer argument through a signed type, so that a pointer with all bits set becomes
// -1, which VertexBuffer_Submit takes as no texture, on 32-bit builds as well.
int64_t TextureValue(RValue* args, int n)
{
    return int64_t(reinterpret_cast<intptr_t>(Arg_GetPtr(args, n)));
}

void F_Submit(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    RValue_InitReal(&result, -1);
    int32_t id, primitive;
    if (SubmitChecks(argc, 3, args, "vertex_submit", &id, &primitive))
        VertexBuffer_Submit(id, primitive, TextureValue(args, 2), 0, -1);
}

void F_SubmitExt(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    RValue_InitReal(&result, -1);
    int32_t id, primitive;
    if (!SubmitChecks(argc, 5, args, "vertex_submit_ext", &id, &primitive))
        return;
    // The offset counts vertices, not bytes. The fast form raises a negative one to 0 instead of
    // reporting it.
    const int32_t first = ZZGI32(args, 3);
    if (first < 0) {
        Runtime_Error("vertex_submit_ext: offset cannot be a negative number!");
        return;
    }
    // A negative count draws from the offset to the last vertex.
    VertexBuffer_Submit(id, primitive, TextureValue(args, 2), first, ZZGI32(args, 4));
}

void F_SubmitFast(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    RValue_InitReal(&result, -1);
    VertexBuffer_Submit(BufferArg(args, 0), ZZGI32(args, 1), TextureValue(args, 2), 0, -1);
}

void F_SubmitExtFast(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    RValue_InitReal(&result, -1);
    VertexBuffer_Submit(BufferArg(args, 0), ZZGI32(args, 1), TextureValue(args, 2), std::max(ZZGI32(args, 3), 0),
                        ZZGI32(args, 4));
}

void F_GetNumber(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (argc != 1) {
        Runtime_Error("vertex_get_number: Illegal argument count");
        return;
    }
    const VertexBuffer* buffer = VertexBuffer_Get(BufferArg(args, 0));
    if (!buffer) {
        Runtime_Error("vertex_get_number: specified vertex buffer doesn't exists");
        return;
    }
    RValue_InitReal(&result, buffer->vertexCount);
}

void F_GetBufferSize(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const VertexBuffer* buffer = VertexBuffer_Get(BufferArg(args, 0));
    if (!buffer) {
        RValue_InitReal(&result, -1);
        Runtime_Error("Vertex Buffer index is out of range");
        return;
    }
    // This is the allocated size, not the bytes written: a buffer fresh from vertex_create_buffer
    // already reports 32768.
    RValue_InitReal(&result, buffer->capacity);
}

void F_UpdateFromVertex(RValue&, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (argc < 3 || argc > 5) {
        Runtime_Error("vertex_update_buffer_from_vertex: Illegal argument count");
        return;
    }
    const int32_t destinationId = BufferArg(args, 0);
    VertexBuffer* destination = VertexBuffer_Get(destinationId);
    if (!destination) {
        Runtime_Error("vertex_update_buffer_from_vertex: destination vertex buffer index is out of range");
        return;
    }
    const int32_t destinationVertex = ZZGI32(args, 1);
    if (destinationVertex < 0) {
        Runtime_Error("vertex_update_buffer_from_buffer: destination vertex must be a positive number");
        return;
    }
    const int32_t sourceId = BufferArg(args, 2);
    VertexBuffer* source = VertexBuffer_Get(sourceId);
    if (!source) {
        Runtime_Error("vertex_update_buffer_from_vertex: source vertex buffer index is out of range");
        return;
    }
    if (sourceId == destinationId) {
        Runtime_Error("vertex_update_buffer_from_vertex: source and destination cannot be the same vertex buffer");
        return;
    }
    if (destination->frozen) {
        Runtime_Error("vertex_update_buffer_from_vertex: destination vertex buffer cannot be frozen");
        return;
    }
    // The copy reads the source's CPU data, which freezing has released.
    if (source->frozen) {
        Runtime_Error("vertex_update_buffer_from_vertex: source vertex buffer cannot be frozen");
        return;
    }
    const VertexFormat* format = VertexFormat_Find(source->lastFormat);
    if (!format) {
        Runtime_Error("vertex_update_buffer_from_vertex: unknown source vertex buffer format");
        return;
    }
    // Formats are compared by content, so two ids with equal layouts are accepted. A destination
    // without a format takes over the source's, which SetFilled then needs for elementCount.
    if (const VertexFormat* own = VertexFormat_Find(destination->lastFormat)) {
        if (!VertexFormat_Equal(*own, *format)) {
            Runtime_Error("vertex_update_buffer_from_vertex: source and destination vertex buffers must use the same "
                          "vertex format");
            return;
        }
    } else {
        destination->lastFormat = source->lastFormat;
    }
    const int32_t sourceVertex = argc > 3 ? ZZGI32(args, 3) : 0;
    if (sourceVertex < 0) {
        Runtime_Error("vertex_update_buffer_from_buffer: source vertex must be a positive number");
        return;
    }
    const int64_t count = argc > 4 && ZZGI32(args, 4) >= 0 ? ZZGI32(args, 4) : source->vertexCount;
    const int64_t stride = format->stride;
    // The smaller of the vertices asked for and those left in the source, in bytes: with 10
    // vertices, start 7 and count 5, three are copied. A start at or past the end gives zero or
    // less and the call does nothing.
    const int64_t bytes = std::min(count * stride, (int64_t(source->vertexCount) - sourceVertex) * stride);
    if (bytes <= 0)
        return;
    // Computed in 64 bits, so a far destination vertex is refused by SetCapacity rather than
    // wrapping to a small offset.
    const uint64_t end = uint64_t(destinationVertex) * uint64_t(stride) + uint64_t(bytes);
    if (end > destination->capacity && !VertexBuffer_SetCapacity(destination, end))
        return;
    std::memmove(destination->data + uint64_t(destinationVertex) * stride,
                 source->data + uint64_t(sourceVertex) * stride, size_t(bytes));
    SetFilled(destination, end, uint32_t(stride));
}

// The number is the argument count given at registration; the two update functions pass -1 because
// they take 3 to 5 and check that themselves.
const BuiltinFunction kRows[] = {
    {"vertex_create_buffer", F_CreateBuffer, 0},
    {"vertex_create_buffer_ext", F_CreateBufferExt, 1},
    {"vertex_create_buffer_from_buffer", F_CreateFromBuffer, 2},
    {"vertex_create_buffer_from_buffer_ext", F_CreateFromBufferExt, 4},
    {"vertex_delete_buffer", F_DeleteBuffer, 1},
    {"vertex_buffer_exists", F_BufferExists, 1},
    {"vertex_begin", F_Begin, 2},
    {"vertex_end", F_End, 1},
    {"vertex_freeze", F_Freeze, 1},
    {"vertex_submit", F_Submit, 3},
    {"vertex_submit_ext", F_SubmitExt, 5},
    {"vertex_get_number", F_GetNumber, 1},
    {"vertex_get_buffer_size", F_GetBufferSize, 1},
    {"vertex_update_buffer_from_buffer", F_UpdateFromBuffer, -1},
    {"vertex_update_buffer_from_vertex", F_UpdateFromVertex, -1},
};

// The index has to be a constant, as it is also the template argument; that is why the rows are
// spelled out instead of built in a loop.
#define WRITER(i) {kWriters[i].name, F_WriterChecked<i>, kWriters[i].argc}
const BuiltinFunction kWriterRows[] = {WRITER(0), WRITER(1), WRITER(2), WRITER(3), WRITER(4),  WRITER(5),
                                       WRITER(6), WRITER(7), WRITER(8), WRITER(9), WRITER(10), WRITER(11)};
#undef WRITER
// Matched to kWriterRows by index at registration: an entry out of place would give a name the
// fast form of another writer.
const BuiltinHandler kFastWriters[] = {F_WriterFast<0>, F_WriterFast<1>, F_WriterFast<2>,  F_WriterFast<3>,
                                       F_WriterFast<4>, F_WriterFast<5>, F_WriterFast<6>,  F_WriterFast<7>,
                                       F_WriterFast<8>, F_WriterFast<9>, F_WriterFast<10>, F_WriterFast<11>};

} // namespace

// Puts a new, empty buffer into the lowest free slot and returns the slot as its id.
int32_t VertexBuffer_Create(uint32_t size)
{
    auto* buffer = new VertexBuffer{};
    // At least one byte is allocated even for size 0, while capacity keeps the 0 that was asked
    // for, so the first write still grows the data.
    buffer->data = static_cast<uint8_t*>(MemoryManager::Alloc(std::max(size, 1u), __FILE__, __LINE__, true));
    buffer->capacity = size;
    buffer->writingFormat = buffer->lastFormat = kNoFormat;
    auto empty = std::find(g_buffers.begin(), g_buffers.end(), nullptr);
    if (empty == g_buffers.end()) {
        // The old size is kept because the resize invalidates the iterator, and it is also the
        // first of the new slots. A full table of 32 grows to 64 and the buffer gets id 32.
        const size_t first = g_buffers.size();
        g_buffers.resize(first == 0 ? 32 : first * 2, nullptr);
        empty = g_buffers.begin() + ptrdiff_t(first);
    }
    *empty = buffer;
    return int32_t(empty - g_buffers.begin());
}

// Null for a negative id, one past the table and an emptied slot alike; callers test the result
// instead of the id.
VertexBuffer* VertexBuffer_Get(int32_t id)
{
    return id >= 0 && size_t(id) < g_buffers.size() ? g_buffers[size_t(id)] : nullptr;
}

// Counts the occupied slots. The highest id is -1 when there are none, and the slot count includes
// the empty ones.
int32_t VertexBuffer_CountLive(int32_t* highest, int32_t* slots)
{
    int32_t live = 0;
    *highest = -1;
    for (size_t id = 0; id < g_buffers.size(); ++id) {
        if (g_buffers[id]) {
            ++live;
            *highest = int32_t(id);
        }
    }
    *slots = int32_t(g_buffers.size());
    return live;
}

namespace {

bool VertexBuffer_SetCapacity(VertexBuffer* buffer, uint64_t bytes)
{
    // The capacity is a 32-bit field; a larger size would be cut when stored and the bounds checks
    // would then compare against too small a number.
    if (bytes > 0xFFFFFFFFull)
        return false;
    if (bytes == buffer->capacity)
        return true;
    // Never asks for 0 bytes, so a null return can be read as failure.
    void* grown = MemoryManager::ReAlloc(buffer->data, std::max<uint64_t>(bytes, 1), __FILE__, __LINE__, true);
    if (!grown)
        return false;
    buffer->data = static_cast<uint8_t*>(grown);
    buffer->capacity = uint32_t(bytes);
    return true;
}

void VertexBuffer_Delete(int32_t id)
{
    VertexBuffer* buffer = VertexBuffer_Get(id);
    if (!buffer)
        return;
    MemoryManager::Free(buffer->data);
    VertexBuffer_ReleaseGPU(buffer->gpu);
    delete buffer->gpu;
    delete buffer;
    g_buffers[size_t(id)] = nullptr;
}

void VertexBuffer_FillFromBuffer(VertexBuffer* buffer, const IBuffer* source, uint32_t format, int64_t offset,
                                 int64_t count)
{
    const VertexFormat* layout = VertexFormat_Find(format);
    // The 1 keeps the division below defined when the format is unknown.
    const int64_t stride = layout ? layout->stride : 1;
    int64_t length;
    if (offset == 0 && count < 0) {
        length = std::max<int64_t>(source->m_usedSize, 0);
        // Rounded down: 100 bytes at stride 24 make 4 vertices, though all 100 bytes are copied
        // and writePosition becomes 100.
        buffer->vertexCount = int32_t(length / stride);
    } else {
        length = std::max<int64_t>(stride * std::max<int64_t>(count, 0), 0);
        buffer->vertexCount = int32_t(std::max<int64_t>(count, 0));
    }
    // IBuffer_CopyMemoryRange takes its lengths as int32_t, so a longer fill is given up before
    // the data is touched.
    if (length > 0x7FFFFFFF || !VertexBuffer_SetCapacity(buffer, uint64_t(length)))
        return;
    if (offset == 0 && count < 0) {
        if (length > 0)
            std::memcpy(buffer->data, source->m_data, size_t(length));
    } else {
        // The range is taken from the source's full m_size, not its used bytes, and the offset is
        // in bytes. The clamp brings it into the int32_t parameter without wrapping.
        IBuffer_CopyMemoryRange(buffer->data, int32_t(length), source->m_data, source->m_size,
                                int32_t(std::clamp<int64_t>(offset, INT32_MIN, INT32_MAX)), int32_t(length), 0, false,
                                source->Wraps());
    }
    VertexBuffer_Changed(buffer);
    buffer->writtenBits = 0;
    buffer->writingFormat = kNoFormat;
    buffer->lastFormat = format;
    buffer->writePosition = uint32_t(length);
    buffer->elementsWritten = 0;
    buffer->elementCount = layout ? uint32_t(layout->elements.size()) : 0;
}

} // namespace

// Moves the vertices into a GPU buffer and drops the CPU data. The upload has to come before the
// free, and from then on code that touches data must test frozen first. The capacity is left as it
// was, so the reported buffer size does not change.
int32_t VertexBuffer_Freeze(VertexBuffer* buffer)
{
    VertexBuffer_Changed(buffer);
    auto* gpu = new GPUVertexBuffer{};
    GR_VertexBuffer_Create(gpu, buffer->lastFormat, buffer->vertexCount, 0);
    if (gpu->buffer && GR_D3D_Context) {
        // The written bytes can exceed the whole vertices that the GPU buffer was made for, so the
        // upload stops at the smaller of the two.
        const uint32_t bytes = std::min(buffer->writePosition, gpu->size);
        if (bytes > 0) {
            GfxBox box{0, 0, bytes, 1};
            GR_D3D_Context->UpdateSubresource(gpu->buffer, &box, buffer->data);
        }
    }
    // An earlier in-place submit may have left a GPU copy here; the new buffer takes its place.
    VertexBuffer_ReleaseGPU(buffer->gpu);
    delete buffer->gpu;
    buffer->gpu = gpu;
    buffer->frozen = true;
    MemoryManager::Free(buffer->data);
    buffer->data = nullptr;
    return 0;
}

namespace {

// Whether n vertices of the stride go into one allocation of the batch: below both its buffer size and its vertices.
bool FitsTheBatch(int64_t n, int64_t stride)
{
    return n * stride < GR_Batch_MinBufferSize() && n < GR_Batch_MaxVertices();
}

// A submit that the batch would draw whole (no strip or fan past its limit, no fan at all) of a large buffer that
// is not being written and was submitted before with the data it holds now.
bool DrawsInPlace(VertexBuffer* buffer, int32_t primitive, int64_t n, int64_t stride)
{
    // Counted on each call, whatever the outcome. The first submit after a change sees 0 and goes
    // through the batch, the second sees 1 and may draw in place, so data rewritten before each
    // submit is not copied to the GPU.
    const bool again = buffer->unchangedSubmits++ > 0;
    // A list past the limit still counts, as the batch path would draw it in parts; a strip past
    // it does not, so that it reaches the message in VertexBuffer_Submit.
    const bool whole = FitsTheBatch(n, stride) || primitive == kPrimPointList || primitive == kPrimLineList ||
                       primitive == kPrimTriangleList;
    return again && whole && primitive != kPrimTriangleFan && buffer->writingFormat == kNoFormat &&
           buffer->writePosition >= kInPlaceBytes && GR_D3D_Device;
}

// The GPU copy made to hold the data as it is; false when it could not be.
bool CopyToGPU(VertexBuffer* buffer)
{
    if (buffer->gpu && buffer->gpuCurrent)
        return true;
    const VertexFormat* format = VertexFormat_Find(buffer->lastFormat);
    // The format is used without a null test: VertexBuffer_Submit has already looked it up before
    // it comes here.
    const int32_t vertices = int32_t(buffer->writePosition / format->stride);
    // The GPU buffer is kept while its format matches and it is large enough, so new data of the
    // same or a smaller size costs an upload but no new buffer.
    if (!buffer->gpu || buffer->gpu->format != buffer->lastFormat ||
        buffer->gpu->size < uint32_t(vertices) * format->stride) {
        VertexBuffer_ReleaseGPU(buffer->gpu);
        delete buffer->gpu;
        buffer->gpu = new GPUVertexBuffer{};
        GR_VertexBuffer_Create(buffer->gpu, buffer->lastFormat, vertices, 0);
    }
    const uint32_t bytes = std::min(buffer->writePosition, buffer->gpu->size);
    if (!buffer->gpu->buffer || bytes == 0)
        return false;
    GfxBox box{0, 0, bytes, 1};
    GR_D3D_Context->UpdateSubresource(buffer->gpu->buffer, &box, buffer->data);
    // Set only after the upload, so that a failed attempt is tried again at the next submit.
    buffer->gpuCurrent = true;
    return true;
}

// The data changed: its GPU copy no longer holds it, and it counts as not yet submitted.
void VertexBuffer_Changed(VertexBuffer* buffer)
{
    buffer->gpuCurrent = false;
    buffer->unchangedSubmits = 0;
}

} // namespace

// Clamps the range, resolves the texture and finds the format, then picks one of three ways: the
// frozen GPU buffer, the GPU copy of unchanged data, or a copy into the batch. The frozen case
// must come first, as such a buffer has no CPU data for the other two.
void VertexBuffer_Submit(int32_t id, int32_t primitive, int64_t texture, int32_t first, int32_t count)
{
    if (id < 0 || size_t(id) >= g_buffers.size()) {
        Runtime_Error("Vertex Submit being passed an invalid buffer index");
        return;
    }
    VertexBuffer* buffer = g_buffers[size_t(id)];
    if (!buffer)
        return;
    int64_t n = count < 0 ? buffer->vertexCount : count;
    // Cut to the vertices present: of 100 vertices, first 90 and count 20 draw 10. A first vertex
    // past the end makes n negative, and nothing is drawn.
    if (int64_t(first) + n > buffer->vertexCount)
        n = int64_t(buffer->vertexCount) - first;
    if (n <= 0)
        return;
    const TexturePageEntry* entry = nullptr;
    GPUTexture* gpuTexture = nullptr;
    // -1 draws without a texture; any other value must resolve to a page that has a record.
    if (texture != -1) {
        const int32_t page = GR_Texture_ResolveValue(texture, &entry);
        const GR_PageRecord* record = page >= 0 ? GR_Page_Record(page) : nullptr;
        if (!record) {
            Runtime_Error("vertex_submit: trying to use a texture that does not exist");
            return;
        }
        gpuTexture = record->texture;
    }
    const VertexFormat* format = VertexFormat_Find(buffer->lastFormat);
    if (!format) {
        Runtime_Error("vertex_submit: vertex format invalid");
        return;
    }
    // Held in 64 bits so that the products with vertex counts below do not overflow a 32-bit int.
    const int64_t stride = format->stride;
    if (buffer->frozen) {
        // A fan needs the batch's conversion; frozen buffers never take one.
        if (primitive != kPrimTriangleFan)
            GR_Batch_DrawBuffer(primitive, int32_t(n), uint32_t(first * stride), buffer->lastFormat, gpuTexture,
                                buffer->gpu);
        return;
    }
    // The mask 6 is bits 1 and 2, matching the usage numbers of position and colour in kWriters;
    // both must be present. A current shader lifts the demand.
    if (!Shader_Current() && (format->usageBits & 6) != 6) {
        Runtime_Error("vertex_submit: vertex format not supported by fixed function emulation (at a minimum you need "
                      "position and colour)");
        return;
    }
    if (DrawsInPlace(buffer, primitive, n, stride)) {
        if (CopyToGPU(buffer))
            GR_Batch_DrawBuffer(primitive, int32_t(n), uint32_t(first * stride), buffer->lastFormat, gpuTexture,
                                buffer->gpu);
        return;
    }
    const uint8_t* from = buffer->data + uint64_t(first) * uint64_t(stride);
    if (FitsTheBatch(n, stride)) {
        if (void* out = GR_Batch_Alloc(primitive, gpuTexture, buffer->lastFormat, int32_t(n)))
            std::memcpy(out, from, size_t(n * stride));
        return;
    }
    // A strip or fan shares vertices between neighbouring triangles or lines, so cutting it into
    // separate allocations would lose the primitives at the cuts.
    if (primitive != kPrimPointList && primitive != kPrimLineList && primitive != kPrimTriangleList) {
        g_DebugConsole.Output("vertex_submit()::size exceeds maximum allowable size\n");
        return;
    }
    const int64_t unit = primitive == kPrimTriangleList ? 3 : primitive == kPrimLineList ? 2 : 1;
    // Rounded down to whole primitives so that none is split between two allocations. With a limit
    // of 1000 vertices a triangle list goes in steps of 999: 2400 vertices become parts of 999,
    // 999 and 402.
    const int64_t chunk = std::min<int64_t>(GR_Batch_MinBufferSize() / stride, GR_Batch_MaxVertices()) / unit * unit;
    for (int64_t done = 0; done < n; done += chunk) {
        const int64_t part = std::min(chunk, n - done);
        if (void* out = GR_Batch_Alloc(primitive, gpuTexture, buffer->lastFormat, int32_t(part)))
            std::memcpy(out, from + done * stride, size_t(part * stride));
    }
}

// Releases the device's buffer but not the record, which the callers delete themselves. Null is
// accepted, and without a device the handle is just cleared.
void VertexBuffer_ReleaseGPU(GPUVertexBuffer* gpu)
{
    if (gpu && gpu->buffer && GR_D3D_Device)
        GR_D3D_Device->Release(gpu->buffer);
    if (gpu)
        gpu->buffer = {};
}

// Drops the GPU side of the buffers but keeps their CPU data and submit counts, so a buffer that
// is not frozen gets a new copy at its next in-place submit.
void VertexBuffer_ReleaseAllGPU()
{
    for (VertexBuffer* buffer : g_buffers) {
        if (buffer && buffer->gpu) {
            VertexBuffer_ReleaseGPU(buffer->gpu);
            delete buffer->gpu;
            buffer->gpu = nullptr;
            buffer->gpuCurrent = false;
        }
    }
}

// Deletes by id, which passes over empty slots, then drops the table; the next buffer created
// starts again at id 0.
void VertexBuffer_FreeAll()
{
    for (size_t id = 0; id < g_buffers.size(); ++id)
        VertexBuffer_Delete(int32_t(id));
    g_buffers.clear();
}

void VertexBuffer_RegisterBuiltins()
{
    for (const BuiltinFunction& row : kWriterRows)
        Function_Add(row.name, row.handler, row.argc, 0);
    // Pairs the two tables by index, so kFastWriters needs an entry for each row of kWriterRows,
    // in the same order.
    for (size_t i = 0; i < std::size(kWriterRows); ++i)
        Function_AddFastForm(kWriterRows[i].name, kFastWriters[i]);
    for (const BuiltinFunction& row : kRows)
        Function_Add(row.name, row.handler, row.argc, 0);
    Function_AddFastForm("vertex_submit", F_SubmitFast);
    Function_AddFastForm("vertex_submit_ext", F_SubmitExtFast);
    Function_AddFastForm("vertex_freeze", F_FreezeFast);
}

// Rewinds the buffer for a new fill while keeping its allocation, so one refilled with a similar
// amount needs no new memory. Both kinds of progress, writtenBits and elementsWritten, restart
// because either writer family may follow.
void VertexBuffer_Begin(int32_t id, uint32_t formatId)
{
    VertexBuffer* buffer = VertexBuffer_Get(id);
    if (!buffer || buffer->frozen) {
        Runtime_Error("Illegal vertex buffer specified");
        return;
    }
    const VertexFormat* format = VertexFormat_Find(formatId);
    if (!format) {
        Runtime_Error("Illegal vertex format specified");
        return;
    }
    // Called once here for the whole fill: while writingFormat is set, DrawsInPlace refuses the
    // GPU copy, so the writers need not mark each change.
    VertexBuffer_Changed(buffer);
    buffer->writingFormat = formatId;
    buffer->elementCount = uint32_t(format->elements.size());
    buffer->writePosition = 0;
    buffer->vertexCount = 0;
    buffer->writtenBits = 0;
    buffer->elementsWritten = 0;
}

void VertexBuffer_End(int32_t id)
{
    VertexBuffer* buffer = VertexBuffer_Get(id);
    if (!buffer || buffer->frozen) {
        Runtime_Error("Illegal vertex buffer specified.");
        return;
    }
    // Bits left over mean that a checked writer has begun a vertex and not filled all its
    // elements; the buffer then stays open for writing.
    if (buffer->writtenBits != 0) {
        Runtime_Error("Must finish writing vertex before end.");
        return;
    }
    // From here on a submit, a freeze or an update knows the layout, and the writers refuse the
    // buffer until the next vertex_begin.
    buffer->lastFormat = buffer->writingFormat;
    buffer->writingFormat = kNoFormat;
}
