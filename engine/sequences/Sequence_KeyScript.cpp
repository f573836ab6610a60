// The script view of keyframes ("SequenceKeyframe") and of the keyframe-data classes of each key type, with the
// accessor rules the track view keeps. Writes change fields only (and count as edits); nothing re-sorts a store or
// a channel map.
#include "sequences/Sequence_KeyScript.h"

#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/RefArray.h"
#include "script/Variable_BuiltIn_Rows.h"
#include "sequences/AnimCurve.h"
#include "sequences/Sequence_Manager.h"
#include "sequences/Sequence_ScriptView.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

// The cast is unchecked: it relies on kKeyframeRows being attached only to keyframes, which
// Keyframe_SetupScriptClass does.
CKeyframe* KeyframeSelf(ZZObjectBase* self)
{
    return static_cast<CKeyframe*>(self);
}

// Unchecked as well. T has to fit the key's class, and that rests on TrackKey_SetupScriptClass
// choosing the rows by the key's own type; a row put in the wrong table would read another class's
// memory.
template <typename T>
T* KeySelf(ZZObjectBase* self)
{
    return static_cast<T*>(self);
}

// --- keyframes

template <float CKeyframe::*Field>
RValue* GetFloat(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    if (Whole(GetterIndex(args)))
        BuiltinResult_Number(result, KeyframeSelf(self)->*Field);
    return result;
}

// The script's real is narrowed to float, so a value read back may differ slightly from the one
// written. No range is checked here.
template <float CKeyframe::*Field>
RValue* SetFloat(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    if (Whole(SetterIndex(argc, args)))
        KeyframeSelf(self)->*Field = float(RValue_ToReal(args[0]));
    return result;
}

template <uint8_t CKeyframe::*Field>
RValue* GetFlag(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    if (Whole(GetterIndex(args)))
        BuiltinResult_Number(result, KeyframeSelf(self)->*Field ? 1 : 0);
    return result;
}

// Stores exactly 0 or 1, whatever the script value was.
template <uint8_t CKeyframe::*Field>
RValue* SetFlag(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    if (Whole(SetterIndex(argc, args)))
        KeyframeSelf(self)->*Field = RValue_ToBool(args[0]) ? 1 : 0;
    return result;
}

// An index is a channel number, not a position. With keys on channels 0 and 3, channels[3] gives
// the second key, while the whole value is an array of two entries. A channel without a key is an
// error.
RValue* GetChannels(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    CKeyframe* keyframe = KeyframeSelf(self);
    const int32_t index = GetterIndex(args);
    if (index != INDEX_WHOLE_VALUE) {
        CTrackKeyBase* key = keyframe->GetChannel(index);
        if (!key)
            Runtime_Error("Channel with index %d not found in keyframe", index);
        else
            SetObject(result, key);
        return result;
    }
    std::vector<std::pair<int32_t, CTrackKeyBase*>> keys;
    for (auto [channel, key] : *keyframe->m_channels)
        keys.emplace_back(channel, key);
    // The map is not walked in channel order, so the pairs are sorted to give scripts a stable
    // array: channels 2, 0, 1 come out as 0, 1, 2.
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ZZObjectBase*> objects;
    for (const auto& [channel, key] : keys)
        objects.push_back(key);
    SetObjectArray(result, objects);
    return result;
}

// Takes one key for a channel number, or an array that replaces all the channels. An empty array
// removes every key; a whole value that is no array is ignored without an error.
RValue* SetChannels(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    CKeyframe* keyframe = KeyframeSelf(self);
    const int32_t index = SetterIndex(argc, args);
    if (index != INDEX_WHOLE_VALUE) {
        auto* key = ObjectOf<CTrackKeyBase>(args[0], OBJECT_KIND_TRACK_KEY);
        if (!key) {
            Runtime_Error("Parameter passed to channels property is not a keyframe channel");
            return result;
        }
        // The key's own number is made to agree with the map's: channels[2] = key sets its channel
        // to 2, whatever it was. Otherwise a later whole-array write, which files keys by that
        // number, would move it.
        key->m_channel = index;
        keyframe->m_channels->Insert(index, key);
        GC_WriteBarrier(keyframe, key);
        return result;
    }
    if (args[0]->Kind() != VALUE_ARRAY || !args[0]->arr)
        return result;
    const RefArray* array = args[0]->arr;
    if (array->length > 0 && !array->items) {
        Runtime_Error("Invalid array passed to channels property");
        return result;
    }
    // Every entry is checked before the map is cleared, so a bad entry leaves the keyframe's
    // channels as they were.
    std::vector<CTrackKeyBase*> keys;
    for (int32_t i = 0; i < array->length; ++i) {
        auto* key = ObjectOf<CTrackKeyBase>(&array->items[i], OBJECT_KIND_TRACK_KEY);
        if (!key) {
            Runtime_Error("Entry %d in array passed to channels property is not an keyframe channel", i);
            return result;
        }
        keys.push_back(key);
    }
    keyframe->m_channels->Clear();
    // Keys are filed under their own channel numbers, not their array positions: a single key with
    // channel 3 at position 0 lands on channel 3. Each stored reference needs its write barrier,
    // so that the collector learns that the keyframe holds the key.
    for (CTrackKeyBase* key : keys) {
        keyframe->m_channels->Insert(key->m_channel, key);
        GC_WriteBarrier(keyframe, key);
    }
    return result;
}

