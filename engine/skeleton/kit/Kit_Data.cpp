// The kit's allocator hooks, colours, attachments, skins and skeleton data: what every other part of the kit
// builds on.
#include "SkeletonKit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Declared early for spSkeletonData_dispose. The definition is in the last unnamed namespace,
// which is the same namespace as this one.
void spTimeline_dispose(spTimeline* self);

// malloc(0) may return null, so one byte is requested and null keeps meaning failure.
void* DefaultMalloc(size_t size, const char*, int) { return std::malloc(size ? size : 1); }

// Starts out with the C library's functions. The hooks must fit together, since a block from
// debugMalloc goes back through free. Swap them before the first allocation, or a block may reach
// an allocator that did not make it.
struct KitHooks {
    void* (*debugMalloc)(size_t, const char*, int) = DefaultMalloc;
    void (*free)(void*) = std::free;
    void* (*realloc)(void*, size_t) = std::realloc;
};
KitHooks g_hooks;

float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Linear search through a list of pointers. The first match wins, and a null name or no match
// gives null.
template <class List>
auto FindNamed(const List& list, const char* name) -> typename List::value_type {
    if (!name) return nullptr;
    for (auto* item : list)
        if (item->name == name) return item;
    return nullptr;
}

// Empties the list after freeing its items, so no dangling pointers stay in it.
template <class T>
void DeleteAll(KitVector<T*>& list) {
    for (T* item : list) Kit_Delete(item);
    list.clear();
}

} // namespace

// Null brings back the default, as it does in the two setters below.
void _spSetDebugMalloc(void* (*debugMalloc)(size_t, const char*, int)) {
    g_hooks.debugMalloc = debugMalloc ? debugMalloc : DefaultMalloc;
}
void _spSetFree(void (*free)(void*)) { g_hooks.free = free ? free : std::free; }
void _spSetRealloc(void* (*realloc)(void*, size_t)) { g_hooks.realloc = realloc ? realloc : std::realloc; }
void* Kit_Malloc(size_t size, const char* file, int line) { return g_hooks.debugMalloc(size, file, line); }
// Null stops here, so a custom hook need not handle it.
void Kit_Free(void* p) {
    if (p) g_hooks.free(p);
}

// Values outside 0 to 1 are pulled to the nearer end: 1.2 becomes 1 and -0.1 becomes 0.
void spColor_setFromFloats(spColor* color, float r, float g, float b, float a) {
    *color = {r, g, b, a};
    spColor_clamp(color);
}
void spColor_clamp(spColor* color) {
    color->r = Clamp01(color->r);
    color->g = Clamp01(color->g);
    color->b = Clamp01(color->b);
    color->a = Clamp01(color->a);
}

void spAttachment_dispose(spAttachment* attachment) { Kit_Delete(attachment); }

namespace {

void spRegionAttachment_setUVs(spRegionAttachment* self, float u, float v, float u2, float v2, bool rotate) {
    // Corner order matches the offsets: bottom-left, top-left, top-right, bottom-right. A rotated region lies on
    // its page turned 90 degrees clockwise, so its corners take the page's coordinates one corner along.
    const float plain[8] = {u, v2, u, v, u2, v, u2, v2};
    // The kept image's bottom-left corner lies at u2, v2 on the page and its top-left at u, v2.
    // spRegionAttachment_updateOffset lists corners in the same order, so change both together.
    const float turned[8] = {u2, v2, u, v2, u, v, u2, v};
    std::memcpy(self->uvs, rotate ? turned : plain, sizeof plain);
}

} // namespace

// A null region is stored, but the UVs and rendererObject keep their former values. Otherwise
// rendererObject becomes the page, through which the page's texture can be reached.
void spRegionAttachment_setRegion(spRegionAttachment* self, spAtlasRegion* region) {
    self->region = region;
    if (!region) return;
    self->rendererObject = region->page;
    spRegionAttachment_setUVs(self, region->u, region->v, region->u2, region->v2, region->rotate);
}

// Works out the four corners from size, scale, rotation, position and region. Nothing recalculates
// them by itself, so call this after changing any of those.
void spRegionAttachment_updateOffset(spRegionAttachment* self) {
    // The region may have been packed with its blank edges cut off: place the kept part where it lay in the
    // original image.
    const spAtlasRegion* r = self->region;
    // Without a region or an original size, the attachment's own size stands in.
    const float origW = r && r->originalWidth ? float(r->originalWidth) : self->width;
    const float origH = r && r->originalHeight ? float(r->originalHeight) : self->height;
    // Attachment units per original pixel. An original width of 100 shown at width 200 gives 2.
    // With offset 10 and 60 pixels kept, the left edge is -100 + 20 = -80 and the right edge -80 +
    // 120 = 40. A zero size falls back to the plain scale to avoid dividing by it.
    const float regionScaleX = origW ? self->width / origW * self->scaleX : self->scaleX;
    const float regionScaleY = origH ? self->height / origH * self->scaleY : self->scaleY;
    const float offX = r ? r->offsetX : 0, offY = r ? r->offsetY : 0;
    // The region's size is the upright one even when it is packed turned, so nothing is swapped
    // here.
    const float keptW = r ? float(r->width) : origW, keptH = r ? float(r->height) : origH;
    const float localX = -self->width / 2 * self->scaleX + offX * regionScaleX;
    const float localY = -self->height / 2 * self->scaleY + offY * regionScaleY;
    const float localX2 = localX + keptW * regionScaleX;
    const float localY2 = localY + keptH * regionScaleY;
    const float rad = self->rotation * float(M_PI) / 180;
    const float cosR = std::cos(rad), sinR = std::sin(rad);
    const float corners[4][2] = {{localX, localY}, {localX, localY2}, {localX2, localY2}, {localX2, localY}};
    for (int i = 0; i < 4; ++i) {
        const float lx = corners[i][0], ly = corners[i][1];
        // Rotation is about the attachment's centre, so the position is added after it.
        self->offset[i * 2] = lx * cosR - ly * sinR + self->x;
        self->offset[i * 2 + 1] = lx * sinR + ly * cosR + self->y;
    }
}

