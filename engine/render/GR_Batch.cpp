/*
 * Gathers 2D and 3D vertices in one CPU staging area and draws as many as possible with one GPU
 * call. GR_Batch_Alloc and GR_Batch_AllocInWorld hand out staging space, and a request that cannot
 * join the pending batch first flushes it. GR_Batch_Flush copies the batch into a member of a ring
 * of dynamic vertex buffers, and GR_Batch_Draw picks program and layout and issues the call. When
 * the world matrix changes, pending 2D vertices can be transformed on the CPU so that the batch
 * survives. All of it works on g_batch, and a caller must fill its space before making another
 * request.
 */
#include "render/GR_Batch.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "platform/gpu/GfxDevice.h"
#include "render/GR_BuiltinShaders.h"
#include "render/GR_D3D.h"
#include "render/GR_D3D_Texture.h"
#include "render/RenderStateManager.h"
#include "render/Shader.h"
#include "render/ShaderM.h"
#include "render/StateManagerM.h"
#include "render/VertexFormat.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

// Bounds how far an overflowing batch may enlarge the staging area for the next one; a single
// larger request is still given its space.
constexpr int32_t kMaxVertices = 16384;
// 0x90000 is 589824 bytes, exactly 16384 vertices of the 36 bytes that kElementsPNCT describes.
constexpr uint32_t kMinBufferSize = 0x90000;

// A built-in program in one form, made at its first draw: its program, the layout of its built-in vertex format,
// and the layouts of script formats against it.
struct BuiltinSlot {
    // Set before the attempt, so a program that fails to build is not built again at each draw;
    // GR_Batch_Release clears it.
    bool made = false; // tried since the last release
    GfxProgram program;
    GfxInputLayout layout;
    std::vector<ShaderInputLayoutEntry> formatLayouts;
    int32_t lastFormatLayout = -1;
};

// The copy program and its states (point sampling; no blending, depth, stencil, culling or scissor: every texel
// written as it comes), made at the first copy.
struct CopyObjects {
    bool made = false; // tried since the last release
    GfxProgram program;
    GfxSamplerState sampler;
    GfxBlendState blend;
    GfxDepthStencilState depthStencil;
    GfxRasterizerState rasterizer;
};

// The pending batch, the buffer ring and the lazily made device objects. The fields pendingType to
// bakedCount describe one batch and must change together.
struct BatchState {
    // -1 means nothing is pending; format, texture and stride may then still hold the last batch's
    // values.
    int32_t pendingType = -1;
    GPUTexture* pendingTexture = nullptr;
    uint32_t pendingFormat = 0;
    int32_t stride = 1;
    // Set for strips and fans, whose vertices would connect to those of the next request if both
    // shared one draw.
    bool flushAfterRequest = false;
    // Owned here and resized by GR_Batch_Alloc, which may move it, so pointers into it do not
    // outlive the next request.
    uint8_t* staging = nullptr;
    int32_t stagingSize = 0;
    // In vertices of the current stride, so it has to be worked out again whenever the stride or
    // stagingSize changes.
    int32_t capacity = 0;
    int32_t count = 0;
    bool worldBaked = false; // the pending vertices are taken to world space here and drawn with an identity world
    // Vertices before this index are in world space; those from it on were made under the current
    // world matrix and still need it.
    int32_t bakedCount = 0;  // how many of them are there already
    std::vector<GPUVertexBuffer> ring;
    size_t current = 0;
    // Compared with each member's lastFrame to tell whether a ring buffer was already written in
    // this frame.
    uint64_t frame = 0;
    GR_BatchCounters counters{};
    BuiltinSlot builtins[kBuiltinProgramCount][kPixelFormCount];
    GfxBuffer quadIndices; // the layer's quad index pattern
    CopyObjects copy;
};

BatchState g_batch;

// The offsets here and in the next two tables must match the vertex structs byte for byte: the
// elements end at 16, 24 and 36 bytes.
const GfxInputElement kElementsPC[] = {
    {"POSITION", 0, GfxFormat::R32G32B32_FLOAT, 0},
    {"COLOR", 0, GfxFormat::R8G8B8A8_UNORM, 12},
};
const GfxInputElement kElementsTCP[] = {
    {"TEXCOORD", 0, GfxFormat::R32G32_FLOAT, 0},
    {"COLOR", 0, GfxFormat::R8G8B8A8_UNORM, 8},
    {"POSITION", 0, GfxFormat::R32G32B32_FLOAT, 12},
};
const GfxInputElement kElementsPNCT[] = {
    {"POSITION", 0, GfxFormat::R32G32B32_FLOAT, 0},
    {"NORMAL", 0, GfxFormat::R32G32B32_FLOAT, 12},
    {"COLOR", 0, GfxFormat::R8G8B8A8_UNORM, 24},
    {"TEXCOORD", 0, GfxFormat::R32G32_FLOAT, 28},
};

