// Asset tags: short case-sensitive texts given to assets in the data file (TAGS) or at run time.
//
// Tags are interned: the tag table holds one canonical copy of each text, and everywhere else a tag is that
// pointer, so two tags are the same exactly when their texts are equal. Each tagged asset has a list of tags in the
// order they arrived, kept under its key: the asset type in bits 24-31 and the index's low 24 bits (an index of
// 16777216 or more aliases the one masked to 24 bits). Removing a tag moves the list's last tag into its place;
// clearing empties a list but keeps it.
//
// TAGS chunk: u32 version (only 1 is read), u32 tag count N, N u32 text positions, u32 asset count M, M u32 positions
// of asset records {u32 key, u32 count K, K u32 text positions}; every position must name a text in the file, else
// the load fails naming the chunk and the offset. Tags from the data file point into it; tags met at run time are
// copies. Everything is released when the chunk is read again and at the end of the game.
//
// The tag built-ins take an asset as a name, an asset reference or an index (which then needs its type) and tags as
// a string or an array of strings. Main thread only.
#pragma once

#include "core/GameData_Chunk.h"
#include "script/Code_Function.h"

#include <cstddef>
#include <cstdint>

struct AssetTagList {
    int32_t count = 0;
    int32_t capacity = 0;
    const char** items = nullptr;
};

// The chunk walk's reader of TAGS: false (reported) for a position outside the file; an unknown version prints
// "unknown TAGS_VERSION:%d expected:%d\n" and leaves every asset untagged (the load goes on).
bool Tags_Load(const GameDataChunk& chunk);
// Both maps empty (start of a game, end of a game).
void Tags_FreeAll();

// The eight tag built-ins, in the resource group's order.
const BuiltinFunction* Tag_BuiltinRows(size_t* count);
