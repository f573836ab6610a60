/*
 * Turns each device, context and swap chain call into a line of text in one shared list, and
 * answers it with a scripted result or a default. Most calls format their arguments with the small
 * text helpers and pass through Record, which appends the line, looks up a script by method name
 * and sets the error text on failure. Create calls add an id from a counter kept per object kind.
 * Bytes of buffers, zeroed storage of staging textures and the infos of programs are kept by id
 * from creation until ReleaseObject, because Map, UpdateSubresource, BufferContents and
 * CreateInputLayout look them up. The swap chain writes into the same recorder, so its calls keep
 * their place among the others.
 */
#include "platform/gpu/GfxRecorder.h"

#include "platform/gpu/GfxFormat.h"
#include "platform/gpu/GfxInputLayout.h"

#include <cstdio>
#include <cstring>

namespace {

// Indexed directly by GfxObjectKind in ReleaseObject, so the names must stand in the order of the
// enum.
const char* const kKindNames[] = {
    "Texture",   "ShaderResourceView", "RenderTargetView", "DepthStencilView", "Buffer",      "BlendState",
    "DepthStencilState", "RasterizerState", "SamplerState", "Program", "InputLayout",
};
// The array takes its size from its initialisers, so this stops the build when a kind is added
// without a name. It can't notice two names in the wrong order.
static_assert(std::size(kKindNames) == kGfxObjectKindCount);

// Lower-case hexadecimal without leading zeros: 0 gives "0x0" and 255 gives "0xff". The longest
// text, "0xffffffff", takes 11 bytes with its terminator and fits the array.
std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// %g keeps six significant digits and drops trailing zeros, so 1.0f reads "1", 0.5f reads "0.5"
// and FLT_MAX reads "3.40282e+38". Floats that differ only beyond the sixth digit give the same
// text.
std::string Number(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The cast lets one helper take scoped enums, bools and uint8_t as well as plain integers, all
// printed as decimal numbers. GfxBlend::SrcAlpha gives "5" and true gives "1"; 32-bit unsigned
// values stay positive because long long is wider.
template <typename T>
std::string Int(T value)
{
    return std::to_string(static_cast<long long>(value));
}

std::string StencilText(const GfxStencilFace& face)
{
    return "{" + Int(face.fail) + " " + Int(face.depthFail) + " " + Int(face.pass) + " " + Int(face.func) + "}";
}

// A null box stands for the whole resource and reads "all". Otherwise the order is left, top,
// right, bottom, the order of the fields in GfxBox.
std::string BoxText(const GfxBox* box)
{
    if (box == nullptr) {
        return "all";
    }
    return "(" + Int(box->left) + " " + Int(box->top) + " " + Int(box->right) + " " + Int(box->bottom) + ")";
}

// GfxMap starts at 1, so entry 0 is only a filler that keeps the other names at their enum values.
// A value beyond the table also gives "?" instead of reading past its end.
std::string MapText(GfxMap mode)
{
    static const char* const kNames[] = {"?", "Read", "Write", "ReadWrite", "WriteDiscard", "WriteNoOverwrite"};
    size_t index = static_cast<size_t>(mode);
    return index < std::size(kNames) ? kNames[index] : "?";
}

// Keeps only what its getters must report: the description, the back buffer handle and the full
// screen flag. Everything else goes to the recorder's Record, so results scripted there by method
// name apply here too.
class RecordingSwapChain final : public GfxSwapChain {
public:
    RecordingSwapChain(GfxRecorder& recorder, const GfxSwapChainDesc& desc, GfxTexture backBuffer)
        : m_recorder(recorder), m_desc(desc), m_backBuffer(backBuffer)
    {
    }

    GfxSwapChainDesc GetDesc() const override { return m_desc; }
    GfxTexture GetBuffer() override { return m_backBuffer; }

    GfxResult Present(uint32_t syncInterval, uint32_t flags) override
    {
        return m_recorder.Record("Present", Int(syncInterval) + ", " + Hex(flags));
    }

    GfxResult ShowTexture(GfxTexture texture) override { return m_recorder.Record("ShowTexture", Int(texture.id)); }

    // On success only the size in the kept description follows the call. Buffer count, format and
    // flags appear in the recorded line, and GetBuffer goes on giving the same handle.
    GfxResult ResizeBuffers(int32_t bufferCount, int32_t width, int32_t height, GfxFormat format, uint32_t flags) override
    {
        GfxResult result = m_recorder.Record("ResizeBuffers", Int(bufferCount) + ", " + Int(width) + ", " + Int(height) +
                                                                  ", " + Gfx_FormatName(format) + ", " + Hex(flags));
        // A scripted failure leaves GetDesc at the old size.
        if (result == kGfxOk) {
            m_desc.width = width;
            m_desc.height = height;
        }
        return result;
    }

    GfxResult SetFullscreenState(bool fullscreen) override
    {
        // The flag follows the request only when the call succeeds, so after a scripted failure
        // GetFullscreenState still gives the previous state.
        GfxResult result = m_recorder.Record("SetFullscreenState", Int(fullscreen));
        if (result == kGfxOk) {
            m_fullscreen = fullscreen;
        }
        return result;
    }

    bool GetFullscreenState() const override { return m_fullscreen; }

    // The output is filled before the call is recorded, so the caller gets it even with a scripted
    // failure. Its desktop rectangle starts at 0, 0 and has the swap chain's current size, which
    // means it changes after a successful ResizeBuffers.
    GfxResult GetContainingOutput(GfxOutputDesc* output) override
    {
        *output = {"recording output", {0, 0, m_desc.width, m_desc.height}, 60};
        return m_recorder.Record("GetContainingOutput", "");
    }

    // Gives kGfxUnsupported unless a result is scripted. Record returns such a fallback before it
    // reaches the error text, so LastError stays as it was.
    GfxResult WaitForVBlank() override { return m_recorder.Record("WaitForVBlank", "", kGfxUnsupported); }

    GfxResult GetFrameStatistics(GfxFrameStatistics* statistics) override
    {
        // Unsupported by default. The statistics set on the recorder are handed out only when
        // kGfxOk is scripted; in every other case the caller gets a zeroed structure.
        GfxResult result = m_recorder.Record("GetFrameStatistics", "", kGfxUnsupported);
        *statistics = result == kGfxOk ? m_recorder.FrameStatistics() : GfxFrameStatistics{};
        return result;
    }

private:
    // A reference, not ownership: the recorder must outlive every swap chain it made.
    GfxRecorder& m_recorder;
    GfxSwapChainDesc m_desc;
    GfxTexture m_backBuffer;
    bool m_fullscreen = false;
};

} // namespace

// A method has one script at a time, and a new one replaces the old with whatever count it had
// left. The key is the bare name, so both overloads of Map, or of UpdateSubresource, draw on the
// same script.
void GfxRecorder::ScriptResult(const std::string& method, GfxResult result, int times, std::string error)
{
    m_scripts[method] = {result, times, std::move(error)};
}

// The common path of nearly all calls. Without a script the fallback is returned and the error
// text is left alone.
GfxResult GfxRecorder::Record(const std::string& method, const std::string& arguments, GfxResult fallback)
{
    // Recorded before the result is known, so calls that fail are in the list as well.
    // RecordCreate relies on this line being the last one.
    m_calls.push_back(method + "(" + arguments + ")");
    auto script = m_scripts.find(method);
    if (script == m_scripts.end()) {
        return fallback;
    }
    // A copy, because the entry may be erased just below while its result and error are still
    // needed.
    Script scripted = script->second;
    // Counts down only positive counts. With times 2 the first call leaves 1, the second reaches 0
    // and removes the script, and the third gets the fallback. A count of -1 fails the first test,
    // so it is never decremented and the script stays.
    if (scripted.times > 0 && --script->second.times == 0) {
        m_scripts.erase(script);
    }
    // Only failures change the error text; a success keeps the text of the last failure. A script
    // without its own text gets the method and the result's name.
    if (scripted.result < 0) {
        m_error = scripted.error.empty() ? method + ": " + Gfx_ResultName(scripted.result) : scripted.error;
    }
    return scripted.result;
}

// The id is cleared first, so a failed creation leaves the caller with the null handle. An id is
// taken from the kind's counter only on success, so scripted failures leave no gaps in the
// numbering.
GfxResult GfxRecorder::RecordCreate(GfxObjectKind kind, const std::string& method, const std::string& arguments,
                                    uint32_t* id)
{
    *id = 0;
    GfxResult result = Record(method, arguments);
    if (result == kGfxOk) {
        *id = NextId(kind);
        // Extends the line Record has just added; nothing may be recorded between the two.
        m_calls.back() += " -> " + Int(*id);
    }
    return result;
}

// The static empty vector gives unknown ids something that outlives the call to refer to. For a
// known buffer the reference is to the live bytes: later uploads show through it, and it ends when
// the buffer is released.
const std::vector<uint8_t>& GfxRecorder::BufferContents(GfxBuffer buffer) const
{
    static const std::vector<uint8_t> kNone;
    auto found = m_buffers.find(buffer.id);
    return found != m_buffers.end() ? found->second : kNone;
}

uint32_t GfxRecorder::CheckMultisampleQualityLevels(GfxFormat format, uint32_t sampleCount) const
{
    // A power of two has a single bit set, so clearing its lowest bit gives 0: 4 & 3 is 0, but 6 &
    // 5 is 4. Zero would pass that test too and is excluded first.
    bool powerOfTwo = sampleCount != 0 && (sampleCount & (sampleCount - 1)) == 0;
    // One quality level or none. With the default maximum of 4, texture formats get 1 for 1, 2 and
    // 4 samples and 0 for 3 or 8.
    return Gfx_IsTextureFormat(format) && powerOfTwo && sampleCount <= m_maxSamples ? 1 : 0;
}

uint32_t GfxRecorder::CheckFormatSupport(GfxFormat format) const
{
    // Support depends only on the kind of format. Compressed formats can be sampled but not drawn
    // to, and depth-stencil formats get the depth-stencil bit in place of the render target and
    // blend bits. Other kinds support nothing.
    switch (Gfx_FormatInfo(format).kind) {
    case GfxFormatKind::Colour:
        return kGfxSupportTexture2D | kGfxSupportShaderSample | kGfxSupportRenderTarget | kGfxSupportBlendable;
    case GfxFormatKind::Compressed:
        return kGfxSupportTexture2D | kGfxSupportShaderSample;
    case GfxFormatKind::DepthStencil:
        return kGfxSupportTexture2D | kGfxSupportShaderSample | kGfxSupportDepthStencil;
    default:
        return 0;
    }
}

GfxResult GfxRecorder::GetDeviceRemovedReason() const
{
    // Reads the script directly instead of going through Record, so asking adds no line to the
    // calls and leaves the count of the script untouched.
    auto script = m_scripts.find("GetDeviceRemovedReason");
    return script != m_scripts.end() ? script->second.result : kGfxOk;
}

// --- Objects

GfxResult GfxRecorder::CreateTexture2D(const GfxTexture2DDesc& desc, GfxTexture* texture)
{
    std::string arguments = Int(desc.width) + "x" + Int(desc.height) + " levels=" + Int(desc.mipLevels) + " " +
                            Gfx_FormatName(desc.format) + " samples=" + Int(desc.sampleCount) +
                            " usage=" + Int(desc.usage) + " bind=" + Hex(desc.bindFlags) + " cpu=" + Hex(desc.cpuAccess);
    // The size is checked before any script is consulted, so a refused call uses up no script and
    // no id. It is still recorded, without " -> id". The maximum itself is allowed: by default
    // 16384 passes and 16385 fails.
    if (desc.width < 1 || desc.height < 1 || desc.width > m_maxTextureSize || desc.height > m_maxTextureSize) {
        m_calls.push_back("CreateTexture2D(" + arguments + ")");
        texture->id = 0;
        m_error = "CreateTexture2D: size " + Int(desc.width) + " x " + Int(desc.height) +
                  " is outside 1 to the maximum texture size (" + Int(m_maxTextureSize) + ")";
        return kGfxInvalidArg;
    }
    GfxResult result = RecordCreate(kGfxObjectTexture, "CreateTexture2D", arguments, &texture->id);
    // Only staging textures get storage, since they are the ones Map can open. The vector starts
    // as zeros and covers one level at the full size; the row pitch is kept beside it for Map to
    // report.
    if (result == kGfxOk && desc.usage == GfxUsage::Staging) {
        m_staging[texture->id] = {std::vector<uint8_t>(Gfx_LevelBytes(desc.format, desc.width, desc.height)),
                                  Gfx_RowPitch(desc.format, desc.width)};
    }
    return result;
}

GfxResult GfxRecorder::CreateShaderResourceView(GfxTexture texture, GfxShaderResourceView* view)
{
    // The texture's id is only written down, not looked up, so a view of an unknown texture
    // succeeds too. The other two views work the same way.
    return RecordCreate(kGfxObjectShaderResourceView, "CreateShaderResourceView", Int(texture.id), &view->id);
}

GfxResult GfxRecorder::CreateRenderTargetView(GfxTexture texture, GfxRenderTargetView* view)
{
    return RecordCreate(kGfxObjectRenderTargetView, "CreateRenderTargetView", Int(texture.id), &view->id);
}

GfxResult GfxRecorder::CreateDepthStencilView(GfxTexture texture, GfxDepthStencilView* view)
{
    return RecordCreate(kGfxObjectDepthStencilView, "CreateDepthStencilView", Int(texture.id), &view->id);
}

GfxResult GfxRecorder::CreateBuffer(const GfxBufferDesc& desc, const void* initialData, GfxBuffer* buffer)
{
    std::string arguments = Int(desc.byteWidth) + " usage=" + Int(desc.usage) + " bind=" + Hex(desc.bindFlags) +
                            " cpu=" + Hex(desc.cpuAccess) + (initialData != nullptr ? " data" : "");
    // The presence of initial data shows in the line as " data"; the bytes themselves are read
    // back through BufferContents.
    GfxResult result = RecordCreate(kGfxObjectBuffer, "CreateBuffer", arguments, &buffer->id);
    if (result == kGfxOk) {
        std::vector<uint8_t>& contents = m_buffers[buffer->id];
        // Without initial data the buffer reads as zeros. Initial data must hold at least
        // byteWidth bytes, as that many are copied.
        contents.assign(desc.byteWidth, 0);
        if (initialData != nullptr) {
            std::memcpy(contents.data(), initialData, desc.byteWidth);
        }
    }
    return result;
}

GfxResult GfxRecorder::CreateBlendState(const GfxBlendDesc& desc, GfxBlendState* state)
{
    // Enum values are written as numbers. A default description gives "enable=0 src=2 dest=1 op=1
    // srcAlpha=2 destAlpha=1 opAlpha=1 mask=15".
    std::string arguments = "enable=" + Int(desc.enable) + " src=" + Int(desc.src) + " dest=" + Int(desc.dest) +
                            " op=" + Int(desc.op) + " srcAlpha=" + Int(desc.srcAlpha) +
                            " destAlpha=" + Int(desc.destAlpha) + " opAlpha=" + Int(desc.opAlpha) +
                            " mask=" + Int(desc.writeMask);
    return RecordCreate(kGfxObjectBlendState, "CreateBlendState", arguments, &state->id);
}

GfxResult GfxRecorder::CreateDepthStencilState(const GfxDepthStencilDesc& desc, GfxDepthStencilState* state)
{
    // Masks are in hexadecimal and each face is fail, depth fail, pass and comparison. The default
    // face, Keep three times and Always, reads "{1 1 1 8}".
    std::string arguments = "depth=" + Int(desc.depthEnable) + " write=" + Int(desc.depthWrite) +
                            " func=" + Int(desc.depthFunc) + " stencil=" + Int(desc.stencilEnable) +
                            " read=" + Hex(desc.stencilReadMask) + " writeMask=" + Hex(desc.stencilWriteMask) +
                            " front=" + StencilText(desc.front) + " back=" + StencilText(desc.back);
    return RecordCreate(kGfxObjectDepthStencilState, "CreateDepthStencilState", arguments, &state->id);
}

GfxResult GfxRecorder::CreateRasterizerState(const GfxRasterizerDesc& desc, GfxRasterizerState* state)
{
    std::string arguments = "fill=" + Int(desc.fill) + " cull=" + Int(desc.cull) +
                            " frontCCW=" + Int(desc.frontCounterClockwise) + " depthClip=" + Int(desc.depthClipEnable) +
                            " scissor=" + Int(desc.scissorEnable);
    return RecordCreate(kGfxObjectRasterizerState, "CreateRasterizerState", arguments, &state->id);
}

GfxResult GfxRecorder::CreateSamplerState(const GfxSamplerDesc& desc, GfxSamplerState* state)
{
    // The filter is in hexadecimal because it is a sum of bits: the default linear filter reads
    // "0x15". The default level range reads "lod=-3.40282e+38..3.40282e+38".
    std::string arguments = "filter=" + Hex(desc.filter) + " address=" + Int(desc.addressU) + "," +
                            Int(desc.addressV) + "," + Int(desc.addressW) + " bias=" + Number(desc.mipLODBias) +
                            " anisotropy=" + Int(desc.maxAnisotropy) + " lod=" + Number(desc.minLOD) + ".." +
                            Number(desc.maxLOD);
    return RecordCreate(kGfxObjectSamplerState, "CreateSamplerState", arguments, &state->id);
}

GfxResult GfxRecorder::CreateProgram(const GfxProgramDesc& desc, GfxProgram* program, GfxProgramInfo* info)
{
    // Sources are recorded by their length in bytes only, so two programs with sources of equal
    // length and as many inputs differ just in their id.
    std::string arguments = Int(desc.vertexSource.size()) + " + " + Int(desc.pixelSource.size()) + " bytes, " +
                            Int(desc.inputs.size()) + " inputs";
    GfxResult result = RecordCreate(kGfxObjectProgram, "CreateProgram", arguments, &program->id);
    *info = {};
    // The caller's copy is made before the info is moved into the map; the other way round it
    // would receive a moved-from value.
    if (result == kGfxOk) {
        *info = m_nextProgramInfo;
        m_programs[program->id] = std::move(m_nextProgramInfo);
    } else {
        // A failed creation reports the vertex stage and an otherwise empty info, whatever info
        // was set beforehand.
        info->failedStage = GfxShaderStage::Vertex;
    }
    // Cleared after failure as well as success, so an info set by SetNextProgramInfo serves
    // exactly one CreateProgram call.
    m_nextProgramInfo = {};
    return result;
}

GfxResult GfxRecorder::CreateInputLayout(const GfxInputElement* elements, uint32_t count, GfxProgram program,
                                         GfxInputLayout* layout)
{
    std::string arguments;
    for (uint32_t i = 0; i < count; ++i) {
        // One group per element, each closed by a space: POSITION with index 0 at offset 12 starts
        // "POSITION0:" and ends "@12 ".
        arguments += elements[i].semantic + Int(elements[i].semanticIndex) + ":" + Gfx_FormatName(elements[i].format) +
                     "@" + Int(elements[i].offset) + " ";
    }
    arguments += "program=" + Int(program.id);
    auto found = m_programs.find(program.id);
    std::vector<GfxLayoutAttribute> attributes;
    // The lookup is tested first so that the matching never touches the info of an unknown
    // program. The matched attributes are dropped; only the verdict counts here, and a mismatch
    // puts its text into m_error.
    if (found == m_programs.end() ||
        Gfx_MatchInputs(elements, count, found->second.inputs, &attributes, &m_error) != kGfxOk) {
        // As with a refused texture size, the call is recorded directly, so it uses up neither a
        // script nor an id.
        m_calls.push_back("CreateInputLayout(" + arguments + ")");
        layout->id = 0;
        // The matching did not run in this case, so the error text has to be set here.
        if (found == m_programs.end()) {
            m_error = "CreateInputLayout: no such program";
        }
        return kGfxInvalidArg;
    }
    return RecordCreate(kGfxObjectInputLayout, "CreateInputLayout", arguments, &layout->id);
}

GfxResult GfxRecorder::CreateSwapChain(const GfxSwapChainDesc& desc, std::unique_ptr<GfxSwapChain>* swapChain)
{
    // Destroys any swap chain the caller still holds before the new one is made, and leaves null
    // behind if the creation fails.
    swapChain->reset();
    std::string arguments = Int(desc.width) + "x" + Int(desc.height) + " " + Gfx_FormatName(desc.format) +
                            " buffers=" + Int(desc.bufferCount) + " fullscreen=" + Int(desc.fullscreen) +
                            " flags=" + Hex(desc.flags);
    // A swap chain has no object kind and no id, so this uses Record, and the line has no " ->
    // id".
    GfxResult result = Record("CreateSwapChain", arguments);
    // The back buffer takes the next texture id without a line of its own. If it gets 1, the next
    // texture created gets 2.
    if (result == kGfxOk) {
        *swapChain = std::make_unique<RecordingSwapChain>(*this, desc, GfxTexture{NextId(kGfxObjectTexture)});
    }
    return result;
}

void GfxRecorder::ReleaseObject(GfxObjectKind kind, uint32_t id)
{
    // Written straight to the list, as a release has no result to script. The kind indexes the
    // name table and must be below kGfxObjectKindCount.
    m_calls.push_back(std::string("Release(") + kKindNames[kind] + " " + Int(id) + ")");
    // Only these three kinds have anything kept for them. Erasing an unknown id does nothing, and
    // the counters never step back, so a released id isn't handed out again.
    if (kind == kGfxObjectBuffer) {
        m_buffers.erase(id);
    } else if (kind == kGfxObjectTexture) {
        m_staging.erase(id);
    } else if (kind == kGfxObjectProgram) {
        m_programs.erase(id);
    }
}

// --- Context

void GfxRecorder::SetInputLayout(GfxInputLayout layout)
{
    // Setters without a return value drop Record's result. A failure scripted for one of them can
    // be seen only through LastError.
    Record("SetInputLayout", Int(layout.id));
}

void GfxRecorder::SetVertexBuffer(GfxBuffer buffer, uint32_t stride, uint32_t offset)
{
    Record("SetVertexBuffer", Int(buffer.id) + ", " + Int(stride) + ", " + Int(offset));
}

void GfxRecorder::SetPrimitiveTopology(GfxTopology topology)
{
    Record("SetPrimitiveTopology", Int(topology));
}

void GfxRecorder::SetProgram(GfxProgram program)
{
    Record("SetProgram", Int(program.id));
}

GfxResult GfxRecorder::SetConstantBuffer(uint32_t slot, GfxBuffer buffer)
{
    return Record("SetConstantBuffer", Int(slot) + ", " + Int(buffer.id));
}

GfxResult GfxRecorder::SetShaderResource(uint32_t stage, GfxShaderResourceView view)
{
    return Record("SetShaderResource", Int(stage) + ", " + Int(view.id));
}

GfxResult GfxRecorder::SetSampler(uint32_t stage, GfxSamplerState sampler)
{
    return Record("SetSampler", Int(stage) + ", " + Int(sampler.id));
}

void GfxRecorder::SetRasterizerState(GfxRasterizerState state)
{
    Record("SetRasterizerState", Int(state.id));
}

void GfxRecorder::SetViewport(const GfxViewport& viewport)
{
    Record("SetViewport", Int(viewport.x) + ", " + Int(viewport.y) + ", " + Int(viewport.width) + ", " +
                              Int(viewport.height) + ", " + Number(viewport.minDepth) + ", " + Number(viewport.maxDepth));
}

void GfxRecorder::SetScissorRect(const GfxRect& rect)
{
    Record("SetScissorRect", Int(rect.left) + ", " + Int(rect.top) + ", " + Int(rect.right) + ", " + Int(rect.bottom));
}

void GfxRecorder::SetBlendState(GfxBlendState state, const float blendFactor[4])
{
    // A null factor is recorded as "null", which tells it apart from four explicit values.
    std::string factor = "null";
    if (blendFactor != nullptr) {
        factor = "(" + Number(blendFactor[0]) + " " + Number(blendFactor[1]) + " " + Number(blendFactor[2]) + " " +
                 Number(blendFactor[3]) + ")";
    }
    Record("SetBlendState", Int(state.id) + ", " + factor);
}

void GfxRecorder::SetDepthStencilState(GfxDepthStencilState state, uint32_t stencilRef)
{
    Record("SetDepthStencilState", Int(state.id) + ", " + Int(stencilRef));
}

GfxResult GfxRecorder::SetRenderTargets(uint32_t count, const GfxRenderTargetView* views, GfxDepthStencilView depth)
{
    // Views are listed in slot order, separated by spaces. Two views 3 and 4 with depth view 1
    // give "2, [3 4], 1". With a count of 0 the views pointer is not read and the list is "[]".
    std::string arguments = Int(count) + ", [";
    for (uint32_t i = 0; i < count; ++i) {
        arguments += (i > 0 ? " " : "") + Int(views[i].id);
    }
    return Record("SetRenderTargets", arguments + "], " + Int(depth.id));
}

GfxResult GfxRecorder::ClearRenderTargetView(GfxRenderTargetView view, const float rgba[4])
{
    // All four components are read, so rgba must point to four floats; null is not handled as it
    // is in SetBlendState.
    return Record("ClearRenderTargetView", Int(view.id) + ", (" + Number(rgba[0]) + " " + Number(rgba[1]) + " " +
                                               Number(rgba[2]) + " " + Number(rgba[3]) + ")");
}

GfxResult GfxRecorder::ClearDepthStencilView(GfxDepthStencilView view, uint32_t flags, float depth, uint8_t stencil)
{
    return Record("ClearDepthStencilView",
                  Int(view.id) + ", " + Hex(flags) + ", " + Number(depth) + ", " + Int(stencil));
}

GfxResult GfxRecorder::Draw(uint32_t vertexCount, uint32_t startVertex)
{
    // Draws look at no bound state: one without a program or a vertex buffer is recorded and
    // succeeds like any other.
    return Record("Draw", Int(vertexCount) + ", " + Int(startVertex));
}

void GfxRecorder::SetIndexBuffer(GfxBuffer buffer, uint32_t offset)
{
    Record("SetIndexBuffer", Int(buffer.id) + ", " + Int(offset));
}

GfxResult GfxRecorder::DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex)
{
    // The base vertex is signed, and a negative one keeps its sign in the text.
    return Record("DrawIndexed", Int(indexCount) + ", " + Int(startIndex) + ", " + Int(baseVertex));
}

