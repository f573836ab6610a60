/*
 * Keeps the table of timelines and runs their moments on instances. A timeline holds two parallel
 * arrays, times and entries, so edits change both together. Run_TimelineStep walks the current
 * room's active list, StepTimeline turns position and speed into a range of moment indices, and
 * TimelineMoment_Execute runs each as an owned event or a script, with g_CurrentEvent set
 * meanwhile. Moment code can change the table, so timelines are looked up again by index between
 * moments.
 */
#include "objects/CTimeLine.h"

#include "core/GameData_Chunk.h"
#include "core/RValue.h"
#include "core/Runtime_Error.h"
#include "objects/CInstance.h"
#include "objects/Asset_Slots.h"
#include "objects/CObject.h"
#include "objects/Event_Dispatch.h"
#include "objects/Instance_Hooks.h"
#include "objects/Instance_Lists.h"
#include "script/Builtin_Args.h"
#include "script/Code_Event.h"
#include "script/Event_Numbers.h"
#include "script/Script_Main.h"
#include "script/Type_Builtins.h"
#include "script/Variable_BuiltIn_Rows.h"

#include <algorithm>
#include <iterator>
#include <memory>

namespace {

// An i32 time and a u32 event offset; with the count at 100, moments start at 104, 112 and so on.
constexpr uint32_t kMomentBytes = 8;

AssetSlots<CTimeLine> g_timelines;

bool IsTagged(uint64_t entry)
{
    // Events come from new, whose addresses are even, so the lowest bit is free to mark a script:
    // script 5 is stored as 11.
    return entry & 1;
}

CEvent* EventOf(uint64_t entry)
{
    return IsTagged(entry) ? nullptr : reinterpret_cast<CEvent*>(uintptr_t(entry));
}

} // namespace

// --- CTimeLine

CEvent* CTimeLine::GetMomentEvent(int32_t i) const
{
    return EventOf(GetMomentEntry(i));
}

CTimeLine::~CTimeLine()
{
    Clear();
}

void CTimeLine::Release(uint64_t entry)
{
    // For a script or an empty entry this deletes null, which does nothing. The entry keeps its
    // old value, so the caller must drop it.
    delete EventOf(entry);
}

void CTimeLine::Clear()
{
    for (uint64_t& entry : m_entries) {
        if (IsTagged(entry))
            entry = 0;
        Release(entry);
    }
    m_entries.clear();
    m_times.clear();
}

bool CTimeLine::LoadFromData(const GameDataChunk& chunk, uint32_t at)
{
    // Loading replaces what was there. A failure further down leaves the moments read so far in
    // place and owned, for Clear or the destructor to free.
    Clear();
    const GameDataReader r{chunk};
    if (!r.Holds(at, 4, "the moment count"))
        return false;
    const int32_t n = r.I32(at);
    // The product is taken in 64 bits, because a count near 2^31 times 8 does not fit in 32.
    if (n < 0 || !r.Holds(at + 4, uint64_t(n) * kMomentBytes, "the moments"))
        return false;
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t moment = at + 4 + uint32_t(i) * kMomentBytes;
        const int32_t time = r.I32(moment);
        if (!m_times.empty() && time <= m_times.back()) {
            GameData_LoadError(chunk, chunk.offset + moment, "moment times in ascending order (%d after %d)", time,
                               m_times.back());
            return false;
        }
        // Made even when the record offset is 0: such a moment gets an event with nothing loaded,
        // not an entry of 0. The unique_ptr frees it if a check below fails.
        auto event = std::make_unique<CEvent>(-1);
        if (r.U32(moment + 4) != 0) {
            uint32_t record = 0;
            if (!r.Refers(moment + 4, 12, "a moment's event record", &record) || !event->Load(chunk, record + 4))
                return false;
        }
        m_times.push_back(time);
        m_entries.push_back(uint64_t(reinterpret_cast<uintptr_t>(event.release())));
    }
    return true;
}

int32_t CTimeLine::GetMomentTime(int32_t i) const
{
    // The range check lets callers pass count - 1 for an empty timeline: the index is -1 and the
    // answer 0.
    return i >= 0 && i < GetMomentCount() ? m_times[size_t(i)] : 0;
}

uint64_t CTimeLine::GetMomentEntry(int32_t i) const
{
    return i >= 0 && i < GetMomentCount() ? m_entries[size_t(i)] : 0;
}

