// The view mappings of the mouse: for each visible view of the current room, where its port lies in the window and
// which room rectangle it shows, so that a window position can be turned into room coordinates through the view
// under it. The rooms set them every frame (one per visible view, cleared otherwise). Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t kIO_ViewMappingCount = 32;

struct IO_ViewMapping {
    bool set = false;
    int32_t portX = 0, portY = 0, portWidth = 0, portHeight = 0;
    float viewX = 0, viewY = 0, viewWidth = 0, viewHeight = 0;
    float angle = 0;
    int32_t surface = -1;
    int32_t camera = -1;
};

// Indices outside 0..31 are ignored (the getter gives an unset mapping).
void Input_SetViewMapping(int32_t index, const IO_ViewMapping& mapping);
void Input_ClearViewMapping(int32_t index);
const IO_ViewMapping& Input_GetViewMapping(int32_t index);
// The scale from port pixels to the application surface over the visible views' ports (set with the records).
void Input_SetPortScale(float sx, float sy);
float Input_GetPortScaleX();
float Input_GetPortScaleY();