GfxResult GfxRecorder::Map(GfxBuffer buffer, GfxMap mode, void** data)
{
    // Recorded under the same name as the texture overload and with a bare id, so "Map(1, Read)"
    // may mean buffer 1 or staging texture 1.
    GfxResult result = Record("Map", Int(buffer.id) + ", " + MapText(mode));
    // The pointer leads into the kept bytes themselves, so writes show in BufferContents at once,
    // without waiting for Unmap. The mode is only recorded: WriteDiscard leaves the old bytes in
    // place. The pointer holds until the buffer is released.
    auto found = m_buffers.find(buffer.id);
    *data = result == kGfxOk && found != m_buffers.end() ? found->second.data() : nullptr;
    // A scripted failure is passed on as it is. Success without a pointer, as for an unknown
    // buffer, becomes kGfxInvalidArg.
    return *data != nullptr ? kGfxOk : (result != kGfxOk ? result : kGfxInvalidArg);
}

void GfxRecorder::Unmap(GfxBuffer buffer)
{
    Record("Unmap", Int(buffer.id));
}

GfxResult GfxRecorder::Map(GfxTexture staging, GfxMap mode, GfxMapped* mapped)
{
    GfxResult result = Record("Map", Int(staging.id) + ", " + MapText(mode));
    auto found = m_staging.find(staging.id);
    *mapped = {};
    // Only textures created with staging usage are in the map, so any other texture gives
    // kGfxInvalidArg with mapped left empty. A scripted failure takes precedence over that.
    if (result != kGfxOk || found == m_staging.end()) {
        return result != kGfxOk ? result : kGfxInvalidArg;
    }
    // Points at the kept storage, so bytes the caller writes are still there at the next Map.
    mapped->data = found->second.bytes.data();
    mapped->rowPitch = found->second.rowPitch;
    return kGfxOk;
}

