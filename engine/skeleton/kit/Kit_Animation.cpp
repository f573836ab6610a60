// Timelines, animations and the animation state: keys and their curves, posing a skeleton from an animation, and
// tracks that play animations and cross-fade between them.
//
// Track 0 is posed from the setup pose: every property that its entries animate is set to the setup pose first, and
// each entry adds its share (a cross-fade from A to B at mix m adds A's change times 1 - m and B's times m), so a
// fade is linear and a property only one side animates fades to or from the setup pose. Higher tracks replace
// what lies below them by their alpha.
#include "SkeletonKit.h"

#include <algorithm>
#include <cmath>

namespace {

float spTrackEntry_getAnimationTime(const spTrackEntry* self);
float spTimeline_curveValue(const spTimeline* self, int key, int value, float time);
void spAnimationState_clearTracks(spAnimationState* self);

// Where a bezier's time polynomial reaches time: its parameter, by bisection (the curve's times are monotonic
// between its two keys, so one root lies in 0..1).
float BezierParameter(float t0, float x1, float x2, float t1, float time) {
    float lo = 0, hi = 1;
    for (int i = 0; i < 32; ++i) {
        const float s = (lo + hi) / 2, u = 1 - s;
        const float x = u * u * u * t0 + 3 * u * u * s * x1 + 3 * u * s * s * x2 + s * s * s * t1;
        (x < time ? lo : hi) = s;
    }
    return (lo + hi) / 2;
}

// The key at or before time, or -1 when time is before the first key.
int KeyAt(const spTimeline* t, float time) {
    const auto& keys = t->keys;
    const auto after = std::upper_bound(keys.begin(), keys.end(), time,
                                        [](float value, const spTimelineKey& k) { return value < k.time; });
    return int(after - keys.begin()) - 1;
}

float Value(const spTimeline* t, int key, int value, float time) {
    return size_t(key + 1) < t->keys.size() ? spTimeline_curveValue(t, key, value, time)
                                            : t->keys[size_t(key)].values[value];
}

float Blend(float current, float setup, float delta, float alpha, spMixBlend blend) {
    switch (blend) {
    case SP_MIX_BLEND_ADD:
        return current + delta * alpha;
    case SP_MIX_BLEND_REPLACE:
        return current + (setup + delta - current) * alpha;
    default:
        return setup + delta * alpha;
    }
}

struct Pose {
    spSkeleton* skeleton;
    float time;
    float alpha;
    spMixBlend blend;
    spMixDirection direction;
};

void ApplyBone(const spTimeline* t, const Pose& p, int key) {
    spBone* bone = p.skeleton->bones[size_t(t->target)];
    const spBoneData* d = bone->data;
    const float v0 = Value(t, key, 0, p.time);
    const float v1 = t->valueCount > 1 ? Value(t, key, 1, p.time) : 0;
    auto add = [&](float& prop, float setup, float delta) { prop = Blend(prop, setup, delta, p.alpha, p.blend); };
    // Scale keys multiply the setup scale: their change is setup * (key - 1).
    auto scale = [&](float& prop, float setup, float key) { add(prop, setup, setup * key - setup); };
    switch (t->type) {
    case SP_TIMELINE_ROTATE: add(bone->rotation, d->rotation, v0); break;
    case SP_TIMELINE_TRANSLATE: add(bone->x, d->x, v0), add(bone->y, d->y, v1); break;
    case SP_TIMELINE_TRANSLATEX: add(bone->x, d->x, v0); break;
    case SP_TIMELINE_TRANSLATEY: add(bone->y, d->y, v0); break;
    case SP_TIMELINE_SCALE: scale(bone->scaleX, d->scaleX, v0), scale(bone->scaleY, d->scaleY, v1); break;
    case SP_TIMELINE_SCALEX: scale(bone->scaleX, d->scaleX, v0); break;
    case SP_TIMELINE_SCALEY: scale(bone->scaleY, d->scaleY, v0); break;
    case SP_TIMELINE_SHEAR: add(bone->shearX, d->shearX, v0), add(bone->shearY, d->shearY, v1); break;
    case SP_TIMELINE_SHEARX: add(bone->shearX, d->shearX, v0); break;
    case SP_TIMELINE_SHEARY: add(bone->shearY, d->shearY, v0); break;
    default: break;
    }
}

void ApplyColour(const spTimeline* t, const Pose& p, int key) {
    spSlot* slot = p.skeleton->slots[size_t(t->target)];
    const spSlotData* d = slot->data;
    float* light[4] = {&slot->color.r, &slot->color.g, &slot->color.b, &slot->color.a};
    const float lightSetup[4] = {d->color.r, d->color.g, d->color.b, d->color.a};
    float* dark[3] = {&slot->darkColor.r, &slot->darkColor.g, &slot->darkColor.b};
    const float darkSetup[3] = {d->darkColor.r, d->darkColor.g, d->darkColor.b};
    // Channels in key order: the light ones the kind has, then the dark ones.
    int first = 0, lightCount = 4;
    switch (t->type) {
    case SP_TIMELINE_RGB: lightCount = 3; break;
    case SP_TIMELINE_ALPHA: first = 3, lightCount = 1; break;
    case SP_TIMELINE_RGB2: lightCount = 3; break;
    default: break;
    }
    for (int i = 0; i < t->valueCount; ++i) {
        const bool isLight = i < lightCount;
        float* channel = isLight ? light[first + i] : dark[i - lightCount];
        const float setup = isLight ? lightSetup[first + i] : darkSetup[i - lightCount];
        *channel = Blend(*channel, setup, Value(t, key, i, p.time) - setup, p.alpha, p.blend);
    }
    spColor_clamp(&slot->color);
    spColor_clamp(&slot->darkColor);
}

void ApplyAttachment(const spTimeline* t, const Pose& p, int key) {
    if (p.direction == SP_MIX_DIRECTION_OUT) return;
    spSlot* slot = p.skeleton->slots[size_t(t->target)];
    const KitString& name = t->names[size_t(key)];
    spAttachment* attachment =
        name.empty() ? nullptr : spSkeleton_getAttachmentForSlotIndex(p.skeleton, t->target, name.c_str());
    spSlot_setAttachment(slot, attachment);
}

void ApplyDeform(const spTimeline* t, const Pose& p, int key) {
    spSlot* slot = p.skeleton->slots[size_t(t->target)];
    if (slot->attachment != t->attachment) return;
    const KitVector<float>& a = t->deforms[size_t(key)];
    const bool between = size_t(key + 1) < t->keys.size();
    const KitVector<float>& b = between ? t->deforms[size_t(key + 1)] : a;
    // The curve is kept as a 0..1 progress between the two keys' offsets.
    float progress = 0;
    if (between) {
        const spTimelineKey& k0 = t->keys[size_t(key)];
        const spTimelineKey& k1 = t->keys[size_t(key + 1)];
        if (k0.curve == SP_CURVE_STEPPED || k1.time <= k0.time) progress = 0;
        else if (k0.curve == SP_CURVE_LINEAR) progress = (p.time - k0.time) / (k1.time - k0.time);
        else progress = spTimeline_curveValue(t, key, 0, p.time);
    }
    if (slot->deform.size() != a.size()) slot->deform.assign(a.size(), 0.0f);
    for (size_t i = 0; i < a.size(); ++i)
        slot->deform[i] = Blend(slot->deform[i], 0, a[i] + (b[i] - a[i]) * progress, p.alpha, p.blend);
}

void ApplyDrawOrder(const spTimeline* t, const Pose& p, int key) {
    if (p.direction == SP_MIX_DIRECTION_OUT) return;
    spSkeleton* skeleton = p.skeleton;
    const KitVector<int>& order = t->drawOrders[size_t(key)];
    if (order.empty() || order.size() != skeleton->slots.size()) {
        skeleton->drawOrder = skeleton->slots;
        return;
    }
    for (size_t i = 0; i < order.size(); ++i) skeleton->drawOrder[i] = skeleton->slots[size_t(order[i])];
}

void CollectEvents(const spTimeline* t, float lastTime, float time, KitVector<spEvent*>* events) {
    for (size_t i = 0; i < t->keys.size(); ++i)
        if (t->keys[i].time > lastTime && t->keys[i].time <= time) events->push_back(t->events[i]);
}

void ApplyTimeline(const spTimeline* t, const Pose& p) {
    if (t->type == SP_TIMELINE_EVENT || t->type == SP_TIMELINE_CONSTRAINT) return;
    const int key = KeyAt(t, p.time);
    if (key < 0) return; // before the first key the pose below stands
    switch (t->type) {
    case SP_TIMELINE_RGBA:
    case SP_TIMELINE_RGB:
    case SP_TIMELINE_ALPHA:
    case SP_TIMELINE_RGBA2:
    case SP_TIMELINE_RGB2: ApplyColour(t, p, key); break;
    case SP_TIMELINE_ATTACHMENT: ApplyAttachment(t, p, key); break;
    case SP_TIMELINE_DEFORM: ApplyDeform(t, p, key); break;
    case SP_TIMELINE_DRAWORDER: ApplyDrawOrder(t, p, key); break;
    default: ApplyBone(t, p, key);
    }
}

// Sets what a timeline animates back to the setup pose.
void ResetTimeline(const spTimeline* t, spSkeleton* skeleton) {
    switch (t->type) {
    case SP_TIMELINE_EVENT:
    case SP_TIMELINE_CONSTRAINT: return;
    case SP_TIMELINE_DRAWORDER: skeleton->drawOrder = skeleton->slots; return;
    case SP_TIMELINE_ATTACHMENT: spSlot_setToSetupPose(skeleton->slots[size_t(t->target)]); return;
    case SP_TIMELINE_DEFORM: skeleton->slots[size_t(t->target)]->deform.clear(); return;
    case SP_TIMELINE_RGBA:
    case SP_TIMELINE_RGB:
    case SP_TIMELINE_ALPHA:
    case SP_TIMELINE_RGBA2:
    case SP_TIMELINE_RGB2: {
        spSlot* slot = skeleton->slots[size_t(t->target)];
        slot->color = slot->data->color;
        slot->darkColor = slot->data->darkColor;
        return;
    }
    default: spBone_setToSetupPose(skeleton->bones[size_t(t->target)]);
    }
}

// --- the animation state

spAnimation& EmptyAnimation() {
    // Short enough a name to live inside the text itself: this object never allocates.
    static spAnimation empty = [] {
        spAnimation a;
        a.name = "<empty>";
        return a;
    }();
    return empty;
}

void Notify(spAnimationState* state, spEventType type, spTrackEntry* entry, spEvent* event = nullptr) {
    if (state->listener) state->listener(state, type, entry, event);
}

void DisposeEntry(spAnimationState* state, spTrackEntry* entry) {
    while (entry) {
        spTrackEntry* from = entry->mixingFrom;
        Notify(state, SP_ANIMATION_END, entry);
        Notify(state, SP_ANIMATION_DISPOSE, entry);
        Kit_Delete(entry);
        entry = from;
    }
}

float Mix(const spTrackEntry* entry) {
    if (!entry->mixingFrom || entry->mixDuration <= 0) return 1;
    return std::min(1.0f, entry->mixTime / entry->mixDuration);
}

void ResetChain(const spTrackEntry* entry, spSkeleton* skeleton) {
    for (; entry; entry = entry->mixingFrom)
        for (const spTimeline* t : entry->animation->timelines) ResetTimeline(t, skeleton);
}

void ApplyEntry(spAnimationState* state, spTrackEntry* entry, spSkeleton* skeleton, float alpha, spMixBlend blend,
                spMixDirection direction) {
    const float time = spTrackEntry_getAnimationTime(entry);
    spAnimation* animation = entry->animation;
    KitVector<spEvent*> events;
    // Events fire only for entries mixing in and only while time moves forward; a rewound track fires nothing.
    const bool fire = direction == SP_MIX_DIRECTION_IN && entry->trackTime >= entry->trackLast;
    float lastTime = -1;
    if (entry->trackLast >= 0) {
        lastTime = entry->trackLast;
        if (entry->loop && animation->duration > 0) lastTime = std::fmod(lastTime, animation->duration);
        else lastTime = std::min(lastTime, animation->duration);
    }
    const bool wrapped = entry->loop && animation->duration > 0 && entry->trackLast >= 0 &&
                         std::floor(entry->trackTime / animation->duration) >
                             std::floor(entry->trackLast / animation->duration);
    spAnimation_apply(animation, skeleton, lastTime, time, entry->loop, fire ? &events : nullptr, alpha, blend,
                      direction);
    entry->trackLast = entry->trackTime;
    if (wrapped && fire) Notify(state, SP_ANIMATION_COMPLETE, entry);
    for (spEvent* event : events) Notify(state, SP_ANIMATION_EVENT, entry, event);
}

// The entry and the chain it mixes from, each by its share of weight.
void ApplyChain(spAnimationState* state, spTrackEntry* entry, spSkeleton* skeleton, float weight, spMixBlend blend,
                spMixDirection direction) {
    const float mix = Mix(entry);
    if (entry->mixingFrom) {
        const float fromWeight = blend == SP_MIX_BLEND_ADD ? weight * (1 - mix) : 1;
        ApplyChain(state, entry->mixingFrom, skeleton, fromWeight, blend, SP_MIX_DIRECTION_OUT);
    }
    const float share = blend == SP_MIX_BLEND_ADD ? weight * mix : mix;
    ApplyEntry(state, entry, skeleton, share * entry->alpha, blend, direction);
}

// The curve's value at a time between key i and key i + 1, for value v.
float spTimeline_curveValue(const spTimeline* self, int key, int value, float time) {
    const spTimelineKey& k0 = self->keys[size_t(key)];
    const spTimelineKey& k1 = self->keys[size_t(key + 1)];
    const float v0 = k0.values[value], v1 = k1.values[value];
    if (k0.curve == SP_CURVE_STEPPED || k1.time <= k0.time) return v0;
    if (k0.curve == SP_CURVE_LINEAR) return v0 + (v1 - v0) * (time - k0.time) / (k1.time - k0.time);
    const float* c = k0.bezier[value];
    const float s = BezierParameter(k0.time, c[0], c[2], k1.time, time), u = 1 - s;
    return u * u * u * v0 + 3 * u * u * s * c[1] + 3 * u * s * s * c[3] + s * s * s * v1;
}

} // namespace

