// Posed skeletons: bones' world transforms from their local ones, slots and their attachments, and the world
// positions of attachments' vertices.
#include "SkeletonKit.h"

#include <cmath>

namespace {

void spSkeleton_setBonesToSetupPose(spSkeleton* self);

// Shared by every skeleton. spBone_updateWorldTransform reads it on each call, so a change shows
// only once the bones are updated again.
bool g_yDown = false;

constexpr float kDegRad = float(M_PI) / 180;
constexpr float kRadDeg = 180 / float(M_PI);

float CosDeg(float degrees) { return std::cos(degrees * kDegRad); }
float SinDeg(float degrees) { return std::sin(degrees * kDegRad); }

// The parent's matrix as a transform mode lets the child inherit it, the skeleton's scale divided out.
void InheritedMatrix(const spBone* parent, spTransformMode mode, float sx, float sy, float m[4]) {
    // The a b row carries the skeleton's x scale and the c d row its y scale, so each row is
    // divided by its own factor. With y down sy is negative, so this also takes out that flip. The
    // caller must keep zero scales away.
    const float pa = parent->a / sx, pb = parent->b / sx, pc = parent->c / sy, pd = parent->d / sy;
    // Negative when the parent's axes are mirrored relative to each other.
    const float det = pa * pd - pb * pc;
    const float scaleX = std::sqrt(pa * pa + pc * pc);
    const float angle = std::atan2(pc, pa);
    switch (mode) {
    // The area divided by the x axis's length gives the y scale. A parent turned 90 degrees with
    // scales 2 and 3 has pa 0, pb -3, pc 2, pd 0, so det is 6, scaleX is 2 and the result is 2 0 0
    // 3. A collapsed x axis gives 0 instead of a division by zero.
    case SP_TRANSFORMMODE_NOROTATIONORREFLECTION: {
        // Keep the parent's scale along its axes, lose its turn and any mirroring.
        m[0] = scaleX, m[1] = 0, m[2] = 0, m[3] = scaleX > 1e-5f ? std::fabs(det) / scaleX : 0;
        return;
    }
    case SP_TRANSFORMMODE_NOSCALE:
    case SP_TRANSFORMMODE_NOSCALEORREFLECTION: {
        // Keep the parent's turn; a mirrored parent mirrors the child's y axis too unless reflection is dropped.
        const float flip = (mode == SP_TRANSFORMMODE_NOSCALE && det < 0) ? -1.0f : 1.0f;
        const float cosA = std::cos(angle), sinA = std::sin(angle);
        m[0] = cosA, m[1] = -sinA * flip, m[2] = sinA, m[3] = cosA * flip;
        return;
    }
    default:
        m[0] = pa, m[1] = pb, m[2] = pc, m[3] = pd;
    }
}

} // namespace

void spBone_setYDown(bool yDown) { g_yDown = yDown; }
bool spBone_isYDown() { return g_yDown; }

// Touches the local values only; a b c d and the world position stay as they were until the next
// world update.
void spBone_setToSetupPose(spBone* self) {
    const spBoneData* d = self->data;
    self->x = d->x, self->y = d->y, self->rotation = d->rotation;
    self->scaleX = d->scaleX, self->scaleY = d->scaleY, self->shearX = d->shearX, self->shearY = d->shearY;
}

