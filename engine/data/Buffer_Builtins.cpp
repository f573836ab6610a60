/*
 * Binds the buffer_* script functions to the buffer objects: the table at the end ties each script
 * name to a handler and an argument count, and registration adds the rows one by one. A handler
 * puts a fallback in the result where it has one, turns the first argument into a buffer, converts
 * the rest and calls the buffer's own method. Bad input is reported through Runtime_Error and the
 * handler then returns with the fallback in place. The vertex buffer rows reach their source
 * through a lookup function that has to be installed beforehand, and they share one chain of
 * checks. The five asynchronous rows are placeholders, so this registration has to run before the
 * module that replaces them by name.
 */
#include "data/Buffer_Builtins.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/Runtime_Error.h"
#include "data/Buffer_Manager.h"
#include "script/Builtin_Args.h"
#include "script/Code_Function.h"

#include <algorithm>
#include <climits>

namespace {

// These reference types are what Arg_GetRefChecked is told to expect for a surface or vertex
// buffer argument, so they must agree with the type the script's references carry.
constexpr int32_t kRefSurface = 0x8000004;
constexpr int32_t kRefVertexBuffer = 0x8000002;
constexpr int32_t kLargestAlignment = 1024;

// While this is null the vertex buffer rows answer as if the vertex buffer did not exist.
BufferVertexLookup g_vertexLookup = nullptr;

// --- results (the result is undefined on entry)

void ResultNumber(RValue& result, double number)
{
    // Freeing first lets a handler store its fallback early and overwrite it later with any of
    // these result helpers.
    RValue_Free(&result);
    RValue_InitReal(&result, number);
}

void ResultBool(RValue& result, bool truth)
{
    RValue_Free(&result);
    RValue_InitBool(&result, truth);
}

void ResultRef(RValue& result, int32_t id)
{
    RValue_Free(&result);
    RValue_InitUnset(&result);
    result.kind = VALUE_REF;
    // The type fills the upper 32 bits and the id the lower 32. The id goes through uint32_t
    // because a negative one would otherwise be sign-extended over the type: -1 must become
    // 0xFFFFFFFF in the lower half only.
    result.v64 = int64_t(uint64_t(uint32_t(REFTYPE_BUFFER)) << 32 | uint32_t(id));
}

// --- arguments

int32_t BufferId(RValue* args, int n)
{
    // The capacity is asked for at each call, so the bound follows the buffer table as it is now.
    return Arg_GetRef(args, n, REFTYPE_BUFFER, Buffer_Capacity(), nullptr, false, false);
}

// The buffer of argument n; null after "message" (a format taking the id).
IBuffer* BufferArg(RValue* args, int n, const char* message = "Illegal Buffer Index %d")
{
    // The id is kept apart from the pointer because the message needs it once the lookup has
    // failed. A message without %d is allowed too, since a surplus format argument is ignored.
    // Callers must still test for null.
    const int32_t id = BufferId(args, n);
    IBuffer* buffer = Buffer_Get(id);
    if (!buffer)
        Runtime_Error(message, id);
    return buffer;
}

// buffer_exists and the kind queries take only these kinds of argument.
bool TakesId(const RValue& value)
{
    // Other kinds, such as undefined or an array, are turned away here, before the argument
    // conversion sees them; the callers then give their plain fallback.
    switch (value.Kind()) {
    case VALUE_NUMBER:
    case VALUE_STRING:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
    case VALUE_REF:
        return true;
    default:
        return false;
    }
}

// The surface argument n; -1 after "surface does not exist %d".
int32_t SurfaceArg(RValue* args, int n)
{
    // Callers read a negative return as "already reported" and stop without a message of their
    // own.
    const int32_t surface = Arg_GetRefChecked(args, n, kRefSurface, nullptr, false, false);
    if (Buffer_SurfaceExists(surface))
        return surface;
    Runtime_Error("surface does not exist %d", surface);
    return -1;
}

// Both ends are included and a power of two is not demanded: 1, 3 and 1024 pass, 0 and 1025 do
// not.
bool AlignmentInRange(int32_t alignment)
{
    return alignment >= 1 && alignment <= kLargestAlignment;
}

// --- creation and deletion

void F_Create(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // The fallback is the plain number -1, not a reference, and it also stays when Buffer_Create
    // gives no id. A size of 0 passes the check below; only negative sizes are refused.
    ResultNumber(result, -1);
    const int32_t size = ZZGI32(args, 0);
    const int32_t kind = ZZGI32(args, 1);
    const int32_t alignment = ZZGI32(args, 2);
    if (size < 0) {
        Runtime_Error("buffer_create: Illegal size %d", size);
        return;
    }
    if (!AlignmentInRange(alignment)) {
        Runtime_Error("buffer_create: Illegal alignment size %d", alignment);
        return;
    }
    const int32_t id = Buffer_Create(size, kind, alignment);
    if (id >= 0)
        ResultRef(result, id);
}

// Refuses while anything holds the buffer, adding up the general holds (an asynchronous load, for
// one) and the sounds reading it: 1 hold and 2 sounds report 3 others.
void F_Delete(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const int32_t id = BufferId(args, 0);
    int32_t holders = 0;
    // The count is tested and the buffer deleted under one taking of the lock, so no other user of
    // that lock can come between the two steps.
    Buffer_AllocLock();
    if (IBuffer* buffer = Buffer_Get(id); buffer && buffer->m_inUseCount + buffer->m_audioUseCount > 0)
        holders = buffer->m_inUseCount + buffer->m_audioUseCount;
    else
        Buffer_Delete(id);
    Buffer_AllocUnlock();
    // Raised only after the unlock, from the copied count: a script error that unwinds from here
    // must not leave the allocation lock held, and the buffer itself is no longer touched.
    if (holders > 0)
        Runtime_Error("Cannot delete buffer, it's in use by %d others", holders);
}

// A new grow buffer filled by fill(); its ref when fill() succeeds, else it is destroyed and -1 given.
template <typename Fill>
int32_t CreateFilled(Fill&& fill)
{
    // The buffer gets an id only after fill() has succeeded, so a failed load or decode is undone
    // by a plain delete and no script can have seen the buffer.
    auto* buffer = new Buffer_Standard();
    if (fill(buffer))
        return Buffer_Adopt(buffer);
    delete buffer;
    return -1;
}

// --- typed values

void F_Write(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // Stays as the answer for a missing buffer; otherwise the code returned by Write replaces it.
    ResultNumber(result, -1);
    IBuffer* buffer = BufferArg(args, 0);
    if (!buffer)
        return;
    const int32_t type = ZZGI32(args, 1);
    // The value is handed on as an RValue, because the type argument decides how it is stored. The
    // message counts arguments from 1, so args[2] is its argument 3.
    if (args[2].Kind() == VALUE_UNDEFINED)
        Runtime_Error("%s: argument 3 incorrect type (%s) expecting a Number (ZZGR)", "buffer_write",
                      RValue_KindName(&args[2]));
    ResultNumber(result, buffer->Write(type, &args[2]));
}

void F_Read(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    ResultNumber(result, 0);
    IBuffer* buffer = BufferArg(args, 0);
    if (!buffer)
        return;
    // Read puts its value straight into the result. On failure it may leave the number
    // BUFFER_READ_OUTSIDE there as a marker; this test looks at both the return code and the
    // marker, so a stored value that happens to equal the marker is still returned as data.
    if (buffer->Read(ZZGI32(args, 1), &result) != BUFFER_OK && result.Kind() == VALUE_NUMBER &&
        result.val == BUFFER_READ_OUTSIDE) {
        // The marker is replaced before the error is raised, so the script never receives it as if
        // it were a value.
        ResultNumber(result, 0);
        Runtime_Error("Attempting to read from outside the buffer, returning 0");
    }
}

void F_Poke(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (IBuffer* buffer = BufferArg(args, 0))
        buffer->Poke(ZZGI32(args, 1), ZZGI32(args, 2), &args[3]);
}

// Sets no fallback, unlike F_Read: a missing buffer leaves the result undefined, and what Peek
// returns is not looked at here.
void F_Peek(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (IBuffer* buffer = BufferArg(args, 0))
        buffer->Peek(ZZGI32(args, 1), ZZGI32(args, 2), &result);
}

void F_Seek(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // -1 remains only when the buffer is missing; otherwise the answer is what Seek returns.
    ResultNumber(result, -1);
    if (IBuffer* buffer = BufferArg(args, 0))
        ResultNumber(result, buffer->Seek(ZZGI32(args, 1), ZZGI32(args, 2)));
}

// --- files

// 1 when the file was written, 0 when nothing was saved (an earlier file of the name is left as it was).
void F_Save(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // 0 is set first so that a missing buffer and a failed save read the same to the script.
    ResultNumber(result, 0);
    if (IBuffer* buffer = BufferArg(args, 0))
        ResultNumber(result, buffer->Save(ZZGS(args, 1), 0, -1) ? 1 : 0);
}

void F_SaveExt(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (IBuffer* buffer = BufferArg(args, 0))
        buffer->Save(ZZGS(args, 1), ZZGI32(args, 2), ZZGI32(args, 3));
}

void F_Load(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const char* name = ZZGS(args, 0);
    // The lambda turns Load's nonzero success into the bool CreateFilled expects. The file name is
    // fetched once, ahead of it, because the failure message below uses it again.
    const int32_t id = CreateFilled([&](IBuffer* buffer) { return buffer->Load(name, 0, -1, 0) != 0; });
    if (id >= 0) {
        ResultRef(result, id);
        return;
    }
    // A file that cannot be loaded is only logged, not raised as a script error, so a game can
    // test for -1 and go on.
    g_ReleaseConsole.Output("ERROR!!! :: Failed to open file: %s for buffer_load()\n", name);
    ResultNumber(result, -1);
}

void F_LoadExt(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // The same call as F_LoadPartial with the file offset fixed at 0 and the length at -1; the
    // script's one offset is the place in the buffer.
    if (IBuffer* buffer = BufferArg(args, 0))
        buffer->Load(ZZGS(args, 1), 0, -1, ZZGI32(args, 2));
}

void F_LoadPartial(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (IBuffer* buffer = BufferArg(args, 0))
        buffer->Load(ZZGS(args, 1), ZZGI32(args, 2), ZZGI32(args, 3), ZZGI32(args, 4));
}

// The asynchronous rows until the asynchronous save and load module replaces them.
void F_AsyncUnavailable(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    ResultNumber(result, -1);
    // One handler serves five rows, so the name to print is taken from the row being run.
    g_ReleaseConsole.Output("%s: asynchronous buffer saves and loads are unavailable in this runner\n",
                            Function_GetName(Function_CurrentRow()));
}

// --- copies

void F_Copy(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    ResultNumber(result, 0);
    // The source is looked up before the destination, so with two bad ids the message names the
    // source. The script's order is source, offset, size, destination, destination offset.
    IBuffer* source = BufferArg(args, 0, "Illegal Source Buffer Index %d");
    if (!source)
        return;
    IBuffer* destination = BufferArg(args, 3, "Illegal Destination Buffer Index %d");
    if (!destination)
        return;
    if (source == destination) {
        Runtime_Error("Source and Destination buffers can't be the same");
        return;
    }
    source->CopyTo(ZZGI32(args, 1), ZZGI32(args, 2), destination, ZZGI32(args, 4), true);
}

// Both ids are plain numbers here, without the reference check.
void F_CopyStride(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    ResultNumber(result, 0);
    // The arguments are source, offset, size, stride, count, destination, its offset and its
    // stride. Each is checked as it is read, so the first bad one in that order is reported. A
    // size or count of 0 is let through to the copy.
    const int32_t sourceId = ZZGI32(args, 0);
    IBuffer* source = Buffer_Get(sourceId);
    if (!source) {
        Runtime_Error("Illegal Source Buffer Index %d", sourceId);
        return;
    }
    const int32_t size = ZZGI32(args, 2);
    if (size < 0) {
        Runtime_Error("Size cannot be a negative number");
        return;
    }
    const int32_t count = ZZGI32(args, 4);
    if (count < 0) {
        Runtime_Error("Count cannot be a negative number");
        return;
    }
    const int32_t destinationId = ZZGI32(args, 5);
    IBuffer* destination = Buffer_Get(destinationId);
    if (!destination) {
        Runtime_Error("Illegal Destination Buffer Index %d", destinationId);
        return;
    }
    if (source == destination) {
        Runtime_Error("Source and Destination buffers can't be the same");
        return;
    }
    IBuffer_CopyStride(source, ZZGI32(args, 1), size, ZZGI32(args, 3), count, destination, ZZGI32(args, 6),
                       ZZGI32(args, 7));
}

// --- queries

void F_Exists(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // The kind test comes first and short-circuits, so an unsuitable argument gives false without
    // being converted.
    const bool exists =
        TakesId(args[0]) && Buffer_Get(Arg_GetRef(args, 0, REFTYPE_BUFFER, 0, nullptr, true, true)) != nullptr;
    ResultBool(result, exists);
}

// buffer_get_type and buffer_get_alignment: -1 for an empty slot, without an error.
template <int32_t IBuffer::*Field>
void F_Property(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    ResultNumber(result, -1);
    if (!TakesId(args[0]))
        return;
    // Looks the buffer up directly instead of through BufferArg, which would raise an error for an
    // empty slot.
    if (const IBuffer* buffer = Buffer_Get(Arg_GetRef(args, 0, REFTYPE_BUFFER, Buffer_Capacity(), nullptr, false, true)))
        ResultNumber(result, buffer->*Field);
}

// buffer_get_size, buffer_tell and buffer_get_used_size: -1 before the buffer is known.
template <int32_t IBuffer::*Field>
void F_Figure(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    ResultNumber(result, -1);
    // The field is a template argument, so one body serves three rows, and the figure is read
    // afresh at each call.
    if (const IBuffer* buffer = BufferArg(args, 0))
        ResultNumber(result, buffer->*Field);
}

void F_Fill(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // The script passes offset, type, value, size, while Fill takes offset, size, type, value;
    // hence the crossed indices.
    if (IBuffer* buffer = BufferArg(args, 0))
        buffer->Fill(ZZGI32(args, 1), ZZGI32(args, 4), ZZGI32(args, 2), &args[3], -1, true);
}

// A buffer whose memory a sound reads keeps its memory where it is until the sound lets it go.
void F_Resize(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    IBuffer* buffer = BufferArg(args, 0);
    // Only sounds block a resize; the general in-use count that also blocks buffer_delete is not
    // consulted.
    if (buffer && buffer->m_audioUseCount > 0)
        Runtime_Error("Cannot resize buffer, it's in use by %d sounds", buffer->m_audioUseCount);
    else if (buffer)
        buffer->Resize(ZZGI32(args, 1));
}

void F_SetUsedSize(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    IBuffer* buffer = BufferArg(args, 0);
    if (!buffer)
        return;
    const int32_t size = ZZGI32(args, 1);
    // Only a negative size is refused here; whatever upper limit applies is left to ExtendUsed.
    if (size < 0) {
        Runtime_Error("Illegal size passed to buffer_set_used_size %d", size);
        return;
    }
    buffer->ExtendUsed(size);
}

void F_SizeOf(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    ResultNumber(result, Buffer_SizeOfType(ZZGI32(args, 0)));
}

void F_GetAddress(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    IBuffer* buffer = BufferArg(args, 0);
    if (!buffer)
        return;
    RValue_Free(&result);
    RValue_InitUnset(&result);
    result.kind = VALUE_PTR;
    // This is the buffer's own memory, not a copy, so the address serves only as long as that
    // memory stays in place; after a resize it has to be fetched again.
    result.ptr = buffer->m_data;
}

// --- digests and base64: (buffer, offset, size) into the result

template <void (IBuffer::*Digest)(RValue*, int32_t, int32_t)>
void F_Digest(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // The digest writes the result itself. With a missing buffer nothing does, and the result
    // stays undefined.
    if (IBuffer* buffer = BufferArg(args, 0))
        (buffer->*Digest)(&result, ZZGI32(args, 1), ZZGI32(args, 2));
}

void F_Base64Decode(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const char* text = ZZGS(args, 0);
    // A failed decode still yields a buffer reference, one with id -1, where buffer_load gives the
    // plain number -1.
    ResultRef(result, CreateFilled([&](IBuffer* buffer) { return buffer->Base64Decode(text, 0, -1); }));
}

void F_Base64DecodeExt(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (IBuffer* buffer = BufferArg(args, 0))
        buffer->Base64Decode(ZZGS(args, 1), ZZGI32(args, 2), -1);
}

// --- surfaces: (buffer, surface, offset)

void F_GetSurface(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    IBuffer* buffer = BufferArg(args, 0);
    // A missing buffer skips the surface lookup and gives -1 too, so one test covers both failures
    // and only one message is raised.
    const int32_t surface = buffer ? SurfaceArg(args, 1) : -1;
    if (surface < 0)
        return;
    // GetSurface takes no offset and works from the current position, so the seek must come first.
    // The script's own read and write position is moved by it.
    buffer->Seek(BUFFER_SEEK_START, ZZGI32(args, 2));
    buffer->GetSurface(surface);
}

void F_GetSurfaceDepth(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    ResultBool(result, false);
    IBuffer* buffer = BufferArg(args, 0);
    const int32_t surface = buffer ? SurfaceArg(args, 1) : -1;
    if (surface < 0)
        return;
    // The position carries the offset here as well, and it has moved even when the depth copy then
    // answers false.
    buffer->Seek(BUFFER_SEEK_START, ZZGI32(args, 2));
    ResultBool(result, buffer->GetSurfaceDepth(surface));
}

void F_SetSurface(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    IBuffer* buffer = BufferArg(args, 0);
    const int32_t surface = buffer ? SurfaceArg(args, 1) : -1;
    // This direction hands the offset over as an argument, so the row does no seek of its own.
    if (surface >= 0)
        buffer->SetSurface(surface, ZZGI32(args, 2));
}

void F_SetSurfaceDepth(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // False covers a missing buffer, a missing surface and a refused copy alike.
    ResultBool(result, false);
    IBuffer* buffer = BufferArg(args, 0);
    const int32_t surface = buffer ? SurfaceArg(args, 1) : -1;
    if (surface >= 0)
        ResultBool(result, buffer->SetSurfaceDepth(surface, ZZGI32(args, 2)));
}

// --- vertex buffers

// The vertex buffer of argument 0 after the checks every vertex row makes first, in their order: it exists, is
// not frozen and holds vertices of a format. False after the row's message (prefix + the check's text).
bool VertexSource(RValue* args, const char* prefix, const char* missing, const char* verb, BufferVertexSource* out)
{
    // The messages are put together from the row's texts: prefix "buffer_copy_from_vertex_buffer:
    // " and verb "copy from" give "buffer_copy_from_vertex_buffer: Can't copy from frozen vertex
    // buffer."
    const int32_t id = Arg_GetRefChecked(args, 0, kRefVertexBuffer, nullptr, false, false);
    if (!g_vertexLookup || !g_vertexLookup(id, out)) {
        Runtime_Error("%s%s", prefix, missing);
        return false;
    }
    if (out->frozen) {
        Runtime_Error("%sCan't %s frozen vertex buffer.", prefix, verb);
        return false;
    }
    // Past this check the source has at least one vertex, which VertexRange builds on.
    if (out->vertexCount <= 0 || !out->hasFormat) {
        Runtime_Error("%sCan't %s empty vertex buffer.", prefix, verb);
        return false;
    }
    return true;
}

// The first vertex and count of the _ext and copy rows (count cut at the buffer's end); false after the message.
bool VertexRange(const BufferVertexSource& source, const char* prefix, int32_t first, int32_t* count)
{
    if (*count <= 0) {
        Runtime_Error("%sSpecified number of verts invalid.", prefix);
        return false;
    }
    // With first inside the data, the cut that follows leaves at least 1 vertex. Of 100 vertices,
    // first 90 and count 20 become 10. Subtracting first from the total also avoids the overflow
    // that first + count could give for a huge count.
    if (first < 0 || first >= source.vertexCount) {
        Runtime_Error("%sSpecified start vertex out of range.", prefix);
        return false;
    }
    *count = std::min(*count, source.vertexCount - first);
    if (source.stride <= 0) {
        Runtime_Error("%svertex format is invalid.", prefix);
        return false;
    }
    return true;
}

// The bytes of count vertices from first (never past the vertex data).
int32_t VertexBytes(const BufferVertexSource& source, int32_t first, int32_t count, const uint8_t** bytes)
{
    // Worked out in 64 bits, since the product can pass the 32-bit range: vertex 70000000 at a
    // stride of 36 starts at byte 2520000000.
    const int64_t start = int64_t(first) * source.stride;
    *bytes = source.bytes + start;
    // The smaller of the bytes asked for and the bytes left wins. With stride 24, first 90, count
    // 10 and 2300 bytes of data, start is 2160, 240 bytes are asked for and 140 remain, so 140 is
    // returned. A start beyond the data gives a negative remainder, which the clamp turns into 0.
    return int32_t(std::clamp<int64_t>(std::min(int64_t(count) * source.stride, source.byteCount - start), 0, INT_MAX));
}

// A new buffer of the vertices' bytes; its ref in the result.
void CreateFromVertices(RValue& result, RValue* args, const BufferVertexSource& source, int32_t first, int32_t count)
{
    const uint8_t* bytes = nullptr;
    const int32_t length = VertexBytes(source, first, count, &bytes);
    const int32_t id = Buffer_Create(length, ZZGI32(args, 1), ZZGI32(args, 2));
    // Stored before the check, so when creation fails the script gets a reference with id -1 along
    // with the error.
    ResultRef(result, id);
    IBuffer* buffer = Buffer_Get(id);
    if (!buffer) {
        Runtime_Error("buffer_create_from_vertex_buffer: Error occurred created buffer");
        return;
    }
    IBuffer_CopyMemory(buffer, bytes, length, 0, -1, 0, false, false, false);
}

void F_CreateFromVertexBuffer(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    ResultRef(result, -1);
    const char* prefix = "buffer_create_from_vertex_buffer: ";
    BufferVertexSource source;
    if (!VertexSource(args, prefix, "Specified vertex buffer doesn't exist.", "create buffer from", &source))
        return;
    // A format that is no longer registered gives no stride: nothing to size the buffer by.
    if (source.stride <= 0) {
        Runtime_Error("%sCan't create buffer from empty vertex buffer.", prefix);
        return;
    }
    // Checked ahead of creation, because CreateFromVertices passes the alignment on to
    // Buffer_Create unchecked.
    if (!AlignmentInRange(ZZGI32(args, 2))) {
        Runtime_Error("%sIllegal alignment size", prefix);
        return;
    }
    CreateFromVertices(result, args, source, 0, source.vertexCount);
}

void F_CreateFromVertexBufferExt(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    ResultRef(result, -1);
    const char* prefix = "buffer_create_from_vertex_buffer_ext: ";
    BufferVertexSource source;
    if (!VertexSource(args, prefix, "Specified vertex buffer doesn't exist.", "create buffer from", &source))
        return;
    if (!AlignmentInRange(ZZGI32(args, 2))) {
        Runtime_Error("%sIllegal alignment size", prefix);
        return;
    }
    // The stride needs no test of its own in this row, since VertexRange refuses a stride of 0 or
    // less.
    const int32_t first = ZZGI32(args, 3);
    int32_t count = ZZGI32(args, 4);
    if (VertexRange(source, prefix, first, &count))
        CreateFromVertices(result, args, source, first, count);
}

void F_CopyFromVertexBuffer(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const char* prefix = "buffer_copy_from_vertex_buffer: ";
    BufferVertexSource source;
    if (!VertexSource(args, prefix, "Illegal Vertex Buffer Index", "copy from", &source))
        return;
    const int32_t first = ZZGI32(args, 1);
    int32_t count = ZZGI32(args, 2);
    if (!VertexRange(source, prefix, first, &count))
        return;
    // The destination is looked up last, so faults in the vertex buffer or its range are reported
    // before a bad destination.
    IBuffer* destination = BufferArg(args, 3, "buffer_copy_from_vertex_buffer: Illegal Destination Buffer Index");
    if (!destination)
        return;
    const uint8_t* bytes = nullptr;
    const int32_t length = VertexBytes(source, first, count, &bytes);
    IBuffer_CopyMemory(destination, bytes, length, 0, -1, ZZGI32(args, 4), true, destination->Wraps(), false);
}

// --- compression: a new buffer of the source's kind and alignment

void ResultFromBlock(RValue& result, const IBuffer* source, uint8_t* block, int32_t length)
{
    // The block belongs to this function from here on, and each path either passes it to a buffer
    // or frees it. An empty outcome leaves the -1 reference the callers stored beforehand.
    if (!block || length <= 0) {
        MemoryManager::Free(block);
        return;
    }
    // Unless the buffer is a fast one, it takes the block over as its memory, so the block must
    // not be freed after a successful creation.
    const int32_t id = Buffer_CreateFromMemory(block, length, true, source->m_type, source->m_alignment);
    ResultRef(result, id);
    // A fast buffer holds a copy; without a slot nothing took the block.
    if (id < 0 || source->m_type == BUFFER_FAST)
        MemoryManager::Free(block);
}

void F_Compress(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    ResultRef(result, -1);
    IBuffer* source = BufferArg(args, 0, "Error in buffer_compress(): Illegal Buffer Index");
    if (!source)
        return;
    int32_t length = 0;
    // Compress returns a newly made block and its length; ResultFromBlock settles who owns it, so
    // nothing is freed here.
    uint8_t* block = source->Compress(ZZGI32(args, 1), ZZGI32(args, 2), &length);
    ResultFromBlock(result, source, block, length);
}

void F_Decompress(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    ResultRef(result, -1);
    IBuffer* source = BufferArg(args, 0, "Error in buffer_decompress(): Illegal Buffer Index");
    if (!source)
        return;
    int32_t length = 0;
    uint8_t* block = source->Decompress(&length);
    ResultFromBlock(result, source, block, length);
}

// Handlers index args directly and ignore the count they are passed, so the count in a row must
// cover the highest index its handler reads: F_CopyStride reads up to args[7] and its row says 8.
// Change the two together.
const BuiltinFunction kRows[] = {
    {"buffer_create", F_Create, 3},
    {"buffer_delete", F_Delete, 1},
    {"buffer_write", F_Write, 3},
    {"buffer_read", F_Read, 2},
    {"buffer_poke", F_Poke, 4},
    {"buffer_peek", F_Peek, 3},
    {"buffer_seek", F_Seek, 3},
    {"buffer_save", F_Save, 2},
    {"buffer_save_ext", F_SaveExt, 4},
    {"buffer_load", F_Load, 1},
    {"buffer_load_ext", F_LoadExt, 3},
    {"buffer_load_partial", F_LoadPartial, 5},
    {"buffer_save_async", F_AsyncUnavailable, 4},
    {"buffer_load_async", F_AsyncUnavailable, 4},
    {"buffer_async_group_begin", F_AsyncUnavailable, 1},
    {"buffer_async_group_end", F_AsyncUnavailable, 0},
    {"buffer_async_group_option", F_AsyncUnavailable, 2},
    {"buffer_copy", F_Copy, 5},
    {"buffer_copy_stride", F_CopyStride, 8},
    {"buffer_exists", F_Exists, 1},
    {"buffer_get_type", F_Property<&IBuffer::m_type>, 1},
    {"buffer_get_alignment", F_Property<&IBuffer::m_alignment>, 1},
    {"buffer_fill", F_Fill, 5},
    {"buffer_get_size", F_Figure<&IBuffer::m_size>, 1},
    {"buffer_tell", F_Figure<&IBuffer::m_position>, 1},
    {"buffer_resize", F_Resize, 2},
    {"buffer_md5", F_Digest<&IBuffer::MD5>, 3},
    {"buffer_sha1", F_Digest<&IBuffer::SHA1>, 3},
    {"buffer_crc32", F_Digest<&IBuffer::CRC32>, 3},
    {"buffer_base64_encode", F_Digest<&IBuffer::Base64Encode>, 3},
    {"buffer_base64_decode", F_Base64Decode, 1},
    {"buffer_base64_decode_ext", F_Base64DecodeExt, 3},
    {"buffer_sizeof", F_SizeOf, 1},
    {"buffer_get_address", F_GetAddress, 1},
    {"buffer_get_surface", F_GetSurface, 3},
    {"buffer_get_surface_depth", F_GetSurfaceDepth, 3},
    {"buffer_set_surface", F_SetSurface, 3},
    {"buffer_set_surface_depth", F_SetSurfaceDepth, 3},
    {"buffer_get_used_size", F_Figure<&IBuffer::m_usedSize>, 1},
    {"buffer_set_used_size", F_SetUsedSize, 2},
    {"buffer_create_from_vertex_buffer", F_CreateFromVertexBuffer, 3},
    {"buffer_create_from_vertex_buffer_ext", F_CreateFromVertexBufferExt, 5},
    {"buffer_copy_from_vertex_buffer", F_CopyFromVertexBuffer, 5},
    {"buffer_compress", F_Compress, 3},
    {"buffer_decompress", F_Decompress, 1},
};

} // namespace

void Buffer_RegisterBuiltins()
{
    Buffer_FrameMutex();
    for (const BuiltinFunction& row : kRows)
        Function_Add(row.name, row.handler, row.argc, 0);
}

// There is a single slot: a later call replaces the earlier lookup, and null takes it away.
void Buffer_SetVertexLookup(BufferVertexLookup lookup)
{
    g_vertexLookup = lookup;
}
