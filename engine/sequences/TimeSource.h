// Time sources: trees of timers that run a callback after a period, once, a number of times or for ever, counted in
// microseconds or in game frames.
//
// Three roots: the global root (id 0) and the deferred-call root (id 2, home of call_later) advance by the real-time
// clock at the start of every frame; the game root (id 1) advances by the step's delta time and can be paused. Every
// source hands the time it receives to its children, so a state change reaches a whole subtree. Script-made sources
// take ids from 3 on and are listed in the id map; call_later sources are not.
//
// A configurable source counts elapsed ticks while active; the step's update fires each active child whose elapsed
// time reached its period (at most once per update, keeping elapsed mod period) and then updates it in turn. The
// update walks a snapshot of the child ids, so a callback may remove siblings (skipped) or mark itself or an ancestor
// for destruction (removed after the callback returns). Sources are plain C++ objects owned by their parents; a
// method callback is kept alive by a collector proxy, the argument array by a private copy held alive.
// Main thread only.
#pragma once

#include "core/RValue.h"
#include "core/ZZObjectBase.h"

#include <cstdint>
#include <memory>
#include <vector>

class CConfigurableTimeSource;
class TSCallback_GCProxy;
struct RefArray;

enum TimeSourceKind : int32_t {
    TIMESOURCE_PLAIN = 0,
    TIMESOURCE_STATEFUL = 1,
    TIMESOURCE_CONFIGURABLE = 2,
    TIMESOURCE_SELF_DESTRUCTING = 3,
};

enum TimeSourceState : int32_t {
    TIMESOURCE_INITIAL = 0,
    TIMESOURCE_ACTIVE = 1,
    TIMESOURCE_PAUSED = 2,
    TIMESOURCE_STOPPED = 3,
};

enum TimeSourceUnits : int32_t { TIMESOURCE_SECONDS = 0, TIMESOURCE_FRAMES = 1 };

constexpr int32_t kTimeSourceGlobal = 0;
constexpr int32_t kTimeSourceGame = 1;
constexpr int32_t kTimeSourceDeferred = 2;

// What a new or reconfigured source is given.
struct TimeSourceConfig {
    double period = 0;
    int32_t units = TIMESOURCE_SECONDS;
    const RValue* callback = nullptr;
    const RValue* arguments = nullptr; // an array value, or null for none
    int64_t repetitions = 1;
    int32_t expiryType = 1;
};

class CTimeSource {
public:
    explicit CTimeSource(int32_t id, TimeSourceKind kind = TIMESOURCE_PLAIN);
    // Deletes the subtree; the id leaves the id map when the map names this source.
    virtual ~CTimeSource();
    CTimeSource(const CTimeSource&) = delete;
    CTimeSource& operator=(const CTimeSource&) = delete;

    // The child deleted and taken out of the list; a root given itself deletes all its children.
    virtual void RemoveChild(CTimeSource* child);
    // A root answers itself.
    virtual CTimeSource* Parent() { return this; }
    // Roots gather the time as pending; configurable sources count it and hand it to their children.
    virtual void Advance(int64_t micros);
    // The source of this subtree whose callback is running, or null.
    virtual CTimeSource* FindRunning();
    // Marks descendants (recursive) for destruction; a configurable source marks itself too.
    virtual void MarkForDestruction(bool recursive);
    virtual bool IsMarked() const { return false; }
    // Start: every stateful source of the subtree becomes active; finished ones get their repetitions back.
    virtual void Start();
    virtual void SetState(TimeSourceState) {}
    virtual TimeSourceState State() const { return TIMESOURCE_INITIAL; }

    // Roots: every child advances by the pending time, which becomes 0.
    void PassTimeOn();
    // Fires the due children and updates them, removing those marked for destruction.
    void Update();
    // Depth-first, this source first.
    CTimeSource* FindById(int32_t id);
    CTimeSource* FindChild(int32_t id) const;
    // Null when the configuration was refused (the script error was suppressed).
    CConfigurableTimeSource* CreateChild(const TimeSourceConfig& config);
    CConfigurableTimeSource* CreateSelfDestructing(double period, int32_t units, const RValue* callback, bool loop);