// Every setter is wrapped in Edit, which makes the write count as an edit. Evaluated nodes may
// keep their values until the edit counter moves, so a setter added without it could leave a
// playing sequence showing old values.
const BuiltinClassProperty kKeyframeRows[] = {
    {"frame", GetFloat<&CKeyframe::m_frame>, Edit<SetFloat<&CKeyframe::m_frame>>},
    {"length", GetFloat<&CKeyframe::m_length>, Edit<SetFloat<&CKeyframe::m_length>>},
    {"stretch", GetFlag<&CKeyframe::m_stretch>, Edit<SetFlag<&CKeyframe::m_stretch>>},
    {"disabled", GetFlag<&CKeyframe::m_disabled>, Edit<SetFlag<&CKeyframe::m_disabled>>},
    {"channels", GetChannels, Edit<SetChannels>},
};

// --- keyframe data: integers

template <typename K, int32_t K::*Field>
RValue* GetInt(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    if (Whole(GetterIndex(args)))
        BuiltinResult_Number(result, KeySelf<K>(self)->*Field);
    return result;
}

// Stores any integer the script gives; ids and modes written this way are not checked for
// existence or range.
template <typename K, int32_t K::*Field>
RValue* SetInt(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    if (Whole(SetterIndex(argc, args)))
        KeySelf<K>(self)->*Field = RValue_ToInt32(args[0]);
    return result;
}

// Getter and setter are built from the same member, so the two cannot drift apart, and the setter
// always gets its Edit.
#define INT_ROW(name, K, field) {name, GetInt<K, &K::field>, Edit<SetInt<K, &K::field>>}

// Writing channel changes only the key's number. A keyframe that already holds the key keeps it
// under the old one: after key.channel = 3, a key filed under 0 is still found at channels[0].
const BuiltinClassProperty kBaseRows[] = {INT_ROW("channel", CTrackKeyBase, m_channel)};

// --- real, audio-effect and colour keys: values and curves

void ClearCurve(CCurveTrackKey* key)
{
    // The three fields are reset together. GetCurve prefers an embedded curve to the id, so one
    // left behind would hide a curve set by id afterwards.
    key->curveIndex = -1;
    key->hasEmbeddedCurve = 0;
    key->embeddedCurve = nullptr;
}

RValue* GetValue(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    if (Whole(GetterIndex(args)))
        BuiltinResult_Number(result, KeySelf<CCurveTrackKey>(self)->value);
    return result;
}

// A plain value takes the place of a curve, so writing it drops the key's curve, embedded or named
// by id.
RValue* SetValue(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    if (!Whole(SetterIndex(argc, args)))
        return result;
    auto* key = KeySelf<CCurveTrackKey>(self);
    key->value = float(RValue_ToReal(args[0]));
    ClearCurve(key);
    return result;
}

RValue* GetCurve(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    if (!Whole(GetterIndex(args)))
        return result;
    auto* key = KeySelf<CCurveTrackKey>(self);
    // The embedded curve counts only when both its flag and its pointer are set; otherwise the id
    // is looked up. When neither gives a curve, the script reads -1.
    CAnimCurve* curve = key->hasEmbeddedCurve && key->embeddedCurve ? key->embeddedCurve
                                                                     : CAnimCurveManager::GetFromID(key->curveIndex);
    if (curve)
        SetObject(result, curve);
    else
        BuiltinResult_Number(result, -1);
    return result;
}

