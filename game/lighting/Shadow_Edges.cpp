// The two scripts all shadow geometry rests on: AddShadowEdge writes one edge as the quad the shadow-volume
// shader sweeps away from each light, and GetSpriteCorners gives an instance's turned, scaled sprite box, cached
// on the instance until its position, angle or scale changes.
#include "Lighting.h"

#include "objects/Instance_Lists.h"

namespace {

// One edge's six vertices: (end, marker) with end 0 = (x1, y1) and 1 = (x2, y2); marker 1 is the copy the
// shadow-volume shader moves away from the light.
constexpr int kEdgeVertices[6][2] = {{0, 0}, {0, 1}, {1, 0}, {0, 1}, {1, 0}, {1, 1}};

// The corners of the sprite box in the sprite's own frame: (left or right, top or bottom), 0 left-top first.
constexpr bool kCornerRight[4] = {false, true, true, false};
constexpr bool kCornerBottom[4] = {false, false, true, true};

void MakeCache(ZZObjectBase* wall, ZZObjectBase* other, ScriptFrameScope& frame)
{
    frame.SetLine(15);
    Tsl_SetVar(wall, vars::cache_corners, Tsl_Call(wall, other, fns::array_create, Lit_N(4)).v);
    Lit_SetReal(wall, vars::last_x, -999999);
    Lit_SetReal(wall, vars::last_y, -999999);
    Lit_SetReal(wall, vars::last_angle, -1);
    Lit_SetReal(wall, vars::last_xs, -1);
    Lit_SetReal(wall, vars::last_ys, -1);
}

bool Unchanged(ZZObjectBase* wall)
{
    const std::pair<const TSLNameRecord*, const TSLNameRecord*> keys[] = {{&vars::x, &vars::last_x},
                                                                          {&vars::y, &vars::last_y},
                                                                          {&vars::image_angle, &vars::last_angle},
                                                                          {&vars::image_xscale, &vars::last_xs},
                                                                          {&vars::image_yscale, &vars::last_ys}};
    for (const auto& [now, then] : keys)
        if (!Tsl_Equal(Tsl_GetSelf(wall, *now).v, Tsl_Var(wall, *then)))
            return false;
    return true;
}

} // namespace

// AddShadowEdge(buffer, x1, y1, x2, y2).
RValue* tsl_Script_AddShadowEdge(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("tsl_Script_AddShadowEdge");
    Tsl_ResultUndefined(result);
    TslValue buffer = Lit_N(RValue_ToInt32(&Tsl_Arg(argc, args, 0)));
    TslValue ends[2][2] = {{Lit_N(RValue_ToReal(&Tsl_Arg(argc, args, 1))), Lit_N(RValue_ToReal(&Tsl_Arg(argc, args, 2)))},
                           {Lit_N(RValue_ToReal(&Tsl_Arg(argc, args, 3))), Lit_N(RValue_ToReal(&Tsl_Arg(argc, args, 4)))}};
    TslValue markers[2] = {Lit_N(0), Lit_N(1)};
    int32_t line = 3;
    for (const auto& [end, marker] : kEdgeVertices) {
        frame.SetLine(line++);
        Tsl_CallDirect(self, other, lit::vertex_position_3d, buffer, ends[end][0], ends[end][1], markers[marker]);
    }
    return result;
}

// GetSpriteCorners(instance): the instance's cache_corners, computed again only when it has moved, turned or
// been scaled.
RValue* tsl_Script_GetSpriteCorners(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("tsl_Script_GetSpriteCorners");
    Tsl_ResultUndefined(result);
    const RValue& target = Tsl_Arg(argc, args, 0);
    frame.SetLine(14);
    if (!Tsl_Call(self, other, fns::variable_instance_exists, target, Game_String(0)).Truth()) {
        ZZObjectBase* fresh = RValue_GetInstance(&target);
        if (!fresh)
            return result;
        MakeCache(fresh, other, frame);
    }
    ZZObjectBase* wall = RValue_GetInstance(&target);
    if (!wall)
        return result;
    GCRootScope root(wall);
    frame.SetLine(23);
    if (Unchanged(wall))
        return Tsl_Return(result, Tsl_Copy(Tsl_Var(wall, vars::cache_corners)));

    frame.SetLine(26);
    TslValue sprite = Tsl_GetSelf(wall, vars::sprite_index);
    TslValue angle = Tsl_GetSelf(wall, vars::image_angle);
    double xs = Tsl_GetSelf(wall, vars::image_xscale).Real();
    double ys = Tsl_GetSelf(wall, vars::image_yscale).Real();
    frame.SetLine(31);
    double xoff = Tsl_Call(self, other, fns::sprite_get_xoffset, sprite).Real();
    double yoff = Tsl_Call(self, other, fns::sprite_get_yoffset, sprite).Real();
    double left = (Tsl_Call(self, other, fns::sprite_get_bbox_left, sprite).Real() - xoff) * xs;
    double right = (Tsl_Call(self, other, fns::sprite_get_bbox_right, sprite).Real() + 1 - xoff) * xs;
    double top = (Tsl_Call(self, other, fns::sprite_get_bbox_top, sprite).Real() - yoff) * ys;
    double bottom = (Tsl_Call(self, other, fns::sprite_get_bbox_bottom, sprite).Real() + 1 - yoff) * ys;
    frame.SetLine(39);
    double c = Tsl_Call(self, other, fns::dcos, angle).Real();
    double s = Tsl_Call(self, other, fns::dsin, angle).Real();
    for (int32_t i = 0; i < 4; ++i) {
        frame.SetLine(42 + i);
        double lx = kCornerRight[i] ? right : left;
        double ly = kCornerBottom[i] ? bottom : top;
        Lit_SetElement2(wall, vars::cache_corners, i, 0, Tsl_GetSelf(wall, vars::x).Real() + lx * c + ly * s);
        Lit_SetElement2(wall, vars::cache_corners, i, 1, Tsl_GetSelf(wall, vars::y).Real() - lx * s + ly * c);
    }
    frame.SetLine(47);
    Tsl_SetVar(wall, vars::last_x, Tsl_GetSelf(wall, vars::x).v);
    Tsl_SetVar(wall, vars::last_y, Tsl_GetSelf(wall, vars::y).v);
    Tsl_SetVar(wall, vars::last_angle, Tsl_GetSelf(wall, vars::image_angle).v);
    Tsl_SetVar(wall, vars::last_xs, Tsl_GetSelf(wall, vars::image_xscale).v);
    Tsl_SetVar(wall, vars::last_ys, Tsl_GetSelf(wall, vars::image_yscale).v);
    return Tsl_Return(result, Tsl_Copy(Tsl_Var(wall, vars::cache_corners)));
}