// The built-in vertex format each built-in program draws.
struct BuiltinElements {
    const GfxInputElement* elements;
    uint32_t count;
};
// Indexed by GR_BuiltinProgram, so the rows must stay in the order of that enum; the last two
// programs read the same vertices.
const BuiltinElements kBuiltinElements[kBuiltinProgramCount] = {
    {kElementsPC, std::size(kElementsPC)},
    {kElementsTCP, std::size(kElementsTCP)},
    {kElementsPNCT, std::size(kElementsPNCT)},
    {kElementsPNCT, std::size(kElementsPNCT)},
};

bool IsBuiltinFormat(uint32_t format)
{
    return format == kFormatPC || format == kFormatTCP || format == kFormatPNCT;
}

// A script format's stride comes from the vertex formats; one that names none draws with a stride of 1.
int32_t StrideOf(uint32_t format)
{
    // The id of a built-in format is its stride in bytes, which GR_Batch_Draw also relies on when
    // it compares the stride with format ids.
    if (IsBuiltinFormat(format))
        return int32_t(format);
    if (const VertexFormat* script = VertexFormat_Find(format))
        return int32_t(script->stride);
    g_DebugConsole.Output("Invalid vertex format: 0x%x\n", format);
    // The stride is used as a divisor for the capacity and the ring offsets, so it must not be 0.
    return 1;
}

const std::vector<ShaderInputSemantic>& BuiltinSemantics(GR_BuiltinProgram program)
{
    static const std::vector<ShaderInputSemantic> kSemantics[kBuiltinProgramCount] = {
        {{1, 0}, {2, 0}},
        {{1, 0}, {2, 0}, {4, 0}},
        {{1, 0}, {2, 0}, {4, 0}},
        {{1, 0}, {2, 0}, {3, 0}, {4, 0}},
    };
    return kSemantics[program];
}

// The built-in pair of a script format by its usages, and its layout from that program's cache.
GR_BuiltinProgram ScriptFormatProgram(uint32_t usageBits)
{
    // The cases are bit sets of the usages listed in BuiltinSemantics: 22 is 2 + 4 + 16, usages 1,
    // 2 and 4, and 30 adds 8 for usage 3. Any other set, or 0 for an unknown format, gets the
    // position and colour program.
    switch (usageBits) {
    case 22:
        return kProgramTCP;
    case 30:
        return GR_D3D_GetBackendValues().lightingEnable ? kProgramPNCTLit : kProgramPNCT;
    default:
        return kProgramPC;
    }
}

// The form of a built-in program a draw needs: plain unless the alpha test or fog is on, untextured when the
// texture is the white page.
GR_PixelForm PixelForm(const GPUTexture* texture)
{
    const GR_BackendValues& values = GR_D3D_GetBackendValues();
    const int plain = values.alphaTestEnable || values.fogEnable ? 0 : kPixelPlain;
    // A null texture does not count as the white page, so it keeps the textured form.
    const int untextured = texture && texture == g_Display.whiteTexture ? kPixelUntextured : 0;
    return GR_PixelForm(plain | untextured);
}

// The slot of a built-in program in a form, its program and layout made when first asked for.
BuiltinSlot& Builtin(GR_BuiltinProgram program, GR_PixelForm form)
{
    // This program takes no texture coordinates, so both texture forms share one slot instead of
    // building the same program twice.
    if (program == kProgramPC)
        form = GR_PixelForm(form & ~kPixelUntextured);
    BuiltinSlot& slot = g_batch.builtins[program][form];
    // Without a device the slot is returned empty and not marked as made, so a later call can
    // still build it.
    if (slot.made || !GR_D3D_Device)
        return slot;
    slot.made = true;
    GfxProgramInfo info;
    GR_CHECK(GR_D3D_Device->CreateProgram(GR_BuiltinProgramDesc(program, form), &slot.program, &info), "");
    // The layout is created against the program, so it is attempted only when that exists;
    // otherwise it stays empty and GR_Batch_Draw gives up the draw.
    if (slot.program) {
        const BuiltinElements& format = kBuiltinElements[program];
        GR_CHECK(GR_D3D_Device->CreateInputLayout(format.elements, format.count, slot.program, &slot.layout),
                 "GR_D3D_Device->CreateInputLayout");
    }
    return slot;
}

