/*
 * Turns the SHDR chunk into a table of shaders, compiles each through ShaderM and serves the
 * script built-ins that select shaders and set uniforms. Records keep raw pointers into the data
 * image, so the image must outlive the table. g_shaders holds that table with the selected and the
 * current shader. Every uniform setter ends in Write, which reaches the current shader's program
 * alone, so a pending selection has to be applied before a handle is used. Written values wait in
 * that program's shadow buffers until its constants are bound.
 */
#include "render/Shader.h"

#include "core/Console.h"
#include "core/GameData_Chunk.h"
#include "core/RValue.h"
#include "core/RefArray.h"
#include "data/Buffer_Manager.h"
#include "render/GR_Batch.h"
#include "render/GR_D3D_Texture.h"
#include "render/GR_Lights.h"
#include "render/GR_TexturePage.h"
#include "render/RenderStateManager.h"
#include "render/ShaderM.h"
#include "render/StateManagerM.h"
#include "script/Builtin_Args.h"
#include "script/Code_Function.h"
#include "script/Script_Error.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Declared ahead because UploadMatrices, Shader_Apply and Shader_Load call these above their
// definitions.
bool Shader_SetUniformMatrix(int32_t handle, int32_t n, const float* matrices);
void Shader_ReportError(Shader* shader);
bool Shader_Init(Shader* shader);

struct ShaderState {
    // The position is the shader id. An entry offset of 0 leaves a null hole, so later ids do not
    // shift and each lookup has to allow for null.
    std::vector<std::unique_ptr<Shader>> table;
    Shader* selected = nullptr;
    Shader* current = nullptr;
    // True exactly while selected and current differ; Shader_Select and Shader_Apply keep it so.
    bool pending = false;
};

ShaderState g_shaders;

// The order must match BuiltinUniform: CacheHandles stores the handle of name i in handles[i], and
// the upload functions pick it by the enum value.
const char* const kUniformNames[kBuiltinUniformCount] = {
    "tq_Matrices",        "tq_AmbientColour",   "tq_Lights_Direction", "tq_Lights_Colour", "tq_Lights_PosRange",
    "tq_LightingEnabled", "tq_VS_FogEnabled",   "tq_PS_FogEnabled",    "tq_FogStart",      "tq_RcpFogRange",
    "tq_FogColour",       "tq_AlphaTestEnabled", "tq_AlphaRefValue",
};

enum BuiltinUniform { kMatrices, kAmbient, kLightDirection, kLightColour, kLightPosRange, kLighting, kVSFog, kPSFog,
                      kFogStart, kRcpFogRange, kFogColour, kAlphaTest, kAlphaRef };

// --- Reading the chunk: every offset is checked against the image.

struct Reader {
    const uint8_t* image;
    uint32_t size;
    std::string* error;
    GameDataRecords met{}; // the entries read, each once

    // Returns false in every case, so a failed check can report and leave in one return statement.
    bool Fail(uint64_t at, const char* expected)
    {
        char text[256];
        std::snprintf(text, sizeof text, "chunk \"SHDR\" at offset %llu: expected %s", (unsigned long long)at,
                      expected);
        *error = text;
        return false;
    }

    bool U32(uint64_t at, uint32_t* out)
    {
        // The sum is made in 64 bits. An offset of 0xFFFFFFFE plus 4 stays above size instead of
        // wrapping round to 2.
        if (at + 4 > size)
            return Fail(at, "a 32-bit word inside the file");
        // Copied bytewise because an offset in the file need not be a multiple of 4.
        std::memcpy(out, image + at, 4);
        return true;
    }

    // A NUL-terminated text at the offset (0: none).
    bool Text(uint32_t offset, const char** out)
    {
        *out = nullptr;
        if (offset == 0)
            return true;
        // The search for the terminator stops at the end of the image, so a text accepted here can
        // later be read as a C string without leaving the file.
        if (offset >= size || !std::memchr(image + offset, 0, size - offset))
            return Fail(offset, "a NUL-terminated text inside the file");
        *out = reinterpret_cast<const char*>(image + offset);
        return true;
    }

    bool Pointer(uint32_t offset, const uint8_t** out)
    {
        *out = nullptr;
        if (offset == 0)
            return true;
        if (offset >= size)
            return Fail(offset, "an entry inside the file");
        *out = image + offset;
        return true;
    }
};