void spAnimation_apply(const spAnimation* self, spSkeleton* skeleton, float lastTime, float time, bool loop,
                       KitVector<spEvent*>* events, float alpha, spMixBlend blend, spMixDirection direction) {
    if (loop && self->duration > 0) {
        time = std::fmod(time, self->duration);
        if (lastTime > 0) lastTime = std::fmod(lastTime, self->duration);
    }
    const Pose pose{skeleton, time, alpha, blend, direction};
    for (const spTimeline* t : self->timelines) {
        if (t->type == SP_TIMELINE_EVENT) {
            if (!events) continue;
            if (loop && lastTime > time) {
                // Wrapped: the rest of the last loop, then the new one from its start.
                CollectEvents(t, lastTime, self->duration, events);
                CollectEvents(t, -1, time, events);
            } else {
                CollectEvents(t, lastTime, time, events);
            }
            continue;
        }
        ApplyTimeline(t, pose);
    }
}

spAnimationStateData* spAnimationStateData_create(spSkeletonData* data) {
    spAnimationStateData* self = Kit_New<spAnimationStateData>();
    self->skeletonData = data;
    return self;
}

void spAnimationStateData_dispose(spAnimationStateData* self) { Kit_Delete(self); }

void spAnimationStateData_setMix(spAnimationStateData* self, spAnimation* from, spAnimation* to, float duration) {
    for (auto& pair : self->mixes)
        if (pair.from == from && pair.to == to) {
            pair.duration = duration;
            return;
        }
    self->mixes.push_back({from, to, duration});
}

