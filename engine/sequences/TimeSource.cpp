/*
 * Runs trees of timers that call script callbacks after a number of microseconds or frames.
 * Parents own their children; the id map holds plain pointers, and a source takes its own entry
 * out when it is destroyed. Real time gathers in the global and deferred roots, TimeSource_StepAll
 * hands it and the game time down the trees, and only then does Update fire what is due and delete
 * what is marked. Callbacks may create, change or destroy sources, so Update goes by id and Fire
 * finishes its counting before it calls. TimeSource_CreateRoots makes the roots that all of this
 * needs.
 */
#include "sequences/TimeSource.h"

#include "core/Console.h"
#include "core/GC.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "script/Code_Method.h"
#include "script/Ref_Validity.h"
#include "sequences/Sequence_Startup.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace {

int32_t TimeSource_NextId();
bool TimeSource_Exists(int32_t id);

constexpr double kMinimumSeconds = 1e-6;
constexpr double kMicrosPerSecond = 1e6;
// Rounds to 2^63 - 1024, the largest double below 2^63 and the same number as kTicksCap. A larger
// double does not fit int64_t, and casting it would be undefined.
constexpr double kLargestTicks = 9.223372036854775e18;
constexpr int64_t kTicksCap = 0x7ffffffffffffc00;

struct Tables {
    std::unique_ptr<CTimeSource> roots[3];
    std::unordered_map<int32_t, CTimeSource*> map;
    int32_t nextId = 3;
};
Tables g_sources;

// The period in ticks: microseconds for seconds, whole frames for frames; NaN counts as the minimum.
int64_t PeriodTicks(double period, int32_t units)
{
    // 0.5 seconds give 500000, 2.7 frames give 2 and 0.2 frames give 1. std::max hands a NaN first
    // argument through, so NaN needs the test below.
    double ticks = units == TIMESOURCE_SECONDS ? std::max(period, kMinimumSeconds) * kMicrosPerSecond
                                               : std::trunc(std::max(period, 1.0));
    if (std::isnan(ticks))
        ticks = units == TIMESOURCE_SECONDS ? kMinimumSeconds * kMicrosPerSecond : 1.0;
    // At least one tick has to remain, since Fire takes the elapsed time modulo m_period.
    return ticks > kLargestTicks ? kTicksCap : std::max<int64_t>(int64_t(ticks), 1);
}

// The console lines of the period checks; false when the units are not known.
bool CheckPeriod(double period, int32_t units)
{
    if (units == TIMESOURCE_SECONDS) {
        if (period < kMinimumSeconds)
            g_DebugConsole.Output(
                "Warning: Second-based time source period was too low and will be clipped (min: 1e-6).\n");
        return true;
    }
    if (units == TIMESOURCE_FRAMES) {
        if (period < 1)
            g_DebugConsole.Output(
                "Warning: Frame-based time source period was too low and will be clipped (min: 1).\n");
        else if (period != std::trunc(period))
            g_DebugConsole.Output(
                "Warning: Non-integral period for a frame-based time source will be converted to an integer.\n");
        return true;
    }
    g_DebugConsole.Output("Error: Time source units were invalid and so the period could not be validated.\n");
    return false;
}

bool ArgumentsValid(const RValue* arguments)
{
    if (!arguments)
        return true;
    return arguments->Kind() == VALUE_ARRAY && arguments->arr &&
           !(arguments->arr->length > 0 && !arguments->arr->items);
}

} // namespace

// --- CTimeSource

CTimeSource::CTimeSource(int32_t id, TimeSourceKind kind) : m_kind(kind), m_id(id)
{
    g_sources.nextId = std::max(g_sources.nextId, id + 1);
}

CTimeSource::~CTimeSource()
{
    // Children go first, each taking its own map entry out. The address test below leaves alone an
    // entry that TimeSource_MapAdd has since given to another source of the same id.
    m_children.clear();
    auto entry = g_sources.map.find(m_id);
    if (entry != g_sources.map.end() && entry->second == this)
        g_sources.map.erase(entry);
}

void CTimeSource::RemoveChild(CTimeSource* child)
{
    if (child == this) {
        m_children.clear();
        return;
    }
    auto at = std::find_if(m_children.begin(), m_children.end(), [&](const auto& c) { return c.get() == child; });
    if (at == m_children.end())
        return;
    // Out of the list before it is deleted, so that its destructor never sees itself listed.
    std::unique_ptr<CTimeSource> removed = std::move(*at);
    m_children.erase(at);
}

