// Drawing layers: the three walkers through which the frame draws the current room's layers and runs its draw
// events on their instances, deepest layer first (from the last layer of the list to the first, so the non-room
// layers, which stand first, come last).
//
// Around each layer drawn or walked: the draw depth (the forced one when set, clamped to -16000..16000), a view-space
// layer switched into its view's coordinates, the layer's shader, its begin script, the elements, its end script,
// the shader reset and the view space left; a layer whose effect is set and enabled has its effect's "layer_begin"
// called after the view space is entered and "layer_end" before it is left (EffectsManager.h). A layer's elements
// run first to last; in a room layer the walk of instances stops at the first element of a deactivated instance
// (they stand last). Clip rectangles of UI elements set the scissor, and the scissor of the walk's start is set back
// at the end of each layer that clipped.
//
// Drawn here: instance elements (the Draw event, else the instance's sprite) and tile grids; backgrounds, sprites,
// tilemaps, tiles and texts through their own drawers (Layer_Background.h, Layer_Sprite.h, Tilemap.h, Layer_Tile.h,
// Layer_Text.h), particle-system elements through the particle subsystem's hook (Layer_Particle.h), sequence elements
// through the sequences' hook (Layer_Manager.h). Layer effects are not called.
// Main thread only, inside the frame's drawing.
#pragma once

#include "render/GR_CullRect.h"

#include <cstdint>

class CInstance;
class CLayer;
struct RValue;

// Every element of the visible layers whose space meets the mask (3: room and view-space layers; 4: GUI space).
void Layer_DrawAll(const GR_CullRectangle& view, int32_t spaceMask);
// The draw event (type, number) on the instances of the visible layers whose space meets the mask. Without layer
// scripts, when exactly one live instance has the event only its layer is visited.
void Layer_RunDrawEvent(const GR_CullRectangle& view, int32_t type, int32_t number, int32_t spaceMask);
// The Pre-Draw walk: every visible layer, no view space, no draw depth; with clearFirst the targets are cleared to
// the window's colour just before the first instance's event. True when that clear happened.
// True when a draw event of the number would run nothing: no room, or no layer script instance and no object that
// has the event with a live instance.
bool Layer_DrawEventRunsNothing(int32_t type, int32_t number);
bool Layer_RunPreDrawEvent(const GR_CullRectangle& view, int32_t type, int32_t number, bool clearFirst);
// An instance as its layer draws it: its Draw event when its object has one, else its sprite.
void Layer_DrawInstance(CInstance* instance);

// How instances and tiles reach the graphic assets (installed by the shell; unset: no sprite exists, nothing draws).
struct LayerSpriteHooks {
    bool (*spriteExists)(int32_t sprite) = nullptr;
    // The instance's sprite with its own image values (scales 1, angle 0, white when it draws without transform).
    void (*drawInstanceSprite)(CInstance* instance) = nullptr;
    // A region of frame 0 of the sprite at a position, scaled and tinted.
    void (*drawSpritePart)(int32_t sprite, float left, float top, float width, float height, float x, float y,
                           float xScale, float yScale, uint32_t colour, float alpha) = nullptr;
};
void Layer_SetSpriteHooks(const LayerSpriteHooks& hooks);