// Accepts a curve object or a curve id. The key remembers a curve with an id by that id, and
// GetCurve looks it up again on each read.
RValue* SetCurve(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    if (!Whole(SetterIndex(argc, args)))
        return result;
    auto* key = KeySelf<CCurveTrackKey>(self);
    if (CAnimCurve* curve = ObjectOf<CAnimCurve>(args[0], OBJECT_KIND_ANIMCURVE)) {
        ClearCurve(key);
        key->curveIndex = curve->m_id;
        // A curve with id -1 cannot be found through the manager, so the key has to hold the
        // object itself. Only this case stores a reference, hence the write barrier here and not
        // for the id.
        if (curve->m_id == -1) {
            key->hasEmbeddedCurve = 1;
            key->embeddedCurve = curve;
            GC_WriteBarrier(key, curve);
        }
        return result;
    }
    // The lookup comes before ClearCurve, so an invalid id raises the error and leaves the key's
    // present curve in place.
    CAnimCurve* curve = CAnimCurveManager::GetFromID(RValue_ToInt32(args[0]));
    if (!curve) {
        Runtime_Error("Invalid curve passed to curve property of keyframe channel");
        return result;
    }
    ClearCurve(key);
    key->curveIndex = curve->m_id;
    return result;
}

// [alpha, red, green, blue] over the colour word's bytes.
constexpr int kColourShift[4] = {24, 0, 8, 16};

// Gives the channels as 0 to 1 in the order alpha, red, green, blue. The word 0xFF0000FF reads as
// [1, 1, 0, 0]: its top byte is alpha, its lowest red. A single index reads one of these.
RValue* GetColour(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    const uint32_t colour = KeySelf<CCurveTrackKey>(self)->colour;
    const int32_t index = GetterIndex(args);
    auto channel = [&](int i) { return double(float((colour >> kColourShift[i]) & 0xFF) / 255.0f); };
    if (index == INDEX_WHOLE_VALUE) {
        SetNumberArray(result, {channel(0), channel(1), channel(2), channel(3)});
        return result;
    }
    // The unsigned comparison also turns away negative indices, which become large numbers.
    if (uint32_t(index) > 3) {
        Runtime_Error("trying to access index %d from an array with 4 elements", index);
        return result;
    }
    BuiltinResult_Number(result, channel(index));
    return result;
}

// Replaces the byte of channel i and leaves the other three. Channel 2 (green) has shift 8, so
// 0xFF0000FF with byte 0x80 becomes 0xFF0080FF.
uint32_t WithByte(uint32_t colour, int i, uint32_t byte)
{
    return (colour & ~(0xFFu << kColourShift[i])) | ((byte & 0xFF) << kColourShift[i]);
}

// An index writes one channel; an array of four writes all of them in GetColour's order; any other
// value is taken as the colour word itself. Writing the whole colour also drops the key's curve,
// while writing one channel returns earlier and keeps it.
RValue* SetColour(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    auto* key = KeySelf<CCurveTrackKey>(self);
    const int32_t index = SetterIndex(argc, args);
    if (index != INDEX_WHOLE_VALUE) {
        if (uint32_t(index) > 3) {
            Runtime_Error("Specified array index %d out of range trying to set colour track key value", index);
            return result;
        }
        // Only a value of kind VALUE_NUMBER is scaled from 0 to 1, and the fraction is cut: 0.5
        // gives 127. Other kinds are taken as the byte itself. The limit below turns 2.0, scaled
        // to 510, into 255.
        const int32_t scaled =
            args[0]->Kind() == VALUE_NUMBER ? int32_t(args[0]->val * 255.0) : ZZGI32(args[0], 0);
        key->colour = WithByte(key->colour, index, std::min(uint32_t(scaled), 255u));
        return result;
    }
    if (args[0]->Kind() == VALUE_ARRAY) {
        const RefArray* array = args[0]->arr;
        if (!array || array->length != 4 || !array->items) {
            Runtime_Error("Invalid array passed to color property");
            return result;
        }
        uint32_t colour = 0;
        // Entries need to be within 0 to 1, since WithByte keeps only the low byte and there is no
        // limit here as there is for a single channel.
        for (int i = 0; i < 4; ++i)
            colour = WithByte(colour, i, uint32_t(int64_t(RValue_ToReal(&array->items[i]) * 255.0)));
        key->colour = colour;
    } else {
        // The number fills all four bytes, alpha included: 255 is 0x000000FF, full red with alpha
        // 0.
        key->colour = uint32_t(RValue_ToInt32(args[0]));
    }
    ClearCurve(key);
    return result;
}

