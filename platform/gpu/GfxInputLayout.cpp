/*
 * Pairs each vertex input a program reads with the layout element of the same semantic, and yields
 * the location, format and offset to bind it with. The walk goes over the inputs, so elements the
 * program doesn't read drop out, and the first mismatch ends it with a message.
 */
#include "platform/gpu/GfxInputLayout.h"

#include "platform/gpu/GfxFormat.h"

#include <strings.h>

namespace {

// Semantic names match whatever their case, but the index must be equal; the first of several
// matching elements wins.
const GfxInputElement* FindElement(const GfxInputElement* elements, uint32_t count, const GfxInputInfo& input)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (elements[i].semanticIndex == input.semanticIndex &&
            strcasecmp(elements[i].semantic.c_str(), input.semantic.c_str()) == 0) {
            return &elements[i];
        }
    }
    return nullptr;
}

std::string InputName(const GfxInputInfo& input)
{
    return "'" + input.name + "' (" + input.semantic + std::to_string(input.semanticIndex) + ")";
}

} // namespace

GfxResult Gfx_MatchInputs(const GfxInputElement* elements, uint32_t count, const std::vector<GfxInputInfo>& inputs,
                          std::vector<GfxLayoutAttribute>* attributes, std::string* error)
{
    // Attributes follow the order of the inputs. After a refusal the list may hold those matched
    // earlier, so only kGfxOk makes it complete.
    attributes->clear();
    for (const GfxInputInfo& input : inputs) {
        const GfxInputElement* element = FindElement(elements, count, input);
        if (element == nullptr) {
            *error = "CreateInputLayout: the program reads vertex input " + InputName(input) +
                     " and the layout has no element for it";
            return kGfxInvalidArg;
        }
        const GfxFormatInfo& format = Gfx_FormatInfo(element->format);
        if (format.components == 0) {
            *error = std::string("CreateInputLayout: ") + format.name + " is not a vertex element format (input " +
                     InputName(input) + ")";
            return kGfxInvalidArg;
        }
        // R8G8B8A8_UINT fits only an integer input, R8G8B8A8_UNORM only a float one.
        if (format.integer != input.integer) {
            *error = std::string("CreateInputLayout: vertex input ") + InputName(input) + " reads " +
                     (input.integer ? "integers" : "floats") + " and its element is " + format.name;
            return kGfxInvalidArg;
        }
        attributes->push_back({input.location, element->format, element->offset});
    }
    return kGfxOk;
}