// Fills one record from the entry at the given offset: ten fixed words, the attribute count at
// byte 40, the names from byte 44, then the optional extended part. A false return leaves the
// record half filled, and Shader_Load drops it.
bool ReadEntry(Reader& reader, uint32_t at, int32_t index, Shader* shader)
{
    uint32_t words[10];
    for (int i = 0; i < 10; ++i) {
        if (!reader.U32(uint64_t(at) + 4 * i, &words[i]))
            return false;
    }
    shader->index = index;
    shader->program = -1;
    // Bit 31 only marks the extended layout. It is cleared here so that Write can compare the type
    // with 1, and tested again in words[1] below.
    shader->type = int32_t(words[1] & 0x7FFFFFFF);
    if (!reader.Text(words[0], &shader->name))
        return false;
    for (int i = 0; i < 6; ++i) {
        if (!reader.Text(words[2 + i], &shader->texts[i]))
            return false;
    }
    if (!reader.Pointer(words[8], &shader->d3dVertex) || !reader.Pointer(words[9], &shader->d3dPixel))
        return false;
    uint32_t count;
    if (!reader.U32(uint64_t(at) + 40, &count))
        return false;
    // Tested before the loop so that a damaged count cannot make it run long. An entry at 1000
    // with 3 attributes needs its offsets in bytes 1044 to 1055.
    if (uint64_t(at) + 44 + uint64_t(count) * 4 > reader.size)
        return reader.Fail(uint64_t(at) + 40, "an attribute count whose names lie inside the file");
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset;
        const char* name;
        if (!reader.U32(uint64_t(at) + 44 + 4 * i, &offset) || !reader.Text(offset, &name))
            return false;
        // A missing name becomes an empty text because ShaderM_CreateProgram compares each name
        // without testing for null.
        shader->attributes.push_back(name ? name : "");
    }
    if (!(words[1] & 0x80000000u))
        return true;
    const uint64_t extended = uint64_t(at) + 44 + uint64_t(count) * 4;
    uint32_t version;
    if (!reader.U32(extended, &version))
        return false;
    // The version is compared as a signed number, so 0 and anything with the top bit set end the
    // entry here with no blobs.
    if (int32_t(version) < 1)
        return true;
    for (int i = 0; i < 4; ++i) {
        uint32_t offset, length;
        // The pairs follow the version word: blob 2 has its offset at extended + 20 and its length
        // at extended + 24.
        if (!reader.U32(extended + 4 + 8 * i, &offset) || !reader.U32(extended + 8 + 8 * i, &length) ||
            !reader.Pointer(offset, &shader->blobs[i]))
            return false;
        shader->blobLengths[i] = int32_t(length);
    }
    return true;
}

// Looks the built-in names up once after compiling, so applying a shader needs no text search. A
// name the program does not use gets -1, which the setters turn away.
void CacheHandles(Shader* shader)
{
    shader->baseTextureSlot = Shader_FindSampler(shader, "tq_BaseTexture");
    for (int i = 0; i < kBuiltinUniformCount; ++i)
        shader->handles[i] = Shader_FindUniform(shader, kUniformNames[i]);
}

// Null for no shader and also for a shader that failed, since its program index is -1.
ShaderProgram* ProgramOf(const Shader* shader)
{
    return shader ? ShaderM_Get(shader->program) : nullptr;
}

// The checks every setter makes: a handle of the current shader's program.
ShaderProgram* Target(int32_t handle)
{
    // A handle is a position in the uniform list of one program. The same number means another
    // uniform in another shader, so handles must not be carried across shaders.
    ShaderProgram* program = ProgramOf(g_shaders.current);
    if (handle < 0 || !program || size_t(handle) >= program->uniforms.size())
        return nullptr;
    return program;
}

bool Write(int32_t handle, const void* data, int32_t bytes)
{
    ShaderProgram* program = Target(handle);
    if (!program)
        return false;
    // Only the shadow copy changes here; ShaderProgram_BindConstants sends it to the device.
    ShaderProgram_WriteUniform(program, handle, data, bytes, g_shaders.current->type == 1);
    return true;
}

int32_t ElementCapacity(int32_t handle)
{
    // Target must already have accepted the handle, because its result is used without a null
    // test. A vec4 array of 8 gives 1 * 4 * 8 = 32 values; a uniform that is no array has 0
    // elements and counts as one.
    const ShaderUniform& u = Target(handle)->uniforms[size_t(handle)];
    return u.rows * u.columns * std::max(u.elements, 1);
}

// Channel 0 is the lowest byte: for 0xFF8040C0 channel 0 gives 192 and channel 1 gives 64. The
// result is 0 to 255, and the callers scale it to 0 to 1.
float ColourChannel(uint32_t colour, int channel)
{
    return float((colour >> (8 * channel)) & 0xFF);
}

