/*
 * Lets scripts create, steer, query and cancel time sources, which form a tree below built-in
 * roots. Most handlers turn their first argument into a source through the id map, narrow it to
 * the kind the operation allows, and print a console line and stop when it does not fit. A source
 * from time_source_create is in both the tree and the map, so destroying it must take it out of
 * both. Those from call_later are looked up below the deferred root instead. A source whose
 * callback is running is only marked, and leaves the tree later.
 */
#include "sequences/Function_Time.h"

#include "core/Console.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "script/Builtin_Args.h"
#include "script/Code_Function.h"
#include "sequences/Sequence_ScriptView.h"
#include "sequences/TimeSource.h"

#include <cmath>
#include <iterator>
#include <limits>

namespace {

// Forms the upper half of the references SetRef makes and is the type expected when an argument is
// read back.
constexpr int32_t kRefTimeSource = 0x8000005;

void SetReal(RValue& result, double value)
{
    // The old value is released before it is overwritten, so the result must already be a valid
    // value on entry.
    RValue_Free(&result);
    RValue_InitReal(&result, value);
}

void SetRef(RValue& result, int32_t id)
{
    RValue_Free(&result);
    RValue_InitUnset(&result);
    // The type goes into the upper 32 bits and the id into the lower. The id is made unsigned
    // first: a plain -1 would be sign-extended and overwrite the type bits.
    result.v64 = int64_t((uint64_t(uint32_t(kRefTimeSource)) << 32) | uint32_t(id));
    result.kind = VALUE_REF;
}

void IndexError(int32_t id)
{
    g_DebugConsole.Output("Error: Index %d does not correspond to an existing time source\n", id);
}

// The source an argument names in the id map, or null after the index error.
CTimeSource* SourceArg(RValue* args, int n)
{
    const int32_t id = Arg_RefIndex(args, n, kRefTimeSource, false);
    CTimeSource* source = TimeSource_Find(id);
    if (!source)
        IndexError(id);
    return source;
}

// A script-made source (configurable or self-destructing), or null after the line for a built-in root.
CConfigurableTimeSource* TimedArg(RValue* args, int n, const char* builtinLine)
{
    CTimeSource* source = SourceArg(args, n);
    // A null source has already printed its index error, so it passes through without a second
    // line. The cast below is valid because only a configurable source or null reaches it.
    if (source && !source->IsConfigurable()) {
        g_DebugConsole.Output("%s", builtinLine);
        return nullptr;
    }
    return static_cast<CConfigurableTimeSource*>(source);
}

// A stateful source (a game root or script-made), or null after the line for a stateless root.
CTimeSource* StatefulArg(RValue* args)
{
    CTimeSource* source = SourceArg(args, 0);
    if (source && !source->IsStateful()) {
        g_DebugConsole.Output("Error: Cannot change the state of a stateless built-in time source\n");
        return nullptr;
    }
    return source;
}

// The configuration of time_source_create and time_source_reconfigure from their arguments after the first.
bool ReadConfig(int argc, RValue* args, const char* name, TimeSourceConfig* config)
{
    // The count includes the first argument, which is the parent for create and the source itself
    // for reconfigure.
    if (argc < 4 || argc > 7) {
        Runtime_Error("%s: 4-7 arguments are required", name);
        return false;
    }
    config->period = ZZGR(args, 1);
    config->units = ZZGI32(args, 2);
    // The callback and its arguments are borrowed pointers into the caller's argument array, so
    // the config must not be kept after the call. With five arguments, args[4] is used and
    // repetitions and expiry type both default to 1.
    config->callback = &args[3];
    config->arguments = argc >= 5 ? &args[4] : nullptr;
    config->repetitions = argc >= 6 ? Arg_GetInt64(args, 5) : 1;
    config->expiryType = argc >= 7 ? ZZGI32(args, 6) : 1;
    return true;
}

// Called for each source of a subtree. Ids up to kTimeSourceGame stay in the map.
void ForgetIds(CTimeSource* source)
{
    if (source->m_id > kTimeSourceGame)
        TimeSource_MapRemove(source->m_id);
}

// The parent takes the source out at once, unless its callback runs (then the next update removes it).
void Remove(CTimeSource* source)
{
    if (source->FindRunning()) {
        source->MarkForDestruction(true);
        return;
    }
    // There is no null check, so only a source that has a parent may come here. Both callers rule
    // out the built-in ones first, and neither uses the source afterwards.
    CTimeSource* parent = source->Parent();
    parent->RemoveChild(source);
}

void DestroyOne(CTimeSource* source)
{
    if (!source->IsConfigurable()) {
        g_DebugConsole.Output("Error: Cannot destroy a built-in time source\n");
        return;
    }
    // A single destroy refuses a source with children; passing true as the second script argument
    // takes the whole subtree instead.
    if (!source->m_children.empty()) {
        g_DebugConsole.Output(
            "Error: Cannot destroy the time source (index %d) until its children have been destroyed\n",
            source->m_id);
        return;
    }
    // The id is needed before Remove, which may end the source. It also stops resolving at once,
    // even when a running callback keeps the source in the tree a little longer.
    TimeSource_MapRemove(source->m_id);
    Remove(source);
}

// --- built-ins

void F_TimeSourceCreate(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    TimeSourceConfig config;
    // A wrong count answers the plain number -1, while the later failures answer a time source
    // reference whose id is -1.
    if (!ReadConfig(argc, args, "time_source_create", &config)) {
        SetReal(result, -1);
        return;
    }
    const int32_t parentId = Arg_RefIndex(args, 0, kRefTimeSource, false);
    CTimeSource* parent = TimeSource_Find(parentId);
    if (!parent) {
        IndexError(parentId);
        SetRef(result, -1);
        return;
    }
    CConfigurableTimeSource* source = parent->CreateChild(config);
    if (!source) {
        g_DebugConsole.Output("Error: Failed to create the time source\n");
        SetRef(result, -1);
        return;
    }
    // Without this the source would run, but the other time_source functions could not find it by
    // its id.
    TimeSource_MapAdd(source);
    SetRef(result, source->m_id);
}

void F_TimeSourceDestroy(RValue&, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Arg_Leading<2> leading(argc, args);
    RValue* a = leading.Values();
    CTimeSource* source = SourceArg(a, 0);
    if (!source)
        return;
    // Without a true second argument only this one source is destroyed, and only if it has no
    // children.
    if (argc < 2 || !ZZGB(a, 1)) {
        DestroyOne(source);
        return;
    }
    // The ids must go while the subtree is still whole, since the walk needs the sources that
    // RemoveChild detaches.
    TimeSource_ForSubtree(source, ForgetIds);
    if (source->FindRunning()) {
        source->MarkForDestruction(true);
        return;
    }
    source->Parent()->RemoveChild(source);
}

void F_TimeSourceStart(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // Start, pause and resume accept any stateful source, a game root included; stop and reset go
    // through TimedArg and accept only script-made ones.
    if (CTimeSource* source = StatefulArg(args))
        source->Start();
}

void F_TimeSourceStop(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CConfigurableTimeSource* source = TimedArg(args, 0, "Error: Cannot stop a built-in time source\n"))
        TimeSource_Stop(source);
}