// --- bool, string, sequence, text and message keys

RValue* GetBool(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    if (Whole(GetterIndex(args)))
        BuiltinResult_Number(result, KeySelf<CBoolTrackKey>(self)->value ? 1 : 0);
    return result;
}

RValue* SetBool(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    if (Whole(SetterIndex(argc, args)))
        KeySelf<CBoolTrackKey>(self)->value = RValue_ToBool(args[0]) ? 1 : 0;
    return result;
}

// The key owns its text, so the old one is freed and a copy of the new one stored. The value must
// not point into the old text, which is gone before the copy is made. Null is stored as an empty
// text.
void Replace(char** text, const char* value)
{
    MemoryManager::Free(*text);
    *text = MemoryManager::StrDup(value ? value : "");
}

template <typename K, char* K::*Field>
RValue* GetText(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    if (Whole(GetterIndex(args))) {
        const char* text = KeySelf<K>(self)->*Field;
        BuiltinResult_String(result, text ? text : "");
    }
    return result;
}

template <typename K, char* K::*Field>
RValue* SetText(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    if (Whole(SetterIndex(argc, args)))
        Replace(&(KeySelf<K>(self)->*Field), ZZGS(args[0], 0));
    return result;
}

// The key holds only an index, resolved at each read; if the manager has no sequence for it, the
// script gets -1.
RValue* GetSequence(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    if (!Whole(GetterIndex(args)))
        return result;
    if (CSequence* sequence = CSequenceManager::GetSequenceFromID(KeySelf<CIndexTrackKey>(self)->index))
        SetObject(result, sequence);
    else
        BuiltinResult_Number(result, -1);
    return result;
}

// Takes a sequence object or an id.
RValue* SetSequence(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    if (!Whole(SetterIndex(argc, args)))
        return result;
    CSequence* sequence = args[0]->Kind() == VALUE_OBJECT
                              ? ObjectOf<CSequence>(args[0], OBJECT_KIND_SEQUENCE)
                              : CSequenceManager::GetSequenceFromID(RValue_ToInt32(args[0]));
    // The manager must know the sequence even when an object was passed: the key keeps just the
    // index, and GetSequence could not find an unregistered one again. On failure the old index
    // stays.
    if (!sequence || !CSequenceManager::Contains(sequence)) {
        Runtime_Error("Invalid sequence passed to sequence property of keyframe channel");
        return result;
    }
    KeySelf<CIndexTrackKey>(self)->index = sequence->m_index;
    return result;
}

RValue* GetWrap(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    if (Whole(GetterIndex(args)))
        BuiltinResult_Number(result, KeySelf<CTextTrackKey>(self)->wrap ? 1 : 0);
    return result;
}

RValue* SetWrap(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    if (Whole(SetterIndex(argc, args)))
        KeySelf<CTextTrackKey>(self)->wrap = RValue_ToBool(args[0]) ? 1 : 0;
    return result;
}

// Reads back as 0 or 1, though the setter in kTextRows stores the integer unchanged: after writing
// 5, the key holds 5 and the script reads 1.
RValue* GetWrapMode(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    if (Whole(GetterIndex(args)))
        BuiltinResult_Number(result, KeySelf<CTextTrackKey>(self)->wrapMode != 0 ? 1 : 0);
    return result;
}

// Both alignments share one word: horizontal in the low byte, vertical in the bits above it. The
// word 0x0201 gives vertical 2 and horizontal 1.
template <bool Vertical>
RValue* GetAlignment(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    if (!Whole(GetterIndex(args)))
        return result;
    const int32_t word = KeySelf<CTextTrackKey>(self)->alignment;
    RValue_Free(result);
    RValue_InitInt32(result, Vertical ? int32_t(uint32_t(word) >> 8) : word & 0xFF);
    return result;
}

// Changes one half and keeps the other: on 0x0201, vertical 1 gives 0x0101 and horizontal 2 gives
// 0x0202. The value is cut to a byte first, so that it cannot spill into the other half.
template <bool Vertical>
RValue* SetAlignment(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    if (!Whole(SetterIndex(argc, args)))
        return result;
    int32_t& word = KeySelf<CTextTrackKey>(self)->alignment;
    const uint32_t byte = uint32_t(RValue_ToInt32(args[0])) & 0xFF;
    word = Vertical ? int32_t((uint32_t(word) & 0xFF) | byte << 8) : int32_t((uint32_t(word) & ~0xFFu) | byte);
    return result;
}

