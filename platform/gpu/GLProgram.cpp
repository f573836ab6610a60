// Programs from GLSL: compile, link, reflect what they read, and the input layouts that feed them.
#include "platform/gpu/GLDevice.h"

#include "platform/gpu/GfxFormat.h"

#include <algorithm>

namespace {

// Caps both the inputs a program may declare and the elements a layout may hold. 16 is also the
// smallest attribute count desktop OpenGL guarantees, so indices 0 to 15 are valid attribute
// locations.
constexpr uint32_t kMaxVertexInputs = 16;

// Translates one GL type enum into the renderer's class, base type and shape. Scalars and vectors
// keep their component count in columns with rows at 1; matrices follow GLSL's column-by-row
// naming, so GL_FLOAT_MAT2x3 is 2 columns of 3 rows.
struct GLTypeInfo {
    GLenum type;
    GfxUniformClass typeClass;
    GfxBaseType baseType;
    int8_t columns;
    int8_t rows;
};

using C = GfxUniformClass;
using B = GfxBaseType;

// The accepted types for vertex inputs and uniform block members. A block member whose type is
// missing here makes ReflectUniforms fail the whole program, so a new type needs a row before
// shaders can use it.
constexpr GLTypeInfo kTypes[] = {
    {GL_FLOAT, C::Scalar, B::Float, 1, 1},
    {GL_FLOAT_VEC2, C::Vector, B::Float, 2, 1},
    {GL_FLOAT_VEC3, C::Vector, B::Float, 3, 1},
    {GL_FLOAT_VEC4, C::Vector, B::Float, 4, 1},
    {GL_INT, C::Scalar, B::Int, 1, 1},
    {GL_INT_VEC2, C::Vector, B::Int, 2, 1},
    {GL_INT_VEC3, C::Vector, B::Int, 3, 1},
    {GL_INT_VEC4, C::Vector, B::Int, 4, 1},
    {GL_UNSIGNED_INT, C::Scalar, B::Uint, 1, 1},
    {GL_UNSIGNED_INT_VEC2, C::Vector, B::Uint, 2, 1},
    {GL_UNSIGNED_INT_VEC3, C::Vector, B::Uint, 3, 1},
    {GL_UNSIGNED_INT_VEC4, C::Vector, B::Uint, 4, 1},
    {GL_BOOL, C::Scalar, B::Bool, 1, 1},
    {GL_BOOL_VEC2, C::Vector, B::Bool, 2, 1},
    {GL_BOOL_VEC3, C::Vector, B::Bool, 3, 1},
    {GL_BOOL_VEC4, C::Vector, B::Bool, 4, 1},
    {GL_FLOAT_MAT2, C::Matrix, B::Float, 2, 2},
    {GL_FLOAT_MAT3, C::Matrix, B::Float, 3, 3},
    {GL_FLOAT_MAT4, C::Matrix, B::Float, 4, 4},
    {GL_FLOAT_MAT2x3, C::Matrix, B::Float, 2, 3},
    {GL_FLOAT_MAT2x4, C::Matrix, B::Float, 2, 4},
    {GL_FLOAT_MAT3x2, C::Matrix, B::Float, 3, 2},
    {GL_FLOAT_MAT3x4, C::Matrix, B::Float, 3, 4},
    {GL_FLOAT_MAT4x2, C::Matrix, B::Float, 4, 2},
    {GL_FLOAT_MAT4x3, C::Matrix, B::Float, 4, 3},
};

// The sampler kinds a program may declare outside a uniform block; another kind is rejected in
// ReflectUniforms even though GL linked it.
constexpr GLenum kSamplerTypes[] = {
    GL_SAMPLER_2D, GL_SAMPLER_2D_MULTISAMPLE, GL_INT_SAMPLER_2D, GL_UNSIGNED_INT_SAMPLER_2D, GL_SAMPLER_2D_SHADOW,
};

// Returns a pointer into the static table, so it stays valid for the life of the process, or null
// for an unlisted type. Samplers are not in the table and also give null.
const GLTypeInfo* FindType(GLenum type)
{
    for (const GLTypeInfo& info : kTypes) {
        if (info.type == type) {
            return &info;
        }
    }
    return nullptr;
}

bool IsSampler(GLenum type)
{
    return std::find(std::begin(kSamplerTypes), std::end(kSamplerTypes), type) != std::end(kSamplerTypes);
}

// Drops the "[0]" GL appends to the name of an array of plain values.
std::string StripArraySuffix(std::string name, bool* array)
{
    *array = name.size() > 3 && name.compare(name.size() - 3, 3, "[0]") == 0;
    if (*array) {
        name.resize(name.size() - 3);
    }
    return name;
}

// The log buffers are sized to include GL's terminator, so the string ends in a NUL that must go
// before it is joined into an error message. "bad\n\0" becomes "bad"; a log of nothing but such
// characters becomes empty.
std::string TrimLog(std::string log)
{
    while (!log.empty() && (log.back() == '\n' || log.back() == '\0' || log.back() == ' ')) {
        log.pop_back();
    }
    return log;
}

std::string ShaderLog(GLuint shader)
{
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // GL may report a length of 0 when there is no log. The buffer still gets one byte, while the
    // real length is passed as the limit, so nothing is written in that case.
    std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    return TrimLog(log);
}

std::string ProgramLog(GLuint program)
{
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
    glGetProgramInfoLog(program, length, nullptr, log.data());
    return TrimLog(log);
}

// Compiles one stage; 0 and the log on failure.
GLuint CompileShader(GLenum stage, const std::string& source, std::string* log)
{
    GLuint shader = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    // Starts as false so that a query that writes nothing counts as a failed compile.
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled == GL_TRUE) {
        return shader;
    }
    *log = ShaderLog(shader);
    // The log is read before this point, because deleting the shader discards it.
    glDeleteShader(shader);
    return 0;
}

