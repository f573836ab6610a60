/*
 * Works out what a sequence's tracks look like at one playing head. Sequence_EvaluateTrackList
 * walks the tracks and, in step with them, a tree of TrackEvalNode objects that it creates on
 * demand and keeps between visits. For each track it reads the parameter sub-tracks into the node,
 * runs the step of the track's kind, builds the node's matrix, takes over the parent's values and
 * then descends, so a parent is finished before its children read it. Parameter values come from
 * point lists built from keyframes, which are rebuilt when the keys change. Edit and change
 * counters let a visit skip work whose result would be the same.
 */
#include "sequences/Sequence_Evaluate.h"

#include "assets/CSprite.h"
#include "assets/GR_Text.h"
#include "assets/Sprite_Table.h"
#include "core/Console.h"
#include "core/GC.h"
#include "sequences/AnimCurve.h"
#include "sequences/Sequence_Audio.h"
#include "sequences/Sequence_NodeScript.h"
#include "sequences/Sequence_TrackSteps.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <strings.h>

namespace {

bool SequenceTrack_GetLinkedColour(CSequenceBaseTrack* track, float t, float length, uint32_t* out);

void CAnimCurve_AddPointsToTrack(CAnimCurve* curve, CSequenceParameterTrack* track, int32_t curveChannel,
                                 int32_t trackChannel, float start, float duration, float scale);

// --- parameters: where each id's channels go in a node

using FieldOf = float* (*)(TrackEvalNode& node, int32_t channel);

// Ties a parameter id to the floats it fills: channel c of the parameter track goes to the float
// that field returns for c, with c running from 0 to channels - 1.
struct RealParameter {
    int32_t id;
    int32_t channels;
    // Returns a pointer into the node, so the caller can leave the old value alone when a channel
    // has nothing to give.
    FieldOf field;
};

const RealParameter kRealParameters[] = {
    {PARAM_GAIN, 1, [](TrackEvalNode& n, int32_t) { return &n.gain; }},
    {PARAM_PITCH, 1, [](TrackEvalNode& n, int32_t) { return &n.pitch; }},
    {PARAM_FALLOFF, 3, [](TrackEvalNode& n, int32_t c) { return &n.falloff[c]; }},
    {PARAM_ROTATION, 1, [](TrackEvalNode& n, int32_t) { return &n.rotation; }},
    {PARAM_POSITION, 2, [](TrackEvalNode& n, int32_t c) { return c == 0 ? &n.posx : &n.posy; }},
    {PARAM_SCALE, 2, [](TrackEvalNode& n, int32_t c) { return c == 0 ? &n.scalex : &n.scaley; }},
    {PARAM_ORIGIN, 2, [](TrackEvalNode& n, int32_t c) { return c == 0 ? &n.xorigin : &n.yorigin; }},
    {PARAM_IMAGE_SPEED, 1, [](TrackEvalNode& n, int32_t) { return &n.imagespeed; }},
    {PARAM_IMAGE_INDEX, 1, [](TrackEvalNode& n, int32_t) { return &n.imageindex; }},
    {PARAM_FRAME_SIZE, 2, [](TrackEvalNode& n, int32_t c) { return c == 0 ? &n.frameSizeX : &n.frameSizeY; }},
    {PARAM_CHARACTER_SPACING, 1, [](TrackEvalNode& n, int32_t) { return &n.characterSpacing; }},
    {PARAM_LINE_SPACING, 1, [](TrackEvalNode& n, int32_t) { return &n.lineSpacing; }},
    {PARAM_PARAGRAPH_SPACING, 1, [](TrackEvalNode& n, int32_t) { return &n.paragraphSpacing; }},
    {PARAM_TEXT_THICKNESS, 1, [](TrackEvalNode& n, int32_t) { return &n.textEffects.thickness; }},
    {PARAM_TEXT_GLOW_START, 1, [](TrackEvalNode& n, int32_t) { return &n.textEffects.glowStart; }},
    {PARAM_TEXT_GLOW_END, 1, [](TrackEvalNode& n, int32_t) { return &n.textEffects.glowEnd; }},
    {PARAM_TEXT_OUTLINE_DIST, 1, [](TrackEvalNode& n, int32_t) { return &n.textEffects.outlineDist; }},
    {PARAM_TEXT_SHADOW_SOFTNESS, 1, [](TrackEvalNode& n, int32_t) { return &n.textEffects.shadowSoftness; }},
    {PARAM_TEXT_SHADOW_OFFSET, 2,
     [](TrackEvalNode& n, int32_t c) { return c == 0 ? &n.textEffects.shadowOffsetX : &n.textEffects.shadowOffsetY; }},
};

// A colour word as four floats: red, green, blue, alpha, each byte / 255.
void Unpack(uint32_t word, float out[4])
{
    // The lowest byte comes first: 0xFF0000FF gives red 1, green 0, blue 0, alpha 1.
    for (int i = 0; i < 4; ++i)
        out[i] = float((word >> (8 * i)) & 0xFF) / 255.0f;
}

using ColourStore = void (*)(TrackEvalNode& node, bool read, uint32_t word);

// The store function is called even when no colour could be read; what a failed read leaves in the
// node is its decision, not the caller's.
struct ColourParameter {
    int32_t id;
    ColourStore store;
};

// A text-effect colour: the word and its alpha byte / 255.
template <uint32_t TextEffectRecord::*Colour, float TextEffectRecord::*Alpha>
void StoreTextColour(TrackEvalNode& node, bool read, uint32_t word)
{
    // With nothing read, the colour and alpha already in the node stay. The blend colours below
    // instead fall back to their neutral word: 0 for adding, 0xFFFFFFFF for multiplying.
    if (!read)
        return;
    node.textEffects.*Colour = word;
    node.textEffects.*Alpha = float(word >> 24) / 255.0f;
}

const ColourParameter kColourParameters[] = {
    {PARAM_COLOUR_ADD, [](TrackEvalNode& n, bool read, uint32_t word) { Unpack(read ? word : 0u, n.colourAdd); }},
    {PARAM_COLOUR_MULTIPLY,
     [](TrackEvalNode& n, bool read, uint32_t word) { Unpack(read ? word : 0xFFFFFFFFu, n.colourMultiply); }},
    {PARAM_TEXT_CORE_COLOUR, StoreTextColour<&TextEffectRecord::coreColour, &TextEffectRecord::coreAlpha>},
    {PARAM_TEXT_GLOW_COLOUR, StoreTextColour<&TextEffectRecord::glowColour, &TextEffectRecord::glowAlpha>},
    {PARAM_TEXT_OUTLINE_COLOUR, StoreTextColour<&TextEffectRecord::outlineColour, &TextEffectRecord::outlineAlpha>},
    {PARAM_TEXT_SHADOW_COLOUR, StoreTextColour<&TextEffectRecord::shadowColour, &TextEffectRecord::shadowAlpha>},
};

// A parameter track, or null for any other track.
CSequenceParameterTrack* AsParameterTrack(CSequenceBaseTrack* track)
{
    // The cast is made only after the type table confirms a parameter track; a type without an
    // entry gives null as well.
    const SequenceTrackTypeInfo* info = SequenceTrack_TypeInfo(track->m_type);
    return info && info->parameter ? static_cast<CSequenceParameterTrack*>(track) : nullptr;
}

// The rows of both tables by parameter id (ids are below 64): a look-up per parameter track and evaluation.
struct ParameterRows {
    const RealParameter* real[64] = {};
    const ColourParameter* colour[64] = {};
};

// Holds pointers into the two tables above, so those must stay static and be defined before it.
// Adding a parameter takes just a row in one of them, provided its id is below 64.
const ParameterRows kRowsById = [] {
    ParameterRows r;
    for (const RealParameter& row : kRealParameters)
        r.real[row.id] = &row;
    for (const ColourParameter& row : kColourParameters)
        r.colour[row.id] = &row;
    return r;
}();

// The last track of the link chain where it holds real values (a real or audio-effect track); null otherwise.
CSequenceParameterTrack* LinkedValues(CSequenceBaseTrack* track)
{
    // The end of the chain decides, not the track asked about: the values come from the track at
    // the far end of the link.
    CSequenceBaseTrack* end = track->GetLinkChainEnd();
    if (end->m_type != TRACK_REAL && end->m_type != TRACK_AUDIO_EFFECT)
        return nullptr;
    return static_cast<CSequenceParameterTrack*>(end);
}

// Parameter track P's value for the id, read through its link chain, into the node. Real ids read real tracks,
// colour ids colour tracks; any other track gives nothing.
void WriteParameter(TrackEvalNode& node, int32_t id, CSequenceBaseTrack* p, float head, float length)
{
    // The id indexes 64-entry arrays without a check. EvaluateParameters masks it with 63 first,
    // and another caller must do the same.
    const ParameterRows& rows = kRowsById;
    if (const RealParameter* row = rows.real[id]; row && p->m_type == TRACK_REAL) {
        // The chain is followed once for all the channels.
        CSequenceParameterTrack* values = LinkedValues(p);
        if (!values)
            return;
        for (int32_t c = 0; c < row->channels; ++c) {
            float value = 0;
            // A channel that gives nothing is skipped, so the float from the last evaluation stays
            // in the node; the other channels are still written.
            if (values->EvaluateIfEnabled(c, head, length, &value))
                *row->field(node, c) = value;
        }
    } else if (const ColourParameter* colour = rows.colour[id]; colour && p->m_type == TRACK_COLOUR) {
        uint32_t word = 0;
        const bool read = SequenceTrack_GetLinkedColour(p, head, length, &word);
        colour->store(node, read, word);
    }
}

// Whether WriteParameter gives the node the same values at every head: every channel it reads gives one value
// (GivesOneValue), or it writes nothing for an id no value of the node inherits.
bool WritesOneValue(int32_t id, CSequenceBaseTrack* p)
{
    // Tests the same cases in the same order as WriteParameter. A change to what that function
    // reads has to be made here too, or nodes would keep values that should have moved.
    const ParameterRows& rows = kRowsById;
    if (const RealParameter* row = rows.real[id]; row && p->m_type == TRACK_REAL) {
        CSequenceParameterTrack* values = LinkedValues(p);
        for (int32_t c = 0; values && c < row->channels; ++c) {
            if (!values->GivesOneValue(c))
                return false;
        }
        return values != nullptr;
    }
    if (rows.colour[id] && p->m_type == TRACK_COLOUR) {
        CSequenceBaseTrack* end = p->GetLinkChainEnd();
        if (end->m_type != TRACK_COLOUR)
            return false;
        for (int32_t c = 0; c < 4; ++c) {
            if (!static_cast<CSequenceParameterTrack*>(end)->GivesOneValue(c))
                return false;
        }
        return true;
    }
    return !rows.real[id] && !rows.colour[id];
}

// --- inheritance from the parent node

enum class Combine { Multiply, Add };

// How one value of a parent node goes into its child. Position, scale, rotation and origin have no
// row, because they reach the child through the matrices instead.
struct InheritedParameter {
    int32_t id;
    Combine combine;
    int32_t count;
    float* (*values)(TrackEvalNode& node);
};

const InheritedParameter kInherited[] = {
    {PARAM_GAIN, Combine::Multiply, 1, [](TrackEvalNode& n) { return &n.gain; }},
    {PARAM_PITCH, Combine::Multiply, 1, [](TrackEvalNode& n) { return &n.pitch; }},
    {PARAM_FALLOFF, Combine::Multiply, 3, [](TrackEvalNode& n) { return n.falloff; }},
    {PARAM_COLOUR_ADD, Combine::Add, 4, [](TrackEvalNode& n) { return n.colourAdd; }},
    {PARAM_COLOUR_MULTIPLY, Combine::Multiply, 4, [](TrackEvalNode& n) { return n.colourMultiply; }},
    {PARAM_IMAGE_SPEED, Combine::Multiply, 1, [](TrackEvalNode& n) { return &n.imagespeed; }},
    {PARAM_IMAGE_INDEX, Combine::Add, 1, [](TrackEvalNode& n) { return &n.imageindex; }},
};

void InheritFrom(TrackEvalNode& node, TrackEvalNode& parent)
{
    // Taken before the masks are merged below: it must say which values the child set itself.
    // Those combine with the parent's, while the others are copied. A gain of 0.5 under a parent's
    // 0.5 becomes 0.25, an image index of 2 under 3 becomes 5, and a child with no gain of its own
    // takes the 0.5 as it is.
    const uint64_t had = node.valueMask;
    for (const InheritedParameter& row : kInherited) {
        const uint64_t bit = Parameter_Bit(row.id);
        if (!(parent.valueMask & bit))
            continue;
        float* mine = row.values(node);
        const float* theirs = row.values(parent);
        for (int32_t i = 0; i < row.count; ++i) {
            if (!(had & bit))
                mine[i] = theirs[i];
            else if (row.combine == Combine::Multiply)
                mine[i] *= theirs[i];
            else
                mine[i] += theirs[i];
        }
    }
    // The child now counts the parent's values as its own, so they pass on to grandchildren even
    // through a node that sets none of them.
    node.valueMask |= parent.valueMask;
}

// --- the steps of the track kinds

using TrackStep = void (*)(const TrackVisit& visit);

void GraphicStep(const TrackVisit& v)
{
    // The reevaluated flag goes in as addOrigin. On a visit without a new evaluation the node's
    // origin already includes the sprite's offset, and adding it again would shift the sprite on
    // each visit.
    const CSprite* sprite = static_cast<CSequenceGraphicTrack*>(v.track)->Step(
        v.node, v.evaluation.head, v.evaluation.sequence->m_length, v.reevaluated);
    // Only a sprite that plays its own sequence has messages to queue.
    if (Sprite_OwnSequence(sprite))
        SequenceGraphicTrack_QueueSpriteMessages(v);
}

void TextStep(const TrackVisit& v)
{
    static_cast<CSequenceTextTrack*>(v.track)->Step(v.node, v.evaluation.head, v.evaluation.sequence->m_length,
                                                    v.reevaluated);
}

void NestedBefore(const TrackVisit& v)
{
    // The second argument tells the two calls apart: 0 before the node's matrix is built, 1 once
    // the accumulated matrix is ready.
    SequenceSequenceTrack_Step(v, 0);
}

void NestedAfter(const TrackVisit& v)
{
    SequenceSequenceTrack_Step(v, 1);
}

// A kind without a row has no step of its own: it gets its node and passes its transform to its sub-tracks.
struct TrackSteps {
    int32_t type;
    TrackStep beforeTransform;
    TrackStep afterTransform;
};
const TrackSteps kTrackSteps[] = {
    {TRACK_GRAPHIC, GraphicStep, nullptr},
    {TRACK_TEXT, TextStep, nullptr},
    {TRACK_SEQUENCE, NestedBefore, NestedAfter},
    {TRACK_INSTANCE, nullptr, SequenceInstanceTrack_Step},
    {TRACK_PARTICLE, nullptr, SequenceParticleTrack_Step},
    {TRACK_AUDIO, nullptr, SequenceAudioTrack_Step},
};

// The rows by track type (types are below 32): a look-up per visit.
struct StepsByType {
    const TrackSteps* rows[32] = {};
};

const StepsByType kStepsByType = [] {
    StepsByType table;
    for (const TrackSteps& steps : kTrackSteps)
        table.rows[steps.type] = &steps;
    return table;
}();

const TrackSteps* StepsOf(int32_t type)
{
    // A negative type or one past the table is treated like a kind without a row, so the walk
    // needs no check of its own.
    return type >= 0 && type < 32 ? kStepsByType.rows[type] : nullptr;
}

// --- matrices

// m = m x b.
void Append(Matrix4& m, const Matrix4& b)
{
    m = Matrix_Product(m, b);
}

bool SameBits(float a, float b)
{
    // Compares bits instead of values so that a NaN origin equals itself, where == would call it
    // changed on every visit, and so that 0 and -0, which can give different matrix bits, count as
    // different.
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

// --- parameter ids by name

struct ParameterName {
    const char* name;
    int32_t id;
};
// Several spellings may share an id, such as rotation and image_angle for 8. The look-up ignores
// case, so names that differ only in case need no second row.
const ParameterName kParameterNames[] = {
    {"gain", 5},
    {"pitch", 6},
    {"falloff", 7},
    {"rotation", 8},
    {"image_angle", 8},
    {"blend_add", 9},
    {"blend_multiply", 10},
    {"image_blend", 10},
    {"mask", 12},
    {"subject", 13},
    {"position", 14},
    {"scale", 15},
    {"origin", 16},
    {"image_speed", 17},
    {"image_index", 18},
    {"frameSize", 20},
    {"frame_size", 20},
    {"characterSpacing", 21},
    {"character_spacing", 21},
    {"lineSpacing", 22},
    {"line_spacing", 22},
    {"paragraphSpacing", 23},
    {"paragraph_spacing", 23},
    {"texteffect_thickness", 24},
    {"texteffect_coreColour", 25},
    {"texteffect_glowStart", 26},
    {"texteffect_glowEnd", 27},
    {"texteffect_glowColour", 28},
    {"texteffect_outlineDist", 29},
    {"texteffect_outlineColour", 30},
    {"textEffect_shadowSoftness", 31},
    {"textEffect_shadowOffset", 32},
    {"textEffect_shadowColour", 33},
    {"audioEffect_bus", 34},
    {"audioEffect_bitcrusher", 35},
    {"audioEffect_compressor", 36},
    {"audioEffect_delay", 37},
    {"audioEffect_gain", 38},
    {"audioEffect_hishelf", 39},
    {"audioEffect_hpf2", 40},
    {"audioEffect_loshelf", 41},
    {"audioEffect_lpf2", 42},
    {"audioEffect_peakeq", 43},
    {"audioEffect_reverb1", 44},
    {"audioEffect_tremolo", 45},
};

} // namespace

// --- TrackEvalNode

TrackEvalNode::TrackEvalNode()
{
    // Sequence_EvaluateTrackList tells a parent node from another kind of parent object by this
    // value before it casts.
    m_kind = OBJECT_KIND_EVAL_NODE;
    TrackEvalNode_SetupScriptClass(this);
}

void TrackEvalNode::Mark(uint32_t* markBits, int32_t capacity)
{
    if (!MarkBase(markBits, capacity))
        return;
    // The sequence is followed only for a node of a sequence track. The track is tested first
    // because a node may have none yet.
    ZZObjectBase* referenced[] = {track, track && track->m_type == TRACK_SEQUENCE ? sequence : nullptr, next, parent,
                                  firstChild};
    for (ZZObjectBase* object : referenced) {
        if (object)
            GC_Grey(object, false);
    }
}

// Resets the origin, mask and flags, then applies the enabled parameter sub-tracks in list order;
// where two set the same id, the later one wins unless it allows a script override. Returns true
// only if the same evaluation at another head would leave the same values, which lets the walk
// skip it next time.
bool TrackEvalNode::EvaluateParameters(CSequenceBaseTrack* track, float head, float length, TrackEvalNode* node,
                                       uint64_t inherited)
{
    node->xorigin = node->yorigin = 0;
    node->valueMask = 0;
    node->flags = 0;
    // The origin is never carried over as already applied: it was zeroed just above, so an
    // overridable origin has to be written again on each evaluation.
    const uint64_t allowed = inherited & 0xFFFFFFFFull & ~Parameter_Bit(PARAM_ORIGIN);
    // Starts from the ids that earlier evaluations applied from overridable tracks, less those the
    // caller no longer allows.
    uint64_t applied = allowed & node->appliedMask;
    bool everyHead = true;
    for (CSequenceBaseTrack* p = track->m_subTracks.first; p; p = p->m_next) {
        if (!SequenceTrack_IsValueTrack(p->m_type) || !p->IsEnabled())
            continue;
        // Effects and buses are not node values: they leave the mask alone.
        if (p->m_type == TRACK_AUDIO_EFFECT) {
            SequenceAudioEffect_Evaluate(track, static_cast<CSequenceParameterTrack*>(p), head, length, *node);
            everyHead = false;
            continue;
        }
        // The mask keeps the id within 0 to 63, the range of the row look-ups and of the bit mask.
        const int32_t id = int32_t(uint32_t(p->m_subType) & 63);
        const uint64_t bit = Parameter_Bit(id);
        bool write = true;
        // What a script override leaves depends on the writes before; the image speed's integral on the head.
        everyHead = everyHead && !p->m_allowScriptOverride && id != PARAM_IMAGE_SPEED;
        if (p->m_allowScriptOverride) {
            // The track's value was applied on an earlier evaluation, so whatever the node holds
            // now stays, including a value a script has set since. The skip also leaves the id out
            // of valueMask, so InheritFrom treats it as not set by this node.
            if (applied & bit)
                continue;
            // An overridable track gives way to a track earlier in the list that has already set
            // this id in the same pass.
            write = !(node->valueMask & bit);
            if (write)
                applied |= bit;
        } else {
            // A track that allows no override takes the id back: it is written now, and an
            // overridable track may apply again on the next evaluation.
            applied &= ~bit;
        }
        if (write) {
            WriteParameter(*node, id, p, head, length);
            // Asked after the write, because evaluating the track is what brings its point lists
            // and stamp up to date; before that, HoldsOneValue answers no for a track with stale
            // lists.
            everyHead = everyHead && WritesOneValue(id, p);
            if (id == PARAM_IMAGE_SPEED) {
                node->flags |= EVALNODE_IMAGE_SPEED;
                // Stays -1 when there is no keyframe under the head or the speed cannot be
                // integrated, which keeps that case apart from a real position of 0.
                node->imagePosition = -1;
                const CKeyframe* key = track->m_type == TRACK_GRAPHIC || track->m_type == TRACK_INSTANCE
                                           ? SequenceTrack_KeyframeAt(track, head, length)
                                           : nullptr;
                // The animation position is the area under the speed from the key's start to the
                // head: a constant speed of 2 with the key at 10 and the head at 25 gives 30.
                // Integrate builds no point lists, so it relies on the write above having
                // evaluated the track.
                if (CSequenceParameterTrack* speed = key ? AsParameterTrack(p) : nullptr)
                    speed->Integrate(0, key->m_frame, head, &node->imagePosition);
            } else if (id == PARAM_IMAGE_INDEX) {
                node->flags |= EVALNODE_IMAGE_INDEX;
            }
        }
        // Set even when the write was held back or found no value: the bit says that a track for
        // this id took part, not that a number was stored.
        node->valueMask |= bit;
    }
    node->appliedMask = allowed & applied;
    return everyHead;
}

Matrix4 TrackEvalNode::LocalMatrix(float posx, float posy, float scalex, float scaley, float rotation, float xorigin,
                                   float yorigin)
{
    // The angle is in degrees. The resulting matrix puts the node's origin exactly on its
    // position: with scale 2, origin (10, 0), rotation 90 and position (100, 50) the translation
    // comes to (100, 70), and the point (10, 0) turns and scales by (0, -20) onto (100, 50).
    const float radians = rotation * 0.017453292f;
    // Unturned, cos and sin are 1 and the angle itself (0 or -0) without asking the library.
    const float c = radians == 0 ? 1.0f : std::cos(radians), s = radians == 0 ? radians : std::sin(radians);
    // The origin is scaled before it is turned, so it is given in the track's own unscaled units.
    const float x = -xorigin * scalex, y = -yorigin * scaley;
    Matrix4 m{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    m.m[0] = scalex * c;
    m.m[1] = scalex * -s;
    m.m[4] = scaley * s;
    m.m[5] = scaley * c;
    m.m[12] = (x * c + y * s) + posx;
    m.m[13] = (x * -s + y * c) + posy;
    return m;
}

CKeyframe* SequenceTrack_KeyframeAt(CSequenceBaseTrack* track, float head, float length)
{
    CKeyFrameStore* store = track->GetKeyframeStore();
    return store ? store->At(store->FindKeyframeAt(head, length)) : nullptr;
}

const CSprite* SequenceGraphicKey_Sprite(const CKeyframe* keyframe, int32_t* index)
{
    // The index is written only once a graphic key is found; otherwise the caller's starting value
    // remains, which is why Step sets it to -1 first.
    const CTrackKeyBase* key = keyframe ? keyframe->GetFirstChannel() : nullptr;
    if (!key || key->m_keyType != KEY_GRAPHIC)
        return nullptr;
    *index = static_cast<const CIndexTrackKey*>(key)->index;
    return Sprite_Data(*index);
}

CSequence* Sprite_OwnSequence(const CSprite* sprite)
{
    // Takes a null sprite, and checks the object's kind before casting, so anything other than a
    // sequence counts as none.
    return sprite && sprite->sequence && sprite->sequence->m_kind == OBJECT_KIND_SEQUENCE
               ? static_cast<CSequence*>(sprite->sequence)
               : nullptr;
}

bool SequenceTrackList_HasNodes(const CSequenceBaseTrack* first)
{
    for (const CSequenceBaseTrack* track = first; track; track = track->m_next) {
        if (SequenceTrack_OwnsNode(track))
            return true;
    }
    return false;
}

size_t SequencePoints_IndexAt(const std::vector<SequencePoint>& points, float t)
{
    // Bisection for the last point at or before t; the times must be in ascending order. With
    // times 0, 10, 20 and t = 10 it returns 1. Among equal times it picks the last, so a jump made
    // of two points at one time already shows the new value. An empty list, or t before the first
    // point, gives 0.
    size_t lo = 0, hi = points.size();
    while (hi - lo > 1) {
        const size_t mid = (lo + hi) / 2;
        if (points[mid].time <= t)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

// --- the walk

void Sequence_EvaluateTrackList(const SequenceEvaluation& e, TrackEvalNode** slot, ZZObjectBase* owner,
                                ZZObjectBase* parentObject, Matrix4& matrix, CSequenceBaseTrack* parentTrack,
                                CSequenceBaseTrack* firstTrack, bool forced)
{
    // Null at the top of the tree, where the parent object is not a node; the tracks there inherit
    // nothing and get no parent origin.
    TrackEvalNode* parentNode =
        parentObject && parentObject->m_kind == OBJECT_KIND_EVAL_NODE ? static_cast<TrackEvalNode*>(parentObject)
                                                                       : nullptr;
    const float length = e.sequence->m_length;
    for (CSequenceBaseTrack* track = firstTrack; track; track = track->m_next) {
        // Skipped tracks take no node, so the nth node in the list belongs to the nth track that
        // owns one. The skip comes before the path push, which keeps push and pop paired.
        if (!SequenceTrack_OwnsNode(track))
            continue;
        SequencePath_Push(track);
        TrackEvalNode* node = *slot;
        // Nodes are made on the first visit and reused afterwards. The owner is the object whose
        // field the slot is (the parent at first, then the previous sibling), and the write
        // barrier must name it so that the collector learns of the new reference.
        if (!node) {
            node = new TrackEvalNode();
            *slot = node;
            GC_WriteBarrier(owner, node);
        }
        bool placed = true; // the same track under the same parent as on the last visit
        if (node->parent != parentNode) {
            node->parent = parentNode;
            placed = false;
            if (parentNode)
                GC_WriteBarrier(node, parentNode);
        }
        if (node->track != track) {
            node->track = track;
            placed = false;
            GC_WriteBarrier(node, track);
        }
        // Written as a negated equality so that a NaN head on either side counts as moved.
        // Otherwise an unchanged head is enough to skip the evaluation, unless the parent forces
        // it.
        const bool reevaluated = forced || !(node->evaluatedHead == e.head);
        // The node may skip reading its parameters only if it still stands for the same track and
        // parent, nothing was edited since its stamp, and the parent's values did not move either,
        // since inherited values are already mixed into its own.
        const bool keeps = reevaluated && placed && node->keptEdit == SequenceEditCounter() &&
                           (!parentNode || parentNode->valuesKept);
        // Remembered before the steps run, to see afterwards whether a new sprite or text has
        // moved the origin while the parameters stayed as they were.
        const float usedXorigin = node->xorigin, usedYorigin = node->yorigin;
        if (keeps) {
            // The steps add their origins to the parameters' as on a full evaluation.
            node->xorigin = node->paramXorigin;
            node->yorigin = node->paramYorigin;
            node->evaluatedHead = e.head;
        } else if (reevaluated) {
            // Read before evaluating: if the counter moves during the evaluation, the stamp is
            // already out of date and the next visit evaluates in full.
            const uint64_t edits = SequenceEditCounter();
            // Names the ids whose applied state the node may carry over: those the parent has no
            // value for, and those the parent itself applied from an overridable track. For the
            // rest an overridable track is written afresh, so the parent's value combines with a
            // fresh number.
            const uint64_t inherited = parentNode ? ~parentNode->valueMask | parentNode->appliedMask : ~uint64_t(0);
            const bool everyHead = TrackEvalNode::EvaluateParameters(track, e.head, length, node, inherited);
            // 0 marks a node that has to be evaluated at every new head. Sequence tracks always
            // get it, even when their own parameters are constant.
            node->keptEdit = everyHead && track->m_type != TRACK_SEQUENCE ? edits : 0;
            // The origin before any sprite or text offset is added. A later visit that keeps the
            // values starts from it, or the offsets would pile up.
            node->paramXorigin = node->xorigin;
            node->paramYorigin = node->yorigin;
            node->evaluatedHead = e.head;
        }
        const TrackSteps* steps = StepsOf(track->m_type);
        // Runs on each visit, evaluated or not, and must come before the matrix is built because
        // it may add to the origin.
        if (steps && steps->beforeTransform)
            steps->beforeTransform(TrackVisit{e, track, node, matrix, reevaluated});
        // Tells this node and its children that matrix and inherited values can stand. Kept
        // parameters are not enough: if the key changes from a sprite with x offset 16 to one with
        // 32, the origin differs and the matrix must be rebuilt.
        node->valuesKept = !reevaluated || (keeps && SameBits(node->xorigin, usedXorigin) &&
                                            SameBits(node->yorigin, usedYorigin));
        if (!node->valuesKept) {
            node->matrix = TrackEvalNode::LocalMatrix(node->posx, node->posy, node->scalex, node->scaley,
                                                      node->rotation, node->xorigin, node->yorigin);
            if (parentNode) {
                // Cancels the origin shift in the parent's matrix, so a child at (0, 0) lands on
                // the parent's position and not at its top left corner. With a parent origin of 16
                // and scale 2, the child's +16 becomes +32 and meets the parent's -32. Trait bit 1
                // on the parent track turns this off.
                if (!(parentTrack && (parentTrack->m_traits & 1)))
                    Append(node->matrix, Matrix_Translation2D(parentNode->xorigin, parentNode->yorigin));
                // Kept values hold what they inherited already.
                if (!keeps)
                    InheritFrom(*node, *parentNode);
            }
        }
        // A sequence track's children are its nested sequence's nodes. The accumulated matrix is made only for a
        // step or sub-tracks that take it. A node that keeps its values has the sub-tracks it had.
        if (!keeps)
            node->descends = track->m_type != TRACK_SEQUENCE && SequenceTrackList_HasNodes(track->m_subTracks.first);
        const bool descends = node->descends;
        if (descends || (steps && steps->afterTransform)) {
            // The matrix is passed by reference down the tree, so it is put back after the
            // sub-tracks; the next sibling has to start from the same parent matrix.
            const Matrix4 saved = matrix;
            Matrix_Multiply(&matrix, node->matrix, saved);
            if (steps && steps->afterTransform)
                steps->afterTransform(TrackVisit{e, track, node, matrix, reevaluated});
            // A newly evaluated node forces its sub-tracks, even those already evaluated at this
            // head, because the values they inherit may have changed.
            if (descends)
                Sequence_EvaluateTrackList(e, &node->firstChild, node, node, matrix, track, track->m_subTracks.first,
                                           reevaluated);
            matrix = saved;
        }
        SequencePath_Pop();
        // The next node hangs from this one's next field, so this node becomes the owner for the
        // write barrier.
        slot = &node->next;
        owner = node;
    }
}

// --- the steps of graphic and text tracks

const CSprite* CSequenceGraphicTrack::Step(TrackEvalNode* node, float head, float length, bool addOrigin)
{
    // Cleared first so that a head with no key, or a key without a usable sprite, does not leave
    // the last sprite on show.
    node->spriteIndex = -1;
    const CKeyFrameStore* store = GetKeyframeStore();
    const int32_t keyIndex = store ? store->FindKeyframeAt(head, length) : -1;
    int32_t index = -1;
    const CSprite* sprite = SequenceGraphicKey_Sprite(store ? store->At(keyIndex) : nullptr, &index);
    // The result of the key search is recorded together with the head and edit counter it holds
    // for, and before the early return, so a search that found no sprite is recorded too.
    node->graphicHead = head;
    node->graphicEdit = SequenceEditCounter();
    node->graphicKey = keyIndex;
    node->graphicSprite = index;
    if (!sprite)
        return nullptr;
    node->spriteIndex = index;
    if (!addOrigin)
        return sprite;
    if (!(node->flags & EVALNODE_XORIGIN_SET))
        node->xorigin += float(sprite->xoffset);
    if (!(node->flags & EVALNODE_YORIGIN_SET))
        node->yorigin += float(sprite->yoffset);
    return sprite;
}

void CSequenceTextTrack::Step(TrackEvalNode* node, float head, float length, bool addOrigin)
{
    const CKeyframe* keyframe = SequenceTrack_KeyframeAt(this, head, length);
    const CTrackKeyBase* key = keyframe ? keyframe->GetFirstChannel() : nullptr;
    // Without a text key the node's text effects and origin stay as they are.
    if (!key || key->m_keyType != KEY_TEXT)
        return;
    const auto* text = static_cast<const CTextTrackKey*>(key);
    // The alignment is one number for nine places, column = origin % 3 and row = origin / 3. For 5
    // in a box of 200 by 40 that is column 2, row 1, which adds 200 and 20. Zero is top left and
    // adds nothing, so the text need not be measured.
    if (addOrigin && text->origin != 0) {
        float width = node->frameSizeX, height = node->frameSizeY;
        // Wrapped text is aligned in its frame; unwrapped text has no fixed box, so the text
        // itself is measured with the node's spacings.
        if (!text->wrap)
            GR_Text_MeasureBox(text->text ? text->text : "", text->fontIndex, node->characterSpacing,
                               node->lineSpacing, node->paragraphSpacing, &width, &height);
        if (!(node->flags & EVALNODE_XORIGIN_SET))
            node->xorigin += float(text->origin % 3) * width * 0.5f;
        if (!(node->flags & EVALNODE_YORIGIN_SET))
            node->yorigin += float(text->origin / 3) * height * 0.5f;
    }
    TextEffectRecord& t = node->textEffects;
    t.effectsEnabled = 0;
    auto has = [node](int32_t id) { return (node->valueMask & Parameter_Bit(id)) != 0; };
    uint64_t effectBits = 0;
    for (int32_t id = PARAM_TEXT_THICKNESS; id <= PARAM_TEXT_SHADOW_COLOUR; ++id)
        effectBits |= Parameter_Bit(id);
    // With no text-effect parameter at all, effectsEnabled stays 0 and the single flags are not
    // worked out.
    if (!(node->valueMask & effectBits))
        return;
    // Opaque white is the neutral core colour, so a core colour track that gives just that does
    // not switch the effects on.
    const bool coreTinted = (t.coreColour & 0xFFFFFF) != 0xFFFFFF || t.coreAlpha != 1;
    t.effectsEnabled = (has(PARAM_TEXT_THICKNESS) && t.thickness != 0) || (has(PARAM_TEXT_CORE_COLOUR) && coreTinted);
    t.glowEnabled = (has(PARAM_TEXT_GLOW_START) && t.glowStart != 0) || (has(PARAM_TEXT_GLOW_END) && t.glowEnd != 0);
    t.outlineEnabled = has(PARAM_TEXT_OUTLINE_DIST) && t.outlineDist != 0;
    t.dropShadowEnabled = (has(PARAM_TEXT_SHADOW_SOFTNESS) && t.shadowSoftness != 0) ||
                          (has(PARAM_TEXT_SHADOW_OFFSET) && (t.shadowOffsetX != 0 || t.shadowOffsetY != 0));
    // The overall flag comes last because it also has to be on when only glow, outline or shadow
    // is.
    t.effectsEnabled = t.effectsEnabled || t.glowEnabled || t.outlineEnabled || t.dropShadowEnabled;
}

// --- parameter tracks

bool CSequenceParameterTrack::KeysChangedSince(int32_t stamp)
{
    return m_store && m_store->HasChangedSince(stamp);
}

int32_t CSequenceParameterTrack::GetKeysStamp()
{
    // The -1 of a track without a store loses against the older stamp in EvaluateAt's max, so it
    // does not move the stamp back.
    return m_store ? m_store->m_changeStamp : -1;
}

// Appends a zero point for the caller to fill in. The pointer is good only until the next call,
// since growing the vector can move the points. A negative channel gives null.
SequencePoint* CSequenceParameterTrack::AddPoint(int32_t channel)
{
    if (channel < 0)
        return nullptr;
    if (size_t(channel) >= m_pointLists.size())
        m_pointLists.resize(size_t(channel) + 1);
    // The new point may differ from the others, so the mark is dropped until BuildPointList has
    // compared the whole list again.
    m_pointLists[size_t(channel)].oneValue = false;
    std::vector<SequencePoint>& points = m_pointLists[size_t(channel)].points;
    if (points.size() == points.capacity())
        points.reserve(points.empty() ? 1 : points.size() * 2);
    points.push_back({0, 0});
    return &points.back();
}

// Flattens one channel's keyframes into time and value points. A plain key gives a point at its
// start and, if it lasts, a second one holding the value to its end; a curve key gives one point
// per curve sample.
void CSequenceParameterTrack::BuildPointList(int32_t k, float length)
{
    if (k < 0)
        return;
    SequenceEdit_Note();
    if (size_t(k) >= m_pointLists.size())
        m_pointLists.resize(size_t(k) + 1);
    m_pointLists[size_t(k)].points.clear();
    // Marks the list as made from keys. EvaluateAt rebuilds only such lists when the keys change,
    // and leaves alone those filled through AddPoint by other means.
    m_pointLists[size_t(k)].built = true;
    const bool colour = m_type == TRACK_COLOUR;
    const float end = length + 1.0f;
    CKeyFrameStore* store = GetKeyframeStore();
    const int32_t count = store ? store->GetKeyframeCount() : 0;
    auto add = [this, k](float time, float value) {
        SequencePoint* point = AddPoint(k);
        point->time = time;
        point->value = value;
    };
    for (int32_t i = 0; i < count; ++i) {
        CKeyframe* key = store->At(i);
        const CKeyframe* next = store->At(i + 1);
        auto* data = static_cast<CCurveTrackKey*>(key->GetChannel(k));
        if (!data) {
            auto* first = static_cast<CCurveTrackKey*>(key->GetFirstChannel());
            // A key without this channel falls back to its first one if that holds a curve or the
            // track is a colour track, whose word carries the four channels at once. A plain real
            // key is skipped instead.
            data = first && (colour || first->HoldsCurve()) ? first : nullptr;
        }
        if (!data)
            continue;
        if (data->HoldsCurve()) {
            float duration = key->m_length;
            // A stretched key lasts until the next key, or to one frame past the sequence's length
            // if it is the last. If the next key does not start later, the key's own length
            // stands.
            if (key->m_stretch) {
                if (!next) {
                    duration = end - key->m_frame;
                    if (duration <= 0)
                        continue;
                } else if (next->m_frame > key->m_frame) {
                    duration = next->m_frame - key->m_frame;
                }
            }
            duration = std::trunc(duration);
            CAnimCurve* curve = data->Curve();
            if (!curve) {
                g_DebugConsole.Output("Could not find anim curve.\n");
                continue;
            }
            // A curve with fewer channels than asked for repeats its last one; a curve with none
            // gives -1 here and adds no points. For colour tracks the curve's 0 to 255 is scaled
            // to 0 to 1, like the plain colour keys below.
            const int32_t curveChannel = std::min(k, int32_t(curve->m_channels.size()) - 1);
            if (curveChannel >= 0)
                CAnimCurve_AddPointsToTrack(curve, this, curveChannel, k, key->m_frame, duration,
                                            colour ? 1.0f / 255.0f : 1.0f);
            continue;
        }
        float value = data->value;
        if (colour) {
            // Channel order is alpha, red, green, blue, while the word has red in its lowest byte
            // and alpha in its highest. For 0x80000000 channel 0 gives 128 / 255, about 0.5, and
            // the others 0. EvaluateColourIfEnabled packs the word back in the reverse way.
            static constexpr int kByteOfChannel[4] = {3, 0, 1, 2};
            value = float((data->colour >> (8 * kByteOfChannel[std::min(k, 3)])) & 0xFF) / 255.0f;
        }
        add(key->m_frame, value);
        // A colour's hold ends a frame early: keys at 0 and 10 give points at 0, 9 and 10, so with
        // interpolation on it blends over the last frame. A real value holds until 10 itself and
        // jumps there.
        const float shift = colour ? 1.0f : 0.0f;
        if (key->m_stretch) {
            if (!next) {
                if (end - key->m_frame > 1)
                    add(end, value);
            } else if (next->m_frame - shift > key->m_frame + 1) {
                add(next->m_frame - shift, value);
            }
        } else if (key->m_length > 1) {
            add(key->m_frame + key->m_length - shift, value);
        }
    }
    // Compared by bits, so that returning the first point's value is exactly what a search would
    // return. An empty list does not count as one value.
    PointList& list = m_pointLists[size_t(k)];
    const uint32_t first = list.points.empty() ? 0 : std::bit_cast<uint32_t>(list.points[0].value);
    auto same = [first](const SequencePoint& p) { return std::bit_cast<uint32_t>(p.value) == first; };
    list.oneValue = !list.points.empty() && std::all_of(list.points.begin(), list.points.end(), same);
}

// Gives the channel's value at time t and brings stale point lists up to date on the way. Before
// the first point and after the last the end values hold; false means that there is no value.
bool CSequenceParameterTrack::EvaluateAt(int32_t k, float t, float length, float* out)
{
    if (!out || k < 0)
        return false;
    const size_t lists = m_pointLists.size();
    // A channel whose points all hold one value, stepped or of one point, with nothing changed since its lists were
    // checked: that value at every time, as the search below would find it.
    if (HoldsOneValue(k)) {
        *out = m_pointLists[size_t(k)].points[0].value;
        return true;
    }
    bool rebuild = size_t(k) >= lists || m_pointLists[size_t(k)].points.empty();
    // The keys are asked only once per value of the global change counter, so repeated evaluations
    // with no change anywhere cost a single comparison.
    if (!rebuild && m_rebuildStamp < SequenceChangeCounter()) {
        m_rebuildStamp = SequenceChangeCounter();
        rebuild = KeysChangedSince(m_changeStamp);
    }
    if (rebuild) {
        // The lists made from keys are rebuilt together, not just channel k, because they share
        // one change stamp: once it moves on, a list left behind would pass for current.
        const size_t upTo = std::max(lists, size_t(k) + 1);
        for (size_t i = 0; i < upTo; ++i) {
            if (i >= lists || m_pointLists[i].built)
                BuildPointList(int32_t(i), length);
        }
        m_changeStamp = std::max(m_changeStamp, GetKeysStamp());
    }
    // Taken only after the rebuild, which may have resized the lists and moved them.
    const std::vector<SequencePoint>& points = m_pointLists[size_t(k)].points;
    if (m_type == TRACK_AUDIO_EFFECT)
        return SequenceAudioEffect_ValueAt(*this, k, points, t, out);
    if (points.empty())
        return false;
    if (t < points.front().time) {
        *out = points.front().value;
        return true;
    }
    if (t > points.back().time) {
        *out = points.back().value;
        return true;
    }
    const size_t lo = SequencePoints_IndexAt(points, t);
    const SequencePoint& p = points[lo];
    // Interpolation 0 holds the value up to the next point; the last point has no successor to
    // blend with.
    if (m_interpolation == 0 || lo + 1 == points.size()) {
        *out = p.value;
        return true;
    }
    const SequencePoint& q = points[lo + 1];
    const float gap = q.time - p.time;
    // For points (0, 10) and (20, 30), t = 5 gives h = 0.25 and the value 15. Two points at the
    // same time give h = 0 instead of a division by zero.
    const float h = gap > 0 ? (t - p.time) / gap : 0.0f;
    *out = (1 - h) * p.value + h * q.value;
    return true;
}

bool CSequenceParameterTrack::HoldsOneValue(int32_t k) const
{
    // Stale lists answer false, which sends EvaluateAt through its full check.
    if (k < 0 || size_t(k) >= m_pointLists.size() || m_type == TRACK_AUDIO_EFFECT ||
        m_rebuildStamp < SequenceChangeCounter())
        return false;
    const PointList& list = m_pointLists[size_t(k)];
    // Equal points are not enough when interpolating: (1 - h) * v + h * v can round to slightly
    // other bits than v. Only a single point avoids the blend.
    return list.oneValue && (m_interpolation == 0 || list.points.size() == 1);
}

bool CSequenceParameterTrack::GivesOneValue(int32_t k) const
{
    // Repeats the tests of EvaluateIfEnabled, so a track that would give no value is not promised
    // as constant.
    return IsEnabled() && m_store && m_store->GetKeyframeCount() > 0 && HoldsOneValue(k);
}

bool CSequenceParameterTrack::EvaluateIfEnabled(int32_t channel, float t, float length, float* out)
{
    if (!IsEnabled() || !m_store || m_store->GetKeyframeCount() == 0)
        return false;
    return EvaluateAt(channel, t, length, out);
}

bool CSequenceParameterTrack::EvaluateColourIfEnabled(float t, float length, uint32_t* out)
{
    if (!IsEnabled() || !m_store || m_store->GetKeyframeCount() == 0)
        return false;
    uint32_t bytes[4];
    for (int32_t c = 0; c < 4; ++c) {
        float value = 0;
        // All or nothing: if one channel has no value the whole colour fails and the caller's word
        // is untouched.
        if (!EvaluateAt(c, t, length, &value))
            return false;
        const float scaled = std::trunc(value * 255.0f);
        // Fractions are dropped, so 0.5 becomes 127. Anything outside 0 to 254, NaN included,
        // gives 255, which keeps the conversion to an unsigned integer defined.
        bytes[c] = scaled >= 0 && scaled < 255 ? uint32_t(scaled) : 255u;
    }
    *out = bytes[1] | bytes[2] << 8 | bytes[3] << 16 | bytes[0] << 24;
    return true;
}

bool CSequenceParameterTrack::Integrate(int32_t k, float a, float b, float* out)
{
    // Works on the lists as they stand and builds none, so the channel must have been evaluated
    // beforehand; otherwise it returns false and leaves the output alone.
    if (!out || !IsEnabled() || !m_store || m_store->GetKeyframeCount() == 0 || k < 0 ||
        size_t(k) >= m_pointLists.size() || m_pointLists[size_t(k)].points.empty())
        return false;
    const std::vector<SequencePoint>& p = m_pointLists[size_t(k)].points;
    // An empty or backward range, or one with a NaN end, has area 0 and still counts as a success.
    if (!(b - a > 0)) {
        *out = 0;
        return true;
    }
    if (p.size() == 1) {
        *out = (b - a) * p[0].value;
        return true;
    }
    const bool linear = m_interpolation != 0;
    auto valueAt = [&](size_t i, float t) {
        const float gap = p[i + 1].time - p[i].time;
        const float h = gap > 0 ? (t - p[i].time) / gap : 0.0f;
        return (1 - h) * p[i].value + h * p[i + 1].value;
    };
    double area = 0;
    // Ahead of the first point its value holds, as in EvaluateAt; the part after the last point is
    // added at the end in the same way.
    if (a < p.front().time)
        area += double(p.front().value) * double(std::min(b, p.front().time) - a);
    for (size_t i = 0; i + 1 < p.size(); ++i) {
        // Clips each segment to the asked range. Stepped points (0, 1) and (10, 2) from 5 to 15
        // give 5 * 1 here plus 5 * 2 after the last point, 15 in total. With interpolation the
        // first part is 5 * (1.5 + 2) / 2 = 8.75, and the total 18.75.
        const float from = std::max(a, p[i].time), to = std::min(b, p[i + 1].time);
        if (!(to > from))
            continue;
        if (linear)
            area += double(to - from) * 0.5 * (double(valueAt(i, from)) + double(valueAt(i, to)));
        else
            area += double(to - from) * double(p[i].value);
    }
    if (b > p.back().time)
        area += double(p.back().value) * double(b - std::max(a, p.back().time));
    *out = area < 0 ? 0.0f : float(area);
    return true;
}

bool SequenceTrack_GetLinkedValue(CSequenceBaseTrack* track, int32_t channel, float t, float length, float* out)
{
    CSequenceParameterTrack* values = LinkedValues(track);
    // False also when the link chain ends in a track that holds no real values.
    return values && values->EvaluateIfEnabled(channel, t, length, out);
}

namespace {

bool SequenceTrack_GetLinkedColour(CSequenceBaseTrack* track, float t, float length, uint32_t* out)
{
    CSequenceBaseTrack* end = track->GetLinkChainEnd();
    // A link that ends in another kind of track reads as no colour, and the caller's store
    // function then picks what to leave in the node.
    if (end->m_type != TRACK_COLOUR)
        return false;
    return static_cast<CSequenceParameterTrack*>(end)->EvaluateColourIfEnabled(t, length, out);
}

} // namespace

int32_t SequenceTrack_SubTypeFromName(const char* name)
{
    // Returns 0 for a null or unknown name; no row of the table uses 0, so it cannot be mistaken
    // for a parameter.
    if (!name)
        return 0;
    for (const ParameterName& row : kParameterNames) {
        if (strcasecmp(row.name, name) == 0)
            return row.id;
    }
    return 0;
}

namespace {

void CAnimCurve_AddPointsToTrack(CAnimCurve* curve, CSequenceParameterTrack* track, int32_t curveChannel,
                                 int32_t trackChannel, float start, float duration, float scale)
{
    if (curveChannel < 0 || size_t(curveChannel) >= curve->m_channels.size() || !curve->m_channels[curveChannel])
        return;
    CAnimCurveChannel* channel = curve->m_channels[size_t(curveChannel)];
    // The samples are refreshed before they are read, or an edited curve would be copied in its
    // old shape.
    if (channel->NeedsRebuild()) {
        channel->BuildSamples();
        channel->Touch();
    }
    for (const CurveSample& sample : channel->m_samples) {
        // A new point is fetched for each sample and filled at once, since the next AddPoint may
        // move the list.
        SequencePoint* point = track->AddPoint(trackChannel);
        // The sample's x is a fraction of the key's duration: start 10, duration 20 and x 0.5 give
        // time 20. A y of 255 with a scale of 1 / 255 gives the value 1.
        point->time = start + duration * sample.x;
        point->value = scale * sample.y;
    }
}

} // namespace
