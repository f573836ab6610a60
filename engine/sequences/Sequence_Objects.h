// The common base of the sequence family: sequences, playing sequences, tracks, keyframe stores, keyframes, keys,
// evaluated nodes and animation curves are garbage-collected objects derived from CSequenceBaseClass.
//
// Change stamps: one process-wide counter (SequenceChangeCounter, 1 at start, only growing) numbers every change.
// A new object takes the counter's value as its change and rebuild stamps and advances it; Touch does the same for
// the change stamp. HasChangedSince(s) first lets an object whose rebuild stamp lags the counter refresh its change
// stamp from its parts (Refresh), then answers s < change stamp. Evaluators keep the stamp they saw last.
//
// Edits: a second counter (SequenceEditCounter) also counts what the change stamps leave out: every script write to
// a field of the family (SequenceEdit_Note) and every point list made anew; each stamp taken counts as an edit too.
// An evaluation that keeps what it worked out while nothing it reads changed compares it: while the edit counter
// stands still, no field, list or stamp of the family has been written.
//
// Freeing: the collector frees the family's objects either here (Free) or on its own thread (FreeOnGCThread);
// destructors release plain memory only, so either path is safe. Work on main-thread tables (the track registry,
// the curve table) happens in Free and in ClearWeakRefs, which the sweep runs on the main thread for every dead
// object it hands to its thread.
//
// The evaluation path (SequencePath): the chain of objects from a sequence down to the track being walked.
// Main thread only.
#pragma once

#include "core/GC.h"
#include "core/ZZObjectBase.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// Object kinds of the family.
constexpr int8_t OBJECT_KIND_SEQUENCE = 8;
constexpr int8_t OBJECT_KIND_SEQUENCE_INSTANCE = 9;
constexpr int8_t OBJECT_KIND_SEQUENCE_TRACK = 10;
constexpr int8_t OBJECT_KIND_ANIMCURVE = 11;
constexpr int8_t OBJECT_KIND_ANIMCURVE_CHANNEL = 12;
constexpr int8_t OBJECT_KIND_ANIMCURVE_POINT = 13;
constexpr int8_t OBJECT_KIND_KEYFRAME_STORE = 14;
constexpr int8_t OBJECT_KIND_KEYFRAME = 15;
constexpr int8_t OBJECT_KIND_TRACK_KEY = 16;
constexpr int8_t OBJECT_KIND_EVAL_NODE = 18;

// The counter's current value.
int32_t SequenceChangeCounter();
// The edit counter's current value, and an edit counted.
uint64_t SequenceEditCounter();
void SequenceEdit_Note();

class CSequenceBaseClass : public ZZObjectBase {
public:
    // Registered with the collector (kind 0 until the derived class sets its own); both stamps take the counter,
    // which advances.
    CSequenceBaseClass();
    ~CSequenceBaseClass() override = default;

    // The variables released, then the object deleted.
    void Free(bool keepMap) override;
    void FreeOnGCThread(bool keepMap, GCHandOver* handOver) override;

    // Brings the change stamp up to date from the object's parts; nothing in the base.
    virtual void Refresh() {}
    bool HasChangedSince(int32_t stamp);
    void Touch();

    int32_t m_changeStamp;
    int32_t m_rebuildStamp;
};

// A table of the family's objects (sequences, playing sequences, curves): an object's id is its slot; the first
// empty slot takes the next object; the slots double (from 1) when the count reaches them. Every object in the
// table is kept alive by the collector's keep-alive container. Lookups test the id against the slots, not the count.
template <typename T>
struct SequenceObjectTable {
    std::vector<T*> slots;
    int32_t count = 0;

    // The object in the first empty slot, kept alive unless asked otherwise; its slot, or -1 when none can be had.
    int32_t Place(T* object, bool keepAlive = true)
    {
        if (size_t(count) == slots.size())
            slots.resize(slots.empty() ? 1 : slots.size() * 2, nullptr);
        auto free = std::find(slots.begin(), slots.end(), nullptr);
        if (free == slots.end())
            return -1;
        *free = object;
        ++count;
        if (keepAlive)
            GC_KeepAlive(object);
        return int32_t(free - slots.begin());
    }
    T* Get(int32_t id) const { return id >= 0 && size_t(id) < slots.size() ? slots[size_t(id)] : nullptr; }
    // By address: the object is never read.
    int32_t SlotOf(const T* object) const
    {
        auto at = std::find(slots.begin(), slots.end(), object);
        return object && at != slots.end() ? int32_t(at - slots.begin()) : -1;
    }
    // The slot emptied and the object let go; false when no slot holds it.
    bool Release(const T* object)
    {
        const int32_t slot = SlotOf(object);
        if (slot < 0)
            return false;
        T* held = slots[size_t(slot)];
        slots[size_t(slot)] = nullptr;
        --count;
        ObjectContainer_Remove(held);
        return true;
    }
    // Every object let go; then n empty slots, counted as n.
    void Reset(int32_t n)
    {
        for (T*& object : slots) {
            if (object)
                ObjectContainer_Remove(object);
            object = nullptr;
        }
        std::vector<T*>(size_t(std::max(n, 0)), nullptr).swap(slots);
        count = std::max(n, 0);
    }
};

// --- the evaluation path
void SequencePath_Push(ZZObjectBase* object);
void SequencePath_Pop(); // nothing when empty
bool SequencePath_Contains(const ZZObjectBase* object);
// The path as it stands: the key under which a playing sequence keeps what its tracks made at this place.
using SequencePathKey = std::vector<const ZZObjectBase*>;
SequencePathKey SequencePath_Key();

// Pushes an object for as long as the scope lives, whatever ends it.
class SequencePathScope {
public:
    explicit SequencePathScope(ZZObjectBase* object) { SequencePath_Push(object); }
    ~SequencePathScope() { SequencePath_Pop(); }
    SequencePathScope(const SequencePathScope&) = delete;
    SequencePathScope& operator=(const SequencePathScope&) = delete;
};
