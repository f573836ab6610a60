// The sprite: an animated image asset, a list of frames sharing one size, origin, bounding box and collision
// settings. Instances, layers, particles, fonts and the overlay read it; the sprite table (Sprite_Table.h) turns
// indices and names into sprites.
//
// Frames: a bitmap sprite draws each frame from its texture page entry (`frames`), or, without entries, from the
// texture page it made for the frame (`textures`). A frame index is floor(image) wrapped into 0 .. numFrames - 1 by
// a remainder made non-negative, so image -1 is the last frame.
//
// Ownership:
//   - A sprite read from the data file points into it: its entries are the file's TPAG records and its masks the
//     entry's own bytes; neither is freed nor written (drawing only repairs a zero crop size to 1).
//   - A copy of a data-file sprite shares that sprite's entries (ownsEntries 0); every sprite holds its own array
//     of entry pointers.
//   - Generated masks, CPU bitmaps, created textures and owned entries belong to the sprite; owned entries are
//     registered as script texture values (GR_TPE_Register) while they live.
//   - The nine-slice object is garbage-collected: the sprite's Sprite_GCProxy keeps it alive while attached.
//   - Vector data (kinds 1 and 3, VectorSprite.h) is the sprite's own copy, whatever it was read from; its
//     gradient and bitmap pages go with it. Skeleton data (kind 2) is the skeletal animation's (Sprite_Skeleton.h);
//     the sprite owns it and frees it through that subsystem's hooks.
//   - An embedded sequence (Sprite_Sequence.h) is read by the sequences; the sprite keeps it alive while it holds it.
//
// The member functions live in one file per concern: Sprite_Class.cpp (lifetime), Sprite_Mask.cpp (masks and
// boxes), Sprite_Draw.cpp (drawing), Sprite_Frames.cpp (frames built from images), Sprite_Vector.cpp (vector data)
// and Sprite_DrawVector.cpp (vector drawing). Main thread only.
#pragma once

#include "render/GR_TexturePage.h"

#include <cstdint>

class CBitmap32;
class CNineSliceData;
struct GR_WorldQuadRun;
struct Matrix4;
struct SWFDictionaryItem;
struct SWFPlacement;
struct SWFTimeline;
struct VectorLoadError;
struct VectorShape;
class CInstance;
class CSkeletonSprite;
class Sprite_GCProxy;
class TBitmap;
class ZZObjectBase;
struct TileQuad;

enum SpriteKind : int32_t {
    SPRITE_BITMAP = 0,
    SPRITE_SWF = 1,
    SPRITE_SKELETON = 2,
    SPRITE_SVG = 3,
};

enum CollisionKind : int32_t {
    COLLISION_RECTANGLE = 0,
    COLLISION_PRECISE = 1,
    COLLISION_ROTATED = 2,
    COLLISION_SKELETON = 3,
};

// bboxmode_automatic, bboxmode_fullimage, bboxmode_manual.
enum BBoxMode : int32_t {
    BBOX_AUTOMATIC = 0,
    BBOX_FULL_IMAGE = 1,
    BBOX_MANUAL = 2,
};

// The shapes of sprite_collision_mask: precise, bboxkind_rectangular, ellipse, diamond, bboxkind_spine.
enum MaskShape : int32_t {
    MASK_PRECISE = 0,
    MASK_RECTANGLE = 1,
    MASK_ELLIPSE = 2,
    MASK_DIAMOND = 3,
    MASK_SKELETON = 4,
};

// The frame count of a skeleton sprite.
constexpr int32_t kSkeletonFrames = 2147483647;

// A mask generated at run time: R rows of B bytes over the bounding box (layout in Sprite_Mask.cpp).
struct SpriteMask {
    int32_t byteSize;
    uint8_t* bits;
};

// Left, top, right, bottom.
struct SpriteRect {
    float left, top, right, bottom;
};