// The whole value is a new array built on each read. Changing its entries does not reach the key;
// a script has to write through the property.
RValue* GetEvents(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    const std::vector<char*>& messages = KeySelf<CMessageEventKey>(self)->messages;
    const int32_t index = GetterIndex(args);
    if (index != INDEX_WHOLE_VALUE) {
        if (index < 0 || size_t(index) >= messages.size())
            Runtime_Error("Trying to access entry %d in an array with %d elements", index, int32_t(messages.size()));
        else
            BuiltinResult_String(result, messages[size_t(index)] ? messages[size_t(index)] : "");
        return result;
    }
    RValue_Free(result);
    RValue_InitUnset(result);
    result->kind = VALUE_ARRAY;
    result->arr = Array_Create();
    for (const char* message : messages) {
        RValue value;
        RValue_InitString(&value, message ? message : "");
        result->arr->Append(&value);
        RValue_Free(&value);
    }
    return result;
}

// Writes one text by index or replaces the whole list with an array of strings. These writes free
// the key's texts, which is why Broadcast works from copies.
RValue* SetEvents(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    std::vector<char*>& messages = KeySelf<CMessageEventKey>(self)->messages;
    const int32_t index = SetterIndex(argc, args);
    if (index != INDEX_WHOLE_VALUE) {
        if (args[0]->Kind() != VALUE_STRING)
            Runtime_Error("Parameter passed to events property is not a string");
        else if (index < 0 || size_t(index) > messages.size())
            Runtime_Error("Array index %d passed to events property is invalid\nYou can only overwrite an existing "
                          "entry or add a new one just following the existing entries",
                          index);
        else if (size_t(index) == messages.size())
            messages.push_back(MemoryManager::StrDup(ZZGS(args[0], 0)));
        else
            Replace(&messages[size_t(index)], ZZGS(args[0], 0));
        return result;
    }
    if (args[0]->Kind() != VALUE_ARRAY || !args[0]->arr)
        return result;
    const RefArray* array = args[0]->arr;
    if (array->length > 0 && !array->items) {
        Runtime_Error("Invalid array passed to events property");
        return result;
    }
    // All entries are checked before anything is freed, so an array with one wrong entry leaves
    // the old texts untouched.
    for (int32_t i = 0; i < array->length; ++i) {
        if (array->items[i].Kind() != VALUE_STRING) {
            Runtime_Error("Entry %d in array passed to events property is not a string", i);
            return result;
        }
    }
    // The vector holds bare pointers and clear() would not free the texts, so each is freed first.
    // An empty array ends here with no texts left.
    for (char* message : messages)
        MemoryManager::Free(message);
    messages.clear();
    for (int32_t i = 0; i < array->length; ++i)
        messages.push_back(MemoryManager::StrDup(ZZGS(array->items, i)));
    return result;
}

#define CHANNEL_ROW INT_ROW("channel", CTrackKeyBase, m_channel)

// Serves both real and audio-effect keys, whose accessors treat them as CCurveTrackKey.
const BuiltinClassProperty kCurveRows[] = {
    CHANNEL_ROW, {"value", GetValue, Edit<SetValue>}, {"curve", GetCurve, Edit<SetCurve>}};
const BuiltinClassProperty kAudioRows[] = {CHANNEL_ROW, INT_ROW("soundIndex", CAudioTrackKey, soundIndex),
                                           INT_ROW("emitterIndex", CAudioTrackKey, emitterIndex),
                                           INT_ROW("playbackMode", CAudioTrackKey, playbackMode)};
const BuiltinClassProperty kBoolRows[] = {CHANNEL_ROW, {"value", GetBool, Edit<SetBool>}};
const BuiltinClassProperty kColourRows[] = {
    CHANNEL_ROW,
    {"color", GetColour, Edit<SetColour>},
    {"colour", GetColour, Edit<SetColour>},
    {"curve", GetCurve, Edit<SetCurve>}};