void CTimeSource::Advance(int64_t micros)
{
    m_pending += micros;
}

CTimeSource* CTimeSource::FindRunning()
{
    for (auto& child : m_children) {
        if (CTimeSource* running = child->FindRunning())
            return running;
    }
    return nullptr;
}

void CTimeSource::MarkForDestruction(bool recursive)
{
    // A plain source marks nothing of its own, so a recursive request on it reaches only the
    // sources below.
    if (!recursive)
        return;
    for (auto& child : m_children)
        child->MarkForDestruction(true);
}

void CTimeSource::Start()
{
    for (auto& child : m_children)
        child->Start();
}

void CTimeSource::PassTimeOn()
{
    const int64_t pending = m_pending;
    // Several Advance calls become one for the children: 8000 and 9000 microseconds arrive as a
    // single 17000, so a frame-based child counts one frame per step, not two.
    m_pending = 0;
    for (auto& child : m_children)
        child->Advance(pending);
}

CTimeSource* CTimeSource::FindChild(int32_t id) const
{
    for (const auto& child : m_children) {
        if (child->m_id == id)
            return child.get();
    }
    return nullptr;
}

// Children are matched by id, not by address: a callback may delete a sibling and a new source may take its memory.
void CTimeSource::Update()
{
    // Sources that a callback adds to this list are not in the snapshot and wait for the next
    // Update.
    std::vector<int32_t> snapshot;
    snapshot.reserve(m_children.size());
    for (const auto& child : m_children)
        snapshot.push_back(child->m_id);
    for (int32_t id : snapshot) {
        CTimeSource* child = FindChild(id);
        if (!child)
            continue;
        if (child->IsMarked()) {
            RemoveChild(child);
            continue;
        }
        if (child->IsConfigurable()) {
            auto* timed = static_cast<CConfigurableTimeSource*>(child);
            // At most one call per step, however many periods have passed.
            if (timed->Due())
                timed->Fire();
        }
        // The callback may have removed this child, so the old pointer is not used again before
        // the look-up.
        child = FindChild(id);
        if (!child)
            continue;
        child->Update();
        // Catches marks set during this step, such as that of a self-destructing source that has
        // just fired for the last time.
        if (child->IsMarked())
            RemoveChild(child);
    }
}

CTimeSource* CTimeSource::FindById(int32_t id)
{
    if (m_id == id)
        return this;
    for (auto& child : m_children) {
        if (CTimeSource* found = child->FindById(id))
            return found;
    }
    return nullptr;
}

CConfigurableTimeSource* CTimeSource::Adopt(std::unique_ptr<CConfigurableTimeSource> child,
                                            const TimeSourceConfig& config)
{
    // On failure the unique_ptr deletes the child on return; the list is unchanged and the id is
    // used up. On success the list owns the source and the caller gets a plain pointer. The id map
    // is not touched: TimeSource_MapAdd does that.
    if (!child->Configure(config))
        return nullptr;
    m_children.push_back(std::move(child));
    return static_cast<CConfigurableTimeSource*>(m_children.back().get());
}

CConfigurableTimeSource* CTimeSource::CreateChild(const TimeSourceConfig& config)
{
    return Adopt(std::make_unique<CConfigurableTimeSource>(TimeSource_NextId(), this), config);
}

CConfigurableTimeSource* CTimeSource::CreateSelfDestructing(double period, int32_t units, const RValue* callback,
                                                            bool loop)
{
    // -1 repetitions never count down to 0, so Fire does not mark a looping source; 1 gives a
    // single call.
    TimeSourceConfig config{period, units, callback, nullptr, loop ? -1 : 1, 1};
    CConfigurableTimeSource* source =
        Adopt(std::make_unique<CSelfDestructingTimeSource>(TimeSource_NextId(), this), config);
    // Set after Adopt, because Configure ends in Reset, which puts the state back to initial.
    if (source)
        source->m_state = TIMESOURCE_ACTIVE;
    return source;
}

// --- CStatefulTimeSource

CStatefulTimeSource::CStatefulTimeSource(int32_t id, TimeSourceKind kind) : CTimeSource(id, kind) {}

// --- CConfigurableTimeSource

CConfigurableTimeSource::CConfigurableTimeSource(int32_t id, CTimeSource* parent, TimeSourceKind kind)
    : CStatefulTimeSource(id, kind), m_parent(parent)
{
    m_state = TIMESOURCE_INITIAL;
    RValue_InitUndefined(&m_callback);
}

CConfigurableTimeSource::~CConfigurableTimeSource()
{
    m_children.clear();
    ReleaseCallback();
    ReleaseArguments();
}