// Sends the five engine matrices as one block of 80 floats, in the order of their matrix indices,
// because the shader sees them as a single array uniform.
void UploadMatrices(const Shader* shader)
{
    float matrices[5 * 16];
    for (int i = 0; i < 5; ++i)
        std::memcpy(matrices + 16 * i, GR_Matrix_Ptr(i)->m, 64);
    Shader_SetUniformMatrix(shader->handles[kMatrices], 5, matrices);
}

// Copies the engine's light, fog and alpha test state into the current shader's program. The
// setters write to g_shaders.current, so the shader passed in must be that one or its handles
// would address the wrong program.
void UploadBuiltins(const Shader* shader)
{
    const int32_t* h = shader->handles;
    UploadMatrices(shader);
    const GR_LightTable& lights = GR_Lights();
    float ambient[4];
    for (int c = 0; c < 4; ++c)
        ambient[c] = ColourChannel(lights.ambient, c) / 255.0f;
    Shader_SetUniformFArray(h[kAmbient], 4, ambient);
    // Room for eight lights of four floats, so kLightCount must not grow past 8 without larger
    // arrays and larger counts in the three uploads below.
    float direction[32], colour[32], posRange[32];
    for (int i = 0; i < kLightCount; ++i) {
        for (int c = 0; c < 4; ++c) {
            // The fourth component is multiplied by the enabled value, so a light whose value is 0
            // reaches the shader with w = 0 while its direction stays as set.
            direction[4 * i + c] = c < 3 ? lights.direction[i][c] : lights.direction[i][3] * lights.enabled[i];
            colour[4 * i + c] = lights.colour[i][c];
            posRange[4 * i + c] = c < 3 ? lights.posRange[i][c] : lights.posRange[i][3] * lights.enabled[i];
        }
    }
    Shader_SetUniformFArray(h[kLightDirection], 32, direction);
    Shader_SetUniformFArray(h[kLightColour], 32, colour);
    Shader_SetUniformFArray(h[kLightPosRange], 32, posRange);
    const int32_t lighting[4] = {lights.lighting, 0, 0, 0};
    Shader_SetUniformInts(h[kLighting], 1, lighting);
    const int32_t fog[4] = {RenderStateManager::GetRenderState(kRS_FogEnable) != 0 ? 1 : 0, 0, 0, 0};
    Shader_SetUniformInts(h[kVSFog], 1, fog);
    Shader_SetUniformInts(h[kPSFog], 1, fog);
    // Render states are 32-bit words, and the fog distances are floats stored by their bits; a
    // plain conversion would give a wrong number.
    const float start = std::bit_cast<float>(RenderStateManager::GetRenderState(kRS_FogStart));
    const float end = std::bit_cast<float>(RenderStateManager::GetRenderState(kRS_FogEnd));
    const float fogStart[4] = {start, 0, 0, 0};
    // The shader can multiply instead of divide: start 100 and end 300 give 0.005. An empty or
    // reversed range gives 1 and avoids dividing by zero.
    const float rcp[4] = {end - start > 0.0f ? 1.0f / (end - start) : 1.0f, 0, 0, 0};
    Shader_SetUniformFloats(h[kFogStart], 1, fogStart);
    Shader_SetUniformFloats(h[kRcpFogRange], 1, rcp);
    const uint32_t fogColour = RenderStateManager::GetRenderState(kRS_FogColour);
    float fogRgba[4];
    for (int c = 0; c < 4; ++c)
        fogRgba[c] = ColourChannel(fogColour, c) * 0.003921569f;
    Shader_SetUniformFloats(h[kFogColour], 4, fogRgba);
    const int32_t alphaTest[4] = {int32_t(RenderStateManager::GetRenderState(kRS_AlphaTestEnable)), 0, 0, 0};
    Shader_SetUniformInts(h[kAlphaTest], 1, alphaTest);
    // The reference is kept as 0 to 255 and scaled to the shader's 0 to 1, so 128 becomes about
    // 0.502.
    const float alphaRef[4] = {float(RenderStateManager::GetRenderState(kRS_AlphaRef)) / 255.0f, 0, 0, 0};
    Shader_SetUniformFloats(h[kAlphaRef], 1, alphaRef);
}

// Both spellings are tried at each position, so the earlier entry wins whichever spelling it has.
int32_t FindIn(const std::vector<std::string>& names, const char* plain, const char* prefixed)
{
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == plain || names[i] == prefixed)
            return int32_t(i);
    }
    return -1;
}

} // namespace

