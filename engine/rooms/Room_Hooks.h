// What the rooms' drawing asks of the shell above it, installed at start-up. An entry left unset answers as the
// shell would without a window or a game running: the GUI transform is the identity (scale 1, offset 0), no
// deferred changes wait, view coordinates are window coordinates, the clear colour is black, the game runs at 30
// frames per second. Main thread only.
#pragma once

#include "render/Matrix4.h"

#include <cstdint>

struct RoomShellHooks {
    // The GUI pass's view matrix, with its scale and offset.
    void (*guiTransform)(Matrix4* view, float* scaleX, float* scaleY, float* offsetX, float* offsetY) = nullptr;
    // The deferred instance and layer changes after an event pass (Run_ApplyDeferredChanges).
    void (*applyDeferredChanges)() = nullptr;
    // A GUI-space position in window coordinates.
    float (*viewToWindowX)(float x) = nullptr;
    float (*viewToWindowY)(float y) = nullptr;
    // The window's clear colour (a ColourWord).
    uint32_t (*clearColour)() = nullptr;
    // The game's frames per second (the frame clock's).
    double (*framesPerSecond)() = nullptr;
};

void Room_SetShellHooks(const RoomShellHooks& hooks);

void Room_GUITransform(Matrix4* view, float* scaleX, float* scaleY, float* offsetX, float* offsetY);
void Room_ApplyDeferredChanges();
float Room_ViewToWindowX(float x);
float Room_ViewToWindowY(float y);
uint32_t Room_ClearColour();
double Room_FramesPerSecond();