// The name of an active uniform block (block set) or uniform.
std::string ActiveName(GLuint program, bool block, GLuint index)
{
    GLint length = 0;
    glGetProgramiv(program, block ? GL_ACTIVE_UNIFORM_BLOCK_MAX_NAME_LENGTH : GL_ACTIVE_UNIFORM_MAX_LENGTH, &length);
    std::string name(static_cast<size_t>(std::max(length, 1)), '\0');
    GLsizei written = 0;
    if (block) {
        glGetActiveUniformBlockName(program, index, length, &written, name.data());
    } else {
        glGetActiveUniformName(program, index, length, &written, name.data());
    }
    // The buffer fits the longest name in the program, and written excludes the terminator, so
    // this cuts the string to the exact name. Without it the padding NULs would break the
    // comparisons by name.
    name.resize(static_cast<size_t>(written));
    return name;
}

// Matches the whole name, case included. If a name is listed twice, the first entry wins.
const GfxSlotBinding* FindBinding(const std::vector<GfxSlotBinding>& bindings, const std::string& name)
{
    for (const GfxSlotBinding& binding : bindings) {
        if (binding.name == name) {
            return &binding;
        }
    }
    return nullptr;
}

// Gives each name the slot the description fixes, and the others the lowest free slots in order.
bool AssignSlots(const std::vector<std::string>& names, const std::vector<GfxSlotBinding>& bindings, uint32_t slotCount,
                 const char* what, std::vector<int32_t>* slots, std::string* error)
{
    // Fixed slots are claimed in a first pass over all the names, so that an automatic choice
    // can't take a slot a later name asks for. With names A, B, C and B fixed to 0, B takes 0,
    // then A gets 1 and C gets 2.
    std::vector<bool> used(slotCount, false);
    slots->assign(names.size(), -1);
    for (size_t i = 0; i < names.size(); ++i) {
        const GfxSlotBinding* binding = FindBinding(bindings, names[i]);
        // The -1 set above stays in place and marks this name for the second pass. Bindings that
        // match no active name are never looked at, so they reserve nothing.
        if (binding == nullptr) {
            continue;
        }
        // The order of the tests matters: the sign is checked before the cast to unsigned, and the
        // range before used is indexed.
        if (binding->slot < 0 || static_cast<uint32_t>(binding->slot) >= slotCount || used[binding->slot]) {
            *error = std::string("link: ") + what + " '" + names[i] + "' given slot " + std::to_string(binding->slot) +
                     ", which is taken or not one of the " + std::to_string(slotCount);
            return false;
        }
        used[binding->slot] = true;
        (*slots)[i] = binding->slot;
    }
    for (size_t i = 0; i < names.size(); ++i) {
        if ((*slots)[i] >= 0) {
            continue;
        }
        auto free = std::find(used.begin(), used.end(), false);
        if (free == used.end()) {
            *error = std::string("link: more ") + what + "s than the " + std::to_string(slotCount) + " slots";
            return false;
        }
        *free = true;
        (*slots)[i] = static_cast<int32_t>(free - used.begin());
    }
    return true;
}

