// The script view of animation curves: the properties of the curve, channel and point classes and the animcurve_*
// built-ins of the resource group.
#include "sequences/AnimCurve.h"

#include "core/Property.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "script/Builtin_Args.h"
#include "script/Variable_BuiltIn_Rows.h"
#include "sequences/Sequence_ScriptView.h"

#include <cstring>
#include <iterator>

namespace {

// Defined in the second unnamed namespace near the end. Both blocks are the same namespace within
// this source, so the built-ins in between can call it.
CAnimCurve* AnimCurve_FromArg(RValue* args, int n);

// The reference type expected when a value that is not an object is read as a curve.
constexpr int32_t kRefAnimCurve = REFTYPE_ASSET + 10;

// One slot per script class, handed by address to SetupBuiltinClass, so objects of the same kind
// share it.
struct Prototypes {
    ZZObjectBase* curve = nullptr;
    ZZObjectBase* channel = nullptr;
    ZZObjectBase* point = nullptr;
};
Prototypes g_prototypes;

// --- list properties ("channels" of a curve, "points" of a channel)

struct ListTexts {
    // Used as a format string with the array position as its argument, so a new text must keep
    // exactly one %d.
    const char* entry;  // a whole write with an entry of another kind
    const char* single; // an indexed write of another kind
    // Also a format string with exactly one %d, the rejected index. The single text goes through
    // "%s" instead and takes no argument.
    const char* index;  // an indexed write outside [0, count]
};
constexpr ListTexts kChannelTexts = {
    "Entry %d in array passed to channels property is not an animation curve channel",
    "Parameter passed to channels property is not an animation curve channel",
    "Array index %d passed to channels property is invalid\nYou can only overwrite an existing entry or add a new one "
    "just following the existing entries"};
constexpr ListTexts kPointTexts = {
    "Entry %d in array passed to points property is not a point", "Parameter passed to points property is not a point",
    "Array index %d passed to points property is invalid\nYou can only overwrite an existing entry or add a new one "
    "just following the existing entries"};

template <typename T>
void ReadList(RValue* result, const std::vector<T*>& list, int32_t index)
{
    // A whole read builds a new array around the same objects. Adding to or removing from that
    // array does not change the list until the script writes the array back, while a change to an
    // object in it shows at once.
    if (index == INDEX_WHOLE_VALUE) {
        RValue_Free(result);
        result->kind = VALUE_ARRAY;
        result->arr = Array_Create();
        for (T* item : list) {
            RValue value;
            RValue_InitObject(&value, item);
            result->arr->Append(&value);
        }
        return;
    }
    // The negative test comes first because the cast to size_t would turn -1 into a huge number.
    // With two entries, indices 0 and 1 pass and 2 raises the error, leaving the result as it
    // came.
    if (index < 0 || size_t(index) >= list.size()) {
        Runtime_Error("Trying to access entry %d in an array with %d elements", index, int32_t(list.size()));
        return;
    }
    SetObject(result, list[size_t(index)]);
}

// The list after the write, or false when nothing changes (a whole value that is no array changes nothing silently).
template <typename T>
bool WriteList(std::vector<T*>& list, ZZObjectBase* owner, const RValue* value, int32_t index, int8_t kind,
               const ListTexts& texts)
{
    if (index == INDEX_WHOLE_VALUE) {
        if (value->Kind() != VALUE_ARRAY || !value->arr)
            return false;
        const RefArray* array = value->arr;
        // Entries are collected aside and swapped in only when all of them have the right kind. If
        // entry 2 of three is wrong, the error names 2 and the old list stays complete. An empty
        // array is valid and empties the list.
        std::vector<T*> items;
        for (int32_t i = 0; i < array->length; ++i) {
            T* item = ObjectOf<T>(&array->items[i], kind);
            if (!item) {
                Runtime_Error(texts.entry, i);
                return false;
            }
            items.push_back(item);
        }
        list.swap(items);
    } else {
        T* item = ObjectOf<T>(value, kind);
        if (!item) {
            Runtime_Error("%s", texts.single);
            return false;
        }
        // An index equal to the size is allowed and appends. With three entries, 0 to 2 overwrite,
        // 3 adds a fourth and 4 is refused, so a write cannot leave a gap.
        if (index < 0 || size_t(index) > list.size()) {
            Runtime_Error(texts.index, index);
            return false;
        }
        if (size_t(index) == list.size())
            list.push_back(item);
        else
            list[size_t(index)] = item;
    }
    // The list was changed directly and not through SetChannels or SetPoints, so the collector
    // must be told here that the owner now refers to these objects. Going over the whole list
    // covers both the swap and the single write.
    for (T* item : list)
        GC_WriteBarrier(owner, item);
    return true;
}

// --- curve properties

RValue* CurveGetName(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    // The cast relies on AnimCurve_SetupScriptClass having chosen the property rows by the
    // object's kind. The same holds for the other getters and setters here.
    if (Whole(GetterIndex(args)))
        BuiltinResult_String(result, static_cast<CAnimCurve*>(self)->m_name);
    return result;
}

RValue* CurveSetName(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    if (!Whole(SetterIndex(argc, args)))
        return result;
    auto* curve = static_cast<CAnimCurve*>(self);
    curve->SetName(ZZGS(args[0], 0));
    // The comparison is made with the stamp the curve had before this write, so it has to come
    // ahead of Touch.
    curve->HasChangedSince(curve->m_changeStamp);
    curve->Touch();
    return result;
}

RValue* CurveGetChannels(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    ReadList(result, static_cast<CAnimCurve*>(self)->m_channels, GetterIndex(args));
    return result;
}

RValue* CurveSetChannels(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    auto* curve = static_cast<CAnimCurve*>(self);
    // Only a write that changed the list reaches the stamp. A refused one leaves both the channels
    // and the stamp alone.
    if (WriteList(curve->m_channels, curve, args[0], SetterIndex(argc, args), OBJECT_KIND_ANIMCURVE_CHANNEL,
                  kChannelTexts)) {
        curve->HasChangedSince(curve->m_changeStamp);
        curve->Touch();
    }
    return result;
}

// --- channel properties

RValue* ChannelGetName(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    if (Whole(GetterIndex(args)))
        BuiltinResult_String(result, static_cast<CAnimCurveChannel*>(self)->m_name);
    return result;
}

RValue* ChannelSetName(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    if (!Whole(SetterIndex(argc, args)))
        return result;
    auto* channel = static_cast<CAnimCurveChannel*>(self);
    channel->SetName(ZZGS(args[0], 0));
    // Pending point changes must be baked before Touch. With the channel's stamp at 5 and a
    // point's at 7, a rebuild is due; touching first would lift the channel past 7, the point
    // would look old, and evaluation would keep using stale samples.
    if (channel->NeedsRebuild())
        channel->BuildSamples();
    channel->Touch();
    return result;
}

// The field is a template argument, so one body serves both "type" and "iterations" and each
// instance has the plain getter signature the property rows need.
template <int32_t CAnimCurveChannel::*Field>
RValue* ChannelGetNumber(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    if (Whole(GetterIndex(args)))
        BuiltinResult_Number(result, static_cast<CAnimCurveChannel*>(self)->*Field);
    return result;
}

// "type" and "iterations": any number is kept; the samples are made again at the next evaluation.
template <int32_t CAnimCurveChannel::*Field>
RValue* ChannelSetNumber(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    if (!Whole(SetterIndex(argc, args)))
        return result;
    auto* channel = static_cast<CAnimCurveChannel*>(self);
    channel->*Field = ZZGI32(args[0], 0);
    // An empty table is what makes NeedsRebuild answer true here. The stamps could not do it,
    // since no point has changed and Touch only makes the channel newer than its points.
    channel->m_samples.clear();
    channel->Touch();
    return result;
}

RValue* ChannelGetPoints(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    ReadList(result, static_cast<CAnimCurveChannel*>(self)->m_points, GetterIndex(args));
    return result;
}

// An indexed write neither clears the samples nor touches the channel: the next evaluation rebuilds only when a
// point's stamp is newer than the channel's.
RValue* ChannelSetPoints(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    auto* channel = static_cast<CAnimCurveChannel*>(self);
    const int32_t index = SetterIndex(argc, args);
    // The order of the two tests matters: WriteList runs first and does the storing, so an indexed
    // write still takes effect although the second test then skips the body.
    if (WriteList(channel->m_points, channel, args[0], index, OBJECT_KIND_ANIMCURVE_POINT, kPointTexts) &&
        index == INDEX_WHOLE_VALUE) {
        channel->m_samples.clear();
        channel->Touch();
    }
    return result;
}

// --- point properties

template <float CCurvePoint::*Field>
RValue* PointGet(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    if (Whole(GetterIndex(args)))
        BuiltinResult_Number(result, static_cast<CCurvePoint*>(self)->*Field);
    return result;
}

template <float CCurvePoint::*Field>
RValue* PointSet(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    if (!Whole(SetterIndex(argc, args)))
        return result;
    auto* point = static_cast<CCurvePoint*>(self);
    // Script numbers are narrowed to float, so 0.1 reads back as about 0.100000001.
    point->*Field = float(RValue_ToReal(args[0]));
    // The point does not know its channels. Its newer stamp is what tells a channel holding it to
    // rebuild at the next evaluation.
    point->Touch();
    return result;
}

const BuiltinClassProperty kCurveRows[] = {
    {"name", CurveGetName, CurveSetName},
    {"channels", CurveGetChannels, CurveSetChannels},
};
const BuiltinClassProperty kChannelRows[] = {
    {"name", ChannelGetName, ChannelSetName},
    {"type", ChannelGetNumber<&CAnimCurveChannel::m_type>, ChannelSetNumber<&CAnimCurveChannel::m_type>},
    {"iterations", ChannelGetNumber<&CAnimCurveChannel::m_iterations>,
     ChannelSetNumber<&CAnimCurveChannel::m_iterations>},
    {"points", ChannelGetPoints, ChannelSetPoints},
};
// The four Bezier handle offsets have no rows, so the script class offers no property for them.
const BuiltinClassProperty kPointRows[] = {
    {"posx", PointGet<&CCurvePoint::posx>, PointSet<&CCurvePoint::posx>},
    {"value", PointGet<&CCurvePoint::value>, PointSet<&CCurvePoint::value>},
};

// --- built-ins

CAnimCurveChannel* ChannelArg(RValue* args, int n)
{
    return ObjectOf<CAnimCurveChannel>(&args[n], OBJECT_KIND_ANIMCURVE_CHANNEL);
}

void F_Get(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    // The failure result is set first, so each early return answers -1 without further work. Most
    // handlers below follow the same pattern.
    BuiltinResult_Number(&result, -1);
    // Runtime_Error can come back when errors are suppressed, so it must be followed by a return
    // wherever the code after it depends on the test.
    if (argc != 1) {
        Runtime_Error("animcurve_get() - requires a curve ID");
        return;
    }
    CAnimCurve* curve = AnimCurve_FromArg(args, 0);
    if (!curve) {
        Runtime_Error("animcurve_get() - specified curve not valid");
        return;
    }
    SetObject(&result, curve);
}

void F_GetChannel(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (argc != 2) {
        Runtime_Error("animcurve_get_channel() - wrong number of arguments");
        return;
    }
    CAnimCurve* curve = nullptr;
    // An object of the wrong kind is an error, while an id that finds no curve ends below with a
    // silent -1.
    if (args[0].Kind() == VALUE_OBJECT) {
        curve = ObjectOf<CAnimCurve>(&args[0], OBJECT_KIND_ANIMCURVE);
        if (!curve) {
            Runtime_Error("animcurve_get_channel() - invalid object specified as curve object (either null or wrong "
                          "type)");
            return;
        }
    } else {
        curve = CAnimCurveManager::GetFromID(ZZGI32(args, 0));
    }
    if (!curve)
        return;
    if (args[1].Kind() == VALUE_STRING) {
        const char* name = ZZGS(args, 1);
        // The first channel with exactly this name wins, and case counts. Null and unnamed
        // channels are skipped, and a name that is not found gives -1 without an error, unlike an
        // index out of range.
        for (CAnimCurveChannel* channel : curve->m_channels) {
            if (channel && channel->m_name && std::strcmp(channel->m_name, name) == 0) {
                SetObject(&result, channel);
                return;
            }
        }
        return;
    }
    const int32_t index = ZZGI32(args, 1);
    if (index < 0 || size_t(index) >= curve->m_channels.size()) {
        Runtime_Error("animcurve_get_channel() - specified channel index out of range");
        return;
    }
    CAnimCurveChannel* channel = curve->m_channels[size_t(index)];
    if (!channel) {
        Runtime_Error("animcurve_get_channel() - specified channel is invalid");
        return;
    }
    SetObject(&result, channel);
}

void F_GetChannelIndex(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (argc != 2) {
        Runtime_Error("animcurve_get_channel_index() - wrong number of arguments");
        return;
    }
    const CAnimCurve* curve = AnimCurve_FromArg(args, 0);
    if (!curve) {
        Runtime_Error("animcurve_get() - specified curve not valid");
        return;
    }
    if (args[1].Kind() != VALUE_STRING) {
        Runtime_Error("animcurve_get_channel() - second parameter must be channel name");
        return;
    }
    const char* name = ZZGS(args, 1);
    // The position counts every entry, including the null and unnamed ones it passes over, so the
    // number can be given to animcurve_get_channel as an index. An absent name leaves -1.
    for (size_t i = 0; i < curve->m_channels.size(); ++i) {
        const CAnimCurveChannel* channel = curve->m_channels[i];
        if (channel && channel->m_name && std::strcmp(channel->m_name, name) == 0) {
            BuiltinResult_Number(&result, double(i));
            return;
        }
    }
}

void F_ChannelEvaluate(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    // A failed call answers 0 here, not -1.
    BuiltinResult_Number(&result, 0);
    if (argc != 2) {
        Runtime_Error("animcurve_channel_evaluate() - wrong number of arguments");
        return;
    }
    CAnimCurveChannel* channel = ChannelArg(args, 0);
    if (!channel) {
        Runtime_Error("animcurve_channel_evaluate() - first parameter is not valid animation curve channel");
        return;
    }
    // Evaluate may first rebuild the samples, so this read can change the channel. The position is
    // clamped: 1.5 gives the value at 1.
    BuiltinResult_Number(&result, channel->Evaluate(ZZGF(args, 1)));
}

void F_Create(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    BuiltinResult_Number(&result, -1);
    // The table keeps this curve alive even when the script drops the returned object, so the
    // script has to call animcurve_destroy to let it go.
    CAnimCurve* curve = CAnimCurveManager::Create();
    if (!curve) {
        Runtime_Error("animcurve_create() - could not create new curve");
        return;
    }
    SetObject(&result, curve);
}

// With a wrong count while errors are suppressed the call goes on: a missing argument reads as undefined, which
// names no curve.
void F_Destroy(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (argc != 1)
        Runtime_Error("animcurve_destroy() - requires a curve ID or object");
    // Supplies one readable value even when argc is 0, so the lookup below must use lent.Values()
    // and not args.
    Arg_Leading<1> lent(argc, args);
    CAnimCurve* curve = AnimCurve_FromArg(lent.Values(), 0);
    if (!curve) {
        Runtime_Error("animcurve_destroy() - specified curve not valid");
        return;
    }
    // Curves from the data file are refused before the table is touched, so their slots keep their
    // curves.
    if (curve->m_fromDataFile) {
        Runtime_Error("animcurve_destroy() - can't delete a curve created in the IDE");
        return;
    }
    // The result stays -1 on success too. A curve object that has already left the table gets here
    // as well, and Destroy then does nothing.
    CAnimCurveManager::Destroy(curve);
}

void F_Exists(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (argc != 1) {
        Runtime_Error("animcurve_exists() - requires an animcurve ID or struct");
        return;
    }
    // For an object the question is whether a slot holds it, not whether the object still lives: a
    // destroyed curve that a script variable keeps alive answers 0. A wrong argument count answers
    // -1, which is neither yes nor no.
    if (args[0].Kind() == VALUE_OBJECT) {
        const CAnimCurve* curve = ObjectOf<CAnimCurve>(&args[0], OBJECT_KIND_ANIMCURVE);
        BuiltinResult_Number(&result, CAnimCurveManager::Contains(curve) ? 1 : 0);
        return;
    }
    BuiltinResult_Number(&result, AnimCurve_Exists(QuietRefIndex(args[0], kRefAnimCurve)) ? 1 : 0);
}

void F_ChannelNew(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    // The new channel belongs to no curve and is not in the table. It starts linear, with 16
    // iterations and no points.
    SetObject(&result, new CAnimCurveChannel());
}

void F_PointNew(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    // The point starts at position 0 with value 0 and has no effect until it is written into a
    // channel's "points".
    SetObject(&result, new CCurvePoint());
}

// Where a handler checks argc itself, it tests for the same number as its row, so the two must be
// changed together.
const BuiltinFunction kRows[] = {
    {"animcurve_get", F_Get, 1},
    {"animcurve_get_channel", F_GetChannel, 2},
    {"animcurve_get_channel_index", F_GetChannelIndex, 2},
    {"animcurve_channel_evaluate", F_ChannelEvaluate, 2},
    {"animcurve_create", F_Create, 0},
    {"animcurve_destroy", F_Destroy, 1},
    {"animcurve_exists", F_Exists, 1},
    {"animcurve_channel_new", F_ChannelNew, 0},
    {"animcurve_point_new", F_PointNew, 0},
};

} // namespace

