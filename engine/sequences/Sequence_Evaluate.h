// Track evaluation: the track tree of a playing sequence, at the head, becomes a tree of evaluated nodes hanging from
// the instance's activeTracks. A node holds what its track gives at that moment: its local transform, colours, audio
// values, image speed and index, its sprite and text settings. Parameter tracks are no nodes: each fills the
// property of its parent's node that its subType names.
//
// A node is evaluated again only when the head moved (or its parent was evaluated again); its parameters and matrix
// are then rebuilt, and it inherits its parent's values: colour multiply, gain, pitch, falloff and image speed
// multiply, colour add and image index add; position, scale, rotation and origin pass through the matrix. Nodes keep
// their places: a node is handed the track evaluated in its place.
//
// A node keeps its values instead when rebuilding them could give nothing new: each of its parameter tracks gave one
// value that holds at every head (GivesOneValue; no image speed, audio effect or script override), it holds the same
// track under the same parent, the parent kept its values too (or there is none), it is no sequence track's node, and
// the edit counter (Sequence_Objects.h) has not moved since its values were made. Its steps still run; its matrix is
// made again only when a step moved its origin (another sprite), and then its children rebuild theirs.
//
// Parameter ids (a parameter track's subType; the bit 1 << id in the nodes' masks and an element's changed mask):
// 5 gain, 6 pitch, 7 falloff, 8 rotation, 9 colour add, 10 colour multiply, 14 position, 15 scale, 16 origin,
// 17 image speed, 18 image index, 20 to 23 text frame size and spacings, 24 to 33 text effects. Colour parameters
// (9, 10, 25, 28, 30, 33) are read from colour tracks, the others from real tracks.
//
// The steps of the track kinds run on every visit of their track: graphic and text tracks before the node's
// transform. The origins a step adds (the sprite's, the text box alignment's) are added only on visits that
// evaluate the node again, so that a paused sequence's origins stay put. Main thread only.
#pragma once

#include "render/Matrix4.h"
#include "sequences/Sequence_Class.h"

#include <cstdint>
#include <limits>

class CSprite;
struct CLayerSequenceElement;

enum EvalNodeFlags : uint8_t {
    EVALNODE_XORIGIN_SET = 0x1, // by a script: steps leave xorigin alone
    EVALNODE_YORIGIN_SET = 0x2,
    EVALNODE_IMAGE_SPEED = 0x4,
    EVALNODE_IMAGE_INDEX = 0x8,
};

enum SequenceParameterId : int32_t {
    PARAM_GAIN = 5,
    PARAM_PITCH = 6,
    PARAM_FALLOFF = 7,
    PARAM_ROTATION = 8,
    PARAM_COLOUR_ADD = 9,
    PARAM_COLOUR_MULTIPLY = 10,
    PARAM_MASK = 12,
    PARAM_SUBJECT = 13,
    PARAM_POSITION = 14,
    PARAM_SCALE = 15,
    PARAM_ORIGIN = 16,
    PARAM_IMAGE_SPEED = 17,
    PARAM_IMAGE_INDEX = 18,
    PARAM_FRAME_SIZE = 20,
    PARAM_CHARACTER_SPACING = 21,
    PARAM_LINE_SPACING = 22,
    PARAM_PARAGRAPH_SPACING = 23,
    PARAM_TEXT_THICKNESS = 24,
    PARAM_TEXT_CORE_COLOUR = 25,
    PARAM_TEXT_GLOW_START = 26,
    PARAM_TEXT_GLOW_END = 27,
    PARAM_TEXT_GLOW_COLOUR = 28,
    PARAM_TEXT_OUTLINE_DIST = 29,
    PARAM_TEXT_OUTLINE_COLOUR = 30,
    PARAM_TEXT_SHADOW_SOFTNESS = 31,
    PARAM_TEXT_SHADOW_OFFSET = 32,
    PARAM_TEXT_SHADOW_COLOUR = 33,
};

constexpr uint64_t Parameter_Bit(int32_t id)
{
    return uint64_t(1) << (uint32_t(id) & 63);
}

struct TextEffectRecord {
    uint8_t effectsEnabled = 0;
    float thickness = 0;
    uint32_t coreColour = 0xFFFFFFFF;
    float coreAlpha = 1;
    uint8_t glowEnabled = 0;
    float glowStart = 0;
    float glowEnd = 32;
    uint32_t glowColour = 0xFFFFFFFF;
    float glowAlpha = 1;
    uint8_t outlineEnabled = 0;
    float outlineDist = 1;
    uint32_t outlineColour = 0xFF000000;
    float outlineAlpha = 1;
    uint8_t dropShadowEnabled = 0;
    float shadowSoftness = 0;
    float shadowOffsetX = 0;
    float shadowOffsetY = 0;
    uint32_t shadowColour = 0xFF000000;
    float shadowAlpha = 1;
};

class TrackEvalNode final : public CSequenceBaseClass {
public:
    TrackEvalNode();
    ~TrackEvalNode() override = default;

    void Mark(uint32_t* markBits, int32_t capacity) override;

