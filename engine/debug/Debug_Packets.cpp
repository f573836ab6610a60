/*
 * Turns one packet from the debugger into an action on the game or into a reply.
 * ProcessDebugPacket checks the length, picks out the command and either acts at once or has a
 * reply built. For data requests RequestReply finds a handler in the request table, and the
 * handler reads its arguments from the packet while appending its results. A batch runs several
 * handlers over one reader and one writer, so each has to consume exactly its own arguments or the
 * next request is read from the wrong place. Send fills in the reply's total size last.
 */
#include "debug/Debug_Packets.h"

#include "assets/TexturePages.h"
#include "core/Console.h"
#include "core/Debug_Memory.h"
#include "core/MemoryManager.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "core/ZZObjectBase.h"
#include "data/Buffer_Manager.h"
#include "data/DS_Ids.h"
#include "data/IBuffer.h"
#include "debug/DebugInfo_GameData.h"
#include "debug/Debug_Breakpoints.h"
#include "debug/Debug_Link.h"
#include "debug/Debug_MessageQueue.h"
#include "debug/Debug_Views.h"
#include "debug/Profiler.h"
#include "net/zzServer.h"
#include "objects/CInstance.h"
#include "render/GR_D3D.h"
#include "render/GR_D3D_Texture.h"
#include "render/GR_DrawState.h"
#include "render/GR_Surface.h"
#include "render/GR_TexturePage.h"
#include "render/RenderStateManager.h"
#include "rooms/CRoom.h"
#include "script/Debug_Tokens.h"
#include "script/VM_Exec.h"
#include "ui/FlexNode.h"

#include <algorithm>
#include <cmath>

namespace {

bool Debug_ReadCommand(int32_t request, DebugWriter& reply, DebugReader& packet);

constexpr uint32_t kMissing = 0xFFFFFFFFu;
constexpr uint64_t kNoBytecode = 0xFFFFFFFFFFFFFFFFull;
constexpr int32_t kBufferBlock = 1024;
constexpr int32_t kRenderStateWords = 37;
constexpr uint32_t kBatchRequest = 19;

// Status flags (request 1).
enum StatusFlags : int32_t { STATUS_PROFILE = 0x1, STATUS_NO_FRAME_WAIT = 0x2 };

// Game-state flags (request 11).
enum GameStateFlags : int32_t {
    STATE_INSTANCES = 0x1, STATE_RENDER = 0x2, STATE_TEXTURES = 0x4, STATE_GLOBALS = 0x8, STATE_LOCALS = 0x10,
    STATE_SELF_VIEW = 0x20, STATE_CALL_STACK = 0x40,
};

// Errors raised by getters the views call end quietly while a reply is written.
class QuietErrors {
public:
    // The earlier setting is kept and put back, so a scope opened while errors are already
    // suppressed does not switch them on again when it ends.
    QuietErrors() : m_previous(Error_SetSuppressed(true)) {}
    ~QuietErrors()
    {
        // Cleared before the old setting returns, so that an error raised while writing the reply
        // does not surface in the game afterwards.
        Error_ClearPending();
        Error_SetSuppressed(m_previous);
    }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    bool m_previous;
};

void WriteMemory(DebugWriter& out)
{
    DebugMemoryUsage memory = Debug_GetMemoryUsage();
    out.U32(uint32_t(uint64_t(memory.used)));
    out.U64(uint64_t(memory.free));
}

// A request's count of records, echoed as the reply's count: 0 when that many records of recordBytes would run past
// the packet.
uint32_t EchoRecordCount(DebugReader& in, DebugWriter& out, size_t recordBytes)
{
    // With 40 bytes left and records of 8, a count of 5 stands and a count of 6 becomes 0. The
    // handlers loop over the returned count, so they rely on this check instead of testing each
    // read.
    uint32_t n = in.U32();
    if (!in.Fits(n, recordBytes))
        n = 0;
    out.U32(n);
    return n;
}

// --- the requests

void Status(DebugWriter& out, DebugReader& in)
{
    uint32_t tag = in.U32();
    int32_t flags = in.S32();
    out.U32(Debug_IsPaused() ? 1 : 0);
    out.U32(tag);
    DebugMemoryUsage memory = Debug_GetMemoryUsage();
    // The samples, messages and captured lines are emptied as they are written, so a status reply
    // carries only what has gathered since they were last handed over.
    Debug_WriteFrameSamples(out);
    out.S32(Debug_FramesLastSecond());
    out.U32(uint32_t(uint64_t(memory.used)));
    out.U64(uint64_t(memory.free));
    Debug_WriteMessages(out);
    Debug_WriteCapture(out);
    // The profiler is switched before its data is written, so the flag already applies to this
    // reply. The second flag means "no wait", hence the inverted test below.
    Profiler_SetEnabled((flags & STATUS_PROFILE) != 0);
    Debug_SetFrameWait((flags & STATUS_NO_FRAME_WAIT) == 0);
    Profiler_WriteToBuffer(out);
}

void Instances(DebugWriter& out, DebugReader& in)
{
    const uint32_t n = EchoRecordCount(in, out, 4);
    QuietErrors quiet;
    for (uint32_t i = 0; i < n; ++i) {
        int32_t id = in.S32();
        out.U32(uint32_t(id));
        // A negative id is not looked up. It gets the same 0 as an id that finds no instance, and
        // no instance data follows.
        CInstance* instance = id < 0 ? nullptr : Instance_FindById(id);
        if (!instance) {
            out.U32(0);
            continue;
        }
        out.U32(1);
        Debug_WriteInstance(out, instance);
    }
}

void Structs(DebugWriter& out, DebugReader& in)
{
    const uint32_t n = EchoRecordCount(in, out, 8);
    QuietErrors quiet;
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t token = in.U64();
        out.U64(token);
        ZZObjectBase* object = Debug_FindObject(token);
        // The kind is checked as well as the pointer. In either failing case the echoed token is
        // followed by 0 alone.
        if (!object || object->m_kind >= OBJECT_KIND_COUNT) {
            out.U32(0);
            continue;
        }
        out.U32(1);
        Debug_WriteObjectVariables(object, out);
    }
}