int32_t CTimeLine::FindMoment(int32_t time) const
{
    auto found = std::find(m_times.begin(), m_times.end(), time);
    return found == m_times.end() ? -1 : int32_t(found - m_times.begin());
}

int32_t CTimeLine::FirstMomentAtOrAfter(double x) const
{
    // Doubles hold each int32 exactly, so fractional positions compare correctly. With times 0, 10
    // and 20, x = 10 gives 1, 10.5 gives 2 and 25 gives 3, the count.
    auto found = std::find_if(m_times.begin(), m_times.end(), [x](int32_t t) { return double(t) >= x; });
    return int32_t(found - m_times.begin());
}

int32_t CTimeLine::LastMomentAtOrBefore(double x) const
{
    int32_t last = -1;
    for (int32_t i = 0; i < GetMomentCount() && double(m_times[size_t(i)]) <= x; ++i)
        last = i;
    return last;
}

void CTimeLine::InsertMoment(int32_t time, int32_t script)
{
    const auto after = std::upper_bound(m_times.begin(), m_times.end(), time);
    // The index is taken before the insertion below, which invalidates the iterator; the entry
    // then goes to the same index.
    const size_t at = size_t(after - m_times.begin());
    m_times.insert(after, time);
    m_entries.insert(m_entries.begin() + ptrdiff_t(at), (uint64_t(uint32_t(script)) << 1) | 1);
}

void CTimeLine::DeleteMoment(int32_t time)
{
    if (m_times.empty())
        return;
    // A time past the last moment gives the count, which min pulls back to the last index; the
    // exact comparison below then rejects it.
    size_t i = size_t(std::min(FirstMomentAtOrAfter(time), GetMomentCount() - 1));
    if (m_times[i] != time)
        return;
    Release(m_entries[i]);
    m_entries.erase(m_entries.begin() + ptrdiff_t(i));
    m_times.erase(m_times.begin() + ptrdiff_t(i));
}

// --- the table

void TimeLine_Init()
{
    g_timelines.Reset();
}

bool TimeLine_Load(const GameDataChunk& chunk)
{
    // The 8 bytes cover the name offset and the moment count; reading starts at + 4, past the name
    // offset.
    return g_timelines.Load(chunk, 8, "a timeline record", [&chunk](CTimeLine* timeline, uint32_t at) {
        return timeline->LoadFromData(chunk, at + 4);
    });
}

bool TimeLine_Prepare()
{
    const CurrentEvent saved = g_CurrentEvent;
    for (int32_t i = 0; i < g_timelines.Count(); ++i) {
        const CTimeLine* timeline = g_timelines.Get(i);
        for (int32_t m = 0; timeline && m < timeline->GetMomentCount(); ++m)
            g_CurrentEvent = {EVENT_TIMELINE_MOMENT, timeline->GetMomentTime(m), i, 0};
    }
    g_CurrentEvent = saved;
    return true;
}

int32_t TimeLine_Add()
{
    return g_timelines.Append("__newtimeline");
}

namespace {

bool TimeLine_Delete(int32_t index)
{
    return g_timelines.Delete(index);
}

} // namespace

CTimeLine* TimeLine_Get(int32_t index)
{
    return g_timelines.Get(index);
}

bool TimeLine_Exists(int32_t index)
{
    return TimeLine_Get(index) != nullptr;
}

const char* TimeLine_GetName(int32_t index)
{
    return g_timelines.Name(index);
}

int32_t TimeLine_Count()
{
    return g_timelines.Count();
}

void TimeLine_GetIndices(std::vector<int32_t>& indices)
{
    g_timelines.Indices(indices);
}

int32_t TimeLine_CountLive()
{
    return g_timelines.CountLive();
}

int32_t TimeLine_Find(const char* name)
{
    return g_timelines.Find(name);
}

void TimeLine_FreeAll()
{
    g_timelines.Reset();
}

// --- running