    bool IsStateful() const { return m_kind != TIMESOURCE_PLAIN; }
    bool IsConfigurable() const { return m_kind >= TIMESOURCE_CONFIGURABLE; }

    int64_t m_pending = 0;
    std::vector<std::unique_ptr<CTimeSource>> m_children;
    TimeSourceKind m_kind;
    int32_t m_id;

protected:
    CConfigurableTimeSource* Adopt(std::unique_ptr<CConfigurableTimeSource> child, const TimeSourceConfig& config);
};

class CStatefulTimeSource : public CTimeSource {
public:
    explicit CStatefulTimeSource(int32_t id, TimeSourceKind kind = TIMESOURCE_STATEFUL);
    void SetState(TimeSourceState state) override { m_state = state; }
    TimeSourceState State() const override { return m_state; }

    TimeSourceState m_state = TIMESOURCE_ACTIVE;
};

class CConfigurableTimeSource : public CStatefulTimeSource {
public:
    CConfigurableTimeSource(int32_t id, CTimeSource* parent, TimeSourceKind kind = TIMESOURCE_CONFIGURABLE);
    ~CConfigurableTimeSource() override;

    CTimeSource* Parent() override { return m_parent; }
    void Advance(int64_t micros) override;
    CTimeSource* FindRunning() override;
    void MarkForDestruction(bool recursive) override;
    bool IsMarked() const override { return m_marked; }
    void Start() override;

    // The checks raise script errors; false when one was raised and returned (errors suppressed).
    bool Configure(const TimeSourceConfig& config);
    // A repetition: counts, stops or marks the source after its last, then runs the callback.
    void Fire();
    void Reset();
    bool Due() const { return m_state == TIMESOURCE_ACTIVE && m_elapsed >= m_period; }
    // The period and what is left of it, in the source's units.
    double PeriodInUnits() const;
    double RemainingInUnits() const;

    int64_t m_elapsed = 0;
    int64_t m_period = 1;
    bool m_marked = false;
    CTimeSource* m_parent;
    RValue m_callback;
    TSCallback_GCProxy* m_proxy = nullptr;
    RefArray* m_arguments = nullptr;
    int32_t m_units = TIMESOURCE_SECONDS;
    int64_t m_repetitions = 1;
    int64_t m_remaining = 1;
    int64_t m_completed = 0;
    int32_t m_expiryType = 1;
    bool m_inCallback = false;

private:
    void ReleaseCallback();
    void ReleaseArguments();
};

class CSelfDestructingTimeSource final : public CConfigurableTimeSource {
public:
    CSelfDestructingTimeSource(int32_t id, CTimeSource* parent);
};

// Keeps a method callback alive while its source holds it: it sits in the keep-alive container and greys the method.
class TSCallback_GCProxy final : public ZZObjectBase {
public:
    explicit TSCallback_GCProxy(const RValue* method);
    ~TSCallback_GCProxy() override;
    void Mark(uint32_t* markBits, int32_t capacity) override;
    void Free(bool keepMap) override;
    void FreeOnGCThread(bool keepMap, GCHandOver* handOver) override;

    RValue m_method;
};

// --- the tables
// The three trees and the id map deleted: the end of a game.
void TimeSource_Shutdown();
CTimeSource* TimeSource_Root(int32_t id);
// A source of the id map, or null.
CTimeSource* TimeSource_Find(int32_t id);
void TimeSource_MapAdd(CTimeSource* source);
void TimeSource_MapRemove(int32_t id);
// The live script-made sources: the deferred-call root's children and the id map's entries less the two roots.
int32_t TimeSource_Count();

// --- state operations over a subtree
void TimeSource_ForSubtree(CTimeSource* source, void (*apply)(CTimeSource*));
// Active becomes paused; paused becomes active.
void TimeSource_Pause(CTimeSource* source);
void TimeSource_Resume(CTimeSource* source);
// A started source with repetitions left stops, its elapsed time 0.
void TimeSource_Stop(CTimeSource* source);