void Evaluate(DebugWriter& out, DebugReader& in)
{
    Debug_EvaluateRequest(in, out);
}

void WriteRunningCode(DebugWriter& out, int32_t flags)
{
    // Without running code the all-ones token is the whole section: no position, self, other,
    // locals or call stack follow it.
    VMContext* c = VM_CurrentContext();
    if (!c) {
        out.U64(kNoBytecode);
        return;
    }
    out.U64(Debug_TokenForCode(c->code));
    out.U32(uint32_t(c->pc));
    Debug_WriteSelfOrOther(c->self, out);
    Debug_WriteSelfOrOther(c->other, out);
    Debug_WriteLocals((flags & STATE_LOCALS) ? VM_RunningLocals(c) : nullptr, (flags & STATE_LOCALS) != 0, out);
    // The cast below is valid only for an instance. A self of another kind, or a view that was not
    // asked for, is answered with 0.
    if ((flags & STATE_SELF_VIEW) && c->self && c->self->m_kind == OBJECT_KIND_INSTANCE) {
        out.U32(1);
        Debug_WriteInstance(out, static_cast<CInstance*>(c->self));
    } else {
        out.U32(0);
    }
    Debug_WriteCallStack(out, c, (flags & STATE_CALL_STACK) != 0);
}

void WriteDsCounts(DebugWriter& out)
{
    const DsTables& t = g_DsTables;
    // The counts carry no labels, so their order is part of the format.
    for (int32_t count : {t.lists.count, t.stacks.count, t.maps.count, t.queues.count, t.priorities.count,
                          t.grids.count})
        out.U32(uint32_t(count));
}

void WriteRoomInstances(DebugWriter& out, int32_t flags)
{
    CRoom* room = Room_GetCurrent();
    // The number of instances is known only after the walk, so a 0 is written first and patched
    // afterwards. On the early return that 0 stands as the count.
    size_t countAt = out.Size();
    out.U32(0);
    if (!(flags & STATE_INSTANCES) || !room)
        return;
    uint32_t count = 0;
    for (CInstance* in = room->m_Active.m_pFirst; in; in = in->m_pNext, ++count) {
        out.U32(uint32_t(in->m_id));
        out.U32(uint32_t(in->i_objectindex));
    }
    out.PatchU32(countAt, count);
}