// One draw of count vertices from the buffer at the byte offset, with the texture bound at the base stage; opaque
// when every pixel it gives has an alpha of 1 (GR_D3D_SetOpaqueDraws).
// The quad indices are made when a draw first needs them, as the built-in programs are.
GfxBuffer QuadIndices()
{
    if (!g_batch.quadIndices)
        GR_CHECK(Gfx_CreateQuadIndexBuffer(*GR_D3D_Device, &g_batch.quadIndices), "Gfx_CreateQuadIndexBuffer");
    return g_batch.quadIndices;
}

// Needs a device, which GR_Batch_DrawCopy checks first. A failed object stays empty until the next
// release, so the caller has to test each one.
const CopyObjects& CopyObjectsMade()
{
    CopyObjects& copy = g_batch.copy;
    if (copy.made)
        return copy;
    copy.made = true;
    GfxProgramInfo info;
    GR_CHECK(GR_D3D_Device->CreateProgram(GR_CopyProgramDesc(), &copy.program, &info), "");
    GfxSamplerDesc point;
    point.filter = kGfxFilterPoint;
    GR_CHECK(GR_D3D_Device->CreateSamplerState(point, &copy.sampler), "GR_D3D_Device->CreateSamplerState");
    GR_CHECK(GR_D3D_Device->CreateBlendState({}, &copy.blend), "GR_D3D_Device->CreateBlendState");
    GfxDepthStencilDesc depth;
    depth.depthEnable = false;
    depth.depthWrite = false;
    GR_CHECK(GR_D3D_Device->CreateDepthStencilState(depth, &copy.depthStencil),
             "GR_D3D_Device->CreateDepthStencilState");
    GfxRasterizerDesc raster;
    raster.cull = GfxCull::None;
    raster.scissorEnable = false;
    GR_CHECK(GR_D3D_Device->CreateRasterizerState(raster, &copy.rasterizer),
             "GR_D3D_Device->CreateRasterizerState");
    return copy;
}

// One draw of count vertices from the buffer at the byte offset, with the texture bound at the base stage (the
// built-in programs draw the white page without sampling it); opaque: the vertices give only opaque pixels.
void GR_Batch_Draw(int32_t type, int32_t count, uint32_t offset, uint32_t format, GfxBuffer buffer,
                   const GPUTexture* texture, bool opaque);

// Whether the pending vertices give only opaque pixels: a built-in format whose program draws the vertex colour
// alone (VertexPC, or the white page), every colour's alpha byte 255.
bool PendingIsOpaque()
{
    uint32_t alphaOffset;
    if (g_batch.pendingFormat == kFormatPC)
        alphaOffset = offsetof(VertexPC, colour) + 3;
    else if (g_batch.pendingFormat == kFormatTCP && g_batch.pendingTexture &&
             g_batch.pendingTexture == g_Display.whiteTexture)
        alphaOffset = offsetof(VertexTCP, colour) + 3;
    else
        return false;
    const uint8_t* alpha = g_batch.staging + alphaOffset;
    for (int32_t i = 0; i < g_batch.count; ++i, alpha += g_batch.stride) {
        if (*alpha != 0xFF)
            return false;
    }
    return true;
}

// An exact power stays as it is: 1088 gives 2048, and 2048 gives 2048.
uint32_t NextPowerOfTwo(uint64_t bytes)
{
    return uint32_t(std::bit_ceil(bytes));
}

GfxTopology Topology(int32_t type)
{
    switch (type) {
    case kPrimLineList:
        return GfxTopology::LineList;
    case kPrimLineStrip:
        return GfxTopology::LineStrip;
    case kPrimTriangleList:
    // Quads are drawn through an index buffer that splits each into two triangles.
    case kBatchQuads:
        return GfxTopology::TriangleList;
    case kPrimTriangleStrip:
        return GfxTopology::TriangleStrip;
    default:
        return GfxTopology::PointList;
    }
}