// Works in two passes: first every entry is read and checked into a local table, then the shaders
// are compiled. A bad offset therefore ends the load before any program is made, and the table
// stays empty after Shader_FreeAll.
bool Shader_Load(const uint8_t* image, uint32_t imageSize, uint32_t chunkOffset, uint32_t chunkLength,
                 std::string* error)
{
    Shader_FreeAll();
    Reader reader{image, imageSize, error};
    uint32_t count;
    if (chunkLength < 4 || !reader.U32(chunkOffset, &count))
        return reader.Fail(chunkOffset, "a shader count");
    // Multiplied in 64 bits, so a count such as 0x40000000 cannot wrap to 0 and pass.
    if (uint64_t(count) * 4 + 4 > chunkLength)
        return reader.Fail(chunkOffset, "a count whose entry offsets lie inside the chunk");
    std::vector<std::unique_ptr<Shader>> table(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at;
        if (!reader.U32(uint64_t(chunkOffset) + 4 + 4 * i, &at))
            return false;
        if (at == 0)
            continue;
        if (!reader.met.First(at))
            return reader.Fail(uint64_t(chunkOffset) + 4 + 4 * i, "a shader entry that no other position names");
        // The parentheses zero the plain fields, so an entry without the extended part has null
        // blobs and zero lengths.
        auto shader = std::make_unique<Shader>();
        if (!ReadEntry(reader, at, int32_t(i), shader.get()))
            return false;
        table[i] = std::move(shader);
    }
    // Stored before compiling; the Shader objects sit behind unique_ptr, so their addresses do not
    // change with the move.
    g_shaders.table = std::move(table);
    for (auto& shader : g_shaders.table) {
        // A shader that fails does not fail the load. Those with a message of their own keep it;
        // one without, such as an entry with neither stage, gets the general text below, so that a
        // non-empty error marks every failed shader.
        if (!shader || Shader_Init(shader.get()) || !shader->error.empty())
            continue;
        g_DebugConsole.Output("Invalid shader (is it marked as incompatible type for this target?) \"%s\":\n",
                              shader->name ? shader->name : "");
        shader->error = "Invalid shader";
    }
    return true;
}

bool Shader_LoadChunk(const GameDataChunk& chunk)
{
    std::string error;
    if (Shader_Load(GameData_Image(), GameData_ImageSize(), chunk.offset, chunk.length, &error))
        return true;
    g_DiagnosticsConsole.Output("Data file error: %s\n", error.c_str());
    return false;
}

// The selected and current pointers are cleared together with the records they point to. Shader
// ids and program indices from before the call are invalid afterwards, as ShaderM_Reset empties
// the program table too.
void Shader_FreeAll()
{
    g_shaders.table.clear();
    g_shaders.selected = g_shaders.current = nullptr;
    g_shaders.pending = false;
    GR_D3D_SetBaseTextureStage(0);
    ShaderM_Reset();
}

namespace {

bool Shader_Init(Shader* shader)
{
    if (!Shader_Compile(shader))
        return false;
    CacheHandles(shader);
    return true;
}

} // namespace

// Returns true only with a program made. On failure the program stays -1 and the error text, where
// there is one, is left in the record for Shader_Apply to raise.
bool Shader_Compile(Shader* shader)
{
    shader->program = -1;
    const char* vertex = shader->texts[0];
    const char* pixel = shader->texts[1];
    // A stage counts as present with either its GLSL text or its Direct3D 11 entry, though only
    // the GLSL text is passed on for compiling.
    const bool vertexPresent = vertex || shader->d3dVertex, pixelPresent = pixel || shader->d3dPixel;
    if (vertexPresent && pixelPresent) {
        std::string log;
        const int32_t result = ShaderM_CreateProgram(vertex, pixel, shader->attributes.data(),
                                                     int32_t(shader->attributes.size()), 0, &log);
        if (result >= 0) {
            shader->program = result;
            return true;
        }
        // An entry that holds only Direct3D 11 blobs cannot be made here: the device's refusal.
        const bool glsl = vertex && pixel;
        // The result is -1 for the vertex stage and -2 for the pixel stage. With vertex GLSL but
        // only a Direct3D pixel entry it is -2, and the fixed pixel message is used because the
        // log was never filled.
        shader->errorInPixelStage = result == -2;
        shader->error = glsl ? log
                             : result == -1 ? "Vertex shader not compatible with this device"
                                            : "Pixel shader not compatible with this device";
        return false;
    }
    if (vertexPresent || pixelPresent) {
        // One entry alone holds the shader compiler's message.
        const char* message = vertexPresent ? (vertex ? vertex : reinterpret_cast<const char*>(shader->d3dVertex))
                                            : (pixel ? pixel : reinterpret_cast<const char*>(shader->d3dPixel));
        shader->error = message;
        shader->errorInPixelStage = !vertexPresent;
    }
    return false;
}