void WriteRenderState(DebugWriter& out, int32_t flags)
{
    // A temporary buffer takes the serialised states, 37 words or 148 bytes. If it cannot be made,
    // the section is a single 0, as when the flag is off.
    int32_t id = (flags & STATE_RENDER) ? Buffer_Create(4 * kRenderStateWords, BUFFER_GROW, 1) : -1;
    IBuffer* states = id >= 0 ? Buffer_Get(id) : nullptr;
    if (!states) {
        out.U32(0);
        return;
    }
    RenderStateManager::Serialise(states);
    // The count is 40: the 37 state words, then the draw colour, the alpha and a closing 0.
    out.U32(kRenderStateWords + 3);
    out.Raw(states->m_data, 4 * kRenderStateWords);
    out.U32(GR_Draw_GetColour());
    // Alpha goes out as 0 to 255: 0.5 gives 127.5 and rounds to 128, and values outside 0 to 1 are
    // clamped.
    out.U32(uint32_t(std::clamp(std::lround(GR_Draw_GetAlpha() * 255.0f), 0L, 255L)));
    out.U32(0);
    // Deleted only now, since the words above are read straight from its memory.
    Buffer_Delete(id);
}

// The texture-page rows in use, then each surface with its colour page: what request 18 can then read.
void WriteTexturesAndSurfaces(DebugWriter& out, int32_t flags)
{
    // Two lists follow, each led by its count, so switching the section off takes two zeros, one
    // for each.
    size_t countAt = out.Size();
    out.U32(0);
    if (!(flags & STATE_TEXTURES)) {
        out.U32(0);
        return;
    }
    uint32_t pages = 0;
    for (int32_t page = 0; page < GR_Texture_Count(); ++page) {
        // Rows without an entry are skipped, so the page count can be lower than the number of
        // rows walked.
        if (GR_Texture_GetRow(page)) {
            out.S32(page);
            ++pages;
        }
    }
    out.PatchU32(countAt, pages);
    const std::vector<int32_t> surfaces = GR_Surface_Ids();
    out.U32(uint32_t(surfaces.size()));
    for (int32_t id : surfaces) {
        out.S32(id);
        out.S32(GR_Surface_GetTexture(id));
    }
}

void GameState(DebugWriter& out, DebugReader& in)
{
    int32_t flags = in.S32();
    // Read once, because the layout depends on it: a paused reply has memory, running code,
    // capture, render state, textures and the pending error, which a running one leaves out
    // altogether.
    bool paused = Debug_IsPaused();
    out.U32(paused ? 1 : 0);
    QuietErrors quiet;
    if (paused) {
        WriteMemory(out);
        WriteRunningCode(out, flags);
    }
    Debug_WriteGlobals((flags & STATE_GLOBALS) != 0, out);
    if (paused)
        Debug_WriteCapture(out);
    WriteDsCounts(out);
    WriteRoomInstances(out, flags);
    if (!paused)
        return;
    WriteRenderState(out, flags);
    WriteTexturesAndSurfaces(out, flags);
    // Writing the error clears it, so only the first paused reply after a report carries its text.
    Debug_WritePendingError(out);
}

void Arrays(DebugWriter& out, DebugReader& in)
{
    const uint32_t n = EchoRecordCount(in, out, 12);
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t token = in.U64();
        // This word is not used, but it has to be read: a record is 12 bytes, the 8-byte token and
        // these 4, and the next token starts after it.
        in.S32();
        out.U64(token);
        RefArray* array = Debug_FindArray(token);
        // A token that finds no array, or an array without items, is answered as length 0, giving
        // three zero words and no values.
        uint32_t length = array && array->items ? uint32_t(array->length) : 0;
        out.U32(length);
        out.U32(0);
        out.U32(length);
        for (uint32_t e = 0; e < length; ++e)
            Debug_WriteValue(array->items[e], out);
    }
}

void DsContents(DebugWriter& out, DebugReader& in)
{
    const uint32_t n = EchoRecordCount(in, out, 12);
    for (uint32_t i = 0; i < n; ++i) {
        int32_t kind = in.S32();
        int32_t id = in.S32();
        int32_t start = in.S32();
        out.U32(uint32_t(kind));
        out.U32(uint32_t(id));
        // A negative start is echoed as 0, while the window writer below is given the start as it
        // was sent.
        out.U32(uint32_t(std::max(start, 0)));
        // For a kind outside the range the three echoed words are the whole answer.
        if (kind >= 0 && kind < DEBUG_DS_KIND_COUNT)
            Debug_WriteDsWindow(kind, id, start, out);
    }
}