void spAnimationStateData_setMixByName(spAnimationStateData* self, const char* from, const char* to, float duration) {
    spAnimation* a = spSkeletonData_findAnimation(self->skeletonData, from);
    spAnimation* b = spSkeletonData_findAnimation(self->skeletonData, to);
    if (a && b) spAnimationStateData_setMix(self, a, b, duration);
}

float spAnimationStateData_getMix(const spAnimationStateData* self, const spAnimation* from, const spAnimation* to) {
    for (const auto& pair : self->mixes)
        if (pair.from == from && pair.to == to) return pair.duration;
    return self->defaultMix;
}

namespace {

float spTrackEntry_getAnimationTime(const spTrackEntry* self) {
    const float duration = self->animation ? self->animation->duration : 0;
    if (self->loop) return duration > 0 ? std::fmod(self->trackTime, duration) : 0;
    return std::min(self->trackTime, duration);
}

} // namespace

spAnimationState* spAnimationState_create(spAnimationStateData* data) {
    spAnimationState* self = Kit_New<spAnimationState>();
    self->data = data;
    return self;
}

void spAnimationState_dispose(spAnimationState* self) {
    if (!self) return;
    spAnimationState_clearTracks(self);
    Kit_Delete(self);
}

spTrackEntry* spAnimationState_getCurrent(const spAnimationState* self, int trackIndex) {
    if (trackIndex < 0 || size_t(trackIndex) >= self->tracks.size()) return nullptr;
    return self->tracks[size_t(trackIndex)];
}