namespace {

// Reads the parent's world values, so the parent must have been updated first in the same pass.
void spBone_updateWorldTransform(spBone* self) {
    const spSkeleton* skeleton = self->skeleton;
    const float sx = skeleton->scaleX;
    const float sy = g_yDown ? -skeleton->scaleY : skeleton->scaleY;
    // Each axis has its own angle, so unequal shears skew the bone: rotation 30 with shearY 10
    // puts x at 30 degrees and y at 130.
    const float rx = self->rotation + self->shearX, ry = self->rotation + 90 + self->shearY;
    const float la = CosDeg(rx) * self->scaleX, lb = CosDeg(ry) * self->scaleY;
    const float lc = SinDeg(rx) * self->scaleX, ld = SinDeg(ry) * self->scaleY;
    const spBone* parent = self->parent;
    // The skeleton's scale and position enter at the roots; normal children receive them through
    // the parent's matrix.
    if (!parent) {
        self->a = la * sx, self->b = lb * sx, self->c = lc * sy, self->d = ld * sy;
        self->worldX = self->x * sx + skeleton->x;
        self->worldY = self->y * sy + skeleton->y;
        return;
    }
    // The position goes through the parent's full matrix in every transform mode; the mode affects
    // the axes only.
    self->worldX = parent->a * self->x + parent->b * self->y + parent->worldX;
    self->worldY = parent->c * self->x + parent->d * self->y + parent->worldY;
    const spTransformMode mode = self->data->transformMode;
    if (mode == SP_TRANSFORMMODE_NORMAL) {
        self->a = parent->a * la + parent->b * lc;
        self->b = parent->a * lb + parent->b * ld;
        self->c = parent->c * la + parent->d * lc;
        self->d = parent->c * lb + parent->d * ld;
        return;
    }
    // Identity serves the translation-only mode, and also a zero skeleton scale, which
    // InheritedMatrix could not divide by.
    float m[4] = {1, 0, 0, 1};
    if (mode != SP_TRANSFORMMODE_ONLYTRANSLATION && sx != 0 && sy != 0) InheritedMatrix(parent, mode, sx, sy, m);
    // Puts back the skeleton scale that InheritedMatrix divided out, so a flipped skeleton or y
    // down still reaches bones that ignore their parent's scale or reflection.
    self->a = (m[0] * la + m[1] * lc) * sx;
    self->b = (m[0] * lb + m[1] * ld) * sx;
    self->c = (m[2] * la + m[3] * lc) * sy;
    self->d = (m[2] * lb + m[3] * ld) * sy;
}

} // namespace

float spBone_getWorldRotationX(const spBone* self) { return std::atan2(self->c, self->a) * kRadDeg; }
float spBone_getWorldRotationY(const spBone* self) { return std::atan2(self->d, self->b) * kRadDeg; }
// A length, so it is never negative and a mirrored axis does not show in it.
float spBone_getWorldScaleX(const spBone* self) { return std::sqrt(self->a * self->a + self->c * self->c); }
float spBone_getWorldScaleY(const spBone* self) { return std::sqrt(self->b * self->b + self->d * self->d); }

void spBone_worldToLocal(const spBone* self, float worldX, float worldY, float* localX, float* localY) {
    const float det = self->a * self->d - self->b * self->c;
    const float x = worldX - self->worldX, y = worldY - self->worldY;
    // Collapsed axes have no inverse, so the answer is 0, 0, the same as for a point on the bone's
    // origin. Otherwise, with a 2, d 4, b and c 0, a world offset of 6, 8 gives det 8 and local 3,
    // 2.
    if (det == 0) {
        *localX = 0, *localY = 0;
        return;
    }
    *localX = (x * self->d - y * self->b) / det;
    *localY = (y * self->a - x * self->c) / det;
}

void spSlot_setAttachment(spSlot* self, spAttachment* attachment) {
    // Setting the attachment already shown keeps its deform. Offsets are laid out for one
    // attachment's vertices, so they must not outlive a change.
    if (self->attachment == attachment) return;
    self->attachment = attachment;
    self->deform.clear();
}

void spSlot_setToSetupPose(spSlot* self) {
    const spSlotData* d = self->data;
    self->color = d->color;
    self->darkColor = d->darkColor;
    self->hasDarkColor = d->hasDarkColor;
    spAttachment* setup = nullptr;
    if (!d->attachmentName.empty())
        setup = spSkeleton_getAttachmentForSlotIndex(self->bone->skeleton, d->index, d->attachmentName.c_str());
    // Cleared first so that a slot already showing its setup attachment still counts as changed
    // and loses its deform.
    self->attachment = nullptr;
    spSlot_setAttachment(self, setup);
}

