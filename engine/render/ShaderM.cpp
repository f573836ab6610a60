/*
 * Makes linked programs from GLSL pairs and keeps for each the tables of uniforms, samplers and
 * inputs that the shader code looks names up in. Uniform writes land in a shadow copy of each
 * constant buffer and are marked dirty; binding uploads the dirty ones. Input layouts are made on
 * first use for each vertex format and cached in the program. On device loss ShaderM_ReleaseAll
 * drops the device objects but keeps sources and shadows, and ShaderM_RecreateAll builds from them
 * again.
 */
#include "render/ShaderM.h"

#include "core/Console.h"
#include "render/GR_Batch.h"
#include "render/GR_D3D.h"
#include "render/VertexFormat.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <strings.h>

namespace {

const char* InputSemantic_Name(int32_t code);
int32_t InputSemantic_FromName(const char* name);

// A program's index is its position here. Entries are only appended or all cleared together, so an
// index stays good until ShaderM_Reset.
std::vector<std::unique_ptr<ShaderProgram>> g_programs;

// The position is the semantic code, and the fixed layouts in FormatElements use the same numbers,
// so the order must not change.
const char* const kSemanticNames[14] = {"INVALID",  "POSITION", "COLOR",     "NORMAL",  "TEXCOORD",
                                        "BLENDWEIGHT", "BLENDINDICES", "PSIZE", "TANGENT", "BINORMAL",
                                        "TESSFACTOR", "POSITIONT", "FOG", "DEPTH"};

// Game shaders name their inputs in_<Name> (GAMEDATA conventions); the name after the prefix is the semantic,
// with the engine's spelling of colour and texture coordinate.
struct AttributeAlias {
    const char* name;
    const char* semantic;
};

const AttributeAlias kAliases[] = {
    {"Position", "POSITION"}, {"Colour", "COLOR"},        {"Color", "COLOR"},
    {"Normal", "NORMAL"},     {"TextureCoord", "TEXCOORD"}, {"TexCoord", "TEXCOORD"},
};

// The whole name after the prefix has to match: in_Colour gives COLOR, but in_Colour2 matches no
// alias and later falls back to TEXCOORD.
const char* AttributeSemantic(const char* attribute)
{
    const char* name = strncasecmp(attribute, "in_", 3) == 0 ? attribute + 3 : attribute;
    for (const AttributeAlias& alias : kAliases) {
        if (strcasecmp(name, alias.name) == 0)
            return alias.semantic;
    }
    return name;
}

GfxResult MakeConstantBuffers(ShaderProgram* program)
{
    for (ShaderConstantBuffer& buffer : program->constantBuffers) {
        // Rounded up to whole 16-byte registers: 20 bytes become 32. The shadow copy is sized the
        // same way, so an upload reads exactly what it holds.
        const uint32_t size = uint32_t((buffer.size + 15) / 16 * 16);
        GfxResult result = GR_D3D_Device->CreateBuffer({size, GfxUsage::Default, kGfxBindConstantBuffer, 0}, nullptr,
                                                       &buffer.buffer);
        // A failure counts as an error only while the device is still there; after its removal the
        // buffers are made again by ShaderM_RecreateAll.
        if (!GR_D3D_Device->GetDeviceRemovedReason())
            GR_CHECK(result, "GR_D3D_Device->CreateBuffer");
        // A new buffer has no contents, so the next bind must upload the shadow. This is how
        // uniform values survive a recreated device.
        buffer.dirty = true;
    }
    return kGfxOk;
}

// Samplers, uniforms and input semantics from the layer's reflection.
void BuildTables(ShaderProgram* program, const GfxProgramInfo& info)
{
    program->samplers.clear();
    for (const GfxSamplerInfo& sampler : info.samplers)
        program->samplers.push_back({sampler.name, sampler.slot, 1});
    // Handles are positions in this list and are cached by the shaders, so a rebuild from the same
    // sources must give the same order.
    program->uniforms.clear();
    for (const GfxUniformInfo& uniform : info.uniforms) {
        // Uniforms outside a constant buffer have no shadow to write to and get no handle.
        if (uniform.buffer < 0 || size_t(uniform.buffer) >= program->constantBuffers.size())
            continue;
        const int32_t typeClass = uniform.typeClass == GfxUniformClass::Matrix   ? kClassMatrix
                                  : uniform.typeClass == GfxUniformClass::Vector ? kClassVector
                                                                                 : kClassScalar;
        program->uniforms.push_back({uniform.name, uniform.buffer, uniform.offset, uniform.size, typeClass,
                                     uniform.columns, uniform.rows, uniform.elements});
    }
    program->semantics.clear();
    for (const GfxProgramInput& input : program->desc.inputs)
        program->semantics.push_back({InputSemantic_FromName(input.semantic.c_str()), int32_t(input.semanticIndex)});
}

GfxResult MakeProgram(ShaderProgram* program, GfxProgramInfo* info)
{
    if (!GR_D3D_Device)
        return kGfxFail;
    return GR_D3D_Device->CreateProgram(program->desc, &program->program, info);
}

// The elements of a vertex format for a program: registered formats by usage and index, the built-in layouts
// by their strides.
std::vector<GfxInputElement> FormatElements(uint32_t key, const std::vector<ShaderInputSemantic>& semantics)
{
    std::vector<GfxInputElement> elements;
    if (key & kVertexFormatIdBit) {
        const VertexFormat* format = VertexFormat_Find(key);
        if (!format)
            return elements;
        for (const ShaderInputSemantic& input : semantics) {
            for (const GfxInputElement& element : format->inputs) {
                // Registered formats store the semantic code as decimal text, hence the
                // conversion; the copy gets the real name the device expects. Format elements the
                // program does not read are left out.
                if (std::atoi(element.semantic.c_str()) == input.code && int32_t(element.semanticIndex) == input.index) {
                    GfxInputElement named = element;
                    named.semantic = InputSemantic_Name(input.code);
                    elements.push_back(named);
                    break;
                }
            }
        }
        return elements;
    }
    struct Fixed {
        uint32_t key;
        int32_t code;
        GfxFormat format;
        uint32_t offset;
    };
    static const Fixed kFixed[] = {
        {16, 1, GfxFormat::R32G32B32_FLOAT, 0},  {16, 2, GfxFormat::R8G8B8A8_UNORM, 12},
        {24, 4, GfxFormat::R32G32_FLOAT, 0},     {24, 2, GfxFormat::R8G8B8A8_UNORM, 8},
        {24, 1, GfxFormat::R32G32B32_FLOAT, 12}, {36, 1, GfxFormat::R32G32B32_FLOAT, 0},
        {36, 3, GfxFormat::R32G32B32_FLOAT, 12}, {36, 2, GfxFormat::R8G8B8A8_UNORM, 24},
        {36, 4, GfxFormat::R32G32_FLOAT, 28},
    };
    for (const ShaderInputSemantic& input : semantics) {
        for (const Fixed& row : kFixed) {
            // The semantic index is not compared, so with key 24 both TEXCOORD 0 and TEXCOORD 1
            // read the pair at offset 0. A code the layout lacks adds no element.
            if (row.key == key && row.code == input.code)
                elements.push_back({InputSemantic_Name(input.code), uint32_t(input.index), row.format, row.offset});
        }
    }
    return elements;
}

// Keeps the sources, tables and shadow bytes. The handles are cleared even without a device, so
// that none is used later.
void ReleaseObjects(ShaderProgram* program)
{
    if (GR_D3D_Device) {
        GR_D3D_Device->Release(program->program);
        for (ShaderConstantBuffer& buffer : program->constantBuffers)
            GR_D3D_Device->Release(buffer.buffer);
        for (ShaderInputLayoutEntry& entry : program->layouts)
            GR_D3D_Device->Release(entry.layout);
    }
    program->program = {};
    for (ShaderConstantBuffer& buffer : program->constantBuffers)
        buffer.buffer = {};
    program->layouts.clear();
    program->lastLayout = -1;
}

// The semantic code of an input name, compared without case: 1 POSITION ... 12 FOG, anything else 4 (TEXCOORD).
int32_t InputSemantic_FromName(const char* name)
{
    // Stops at 12, so an input named DEPTH also becomes 4.
    for (int32_t code = 1; code <= 12; ++code) {
        if (strcasecmp(name, kSemanticNames[code]) == 0)
            return code;
    }
    return 4;
}

// "INVALID" (0), the twelve names, "DEPTH" (13); "INVALID" outside.
const char* InputSemantic_Name(int32_t code)
{
    return code >= 0 && code < 14 ? kSemanticNames[code] : kSemanticNames[0];
}

} // namespace

