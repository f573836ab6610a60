// What the rooms ask of the UI layers above them: the layer built-ins act on the UI layer bound to a room layer of
// view or GUI space, and the room draw lays out the view-space UI layers before each view. Installed by the UI
// layers; unset entries answer as without UI layers (no offsets, no root node, nothing laid out). Main thread only.
#pragma once

#include "core/RValue.h"

#include <cstdint>

class CLayer;

struct LayerUIHooks {
    // The offset (axis 0 x, 1 y) of the UI layer bound to the room layer; false when none is bound to it.
    bool (*getOffset)(const CLayer* layer, int32_t axis, float* out) = nullptr;
    void (*setOffset)(const CLayer* layer, int32_t axis, float value) = nullptr;
    // A UI room layer was shown again: its UI layer is laid out at once.
    void (*shown)(const CLayer* layer) = nullptr;
    // The root node of the UI layer of that name into out; false when there is none.
    bool (*rootNode)(const char* name, RValue* out) = nullptr;
    // The view-space UI layers laid out in (0, 0, width, height).
    void (*layoutView)(float width, float height) = nullptr;
};

void Layer_SetUIHooks(const LayerUIHooks& hooks);
const LayerUIHooks& Layer_UIHooks();