// Pairs each active vertex attribute with the semantic the description gives it by name. Inputs
// the linker dropped as unused are not enumerated, so info->inputs can be shorter than
// desc.inputs.
bool ReflectInputs(GLuint program, const GfxProgramDesc& desc, GfxProgramInfo* info, std::string* error)
{
    GLint count = 0;
    GLint maxLength = 0;
    glGetProgramiv(program, GL_ACTIVE_ATTRIBUTES, &count);
    glGetProgramiv(program, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, &maxLength);
    for (GLint i = 0; i < count; ++i) {
        std::string name(static_cast<size_t>(std::max(maxLength, 1)), '\0');
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveAttrib(program, static_cast<GLuint>(i), maxLength, &length, &size, &type, name.data());
        name.resize(static_cast<size_t>(length));
        // Built-ins such as gl_VertexID can be listed as active attributes but are not fed from
        // vertex buffers, so they need no semantic.
        if (name.compare(0, 3, "gl_") == 0) {
            continue;
        }
        auto input = std::find_if(desc.inputs.begin(), desc.inputs.end(),
                                  [&](const GfxProgramInput& candidate) { return candidate.name == name; });
        const GLTypeInfo* typeInfo = FindType(type);
        if (input == desc.inputs.end()) {
            *error = "link: vertex input '" + name + "' has no semantic in the program's inputs";
            return false;
        }
        // A matrix input would span several attribute locations, while each entry recorded here
        // stands for one location.
        if (typeInfo == nullptr || typeInfo->typeClass == GfxUniformClass::Matrix || typeInfo->baseType == B::Bool) {
            *error = "link: vertex input '" + name + "' is not a float, int or uint scalar or vector";
            return false;
        }
        // Kept because GL feeds integer attributes through a different pointer call than float
        // ones.
        bool integer = typeInfo->baseType != B::Float;
        // The location is read back from the linked program, since a layout qualifier in the
        // shader source overrides the one bound before linking.
        info->inputs.push_back({name, input->semantic, input->semanticIndex, glGetAttribLocation(program, name.c_str()),
                                typeInfo->columns, integer});
    }
    // GL enumerates attributes in an order of its own, so sorting gives callers a stable order by
    // location.
    std::sort(info->inputs.begin(), info->inputs.end(),
              [](const GfxInputInfo& a, const GfxInputInfo& b) { return a.location < b.location; });
    return true;
}

