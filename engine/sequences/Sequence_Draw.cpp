#include "sequences/Sequence_Draw.h"

#include "assets/CFontTQ.h"
#include "assets/CSprite.h"
#include "assets/NineSlice.h"
#include "assets/Sprite_Table.h"
#include "objects/CInstance.h"
#include "particles/Particle_Draw.h"
#include "render/GR_TexturedQuads.h"
#include "render/GR_WorldScope.h"
#include "render/RenderStateManager.h"
#include "render/StateManagerM.h"
#include "rooms/CLayer.h"
#include "rooms/CLayerElement.h"
#include "rooms/Layer_Draw.h"
#include "rooms/Room_Hooks.h"
#include "rooms/TextFrame.h"
#include "sequences/Sequence_Evaluate.h"
#include "sequences/Sequence_Manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kInstanceDrawnMask = INSTANCE_DRAWN_BY_SEQUENCE | INSTANCE_VISIBLE;
constexpr uint32_t kInstanceGoneMask = INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | 0x100000;

// The sprites the element's tracks draw into the batch one after another share what the batch, the view and the
// depth say of them; anything else drawn between them may change that, and a new run is taken.
class SpriteRun {
public:
    GR_WorldQuadRun& Now()
    {
        if (!m_current) {
            m_run = GR_WorldQuadRun_Begin();
            m_current = true;
        }
        return m_run;
    }
    void Break() { m_current = false; }

private:
    GR_WorldQuadRun m_run{};
    bool m_current = false;
};

struct DrawContext {
    CLayer* layer;
    CLayerSequenceElement* element;
    CSequenceInstance* instance;
    SpriteRun* sprites;
};

struct Heads {
    float head;
    float previous;
    float direction;
};

void DrawTrackList(const DrawContext& c, TrackEvalNode* nodes, const Heads& h, CSequenceBaseTrack* first,
                   CSequence* sequence, const Matrix4& outer);

// A transform of the plane alone, as the tracks' own matrices are: rows 0 and 1 turn and scale x and y, row 3 moves
// them, and z passes through (the other entries exactly those of the identity, bit for bit).
bool IsPlaneMatrix(const Matrix4& a)
{
    static constexpr float kRow2[4] = {0, 0, 1, 0}, kZeros[2] = {0, 0}, kRow3End[2] = {0, 1};
    const float* m = a.m;
    return std::memcmp(m + 2, kZeros, sizeof kZeros) == 0 && std::memcmp(m + 6, kZeros, sizeof kZeros) == 0 &&
           std::memcmp(m + 8, kRow2, sizeof kRow2) == 0 && std::memcmp(m + 14, kRow3End, sizeof kRow3End) == 0;
}

// local x outer. A plane matrix's product leaves out the terms its zeros and ones make: the same values but for the
// sign of a zero.
Matrix4 Under(const Matrix4& local, const Matrix4& outer)
{
    Matrix4 world;
    if (!IsPlaneMatrix(local)) {
        Matrix_Multiply(&world, local, outer);
        return world;
    }
    const float* l = local.m;
    const float* o = outer.m;
    for (int column = 0; column < 4; ++column) {
        world.m[column] = l[0] * o[column] + l[1] * o[4 + column];
        world.m[4 + column] = l[4] * o[column] + l[5] * o[4 + column];
        world.m[8 + column] = o[8 + column];
        world.m[12 + column] = l[12] * o[column] + l[13] * o[4 + column] + o[12 + column];
    }
    return world;
}

// The world matrix a scope of the local matrix would set under the outer one: local itself under the identity.
Matrix4 WorldOf(const Matrix4& local, const Matrix4& outer)
{
    return Matrix_IsIdentity(outer) ? local : Under(local, outer);
}

// --- the colour rule

struct Tint {
    uint32_t colour;
    float alpha;
};

// Colours that leave the element's blend as it is: a multiply of 1 and an add of 0 in every channel, bit for bit.
bool PlainColours(const TrackEvalNode& node)
{
    static constexpr float kOnes[4] = {1, 1, 1, 1}, kZeros[4] = {0, 0, 0, 0};
    return std::memcmp(node.colourMultiply, kOnes, sizeof kOnes) == 0 &&
           std::memcmp(node.colourAdd, kZeros, sizeof kZeros) == 0;
}