Shader* Shader_Data(int32_t index)
{
    // The bounds test comes first, so negative and too large ids give null just as a hole in the
    // table does.
    return index >= 0 && size_t(index) < g_shaders.table.size() ? g_shaders.table[size_t(index)].get() : nullptr;
}

bool Shader_Exists(int32_t index)
{
    return Shader_Data(index) != nullptr;
}

const char* Shader_GetName(int32_t index)
{
    const Shader* shader = Shader_Data(index);
    return shader && shader->name ? shader->name : "<undefined>";
}

void Shader_GetIds(std::vector<int32_t>& ids)
{
    for (const auto& shader : g_shaders.table) {
        if (shader)
            ids.push_back(shader->index);
    }
}

// The comparison minds case, and the lowest id wins when two shaders share a name.
int32_t Shader_Find(const char* name)
{
    for (const auto& shader : g_shaders.table) {
        if (shader && shader->name && name && std::strcmp(shader->name, name) == 0)
            return shader->index;
    }
    return -1;
}

// Counts the holes too: it is the limit for ids, not the number of usable shaders.
int32_t Shader_Count()
{
    return int32_t(g_shaders.table.size());
}

void Shader_Select(Shader* shader)
{
    if (shader == g_shaders.selected)
        return;
    g_shaders.selected = shader;
    // Going back to the current shader cancels the change: with A current, selecting B sets
    // pending and selecting A again clears it, so nothing is uploaded for B.
    g_shaders.pending = shader != g_shaders.current;
}

// Also usable with nothing selected, which puts texture stage 0 back and leaves no shader current.
void Shader_Apply()
{
    // Has to come before current changes, or the vertices already queued would be drawn with the
    // new shader.
    GR_Batch_Flush();
    g_shaders.current = g_shaders.selected;
    g_shaders.pending = false;
    Shader* current = g_shaders.current;
    // Raised after current and pending are updated, so the same selection does not count as still
    // pending when the error is handled.
    Shader_ReportError(current);
    if (!current) {
        GR_D3D_SetBaseTextureStage(0);
        return;
    }
    GR_D3D_SetBaseTextureStage(uint32_t(current->baseTextureSlot));
    // For a shader that failed this writes nothing, since it has no program and Target refuses
    // every handle.
    UploadBuiltins(current);
}

Shader* Shader_Selected()
{
    return g_shaders.selected;
}

Shader* Shader_Current()
{
    return g_shaders.current;
}

namespace {

void Shader_ReportError(Shader* shader)
{
    if (shader && !shader->error.empty())
        Runtime_ErrorText(shader->error.c_str());
}

} // namespace

ShaderProgram* Shader_CurrentProgram()
{
    return ProgramOf(g_shaders.current);
}

// Gives the texture slot of the sampler rather than its place in the list, and accepts the name
// with or without the sampler__ prefix.
int32_t Shader_FindSampler(Shader* shader, const char* name)
{
    const ShaderProgram* program = ProgramOf(shader);
    if (!program || !name)
        return -1;
    const std::string prefixed = std::string("sampler__") + name;
    for (const ShaderSamplerEntry& sampler : program->samplers) {
        if (sampler.name == name || sampler.name == prefixed)
            return sampler.slot;
    }
    return -1;
}

// Gives the position in the program's uniform list, which is the handle the setters expect, or -1.
// The name also matches with an underscore in front.
int32_t Shader_FindUniform(Shader* shader, const char* name)
{
    const ShaderProgram* program = ProgramOf(shader);
    if (!program || !name)
        return -1;
    std::vector<std::string> names;
    for (const ShaderUniform& uniform : program->uniforms)
        names.push_back(uniform.name);
    return FindIn(names, name, (std::string("_") + name).c_str());
}

// Writes at most the four values the caller's array holds; n = 0 or less comes to 0 bytes.
bool Shader_SetUniformFloats(int32_t handle, int32_t n, const float values[4])
{
    return Write(handle, values, 4 * std::clamp(n, 0, 4));
}