// Blocks read by the vertex shader first, then those read only by the pixel shader; blockOrder
// maps a GL block index to its place in info->constantBuffers.
bool ReflectBlocks(GLuint program, const GfxProgramDesc& desc, GfxProgramInfo* info, std::vector<int32_t>* blockOrder,
                   std::string* error)
{
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORM_BLOCKS, &count);
    std::vector<GfxConstantBufferInfo> blocks(static_cast<size_t>(count));
    std::vector<std::string> names;
    for (GLint i = 0; i < count; ++i) {
        GfxConstantBufferInfo& block = blocks[i];
        GLint size = 0;
        GLint vertex = 0;
        GLint pixel = 0;
        block.name = ActiveName(program, true, static_cast<GLuint>(i));
        glGetActiveUniformBlockiv(program, i, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
        glGetActiveUniformBlockiv(program, i, GL_UNIFORM_BLOCK_REFERENCED_BY_VERTEX_SHADER, &vertex);
        glGetActiveUniformBlockiv(program, i, GL_UNIFORM_BLOCK_REFERENCED_BY_FRAGMENT_SHADER, &pixel);
        block.size = size;
        block.stages = (vertex ? uint32_t(kGfxStageVertex) : 0u) | (pixel ? uint32_t(kGfxStagePixel) : 0u);
        names.push_back(block.name);
    }
    // Slots are handed out in GL block index order, not in the vertex-first order of the resulting
    // list. A pixel-only block at index 0 can therefore get slot 0 and still be listed after a
    // vertex block in slot 1.
    std::vector<int32_t> slots;
    if (!AssignSlots(names, desc.constantBuffers, kGfxConstantBufferSlots, "uniform block", &slots, error)) {
        return false;
    }
    blockOrder->assign(blocks.size(), -1);
    // Two passes over the same blocks give the ordering: the first takes those with the vertex
    // bit, the second the rest. Each block meets exactly one pass, so every blockOrder entry is
    // filled.
    for (bool vertexPass : {true, false}) {
        for (size_t i = 0; i < blocks.size(); ++i) {
            if (((blocks[i].stages & kGfxStageVertex) != 0) != vertexPass) {
                continue;
            }
            blocks[i].slot = slots[i];
            // The binding point is stored in the program object, so this needs no glUseProgram.
            glUniformBlockBinding(program, static_cast<GLuint>(i), static_cast<GLuint>(slots[i]));
            (*blockOrder)[i] = static_cast<int32_t>(info->constantBuffers.size());
            info->constantBuffers.push_back(blocks[i]);
        }
    }
    return true;
}

// Builds the description of one block member, with offsets, strides and sizes in bytes. buffer is
// an index into info->constantBuffers, not a GL block index or a slot.
GfxUniformInfo MakeUniform(std::string name, const GLTypeInfo& type, GLint size, GLint offset, GLint arrayStride,
                           GLint matrixStride, bool rowMajor, int32_t buffer)
{
    GfxUniformInfo uniform;
    bool array = false;
    uniform.name = StripArraySuffix(std::move(name), &array);
    uniform.buffer = buffer;
    uniform.offset = offset;
    uniform.typeClass = type.typeClass;
    uniform.baseType = type.baseType;
    uniform.columns = type.columns;
    uniform.rows = type.rows;
    // GL reports size 1 for both a plain value and a one-element array, so the "[0]" suffix
    // decides: float a[1] gives 1 element, float a gives 0.
    uniform.elements = array ? size : 0;
    uniform.arrayStride = arrayStride;
    uniform.matrixStride = matrixStride;
    uniform.rowMajor = rowMajor;
    // Four bytes per component holds for float, int, uint and bool alike, as a bool in a uniform
    // block takes a full 32-bit word.
    int32_t elementBytes = type.columns * 4;
    if (type.typeClass == GfxUniformClass::Matrix) {
        int32_t vectors = rowMajor ? type.rows : type.columns;
        int32_t components = rowMajor ? type.columns : type.rows;
        // Counts the last vector without its padding. A column-major mat4x3 with stride 16 takes 3
        // * 16 + 3 * 4 = 60 bytes; stored row-major it has 3 vectors of 4, so 2 * 16 + 16 = 48.
        elementBytes = (vectors - 1) * matrixStride + components * 4;
    }
    // The last element is also counted without trailing padding: four vec3 at stride 16 take 3 *
    // 16 + 12 = 60 bytes, not 64.
    uniform.size = array ? (size - 1) * arrayStride + elementBytes : elementBytes;
    return uniform;
}

