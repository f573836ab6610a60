// Animation curves: a curve maps a position in [0, 1] to a value through named channels; a channel bakes its control
// points into a table of samples (linear, centripetal Catmull-Rom or Bezier) that evaluation searches. Curves come
// from the data file's "ACRV" chunk, from curve bodies embedded in sequence tracks, and from scripts.
//
// The curve table (CAnimCurveManager): a curve's id is its slot; a freed slot is taken by the next creation. Every
// listed curve is in the collector's keep-alive container, except the unpinned ones (CreateUnpinned). A curve leaves
// the table through animcurve_destroy, when the track that embeds it is freed, or when it is freed itself.
//
// Curve body (in an ACRV entry after its name word, after a track's "TQAnimCurve" word, after a 16-byte key record):
//   +0 u32 not read, +4 i32 channel count C, then C channel records: u32 name text, i32 type (0 linear,
//   1 Catmull-Rom, 2 Bezier, any other value linear), i32 iterations, i32 point count P, then P points of six f32
//   (posx, value, in-handle x and y, out-handle x and y).
// ACRV chunk: +0 not read, +4 i32 N, +8 N u32 absolute entry positions (0: an empty slot); an entry is a u32 name
// text and a curve body. Every record must lie inside its chunk: one that does not fails the load naming the chunk
// and the offset.
//
// Sampling refuses a channel that would need more than 2^20 samples (a console line, no samples); a channel of
// fewer than two samples evaluates to its one sample's value, or 0. Main thread only.
#pragma once

#include "core/GameData_Chunk.h"
#include "script/Code_Function.h"
#include "sequences/Sequence_Objects.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct SequenceCursor;

struct CurveSample {
    float x, y;
};

class CCurvePoint final : public CSequenceBaseClass {
public:
    CCurvePoint();
    ~CCurvePoint() override = default;

    float posx = 0, value = 0;
    float inX = 0, inY = 0, outX = 0, outY = 0; // handle offsets, Bezier channels only
};

class CAnimCurveChannel final : public CSequenceBaseClass {
public:
    enum Type : int32_t { LINEAR = 0, CATMULL_ROM = 1, BEZIER = 2 };
    static constexpr int32_t kDefaultIterations = 16;
    static constexpr int64_t kMaxSamples = int64_t(1) << 20;

    CAnimCurveChannel();
    ~CAnimCurveChannel() override;

    void Mark(uint32_t* markBits, int32_t capacity) override;
    // Rebuilds the samples when a point changed since the channel's stamp.
    void Refresh() override;

    // True when the table is empty, or (once per counter value) when a point changed since the channel's stamp.
    bool NeedsRebuild();
    // The table made anew from the points; the channel's stamp becomes the newest of its own and its points'.
    void BuildSamples();
    // Rebuilds when needed (then touched); x clamped to [0, 1]; the samples around x interpolated.
    float Evaluate(float x);

    // The text is copied; null clears the name.
    void SetName(const char* name);
    // Replaces the point list (each stored with the write barrier).
    void SetPoints(CCurvePoint* const* points, int32_t count);

    char* m_name = nullptr;
    int32_t m_type = LINEAR;
    int32_t m_iterations = kDefaultIterations;
    std::vector<CCurvePoint*> m_points;
    std::vector<CurveSample> m_samples; // empty: not built; its storage is kept across rebuilds
};

class CAnimCurve final : public CSequenceBaseClass {
public:
    CAnimCurve();
    ~CAnimCurve() override;

    void Mark(uint32_t* markBits, int32_t capacity) override;
    // Both leave the table first when a slot still holds the curve.
    void Free(bool keepMap) override;
    void ClearWeakRefs() override;
    // The stamp becomes the newest of the channels that changed since it.
    void Refresh() override;

    void SetName(const char* name);
    void SetChannels(CAnimCurveChannel* const* channels, int32_t count);

    int32_t m_id = -1;
    char* m_name = nullptr;
    std::vector<CAnimCurveChannel*> m_channels;
    uint8_t m_fromDataFile = 0;
};

// --- the curve table
namespace CAnimCurveManager {
// A new empty curve in the first empty slot (the table doubles when full); null when no slot can be had.
CAnimCurve* Create();
// As Create, but the table does not keep the curve alive: it lives while something references it and leaves its slot
// when the collector frees it. For curves made on behalf of state that replaces them wholesale (rollback loads), which
// no script would ever destroy.
CAnimCurve* CreateUnpinned();
// Puts a curve made elsewhere into the first empty slot, as Create does; false when none can be had.
bool Register(CAnimCurve* curve);
CAnimCurve* GetFromID(int32_t id);
bool Contains(const CAnimCurve* curve);
// Empties the slot that holds the curve and lets it go; nothing for a curve no slot holds.
void Destroy(CAnimCurve* curve);
int32_t Count();
int32_t Capacity();
// Every curve let go and the table freed.
void Clear();
} // namespace CAnimCurveManager

// --- the data file
// The ACRV chunk: the table made of N slots, entry i read into slot i.
bool AnimCurve_LoadChunk(const GameDataChunk& chunk);
// One curve body at the cursor, the cursor left behind it; registered in the table when asked, else id -1. Null
// (reported through the cursor) when the body does not fit the chunk.
CAnimCurve* AnimCurve_LoadEmbedded(SequenceCursor& cursor, bool registerCurve);

// --- lookups (asset tables, asset_get_ids)
bool AnimCurve_Exists(int32_t index);
int32_t AnimCurve_FindByName(const char* name);
const char* AnimCurve_GetName(int32_t index);
void AnimCurve_CollectIds(std::vector<int32_t>& ids);

// --- the script view
// Gives a curve, channel or point its built-in class ("AnimationCurve", "AnimationCurveChannel", "CurvePoint").
void AnimCurve_SetupScriptClass(CSequenceBaseClass* object);
// The nine animcurve_* rows of the resource group.
const BuiltinFunction* AnimCurve_ResourceRows(size_t* count);
