// The skeletal-animation kit: reads skeleton JSON (the 4.0 layout) and atlas text, poses skeletons, mixes
// animations, and answers bounds and clipping. It includes nothing of the engine.
//
//   - Every block the kit keeps comes from the allocator installed with _spSetDebugMalloc / _spSetFree /
//     _spSetRealloc (malloc until then); the kit's containers use it through KitAllocator. json-c's parse tree is
//     the one exception: it lives only while a reader runs.
//   - Outside input is checked before it is used: a malformed atlas or skeleton text gives null and an error text
//     that says what is wrong and where, and nothing half made is kept.
//   - Angles are degrees; world transforms are 2x2 matrices (a b / c d) plus a position, skeleton space, y up
//     unless spBone_setYDown(true).
//   - IK, transform and path constraints are read (their names and bones are checked) and never applied.
// Main thread only, except that atlas and skeleton reads touch nothing shared but the allocator hooks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

// --- allocation
void _spSetDebugMalloc(void* (*debugMalloc)(size_t size, const char* file, int line));
void _spSetFree(void (*free)(void* p));
void _spSetRealloc(void* (*realloc)(void* p, size_t size));
void* Kit_Malloc(size_t size, const char* file, int line);
void Kit_Free(void* p);

template <class T>
struct KitAllocator {
    using value_type = T;
    KitAllocator() = default;
    template <class U>
    KitAllocator(const KitAllocator<U>&) {}
    T* allocate(size_t n) {
        if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_alloc();
        void* p = Kit_Malloc(n * sizeof(T), __FILE__, __LINE__);
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { Kit_Free(p); }
    template <class U>
    bool operator==(const KitAllocator<U>&) const { return true; }
};
template <class T>
using KitVector = std::vector<T, KitAllocator<T>>;
using KitString = std::basic_string<char, std::char_traits<char>, KitAllocator<char>>;

template <class T, class... Args>
T* Kit_New(Args&&... args) {
    void* p = Kit_Malloc(sizeof(T), __FILE__, __LINE__);
    if (!p) throw std::bad_alloc();
    try {
        return new (p) T(std::forward<Args>(args)...);
    } catch (...) {
        Kit_Free(p);
        throw;
    }
}
template <class T>
void Kit_Delete(T* p) {
    if (!p) return;
    p->~T();
    Kit_Free(p);
}

// --- colours
struct spColor {
    float r = 1, g = 1, b = 1, a = 1;
};
void spColor_setFromFloats(spColor* color, float r, float g, float b, float a); // clamps to 0..1
void spColor_clamp(spColor* color);

// --- atlas
struct spAtlas;
struct spAtlasPage {
    spAtlas* atlas = nullptr;
    KitString name;
    int width = 0, height = 0;
    bool pma = false;
    void* rendererObject = nullptr;
};
struct spAtlasRegion {
    KitString name;
    spAtlasPage* page = nullptr;
    int x = 0, y = 0, width = 0, height = 0;
    float u = 0, v = 0, u2 = 0, v2 = 0;
    float offsetX = 0, offsetY = 0;
    int originalWidth = 0, originalHeight = 0;
    int degrees = 0; // 0 or 90
    bool rotate = false;
    int index = -1;
};
struct spAtlas {
    KitVector<spAtlasPage*> pages; // in text order
    KitVector<spAtlasRegion*> regions;
    void* rendererObject = nullptr;
};

// What the program does for each page: give it a texture (path: the folder joined to the page's name) and take it
// away again. Both default to doing nothing.
using spAtlasPageCreate = void (*)(spAtlasPage* page, const char* path);
using spAtlasPageDispose = void (*)(spAtlasPage* page);
void spAtlas_setTextureHooks(spAtlasPageCreate create, spAtlasPageDispose dispose);

// Null on a malformed text, with spAtlas_getError() saying why (line numbers count from 1).
spAtlas* spAtlas_create(const char* text, int length, const char* dir, void* rendererObject);
const char* spAtlas_getError();
void spAtlas_dispose(spAtlas* atlas);
spAtlasRegion* spAtlas_findRegion(const spAtlas* atlas, const char* name);
// A page or region made by the program rather than read from a text: the page joins the atlas's page list; the
// region belongs to whoever adds it to an atlas's region list.
spAtlasPage* spAtlasPage_create(spAtlas* atlas, const char* name);
spAtlasRegion* spAtlasRegion_create();

// --- skeleton data
enum spTransformMode {
    SP_TRANSFORMMODE_NORMAL,
    SP_TRANSFORMMODE_ONLYTRANSLATION,
    SP_TRANSFORMMODE_NOROTATIONORREFLECTION,
    SP_TRANSFORMMODE_NOSCALE,
    SP_TRANSFORMMODE_NOSCALEORREFLECTION,
};
enum spBlendMode { SP_BLEND_MODE_NORMAL, SP_BLEND_MODE_ADDITIVE, SP_BLEND_MODE_MULTIPLY, SP_BLEND_MODE_SCREEN };

struct spBoneData {
    int index = 0;
    KitString name;
    spBoneData* parent = nullptr;
    float length = 0, x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
    spTransformMode transformMode = SP_TRANSFORMMODE_NORMAL;
};
struct spSlotData {
    int index = 0;
    KitString name;
    spBoneData* boneData = nullptr;
    KitString attachmentName; // empty: none in the setup pose
    spColor color;
    spColor darkColor{0, 0, 0, 1};
    bool hasDarkColor = false;
    spBlendMode blendMode = SP_BLEND_MODE_NORMAL;
};

enum spAttachmentType {
    SP_ATTACHMENT_REGION,
    SP_ATTACHMENT_BOUNDING_BOX,
    SP_ATTACHMENT_MESH,
    SP_ATTACHMENT_LINKED_MESH,
    SP_ATTACHMENT_PATH,
    SP_ATTACHMENT_POINT,
    SP_ATTACHMENT_CLIPPING,
};
struct spAttachment {
    explicit spAttachment(spAttachmentType t) : type(t) {}
    virtual ~spAttachment() = default;
    KitString name;
    spAttachmentType type;
};
void spAttachment_dispose(spAttachment* attachment);

struct spRegionAttachment : spAttachment {
    spRegionAttachment() : spAttachment(SP_ATTACHMENT_REGION) {}
    KitString path;
    float x = 0, y = 0, scaleX = 1, scaleY = 1, rotation = 0, width = 0, height = 0;
    spColor color;
    spAtlasRegion* region = nullptr; // borrowed from the atlas
    void* rendererObject = nullptr;  // the region's page
    float offset[8] = {};            // corners in bone space: bottom-left, top-left, top-right, bottom-right
    float uvs[8] = {};
};
// Draws from the region (null: none): its page and texture coordinates.
void spRegionAttachment_setRegion(spRegionAttachment* self, spAtlasRegion* region);
void spRegionAttachment_updateOffset(spRegionAttachment* self);

struct spBone;
struct spSlot;
// Vertices: unweighted (bones empty), x y pairs in the bone's space. Weighted: bones holds per vertex its bone
// count then that many skeleton bone indices; vertices holds an x, y, weight triple per bone of each vertex.
struct spVertexAttachment : spAttachment {
    using spAttachment::spAttachment;
    KitVector<int> bones;
    KitVector<float> vertices;
    int worldVerticesLength = 0;
};
// World positions of vertex values start .. start + count (in floats) into out at offset, stride apart; the slot's
// deform offsets apply when it has them.
void spVertexAttachment_computeWorldVertices(spVertexAttachment* self, spSlot* slot, int start, int count,
                                             float* worldVertices, int offset, int stride);

struct spMeshAttachment : spVertexAttachment {
    spMeshAttachment() : spVertexAttachment(SP_ATTACHMENT_MESH) {}
    KitString path;
    KitVector<float> regionUVs; // as read
    KitVector<float> uvs;       // on the page
    KitVector<uint16_t> triangles;
    int hullLength = 0;
    spColor color;
    spAtlasRegion* region = nullptr;
    void* rendererObject = nullptr;
};
void spMeshAttachment_updateUVs(spMeshAttachment* self);

struct spBoundingBoxAttachment : spVertexAttachment {
    spBoundingBoxAttachment() : spVertexAttachment(SP_ATTACHMENT_BOUNDING_BOX) {}
};
struct spClippingAttachment : spVertexAttachment {
    spClippingAttachment() : spVertexAttachment(SP_ATTACHMENT_CLIPPING) {}
    spSlotData* endSlot = nullptr;
};
// Paths and points are read so that skeletons holding them load; nothing draws them.
struct spPathAttachment : spVertexAttachment {
    spPathAttachment() : spVertexAttachment(SP_ATTACHMENT_PATH) {}
    bool closed = false, constantSpeed = true;
    KitVector<float> lengths;
};
struct spPointAttachment : spAttachment {
    spPointAttachment() : spAttachment(SP_ATTACHMENT_POINT) {}
    float x = 0, y = 0, rotation = 0;
};

struct spSkinEntry {
    int slotIndex = 0;
    KitString name;
    spAttachment* attachment = nullptr;
    bool owned = true; // false: lent by the skin it was added from
};
struct spSkin {
    KitString name;
    KitVector<spSkinEntry> entries;
    KitVector<spBoneData*> bones; // constraints' bones, kept as read
};
spSkin* spSkin_create(const char* name);
void spSkin_dispose(spSkin* self);
// Takes ownership; an entry of the same slot and name is replaced.
void spSkin_setAttachment(spSkin* self, int slotIndex, const char* name, spAttachment* attachment);
spAttachment* spSkin_getAttachment(const spSkin* self, int slotIndex, const char* name);
// Every entry of the other skin whose slot and name this one lacks, its attachment lent: the other skin must
// outlive this one.
void spSkin_addSkin(spSkin* self, const spSkin* other);
const KitVector<spSkinEntry>& spSkin_getAttachments(const spSkin* self);

struct spEventData {
    KitString name;
    int intValue = 0;
    float floatValue = 0;
    KitString stringValue, audioPath;
    float volume = 1, balance = 0;
};
struct spEvent {
    spEventData* data = nullptr;
    float time = 0;
    int intValue = 0;
    float floatValue = 0;
    KitString stringValue;
    bool hasString = false; // the key gave its own string
};

struct spTimeline;
struct spAnimation {
    KitString name;
    float duration = 0;
    KitVector<spTimeline*> timelines; // owned
};

struct spConstraintData {
    KitString name;
    KitVector<spBoneData*> bones;
};

struct spSkeletonData {
    KitString version, hash;
    float x = 0, y = 0, width = 0, height = 0;
    KitVector<spBoneData*> bones; // parents before children
    KitVector<spSlotData*> slots; // setup draw order
    KitVector<spSkin*> skins;
    spSkin* defaultSkin = nullptr; // one of skins, or null
    KitVector<spEventData*> events;
    KitVector<spAnimation*> animations;
    KitVector<spConstraintData*> ikConstraints, transformConstraints, pathConstraints;
};
void spSkeletonData_dispose(spSkeletonData* self);
spBoneData* spSkeletonData_findBone(const spSkeletonData* self, const char* name);
spSlotData* spSkeletonData_findSlot(const spSkeletonData* self, const char* name);
int spSkeletonData_findSlotIndex(const spSkeletonData* self, const char* name);
spSkin* spSkeletonData_findSkin(const spSkeletonData* self, const char* name);
spEventData* spSkeletonData_findEvent(const spSkeletonData* self, const char* name);
spAnimation* spSkeletonData_findAnimation(const spSkeletonData* self, const char* name);

// --- attachments from an atlas
// Makes attachments whose regions are found by path in the atlas (borrowed).
struct spAttachmentLoader {
    spAtlas* atlas = nullptr;
    KitString error;
};
spAttachmentLoader* spAtlasAttachmentLoader_create(spAtlas* atlas);
void spAttachmentLoader_dispose(spAttachmentLoader* self);
// A new attachment of the type named name, drawing from the region of the path; the skin is where it will be kept
// and is not changed. Only regions are made; null, with the loader's error set, for another type or a missing
// region.
spAttachment* spAttachmentLoader_createAttachment(spAttachmentLoader* self, spSkin* skin, spAttachmentType type,
                                                  const char* name, const char* path);

// --- reading skeleton JSON
struct spSkeletonJson {
    float scale = 1;
    spAtlas* atlas = nullptr; // borrowed: regions for attachments
    KitString error;
};
spSkeletonJson* spSkeletonJson_create(spAtlas* atlas);
void spSkeletonJson_dispose(spSkeletonJson* self);
// Reads exactly length bytes (the text need not end in NUL and may be followed by anything); null with the
// reader's error set on any fault.
spSkeletonData* spSkeletonJson_readSkeletonDataLength(spSkeletonJson* self, const char* json, size_t length);
spSkeletonData* spSkeletonJson_readSkeletonData(spSkeletonJson* self, const char* json);

// --- posed skeletons
void spBone_setYDown(bool yDown);
bool spBone_isYDown();

struct spSkeleton;
struct spBone {
    spBoneData* data = nullptr;
    spSkeleton* skeleton = nullptr;
    spBone* parent = nullptr;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
    float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;
};
void spBone_setToSetupPose(spBone* self);
float spBone_getWorldRotationX(const spBone* self);
float spBone_getWorldRotationY(const spBone* self);
float spBone_getWorldScaleX(const spBone* self);
float spBone_getWorldScaleY(const spBone* self);
void spBone_worldToLocal(const spBone* self, float worldX, float worldY, float* localX, float* localY);

struct spSlot {
    spSlotData* data = nullptr;
    spBone* bone = nullptr;
    spColor color;
    spColor darkColor{0, 0, 0, 1};
    bool hasDarkColor = false;
    spAttachment* attachment = nullptr;
    KitVector<float> deform; // offsets over the vertex attachment's values; empty: none
};
void spSlot_setAttachment(spSlot* self, spAttachment* attachment); // a change drops the deform
void spSlot_setToSetupPose(spSlot* self);

struct spSkeleton {
    spSkeletonData* data = nullptr;
    KitVector<spBone*> bones;
    KitVector<spSlot*> slots;
    KitVector<spSlot*> drawOrder;
    spSkin* skin = nullptr;
    spColor color;
    float x = 0, y = 0, scaleX = 1, scaleY = 1;
};
spSkeleton* spSkeleton_create(spSkeletonData* data);
void spSkeleton_dispose(spSkeleton* self);
void spSkeleton_updateWorldTransform(spSkeleton* self);
void spSkeleton_setToSetupPose(spSkeleton* self);
void spSkeleton_setSlotsToSetupPose(spSkeleton* self);
spBone* spSkeleton_findBone(const spSkeleton* self, const char* name);
spSlot* spSkeleton_findSlot(const spSkeleton* self, const char* name);
// Switching skins keeps a slot's attachment when the new skin has one of the same name for it (the setup pose's
// attachments otherwise, when there was no skin before).
void spSkeleton_setSkin(spSkeleton* self, spSkin* skin);
bool spSkeleton_setSkinByName(spSkeleton* self, const char* name); // false when missing
// The skin's attachment, else the default skin's.
spAttachment* spSkeleton_getAttachmentForSlotIndex(const spSkeleton* self, int slotIndex, const char* name);

// The four corners (bottom-left, top-left, top-right, bottom-right) in skeleton space.
void spRegionAttachment_computeWorldVertices(spRegionAttachment* self, spBone* bone, float* vertices, int offset,
                                             int stride);

// --- animations
enum spMixBlend { SP_MIX_BLEND_SETUP, SP_MIX_BLEND_FIRST, SP_MIX_BLEND_REPLACE, SP_MIX_BLEND_ADD };
enum spMixDirection { SP_MIX_DIRECTION_IN, SP_MIX_DIRECTION_OUT };
enum spCurveType { SP_CURVE_LINEAR, SP_CURVE_STEPPED, SP_CURVE_BEZIER };

// A key's time, its values, and the curve that leads to the next key (bezier: per value x1 y1 x2 y2, absolute
// times and values).
struct spTimelineKey {
    float time = 0;
    float values[7] = {}; // up to a light rgba and a dark rgb
    spCurveType curve = SP_CURVE_LINEAR;
    float bezier[7][4] = {};
};
enum spTimelineType {
    SP_TIMELINE_ROTATE,
    SP_TIMELINE_TRANSLATE,
    SP_TIMELINE_TRANSLATEX,
    SP_TIMELINE_TRANSLATEY,
    SP_TIMELINE_SCALE,
    SP_TIMELINE_SCALEX,
    SP_TIMELINE_SCALEY,
    SP_TIMELINE_SHEAR,
    SP_TIMELINE_SHEARX,
    SP_TIMELINE_SHEARY,
    SP_TIMELINE_RGBA,
    SP_TIMELINE_RGB,
    SP_TIMELINE_ALPHA,
    SP_TIMELINE_RGBA2,
    SP_TIMELINE_RGB2,
    SP_TIMELINE_ATTACHMENT,
    SP_TIMELINE_DEFORM,
    SP_TIMELINE_EVENT,
    SP_TIMELINE_DRAWORDER,
    SP_TIMELINE_CONSTRAINT, // IK, transform and path keys: read, never applied
};
struct spTimeline {
    spTimelineType type = SP_TIMELINE_ROTATE;
    int target = 0; // bone or slot index
    int valueCount = 1;
    KitVector<spTimelineKey> keys;
    KitVector<KitString> names;                 // attachment: per key, empty = none
    KitVector<KitVector<float>> deforms;        // deform: per key, full length offsets
    spVertexAttachment* attachment = nullptr;   // deform: which attachment (borrowed from a skin)
    KitVector<spEvent*> events;                 // event: per key, owned
    KitVector<KitVector<int>> drawOrders;       // draw order: per key, slot indices (empty = setup)
};

// Applies at time; events keyed in (lastTime, time] are appended (lastTime < 0 includes a key at 0). With loop
// both times wrap at the duration, and a last time after the time means the loop wrapped between them. Keyed
// values are the 4.0 ones: rotation, translation and shear add to the setup pose, scale multiplies it, colours
// replace it. Blends: setup and first pose from the setup pose (setup + delta * alpha), replace moves the current
// pose towards the keyed one by alpha, add adds delta * alpha. Attachments and draw order change only mixing in.
void spAnimation_apply(const spAnimation* self, spSkeleton* skeleton, float lastTime, float time, bool loop,
                       KitVector<spEvent*>* events, float alpha, spMixBlend blend, spMixDirection direction);

struct spAnimationStateData {
    spSkeletonData* skeletonData = nullptr;
    float defaultMix = 0;
    struct Pair {
        spAnimation* from;
        spAnimation* to;
        float duration;
    };
    KitVector<Pair> mixes;
};
spAnimationStateData* spAnimationStateData_create(spSkeletonData* data);
void spAnimationStateData_dispose(spAnimationStateData* self);
void spAnimationStateData_setMix(spAnimationStateData* self, spAnimation* from, spAnimation* to, float duration);
void spAnimationStateData_setMixByName(spAnimationStateData* self, const char* from, const char* to, float duration);
float spAnimationStateData_getMix(const spAnimationStateData* self, const spAnimation* from, const spAnimation* to);

enum spEventType {
    SP_ANIMATION_START,
    SP_ANIMATION_INTERRUPT,
    SP_ANIMATION_END,
    SP_ANIMATION_COMPLETE,
    SP_ANIMATION_DISPOSE,
    SP_ANIMATION_EVENT,
};

struct spTrackEntry {
    spAnimation* animation = nullptr;
    bool loop = false;
    int trackIndex = 0;
    float trackTime = 0, timeScale = 1, alpha = 1;
    float trackLast = -1; // track time of the last apply; -1 before the first
    float mixTime = 0, mixDuration = 0;
    spTrackEntry* mixingFrom = nullptr; // owned
    void* rendererObject = nullptr;
};

struct spAnimationState;
using spAnimationStateListener = void (*)(spAnimationState* state, spEventType type, spTrackEntry* entry,
                                          spEvent* event);
struct spAnimationState {
    spAnimationStateData* data = nullptr; // borrowed
    KitVector<spTrackEntry*> tracks;      // owned; null where a track is empty
    spAnimationStateListener listener = nullptr;
    void* rendererObject = nullptr;
    float timeScale = 1;
};
spAnimationState* spAnimationState_create(spAnimationStateData* data);
void spAnimationState_dispose(spAnimationState* self);
spTrackEntry* spAnimationState_getCurrent(const spAnimationState* self, int trackIndex);
// The new entry mixes from the track's current one for the state data's mix of the two (0: no mix at all).
spTrackEntry* spAnimationState_setAnimation(spAnimationState* self, int trackIndex, spAnimation* animation, bool loop);
spTrackEntry* spAnimationState_setAnimationByName(spAnimationState* self, int trackIndex, const char* name, bool loop);
spTrackEntry* spAnimationState_setEmptyAnimation(spAnimationState* self, int trackIndex, float mixDuration);
void spAnimationState_clearTrack(spAnimationState* self, int trackIndex);
void spAnimationState_update(spAnimationState* self, float delta); // delta >= 0
// Poses the skeleton's animated properties; events go to the listener. False when no track played.
bool spAnimationState_apply(spAnimationState* self, spSkeleton* skeleton);

// --- bounds
struct spPolygon {
    KitVector<float> vertices; // x y pairs
};
struct spSkeletonBounds {
    KitVector<spPolygon> polygons;
    KitVector<spBoundingBoxAttachment*> boundingBoxes;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
};
spSkeletonBounds* spSkeletonBounds_create();
void spSkeletonBounds_dispose(spSkeletonBounds* self);
void spSkeletonBounds_update(spSkeletonBounds* self, spSkeleton* skeleton, bool updateAabb);
bool spSkeletonBounds_aabbContainsPoint(const spSkeletonBounds* self, float x, float y);
// The first bounding box whose polygon holds the point, else null.
spBoundingBoxAttachment* spSkeletonBounds_containsPoint(const spSkeletonBounds* self, float x, float y);
// The first bounding box with an edge that crosses the segment, else null: a segment wholly inside a polygon
// crosses none.
spBoundingBoxAttachment* spSkeletonBounds_intersectsSegment(const spSkeletonBounds* self, float x1, float y1,
                                                            float x2, float y2);

// --- clipping
struct spSkeletonClipping {
    spClippingAttachment* clipAttachment = nullptr;
    KitVector<KitVector<float>> convexPolygons; // counter-clockwise, x y pairs
    KitVector<float> clippedVertices, clippedUVs;
    KitVector<uint16_t> clippedTriangles;
};
spSkeletonClipping* spSkeletonClipping_create();
void spSkeletonClipping_dispose(spSkeletonClipping* self);
// Starts clipping by the slot's clipping attachment; answers the number of convex pieces (0: not clipping).
int spSkeletonClipping_clipStart(spSkeletonClipping* self, spSlot* slot, spClippingAttachment* clip);
void spSkeletonClipping_clipEnd(spSkeletonClipping* self, spSlot* slot); // ends at the clip's end slot
void spSkeletonClipping_clipEnd2(spSkeletonClipping* self);
bool spSkeletonClipping_isClipping(const spSkeletonClipping* self);
// Clips triangles of world vertices (x y at stride floats apart) with their uvs into clippedVertices,
// clippedUVs (x y pairs) and clippedTriangles.
void spSkeletonClipping_clipTriangles(spSkeletonClipping* self, const float* vertices, int verticesLength,
                                      const uint16_t* triangles, int trianglesLength, const float* uvs, int stride);