void CConfigurableTimeSource::ReleaseCallback()
{
    // An object callback lives in the proxy, any other in m_callback. The proxy is not deleted
    // here, its own Free does that; the undefined kind keeps its destructor from releasing the
    // method a second time.
    if (m_proxy) {
        RValue_Free(&m_proxy->m_method);
        m_proxy->m_method.kind = VALUE_UNDEFINED;
        ObjectContainer_Remove(m_proxy);
        m_proxy = nullptr;
    }
    RValue_Free(&m_callback);
    m_callback.kind = VALUE_UNDEFINED;
}

void CConfigurableTimeSource::ReleaseArguments()
{
    if (m_arguments)
        ObjectContainer_Remove(m_arguments->holder);
    m_arguments = nullptr;
}

void CConfigurableTimeSource::Advance(int64_t micros)
{
    // One call counts as one frame whatever its microseconds. Children get the time even when this
    // source is not active.
    if (m_state == TIMESOURCE_ACTIVE)
        m_elapsed += m_units == TIMESOURCE_SECONDS ? micros : 1;
    for (auto& child : m_children)
        child->Advance(micros);
}

CTimeSource* CConfigurableTimeSource::FindRunning()
{
    return m_inCallback ? this : CTimeSource::FindRunning();
}

void CConfigurableTimeSource::MarkForDestruction(bool recursive)
{
    // Deletion waits for the parent's Update. Without recursive the children carry no mark, yet
    // they go with this source, which owns them.
    m_marked = true;
    CTimeSource::MarkForDestruction(recursive);
}

void CConfigurableTimeSource::Start()
{
    // 0 means that the repetitions ran out, and the source begins anew. A paused source keeps its
    // elapsed time and goes on from there.
    if (m_remaining == 0) {
        m_remaining = m_repetitions;
        m_elapsed = 0;
    }
    m_state = TIMESOURCE_ACTIVE;
    CTimeSource::Start();
}

bool CConfigurableTimeSource::Configure(const TimeSourceConfig& config)
{
    if (config.units != TIMESOURCE_SECONDS && config.units != TIMESOURCE_FRAMES) {
        Runtime_Error("Illegal time source unit type: %d", config.units);
        return false;
    }
    CheckPeriod(config.period, config.units);
    if (!config.callback || !RValue_IsCallable(config.callback)) {
        Runtime_Error("Time source callback must be a method or function");
        return false;
    }
    if (!ArgumentsValid(config.arguments)) {
        Runtime_Error("Time source callback arguments must be an array");
        return false;
    }
    if (config.repetitions == 0 || config.repetitions < -1) {
        Runtime_Error("Illegal time source repetition value: %d", int32_t(config.repetitions));
        return false;
    }
    if (config.expiryType != 0 && config.expiryType != 1) {
        Runtime_Error("Illegal time source expiry type: %d", config.expiryType);
        return false;
    }
    // Members change only from here on: the checks stand above, so a rejected configuration leaves
    // the old one in force.
    m_period = PeriodTicks(config.period, config.units);
    m_units = config.units;
    m_repetitions = config.repetitions;
    m_expiryType = config.expiryType;

    ReleaseCallback();
    if (config.callback->Kind() == VALUE_OBJECT) {
        m_proxy = new TSCallback_GCProxy(config.callback);
    } else {
        m_callback = *config.callback;
    }
    ReleaseArguments();
    if (config.arguments) {
        RefArray* copy = Array_Create();
        // The array is rooted while it is filled, in case appending starts a collection. The
        // callback gets this copy, so items later put into the caller's array do not reach it.
        GC_KeepAlive(copy->holder);
        GCRootScope root(copy->holder);
        for (int32_t i = 0; i < config.arguments->arr->length; ++i)
            copy->Append(&config.arguments->arr->items[i]);
        m_arguments = copy;
    }
    Reset();
    return true;
}

void CConfigurableTimeSource::Reset()
{
    // States are reset throughout the subtree, the counters below for this source only.
    TimeSource_ForSubtree(this, [](CTimeSource* source) { source->SetState(TIMESOURCE_INITIAL); });
    m_elapsed = 0;
    m_completed = 0;
    m_remaining = m_repetitions;
}