void F_TimeSourcePause(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CTimeSource* source = StatefulArg(args))
        TimeSource_Pause(source);
}

void F_TimeSourceResume(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CTimeSource* source = StatefulArg(args))
        TimeSource_Resume(source);
}

void F_TimeSourceReset(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CConfigurableTimeSource* source = TimedArg(args, 0, "Error: Cannot reset a built-in time source\n"))
        source->Reset();
}

void F_TimeSourceReconfigure(RValue&, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    TimeSourceConfig config;
    if (!ReadConfig(argc, args, "time_source_reconfigure", &config))
        return;
    if (CConfigurableTimeSource* source = TimedArg(args, 0, "Error: Cannot reset a built-in time source\n"))
        source->Configure(config);
}

// The getters answer for script-made sources only; anything else leaves the result undefined.
template <double (*Read)(const CConfigurableTimeSource&)>
void F_Getter(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    CTimeSource* source = SourceArg(args, 0);
    if (!source || !source->IsConfigurable())
        return;
    const double value = Read(*static_cast<CConfigurableTimeSource*>(source));
    // A reader's -1 is not passed on: the result then stays undefined, as it does for a source
    // that does not qualify.
    if (value != -1)
        SetReal(result, value);
}

double ReadPeriod(const CConfigurableTimeSource& s)
{
    return s.PeriodInUnits();
}
double ReadCompleted(const CConfigurableTimeSource& s)
{
    return double(s.m_completed);
}
double ReadRemaining(const CConfigurableTimeSource& s)
{
    return double(s.m_remaining);
}
double ReadUnits(const CConfigurableTimeSource& s)
{
    return s.m_units;
}
double ReadTimeRemaining(const CConfigurableTimeSource& s)
{
    return s.RemainingInUnits();
}
// The parent comes back as a plain number, not a reference. Reading it unchecked relies on
// F_Getter letting only script-made sources through.
double ReadParent(const CConfigurableTimeSource& s)
{
    return s.m_parent->m_id;
}

void F_TimeSourceGetState(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    CTimeSource* source = SourceArg(args, 0);
    if (source && source->IsStateful())
        SetReal(result, source->State());
}