namespace {

// Moment i of the timeline on self, under event type 100000 with the moment's time as subtype and the timeline as
// event object; nothing while a room change is pending or for a missing timeline or entry.
void TimelineMoment_Execute(ZZObjectBase* self, ZZObjectBase* other, int32_t timeline, int32_t moment)
{
    const CTimeLine* line = TimeLine_Get(timeline);
    // Checked for each moment, not once a step: after a moment that starts a room change or
    // deletes the timeline, the rest of the range does nothing.
    if (Instance_RoomChangePending() || !line)
        return;
    const uint64_t entry = line->GetMomentEntry(moment);
    if (entry == 0)
        return;
    // A script error unwinds through here: the event context is put back whichever way the moment ends.
    struct EventScope {
        CurrentEvent saved = g_CurrentEvent;
        ~EventScope() { g_CurrentEvent = saved; }
    } scope;
    g_CurrentEvent.type = EVENT_TIMELINE_MOMENT;
    g_CurrentEvent.objectIndex = timeline;
    g_CurrentEvent.subtype = line->GetMomentTime(moment);
    if (!IsTagged(entry)) {
        EventOf(entry)->Execute(self, other);
        return;
    }
    const int32_t script = int32_t(entry >> 1);
    RValue result;
    RValue_InitUndefined(&result);
    // Numbers below FUNCTION_ID_SCRIPT count from the first script and are raised into the
    // function range; numbers already in it pass unchanged.
    Script_Execute(script >= FUNCTION_ID_SCRIPT ? script : FUNCTION_ID_SCRIPT + script, self, other, 0, &result,
                   nullptr);
    RValue_Free(&result);
}

// The moments the step passes: ascending from first up to (not including) end, or descending from first down to
// (not including) end.
void RunMoments(CInstance* instance, int32_t timeline, int32_t first, int32_t end, int32_t direction)
{
    // Both bounds are worked out before the first moment runs, so edits made by a moment do not
    // change how many indices are visited.
    for (int32_t i = first; direction > 0 ? i < end : i > end; i += direction)
        TimelineMoment_Execute(instance, instance, timeline, i);
}

void StepTimeline(CInstance* instance, const CTimeLine& line)
{
    PathTimelineBlock& b = *instance->pPath;
    const int32_t index = b.i_timelineindex;
    const float p = b.i_timelineposition;
    const float s = b.i_timelinespeed;
    const float q = b.i_timelineprevposition;
    // Forwards, moments with p <= time < p + s run. With times 0, 10 and 20, p = 10 and s = 10
    // give first 1 and end 2, so the moment at 20 waits for the next step. At speed 0 the range is
    // q <= time < p, so a position moved up by other code still runs what it passed, and an
    // unchanged one runs nothing.
    if (s > 0)
        RunMoments(instance, index, line.FirstMomentAtOrAfter(p), line.FirstMomentAtOrAfter(double(p) + s), 1);
    else if (s == 0)
        RunMoments(instance, index, line.FirstMomentAtOrAfter(q), line.FirstMomentAtOrAfter(p), 1);
    else
        // Backwards the moments with P + S < time <= P run, each once over the steps, as forwards.
        RunMoments(instance, index, line.LastMomentAtOrBefore(p), line.LastMomentAtOrBefore(double(p) + s), -1);
    // The moments may have freed the timeline or left the instance: the block is still the instance's own.
    if (b.i_timelineposition == p)
        b.i_timelineposition = p + s;
    // This is the position the step began at, even if a moment wrote a new one, so a following
    // step at speed 0 covers that jump.
    b.i_timelineprevposition = p;
    if (!(instance->m_Instflags & INSTANCE_TIMELINE_LOOP))
        return;
    // Fetched again because a moment may have deleted the timeline or changed its last time; a
    // deleted one counts as ending at 0.
    const CTimeLine* now = TimeLine_Get(index);
    const float lastTime = now ? float(now->GetMomentTime(now->GetMomentCount() - 1)) : 0;
    // Strictly greater, because forwards a moment at the end time runs in the step that starts
    // there. With the last at 20 and speed 10, position 20 is kept for a step, then 30 goes back
    // to 0 and the overshoot is dropped. Backwards, position 0 is kept in the same way.
    if (s >= 0 && b.i_timelineposition > lastTime)
        b.i_timelineposition = 0;
    else if (s < 0 && b.i_timelineposition < 0)
        b.i_timelineposition = lastTime;
}

} // namespace