void GfxRecorder::Unmap(GfxTexture staging)
{
    Record("Unmap", Int(staging.id));
}

GfxResult GfxRecorder::UpdateSubresource(GfxBuffer buffer, const GfxBox* box, const void* data)
{
    GfxResult result = Record("UpdateSubresource", Int(buffer.id) + ", " + BoxText(box));
    auto found = m_buffers.find(buffer.id);
    if (result != kGfxOk || found == m_buffers.end()) {
        return result != kGfxOk ? result : kGfxInvalidArg;
    }
    // For a buffer, left and right are byte offsets; top and bottom are recorded but play no part
    // in the copy. A null box covers the whole buffer.
    uint32_t begin = box != nullptr ? box->left : 0;
    uint32_t end = box != nullptr ? box->right : uint32_t(found->second.size());
    // Refusing empty and reversed ranges also keeps end - begin from wrapping around. In a 64-byte
    // buffer, 16 to 32 is accepted, while 60 to 70 is refused because 70 exceeds the size.
    if (begin >= end || end > found->second.size()) {
        m_error = "UpdateSubresource: bytes " + Int(begin) + " to " + Int(end) + " of the buffer";
        return kGfxInvalidArg;
    }
    // The data starts with the first byte of the range, not of the buffer: for 16 to 32, 16 bytes
    // are read from the start of data and written at offset 16.
    std::memcpy(found->second.data() + begin, data, end - begin);
    return kGfxOk;
}