void F_TimeSourceGetChildren(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    CTimeSource* source = SourceArg(args, 0);
    if (!source)
        return;
    RefArray* array = Array_Create();
    RValue_Free(&result);
    RValue_InitUnset(&result);
    result.kind = VALUE_ARRAY;
    result.arr = array;
    // Lists direct children only, as plain number ids. A source without children gives an empty
    // array, an unknown one leaves the result undefined.
    for (const auto& child : source->m_children) {
        RValue id;
        RValue_InitReal(&id, child->m_id);
        array->Append(&id);
    }
}

void F_TimeSourceExists(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    RValue_Free(&result);
    RValue_InitBool(&result, TimeSource_Find(QuietRefIndex(args[0], kRefTimeSource)) != nullptr);
}

double PerMinute(double x)
{
    // Dividing 60 by x is its own inverse, so one handler serves both conversions: 120 beats per
    // minute give 0.5 seconds, and 0.5 seconds give 120. Zero, negative and NaN input fail the
    // test and give infinity.
    return x > 0 ? 60 / x : std::numeric_limits<double>::infinity();
}

void F_BpmToSeconds(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    SetReal(result, PerMinute(ZZGR(args, 0)));
}

CTimeSource* DeferredRoot()
{
    CTimeSource* root = TimeSource_Root(kTimeSourceDeferred);
    if (!root)
        g_DebugConsole.Output("Error: Failed to find the self-destructing time source parent\n");
    return root;
}

void F_CallLater(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    // Makes four values readable however few were passed, so a[2] below can be addressed even when
    // the callback is absent.
    Arg_Leading<4> leading(argc, args);
    RValue* a = leading.Values();
    const double period = ZZGR(a, 0);
    const int32_t units = ZZGI32(a, 1);
    const bool loop = argc >= 4 && ZZGB(a, 3);
    CTimeSource* root = DeferredRoot();
    // Without the root the result stays undefined; a failed creation below gives a reference with
    // id -1.
    if (!root)
        return;
    CConfigurableTimeSource* source = root->CreateSelfDestructing(period, units, &a[2], loop);
    if (!source) {
        g_DebugConsole.Output("Error: Failed to create the time source\n");
        SetRef(result, -1);
        return;
    }
    SetRef(result, source->m_id);
}

void F_CallCancel(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const int32_t id = Arg_RefIndex(args, 0, kRefTimeSource, false);
    CTimeSource* root = DeferredRoot();
    if (!root)
        return;
    // Ids up to kTimeSourceDeferred are not searched for. The search covers only the deferred
    // root's own tree, so a source created under another root gets the index error here.
    CTimeSource* source = id > kTimeSourceDeferred ? root->FindById(id) : nullptr;
    if (!source) {
        IndexError(id);
        return;
    }
    if (!source->IsConfigurable()) {
        g_DebugConsole.Output("Error: Cannot destroy a built-in time source\n");
        return;
    }
    Remove(source);
}

// A count of -1 marks the four functions with optional arguments. Their handlers cope with the
// count themselves, through ReadConfig or Arg_Leading, while those with a fixed count read args
// directly.
const BuiltinFunction kRows[] = {
    {"time_source_create", F_TimeSourceCreate, -1},
    {"time_source_destroy", F_TimeSourceDestroy, -1},
    {"time_source_start", F_TimeSourceStart, 1},
    {"time_source_stop", F_TimeSourceStop, 1},
    {"time_source_pause", F_TimeSourcePause, 1},
    {"time_source_resume", F_TimeSourceResume, 1},
    {"time_source_reset", F_TimeSourceReset, 1},
    {"time_source_reconfigure", F_TimeSourceReconfigure, -1},
    {"time_source_get_period", F_Getter<ReadPeriod>, 1},
    {"time_source_get_reps_completed", F_Getter<ReadCompleted>, 1},
    {"time_source_get_reps_remaining", F_Getter<ReadRemaining>, 1},
    {"time_source_get_units", F_Getter<ReadUnits>, 1},
    {"time_source_get_time_remaining", F_Getter<ReadTimeRemaining>, 1},
    {"time_source_get_state", F_TimeSourceGetState, 1},
    {"time_source_get_parent", F_Getter<ReadParent>, 1},
    {"time_source_get_children", F_TimeSourceGetChildren, 1},
    {"time_source_exists", F_TimeSourceExists, 1},
    {"time_bpm_to_seconds", F_BpmToSeconds, 1},
    {"time_seconds_to_bpm", F_BpmToSeconds, 1},
    {"call_later", F_CallLater, -1},
    {"call_cancel", F_CallCancel, 1},
};

} // namespace

void TimeSource_RegisterBuiltins()
{
    // Must run before scripts that use these names are resolved.
    for (const BuiltinFunction& row : kRows)
        Function_Add(row.name, row.handler, row.argc, 0);
}