// Returns the index of the new program, or -1 when the vertex stage fails and -2 when the pixel
// stage fails. A failed program is never stored, so it takes up no index.
int32_t ShaderM_CreateProgram(const char* vertexSource, const char* pixelSource, const char* const* attributes,
                              int32_t attributeCount, int32_t flags, std::string* log)
{
    if (!vertexSource)
        return -1;
    if (!pixelSource)
        return -2;
    auto program = std::make_unique<ShaderProgram>();
    program->flags = flags;
    program->lastLayout = -1;
    program->desc.vertexSource = vertexSource;
    program->desc.pixelSource = pixelSource;
    std::vector<int32_t> codes;
    for (int32_t i = 0; i < attributeCount; ++i) {
        const char* semantic = AttributeSemantic(attributes[i]);
        const int32_t code = InputSemantic_FromName(semantic);
        // Inputs with the same code are numbered in the order they are declared: in_Position,
        // in_TextureCoord and in_TextureCoord1 get codes 1, 4, 4 and indices 0, 0, 1.
        const uint32_t index = uint32_t(std::count(codes.begin(), codes.end(), code));
        codes.push_back(code);
        program->desc.inputs.push_back({attributes[i], InputSemantic_Name(code), index});
    }
    GfxProgramInfo info;
    if (MakeProgram(program.get(), &info) != kGfxOk) {
        *log = GR_D3D_Device ? GR_D3D_Device->LastError() : std::string("no graphics device");
        return info.failedStage == GfxShaderStage::Vertex || !GR_D3D_Device ? -1 : -2;
    }
    for (const GfxConstantBufferInfo& block : info.constantBuffers) {
        program->constantBuffers.push_back({block.slot, block.size, (block.stages & kGfxStageVertex) ? 0 : 1,
                                            std::vector<uint8_t>(size_t((block.size + 15) / 16 * 16)), {}, true});
    }
    MakeConstantBuffers(program.get());
    BuildTables(program.get(), info);
    g_programs.push_back(std::move(program));
    return int32_t(g_programs.size() - 1);
}

