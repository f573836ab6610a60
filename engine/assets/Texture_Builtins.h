// The texture and texture-group built-ins. Main thread only.
//
// A texture value of a script is -1 (no texture), a page id (up to the page count; an id whose row is not in use
// names no page), or a texture page entry handed out by sprites, fonts and tile sets. Entries are handles checked
// against the registry of live entries (GR_TPE_Find): a value that is neither a live entry nor a page id names no
// texture, whatever memory it would point at.
//
// Groups are named by their names (ignoring case). texture_flush, texture_is_ready and texture_prefetch take a
// group name (a string) or a texture value (anything else). A group that does not exist is one line on the debug
// console and the built-in's failure result, never a script error.
#pragma once

#include "render/GR_TexturePage.h"
#include "script/Code_Function.h"

#include <cstddef>
#include <cstdint>

// The resource group's rows (Function_Resource.h registers them in its order): texture_is_ready ..
// texture_debug_messages, then tileset_get_uvs and tileset_get_texture.
const BuiltinFunction* Texture_ResourceRows(size_t* count);
// The graphics group's texture rows (texture_get_width .. texturegroup_delete), handed over before that group is
// registered.
void Texture_ProvideGraphicsHandlers();

// The page a texture value names (-1 none), and its entry when it is one.
int32_t Texture_PageOfValue(const void* value, const TexturePageEntry** entry);
