// The frame the element built-ins of every kind share, as templates over the kind's record: the result set first,
// the argument count checked (its message given by the family), the element of argument 0 looked up in the target
// room, then one field stored from argument 1 or given back. A missing element, one of another kind or one waiting
// for removal makes a setter do nothing and a getter give its fixed answer. Main thread only.
#pragma once

#include "rooms/CLayer.h"
#include "rooms/CLayerElement.h"
#include "rooms/Layer_Builtins.h"
#include "rooms/Layer_Manager.h"
#include "rooms/Room_Assets.h"
#include "script/Builtin_Args.h"
#include "script/Variable_BuiltIn_Rows.h"

namespace layerframe {

// A ref of the type code to index as the result.
inline void Ref(RValue& result, int32_t type, int32_t index)
{
    RValue_Free(&result);
    RValue_InitUnset(&result);
    result.v64 = int64_t((uint64_t(uint32_t(type)) << 32) | uint32_t(index));
    result.kind = VALUE_REF;
}

// The element of that id when its whole kind word is the kind.
template <typename E, uint32_t Kind>
E* FindKind(CRoom* room, int32_t id)
{
    CLayerElement* element = room ? Layer_GetElement(room, id) : nullptr;
    return element && element->type == Kind ? static_cast<E*>(element) : nullptr;
}

// A family: the record its built-ins act on, how an element id finds it, and the wrong-count report.
template <typename E, E* (*Find)(CRoom*, int32_t), void (*WrongCount)() = Layer_WrongCount>
struct Family {
    using Record = E;

    // The result set, the count checked when asked, then the record of argument 0 (null when the count is wrong or
    // there is none).
    static E* Element(RValue& result, double initial, int argc, int wanted, bool checked, RValue* args)
    {
        BuiltinResult_Number(&result, initial);
        if (checked && argc != wanted) {
            WrongCount();
            return nullptr;
        }
        return Find(Layer_GetTargetRoom(), ZZGI32(args, 0));
    }

    template <typename V, auto Field, int SetResult>
    static void Set(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
    {
        if (E* e = Element(result, SetResult, argc, 2, true, args))
            e->*Field = V::Read(args, 1);
    }

    template <typename V, auto Field, int Missing, bool Checked = true>
    static void Get(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
    {
        Arg_Leading<1> lent(argc, args);
        if (E* e = Element(result, Missing, argc, 1, Checked, lent.Values()))
            V::Give(result, e->*Field);
    }
};

// --- the life-cycle members every family has

// <family>_get_id (layer, name): the first element of the layer named so (without regard to case) when it is of the
// kind; -1 otherwise.
template <uint32_t Kind>
void GetIdByName(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (argc != 2) {
        Layer_WrongCount();
        return;
    }
    const CLayer* layer = Layer_ArgLayer(Layer_GetTargetRoom(), args, 0);
    if (!layer)
        return;
    const char* name = ZZGS(args, 1);
    for (const CLayerElement* e = layer->firstElement; e; e = e->next) {
        if (e->name && Layer_NameEquals(e->name, name)) {
            if (e->type == Kind)
                BuiltinResult_Number(&result, e->id);
            return;
        }
    }
}

// <family>_exists (layer, id): 1 when the layer's first element of that id is of the kind, else 0.
template <uint32_t Kind>
void Exists(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, 0);
    if (argc != 2) {
        Layer_WrongCount();
        return;
    }
    const CLayer* layer = Layer_ArgLayer(Layer_GetTargetRoom(), args, 0);
    const int32_t id = ZZGI32(args, 1);
    for (const CLayerElement* e = layer ? layer->firstElement : nullptr; e; e = e->next) {
        if (e->id == id) {
            BuiltinResult_Number(&result, e->type == Kind ? 1 : 0);
            return;
        }
    }
}

// <family>_destroy (id): the element of that id taken out whatever its kind; the result -1.
template <void (*WrongCount)() = Layer_WrongCount>
void Destroy(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (argc != 1) {
        WrongCount();
        return;
    }
    Layer_DestroyElement(ZZGI32(args, 0));
}

// --- how each kind of field is read from a setter's argument and given by its getter

struct Real {
    static float Read(RValue* args, int n) { return ZZGF(args, n); }
    static void Give(RValue& result, float value) { BuiltinResult_Number(&result, value); }
};

struct Int {
    static int32_t Read(RValue* args, int n) { return ZZGI32(args, n); }
    static void Give(RValue& result, int32_t value) { BuiltinResult_Number(&result, value); }
};

// A colour word: all 32 bits stored, given back unsigned.
struct Colour {
    static uint32_t Read(RValue* args, int n) { return uint32_t(ZZGI32(args, n)); }
    static void Give(RValue& result, uint32_t value) { BuiltinResult_Number(&result, value); }
};

struct Flag {
    static uint8_t Read(RValue* args, int n) { return ZZGB(args, n) ? 1 : 0; }
    static void Give(RValue& result, uint8_t value) { BuiltinResult_Number(&result, value); }
};

} // namespace layerframe