Tint TintOf(const DrawContext& c, const TrackEvalNode& node, bool raiseNegativeAlpha)
{
    const uint32_t blend = uint32_t(c.element->image_blend);
    if (PlainColours(node)) {
        float alpha = std::min(1.0f, c.element->image_alpha);
        if (raiseNegativeAlpha)
            alpha = std::max(alpha, 0.0f);
        return {blend & 0xFFFFFF, alpha};
    }
    uint32_t colour = 0;
    for (int channel = 0; channel < 3; ++channel) {
        const float byte = float((blend >> (8 * channel)) & 0xFF);
        const float value = std::min(255.0f, std::max(0.0f, (node.colourMultiply[channel] + node.colourAdd[channel]) * byte));
        colour |= uint32_t(value) << (8 * channel);
    }
    float alpha = std::min(1.0f, (node.colourMultiply[3] + node.colourAdd[3]) * c.element->image_alpha);
    if (raiseNegativeAlpha)
        alpha = std::max(alpha, 0.0f);
    return {colour, alpha};
}

// --- graphic tracks

// Sprite frames per sequence frame.
float FrameRate(const CSprite& sprite, const CSequence* inner, const CSequence& outer)
{
    const float outerSpeed = outer.m_playbackSpeed;
    if (inner) {
        const float divisor = outerSpeed != 0 ? outerSpeed : 1.0f;
        if (inner->m_playbackSpeedType == 1)
            return inner->m_playbackSpeed * float(Room_FramesPerSecond() / divisor);
        return inner->m_playbackSpeed / divisor;
    }
    if (sprite.playbackSpeedType == 1)
        return sprite.playbackSpeed;
    return outerSpeed != 0 ? sprite.playbackSpeed / outerSpeed : sprite.playbackSpeed;
}

// The frame a sprite playing its own sequence shows at position p; -1 when no key holds it.
int32_t OwnSequenceFrame(const CSequence& inner, float p, const Heads& h)
{
    float head = p;
    float direction = h.previous > h.head ? -1.0f : 1.0f;
    bool finished = false, wrapped = false;
    inner.WrapHeadPosition(&head, &direction, &finished, &wrapped);
    const CSequenceBaseTrack* first = inner.m_tracks.first;
    if (!first || first->m_type != TRACK_SPRITE_FRAMES || !first->m_store)
        return 0;
    const CKeyFrameStore* store = first->m_store;
    const CKeyframe* keyframe = store->At(store->FindKeyframeAt(head, inner.m_length));
    const CTrackKeyBase* key = keyframe ? keyframe->GetFirstChannel() : nullptr;
    return key && key->m_keyType == KEY_SPRITE_FRAMES ? static_cast<const CIndexTrackKey*>(key)->index : -1;
}

// A frame number wrapped into [0, frames): the remainder above, frames - (k mod frames) below.
int32_t WrapFrame(int32_t frame, int32_t frames)
{
    if (frame >= frames)
        return frame % frames;
    if (frame < 0) {
        const int32_t k = int32_t(-int64_t(frame) % frames);
        return k == 0 ? 0 : frames - k;
    }
    return frame;
}

int32_t GraphicFrame(const CSprite& sprite, const TrackEvalNode& node, const CKeyFrameStore& store, int32_t keyIndex,
                     const Heads& h, const CSequence& outer)
{
    const int32_t frames = sprite.numFrames;
    if (frames < 2)
        return 0;
    const CKeyframe* keyframe = store.At(keyIndex);
    const float length = store.GetKeyLength(keyIndex, outer.m_length);
    const float t = std::min(std::max(h.head, keyframe->m_frame), keyframe->m_frame + length) - keyframe->m_frame;
    const CSequence* inner = Sprite_OwnSequence(&sprite);
    const float rate = FrameRate(sprite, inner, outer);
    float position = rate * t;
    if ((node.flags & EVALNODE_IMAGE_SPEED) && node.imagePosition >= 0)
        position = node.imagePosition * rate;
    if (node.flags & EVALNODE_IMAGE_INDEX)
        return std::clamp(int32_t(std::trunc(node.imageindex)), 0, frames - 1);
    if (inner)
        return OwnSequenceFrame(*inner, position, h);
    // Toward zero: the conversion truncates what the clamp to whole bounds leaves.
    if (!std::isfinite(position))
        return 0;
    return WrapFrame(int32_t(std::clamp(position, -2147483520.0f, 2147483520.0f)), frames);
}