// An instance's side of a precise test: the frame whose mask is read (image_index toward zero), the instance's
// bounding box (left, top, right, bottom; unused by the point tests) and its transform (angle in degrees).
struct SpritePlacement {
    int32_t frame;
    const float* box;
    float x, y, xScale, yScale, angle;
};

class CSprite {
public:
    CSprite();
    // Clear, then the record.
    virtual ~CSprite();
    CSprite(const CSprite&) = delete;
    CSprite& operator=(const CSprite&) = delete;

    // --- lifetime (Sprite_Class.cpp)
    // Every frame, bitmap, texture, owned entry and generated mask released, the nine-slice object let go; the
    // fields back to their start values except those the data file set for good (cullRadius, textureFormat,
    // ownedEntryCount, dataMasks and dataMaskCount, playbackSpeed and its type, fromDataFile, maskPerFrame).
    void Clear();
    // The largest distance, each rounded up, from the origin to a corner of the image.
    void ComputeCullRadius();
    // Every created texture (id 0 or more) unloaded and marked -1.
    void ReleaseTextures();
    void FreeGeneratedMasks();
    // Owned entries and the frame array freed (unregistered as texture values first); a shared array is dropped.
    void FreeOwnedEntries();
    // Attaches (or, with null, detaches) the nine-slice object; the proxy keeps an attached one alive.
    void SetNineSlice(CNineSliceData* nineSlice);
    // floor(image) wrapped into 0 .. numFrames - 1 (numFrames above 0).
    int32_t FrameOf(float image) const;
    // The frame's entry, or null: null without a frame array or past its end.
    TexturePageEntry* FrameEntry(int32_t frame) const;
    // The frame's page: its entry's, else the page the sprite made for it; -1 without either.
    int32_t FramePage(int32_t frame) const;
    // Kinds 0 and 2: the frame's entry, or without a frame array its page id as a value; kinds 1 and 3, a sprite
    // without frames, and a frame with neither: -1 as a value.
    const void* GetTPE(int32_t frame) const;
    bool HasBitmaps() const { return bitmaps != nullptr && bitmapCount > 0; }
    bool IsVector() const { return kind == SPRITE_SWF || kind == SPRITE_SVG; }
    bool NineSliceEnabled() const;

    // --- masks and bounding boxes (Sprite_Mask.cpp)
    // The frame's mask bytes, or null.
    const uint8_t* GetMask(int32_t frame) const;
    // The point (image coordinates) is solid: true with a null mask; false outside the bounding box.
    bool MaskPointSet(float x, float y, const uint8_t* mask, float xScale, float yScale, bool floorPoint) const;
    // The collision rectangle relative to the position before rotation.
    SpriteRect* GetScaledBBox(SpriteRect* out, float xScale, float yScale) const;
    void ComputeBoundingBox();
    // tolerance: the alpha threshold shifted into the top byte (a pixel is solid when its alpha exceeds it).
    void GenerateMasks(bool separateMasks, int32_t mode, const SpriteRect& manual, int32_t shape, uint32_t tolerance);
    void GenerateDefaultMasks();
    void BuildFrameMask(const SpriteMask* previous, SpriteMask* mask, const CBitmap32* frame, int32_t shape,
                        uint32_t tolerance) const;
    void SetBBoxMode(int32_t mode);
    void SetManualBBox(const SpriteRect& box);
    void GetFrameBounds(int32_t frame, SpriteRect* out) const;