void Picked(DebugWriter& out, DebugReader&)
{
    out.S32(Debug_PickedInstance());
}

void Buffers(DebugWriter& out, DebugReader& in)
{
    const uint32_t n = EchoRecordCount(in, out, 8);
    for (uint32_t i = 0; i < n; ++i) {
        int32_t id = in.S32();
        uint32_t block = in.U32();
        out.U32(uint32_t(id));
        IBuffer* buffer = Buffer_Get(id);
        if (!buffer) {
            out.U32(kMissing);
            continue;
        }
        int64_t size = std::max(buffer->m_size, 0);
        // Widened first, since a 32-bit block number times 1024 can exceed 32 bits.
        int64_t offset = int64_t(block) * kBufferBlock;
        // A block past the end falls back to the last one. For 2500 bytes and block 5, offset 5120
        // becomes 2499 / 1024 * 1024 = 2048, leaving 452 bytes. Using size - 1 keeps an exact 2048
        // bytes from yielding an empty block: the offset becomes 1024.
        if (offset >= size)
            offset = size > 0 ? (size - 1) / kBufferBlock * kBufferBlock : 0;
        int64_t count = std::min<int64_t>(size - offset, kBufferBlock);
        out.U32(uint32_t(size));
        out.U32(uint32_t(buffer->m_type));
        out.U32(uint32_t(buffer->m_alignment));
        out.U32(uint32_t(buffer->m_position));
        out.U32(uint32_t(offset));
        out.U32(uint32_t(count));
        if (count > 0 && buffer->m_data)
            out.Raw(buffer->m_data + offset, size_t(count));
    }
}

void SetDsElement(DebugWriter& out, DebugReader& in)
{
    int32_t kind = in.S32();
    int32_t id = in.S32();
    int32_t index = in.S32();
    int32_t row = in.S32();
    // This word decides how the rest is read: 1 means a text field, anything else an 8-byte real.
    uint32_t valueKind = in.U32();
    RValue value;
    if (valueKind == 1)
        RValue_InitString(&value, in.Text().c_str());
    else
        RValue_InitReal(&value, in.F64());
    // A value cut short by the end of the packet is never stored. The value is initialised on both
    // paths above, so it can be freed whatever happens here.
    bool set = !in.Failed() && Debug_SetDsElement(kind, id, index, row, value);
    RValue_Free(&value);
    out.U32(set ? 1 : 0);
}

// The GPU's own copy of a page when it exists and is 8-bit RGBA; the page is never loaded for the debugger.
GPUTexture* ReadableTexture(int32_t page)
{
    // The record is looked up only with a device present and a page that is not negative, so a
    // negative id simply yields no texture.
    const GR_PageRecord* record = GR_D3D_Device && page >= 0 ? GR_Page_Record(page) : nullptr;
    GPUTexture* texture = record ? record->texture : nullptr;
    return texture && texture->d3d && texture->format == kFormatRGBA8 ? texture : nullptr;
}

// One reply carries at most this many bytes of pixels; later items are answered as not available, so that a
// packet naming one large page many times cannot make a reply of gigabytes.
constexpr uint64_t kPixelsReplyLargest = 256ull * 1024 * 1024;

void PagePixels(DebugWriter& out, int32_t page, int32_t surface, uint64_t& budget)
{
    GPUTexture* texture = ReadableTexture(page);
    // Multiplied in 64 bits so that large sizes do not wrap. A page of 8192 by 8192 needs
    // 268435456 bytes, exactly the full budget: it passes as the first item, and later pages get
    // -1.
    if (texture && uint64_t(texture->width) * uint64_t(texture->height) * 4 > budget)
        texture = nullptr;
    uint8_t* pixels = texture ? GR_D3D_ReadPixels(texture, 0, 0, texture->width, texture->height) : nullptr;
    if (!pixels) {
        // An unavailable item is this one word, without page, surface or size, so the reader has
        // to test it before going on.
        out.S32(-1);
        return;
    }
    // Fits in 32 bits because the same product has just passed the budget check.
    const uint32_t bytes = uint32_t(texture->width) * uint32_t(texture->height) * 4;
    budget -= bytes;
    out.S32(page);
    out.S32(surface);
    out.U32(uint32_t(texture->width));
    out.U32(uint32_t(texture->height));
    out.U32(bytes);
    out.Raw(pixels, bytes);
    // The pixels read back belong to this function and are released once they are in the reply.
    MemoryManager::Free(pixels);
}

