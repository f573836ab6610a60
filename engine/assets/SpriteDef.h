// Texture groups added at run time (texturegroup_add): pages from image files or buffers, one per image, loaded as
// any group's pages are; sprites from a definition document (a struct, or JSON text) of the form
//   {"sprites": {name: {frames: [{x, y, w, h, x_offset, y_offset, crop_width, crop_height, original_width,
//    original_height, texture, tp}], width, height, xoffset, yoffset, bbox_left, bbox_top, bbox_right, bbox_bottom,
//    frame_speed, frame_type, rotated_bounds, bbox_kind, collision_mask: [bytes], collision_masks: [[bytes]],
//    nineslice: {left, top, right, bottom, tilemode_left, tilemode_top, tilemode_right, tilemode_bottom,
//    tilemode_centre}, messages: [{frame, message}], frame_info: [{frame, duration, image_index}]}}}
// Keys are visited in the struct's own variable order. The document is read leniently: a wrong key or value is a
// line on the debug console (and the last message) and is skipped; only an unknown top-level key fails the built-in,
// after every sprite was made. A "tp" outside the group's pages, and a group without pages, give frames the page -1
// (they draw nothing); masks larger than any real sprite's are refused with a line. Main thread only.
#pragma once

#include "core/RValue.h"

#include <cstdint>

class ZZObjectBase;
struct TextureGroup;

// The built-in's work: raises the script errors of a name in use, a bad image and unreadable definitions.
void TextureGroup_AddFromDefinitions(RValue* args);