    // --- precise tests (Sprite_Precise.cpp): samples over the overlap of the boxes (or of the box and the shape)
    // mapped into the sprite's pixels through the inverse of the instance's transform; the first set mask bit is a
    // hit. A frame without a mask is fully set; a sprite without frames meets nothing. The float tests sample pixel
    // centres from exact positions, the Whole (compatibility) ones whole pixels from positions the caller rounded.
    // Grids are counted in integers and floors and ceilings are exact, so far-off positions answer as near ones.
    bool PreciseInstances(const SpritePlacement& own, const CSprite* other, const SpritePlacement& theirs) const;
    bool PreciseInstancesWhole(const SpritePlacement& own, const CSprite* other, const SpritePlacement& theirs) const;
    bool PrecisePoint(const SpritePlacement& own, float px, float py) const;
    bool PrecisePointWhole(const SpritePlacement& own, float px, float py) const;
    bool PreciseRectangle(const SpritePlacement& own, float x1, float y1, float x2, float y2) const;
    bool PreciseRectangleWhole(const SpritePlacement& own, float x1, float y1, float x2, float y2) const;
    // Both modes; the ellipse inscribed in the whole-pixel box.
    bool PreciseEllipse(const SpritePlacement& own, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    bool PreciseLine(const SpritePlacement& own, float x1, float y1, float x2, float y2) const;
    bool PreciseLineWhole(const SpritePlacement& own, float x1, float y1, float x2, float y2) const;
    // --- tiles (Tile_Precise.cpp)
    // The instance's shape (this sprite, placed) against one tile: pixel centres over the overlap of the instance's
    // box and the cell, each inside this sprite's mask range (for a precise sprite also inside its image) with its mask
    // set, and mapped into the tile's source quad with the tile's mask set there. A missing mask counts as set.
    bool PreciseInstanceTile(const SpritePlacement& own, const TileQuad& cell, const TileQuad& source,
                             const CSprite& tileSprite, const uint8_t* tileMask) const;
    // The non-precise tests of a shape against a cell's rectangle: a pixel centre of the cell within the rectangle
    // (x1 <= x2, y1 <= y2) inside the ellipse inscribed in it; a point stepped along the line's longer axis in whole
    // pixels inside the cell's [left, right) by [top, bottom) (a line of length 0: its point).
    static bool EllipseCellTest(const TileQuad& cell, float x1, float y1, float x2, float y2);
    static bool LineCellTest(const TileQuad& cell, float x1, float y1, float x2, float y2);
    // Rows and bytes per row of a mask over the current box.
    int32_t MaskRows() const;
    int32_t MaskRowBytes() const;

    // --- drawing (Sprite_Draw.cpp): angles in degrees, colours as ColourWords (low 24 bits), alpha 0..1.
    // A skeleton sprite animates the skeleton of the instance drawing it (owner), else a skeleton of its own.
    void Draw(float image, float x, float y, float xScale, float yScale, float angle, uint32_t colour, float alpha,
              CInstance* owner = nullptr) const;
    // Draw(float(image), x, y, 1, 1, 0, colour, alpha) as it would draw under the world matrix given, without
    // setting it: the quad goes into the batch already in world space, culled by the run's view with the run's
    // depth. False, nothing done, where that cannot be (a vector, skeleton or nine-slice sprite, one without frame
    // entries, a run whose batch cannot take world-space vertices, a matrix that does not place them): the caller
    // draws it the ordinary way.
    bool DrawUnder(GR_WorldQuadRun& run, int32_t image, float x, float y, uint32_t colour, float alpha,
                   const Matrix4& world) const;
    void DrawPlain(float image, float x, float y) const;
    void DrawStretched(float image, float x, float y, float width, float height, uint32_t colour,
                       float alpha) const;
    void DrawTiled(float image, float x, float y, float xScale, float yScale, bool across, bool down, float left,
                   float top, float width, float height, uint32_t colour, float alpha) const;
    void DrawGeneral(float image, float left, float top, float width, float height, float x, float y, float xScale,
                     float yScale, float angle, const uint32_t colours[4], float alpha) const;
    void DrawPart(float image, float left, float top, float width, float height, float x, float y, float xScale,
                  float yScale, uint32_t colour, float alpha) const;
    // Corners receiving the image's top-left, top-right, bottom-right and bottom-left.
    void DrawPos(float image, const float corners[8], uint32_t colour, float alpha) const;
    // The instance's own values; the two instance forms live with the sprite built-ins (Sprite_Builtins.cpp).
    struct InstanceDraw {
        float image, x, y, xScale, yScale, angle;
        uint32_t colour;
        float alpha;
        CInstance* owner = nullptr;
    };
    void DrawInstance(const InstanceDraw& instance) const;
    void DrawInstanceSimple(float image, float x, float y, CInstance* owner = nullptr) const;

    // --- frames built from images (Sprite_Frames.cpp)
    bool LoadFromFile(const char* name, int32_t frames, bool precise, bool removeBackground, bool smooth,
                      int32_t xOrigin, int32_t yOrigin, bool keepBackground);
    bool LoadFromImageData(const uint8_t* data, uint32_t length, int32_t frames, bool precise,
                           bool removeBackground, bool smooth, int32_t xOrigin, int32_t yOrigin, bool keepBackground);
    // Pixels the caller keeps: copied once to become the strip.
    bool LoadFromPixels(const uint8_t* pixels, int32_t width, int32_t height, int32_t frames, bool precise,
                        bool removeBackground, bool smooth, int32_t xOrigin, int32_t yOrigin, bool keepBackground);
    // A decoder's block of pixels, taken over: it becomes the strip, converted in place, and a strip of one frame
    // becomes that frame's CPU copy.
    bool LoadFromDecoded(uint8_t* pixels, int32_t width, int32_t height, int32_t frames, bool precise,
                         bool removeBackground, bool smooth, int32_t xOrigin, int32_t yOrigin, bool keepBackground);
    bool LoadDDS(const uint8_t* data, uint32_t length, bool precise, int32_t xOrigin, int32_t yOrigin);
    // Takes the strip over (null or invalid: no frames) and cuts it into frames.
    void LoadStrip(CBitmap32* strip, bool removeBackground, bool smooth, int32_t frames);
    // keepAlpha: the image's alpha is kept (remove background and smooth then do nothing).
    void ReplaceFromBitmap(TBitmap* image, bool precise, bool removeBackground, bool smooth, bool preloadPages,
                           int32_t xOrigin, int32_t yOrigin, bool keepAlpha);
    void AddFrameFromBitmap(TBitmap* image, bool removeBackground, bool smooth, bool keepAlpha);
    void CopyFrom(const CSprite* source);
    void Merge(const CSprite* source);
    bool GenerateBitmaps();
    CBitmap32* GenerateBitmapDataForFrame(int32_t frame) const;
    TBitmap* FrameToTBitmap(int32_t frame) const;
    // One page per frame from its CPU copy (resident at once with preload); nothing for a sprite using entries it
    // does not own.
    void CreateTextures();
    // One entry per CPU copy, the whole of its page.
    void BuildOwnedEntries();
    // A copy of one of the sprite's pages (read back, same size and format), or -1.
    static int32_t CopyTexturePage(int32_t page);

    // --- vector data (Sprite_Vector.cpp): a block of `length` bytes, refused whole (error filled, nothing kept)
    // when a count or an index does not fit; the sprite's other fields are set as its kind asks.
    bool LoadSWF(const uint8_t* block, uint64_t length, int32_t xOrigin, int32_t yOrigin, VectorLoadError* error);
    // version: the entry's vector version W (below 4: one frame, one shape, no frame table).
    bool LoadSVG(const uint8_t* block, uint64_t length, int32_t xOrigin, int32_t yOrigin, uint32_t version,
                 VectorLoadError* error);
    // A ".zzs" file from the save area, else the program's folder; kind 1 when it loads.
    bool LoadSWFFile(const char* fileName, int32_t xOrigin, int32_t yOrigin);
    // Kinds 0 to 9 of bitmap items; the image becomes a page of the item's own. strings[i] null when its length is 0.
    void LoadSWFBitmap(SWFDictionaryItem& item, uint32_t bitmapKind, int32_t itemWidth, int32_t itemHeight,
                       const uint8_t* const strings[3], const uint32_t lengths[3], const uint8_t* jpegTables,
                       uint32_t tablesLength);
    // Run-length masks over the bounding box replace the generated ones (precise sprites only).
    void DecodeVectorMasks(const uint8_t* const* data, const uint32_t* lengths, int32_t count);
    void FreeSWFData();
    void FreeSVGData();

    // --- vector drawing (Sprite_DrawVector.cpp): the frame already wrapped by the caller for SVG; origin in pixels.
    void DrawSWF(int32_t frame, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                 float angle, uint32_t colour, float alpha) const;
    void DrawSVG(int32_t frame, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                 float angle, uint32_t colour, float alpha) const;
    void DrawSWFObject(const SWFPlacement& placement, const Matrix4& s, const Matrix4& gradient, uint32_t colour,
                       bool fringe) const;
    int32_t DrawSVGShape(const VectorShape& shape, const Matrix4& s, const Matrix4& gradient, uint32_t colour,
                         bool fringe) const;
    // The vector path of a draw: DrawSWF or DrawSVG by kind.
    void DrawVector(int32_t frame, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                    float angle, uint32_t colour, float alpha) const;

    // --- fields
    SWFDictionaryItem* swfItems = nullptr;
    int32_t swfItemCount = 0;
    SWFTimeline* swfTimeline = nullptr;
    VectorShape* svgShapes = nullptr;
    int32_t svgShapeCount = 0;
    int32_t* svgFrameShape = nullptr;
    int32_t svgFrameCount = 0; // entries in svgFrameShape
    int32_t maskCount = 0;
    SpriteMask* masks = nullptr;
    int32_t bitmapCount = 0;
    CBitmap32** bitmaps = nullptr;
    int32_t textureCount = 0;
    int32_t* textures = nullptr;
    TexturePageEntry** frames = nullptr;
    int32_t framesLength = 0; // entries in `frames`: numFrames, or a skeleton sprite's atlas pages
    CSkeletonSprite* skeleton = nullptr;
    const uint8_t* dataMasks = nullptr;
    const char* name = nullptr; // the table's text
    ZZObjectBase* sequence = nullptr;
    CNineSliceData* nineSlice = nullptr;
    Sprite_GCProxy* gcProxy = nullptr;
    int32_t bboxMode = BBOX_AUTOMATIC;
    SpriteRect bbox{0, 0, 0, 0};
    int32_t numFrames = 0;
    int32_t width = 1, height = 1;
    int32_t xoffset = 0, yoffset = 0;
    int32_t cullRadius = 0;
    int32_t textureFormat = 0;
    int32_t ownedEntryCount = 0;
    int32_t index = 0;
    int32_t dataMaskCount = 0;
    float playbackSpeed = 30.0f;
    int32_t playbackSpeedType = 0;
    int32_t kind = SPRITE_BITMAP;
    uint8_t fromDataFile = 0;
    int32_t collisionKind = COLLISION_PRECISE;
    uint8_t ownsMasks = 0;
    uint8_t transparent = 1;
    uint8_t smooth = 0;
    uint8_t preload = 1;
    uint8_t maskPerFrame = 1;
    uint8_t ownsEntries = 0;
};

// What collisions ask of sprites: a sprite's measures by index and the precise tests above (Sprite_Precise.cpp).
struct CollisionAssetHooks;
CollisionAssetHooks Sprite_CollisionHooks();

// Toward zero, held within the int32 range (NaN gives 0): how numbers of data files and scripts become pixels and
// frame indices here.
int32_t Sprite_ToInt(double value);

// The collision-compatibility option (bounding boxes include their right and bottom edges), handed over by the
// options.
void Sprite_SetBoxEdgesIncluded(bool included);

// Tilemap collisions of tiles that are not precise.
bool Sprite_EllipseOverlapsRect(const SpriteRect& rect, float x1, float y1, float x2, float y2);
bool Sprite_LineOverlapsRect(const SpriteRect& rect, float x1, float y1, float x2, float y2);