ShaderProgram* ShaderM_Get(int32_t index)
{
    return index >= 0 && size_t(index) < g_programs.size() ? g_programs[size_t(index)].get() : nullptr;
}

// The handle must already be checked, as Shader's Target does. How the tightly packed source is
// spread depends on the uniform's shape, because the shadow follows the 16-byte register layout of
// the constant buffer.
void ShaderProgram_WriteUniform(ShaderProgram* program, int32_t handle, const void* data, int32_t bytes,
                                bool transposeSquare)
{
    const ShaderUniform& u = program->uniforms[size_t(handle)];
    ShaderConstantBuffer& buffer = program->constantBuffers[size_t(u.buffer)];
    uint8_t* target = buffer.shadow.data() + u.offset;
    const auto* source = static_cast<const uint8_t*>(data);
    // Bytes from the uniform's start to its own end or the shadow's end, whichever is nearer, and
    // never negative.
    const int32_t room = std::max<int32_t>(0, std::min<int32_t>(u.size, int32_t(buffer.shadow.size()) - u.offset));
    if (u.columns != 4 && u.elements != 0 && u.rows == 1) {
        // Arrays of scalars and narrow vectors: one 16-byte register per element.
        const int32_t e = 4 * u.columns, k = bytes / e;
        if (k < 1) {
            g_ReleaseConsole.Output("Trying to set too little data for shader uniform %s...\n", u.name.c_str());
            return;
        }
        // The last element needs only its own bytes, not a full register: three floats need 16 * 2
        // + 4 = 36 bytes and land at offsets 0, 16 and 32.
        if (16 * (k - 1) + e > room) {
            g_ReleaseConsole.Output("Trying to set too much data for shader uniform %s...\n", u.name.c_str());
            return;
        }
        for (int32_t i = 0; i < k; ++i)
            std::memcpy(target + 16 * i, source + e * i, size_t(e));
        // Bytes that do not fill a whole element go to the next register if there is room: 20
        // bytes for a vec2 array write two elements and then 4 bytes at offset 32.
        const int32_t rest = std::min(bytes - k * e, room - 16 * k);
        if (rest > 0)
            std::memcpy(target + 16 * k, source + e * k, size_t(rest));
    } else if (transposeSquare && u.typeClass == kClassMatrix && u.rows == u.columns && u.rows >= 2 && u.rows <= 4) {
        // A matrix's size ends at its last row's data: the padding after it need not fit.
        const int32_t n = u.rows, input = 4 * n * n, output = 16 * n;
        // For one 3 by 3 matrix the room is 44 bytes: (44 + 16 - 12) / 48 = 1, where a plain
        // division would give 0.
        const int32_t count = std::min(bytes / input, (room + 16 - 4 * n) / output);
        for (int32_t m = 0; m < count; ++m) {
            float in[16], out[16] = {};
            std::memcpy(in, source + m * input, size_t(input));
            for (int32_t row = 0; row < n; ++row) {
                for (int32_t column = 0; column < n; ++column)
                    out[row * 4 + column] = in[column * n + row];
            }
            // The last matrix is cut to the room left, so the padding of its final row is not
            // written over the uniform that follows.
            std::memcpy(target + m * output, out, size_t(std::min(output, room - m * output)));
        }
        if (count <= 0)
            return;
    } else {
        const int32_t length = std::min(bytes, room);
        if (length <= 0)
            return;
        std::memcpy(target, source, size_t(length));
    }
    buffer.dirty = true;
}

