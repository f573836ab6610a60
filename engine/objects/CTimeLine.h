// Timelines: assets of moments (step numbers, each with a piece of code) that instances run as their timeline
// position passes them. The data file's TMLN chunk fills the table; scripts add timelines and moments.
//
// Invariants:
//   - A timeline's moments are sorted by time, one moment per time, at every step of an edit.
//   - A moment's entry is a CEvent the timeline owns, or a script tagged by its lowest bit ((script << 1) | 1),
//     which is never freed; 0 is no entry.
//   - Slots are never reused: a deleted timeline leaves its slot empty and timeline_add appends.
// Main thread only.
#pragma once

#include "script/Code_Function.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CEvent;
struct GameDataChunk;

class CTimeLine {
public:
    CTimeLine() = default;
    ~CTimeLine();
    CTimeLine(const CTimeLine&) = delete;
    CTimeLine& operator=(const CTimeLine&) = delete;

    // The record at body offset `at` of the chunk: i32 moment count n, then n {i32 time, u32 absolute offset of an
    // event record of the object chunk's layout (0: none)}. False (reported) for a record or event outside the
    // chunk, or times that are not strictly ascending.
    bool LoadFromData(const GameDataChunk& chunk, uint32_t at);
    // Tagged entries dropped, events deleted, no moments.
    void Clear();
    int32_t GetMomentCount() const { return int32_t(m_times.size()); }
    // 0 out of range.
    int32_t GetMomentTime(int32_t i) const;
    uint64_t GetMomentEntry(int32_t i) const;
    // The moment's event (null out of range, or for a moment that runs a script).
    CEvent* GetMomentEvent(int32_t i) const;
    // The moment of exactly that time, else -1.
    int32_t FindMoment(int32_t time) const;
    // The first moment whose time is at least x (the count when none is).
    int32_t FirstMomentAtOrAfter(double x) const;
    // The last moment whose time is at most x (-1 when none is).
    int32_t LastMomentAtOrBefore(double x) const;
    // A moment running the script, after the moments of earlier or equal time.
    void InsertMoment(int32_t time, int32_t script);
    // The moment of that time removed (its event deleted); nothing when there is none.
    void DeleteMoment(int32_t time);

private:
    void Release(uint64_t entry);

    std::vector<uint64_t> m_entries;
    std::vector<int32_t> m_times;
};

// --- the table
// The start of the chunk walk: both tables made empty.
void TimeLine_Init();
// The TMLN chunk: u32 count, count u32 absolute record offsets (0 an empty slot); a record is u32 name offset (0 no
// name) and the moments (CTimeLine::LoadFromData). False (reported, naming the chunk) for anything outside it.
bool TimeLine_Load(const GameDataChunk& chunk);
// PrepareGame's pass over every moment; always succeeds.
bool TimeLine_Prepare();
// A new empty timeline at the end, named "__newtimeline<index>"; its index.
int32_t TimeLine_Add();
bool TimeLine_Exists(int32_t index);
CTimeLine* TimeLine_Get(int32_t index);
// The name, or "<undefined>".
const char* TimeLine_GetName(int32_t index);
// Slots, empty ones included.
int32_t TimeLine_Count();
int32_t TimeLine_CountLive();
void TimeLine_GetIndices(std::vector<int32_t>& indices);
// The first existing timeline of exactly that name, else -1.
int32_t TimeLine_Find(const char* name);
void TimeLine_FreeAll();

// --- running
// The step's pass: every running instance of the current room created before the pass runs the moments its
// position passes, then advances by its timeline speed (and loops).
void Run_TimelineStep();

// The nine timeline built-ins, for the resource group.
const BuiltinFunction* TimeLine_ResourceRows(size_t* count);