// Maps regionUVs, fractions of the region, to fractions of the page. Call it again when the region
// or regionUVs change.
void spMeshAttachment_updateUVs(spMeshAttachment* self) {
    self->uvs.assign(self->regionUVs.size(), 0);
    const spAtlasRegion* r = self->region;
    if (!r || !r->page || r->page->width <= 0 || r->page->height <= 0) {
        // Without a known page size the region's own coordinates are no page fractions, so the
        // values are copied unchanged.
        self->uvs = self->regionUVs;
        return;
    }
    const float u = r->u, v = r->v;
    const float w = r->u2 - u, h = r->v2 - v;
    for (size_t i = 0; i + 1 < self->regionUVs.size(); i += 2) {
        const float ru = self->regionUVs[i], rv = self->regionUVs[i + 1];
        if (r->rotate) {
            // Across the page runs the image's downward axis, and down the page its horizontal
            // axis reversed. The bottom-left corner, 0 and 1, lands on u2, v2, as in
            // spRegionAttachment_setUVs.
            self->uvs[i] = u + rv * w;
            self->uvs[i + 1] = v + (1 - ru) * h;
        } else {
            self->uvs[i] = u + ru * w;
            self->uvs[i + 1] = v + rv * h;
        }
    }
}

spSkin* spSkin_create(const char* name) {
    spSkin* skin = Kit_New<spSkin>();
    skin->name = name ? name : "";
    return skin;
}

void spSkin_dispose(spSkin* self) {
    if (!self) return;
    for (spSkinEntry& entry : self->entries)
        if (entry.owned) spAttachment_dispose(entry.attachment);
    Kit_Delete(self);
}

// The skin takes over the attachment. Slot index and name together form the key, so setting the
// same pair again replaces the entry.
void spSkin_setAttachment(spSkin* self, int slotIndex, const char* name, spAttachment* attachment) {
    for (spSkinEntry& entry : self->entries) {
        if (entry.slotIndex == slotIndex && entry.name == name) {
            // Setting the same attachment again must not free it, as the entry goes on using it.
            if (entry.owned && entry.attachment != attachment) spAttachment_dispose(entry.attachment);
            entry.attachment = attachment;
            entry.owned = true;
            return;
        }
    }
    self->entries.push_back({slotIndex, KitString(name), attachment});
}

spAttachment* spSkin_getAttachment(const spSkin* self, int slotIndex, const char* name) {
    if (!self || !name) return nullptr;
    for (const spSkinEntry& entry : self->entries)
        if (entry.slotIndex == slotIndex && entry.name == name) return entry.attachment;
    return nullptr;
}

// Adds entries for slot and name pairs that self lacks, so its own attachments win. The
// attachments are shared and not copied, so other must outlive the use of self.
void spSkin_addSkin(spSkin* self, const spSkin* other) {
    if (!self || !other || self == other) return;
    for (const spSkinEntry& entry : other->entries) {
        if (spSkin_getAttachment(self, entry.slotIndex, entry.name.c_str())) continue;
        self->entries.push_back({entry.slotIndex, entry.name, entry.attachment, false});
    }
}

// This is the live list, so later calls that set or add attachments change it under the caller.
const KitVector<spSkinEntry>& spSkin_getAttachments(const spSkin* self) { return self->entries; }

// Frees the skins with the attachments they own, then the animations with their timelines and
// events, then the plain lists. Skeletons built on this data must be done with it first.
void spSkeletonData_dispose(spSkeletonData* self) {
    if (!self) return;
    for (spSkin* skin : self->skins) spSkin_dispose(skin);
    for (spAnimation* animation : self->animations) {
        for (spTimeline* timeline : animation->timelines) spTimeline_dispose(timeline);
        Kit_Delete(animation);
    }
    DeleteAll(self->bones);
    DeleteAll(self->slots);
    DeleteAll(self->events);
    DeleteAll(self->ikConstraints);
    DeleteAll(self->transformConstraints);
    DeleteAll(self->pathConstraints);
    Kit_Delete(self);
}

spBoneData* spSkeletonData_findBone(const spSkeletonData* self, const char* name) {
    return FindNamed(self->bones, name);
}
spSlotData* spSkeletonData_findSlot(const spSkeletonData* self, const char* name) {
    return FindNamed(self->slots, name);
}
// Gives the index stored in the slot data, or -1 for an unknown or null name.
int spSkeletonData_findSlotIndex(const spSkeletonData* self, const char* name) {
    const spSlotData* slot = spSkeletonData_findSlot(self, name);
    return slot ? slot->index : -1;
}
spSkin* spSkeletonData_findSkin(const spSkeletonData* self, const char* name) { return FindNamed(self->skins, name); }
spEventData* spSkeletonData_findEvent(const spSkeletonData* self, const char* name) {
    return FindNamed(self->events, name);
}
spAnimation* spSkeletonData_findAnimation(const spSkeletonData* self, const char* name) {
    return FindNamed(self->animations, name);
}

namespace {

// A timeline owns the events it fires, so they go with it. The event data found by
// spSkeletonData_findEvent is a separate list, freed by spSkeletonData_dispose.
void spTimeline_dispose(spTimeline* self) {
    if (!self) return;
    for (spEvent* event : self->events) Kit_Delete(event);
    Kit_Delete(self);
}

} // namespace