    // The parameter sub-tracks of the track at head h into the node; inherited: the parameters the parent leaves the
    // node to write (all bits without a parent node). True when each gave a value that holds at every head.
    static bool EvaluateParameters(CSequenceBaseTrack* track, float head, float length, TrackEvalNode* node,
                                   uint64_t inherited);
    // T(-xorigin, -yorigin) x S(scalex, scaley) x R(rotation) x T(posx, posy), written out for the plane: the
    // products' own terms in their own order, so the values are those of the four products.
    static Matrix4 LocalMatrix(float posx, float posy, float scalex, float scaley, float rotation, float xorigin,
                               float yorigin);

    CSequenceBaseTrack* track = nullptr;
    Matrix4 matrix{};
    float evaluatedHead = -1;
    // The edit count when the values were made, if they hold at every head (else 0); the origin the parameters gave
    // before the steps added theirs; whether the last visit left the values and matrix as they were; whether the
    // track has sub-tracks with nodes of their own.
    uint64_t keptEdit = 0;
    float paramXorigin = 0, paramYorigin = 0;
    bool valuesKept = false;
    bool descends = false;
    uint8_t flags = 0;
    uint64_t appliedMask = 0; // parameters tracks with allowScriptOverride have written
    uint64_t valueMask = 0;   // parameters that got a value in the last evaluation or from a script
    float posx = 0, posy = 0;
    float rotation = 0;
    float scalex = 1, scaley = 1;
    float colourMultiply[4] = {1, 1, 1, 1}; // red, green, blue, alpha
    float colourAdd[4] = {0, 0, 0, 0};
    float xorigin = 0, yorigin = 0;
    float gain = 1;
    float pitch = 1;
    float falloff[3] = {100, 10000, 1}; // reference distance, maximum distance, factor
    float imageindex = 0;
    float imagespeed = 1;
    float imagePosition = 0; // the image speed's integral since the current key's frame, or -1
    TextEffectRecord textEffects;
    // What the node's track plays.
    int32_t spriteIndex = 0;
    // What a graphic track's step found: the head and edit count it looked at, the index of the keyframe that holds
    // that head (-1 for none) and the sprite id its graphic key names (-1 for none).
    float graphicHead = std::numeric_limits<float>::quiet_NaN();
    uint64_t graphicEdit = 0;
    int32_t graphicKey = -1;
    int32_t graphicSprite = -1;
    int32_t emitterIndex = 0, soundIndex = 0;
    int32_t instanceID = 0;
    int32_t particleSystemID = 0;
    CSequence* sequence = nullptr;
    int32_t sequenceID = 0;
    float frameSizeX = 0, frameSizeY = 0;
    float characterSpacing = 0, lineSpacing = 0, paragraphSpacing = 0;
    TrackEvalNode* next = nullptr;
    TrackEvalNode* parent = nullptr;
    TrackEvalNode* firstChild = nullptr;
};

// What one evaluation walks with: the playing sequence, the sequence whose tracks are walked (its length bounds the
// keys), the element that shows it (null when none) and the heads.
struct SequenceEvaluation {
    CSequenceInstance* instance;
    CSequence* sequence;
    CLayerSequenceElement* element;
    float head;
    float previousHead;
    float direction;
};

// A sibling list of tracks into the node list that starts at *slot (the owner's first-child field; owner is the
// object holding it, for the write barrier); parentObject is the parent node, or anything else at the top level;
// matrix is the accumulated transform.
void Sequence_EvaluateTrackList(const SequenceEvaluation& evaluation, TrackEvalNode** slot, ZZObjectBase* owner,
                                ZZObjectBase* parentObject, Matrix4& matrix, CSequenceBaseTrack* parentTrack,
                                CSequenceBaseTrack* firstTrack, bool forced);

// A track that gets a node of its own: enabled and no value track (those only fill their parent's node); invisible
// ones get theirs too.
inline bool SequenceTrack_OwnsNode(const CSequenceBaseTrack* track)
{
    return !SequenceTrack_IsValueTrack(track->m_type) && track->IsEnabled();
}
// Whether any track of the list gets a node of its own.
bool SequenceTrackList_HasNodes(const CSequenceBaseTrack* first);
// The keyframe of the track's (linked) store that holds the head, with the sequence's length as the end; null.
CKeyframe* SequenceTrack_KeyframeAt(CSequenceBaseTrack* track, float head, float length);
// The existing sprite a graphic keyframe's first key names (its index in *index); null for none.
const CSprite* SequenceGraphicKey_Sprite(const CKeyframe* keyframe, int32_t* index);
// The sequence a sprite plays its frames from, or null.
CSequence* Sprite_OwnSequence(const CSprite* sprite);
// The index of the last point at or before t (0 when t is before the first); the points are not empty.
size_t SequencePoints_IndexAt(const std::vector<SequencePoint>& points, float t);

// The points of a curve channel appended to a track channel: each sample (x, y) gives (start + duration x x,
// scale x y); the curve channel is sampled first when it needs it.
class CAnimCurve;