void ShaderProgram_BindConstants(ShaderProgram* program)
{
    for (ShaderConstantBuffer& buffer : program->constantBuffers) {
        if (!buffer.buffer)
            continue;
        // The upload is skipped for unchanged data, but the slot is set on every call because
        // binding another program may have changed it.
        if (buffer.dirty) {
            GR_D3D_Context->UpdateSubresource(buffer.buffer, nullptr, buffer.shadow.data());
            buffer.dirty = false;
        }
        GR_D3D_Context->SetConstantBuffer(uint32_t(buffer.slot), buffer.buffer);
    }
}

GfxInputLayout ShaderProgram_GetInputLayout(ShaderProgram* program, uint32_t formatKey)
{
    return InputLayout_Get(formatKey, &program->lastLayout, &program->layouts, program->semantics, program->program);
}

GfxInputLayout InputLayout_Get(uint32_t formatKey, int32_t* last, std::vector<ShaderInputLayoutEntry>* cache,
                               const std::vector<ShaderInputSemantic>& semantics, GfxProgram program)
{
    if (!last || !cache || !program || !GR_D3D_Device)
        return {};
    // Draws often repeat a format, so the last layout found is tried before the search through the
    // cache.
    if (*last >= 0 && size_t(*last) < cache->size() && (*cache)[size_t(*last)].formatKey == formatKey)
        return (*cache)[size_t(*last)].layout;
    for (size_t i = 0; i < cache->size(); ++i) {
        if ((*cache)[i].formatKey == formatKey) {
            *last = int32_t(i);
            return (*cache)[i].layout;
        }
    }
    const std::vector<GfxInputElement> elements = FormatElements(formatKey, semantics);
    GfxInputLayout layout;
    // An unknown format or one with no matching input gives no elements, and the layout stays null
    // without a message.
    if (!elements.empty() &&
        GR_D3D_Device->CreateInputLayout(elements.data(), uint32_t(elements.size()), program, &layout) != kGfxOk) {
        layout = {};
        g_DebugConsole.Output(
            "Could not generate input layout (is there a mismatch between your shader and vertex format?)\n");
    }
    // A null layout is cached too, so a mismatch is reported once and not on every draw; it stays
    // until the program's objects are released.
    cache->push_back({formatKey, layout});
    return layout;
}

// Leaves the programs in the table, so the indices held by the shaders remain valid.
void ShaderM_ReleaseAll()
{
    for (auto& program : g_programs)
        ReleaseObjects(program.get());
}

// Expects ShaderM_ReleaseAll to have run, since it overwrites the buffer handles without releasing
// them. A program that cannot be made is skipped and stays without device objects; layouts come
// back on demand.
void ShaderM_RecreateAll()
{
    for (auto& program : g_programs) {
        GfxProgramInfo info;
        if (MakeProgram(program.get(), &info) != kGfxOk)
            continue;
        MakeConstantBuffers(program.get());
        BuildTables(program.get(), info);
    }
}

void ShaderM_Reset()
{
    // The device objects must be released first, as clearing the table drops the only handles to
    // them.
    ShaderM_ReleaseAll();
    g_programs.clear();
}
