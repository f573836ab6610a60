// Game shaders: the SHDR chunk read into the shader table (ids are table indices, asset type 8), each shader
// made into a program (ShaderM.h) from the GLSL texts of its entry (text 1 the vertex shader, text 2 the pixel
// shader), and the lazy selection scripts and engine code make: choosing only records the shader; Shader_Apply
// flushes the batch, makes it current and uploads the engine's built-in uniforms (the "tq_" names) into it.
// While no shader is current the backend draws with its built-in shaders. A shader that failed keeps its error
// text and raises it each time it is applied, so a game that never uses it runs on. Main thread only.
//
// SHDR layout (little-endian, absolute offsets, 0 none): u32 count, count u32 entry offsets; an entry: name,
// type (bit 31: extended layout), six texts, Direct3D 11 vertex and pixel entries, i32 attribute count n, n name
// offsets, and in the extended layout a version and, from version 1, four (offset, length) blobs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GameDataChunk;

constexpr int32_t kRefShader = 0x1000008;
constexpr int32_t kBuiltinUniformCount = 13;

struct Shader {
    int32_t index;
    const char* name;
    int32_t type;               // bit 31 cleared; 1 writes square matrices transposed
    const char* texts[6];       // 1: vertex GLSL, 2: pixel GLSL
    const uint8_t* d3dVertex;   // Direct3D 11 entries: kept, never compiled here
    const uint8_t* d3dPixel;
    const uint8_t* blobs[4];
    int32_t blobLengths[4];
    std::string error;          // empty when it compiled
    bool errorInPixelStage;
    std::vector<const char*> attributes;
    int32_t program;            // -1 none
    int32_t baseTextureSlot;
    int32_t handles[kBuiltinUniformCount];
};

// Reads the chunk (body at chunkOffset of the image, chunkLength bytes). False, with error naming the offset and
// what was expected, for an offset or count outside the file; the table is then left empty.
bool Shader_Load(const uint8_t* image, uint32_t imageSize, uint32_t chunkOffset, uint32_t chunkLength,
                 std::string* error);
// The chunk walk's reader of SHDR in the loaded data file: Shader_Load, its error on the diagnostics console.
bool Shader_LoadChunk(const GameDataChunk& chunk);
// Every record and program gone (a new game).
void Shader_FreeAll();
bool Shader_Compile(Shader* shader);
Shader* Shader_Data(int32_t index);
bool Shader_Exists(int32_t index);
const char* Shader_GetName(int32_t index);
// Appends the index of every shader.
void Shader_GetIds(std::vector<int32_t>& ids);
int32_t Shader_Find(const char* name);
int32_t Shader_Count();

void Shader_Select(Shader* shader);
void Shader_Apply();
Shader* Shader_Selected();
Shader* Shader_Current();
// The program of the current shader, null without one.
struct ShaderProgram;
ShaderProgram* Shader_CurrentProgram();
int32_t Shader_FindSampler(Shader* shader, const char* name);
int32_t Shader_FindUniform(Shader* shader, const char* name);

bool Shader_SetUniformFloats(int32_t handle, int32_t n, const float values[4]);
bool Shader_SetUniformInts(int32_t handle, int32_t n, const int32_t values[4]);
bool Shader_SetUniformFArray(int32_t handle, int32_t n, const float* values);
bool Shader_SetUniformIArray(int32_t handle, int32_t n, const int32_t* values);

// The transform block tells the current shader that a matrix changed.
void Shader_MatricesChanged();

void Shader_RegisterBuiltins();
// Direct entries for compiled game code.
void Shader_Reset();
void Shader_Set(int32_t index);
