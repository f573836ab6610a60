// What collisions reach above their subsystem: the collision sprite's measures and its precise mask tests (the
// graphic assets install them), a skeleton's pose and shape tests (the skeletal animation), the tilemap tests (the
// rooms), and the collision compatibility option the options hand over. Entries left unset answer as if the facility
// were absent: no sprite (every box a point, nothing collides), masks fully set, no skeleton, no tilemap ever hit.
//
// Collision geometry runs in one of two modes fixed at load: compatibility (boxes rounded to whole pixels with
// inclusive right and bottom edges, precise tests over whole pixels from rounded positions) or float (exact boxes,
// exclusive edges, precise tests at pixel centres). Main thread only.
#pragma once

#include <cstdint>

class CDS_List;
class CInstance;
class CSkeletonInstance;

void Collision_SetCompatibilityMode(bool on);
bool Collision_CompatibilityMode();

// A sprite as collisions see it. A sprite without frames counts as absent for every test.
struct CollisionSprite {
    const void* sprite;           // the asset's own record, handed back to its tests
    float left, top, right, bottom; // the box in image pixels, right and bottom inclusive
    int32_t originX, originY;
    int32_t width, height;
    int32_t frames;
    int32_t collisionKind;        // 0 rectangle, 1 precise, 2 rotated rectangle, 3 skeleton
    bool nineSlice;
    bool skeletal;                // a skeleton sprite
};

enum : int32_t {
    COLLISION_KIND_RECTANGLE = 0,
    COLLISION_KIND_PRECISE = 1,
    COLLISION_KIND_ROTATED = 2,
    COLLISION_KIND_SKELETON = 3,
};

// One side of a precise test: the sprite, its frame (image_index toward zero), the instance's box (left, top,
// right, bottom) and transform (angle in degrees).
struct PreciseSubject {
    const void* sprite;
    int32_t frame;
    const float* box;
    float x, y, xScale, yScale, angle;
};

struct CollisionAssetHooks {
    // False when no sprite has that index.
    bool (*collisionSprite)(int32_t index, CollisionSprite* out);
    // A nine-slice sprite's collision box at the scales, relative to the position before rotation.
    void (*nineSliceBox)(const void* sprite, float xScale, float yScale, float box[4]);
    // The precise tests; `whole` picks the compatibility variant. Rectangles and lines as x1, y1, x2, y2.
    bool (*preciseInstances)(const PreciseSubject& a, const PreciseSubject& b, bool whole);
    bool (*precisePoint)(const PreciseSubject& subject, float px, float py, bool whole);
    bool (*preciseRectangle)(const PreciseSubject& subject, const float rect[4], bool whole);
    bool (*preciseEllipse)(const PreciseSubject& subject, const int32_t rect[4]);
    bool (*preciseLine)(const PreciseSubject& subject, const float line[4], bool whole);
};
void Collision_SetAssetHooks(const CollisionAssetHooks& hooks);
const CollisionAssetHooks& Collision_AssetHooks();

// A skeleton posed at a frame, a position, scales and an angle.
struct SkeletonPose {
    float frame, x, y, xScale, yScale, angle;
};

enum SkeletonShape : int32_t {
    SKELETON_SHAPE_POINT,     // x1, y1
    SKELETON_SHAPE_LINE,      // x1, y1, x2, y2
    SKELETON_SHAPE_RECTANGLE, // x1, y1, x2, y2
    SKELETON_SHAPE_ELLIPSE,   // the ellipse's box
};

struct CollisionSkeletonHooks {
    // The posed skeleton's box in room coordinates; false when it has none.
    bool (*boundingBox)(CSkeletonInstance* skeleton, const SkeletonPose& pose, float box[4]);
    // Poses the skeleton for the sprite; true when the pose changed.
    bool (*update)(CSkeletonInstance* skeleton, const SkeletonPose& pose, int32_t sprite);
    // The instance whose skeleton is being posed (null: none).
    void (*setCurrentOwner)(CInstance* owner);
    bool (*collidesShape)(CSkeletonInstance* skeleton, const SkeletonPose& pose, SkeletonShape shape,
                          const float coords[4]);
    bool (*collidesSkeleton)(CSkeletonInstance* skeleton, const SkeletonPose& pose, CSkeletonInstance* other,
                             const SkeletonPose& otherPose);
    bool (*collidesSprite)(CSkeletonInstance* skeleton, const SkeletonPose& pose, const PreciseSubject& sprite);
};
void Collision_SetSkeletonHooks(const CollisionSkeletonHooks& hooks);
const CollisionSkeletonHooks& Collision_SkeletonHooks();

// The collision sprite's measures; false without a sprite or when it has no frames.
bool Collision_SpriteOf(int32_t index, CollisionSprite* out);

// A tilemap as a collision target: the tests of the tilemap element with that id in the layers' target room. A hit
// adds the tilemap's reference (type 0x100000C, the element id) to the list when one is given.
struct CollisionTilemapHooks {
    bool (*point)(float x, float y, int32_t tilemap, CDS_List* list);
    // The rectangle, the ellipse inscribed in it, the line piece.
    bool (*rectangle)(float x1, float y1, float x2, float y2, int32_t tilemap, CDS_List* list, bool precise);
    bool (*ellipse)(float x1, float y1, float x2, float y2, int32_t tilemap, CDS_List* list, bool precise);
    bool (*line)(float x1, float y1, float x2, float y2, int32_t tilemap, CDS_List* list, bool precise);
    // The instance's shape placed at (x, y); the instance is left as it was.
    bool (*instance)(CInstance* instance, float x, float y, int32_t tilemap, CDS_List* list, bool precise);
    // The tilemap's own position; false when there is no such tilemap.
    bool (*position)(int32_t tilemap, float* x, float* y);
};
void Collision_SetTilemapHooks(const CollisionTilemapHooks& hooks);
const CollisionTilemapHooks& Collision_TilemapHooks();