// Graphic, instance, particle, sequence and sprite-frame keys all keep their number in
// CIndexTrackKey::index; only the script name differs. The sequence row alone has its own
// accessors, which check the sequence.
const BuiltinClassProperty kGraphicRows[] = {CHANNEL_ROW, INT_ROW("spriteIndex", CIndexTrackKey, index)};
const BuiltinClassProperty kInstanceRows[] = {CHANNEL_ROW, INT_ROW("objectIndex", CIndexTrackKey, index)};
const BuiltinClassProperty kMessageRows[] = {CHANNEL_ROW, {"events", GetEvents, Edit<SetEvents>}};
const BuiltinClassProperty kParticleRows[] = {CHANNEL_ROW, INT_ROW("particleSystemIndex", CIndexTrackKey, index)};
const BuiltinClassProperty kSequenceRows[] = {CHANNEL_ROW, {"sequence", GetSequence, Edit<SetSequence>}};
const BuiltinClassProperty kFramesRows[] = {CHANNEL_ROW, INT_ROW("imageIndex", CIndexTrackKey, index)};
const BuiltinClassProperty kStringRows[] = {
    CHANNEL_ROW,
    {"value", GetText<CStringTrackKey, &CStringTrackKey::value>,
     Edit<SetText<CStringTrackKey, &CStringTrackKey::value>>}};
// alignmentV and alignmentH are two views of the single alignment field, so neither can be an
// INT_ROW.
const BuiltinClassProperty kTextRows[] = {
    CHANNEL_ROW,
    {"text", GetText<CTextTrackKey, &CTextTrackKey::text>, Edit<SetText<CTextTrackKey, &CTextTrackKey::text>>},
    {"wrap", GetWrap, Edit<SetWrap>},
    {"wrapMode", GetWrapMode, Edit<SetInt<CTextTrackKey, &CTextTrackKey::wrapMode>>},
    {"alignmentV", GetAlignment<true>, Edit<SetAlignment<true>>},
    {"alignmentH", GetAlignment<false>, Edit<SetAlignment<false>>},
    INT_ROW("origin", CTextTrackKey, origin),
    INT_ROW("fontIndex", CTextTrackKey, fontIndex),
};

// What SetupBuiltinClass needs for one key type. The holder starts null and its address is handed
// over at each setup, so the keys of a type share one slot.
struct KeyClass {
    const char* name;
    const char* prototype;
    const BuiltinClassProperty* rows;
    int count;
    ZZObjectBase* holder;
};

// The prototype's name is made by joining string literals, so name has to be a literal:
// "SequenceTextKeyframeData" gives "SequenceTextKeyframeDataPrototype". Likewise rows has to be a
// real array, as std::size does not take a pointer.
#define KEY_CLASS(name, rows) {name, name "Prototype", rows, int(std::size(rows)), nullptr}

// By key type.
KeyClass g_keyClasses[KEY_TYPE_COUNT] = {
    KEY_CLASS("SequenceGraphicKeyframeData", kGraphicRows),
    KEY_CLASS("SequenceAudioKeyframeData", kAudioRows),
    KEY_CLASS("SequenceRealKeyframeData", kCurveRows),
    KEY_CLASS("SequenceColourKeyframeData", kColourRows),
    KEY_CLASS("SequenceBoolKeyframeData", kBoolRows),
    KEY_CLASS("SequenceStringKeyframeData", kStringRows),
    KEY_CLASS("SequenceSequenceKeyframeData", kSequenceRows),
    KEY_CLASS("SequenceSpriteFramesKeyframeData", kFramesRows),
    KEY_CLASS("SequenceInstanceKeyframeData", kInstanceRows),
    KEY_CLASS("SequenceTextKeyframeData", kTextRows),
    KEY_CLASS("SequenceParticleKeyframeData", kParticleRows),
    KEY_CLASS("SequenceAudioEffectKeyframeData", kCurveRows),
    KEY_CLASS("SequenceMessageEventKeyframeData", kMessageRows),
    KEY_CLASS("SequenceKeyframeData", kBaseRows),
};

// The slot shared by all keyframes, as a KeyClass holder is by the keys of one type.
ZZObjectBase* g_keyframePrototype = nullptr;

} // namespace

void Keyframe_SetupScriptClass(CKeyframe* keyframe)
{
    keyframe->SetupBuiltinClass(&g_keyframePrototype, "SequenceKeyframe", "SequenceKeyframePrototype", kKeyframeRows,
                                int(std::size(kKeyframeRows)));
}

// The key's type must be set before this call, as it decides which rows, and so which casts, the
// key gets.
void TrackKey_SetupScriptClass(CTrackKeyBase* key)
{
    // A type outside the table would index past g_keyClasses, so it uses the KEY_MOMENT entry.
    const int32_t type = key->m_keyType >= 0 && key->m_keyType < KEY_TYPE_COUNT ? key->m_keyType : KEY_MOMENT;
    KeyClass& c = g_keyClasses[type];
    key->SetupBuiltinClass(&c.holder, c.name, c.prototype, c.rows, c.count);
}