GfxResult GfxRecorder::UpdateSubresource(GfxTexture texture, uint32_t level, const GfxBox* box, const void* data,
                                         uint32_t rowPitch)
{
    // Texture contents are not kept, so the data is neither read nor recorded. An upload shows
    // only its target, level, box and row pitch.
    return Record("UpdateSubresource", Int(texture.id) + ", " + Int(level) + ", " + BoxText(box) + ", " + Int(rowPitch));
}

GfxResult GfxRecorder::CopySubresourceRegion(GfxTexture dst, uint32_t dstX, uint32_t dstY, GfxTexture src,
                                             uint32_t srcLevel, const GfxBox* srcBox)
{
    // Destination first, then source. No texels move, so a staging texture that is copied into
    // keeps the bytes it had.
    return Record("CopySubresourceRegion", Int(dst.id) + ", " + Int(dstX) + ", " + Int(dstY) + ", " + Int(src.id) +
                                               ", " + Int(srcLevel) + ", " + BoxText(srcBox));
}

GfxResult GfxRecorder::CopyResource(GfxTexture dst, GfxTexture src)
{
    // Neither texture is looked up, and sizes and formats are not compared; the resolve and colour
    // copies below treat their handles the same way.
    return Record("CopyResource", Int(dst.id) + ", " + Int(src.id));
}

GfxResult GfxRecorder::ResolveSubresource(GfxTexture dst, GfxTexture src)
{
    return Record("ResolveSubresource", Int(dst.id) + ", " + Int(src.id));
}

GfxResult GfxRecorder::CopyColours(GfxTexture dst, GfxTexture src)
{
    return Record("CopyColours", Int(dst.id) + ", " + Int(src.id));
}

void GfxRecorder::Flush()
{
    Record("Flush", "");
}