spTrackEntry* spAnimationState_setAnimation(spAnimationState* self, int trackIndex, spAnimation* animation, bool loop) {
    if (!animation || trackIndex < 0) return nullptr;
    if (size_t(trackIndex) >= self->tracks.size()) self->tracks.resize(size_t(trackIndex) + 1, nullptr);
    spTrackEntry* entry = Kit_New<spTrackEntry>();
    entry->animation = animation;
    entry->loop = loop;
    entry->trackIndex = trackIndex;
    spTrackEntry*& slot = self->tracks[size_t(trackIndex)];
    if (spTrackEntry* current = slot) {
        const float mix = spAnimationStateData_getMix(self->data, current->animation, animation);
        if (mix > 0) {
            entry->mixingFrom = current;
            entry->mixDuration = mix;
            Notify(self, SP_ANIMATION_INTERRUPT, current);
        } else {
            DisposeEntry(self, current);
        }
    }
    slot = entry;
    Notify(self, SP_ANIMATION_START, entry);
    return entry;
}

spTrackEntry* spAnimationState_setAnimationByName(spAnimationState* self, int trackIndex, const char* name, bool loop) {
    return spAnimationState_setAnimation(self, trackIndex,
                                         spSkeletonData_findAnimation(self->data->skeletonData, name), loop);
}

