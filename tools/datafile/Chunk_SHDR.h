// The shader chunk ("SHDR"): u32 count, count u32 entry positions (absolute; 0 for an empty slot), then each
// present entry: u32 name reference, u32 type (bit 31 marks the extended layout), six u32 text references
// (text 1 the GLSL vertex shader, text 2 the GLSL fragment shader, 0 for none), u32 Direct3D 11 vertex and pixel
// entry positions (0 in the files this project builds), i32 attribute count n, n u32 attribute name references;
// in the extended layout an i32 version and, from version 1, four (u32 position, i32 length) blobs (0, 0 here).
// Texts are placed in the string chunk like every other string.
#pragma once

#include "Writer.h"

#include <optional>
#include <string>
#include <vector>

namespace datafile {

// The type the project's GLSL shaders carry: square matrices are written as they are given.
constexpr uint32_t kShaderTypeGLSL = 2;
// The attribute names of the game's shaders (GAMEDATA conventions), read as semantics by the runner.
constexpr const char* kShaderAttributePosition = "in_Position";
constexpr const char* kShaderAttributeColour = "in_Colour";
constexpr const char* kShaderAttributeTexCoord = "in_TextureCoord";
constexpr const char* kShaderAttributeNormal = "in_Normal";

struct ShaderEntry {
    std::string name;
    uint32_t type = kShaderTypeGLSL;
    std::optional<std::string> vertex;   // text 1
    std::optional<std::string> fragment; // text 2
    std::vector<std::string> attributes;
    bool extended = false; // with version 1 and four empty blobs
};

void WriteSHDR(Writer& writer, const std::vector<std::optional<ShaderEntry>>& slots);

} // namespace datafile
