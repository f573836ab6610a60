// Nine-slice settings of a bitmap sprite: four borders cut every frame into a 3 x 3 grid of patches. Drawn at any
// size, the corner patches keep their pixel size and the four edges and the centre fill the rest, each by its tile
// mode. Scripts see the settings as a struct of class "NineSlice" (object kind 20) with the properties "left",
// "top", "right", "bottom", "enabled" and "tilemode"; one object may serve several sprites at once.
//
// Tile modes by patch group (tilemode[0] left edge, [1] top edge, [2] right edge, [3] bottom edge, [4] centre; the
// corners always stretch): 0 stretch, 1 repeat (copies at the source patch's size from the patch's top-left, the
// last row and column cut), 2 mirror (as repeat, odd columns flipped horizontally and odd rows vertically),
// 3 blank (one copy in the top-left corner), 4 hide. A mode outside 0..4 stored through an index draws as blank.
//
// Geometry: when every mode stretches, each draw writes 54 vertices (9 cells of two triangles) straight into the
// batch; otherwise the tiled geometry is built once per target size, frame and sprite into the object's cache and
// only moved and submitted per draw. A border write or a mode write marks the cache stale. A centre without
// source pixels (left + right reaching the width) scales by 0, and each cell draws at most kNineSliceMaxTiles
// tiles, however large the target.
//
// Main thread only; the collector frees the object once no sprite and no script holds it.
#pragma once

#include "core/ZZObjectBase.h"
#include "script/Code_Function.h"

#include <cstddef>
#include <cstdint>

class CSprite;

constexpr int32_t OBJECT_KIND_NINESLICE = 20;
constexpr int32_t kNineSliceMaxTiles = 65536;

enum NineSliceTileMode : int32_t {
    NINESLICE_STRETCH = 0,
    NINESLICE_REPEAT = 1,
    NINESLICE_MIRROR = 2,
    NINESLICE_BLANK = 3,
    NINESLICE_HIDE = 4,
};

// The geometry of the last tiled build: positions relative to the drawing position, before the origin.
struct NineSliceTileCache {
    bool stale = true;
    float width = 0, height = 0; // the signed target size it was built for
    int32_t spriteIndex = -1;
    int32_t frame = -1;
    float originX = 0, originY = 0;
    int32_t capacity = 0;
    int32_t count = 0;
    float* positions = nullptr; // x, y per vertex
    float* texcoords = nullptr; // u, v per vertex
};

class CNineSliceData final : public ZZObjectBase {
public:
    // Registered with the collector, of class "NineSlice" under "NineSlicePrototype": borders 0, disabled, every
    // mode stretch, the cache stale.
    CNineSliceData();
    ~CNineSliceData() override;

    void Free(bool keepMap) override;
    void FreeOnGCThread(bool keepMap, GCHandOver* handOver) override;

    // One frame of the sprite at (x, y) in a target of width x height (signed: a negative size mirrors about the
    // position), rotated by the angle in degrees. Nothing for a missing sprite, one of another kind than bitmap,
    // or one without frames. With ignoreOrigin the sprite's origin is not taken off.
    void Draw(float x, float y, float width, float height, float angle, uint32_t colour, float alpha, int32_t frame,
              const CSprite* sprite, bool ignoreOrigin);
    // The frame must be wrapped already.
    void BuildTiledGeometry(float width, float height, int32_t frame, const CSprite* sprite);
    void DrawTiledGeometry(float x, float y, float angle, uint32_t colour, float alpha, const CSprite* sprite,
                           bool ignoreOrigin);
    void AppendVertex(float x, float y, float u, float v);
    // The cache is out of date (every property write but "enabled").
    void MarkStale() { cache.stale = true; }
    // Borders, enabled and modes of another object; the cache stale.
    void CopySettings(const CNineSliceData& other);

    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool enabled = false;
    int32_t tilemode[5] = {0, 0, 0, 0, 0};
    NineSliceTileCache cache;
};

// The nine-slice built-ins (sprite_nineslice_create, sprite_get_nineslice, sprite_set_nineslice), registered in the
// resource registrar's order.
const BuiltinFunction* NineSlice_BuiltinRows(size_t* count);