// The ring member that takes bytes: the current one behind its last draw, else the first one after it that is
// large enough and was not written in this frame, else a new one.
GPUVertexBuffer* ChooseMember(uint32_t bytes, uint32_t* offset)
{
    std::vector<GPUVertexBuffer>& ring = g_batch.ring;
    if (!ring.empty()) {
        GPUVertexBuffer& current = ring[g_batch.current];
        uint32_t stride = uint32_t(g_batch.stride);
        // Rounds the used bytes up to a whole vertex, as the last draw may have had another
        // stride: 100 used bytes with a stride of 24 give (100 + 23) / 24 * 24 = 120.
        uint32_t behind = (current.used + stride - 1) / stride * stride;
        // Summed in 64 bits so that a large request cannot wrap around and seem to fit.
        if (uint64_t(behind) + bytes <= current.size) {
            *offset = behind;
            return &current;
        }
        // The last step comes back to the current member, which may be restarted from 0 if its
        // last write was in an earlier frame.
        for (size_t step = 1; step <= ring.size(); ++step) {
            size_t index = (g_batch.current + step) % ring.size();
            GPUVertexBuffer& member = ring[index];
            if (member.size >= bytes && g_batch.frame >= member.lastFrame + 1) {
                g_batch.current = index;
                *offset = 0;
                return &member;
            }
        }
    }
    uint32_t size = bytes < kMinBufferSize + 1 ? kMinBufferSize : bytes;
    // Rounding down cannot make the buffer too small, because bytes is itself a multiple of the
    // stride.
    size = size / uint32_t(g_batch.stride) * uint32_t(g_batch.stride);
    GPUVertexBuffer member{};
    member.format = g_batch.pendingFormat;
    member.stride = g_batch.stride;
    member.size = size;
    GfxResult result = GR_D3D_Device->CreateBuffer(
        {size, GfxUsage::Dynamic, kGfxBindVertexBuffer, kGfxCpuAccessWrite}, nullptr, &member.buffer);
    GR_CHECK(result, "GR_D3D_Device->CreateBuffer");
    if (!member.buffer)
        return nullptr;
    ring.push_back(member);
    g_batch.current = ring.size() - 1;
    *offset = 0;
    return &ring.back();
}

// Fans become lists: (0, i, i + 1) for i = 1 to count - 2.
void WriteVertices(uint8_t* out, bool fan)
{
    const uint32_t stride = uint32_t(g_batch.stride);
    if (!fan) {
        std::memcpy(out, g_batch.staging, uint64_t(g_batch.count) * stride);
        return;
    }
    for (int32_t i = 1; i + 1 < g_batch.count; ++i) {
        std::memcpy(out, g_batch.staging, stride);
        // The second and third corners are neighbours in staging, so one copy of two vertices
        // takes both.
        std::memcpy(out + stride, g_batch.staging + uint64_t(i) * stride, uint64_t(stride) * 2);
        out += stride * 3;
    }
}

// With these four values a position keeps a w of 1, so baking can store x, y and z alone and lose
// nothing.
bool IsAffine(const Matrix4& m)
{
    return m.m[3] == 0 && m.m[7] == 0 && m.m[11] == 0 && m.m[15] == 1;
}

// The positions of the vertices not yet in world space, up to the end given, taken through the world matrix they
// were made under.
void BakeVerticesUpTo(const Matrix4& world, int32_t end)
{
    const int32_t from = std::min(g_batch.bakedCount, end);
    // Set before the early return: under an identity matrix the vertices are in world space
    // already and count as baked.
    g_batch.bakedCount = end;
    if (from == end || Matrix_IsIdentity(world))
        return;
    const float* m = world.m;
    const size_t stride = size_t(g_batch.stride);
    const size_t position = g_batch.pendingFormat == kFormatTCP ? offsetof(VertexTCP, x) : offsetof(VertexPC, x);
    uint8_t* vertex = g_batch.staging + size_t(from) * stride + position;
    for (int32_t i = from; i < end; ++i, vertex += stride) {
        float p[3];
        // Copied out and back through a local array, so each result is computed from the old
        // position and no float access depends on staging's alignment.
        std::memcpy(p, vertex, sizeof p);
        const float out[3] = {p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12],
                              p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13],
                              p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14]};
        std::memcpy(vertex, out, sizeof out);
    }
}

void BakeVertices(const Matrix4& world)
{
    BakeVerticesUpTo(world, g_batch.count);
}