void DrawGraphic(const DrawContext& c, CSequenceBaseTrack* track, const TrackEvalNode& node, const Heads& h,
                 const CSequence& sequence, const Matrix4& world)
{
    const CKeyFrameStore* store = track->GetKeyframeStore();
    int32_t keyIndex = -1;
    const CSprite* sprite = nullptr;
    if (node.graphicHead == h.head && node.graphicEdit == SequenceEditCounter()) {
        // Nothing that decides the key has been written since the step looked it up at this head; sprite ids can
        // be deleted or replaced without an edit, so the sprite is asked for again.
        keyIndex = node.graphicKey;
        sprite = Sprite_Data(node.graphicSprite);
    } else {
        keyIndex = store ? store->FindKeyframeAt(h.head, sequence.m_length) : -1;
        int32_t index = -1;
        sprite = SequenceGraphicKey_Sprite(store ? store->At(keyIndex) : nullptr, &index);
    }
    if (!sprite || !store)
        return;
    const int32_t frame = GraphicFrame(*sprite, node, *store, keyIndex, h, sequence);
    if (frame < 0)
        return;
    const Tint tint = TintOf(c, node, true);
    float originX = float(sprite->xoffset), originY = float(sprite->yoffset);
    float sx = 1, sy = 1;
    const float* m = node.matrix.m;
    const bool nineSlice = sprite->nineSlice && sprite->nineSlice->enabled;
    const float nodeSx = nineSlice ? std::hypot(m[0], m[1]) : 1, nodeSy = nineSlice ? std::hypot(m[4], m[5]) : 1;
    if (nineSlice && (std::fabs(nodeSx - 1) > 0.001f || std::fabs(nodeSy - 1) > 0.001f)) {
        // The slices keep their border size: the scale leaves the matrix and goes to the sprite.
        sx = nodeSx;
        sy = nodeSy;
        originX *= sx;
        originY *= sy;
        Matrix4 unscaledWorld = world;
        for (int i = 0; i < 4; ++i) {
            unscaledWorld.m[i] /= sx;
            unscaledWorld.m[4 + i] /= sy;
        }
        c.sprites->Break();
        GR_WorldScope unscaled(unscaledWorld, true);
        sprite->Draw(float(frame), originX + c.layer->xoffset, originY + c.layer->yoffset, sx, sy, 0, tint.colour,
                     tint.alpha);
        return;
    }
    const float x = originX + c.layer->xoffset, y = originY + c.layer->yoffset;
    // The quad placed by the track's world matrix here saves setting and restoring that matrix for every sprite.
    if (sprite->DrawUnder(c.sprites->Now(), frame, x, y, tint.colour, tint.alpha, world))
        return;
    c.sprites->Break();
    GR_WorldScope placed(world, true);
    sprite->Draw(float(frame), x, y, sx, sy, 0, tint.colour, tint.alpha);
}

// --- text, instance and particle tracks

void DrawText(const DrawContext& c, CSequenceBaseTrack* track, const TrackEvalNode& node, const Heads& h,
              const CSequence& sequence)
{
    const CKeyframe* keyframe = SequenceTrack_KeyframeAt(track, h.head, sequence.m_length);
    const CTrackKeyBase* key = keyframe ? keyframe->GetFirstChannel() : nullptr;
    if (!key || key->m_keyType != KEY_TEXT)
        return;
    const auto* text = static_cast<const CTextTrackKey*>(key);
    if (!text->text)
        return;
    const bool sized = node.valueMask & Parameter_Bit(PARAM_FRAME_SIZE);
    const float width = sized ? std::trunc(node.frameSizeX) : -1, height = sized ? std::trunc(node.frameSizeY) : -1;
    auto spacing = [&](int32_t id, float value) { return node.valueMask & Parameter_Bit(id) ? value : 0.0f; };
    const Tint tint = TintOf(c, node, false);
    const TextEffectRecord& e = node.textEffects;
    const FontEffectParams effects{e.effectsEnabled, e.thickness,      e.coreColour,      e.coreAlpha,
                                   e.glowEnabled,    e.glowStart,      e.glowEnd,         e.glowColour,
                                   e.glowAlpha,      e.outlineEnabled, e.outlineDist,     e.outlineColour,
                                   e.outlineAlpha,   e.dropShadowEnabled, e.shadowSoftness, e.shadowOffsetX,
                                   e.shadowOffsetY,  e.shadowColour,   e.shadowAlpha};
    TextFrame_Draw(text->text, text->fontIndex, tint.colour, tint.alpha, width, height, uint32_t(text->alignment),
                   text->wrap != 0, text->wrapMode, spacing(PARAM_CHARACTER_SPACING, node.characterSpacing),
                   spacing(PARAM_LINE_SPACING, node.lineSpacing), spacing(PARAM_PARAGRAPH_SPACING, node.paragraphSpacing),
                   &effects, false);
}