spSkeleton* spSkeleton_create(spSkeletonData* data) {
    spSkeleton* self = Kit_New<spSkeleton>();
    try {
        self->data = data;
        for (spBoneData* boneData : data->bones) {
            spBone* bone = Kit_New<spBone>();
            self->bones.push_back(bone);
            bone->data = boneData;
            bone->skeleton = self;
            // Looked up among the bones made so far, so the data must list parents first and each
            // index must match its place in the list.
            bone->parent = boneData->parent ? self->bones[size_t(boneData->parent->index)] : nullptr;
            spBone_setToSetupPose(bone);
        }
        for (spSlotData* slotData : data->slots) {
            spSlot* slot = Kit_New<spSlot>();
            self->slots.push_back(slot);
            slot->data = slotData;
            slot->bone = self->bones[size_t(slotData->boneData->index)];
        }
        self->drawOrder = self->slots;
        // Comes last because finding the setup attachments goes through slot, bone and skeleton.
        // World transforms are not computed here; the caller updates them.
        spSkeleton_setSlotsToSetupPose(self);
    } catch (const std::bad_alloc&) {
        spSkeleton_dispose(self);
        return nullptr;
    }
    return self;
}

void spSkeleton_dispose(spSkeleton* self) {
    if (!self) return;
    for (spBone* bone : self->bones) Kit_Delete(bone);
    // The draw order holds these same slots, so deleting through it as well would free them twice.
    // The skeleton data and skins are borrowed and stay.
    for (spSlot* slot : self->slots) Kit_Delete(slot);
    Kit_Delete(self);
}

void spSkeleton_updateWorldTransform(spSkeleton* self) {
    // Bones are held parents first, so one pass sees every parent before its children.
    for (spBone* bone : self->bones) spBone_updateWorldTransform(bone);
}

void spSkeleton_setToSetupPose(spSkeleton* self) {
    spSkeleton_setBonesToSetupPose(self);
    spSkeleton_setSlotsToSetupPose(self);
}

namespace {

void spSkeleton_setBonesToSetupPose(spSkeleton* self) {
    for (spBone* bone : self->bones) spBone_setToSetupPose(bone);
}

} // namespace

void spSkeleton_setSlotsToSetupPose(spSkeleton* self) {
    // Only the draw order is ever rearranged; slots keeps the data's order and so can restore it.
    self->drawOrder = self->slots;
    for (spSlot* slot : self->slots) spSlot_setToSetupPose(slot);
}

spBone* spSkeleton_findBone(const spSkeleton* self, const char* name) {
    if (!name) return nullptr;
    for (spBone* bone : self->bones)
        if (bone->data->name == name) return bone;
    return nullptr;
}

spSlot* spSkeleton_findSlot(const spSkeleton* self, const char* name) {
    if (!name) return nullptr;
    for (spSlot* slot : self->slots)
        if (slot->data->name == name) return slot;
    return nullptr;
}

void spSkeleton_setSkin(spSkeleton* self, spSkin* skin) {
    if (skin == self->skin) return;
    if (skin) {
        if (self->skin) {
            // Slots that show an attachment of the old skin take the new skin's attachment of the same name.
            for (spSlot* slot : self->slots) {
                if (!slot->attachment) continue;
                // The name is recovered by comparing pointers, so an attachment the old skin does
                // not hold, such as one from the default skin, finds no entry and stays.
                for (const spSkinEntry& entry : self->skin->entries) {
                    if (entry.slotIndex != slot->data->index || entry.attachment != slot->attachment) continue;
                    // Without a counterpart in the new skin the slot goes on showing the old
                    // skin's attachment.
                    if (spAttachment* replacement = spSkin_getAttachment(skin, entry.slotIndex, entry.name.c_str()))
                        spSlot_setAttachment(slot, replacement);
                    break;
                }
            }
        } else {
            // Goes by the setup names, not by what the slots show, so a slot emptied earlier is
            // filled again if the new skin has its attachment.
            for (spSlot* slot : self->slots) {
                const KitString& name = slot->data->attachmentName;
                if (name.empty()) continue;
                if (spAttachment* attachment = spSkin_getAttachment(skin, slot->data->index, name.c_str()))
                    spSlot_setAttachment(slot, attachment);
            }
        }
    }
    // A null skin changes nothing but this pointer; slots keep what they show.
    self->skin = skin;
}

// A null name removes the skin and counts as success; an unknown name leaves the current skin in
// place.
bool spSkeleton_setSkinByName(spSkeleton* self, const char* name) {
    if (!name) {
        spSkeleton_setSkin(self, nullptr);
        return true;
    }
    spSkin* skin = spSkeletonData_findSkin(self->data, name);
    if (!skin) return false;
    spSkeleton_setSkin(self, skin);
    return true;
}