void CConfigurableTimeSource::Fire()
{
    // All counting is done before the call, so the callback sees the new state, and a restart or
    // stop it makes is not overwritten afterwards. A remaining count of -1 is never decremented
    // and repeats without end.
    ++m_completed;
    if (m_remaining > 0)
        --m_remaining;
    if (m_remaining == 0) {
        if (m_kind == TIMESOURCE_SELF_DESTRUCTING)
            m_marked = true;
        else
            m_state = TIMESOURCE_STOPPED;
        m_elapsed = m_period;
    } else {
        // With a period of 100 and 350 elapsed, 50 carry over; the three periods count as one
        // completion.
        m_elapsed %= m_period;
    }
    const RValue* callable = m_proxy ? &m_proxy->m_method : &m_callback;
    // A copy, so that a reconfigure from inside the callback cannot free what is being called.
    RValue call;
    RValue_InitUnset(&call);
    call = *callable;
    std::vector<RValue*> pointers;
    RefArray* arguments = m_arguments;
    // Holds the array through the call, since a reconfigure inside the callback drops m_arguments
    // while the pointers still lead into its items.
    if (arguments)
        GC_PushRoot(arguments->holder);
    for (int32_t i = 0; arguments && i < arguments->length; ++i)
        pointers.push_back(&arguments->items[i]);
    RValue result;
    RValue_InitUndefined(&result);
    ZZObjectBase* global = GC_GetGlobalObject();
    // A script error leaves the byte set: the source is then only marked by a destroy request.
    m_inCallback = true;
    try {
        Method_CallValue(global, global, &result, int(pointers.size()), &call, pointers.data());
    } catch (...) {
        if (arguments)
            GC_PopRoot();
        RValue_Free(&call);
        RValue_Free(&result);
        throw;
    }
    // Writes to this source after the callback, so a source must not be deleted while FindRunning
    // reports it.
    m_inCallback = false;
    if (arguments)
        GC_PopRoot();
    RValue_Free(&call);
    RValue_Free(&result);
}

double CConfigurableTimeSource::PeriodInUnits() const
{
    return m_units == TIMESOURCE_SECONDS ? double(m_period) / kMicrosPerSecond : double(m_period);
}

double CConfigurableTimeSource::RemainingInUnits() const
{
    // Elapsed time may overshoot: 130 of a period of 100 leaves 0, not -30. 250000 of 1000000
    // microseconds leaves 0.75 seconds.
    const double left = double(std::max<int64_t>(m_period - m_elapsed, 0));
    return m_units == TIMESOURCE_SECONDS ? left / kMicrosPerSecond : left;
}

CSelfDestructingTimeSource::CSelfDestructingTimeSource(int32_t id, CTimeSource* parent)
    : CConfigurableTimeSource(id, parent, TIMESOURCE_SELF_DESTRUCTING)
{
}

// --- TSCallback_GCProxy

TSCallback_GCProxy::TSCallback_GCProxy(const RValue* method) : ZZObjectBase(0, VALUE_UNSET)
{
    Register(OBJECT_KIND_CONTAINER);
    RValue_InitUnset(&m_method);
    GC_KeepAlive(this);
    GCRootScope root(this);
    m_method = *method;
}

TSCallback_GCProxy::~TSCallback_GCProxy()
{
    RValue_Free(&m_method);
}

void TSCallback_GCProxy::Mark(uint32_t* markBits, int32_t capacity)
{
    if (MarkBase(markBits, capacity))
        RValue_GCMark(&m_method, this);
}

void TSCallback_GCProxy::Free(bool)
{
    ZZObjectBase::Free(false);
    delete this;
}

void TSCallback_GCProxy::FreeOnGCThread(bool, GCHandOver* handOver)
{
    ZZObjectBase::FreeOnGCThread(false, handOver);
    delete this;
}

// --- the tables

namespace {

// The missing roots made (global, game, deferred-call), the first two in the id map.
void TimeSource_Init()
{
    if (!g_sources.roots[kTimeSourceGlobal])
        g_sources.roots[kTimeSourceGlobal] = std::make_unique<CTimeSource>(kTimeSourceGlobal);
    if (!g_sources.roots[kTimeSourceGame])
        g_sources.roots[kTimeSourceGame] = std::make_unique<CStatefulTimeSource>(kTimeSourceGame);
    if (!g_sources.roots[kTimeSourceDeferred])
        g_sources.roots[kTimeSourceDeferred] = std::make_unique<CTimeSource>(kTimeSourceDeferred);
    // The deferred root stays out of the map, which is why TimeSource_Count and TimeSource_Exists
    // look below it separately.
    g_sources.map[kTimeSourceGlobal] = g_sources.roots[kTimeSourceGlobal].get();
    g_sources.map[kTimeSourceGame] = g_sources.roots[kTimeSourceGame].get();
}

} // namespace