void DrawInstances(const DrawContext& c, CSequenceBaseTrack* track, const Heads& h, const CSequence& sequence)
{
    CKeyframe* keyframe = SequenceTrack_KeyframeAt(track, h.head, sequence.m_length);
    if (!keyframe)
        return;
    SequencePathScope keyframeOnPath(keyframe);
    // Instances draw in room space.
    GR_WorldScope roomSpace(Matrix_Identity(), true);
    for (auto [channel, key] : *keyframe->m_channels) {
        if (!key)
            continue;
        SequencePathScope keyOnPath(key);
        auto entry = c.instance->m_trackInstances.find(SequencePath_Key());
        CInstance* instance =
            entry != c.instance->m_trackInstances.end() ? Instance_FindById(entry->second.instance) : nullptr;
        if (!instance || (instance->m_Instflags & kInstanceDrawnMask) != kInstanceDrawnMask ||
            (instance->m_Instflags & kInstanceGoneMask))
            continue;
        Layer_DrawInstance(instance);
    }
}

void DrawParticles(const DrawContext& c, const TrackEvalNode& node)
{
    auto entry = c.instance->m_trackParticles.find(SequencePath_Key());
    if (entry == c.instance->m_trackParticles.end() || entry->second.system == -1)
        return;
    const Tint tint = TintOf(c, node, false);
    ParticleSystem_Draw(entry->second.system, tint.colour, tint.alpha);
}

// --- nested sequences

void DrawSequence(const DrawContext& c, TrackEvalNode* nodes, const Heads& h, CSequence* sequence, bool nested,
                  const Matrix4& world);

void DrawNested(const DrawContext& c, CSequenceBaseTrack* track, const TrackEvalNode& node, const Heads& h,
                CSequence& outer, const Matrix4& world)
{
    CKeyFrameStore* store = track->GetKeyframeStore();
    const int32_t keyIndex = store ? store->FindKeyframeAt(h.head, outer.m_length) : -1;
    CKeyframe* keyframe = store ? store->At(keyIndex) : nullptr;
    CTrackKeyBase* key = keyframe ? keyframe->GetFirstChannel() : nullptr;
    if (!key || key->m_keyType != KEY_SEQUENCE)
        return;
    CSequence* nested = CSequenceManager::GetSequenceFromID(static_cast<CIndexTrackKey*>(key)->index);
    if (!nested || SequencePath_Contains(nested))
        return;
    SequencePathScope keyframeOnPath(keyframe), keyOnPath(key), nestedOnPath(nested);
    const float t = keyframe->m_frame;
    const CKeyframe* after = store->At(keyIndex + 1);
    const float span = keyframe->m_stretch ? (after ? after->m_frame : outer.m_length) - t : keyframe->m_length;
    const float whole = std::trunc(h.head);
    if (!(t <= whole && whole < t + span))
        return;
    float rate = 1;
    if (outer.m_playbackSpeed != 0)
        rate = outer.m_playbackSpeedType == 0 ? nested->m_playbackSpeed / outer.m_playbackSpeed
                                              : nested->m_playbackSpeed;
    if (node.flags & EVALNODE_IMAGE_SPEED)
        rate *= node.imagespeed;
    auto local = [&](float head) { return (std::min(std::max(head, t), t + span - 1) - t) * rate; };
    Heads inner{local(h.head), local(h.previous), h.head < h.previous ? -1.0f : 1.0f};
    bool finished = false, wrapped = false;
    nested->WrapHeadPosition(&inner.head, &inner.direction, &finished, &wrapped);
    DrawSequence(c, node.firstChild, inner, nested, true, world);
}