bool Shader_SetUniformInts(int32_t handle, int32_t n, const int32_t values[4])
{
    return Write(handle, values, 4 * std::clamp(n, 0, 4));
}

bool Shader_SetUniformFArray(int32_t handle, int32_t n, const float* values)
{
    if (!Target(handle))
        return false;
    // Too many values raise an error and write nothing, while the scalar and matrix setters let
    // ShaderProgram_WriteUniform limit the size. A vec4 array of 2 takes 8 floats, so 9 are
    // refused.
    if (ElementCapacity(handle) < n) {
        Runtime_Error("shader_set_uniform_f_array: Array too large for shader");
        return false;
    }
    return Write(handle, values, 4 * n);
}

bool Shader_SetUniformIArray(int32_t handle, int32_t n, const int32_t* values)
{
    if (!Target(handle))
        return false;
    if (ElementCapacity(handle) < n) {
        Runtime_Error("shader_set_uniform_i_array: Array too large for shader");
        return false;
    }
    return Write(handle, values, 4 * n);
}

namespace {

// Each matrix is 16 floats, 64 bytes. No capacity is tested here; the write below cuts off what
// does not fit.
bool Shader_SetUniformMatrix(int32_t handle, int32_t n, const float* matrices)
{
    return Write(handle, matrices, 64 * n);
}

} // namespace

// A shader that is selected but not yet applied needs nothing here, because Shader_Apply uploads
// the matrices of that moment.
void Shader_MatricesChanged()
{
    if (g_shaders.current)
        UploadMatrices(g_shaders.current);
}

// --- Built-ins

