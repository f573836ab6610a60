// Matching a program's vertex inputs with the elements of a vertex layout, by semantic: the rule
// every device of this layer applies when it makes an input layout.
#pragma once

#include "platform/gpu/GfxTypes.h"

#include <string>
#include <vector>

// One attribute the layout feeds: the program input's location and the element that supplies it.
struct GfxLayoutAttribute {
    int32_t location = 0;
    GfxFormat format = GfxFormat::UNKNOWN;
    uint32_t offset = 0;
};

// For each input the first element with the same semantic (case-insensitive) and index. An input
// without an element, an element whose format is no vertex format, or an integer input fed by a
// float element (or the reverse) gives kGfxInvalidArg and a text naming the input.
GfxResult Gfx_MatchInputs(const GfxInputElement* elements, uint32_t count, const std::vector<GfxInputInfo>& inputs,
                          std::vector<GfxLayoutAttribute>* attributes, std::string* error);