// --- clip masks

int32_t g_clipDepth = 0;

// The render states of a clip mask, pushed on entry and popped on every way out.
class ClipStates {
public:
    ClipStates() { RenderStateManager::PushStates(); }
    ~ClipStates() { RenderStateManager::PopStates(false); }
    ClipStates(const ClipStates&) = delete;
    ClipStates& operator=(const ClipStates&) = delete;
};

// The depth raised for as long as the scope lives.
class ClipDepth {
public:
    ClipDepth() { ++g_clipDepth; }
    ~ClipDepth() { --g_clipDepth; }
    ClipDepth(const ClipDepth&) = delete;
    ClipDepth& operator=(const ClipDepth&) = delete;
};

void SetStates(std::initializer_list<std::pair<uint32_t, uint32_t>> states)
{
    for (auto [kind, value] : states)
        RenderStateManager::SetRenderState(kind, value);
}

// Stencil writes only, where the drawn alpha is above 0.
void MaskWrites(uint32_t passOperation)
{
    SetStates({{kRS_AlphaTestEnable, 1},
               {kRS_AlphaFunc, 5},
               {kRS_AlphaRef, 0},
               {kRS_StencilEnable, 1},
               {kRS_StencilFunc, 3},
               {kRS_ColourWriteEnable, 0},
               {kRS_ZWriteEnable, 0},
               {kRS_StencilPass, passOperation}});
}

void DrawClipMask(const DrawContext& c, CSequenceBaseTrack* clip, TrackEvalNode& node, const Heads& h,
                  CSequence* sequence, const Matrix4& world)
{
    CSequenceBaseTrack *mask = nullptr, *subject = nullptr;
    TrackEvalNode *maskNode = nullptr, *subjectNode = nullptr;
    TrackEvalNode* child = node.firstChild;
    for (CSequenceBaseTrack* track = clip->m_subTracks.first; track && !(mask && subject); track = track->m_next) {
        if (!SequenceTrack_OwnsNode(track))
            continue;
        if (!child)
            break;
        if (track->m_type == TRACK_CLIPMASK_MASK && !mask) {
            mask = track;
            maskNode = child;
        } else if (track->m_type == TRACK_CLIPMASK_SUBJECT && !subject) {
            subject = track;
            subjectNode = child;
        }
        child = child->next;
    }
    if (!mask || !subject)
        return;
    auto drawPart = [&](CSequenceBaseTrack* part, TrackEvalNode* partNode) {
        SequencePathScope onPath(part);
        DrawTrackList(c, partNode->firstChild, h, part->m_subTracks.first, sequence, world);
    };
    ClipStates states;
    MaskWrites(7);
    RenderStateManager::SetRenderState(kRS_StencilRef, uint32_t(g_clipDepth));
    {
        ClipDepth deeper;
        drawPart(mask, maskNode);
    }
    for (uint32_t kind : {kRS_ColourWriteEnable, kRS_ZWriteEnable, kRS_AlphaTestEnable, kRS_AlphaRef, kRS_AlphaFunc})
        RenderStateManager::SetRenderState(kind, RenderStateManager::PeekPrevState(kind));
    SetStates({{kRS_StencilRef, uint32_t(g_clipDepth + 1)}, {kRS_StencilPass, 1}});
    drawPart(subject, subjectNode);
    MaskWrites(8);
    ClipDepth deeper;
    drawPart(mask, maskNode);
}

// --- the walk