spAttachment* spSkeleton_getAttachmentForSlotIndex(const spSkeleton* self, int slotIndex, const char* name) {
    if (!name) return nullptr;
    if (self->skin)
        if (spAttachment* attachment = spSkin_getAttachment(self->skin, slotIndex, name)) return attachment;
    return self->data->defaultSkin ? spSkin_getAttachment(self->data->defaultSkin, slotIndex, name) : nullptr;
}

void spRegionAttachment_computeWorldVertices(spRegionAttachment* self, spBone* bone, float* vertices, int offset,
                                             int stride) {
    // Only two floats per corner are written: offset 0 and stride 8 fill 0-1, 8-9, 16-17 and
    // 24-25, leaving the gaps for other vertex data. The bone's world transform must be current.
    for (int i = 0; i < 4; ++i) {
        const float x = self->offset[i * 2], y = self->offset[i * 2 + 1];
        vertices[offset + i * stride] = x * bone->a + y * bone->b + bone->worldX;
        vertices[offset + i * stride + 1] = x * bone->c + y * bone->d + bone->worldY;
    }
}

void spVertexAttachment_computeWorldVertices(spVertexAttachment* self, spSlot* slot, int start, int count,
                                             float* worldVertices, int offset, int stride) {
    // Counted in floats, two to a vertex: start 4 and count 6 cover the third to fifth vertices.
    const int end = start + count;
    const KitVector<float>& deform = slot->deform;
    const bool deformed = !deform.empty();
    if (self->bones.empty()) {
        const spBone* bone = slot->bone;
        // Offsets share the vertices' indices here, so a deform of another size is ignored
        // entirely.
        const bool fits = deformed && deform.size() == self->vertices.size();
        for (int v = start, w = offset; v + 1 < end && size_t(v + 1) < self->vertices.size(); v += 2, w += stride) {
            const float x = self->vertices[size_t(v)] + (fits ? deform[size_t(v)] : 0);
            const float y = self->vertices[size_t(v + 1)] + (fits ? deform[size_t(v + 1)] : 0);
            worldVertices[w] = x * bone->a + y * bone->b + bone->worldX;
            worldVertices[w + 1] = x * bone->c + y * bone->d + bone->worldY;
        }
        return;
    }
    // Weighted: skip the records of the vertices before start, then sum each vertex's weighted bone positions.
    // The reader checked every bone count and index, so the walk stays inside both arrays.
    const KitVector<spBone*>& bones = slot->bone->skeleton->bones;
    // Three cursors move at different rates: vi over counts and bone indices, bi over x y weight
    // triples, fi over deform pairs.
    size_t vi = 0, bi = 0, fi = 0;
    // If the first two vertices have 2 and 1 bones, start 4 leaves vi at 3 + 2 = 5 and bi at 6 + 3
    // = 9, which makes fi 6.
    for (int skip = 0; skip < start; skip += 2) {
        const size_t n = size_t(self->bones[vi]);
        vi += n + 1;
        bi += n * 3;
    }
    // Deforms hold x and y per bone of each vertex but no weight, so two floats stand against
    // three.
    fi = bi / 3 * 2;
    for (int w = offset, v = start; v < end; w += stride, v += 2) {
        float wx = 0, wy = 0;
        const size_t n = size_t(self->bones[vi++]);
        for (size_t k = 0; k < n; ++k, ++vi, bi += 3, fi += 2) {
            const spBone* bone = bones[size_t(self->bones[vi])];
            float x = self->vertices[bi], y = self->vertices[bi + 1];
            const float weight = self->vertices[bi + 2];
            // Added before the bone's transform, so each offset is in that bone's own space. Past
            // the end of a short deform the vertices keep their plain positions.
            if (deformed && fi + 1 < deform.size()) x += deform[fi], y += deform[fi + 1];
            // Weights are used as stored, not normalised, so they need to sum to 1 for a vertex to
            // keep its place; one with no bones lands at 0, 0.
            wx += (x * bone->a + y * bone->b + bone->worldX) * weight;
            wy += (x * bone->c + y * bone->d + bone->worldY) * weight;
        }
        worldVertices[w] = wx;
        worldVertices[w + 1] = wy;
    }
}
