// Shader programs: a game shader's vertex and pixel pair made into one device program, with one constant buffer
// per uniform block of the program and a CPU shadow copy of each, the uniforms (handles are indices into the
// program's uniform table) pointing into those shadows, the samplers, the vertex input semantics and a cache of
// input layouts by vertex format. The graphics layer's reflection of the GLSL program stands in for the
// Direct3D 11 entry tables: blocks read by the vertex shader come first. Uniform writes land in the shadows and
// mark their buffer dirty; the batch uploads dirty buffers and binds all of them before each draw with the
// program. Device loss releases the device objects and makes them again; shadows and tables keep their contents
// and every handle stays valid. Programs are never removed. Main thread only.
#pragma once

#include "platform/gpu/GfxTypes.h"

#include <cstdint>
#include <string>
#include <vector>

// Uniform type classes as the uniform writer reads them.
enum ShaderTypeClass : int32_t { kClassScalar = 0, kClassVector = 1, kClassMatrix = 5 };

struct ShaderConstantBuffer {
    int32_t slot;
    int32_t size;
    int32_t stage; // 0 vertex, 1 pixel
    std::vector<uint8_t> shadow;
    GfxBuffer buffer;
    bool dirty;
};

struct ShaderSamplerEntry {
    std::string name;
    int32_t slot;
    int32_t stage;
};

struct ShaderUniform {
    std::string name;
    int32_t buffer; // index into the program's constant buffers
    int32_t offset;
    int32_t size;
    int32_t typeClass;
    int32_t columns, rows, elements;
};

struct ShaderInputSemantic {
    int32_t code;
    int32_t index;
};

struct ShaderInputLayoutEntry {
    uint32_t formatKey;
    GfxInputLayout layout; // a failed combination is kept as a null layout
};

struct ShaderProgram {
    GfxProgramDesc desc;
    GfxProgram program;
    int32_t flags;
    std::vector<ShaderConstantBuffer> constantBuffers;
    std::vector<ShaderSamplerEntry> samplers;
    std::vector<ShaderUniform> uniforms;
    std::vector<ShaderInputSemantic> semantics;
    std::vector<ShaderInputLayoutEntry> layouts;
    int32_t lastLayout;
};

// The index of a new program, -1 when the vertex shader (or an entry without GLSL) cannot be made, -2 for the
// pixel shader or the link; log receives the layer's text. Attribute names give the inputs' semantics.
int32_t ShaderM_CreateProgram(const char* vertexSource, const char* pixelSource, const char* const* attributes,
                              int32_t attributeCount, int32_t flags, std::string* log);
ShaderProgram* ShaderM_Get(int32_t index);
// transposeSquare: the shader's type asks for square matrices to be written transposed, rows padded to 16 bytes.
void ShaderProgram_WriteUniform(ShaderProgram* program, int32_t handle, const void* data, int32_t bytes,
                                bool transposeSquare);
void ShaderProgram_BindConstants(ShaderProgram* program);
GfxInputLayout ShaderProgram_GetInputLayout(ShaderProgram* program, uint32_t formatKey);
// The layout of a vertex format (registered id or built-in stride) for a program's inputs, from the cache or
// made and cached (null layouts too).
GfxInputLayout InputLayout_Get(uint32_t formatKey, int32_t* last, std::vector<ShaderInputLayoutEntry>* cache,
                               const std::vector<ShaderInputSemantic>& semantics, GfxProgram program);
// Device loss.
void ShaderM_ReleaseAll();
void ShaderM_RecreateAll();
// Every program deleted (a new data file).
void ShaderM_Reset();