// Draws the batch but leaves the counts and flags alone; GR_Batch_Flush resets them afterwards,
// also when this returns early.
void DrawPending()
{
    const bool fan = g_batch.pendingType == kPrimTriangleFan;
    // A fan of fewer than three vertices gives 0 or less and is dropped below.
    const int32_t vertices = fan ? 3 * (g_batch.count - 2) : g_batch.count;
    if (vertices <= 0 || !GR_D3D_Device)
        return;
    // Once part of the batch is in world space, the rest must follow, as the whole draw uses one
    // world matrix. The matrix must still be the one the remaining vertices were made under.
    if (g_batch.worldBaked)
        BakeVertices(*GR_Matrix_Ptr(kMatrixWorld));
    const uint32_t bytes = uint32_t(vertices) * uint32_t(g_batch.stride);
    uint32_t offset = 0;
    GPUVertexBuffer* member = ChooseMember(bytes, &offset);
    if (!member)
        return;
    void* data = nullptr;
    // An offset above 0 appends behind data the GPU may still be reading, so that data is promised
    // to stay untouched. At offset 0 the old contents are discarded, which lets the driver supply
    // fresh memory instead of waiting.
    GfxResult mapped = GR_D3D_Context->Map(member->buffer, offset > 0 ? GfxMap::WriteNoOverwrite : GfxMap::WriteDiscard,
                                           &data);
    member->lastFrame = g_batch.frame;
    if (mapped != kGfxOk || !data) {
        GR_CHECK(mapped, "GR_D3D_Context->Map");
        return;
    }
    WriteVertices(static_cast<uint8_t*>(data) + offset, fan);
    GR_D3D_Context->Unmap(member->buffer);
    GfxBuffer buffer = member->buffer;
    member->used = offset + bytes;
    GR_D3D_SetTexture(GR_D3D_BaseTextureStage(), g_batch.pendingTexture);
    GR_D3D_SetWorldInVertices(g_batch.worldBaked);
    GR_Batch_Draw(fan ? kPrimTriangleList : g_batch.pendingType, vertices, offset, g_batch.pendingFormat, buffer,
                  g_batch.pendingTexture, PendingIsOpaque());
    // Put back at once, so that a later draw from GR_Batch_DrawBuffer gets the real world matrix
    // again.
    GR_D3D_SetWorldInVertices(false);
    ++g_batch.counters.draws;
}

// Shared by batches and caller-owned buffers. A current script shader takes precedence over the
// built-in programs; without one, the format chooses the program. The caller binds the texture and
// makes sure a device exists.
void GR_Batch_Draw(int32_t type, int32_t count, uint32_t offset, uint32_t format, GfxBuffer buffer,
                   const GPUTexture* texture, bool opaque)
{
    const int32_t stride = StrideOf(format);
    GfxProgram program;
    GfxInputLayout layout;
    ShaderProgram* shader = Shader_CurrentProgram();
    if (shader) {
        program = shader->program;
        layout = ShaderProgram_GetInputLayout(shader, format);
    } else if (IsBuiltinFormat(format)) {
        GR_BuiltinProgram builtin = kProgramPC;
        if (stride == int32_t(kFormatTCP))
            builtin = kProgramTCP;
        else if (stride == int32_t(kFormatPNCT))
            builtin = GR_D3D_GetBackendValues().lightingEnable ? kProgramPNCTLit : kProgramPNCT;
        const BuiltinSlot& slot = Builtin(builtin, PixelForm(texture));
        program = slot.program;
        layout = slot.layout;
    } else {
        const VertexFormat* script = VertexFormat_Find(format);
        const GR_BuiltinProgram builtin = ScriptFormatProgram(script ? script->usageBits : 0);
        BuiltinSlot& slot = Builtin(builtin, PixelForm(texture));
        program = slot.program;
        if (program)
            layout = InputLayout_Get(format, &slot.lastFormatLayout, &slot.formatLayouts, BuiltinSemantics(builtin),
                                     program);
    }
    if (!layout) {
        g_DebugConsole.Output("Draw failed due to invalid input layout\n");
        return;
    }
    // The offset goes into the buffer binding, so vertex 0 and index 0 both mean the first vertex
    // of this draw.
    GR_D3D_Context->SetVertexBuffer(buffer, uint32_t(stride), offset);
    GR_D3D_Context->SetPrimitiveTopology(Topology(type));
    GR_D3D_Context->SetInputLayout(layout);
    GR_D3D_Context->SetProgram(program);
    if (shader) {
        ShaderProgram_BindConstants(shader);
        // The shader has put its own constants in place, so the renderer's constant buffers must
        // count as changed.
        GR_D3D_MarkDirty(kDirtyConstantBuffers);
        GR_D3D_FlushStateObjects(false);
    } else {
        GR_D3D_FlushStateObjects(true);
    }
    // A script shader can output any alpha, whatever the vertex colours say.
    GR_D3D_SetOpaqueDraws(opaque && !shader);
    if (type == kBatchQuads) {
        GR_D3D_Context->SetIndexBuffer(QuadIndices(), 0);
        // Each four vertices take six indices, so 8 vertices draw 12; a remainder below four is
        // not drawn.
        GR_D3D_Context->DrawIndexed(uint32_t(count / 4 * 6), 0, 0);
        return;
    }
    GR_D3D_Context->Draw(uint32_t(count), 0);
}