void Run_TimelineStep()
{
    CRoomInstances* room = Instance_CurrentRoom();
    // Advanced even without a room. Instances with a later stamp than this are left for a
    // following pass.
    const int64_t pass = Event_AdvancePassStamp();
    if (!room)
        return;
    constexpr uint32_t kNotAlive = INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_DESTROY_PENDING;
    CInstance* next = nullptr;
    for (CInstance* instance = room->m_Active.m_pFirst; instance; instance = next) {
        // Read before any moment runs, as moment code may take this instance out of the list.
        next = instance->m_pNext;
        if ((instance->m_Instflags & kNotAlive) || instance->m_creationStamp > pass ||
            !(instance->m_Instflags & INSTANCE_TIMELINE_RUNNING) || !instance->pPath)
            continue;
        const CTimeLine* line = TimeLine_Get(instance->pPath->i_timelineindex);
        if (line && line->GetMomentCount() > 0)
            StepTimeline(instance, *line);
    }
}

// --- built-ins

namespace {

constexpr int32_t kRefTimeline = 0x1000007;

int32_t TimelineIndex(RValue* args, int n = 0)
{
    return Arg_GetRef(args, n, kRefTimeline, TimeLine_Count(), nullptr, false, false);
}

void F_TimelineAdd(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    BuiltinResult_Ref(&result, "timeline", TimeLine_Add());
}

void F_TimelineDelete(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const int32_t index = TimelineIndex(args);
    if (!TimeLine_Exists(index)) {
        Runtime_Error("Trying to delete non-existing timeline.");
        BuiltinResult_Number(&result, 0);
        return;
    }
    BuiltinResult_Number(&result, TimeLine_Delete(index) ? 1 : 0);
}

void F_TimelineExists(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const int32_t index = Arg_GetRef(args, 0, kRefTimeline, TimeLine_Count(), nullptr, true, true);
    BuiltinResult_Number(&result, TimeLine_Exists(index) ? 1 : 0);
}

void F_TimelineGetName(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const int32_t index = Arg_GetRef(args, 0, kRefTimeline, TimeLine_Count(), nullptr, true, true);
    BuiltinResult_String(&result, TimeLine_GetName(index));
}

void F_TimelineClear(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CTimeLine* line = TimeLine_Get(TimelineIndex(args)))
        line->Clear();
}

void F_TimelineMomentClear(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CTimeLine* line = TimeLine_Get(TimelineIndex(args)))
        line->DeleteMoment(ZZGI32(args, 1));
}

// The script as a method value (its function index) or as a number.
int32_t ScriptArgument(RValue* args, int n)
{
    const RValue& value = args[n];
    if (value.Kind() == VALUE_OBJECT && value.obj && value.obj->m_kind == OBJECT_KIND_METHOD)
        return Method_GetFunctionIndex(value.obj);
    return ZZGI32(args, n);
}

// A step that already has a moment keeps it as it is.
void F_TimelineMomentAddScript(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    CTimeLine* line = TimeLine_Get(TimelineIndex(args));
    if (!line)
        return;
    const int32_t step = ZZGI32(args, 1);
    const int32_t script = ScriptArgument(args, 2);
    // This test keeps one moment per time; InsertMoment alone would place a second one after the
    // first.
    if (line->FindMoment(step) < 0)
        line->InsertMoment(step, script);
}

void F_TimelineSize(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const CTimeLine* line = TimeLine_Get(TimelineIndex(args));
    BuiltinResult_Number(&result, line ? line->GetMomentCount() : -1);
}

void F_TimelineMaxMoment(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const CTimeLine* line = TimeLine_Get(TimelineIndex(args));
    // An empty timeline answers 0, by way of index -1, while a missing one answers -1.
    BuiltinResult_Number(&result, line ? line->GetMomentTime(line->GetMomentCount() - 1) : -1);
}

// The last number is the argument count. The functions index args without checking it, so it must
// cover the highest index they read.
const BuiltinFunction kRows[] = {
    {"timeline_exists", F_TimelineExists, 1},
    {"timeline_get_name", F_TimelineGetName, 1},
    {"timeline_add", F_TimelineAdd, 0},
    {"timeline_delete", F_TimelineDelete, 1},
    {"timeline_moment_clear", F_TimelineMomentClear, 2},
    {"timeline_clear", F_TimelineClear, 1},
    {"timeline_moment_add_script", F_TimelineMomentAddScript, 3},
    {"timeline_size", F_TimelineSize, 1},
    {"timeline_max_moment", F_TimelineMaxMoment, 1},
};

} // namespace

const BuiltinFunction* TimeLine_ResourceRows(size_t* count)
{
    *count = std::size(kRows);
    return kRows;
}