// The track's world matrix is passed down, not set: only the kinds that draw through the renderer's world matrix
// (text and particles, and sprites the batch cannot place itself) set it, for their own draw.
void DrawOwn(const DrawContext& c, CSequenceBaseTrack* track, TrackEvalNode& node, const Heads& h, CSequence* sequence,
             const Matrix4& world)
{
    switch (track->m_type) {
    case TRACK_GRAPHIC: DrawGraphic(c, track, node, h, *sequence, world); return; // the sprites' run goes on
    case TRACK_SEQUENCE: DrawNested(c, track, node, h, *sequence, world); break;
    case TRACK_CLIPMASK: DrawClipMask(c, track, node, h, sequence, world); break;
    case TRACK_INSTANCE: DrawInstances(c, track, h, *sequence); break;
    case TRACK_TEXT: {
        GR_WorldScope placed(world, true);
        DrawText(c, track, node, h, *sequence);
        break;
    }
    case TRACK_PARTICLE: {
        GR_WorldScope placed(world, true);
        DrawParticles(c, node);
        break;
    }
    default: break;
    }
    // What the other kinds draw (and the scripts of the instances they draw) may change what the sprites' run took.
    c.sprites->Break();
}

void DrawTrackList(const DrawContext& c, TrackEvalNode* nodes, const Heads& h, CSequenceBaseTrack* first,
                   CSequence* sequence, const Matrix4& outer)
{
    const bool outerIsIdentity = Matrix_IsIdentity(outer);
    TrackEvalNode* node = nodes;
    for (CSequenceBaseTrack* track = first; track; track = track->m_next) {
        if (!SequenceTrack_OwnsNode(track))
            continue;
        TrackEvalNode* own = node;
        node = node ? node->next : nullptr;
        if (!own || !track->IsVisible() || track->m_type == TRACK_CLIPMASK_MASK ||
            track->m_type == TRACK_CLIPMASK_SUBJECT)
            continue;
        const Matrix4 world = outerIsIdentity ? own->matrix : Under(own->matrix, outer);
        // A clip mask draws its own sub-tracks; value tracks have nothing to draw, nor sub-tracks without nodes.
        const bool descends = track->m_type != TRACK_CLIPMASK && track->m_type != TRACK_SEQUENCE && own->firstChild &&
                              SequenceTrackList_HasNodes(track->m_subTracks.first);
        // A sprite alone reads nothing of the evaluation path.
        if (track->m_type == TRACK_GRAPHIC && !descends) {
            DrawGraphic(c, track, *own, h, *sequence, world);
            continue;
        }
        SequencePathScope onPath(track);
        DrawOwn(c, track, *own, h, sequence, world);
        if (descends)
            DrawTrackList(c, own->firstChild, h, track->m_subTracks.first, sequence, world);
    }
}

void DrawSequence(const DrawContext& c, TrackEvalNode* nodes, const Heads& h, CSequence* sequence, bool nested,
                  const Matrix4& world)
{
    if (nested || (sequence->m_xorigin == 0 && sequence->m_yorigin == 0)) {
        DrawTrackList(c, nodes, h, sequence->m_tracks.first, sequence, world);
        return;
    }
    Matrix4 origin = Matrix_Identity();
    origin.m[12] = -sequence->m_xorigin;
    origin.m[13] = -sequence->m_yorigin;
    DrawTrackList(c, nodes, h, sequence->m_tracks.first, sequence, WorldOf(origin, world));
}

Matrix4 ElementTransform(const CLayerSequenceElement& e)
{
    return TrackEvalNode::LocalMatrix(e.x, e.y, e.image_xscale, e.image_yscale, e.image_angle, 0, 0);
}

} // namespace

void Layer_DrawSequenceElement(CLayer* layer, CLayerSequenceElement* element)
{
    CSequenceManager::UpdateElement(element, true);
    CSequenceInstance* instance = CSequenceManager::GetInstanceFromID(element->seq_instance_id);
    CSequence* sequence = instance ? CSequenceManager::GetSequenceFromID(instance->m_sequence) : nullptr;
    if (!sequence || !instance->m_activeTracks || SequencePath_Contains(sequence))
        return;
    SpriteRun sprites;
    const DrawContext c{layer, element, instance, &sprites};
    const Heads h{instance->m_headPosition, instance->m_lastHeadPosition, instance->m_headDirection};
    const bool atRest = element->x == 0 && element->y == 0 && element->image_angle == 0 &&
                        element->image_xscale == 1 && element->image_yscale == 1;
    SequencePathScope onPath(sequence);
    const Matrix4 outer = *GR_Matrix_Ptr(kMatrixWorld);
    DrawSequence(c, instance->m_activeTracks, h, sequence, false,
                 atRest ? outer : WorldOf(ElementTransform(*element), outer));
}