// Whether n vertices of the request go on the pending ones, with no flush between.
[[gnu::always_inline]] inline bool Joins(int32_t type, const GPUTexture* texture, uint32_t format, int32_t n)
{
    return texture == g_batch.pendingTexture && type == g_batch.pendingType && format == g_batch.pendingFormat &&
           RenderStateManager::SummaryWord() == 0 && !g_batch.flushAfterRequest &&
           g_batch.count + n <= g_batch.capacity;
}

} // namespace

// Returns uninitialised space for n vertices, which the caller must fill, or null when staging
// cannot grow. Only a request that does not join can enlarge staging, and by then the flush has
// emptied it.
void* GR_Batch_Alloc(int32_t type, GPUTexture* texture, uint32_t format, int32_t n)
{
    ++g_batch.counters.requests;
    const bool joins = Joins(type, texture, format, n);
    int32_t reserve = g_batch.count;
    if (!joins) {
        // Read before the flush, which sets the count to 0.
        const int32_t oldCount = g_batch.count;
        const bool overflowed = oldCount + n > g_batch.capacity;
        GR_Batch_Flush();
        g_batch.pendingType = type;
        g_batch.pendingTexture = texture;
        g_batch.pendingFormat = format;
        g_batch.stride = StrideOf(format);
        g_batch.capacity = g_batch.stagingSize / g_batch.stride;
        g_batch.flushAfterRequest = type == kPrimLineStrip || type == kPrimTriangleStrip || type == kPrimTriangleFan;
        // A batch that overflowed makes the staging area large enough for the whole of it next time.
        reserve = overflowed && oldCount + n <= kMaxVertices ? oldCount : 0;
    }
    const uint64_t needed = uint64_t(reserve + n) * uint64_t(g_batch.stride);
    // With 1024 bytes and a stride of 16 the capacity is 64. If 60 vertices are pending and 8 more
    // come, the 60 are flushed, but room is made for 68: 1088 bytes, rounded to 2048, a capacity
    // of 128.
    if (needed > uint64_t(g_batch.stagingSize)) {
        uint32_t size = NextPowerOfTwo(needed);
        void* grown = MemoryManager::ReAlloc(g_batch.staging, size, __FILE__, __LINE__, false);
        if (!grown)
            return nullptr;
        g_batch.staging = static_cast<uint8_t*>(grown);
        g_batch.stagingSize = int32_t(size);
        g_batch.capacity = g_batch.stagingSize / g_batch.stride;
    }
    void* result = g_batch.staging + uint64_t(g_batch.count) * uint64_t(g_batch.stride);
    g_batch.count += n;
    return result;
}

// The batch is drawn before FlushDirty, so its vertices do not pick up state changes that came
// after them. FlushDirty runs even when nothing is pending.
void GR_Batch_Flush()
{
    if (g_batch.pendingType >= 0) {
        DrawPending();
        g_batch.count = 0;
        g_batch.pendingType = -1;
        g_batch.worldBaked = false;
        g_batch.bakedCount = 0;
    }
    RenderStateManager::FlushDirty();
}

// Returns true when the pending vertices no longer depend on the outgoing matrix, so no flush is
// needed; on false nothing was changed. The incoming matrix must be affine too, because vertices
// added later to this batch will be baked through it. A script shader rules it out, since it may
// use the world matrix itself.
bool GR_Batch_KeepThroughWorldChange(const Matrix4& outgoing, const Matrix4& incoming)
{
    const bool twoD = g_batch.pendingFormat == kFormatPC || g_batch.pendingFormat == kFormatTCP;
    if (g_batch.pendingType < 0 || g_batch.count == 0 || !twoD || Shader_CurrentProgram() || !IsAffine(outgoing) ||
        !IsAffine(incoming))
        return false;
    BakeVertices(outgoing);
    g_batch.worldBaked = true;
    return true;
}