// Picks the class by m_kind. Everything that is not a curve or a channel is treated as a point, so
// callers must pass only these three types: the point getters cast without checking.
void AnimCurve_SetupScriptClass(CSequenceBaseClass* object)
{
    switch (object->m_kind) {
    case OBJECT_KIND_ANIMCURVE:
        object->SetupBuiltinClass(&g_prototypes.curve, "AnimationCurve", "AnimationCurvePrototype", kCurveRows,
                                  int(std::size(kCurveRows)));
        break;
    case OBJECT_KIND_ANIMCURVE_CHANNEL:
        object->SetupBuiltinClass(&g_prototypes.channel, "AnimationCurveChannel", "AnimationCurveChannelPrototype",
                                  kChannelRows, int(std::size(kChannelRows)));
        break;
    default:
        object->SetupBuiltinClass(&g_prototypes.point, "CurvePoint", "CurvePointPrototype", kPointRows,
                                  int(std::size(kPointRows)));
        break;
    }
}

namespace {

// An object value gives the curve it holds (null when it holds something else); any other value is read as an
// animation-curve reference and looked up.
CAnimCurve* AnimCurve_FromArg(RValue* args, int n)
{
    // The table is not asked, so a curve object that has left its slot, or never had one, is still
    // accepted.
    if (args[n].Kind() == VALUE_OBJECT)
        return ObjectOf<CAnimCurve>(&args[n], OBJECT_KIND_ANIMCURVE);
    // Capacity is passed and not Count, because ids are slot numbers and freed slots leave gaps:
    // with curves in slots 0 and 3 the count is 2, yet 3 is a valid id.
    return CAnimCurveManager::GetFromID(
        Arg_GetRef(args, n, kRefAnimCurve, CAnimCurveManager::Capacity(), nullptr, false, false));
}

} // namespace

const BuiltinFunction* AnimCurve_ResourceRows(size_t* count)
{
    *count = std::size(kRows);
    // The rows are static, so the pointer stays valid for the whole run and the caller must not
    // free it.
    return kRows;
}