void TimeSource_Shutdown()
{
    // The destructors search the map, so it must still exist when the roots go.
    for (auto& root : g_sources.roots)
        root.reset();
    g_sources.map.clear();
    g_sources.nextId = 3;
}

CTimeSource* TimeSource_Root(int32_t id)
{
    return id >= 0 && id < 3 ? g_sources.roots[id].get() : nullptr;
}

CTimeSource* TimeSource_Find(int32_t id)
{
    auto entry = g_sources.map.find(id);
    return entry == g_sources.map.end() ? nullptr : entry->second;
}

void TimeSource_MapAdd(CTimeSource* source)
{
    g_sources.map[source->m_id] = source;
}

void TimeSource_MapRemove(int32_t id)
{
    g_sources.map.erase(id);
}

int32_t TimeSource_Count()
{
    const CTimeSource* deferred = TimeSource_Root(kTimeSourceDeferred);
    const int32_t calls = deferred ? int32_t(deferred->m_children.size()) : 0;
    // The 2 are the global and game roots. With 5 map entries and 2 deferred calls the count is 3
    // + 2 = 5; before the roots exist, the maximum keeps it at 0.
    return calls + std::max(int32_t(g_sources.map.size()) - 2, 0);
}

namespace {

// The next id for a new source.
int32_t TimeSource_NextId()
{
    return g_sources.nextId++;
}

} // namespace

void TimeSource_ForSubtree(CTimeSource* source, void (*apply)(CTimeSource*))
{
    // Parents come before children. The function applied must not add or remove children, as the
    // loop below walks the live list.
    apply(source);
    for (auto& child : source->m_children)
        TimeSource_ForSubtree(child.get(), apply);
}

void TimeSource_Pause(CTimeSource* source)
{
    TimeSource_ForSubtree(source, [](CTimeSource* s) {
        // Only active sources change, so TimeSource_Resume does not start one that was initial or
        // stopped.
        if (s->State() == TIMESOURCE_ACTIVE)
            s->SetState(TIMESOURCE_PAUSED);
    });
}

void TimeSource_Resume(CTimeSource* source)
{
    TimeSource_ForSubtree(source, [](CTimeSource* s) {
        if (s->State() == TIMESOURCE_PAUSED)
            s->SetState(TIMESOURCE_ACTIVE);
    });
}

void TimeSource_Stop(CTimeSource* source)
{
    TimeSource_ForSubtree(source, [](CTimeSource* s) {
        if (!s->IsConfigurable())
            return;
        auto* timed = static_cast<CConfigurableTimeSource*>(s);
        // Initial sources stay initial, and one that ran out keeps its full elapsed time. A
        // stopped one keeps m_remaining, so Start goes on with the repetitions left, from elapsed
        // 0.
        if (timed->m_state != TIMESOURCE_INITIAL && timed->m_remaining != 0) {
            timed->m_state = TIMESOURCE_STOPPED;
            timed->m_elapsed = 0;
        }
    });
}

// --- what the start-up and the frame call

void TimeSource_CreateRoots()
{
    TimeSource_Init();
    Ref_SetTimeSourceExists(TimeSource_Exists);
}

namespace {

// Whether a time source of that id exists.
bool TimeSource_Exists(int32_t id)
{
    if (TimeSource_Find(id))
        return true;
    CTimeSource* deferred = TimeSource_Root(kTimeSourceDeferred);
    // The id test leaves out the roots, since FindById would match the deferred root itself.
    return id > kTimeSourceDeferred && deferred && deferred->FindById(id);
}

} // namespace

void TimeSource_AdvanceRealTime(int64_t micros)
{
    for (int32_t id : {kTimeSourceGlobal, kTimeSourceDeferred}) {
        if (CTimeSource* root = TimeSource_Root(id))
            root->Advance(micros);
    }
}

void TimeSource_StepAll(int64_t gameMicros)
{
    CTimeSource* global = TimeSource_Root(kTimeSourceGlobal);
    CTimeSource* game = TimeSource_Root(kTimeSourceGame);
    CTimeSource* deferred = TimeSource_Root(kTimeSourceDeferred);
    // Time goes down all three trees before the first Update, so a callback of a global source
    // already finds the game sources advanced.
    if (global)
        global->PassTimeOn();
    if (deferred)
        deferred->PassTimeOn();
    if (game) {
        game->Advance(gameMicros);
        game->PassTimeOn();
    }
    for (CTimeSource* root : {global, deferred, game}) {
        if (root)
            root->Update();
    }
}