bool GR_Batch_TakesWorldVertices(uint32_t format, const Matrix4& placedBy)
{
    return GR_Batch_IsAffinePlacement(placedBy) && GR_Batch_TakesWorldVerticesNow(format);
}

// The current world matrix matters even for vertices that come already placed: others pending in
// the same batch may still have to be baked through it.
bool GR_Batch_TakesWorldVerticesNow(uint32_t format)
{
    return (format == kFormatPC || format == kFormatTCP) && !Shader_CurrentProgram() &&
           GR_Batch_IsAffinePlacement(*GR_Matrix_Ptr(kMatrixWorld));
}

// For vertices the caller writes in world space, so GR_Batch_TakesWorldVerticesNow should hold for
// the format. Mixing them with ordinary pending vertices is allowed, as those are baked here.
void* GR_Batch_AllocInWorld(int32_t type, GPUTexture* texture, uint32_t format, int32_t n)
{
    // World-space vertices joining world-space ones: nothing to bake.
    if (g_batch.worldBaked && g_batch.bakedCount == g_batch.count && Joins(type, texture, format, n)) {
        // This path bypasses GR_Batch_Alloc, so it has to count the request itself.
        ++g_batch.counters.requests;
        void* vertices = g_batch.staging + uint64_t(g_batch.count) * uint64_t(g_batch.stride);
        g_batch.count += n;
        g_batch.bakedCount = g_batch.count;
        return vertices;
    }
    void* vertices = GR_Batch_Alloc(type, texture, format, n);
    if (!vertices)
        return nullptr;
    // Bakes the older vertices only and stops before the n new ones. With 10 pending, 4 of them
    // baked, and 6 requested, vertices 4 to 9 are transformed and bakedCount becomes 16.
    if (g_batch.bakedCount < g_batch.count - n)
        BakeVerticesUpTo(*GR_Matrix_Ptr(kMatrixWorld), g_batch.count - n);
    g_batch.bakedCount = g_batch.count;
    g_batch.worldBaked = true;
    return vertices;
}

// Draws vertices that are already in a GPU buffer. Pending ones go first to keep the drawing
// order, and the draw is passed as not opaque because the buffer's colours are not examined.
void GR_Batch_DrawBuffer(int32_t type, int32_t count, uint32_t offset, uint32_t format, GPUTexture* texture,
                         GPUVertexBuffer* buffer)
{
    if (!buffer || !buffer->buffer || !GR_D3D_Device)
        return;
    GR_Batch_Flush();
    GR_D3D_SetTexture(GR_D3D_BaseTextureStage(), texture);
    GR_Batch_Draw(type, count, offset, format, buffer->buffer, texture, false);
    ++g_batch.counters.draws;
}

// A negative count is treated as 0. With no device or no size it still returns true and creates no
// device buffer, a case GR_Batch_DrawBuffer skips.
bool GR_VertexBuffer_Create(GPUVertexBuffer* buffer, uint32_t format, int32_t count, uint32_t flags)
{
    buffer->format = format;
    buffer->stride = StrideOf(format);
    buffer->size = uint32_t(std::max(count, 0)) * uint32_t(buffer->stride);
    buffer->used = 0;
    if (!GR_D3D_Device || buffer->size == 0)
        return true;
    // Bit 1 of the flags asks for a buffer the CPU can write through Map; without it the buffer
    // has default usage and no CPU access.
    const bool dynamic = flags & 2;
    GfxResult result = GR_D3D_Device->CreateBuffer({buffer->size, dynamic ? GfxUsage::Dynamic : GfxUsage::Default,
                                                    kGfxBindVertexBuffer, dynamic ? kGfxCpuAccessWrite : 0u},
                                                   nullptr, &buffer->buffer);
    GR_CHECK(result, "GR_D3D_Device->CreateBuffer");
    return true;
}

// Gives back the last n vertices of a request that turned out too large. Nothing is checked, so n
// must not exceed what is pending.
void GR_Batch_Unreserve(int32_t n)
{
    g_batch.count -= n;
}

int32_t GR_Batch_MaxVertices()
{
    return kMaxVertices;
}

int32_t GR_Batch_MinBufferSize()
{
    return int32_t(kMinBufferSize);
}