// Splits the active uniforms into block members and samplers and fails on anything else, so loose
// uniforms outside a block are not supported. Needs the blockOrder that ReflectBlocks filled, and
// leaves this program current for the caller to undo.
bool ReflectUniforms(GLuint program, const GfxProgramDesc& desc, const std::vector<int32_t>& blockOrder,
                     GfxProgramInfo* info, std::string* error)
{
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    std::vector<GLuint> indices(static_cast<size_t>(count));
    for (GLint i = 0; i < count; ++i) {
        indices[i] = static_cast<GLuint>(i);
    }
    // Fetches one property for all uniforms in a single call; entry i of every result belongs to
    // uniform i. With no uniforms the call is skipped and the result is empty.
    auto query = [&](GLenum property) {
        std::vector<GLint> values(indices.size());
        if (!indices.empty()) {
            glGetActiveUniformsiv(program, count, indices.data(), property, values.data());
        }
        return values;
    };
    std::vector<GLint> blocks = query(GL_UNIFORM_BLOCK_INDEX);
    std::vector<GLint> offsets = query(GL_UNIFORM_OFFSET);
    std::vector<GLint> arrayStrides = query(GL_UNIFORM_ARRAY_STRIDE);
    std::vector<GLint> matrixStrides = query(GL_UNIFORM_MATRIX_STRIDE);
    std::vector<GLint> rowMajors = query(GL_UNIFORM_IS_ROW_MAJOR);
    std::vector<GLint> types = query(GL_UNIFORM_TYPE);
    std::vector<GLint> sizes = query(GL_UNIFORM_SIZE);
    std::vector<std::string> samplers;
    for (GLint i = 0; i < count; ++i) {
        std::string name = ActiveName(program, false, static_cast<GLuint>(i));
        GLenum type = static_cast<GLenum>(types[i]);
        // GL gives a block index of -1 to uniforms in no block, and samplers are always among
        // those.
        if (blocks[i] >= 0) {
            const GLTypeInfo* typeInfo = FindType(type);
            if (typeInfo == nullptr) {
                *error = "link: uniform '" + name + "' has a type constant buffers do not hold";
                return false;
            }
            info->uniforms.push_back(MakeUniform(name, *typeInfo, sizes[i], offsets[i], arrayStrides[i],
                                                 matrixStrides[i], rowMajors[i] != 0, blockOrder[blocks[i]]));
        } else if (IsSampler(type) && sizes[i] == 1) {
            samplers.push_back(name);
        } else {
            *error = "link: uniform '" + name + "' is neither in a uniform block nor a single sampler";
            return false;
        }
    }
    std::vector<int32_t> slots;
    if (!AssignSlots(samplers, desc.samplers, kGfxTextureStages, "sampler", &slots, error)) {
        return false;
    }
    // glUniform1i writes to the current program, so this one must be bound first. CreateProgram
    // puts the previous program back afterwards.
    glUseProgram(program);
    for (size_t i = 0; i < samplers.size(); ++i) {
        glUniform1i(glGetUniformLocation(program, samplers[i].c_str()), slots[i]);
        info->samplers.push_back({samplers[i], slots[i]});
    }
    return true;
}

} // namespace