spTrackEntry* spAnimationState_setEmptyAnimation(spAnimationState* self, int trackIndex, float mixDuration) {
    if (trackIndex < 0) return nullptr;
    if (size_t(trackIndex) >= self->tracks.size()) self->tracks.resize(size_t(trackIndex) + 1, nullptr);
    spTrackEntry* entry = Kit_New<spTrackEntry>();
    entry->animation = &EmptyAnimation();
    entry->trackIndex = trackIndex;
    spTrackEntry*& slot = self->tracks[size_t(trackIndex)];
    if (slot && mixDuration > 0) {
        entry->mixingFrom = slot;
        entry->mixDuration = mixDuration;
        Notify(self, SP_ANIMATION_INTERRUPT, slot);
    } else {
        DisposeEntry(self, slot);
    }
    slot = entry;
    Notify(self, SP_ANIMATION_START, entry);
    return entry;
}

void spAnimationState_clearTrack(spAnimationState* self, int trackIndex) {
    if (trackIndex < 0 || size_t(trackIndex) >= self->tracks.size()) return;
    spTrackEntry* entry = self->tracks[size_t(trackIndex)];
    self->tracks[size_t(trackIndex)] = nullptr;
    DisposeEntry(self, entry);
}

namespace {

void spAnimationState_clearTracks(spAnimationState* self) {
    for (size_t i = 0; i < self->tracks.size(); ++i) spAnimationState_clearTrack(self, int(i));
    self->tracks.clear();
}

} // namespace

void spAnimationState_update(spAnimationState* self, float delta) {
    if (!(delta > 0)) delta = 0;
    delta *= self->timeScale;
    for (spTrackEntry* entry : self->tracks) {
        for (spTrackEntry* e = entry; e; e = e->mixingFrom) {
            e->trackTime += delta * e->timeScale;
            if (e->mixingFrom) e->mixTime += delta;
        }
    }
}

bool spAnimationState_apply(spAnimationState* self, spSkeleton* skeleton) {
    bool applied = false;
    for (size_t i = 0; i < self->tracks.size(); ++i) {
        spTrackEntry* entry = self->tracks[i];
        if (!entry) continue;
        applied = true;
        if (i == 0) {
            ResetChain(entry, skeleton);
            ApplyChain(self, entry, skeleton, 1, SP_MIX_BLEND_ADD, SP_MIX_DIRECTION_IN);
        } else {
            ApplyChain(self, entry, skeleton, 1, SP_MIX_BLEND_REPLACE, SP_MIX_DIRECTION_IN);
        }
        // A finished fade lets go of what it faded from (and of all that one still faded from) once it has been
        // posed at its end, so what only the old side animated is back at the setup pose.
        for (spTrackEntry* e = self->tracks[i]; e; e = e->mixingFrom) {
            if (e->mixingFrom && e->mixTime >= e->mixDuration) {
                DisposeEntry(self, e->mixingFrom);
                e->mixingFrom = nullptr;
                break;
            }
        }
    }
    return applied;
}