// Pending vertices are dropped, not drawn, so flush before this if they should appear. Advancing
// the frame number makes the ring buffers written so far available again.
void GR_Batch_EndFrame()
{
    ++g_batch.frame;
    g_batch.count = 0;
    g_batch.pendingType = -1;
    g_batch.worldBaked = false;
    g_batch.bakedCount = 0;
}

uint64_t GR_Batch_FrameNumber()
{
    return g_batch.frame;
}

// Keeps a batch from holding a pointer to a texture that is going away; its vertices stay pending
// and are drawn with no texture.
void GR_Batch_ForgetTexture(GPUTexture* texture)
{
    if (g_batch.pendingTexture == texture)
        g_batch.pendingTexture = nullptr;
}

GR_BatchCounters& GR_Batch_Counters()
{
    return g_batch.counters;
}

int32_t GR_Batch_PendingCount()
{
    return g_batch.pendingType >= 0 ? g_batch.count : 0;
}

// The three outputs are written only when something is pending. The result points into staging and
// holds until the next request.
const void* GR_Batch_PendingVertices(int32_t* type, uint32_t* format, GPUTexture** texture)
{
    if (GR_Batch_PendingCount() == 0)
        return nullptr;
    *type = g_batch.pendingType;
    *format = g_batch.pendingFormat;
    *texture = g_batch.pendingTexture;
    return g_batch.staging;
}

// Draws six vertices without setting a vertex buffer or layout. Returns false when the device, the
// texture, its device object or one of the copy objects is missing, or when the draw fails.
bool GR_Batch_DrawCopy(GPUTexture* texture)
{
    if (!GR_D3D_Device || !texture)
        return false;
    GR_Batch_Flush();
    const CopyObjects& copy = CopyObjectsMade();
    if (!copy.program || !copy.sampler || !copy.blend || !copy.depthStencil || !copy.rasterizer)
        return false;
    GR_D3D_SetTexture(0, texture);
    if (!texture->d3d)
        return false;
    const float factor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    GR_D3D_Context->SetSampler(0, copy.sampler);
    GR_D3D_Context->SetBlendState(copy.blend, factor);
    GR_D3D_Context->SetDepthStencilState(copy.depthStencil, 0);
    GR_D3D_Context->SetRasterizerState(copy.rasterizer);
    GR_D3D_Context->SetPrimitiveTopology(GfxTopology::TriangleList);
    GR_D3D_Context->SetProgram(copy.program);
    const bool drawn = GR_D3D_Context->Draw(6, 0) == kGfxOk;
    // The renderer's own state objects go back to the device at the next draw.
    GR_D3D_MarkDirty(kDirtyBlend | kDirtyDepthStencil | kDirtyRasterizer | kDirtySampler0);
    ++g_batch.counters.draws;
    return drawn;
}

// Call it while the device still exists, or the handles are only forgotten and not released.
// Pending vertices are discarded; the staging area is kept, being plain memory that does not
// belong to the device.
void GR_Batch_Release()
{
    if (GR_D3D_Device) {
        for (GPUVertexBuffer& member : g_batch.ring)
            GR_D3D_Device->Release(member.buffer);
        GR_D3D_Device->Release(g_batch.quadIndices);
        GR_D3D_Device->Release(g_batch.copy.program);
        GR_D3D_Device->Release(g_batch.copy.sampler);
        GR_D3D_Device->Release(g_batch.copy.blend);
        GR_D3D_Device->Release(g_batch.copy.depthStencil);
        GR_D3D_Device->Release(g_batch.copy.rasterizer);
        for (auto& forms : g_batch.builtins) {
            for (BuiltinSlot& slot : forms) {
                GR_D3D_Device->Release(slot.layout);
                GR_D3D_Device->Release(slot.program);
                // These layouts belong to the slot's cache and must be released before the slot is
                // overwritten below.
                for (ShaderInputLayoutEntry& entry : slot.formatLayouts)
                    GR_D3D_Device->Release(entry.layout);
            }
        }
    }
    // Runs even without a device: it clears the made flags, so the next draw builds the programs
    // and layouts again.
    for (auto& forms : g_batch.builtins) {
        for (BuiltinSlot& slot : forms)
            slot = BuiltinSlot{};
    }
    g_batch.ring.clear();
    g_batch.current = 0;
    g_batch.quadIndices = {};
    g_batch.copy = CopyObjects{};
    g_batch.count = 0;
    g_batch.pendingType = -1;
    g_batch.pendingTexture = nullptr;
    g_batch.worldBaked = false;
    g_batch.bakedCount = 0;
}