namespace {

Shader* ShaderArg(RValue* args, int n)
{
    return Shader_Data(Arg_GetRef(args, n, kRefShader, Shader_Count(), nullptr, false, false));
}

// Must run before a uniform is written: queued vertices belong to the old value, and a handle the
// script got for its selected shader fits only once that shader is current.
void FlushAndApply()
{
    GR_Batch_Flush();
    if (g_shaders.pending)
        Shader_Apply();
}

void F_ShaderSet(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    Shader_Set(Arg_RefIndex(args, 0, kRefShader, false));
}

void F_ShaderReset(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Shader_Reset();
}

void F_ShaderCurrent(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    // Reports the selected shader, so a script sees its own choice even before it is applied. The
    // table lookup makes sure the pointer still belongs to that id.
    const Shader* shader = g_shaders.selected;
    if (!shader || Shader_Data(shader->index) != shader) {
        RValue_InitReal(&result, -1);
        return;
    }
    RValue_InitUnset(&result);
    result.kind = VALUE_REF;
    // The asset type goes in the upper half and the id in the lower: shader 3 becomes
    // 0x0100000800000003.
    result.v64 = (int64_t(kRefShader) << 32) | uint32_t(shader->index);
}

void F_ShaderGetName(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // An id without a shader leaves the result as it came in, unlike Shader_GetName, which gives a
    // placeholder text.
    if (const Shader* shader = ShaderArg(args, 0))
        RValue_InitString(&result, shader->name ? shader->name : "");
}

void F_ShaderGetUniform(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    Shader* shader = ShaderArg(args, 0);
    const char* name = ZZGS(args, 1);
    RValue_InitReal(&result, shader ? Shader_FindUniform(shader, name) : -1);
}

void F_ShaderGetSamplerIndex(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    Shader* shader = ShaderArg(args, 0);
    const char* name = ZZGS(args, 1);
    RValue_InitReal(&result, shader ? Shader_FindSampler(shader, name) : -1);
}

void F_ShaderIsCompiled(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const Shader* shader = ShaderArg(args, 0);
    RValue_InitReal(&result, shader && shader->error.empty() ? 1 : 0);
}

void F_ShadersAreSupported(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    RValue_InitReal(&result, 1);
}

// Shared by the float and int forms. The values are the arguments after the handle, at most four:
// argc 3 gives n = 2 and writes 8 bytes.
template <typename T, bool (*Setter)(int32_t, int32_t, const T*)>
void SetScalars(int argc, RValue* args, T (*read)(RValue*, int))
{
    const int32_t handle = ZZGI32(args, 0);
    T values[4] = {};
    const int32_t n = std::clamp(argc - 1, 0, 4);
    for (int32_t i = 0; i < n; ++i)
        values[i] = read(args, i + 1);
    // Comes after the arguments are read, so queued drawing is flushed only once the values are at
    // hand.
    FlushAndApply();
    Setter(handle, n, values);
}

float ReadFloat(RValue* args, int n)
{
    return float(ZZGR(args, n));
}

int32_t ReadInt(RValue* args, int n)
{
    // Goes through a real, so the fraction is dropped towards zero: 2.9 becomes 2 and -2.9 becomes
    // -2.
    return int32_t(ZZGR(args, n));
}

void F_SetUniformF(RValue&, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    SetScalars<float, Shader_SetUniformFloats>(argc, args, ReadFloat);
}

void F_SetUniformI(RValue&, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    SetScalars<int32_t, Shader_SetUniformInts>(argc, args, ReadInt);
}

// The array argument's items read as T; false after the argument errors.
template <typename T>
bool ArrayItems(RValue* args, std::vector<T>* out)
{
    if (args[1].Kind() != VALUE_ARRAY || !args[1].arr) {
        Runtime_Error("Illegal argument type");
        return false;
    }
    // Runs before the length is tested, so an empty array still flushes and applies the pending
    // shader before its error.
    FlushAndApply();
    const RefArray* array = args[1].arr;
    if (array->length <= 0) {
        Runtime_Error("Illegal array count");
        return false;
    }
    for (int32_t i = 0; i < array->length; ++i)
        out->push_back(T(RValue_ToReal(&array->items[i])));
    return true;
}

void F_SetUniformFArray(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const int32_t handle = ZZGI32(args, 0);
    std::vector<float> values;
    if (ArrayItems(args, &values))
        Shader_SetUniformFArray(handle, int32_t(values.size()), values.data());
}

void F_SetUniformIArray(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const int32_t handle = ZZGI32(args, 0);
    std::vector<int32_t> values;
    if (ArrayItems(args, &values))
        Shader_SetUniformIArray(handle, int32_t(values.size()), values.data());
}

// shader_set_uniform_f_buffer(handle, buffer, offset, count): count f32 values from the byte offset.
void F_SetUniformFBuffer(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const int32_t id = Arg_GetRefChecked(args, 1, REFTYPE_BUFFER, nullptr, true, false);
    IBuffer* buffer = Buffer_Get(id);
    if (!buffer) {
        Runtime_Error("Illegal Buffer Index %d", id);
        return;
    }
    const int32_t offset = ZZGI32(args, 2);
    if (offset < 0) {
        Runtime_Error("Illegal Buffer Offset %d", offset);
        return;
    }
    const int32_t count = ZZGI32(args, 3);
    // The end is computed in 64 bits so that a large count cannot wrap. Offset 8 with count 4
    // needs a buffer of at least 24 bytes.
    if (count <= 0 || int64_t(offset) + 4 * int64_t(count) > buffer->m_size) {
        Runtime_Error("Illegal Buffer Count %d. Trying to read outside of the buffer.", count);
        return;
    }
    FlushAndApply();
    std::vector<float> values(size_t(count), 0.0f);
    RValue value;
    RValue_InitReal(&value, 0);
    for (int32_t k = 0; k < count; ++k) {
        // Peek takes a byte offset, so value k lies 4 * k bytes after the start; the one RValue is
        // reused for each read.
        buffer->Peek(offset + 4 * k, BUFFER_F32, &value);
        values[size_t(k)] = float(value.val);
    }
    Shader_SetUniformFArray(ZZGI32(args, 0), count, values.data());
}

void F_SetUniformMatrix(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const int32_t handle = ZZGI32(args, 0);
    FlushAndApply();
    // Takes no matrix from the script: the world matrix in force at the call is what gets written.
    Shader_SetUniformMatrix(handle, 1, GR_Matrix_Ptr(kMatrixWorld)->m);
}

void F_SetUniformMatrixArray(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const int32_t handle = ZZGI32(args, 0);
    if (args[1].Kind() != VALUE_ARRAY || !args[1].arr) {
        Runtime_Error("Illegal argument type");
        return;
    }
    FlushAndApply();
    const RefArray* array = args[1].arr;
    if (array->length < 16) {
        Runtime_Error("Illegal array count");
        return;
    }
    // Only whole matrices are sent. An array of 40 numbers gives 2 matrices, and the last 8
    // numbers are ignored.
    const int32_t count = array->length / 16;
    std::vector<float> values;
    for (int32_t i = 0; i < count * 16; ++i)
        values.push_back(float(RValue_ToReal(&array->items[i])));
    Shader_SetUniformMatrix(handle, count, values.data());
}

// The page of a texture value: a page id, else a live page entry's page; -1 when neither.
int32_t TexturePage(RValue* args, int n, bool* unbind)
{
    const int64_t value = int64_t(reinterpret_cast<intptr_t>(Arg_GetPtr(args, n)));
    *unbind = false;
    // The second test rejects values that only look like a page id after being cut to 32 bits,
    // such as 0x100000001, which would become 1.
    if (GR_Page_Fetch(int32_t(value)) && int64_t(int32_t(value)) == value)
        return int32_t(value);
    // Small numbers that name no live page ask for no texture. They are caught here so that what
    // goes on to the entry lookup is a possible address.
    if (value == -1 || value < GR_Page_Count()) {
        *unbind = true;
        return -1;
    }
    const TexturePageEntry* entry = GR_TPE_Find(reinterpret_cast<const void*>(value));
    return entry && GR_Page_Fetch(entry->page) ? entry->page : -1;
}

void F_TextureSetStage(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (args[1].Kind() == VALUE_REF) {
        Runtime_Error("texture_set_stage argument 2 incorrect type (ref) expecting a Number or Pointer");
        return;
    }
    // Drawn before the texture changes, so queued vertices still use the one bound until now.
    GR_Batch_Flush();
    const int32_t stage = ZZGI32(args, 0);
    bool unbind;
    const int32_t page = TexturePage(args, 1, &unbind);
    if (unbind) {
        GR_D3D_SetTexture(uint32_t(stage), nullptr);
        return;
    }
    // A value that is neither a page nor a request to unbind gives -1 without the flag, and the
    // stage keeps its texture.
    if (const GR_PageRecord* record = page >= 0 ? GR_Page_Record(page) : nullptr)
        GR_D3D_SetTexture(uint32_t(stage), record->texture);
}

template <bool Width>
void F_TextureTexelSize(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    bool unbind;
    const int32_t page = TexturePage(args, 0, &unbind);
    const GR_PageRecord* record = page >= 0 ? GR_Page_Record(page) : nullptr;
    // Without a page the size is 1.0, as if the texture were a single texel wide and high.
    RValue_InitReal(&result, record ? double(Width ? record->texelWidth : record->texelHeight) : 1.0);
}

// The two rows with -1 take a varying number of values; their handlers work from argc.
const BuiltinFunction kRows[] = {
    {"shader_set", F_ShaderSet, 1},
    {"shader_get_name", F_ShaderGetName, 1},
    {"shader_reset", F_ShaderReset, 1},
    {"shader_current", F_ShaderCurrent, 0},
    {"shader_get_uniform", F_ShaderGetUniform, 2},
    {"shader_get_sampler_index", F_ShaderGetSamplerIndex, 2},
    {"shader_set_uniform_i", F_SetUniformI, -1},
    {"shader_set_uniform_i_array", F_SetUniformIArray, 2},
    {"shader_set_uniform_f", F_SetUniformF, -1},
    {"shader_set_uniform_f_array", F_SetUniformFArray, 2},
    {"shader_set_uniform_f_buffer", F_SetUniformFBuffer, 4},
    {"shader_set_uniform_matrix", F_SetUniformMatrix, 1},
    {"shader_set_uniform_matrix_array", F_SetUniformMatrixArray, 2},
    {"shader_is_compiled", F_ShaderIsCompiled, 1},
    {"shaders_are_supported", F_ShadersAreSupported, 0},
    {"texture_set_stage", F_TextureSetStage, 2},
    {"texture_get_texel_width", F_TextureTexelSize<true>, 1},
    {"texture_get_texel_height", F_TextureTexelSize<false>, 1},
};

} // namespace

void Shader_RegisterBuiltins()
{
    for (const BuiltinFunction& row : kRows)
        Function_Add(row.name, row.handler, row.argc, 0);
}

void Shader_Reset()
{
    // Flushes even when nothing is selected, so queued vertices are drawn on every call.
    GR_Batch_Flush();
    Shader_Select(nullptr);
    if (g_shaders.pending)
        Shader_Apply();
}

// Choosing and applying happen in one call here. An id outside the table raises an error and keeps
// the selection; an id inside it that has no shader changes nothing.
void Shader_Set(int32_t index)
{
    if (index == -1) {
        Shader_Select(nullptr);
    } else if (index < 0 || index >= Shader_Count()) {
        Runtime_Error("Illegal shader handle");
        return;
    } else if (Shader* shader = Shader_Data(index); shader && shader != g_shaders.selected) {
        Shader_Select(shader);
    }
    // Tested apart from the choice above, so a shader selected earlier through Shader_Select is
    // applied even when the script names the same one again.
    if (g_shaders.pending)
        Shader_Apply();
}
