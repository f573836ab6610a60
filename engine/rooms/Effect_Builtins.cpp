// The fx_* and layer_*_fx built-ins: thin readers of their arguments over EffectsManager.h. Each result starts as
// the number -1 unless said otherwise; a wrong argument count or an argument that is no FX object raises the
// built-in's own message and does nothing more; an unknown layer makes a layer call do nothing.
#include "rooms/EffectsManager.h"

#include "core/GC.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "core/Struct.h"
#include "rooms/CLayer.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_Builtins.h"
#include "rooms/Layer_Manager.h"
#include "rooms/Room_Assets.h"
#include "script/Builtin_Args.h"
#include "script/Variable_BuiltIn_Rows.h"

#include <iterator>

namespace {

constexpr uint32_t kMemberAttributes = 7;

ZZObjectBase* g_parameterObjectPrototype = nullptr;

// A false return means the message is already raised, so callers leave at once with the result
// they set beforehand. It runs before args is read, because args[n] exists only when the count is
// right.
bool CountIs(int argc, int wanted, const char* message)
{
    if (argc == wanted)
        return true;
    Runtime_ErrorText(message);
    return false;
}

// The FX object of argument n, or null after raising the message.
EffectInstance* FxArg(RValue* args, int n, const char* message)
{
    EffectInstance* fx = Effect_InstanceOf(&args[n]);
    if (!fx)
        Runtime_ErrorText(message);
    return fx;
}

// The pointer leads into the definition the FX object shares, so it is good for as long as that FX
// object is. Names are compared exactly, case included, and of two parameters with one name the
// first is found.
const EffectParameter* FindParameter(const EffectInstance* fx, const char* name)
{
    if (!name)
        return nullptr;
    for (const EffectParameter& p : fx->m_info->parameters) {
        if (p.name == name)
            return &p;
    }
    return nullptr;
}

// A copy of the host member of that name into out (undefined when the host lacks it).
void CopyMember(const EffectInstance* fx, const std::string& name, RValue* out)
{
    // The slot is looked up first and out is then freed in either case, so a caller must pass an
    // initialised value. A null host reads as a missing member.
    RValue* member = fx->m_pHost ? fx->m_pHost->FindVarSlotByName(name.c_str()) : nullptr;
    RValue_Free(out);
    if (member && member->Kind() != VALUE_UNSET)
        RValue_Copy(out, member);
    else
        out->kind = VALUE_UNDEFINED;
}

// Values live as members of the host, where a filter reads them at each draw. The type the
// parameter declares is not checked here, and without a host the write is dropped.
void SetMember(EffectInstance* fx, const char* name, const RValue* value)
{
    if (fx->m_pHost)
        fx->m_pHost->AddValue(name, value, kMemberAttributes);
}

// A layer comes back only when the target room exists, which is why callers use
// Layer_GetTargetRoom() afterwards without a null test.
CLayer* LayerArg(RValue* args, int n)
{
    CRoom* room = Layer_GetTargetRoom();
    return room ? Layer_ArgLayer(room, args, n) : nullptr;
}

void F_Create(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (!CountIs(argc, 1, "fx_create() - wrong number of arguments"))
        return;
    // A name nobody registered still gets a default definition, so -1 remains when the shader or
    // constructor script behind the name cannot be found.
    if (EffectInstance* fx = g_EffectsManager.CreateInstance(ZZGS(args, 0))) {
        RValue_Free(&result);
        RValue_InitObject(&result, fx);
    }
}

void F_GetName(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (!CountIs(argc, 1, "fx_get_name() - wrong number of arguments"))
        return;
    if (EffectInstance* fx = FxArg(args, 0, "fx_get_name() - parameter should be an FX object"))
        BuiltinResult_String(&result, fx->m_info->name.c_str());
}

void F_GetParameterNames(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (!CountIs(argc, 1, "fx_get_parameter_names() - wrong number of arguments"))
        return;
    EffectInstance* fx = FxArg(args, 0, "fx_get_parameter_names() - parameter should be an FX object");
    // A definition without parameters gives -1 here, not an empty array, so a script has to test
    // for that before indexing.
    if (!fx || fx->m_info->parameters.empty())
        return;
    BuiltinResult_Undefined(&result);
    Array_FromReals(&result, 0);
    for (const EffectParameter& p : fx->m_info->parameters) {
        RValue name;
        RValue_InitString(&name, p.name.c_str());
        Array_AppendValue(&result, &name);
        RValue_Free(&name);
    }
}

void F_GetParameter(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (!CountIs(argc, 2, "fx_get_parameter() - wrong number of arguments"))
        return;
    EffectInstance* fx = FxArg(args, 0, "fx_get_parameter() - first parameter should be an FX object");
    // Only names the definition declares can be read. An undeclared one leaves -1, while a
    // declared one the host lacks gives undefined.
    const EffectParameter* p = fx ? FindParameter(fx, ZZGS(args, 1)) : nullptr;
    if (p)
        CopyMember(fx, p->name, &result);
}

void F_GetParameters(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (!CountIs(argc, 1, "fx_get_parameters() - wrong number of arguments"))
        return;
    EffectInstance* fx = FxArg(args, 0, "fx_get_parameters() - parameter should be an FX object");
    if (!fx || fx->m_info->parameters.empty())
        return;
    ZZObjectBase* object = ZZObjectBase_Alloc(0);
    Struct_InitObject(object);
    object->SetupBuiltinClass(&g_parameterObjectPrototype, "EffectParameterObject", "[[EffectParameterObject]]",
                              nullptr, 0);
    RValue_Free(&result);
    RValue_InitObject(&result, object);
    // Adding members can allocate and so start a collection; the new struct stays rooted until all
    // of them are in.
    GCRootScope keep(object);
    // Each declared parameter gets a member, with undefined standing for one the host lacks, so
    // the struct carries the same names as fx_get_parameter_names() lists.
    for (const EffectParameter& p : fx->m_info->parameters) {
        RValue value;
        value.kind = VALUE_UNDEFINED;
        CopyMember(fx, p.name, &value);
        object->AddValue(p.name.c_str(), &value, kMemberAttributes);
        RValue_Free(&value);
    }
}

void F_GetSingleLayer(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    // Starting at 0 makes a bad argument, a missing host and an absent flag all read as off.
    BuiltinResult_Number(&result, 0);
    if (!CountIs(argc, 1, "fx_get_single_layer() - wrong number of arguments"))
        return;
    EffectInstance* fx = FxArg(args, 0, "fx_get_single_layer() - parameter should be an FX object");
    RValue* member = fx && fx->m_pHost ? fx->m_pHost->FindVarSlotByName("tqAffectsSingleLayerOnly") : nullptr;
    if (member && RValue_ToBool(member))
        BuiltinResult_Number(&result, 1);
}

void F_SetParameter(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    // One value or more is accepted, so only the lower bound is tested and the row in kRows
    // carries -1 instead of a count.
    if (argc < 3) {
        Runtime_ErrorText("fx_set_parameter() - wrong number of arguments");
        return;
    }
    EffectInstance* fx = FxArg(args, 0, "fx_set_parameter() - first parameter should be an FX object");
    const EffectParameter* p = fx ? FindParameter(fx, ZZGS(args, 1)) : nullptr;
    if (!p)
        return;
    // A single value is stored as it came, so an array passed whole stays an array.
    if (argc == 3) {
        SetMember(fx, p->name.c_str(), &args[2]);
        return;
    }
    // Several values are gathered into one array: an FX object, a name and the values 1, 0.5, 0, 1
    // make argc 6, and the loop takes args 2 to 5 into an array of four.
    RValue array;
    array.kind = VALUE_UNDEFINED;
    Array_FromReals(&array, 0);
    GCRootScope keep(array.arr->holder);
    for (int i = 2; i < argc; ++i)
        Array_AppendValue(&array, &args[i]);
    SetMember(fx, p->name.c_str(), &array);
    RValue_Free(&array);
}

void F_SetParameters(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (!CountIs(argc, 2, "fx_set_parameters() - wrong number of arguments"))
        return;
    EffectInstance* fx = FxArg(args, 0, "fx_set_parameters() - first parameter should be an FX object");
    if (!fx)
        return;
    if (args[1].Kind() != VALUE_OBJECT || !args[1].obj) {
        Runtime_ErrorText("fx_set_parameters() - second parameter should be a parameter struct");
        return;
    }
    // The loop runs over the declared parameters, so surplus members of the struct are ignored and
    // parameters it lacks keep their values. A member holding undefined counts as present and is
    // written.
    for (const EffectParameter& p : fx->m_info->parameters) {
        RValue* member = args[1].obj->FindVarSlotByName(p.name.c_str());
        if (member && member->Kind() != VALUE_UNSET) {
            RValue copy;
            RValue_Copy(&copy, member);
            SetMember(fx, p.name.c_str(), &copy);
            RValue_Free(&copy);
        }
    }
}

void F_SetSingleLayer(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (!CountIs(argc, 2, "fx_set_single_layer() - wrong number of arguments"))
        return;
    if (EffectInstance* fx = FxArg(args, 0, "fx_set_single_layer() - first parameter should be an FX object"))
        fx->SetSingleLayer(ZZGB(args, 1));
}

void F_LayerSetFx(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (!CountIs(argc, 2, "layer_set_fx() - wrong number of arguments"))
        return;
    // Tested before the layer is looked up, so a wrong second argument raises its message even
    // when the layer is unknown.
    if (!Effect_GetInstance(&args[1])) {
        Runtime_ErrorText("layer_set_fx() - second parameter should be an FX object");
        return;
    }
    if (CLayer* layer = LayerArg(args, 0)) {
        Layer_SetEffect(layer, &args[1]);
        // The id must also be in the room's effect list: Step and the room events walk that list
        // and would pass over a layer that merely holds the value.
        Layer_GetTargetRoom()->AddEffectLayer(layer->id);
    }
}

void F_LayerGetFx(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (!CountIs(argc, 1, "layer_get_fx() - wrong number of arguments"))
        return;
    CLayer* layer = LayerArg(args, 0);
    if (layer && Effect_GetInstance(&layer->effect)) {
        RValue_Free(&result);
        RValue_Copy(&result, &layer->effect);
    }
}

void F_LayerClearFx(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (!CountIs(argc, 1, "layer_clear_fx() - wrong number of arguments"))
        return;
    if (CLayer* layer = LayerArg(args, 0)) {
        RValue undefined;
        undefined.kind = VALUE_UNDEFINED;
        Layer_SetEffect(layer, &undefined);
        Layer_GetTargetRoom()->RemoveEffectLayer(layer->id);
    }
}

void F_LayerEnableFx(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (!CountIs(argc, 2, "layer_enable_fx() - wrong number of arguments"))
        return;
    // Only the request is written. Step copies it to effectEnabled on its next pass over the
    // room's effect layers, so the switch is not immediate.
    if (CLayer* layer = LayerArg(args, 0))
        layer->effectToBeEnabled = ZZGB(args, 1);
}

void F_LayerFxIsEnabled(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    // Starting at 1 makes an unknown layer read as enabled.
    BuiltinResult_Number(&result, 1);
    if (!CountIs(argc, 1, "layer_fx_is_enabled() - wrong number of arguments"))
        return;
    // This reads the request, not effectEnabled, so a script sees its own layer_enable_fx() before
    // the next step has carried it out.
    if (CLayer* layer = LayerArg(args, 0))
        BuiltinResult_Number(&result, layer->effectToBeEnabled ? 1 : 0);
}

// The last column repeats the argument count the handler itself tests, so the two have to change
// together. -1 marks the handler that takes a varying number.
const BuiltinFunction kRows[] = {
    {"fx_create", F_Create, 1},
    {"fx_get_name", F_GetName, 1},
    {"fx_get_parameter_names", F_GetParameterNames, 1},
    {"fx_get_parameter", F_GetParameter, 2},
    {"fx_get_parameters", F_GetParameters, 1},
    {"fx_get_single_layer", F_GetSingleLayer, 1},
    {"fx_set_parameter", F_SetParameter, -1},
    {"fx_set_parameters", F_SetParameters, 2},
    {"fx_set_single_layer", F_SetSingleLayer, 2},
    {"layer_set_fx", F_LayerSetFx, 2},
    {"layer_get_fx", F_LayerGetFx, 1},
    {"layer_clear_fx", F_LayerClearFx, 1},
    {"layer_enable_fx", F_LayerEnableFx, 2},
    {"layer_fx_is_enabled", F_LayerFxIsEnabled, 1},
};

} // namespace

const BuiltinFunction* Effect_ResourceRows(size_t* count)
{
    *count = std::size(kRows);
    return kRows;
}