// Each item names a texture page, or a surface whose colour page is read.
void Pixels(DebugWriter& out, DebugReader& in)
{
    const uint32_t n = EchoRecordCount(in, out, 8);
    uint64_t budget = kPixelsReplyLargest;
    for (uint32_t i = 0; i < n; ++i) {
        const auto id = int32_t(in.U32());
        const bool isPage = in.U32() != 0;
        // For a page the surface field is -1. For a surface the reply names both its colour page
        // and the surface id.
        if (isPage)
            PagePixels(out, id, -1, budget);
        else
            PagePixels(out, GR_Surface_GetTexture(id), id, budget);
    }
}

// A node id is the 64-bit reference a node's value carries (the views send it as a ref): the flex-panel ref type
// in the high word, the node's id in the low word. Anything else names no node.
bool FlexNodeId(uint64_t reference, int32_t* id)
{
    *id = int32_t(uint32_t(reference));
    // The id is stored even when the result is false, so callers use it only after a true.
    return uint32_t(reference >> 32) == uint32_t(REF_FLEXPANEL) && FlexNode_FromId(*id);
}

// Each node's struct form (name, data, style and children) as a variable list.
void FlexNodes(DebugWriter& out, DebugReader& in)
{
    const uint32_t n = EchoRecordCount(in, out, 8);
    QuietErrors quiet;
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t reference = in.U64();
        out.U64(reference);
        int32_t id;
        if (!FlexNodeId(reference, &id)) {
            out.U32(0);
            continue;
        }
        RValue description;
        // Made a valid unset value before the node's struct is put into it. It is freed only after
        // the variables are written, because the writer reads the struct through it.
        RValue_InitUnset(&description);
        FlexNode_ToStructById(id, &description);
        out.U32(1);
        Debug_WriteObjectVariables(description.obj, out);
        RValue_Free(&description);
    }
}

using RequestHandler = void (*)(DebugWriter& out, DebugReader& in);
struct RequestRow {
    int32_t number;
    RequestHandler handler;
    bool batchOnly;
};

// The batch request has no row here, so a batch inside a batch counts as an unknown request and
// ends the outer one.
const RequestRow kRequests[] = {
    {1, Status, false},      {7, Instances, false}, {8, Structs, false},     {10, Evaluate, false},
    {11, GameState, false},  {12, Arrays, false},   {13, DsContents, false}, {15, Picked, true},
    {16, Buffers, false},    {17, SetDsElement, false}, {18, Pixels, false}, {22, FlexNodes, true},
};

const RequestRow* FindRequest(int32_t number)
{
    for (const RequestRow& row : kRequests) {
        if (row.number == number)
            return &row;
    }
    return nullptr;
}

// --- replies

void Send(DbgSocket* socket, DebugWriter& reply)
{
    // Replaces the 0 that StartReply left in the second word. The size covers the whole reply, its
    // 12 header bytes included.
    reply.PatchU32(4, uint32_t(reply.Size()));
    if (socket)
        socket->Write(reply.Bytes().data(), reply.Size());
}

void StartReply(DebugWriter& reply, uint32_t command)
{
    reply.U32(kDebugMagic);
    reply.U32(0);
    reply.U32(command);
}

void RequestReply(DbgSocket* socket, uint32_t command, DebugReader& in)
{
    DebugWriter reply;
    StartReply(reply, command);
    if (command == kBatchRequest) {
        int32_t n = in.S32();
        // Each request takes at least the 4 bytes of its number, so a count the rest of the packet
        // cannot hold is refused, as is a negative one.
        if (n < 0 || !in.Fits(uint32_t(n), 4))
            n = 0;
        size_t countAt = reply.Size();
        reply.U32(0);
        uint32_t done = 0;
        // A handler that runs past the packet marks the reader failed, which stops the loop. Its
        // own entry still counts, since done is raised before the test.
        for (int32_t i = 0; i < n && !in.Failed(); ++i, ++done) {
            int32_t request = in.S32();
            reply.U32(uint32_t(request));
            // A request the runner does not know leaves the rest of the batch unreadable.
            if (!Debug_ReadCommand(request, reply, in)) {
                // The unknown number is already in the reply, so it is counted too. For requests
                // 7, 99 and 8 the count becomes 2: the answer to 7, then a bare 99.
                ++done;
                break;
            }
        }
        reply.PatchU32(countAt, done);
    } else {
        Debug_ReadCommand(int32_t(command), reply, in);
    }
    Send(socket, reply);
}

