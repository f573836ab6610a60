// The two shadow buffers: the static one holds the static walls and the wall tiles of a region three views wide
// and high round the view, rebuilt only when the view leaves it (or on demand, or the first time); the dynamic
// one is written afresh every step from the walls that may move, within the view.
#include "Lighting.h"

namespace {

struct Region {
    double left, top, width, height;
};

bool IsNone(const RValue& source, const RValue& absent)
{
    return Tsl_Equal(source, Tsl_Undefined()) || Tsl_Equal(source, absent);
}

// with (walls) if (is_static == wanted) AddWallToBuffer(buffer, id, region).
void AddWalls(ZZObjectBase* system, const RValue& walls, bool wanted, const RValue& buffer, const Region& r)
{
    Lit_With(system, system, walls, [&](ZZObjectBase* wall, ZZObjectBase* other) {
        if (RValue_ToBool(&Tsl_Var(wall, vars::is_static)) != wanted)
            return;
        Tsl_CallScript(tsl_Script_AddWallToBuffer, wall, other, buffer, Tsl_GetSelf(wall, vars::id), Lit_N(r.left),
                       Lit_N(r.top), Lit_N(r.width), Lit_N(r.height));
    });
}

void AddTiles(ZZObjectBase* system, const RValue& layer, const RValue& buffer, const Region& r)
{
    Tsl_CallScript(tsl_Script_AddTilesToBuffer, system, system, buffer, layer, Lit_N(r.left), Lit_N(r.top),
                   Lit_N(r.width), Lit_N(r.height));
}

// A source that is one target or an array of them; undefined and the source's own mark of absence are skipped,
// the array's length read again before each element.
template <typename Add>
void EachSource(ZZObjectBase* self, ZZObjectBase* other, const RValue& source, const RValue& absent, Add&& add)
{
    if (IsNone(source, absent))
        return;
    if (!Tsl_Call(self, other, fns::is_array, source).Truth()) {
        add(source);
        return;
    }
    for (int32_t i = 0; i < Tsl_CallDirect(self, other, lit::array_length, source).Int(); ++i) {
        TslValue element = Tsl_Element(source, i);
        if (!IsNone(element.v, absent))
            add(element.v);
    }
}

bool Outside(double edge, const RValue& bound, bool below)
{
    TslValue value = Lit_N(edge);
    return below ? Tsl_Less(value.v, bound) : Tsl_Greater(value.v, bound);
}

} // namespace

// UpdateStaticWalls(walls, tile layers): each source may be one target or an array of them.
RValue* tsl_Script_UpdateStaticWalls_40_anon_40_18437_40_LightingSystem_40_scr_lighting_system(
    ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("tsl_Script_UpdateStaticWalls@anon@18437@LightingSystem@scr_lighting_system");
    Tsl_ResultUndefined(result);
    GCRootScope root(self);
    frame.SetLine(330);
    TslValue camera = Lit_ViewCamera(self);
    LitView view = Lit_CameraView(self, other, camera.v);
    frame.SetLine(336);
    if (Tsl_Equal(Tsl_Var(self, vars::region_x1), Tsl_Undefined()) || RValue_ToBool(&Tsl_Var(self, vars::force_rebuild_static))) {
        Tsl_SetVar(self, vars::force_rebuild_static, Tsl_Bool(false).v);
    } else if (!(Outside(view.x, Tsl_Var(self, vars::region_x1), true) ||
                 Outside(view.y, Tsl_Var(self, vars::region_y1), true) ||
                 Outside(view.x + view.w, Tsl_Var(self, vars::region_x2), false) ||
                 Outside(view.y + view.h, Tsl_Var(self, vars::region_y2), false))) {
        return result;
    }
    frame.SetLine(346);
    Lit_SetReal(self, vars::region_x1, view.x - view.w);
    Lit_SetReal(self, vars::region_y1, view.y - view.h);
    Lit_SetReal(self, vars::region_x2, view.x + view.w * 2);
    Lit_SetReal(self, vars::region_y2, view.y + view.h * 2);
    Region region{Lit_Real(self, vars::region_x1), Lit_Real(self, vars::region_y1),
                  Lit_Real(self, vars::region_x2) - Lit_Real(self, vars::region_x1),
                  Lit_Real(self, vars::region_y2) - Lit_Real(self, vars::region_y1)};

    frame.SetLine(355);
    TslValue buffer = Tsl_Copy(Tsl_Var(self, vars::vb_static));
    Tsl_CallDirect(self, other, lit::vertex_begin, buffer, Tsl_Var(self, vars::vf));
    frame.SetLine(358);
    EachSource(self, other, Tsl_Arg(argc, args, 0), Lit_N(-1).v,
               [&](const RValue& walls) { AddWalls(self, walls, true, buffer.v, region); });
    frame.SetLine(380);
    EachSource(self, other, Tsl_Arg(argc, args, 1), Game_String(5),
               [&](const RValue& layer) { AddTiles(self, layer, buffer.v, region); });
    frame.SetLine(398);
    Tsl_CallDirect(self, other, lit::vertex_end, buffer);
    return result;
}

// ForceRebuildStatic(): the next UpdateStaticWalls rebuilds whatever the view does.
RValue* tsl_Script_ForceRebuildStatic_40_anon_40_21593_40_LightingSystem_40_scr_lighting_system(ZZObjectBase* self,
                                                                                                ZZObjectBase*,
                                                                                                RValue* result, int,
                                                                                                RValue**)
{
    ScriptFrameScope frame("tsl_Script_ForceRebuildStatic@anon@21593@LightingSystem@scr_lighting_system");
    Tsl_ResultUndefined(result);
    frame.SetLine(403);
    Tsl_SetVar(self, vars::force_rebuild_static, Tsl_Bool(true).v);
    return result;
}

// UpdateDynamicWalls(walls): the walls that are not static, within the view, every call.
RValue* tsl_Script_UpdateDynamicWalls_40_anon_40_21824_40_LightingSystem_40_scr_lighting_system(
    ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("tsl_Script_UpdateDynamicWalls@anon@21824@LightingSystem@scr_lighting_system");
    Tsl_ResultUndefined(result);
    GCRootScope root(self);
    frame.SetLine(408);
    TslValue camera = Lit_ViewCamera(self);
    LitView view = Lit_CameraView(self, other, camera.v);
    Region region{view.x, view.y, view.w, view.h};
    frame.SetLine(414);
    TslValue buffer = Tsl_Copy(Tsl_Var(self, vars::vb_dynamic));
    Tsl_CallDirect(self, other, lit::vertex_begin, buffer, Tsl_Var(self, vars::vf));
    frame.SetLine(416);
    AddWalls(self, Tsl_Arg(argc, args, 0), false, buffer.v, region);
    frame.SetLine(421);
    Tsl_CallDirect(self, other, lit::vertex_end, buffer);
    return result;
}