// Both outputs are cleared first, so after a failure program stays empty and info carries only the
// failed stage. Compiling, linking and reflection must all succeed before the program is
// registered in m_programs.
GfxResult GLDevice::CreateProgram(const GfxProgramDesc& desc, GfxProgram* program, GfxProgramInfo* info)
{
    *program = {};
    *info = {};
    if (desc.inputs.size() > kMaxVertexInputs) {
        info->failedStage = GfxShaderStage::Link;
        return Fail(kGfxInvalidArg, "link: " + std::to_string(desc.inputs.size()) + " vertex inputs (at most 16)");
    }
    std::string log;
    GLuint vertex = CompileShader(GL_VERTEX_SHADER, desc.vertexSource, &log);
    if (vertex == 0) {
        info->failedStage = GfxShaderStage::Vertex;
        return Fail(kGfxFail, "vertex shader: " + log);
    }
    GLuint pixel = CompileShader(GL_FRAGMENT_SHADER, desc.pixelSource, &log);
    if (pixel == 0) {
        // The vertex shader has compiled by now and belongs to no program yet, so this early
        // return has to free it.
        glDeleteShader(vertex);
        info->failedStage = GfxShaderStage::Pixel;
        return Fail(kGfxFail, "pixel shader: " + log);
    }
    GLuint name = glCreateProgram();
    glAttachShader(name, vertex);
    glAttachShader(name, pixel);
    // Gives input i location i. Bound locations take effect only at link time, so this must come
    // before glLinkProgram. Names the shader doesn't use are accepted without an error.
    for (size_t i = 0; i < desc.inputs.size(); ++i) {
        glBindAttribLocation(name, static_cast<GLuint>(i), desc.inputs[i].name.c_str());
    }
    glLinkProgram(name);
    // The linked program keeps its own executable. A shader deleted while still attached lives on
    // until it is detached, so detaching first lets the deletes free both at once, whether or not
    // the link worked.
    glDetachShader(name, vertex);
    glDetachShader(name, pixel);
    glDeleteShader(vertex);
    glDeleteShader(pixel);
    GLint linked = GL_FALSE;
    glGetProgramiv(name, GL_LINK_STATUS, &linked);
    std::string error = linked == GL_TRUE ? "" : "link: " + ProgramLog(name);
    GLProgramRecord record{name, {}};
    std::vector<int32_t> blockOrder;
    // The short-circuit keeps the order: nothing is queried from a program that failed to link,
    // and uniforms are read only once blockOrder is filled. The first failing step leaves its
    // message in error.
    bool reflected = linked == GL_TRUE && ReflectInputs(name, desc, &record.info, &error) &&
                     ReflectBlocks(name, desc, &record.info, &blockOrder, &error) &&
                     ReflectUniforms(name, desc, blockOrder, &record.info, &error);
    // Reflection may have switched the current program to set sampler units, so GL is brought back
    // in line with m_state on success and failure alike. Doing it before the delete below also
    // matters, as GL defers deleting a program that is in use.
    GLProgramRecord* current = m_programs.Get(m_state.program.id);
    glUseProgram(current != nullptr ? current->name : 0);
    if (!reflected) {
        // What reflection gathered so far sits in record.info and is dropped with it, so the
        // caller never sees a partial list.
        glDeleteProgram(name);
        info->failedStage = GfxShaderStage::Link;
        return Fail(kGfxFail, error);
    }
    *info = record.info;
    // The record is moved from here, so info had to be copied out first.
    program->id = m_programs.Add(std::move(record));
    return kGfxOk;
}

// Ties a set of vertex elements to the inputs of one live program. A count of 0 is allowed, even
// with a null elements pointer, and the matching then decides whether the program can do without
// them.
GfxResult GLDevice::CreateInputLayout(const GfxInputElement* elements, uint32_t count, GfxProgram program,
                                      GfxInputLayout* layout)
{
    *layout = {};
    const GLProgramRecord* record = m_programs.Get(program.id);
    if (record == nullptr || (elements == nullptr && count > 0) || count > kMaxVertexInputs) {
        return Fail(kGfxInvalidArg, "CreateInputLayout: no live program, or elements missing or above 16");
    }
    GLLayoutRecord created;
    // The layout keeps its own copy of the elements, so the caller's array need not outlive this
    // call.
    created.elements.assign(elements, elements + count);
    GfxResult result = MatchLayout(&created, program.id, *record);
    // A layout that doesn't match is never registered, so layout keeps the empty handle set at the
    // top.
    if (result == kGfxOk) {
        layout->id = m_layouts.Add(std::move(created));
    }
    return result;
}

// Resolves the layout's elements against the program's reflected inputs and refreshes the fields
// derived from them. The message of a failed match goes straight into m_error, which is why
// CreateInputLayout returns the result without calling Fail.
GfxResult GLDevice::MatchLayout(GLLayoutRecord* layout, uint32_t programId, const GLProgramRecord& program)
{
    GfxResult result = Gfx_MatchInputs(layout->elements.data(), static_cast<uint32_t>(layout->elements.size()),
                                       program.info.inputs, &layout->attributes, &m_error);
    // Records which program the attributes were resolved for; 0 marks a layout with no valid
    // match.
    layout->program = result == kGfxOk ? programId : 0;
    layout->vertexBytes = 0;
    for (const GfxLayoutAttribute& attribute : layout->attributes) {
        // Ends up as the furthest byte any matched attribute reaches, whatever their order.
        // Attributes at offset 0 with 12 bytes and offset 12 with 8 bytes give 20; with no
        // attributes it stays 0.
        layout->vertexBytes = std::max(layout->vertexBytes, attribute.offset + Gfx_FormatInfo(attribute.format).blockBytes);
    }
    return result;
}