// The game-data and debug-information replies lay out their own headers.
void SymbolReply(DbgSocket* socket, void (*build)(DebugWriter& reply))
{
    DebugWriter reply;
    build(reply);
    if (socket)
        socket->Write(reply.Bytes().data(), reply.Size());
}

void Ping(DbgSocket* socket)
{
    // Outside a batch, command 15 gets its own small reply, with the same single word that the
    // batch handler writes.
    DebugWriter reply;
    StartReply(reply, 15);
    reply.S32(Debug_PickedInstance());
    Send(socket, reply);
}

} // namespace

void DebugWriter::Text(const char* text)
{
    if (!text)
        text = "<null>";
    size_t length = std::strlen(text);
    // The length includes the closing NUL: "abc" is written as 4, then four bytes.
    U32(uint32_t(length + 1));
    Raw(text, length + 1);
}

std::string DebugReader::Text()
{
    // A length of 0 is a valid empty text, while one larger than the packet marks the reader
    // failed.
    uint32_t n = U32();
    if (n == 0 || !Fits(n, 1)) {
        if (n != 0)
            Fail();
        return std::string();
    }
    const char* bytes = reinterpret_cast<const char*>(Bytes(n));
    // The text ends at its first NUL or after n bytes, so a field without a NUL is not read beyond
    // its end. The reader has moved on by all n bytes either way.
    return std::string(bytes, strnlen(bytes, n));
}

const uint8_t* DebugReader::Bytes(size_t n)
{
    // A failure sticks: after one short read, later calls also return null. Comparing with what is
    // left avoids a sum that could overflow for a huge n.
    if (m_failed || n > Left()) {
        m_failed = true;
        return nullptr;
    }
    const uint8_t* p = m_data + m_at;
    m_at += n;
    return p;
}

namespace {

// Appends the reply of one request to the reply; false for a request number it does not know (nothing appended).
bool Debug_ReadCommand(int32_t request, DebugWriter& reply, DebugReader& packet)
{
    const RequestRow* row = FindRequest(request);
    if (!row) {
        g_DebugConsole.Output("Debug_ReadCommand: unknown command %d\n", request);
        return false;
    }
    row->handler(reply, packet);
    return true;
}

} // namespace

void ProcessDebugPacket(DbgSocket* socket, const uint8_t* packet, int32_t length)
{
    // Checked before the command word is read, and it also keeps the subtraction for the reader's
    // length from going negative.
    if (!packet || length < kDebugPacketHeaderBytes || length > kDebugPacketLargest) {
        g_ReleaseConsole.Output("ProcessDebugPacket: a packet of %d bytes is refused\n", length);
        return;
    }
    uint32_t command = 0;
    // Copied byte by byte, as the packet need not be aligned for a 32-bit read.
    std::memcpy(&command, packet + 12, 4);
    DebugReader in(packet + kDebugPacketHeaderBytes, size_t(length - kDebugPacketHeaderBytes));
    switch (command) {
    // Request 22 is not listed, so it is answered only within a batch. Sent alone it ends in the
    // default case.
    case 1: case 7: case 8: case 10: case 11: case 12: case 13: case 16: case 17: case 18: case kBatchRequest:
        RequestReply(socket, command, in);
        return;
    case 2:
        SymbolReply(socket, Debug_SendGameData);
        return;
    case 21:
        SymbolReply(socket, Debug_SendZZDebug);
        return;
    // Pausing, resuming, stepping, breakpoints, restart and quit send no reply from here.
    case 3:
        Debug_SetPaused(true);
        return;
    case 4:
        Debug_SetPaused(false);
        return;
    case 6:
        // Debug_Step ends the pause whatever the mode. One outside 0 to 2 sets no stepping, so the
        // game just runs on.
        Debug_Step(int32_t(in.U32()));
        return;
    case 9:
        Debug_SetBreakpoints(in);
        return;
    case 14:
        Debug_Restart();
        return;
    case 15:
        Ping(socket);
        return;
    case 20:
        Debug_RequestQuit();
        return;
    default:
        g_ReleaseConsole.Output("ProcessDebugPacket called with unknown command %d\n", int32_t(command));
        return;
    }
}
