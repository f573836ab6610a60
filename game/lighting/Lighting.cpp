/*
 * Carries out the lighting's repeated calls into the runtime: it reads view 0's camera and a
 * camera's rectangle, puts a table of methods on a prototype, sends floats to a shader and writes
 * one cell of a nested array. The functions keep no state of their own. Lit_ViewCamera supplies a
 * camera value of the kind Lit_CameraView takes.
 */
#include "Lighting.h"

#include "core/Code_Variable.h"
#include "core/Variable_BuiltIn.h"

TslValue Lit_ViewCamera(ZZObjectBase* self)
{
    TslValue camera;
    Variable_BuiltIn_Get(self, Tsl_Id(vars::view_camera), 0, &camera.v);
    return camera;
}

LitView Lit_CameraView(ZZObjectBase* self, ZZObjectBase* other, const RValue& camera)
{
    LitView view;
    view.x = Tsl_Call(self, other, fns::camera_get_view_x, camera).Real();
    view.y = Tsl_Call(self, other, fns::camera_get_view_y, camera).Real();
    view.w = Tsl_Call(self, other, fns::camera_get_view_width, camera).Real();
    view.h = Tsl_Call(self, other, fns::camera_get_view_height, camera).Real();
    return view;
}

void Lit_InstallMethods(ZZObjectBase* self, const LitMethodRow* rows, int count)
{
    ZZObjectBase* prototype = self->m_pPrototype;
    if (!prototype || prototype->FindOwnVarSlot(Tsl_Id(rows[0].name)))
        return;
    GCRootScope root(prototype);
    for (int i = 0; i < count; ++i)
        Tsl_SetVar(prototype, rows[i].name, Tsl_Method(rows[i].function, nullptr).v);
}

void Lit_Uniform(ZZObjectBase* self, ZZObjectBase* other, const RValue& handle, std::initializer_list<double> values)
{
    // Room for four values after the handle; numbers keeps them alive while list points at them,
    // and a fifth would not fit.
    TslValue numbers[4];
    const RValue* list[5] = {&handle};
    int n = 1;
    for (double value : values) {
        numbers[n - 1] = Tsl_Number(value);
        list[n] = &numbers[n - 1].v;
        ++n;
    }
    Tsl_CallRow(self, other, Tsl_DirectRow(lit::shader_set_uniform_f), n, list);
}

void Lit_SetElement2(ZZObjectBase* owner, const TSLNameRecord& array, int32_t i, int32_t j, double value)
{
    GCRootScope root(owner);
    RValue* entry = Tsl_OwnVar(owner, array).ArrayElementRef(i);
    if (entry) {
        RValue* slot = entry->ArrayElementRef(j);
        if (slot)
            *slot = Tsl_Number(value).v;
        GC_PopRoot();
    }
    // One pop for each ArrayElementRef call made, whether or not it found an entry.
    GC_PopRoot();
}
