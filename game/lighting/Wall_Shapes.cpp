// The wall-shape scripts: one wall instance becomes a closed chain of shadow edges (its turned sprite box, a
// triangle of that box's corners, or a regular polygon round its centre), unless it lies wholly outside the
// region widened by a margin, which costs one box test and writes nothing.
#include "Lighting.h"

#include "script/Function_Math.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMargin = 20;
constexpr double kDefaultSegments = 12;

struct Region {
    double left, top, width, height;
};

Region RegionOf(int argc, RValue** args)
{
    return {RValue_ToReal(&Tsl_Arg(argc, args, 2)), RValue_ToReal(&Tsl_Arg(argc, args, 3)),
            RValue_ToReal(&Tsl_Arg(argc, args, 4)), RValue_ToReal(&Tsl_Arg(argc, args, 5))};
}

struct Point {
    double x, y;
};

Point CornerOf(const RValue& corners, int32_t index)
{
    TslValue corner = Tsl_Element(corners, index);
    return {Tsl_Element(corner.v, 0).Real(), Tsl_Element(corner.v, 1).Real()};
}

void Edge(ZZObjectBase* self, ZZObjectBase* other, const RValue& buffer, Point a, Point b)
{
    Tsl_CallScript(tsl_Script_AddShadowEdge, self, other, buffer, Lit_N(a.x), Lit_N(a.y), Lit_N(b.x), Lit_N(b.y));
}

// The wall's sprite corners, or nothing when the box around them misses the widened region.
bool CornersInRegion(ZZObjectBase* self, ZZObjectBase* other, int argc, RValue** args, TslValue* corners)
{
    *corners = Tsl_CallScript(tsl_Script_GetSpriteCorners, self, other, Tsl_Arg(argc, args, 1));
    Point p[4];
    for (int32_t i = 0; i < 4; ++i)
        p[i] = CornerOf(corners->v, i);
    double left = std::min({p[0].x, p[1].x, p[2].x, p[3].x});
    double right = std::max({p[0].x, p[1].x, p[2].x, p[3].x});
    double top = std::min({p[0].y, p[1].y, p[2].y, p[3].y});
    double bottom = std::max({p[0].y, p[1].y, p[2].y, p[3].y});
    Region r = RegionOf(argc, args);
    TslValue hit = Tsl_Call(self, other, fns::rectangle_in_rectangle, Lit_N(left), Lit_N(top), Lit_N(right),
                            Lit_N(bottom), Lit_N(r.left - kMargin), Lit_N(r.top - kMargin),
                            Lit_N(r.left + r.width + kMargin), Lit_N(r.top + r.height + kMargin));
    return hit.Real() != 0;
}

} // namespace

// AddWallToBuffer(buffer, wall, left, top, width, height): by the wall's wall_shape, exact texts only.
RValue* tsl_Script_AddWallToBuffer(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("tsl_Script_AddWallToBuffer");
    Tsl_ResultUndefined(result);
    frame.SetLine(146);
    TslValue shape = Tsl_Get(Tsl_Arg(argc, args, 1), vars::wall_shape);
    TslScriptFunction* script = tsl_Script_AddRectWallToBuffer;
    if (Tsl_Equal(shape.v, Game_String(3)))
        script = tsl_Script_AddCircleWallToBuffer;
    else if (Tsl_Equal(shape.v, Game_String(4)))
        script = tsl_Script_AddTriangleWallToBuffer;
    frame.SetLine(147);
    const RValue* list[6];
    for (int i = 0; i < 6; ++i)
        list[i] = &Tsl_Arg(argc, args, i);
    return Tsl_Return(result, Tsl_CallScriptList(script, self, other, 6, list));
}

// The turned sprite box: edges 0-1, 1-2, 2-3, 3-0.
RValue* tsl_Script_AddRectWallToBuffer(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc,
                                       RValue** args)
{
    ScriptFrameScope frame("tsl_Script_AddRectWallToBuffer");
    Tsl_ResultUndefined(result);
    frame.SetLine(61);
    TslValue corners;
    if (!CornersInRegion(self, other, argc, args, &corners))
        return Tsl_Return(result, Tsl_Bool(false));
    for (int32_t i = 0; i < 4; ++i) {
        frame.SetLine(74);
        Edge(self, other, Tsl_Arg(argc, args, 0), CornerOf(corners.v, i), CornerOf(corners.v, (i + 1) % 4));
    }
    return Tsl_Return(result, Tsl_Bool(true));
}

// Three corners of the sprite box (triangle_corners, else 0, 2, 3), rejected by the whole box.
RValue* tsl_Script_AddTriangleWallToBuffer(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc,
                                           RValue** args)
{
    ScriptFrameScope frame("tsl_Script_AddTriangleWallToBuffer");
    Tsl_ResultUndefined(result);
    frame.SetLine(116);
    TslValue corners;
    if (!CornersInRegion(self, other, argc, args, &corners))
        return Tsl_Return(result, Tsl_Bool(false));
    frame.SetLine(130);
    const RValue& wall = Tsl_Arg(argc, args, 1);
    TslValue indices = Tsl_Call(self, other, fns::variable_instance_exists, wall, Game_String(2)).Truth()
                           ? Tsl_Get(wall, vars::triangle_corners)
                           : Tsl_Array(self, Lit_N(0), Lit_N(2), Lit_N(3));
    for (int32_t i = 0; i < 3; ++i) {
        frame.SetLine(133);
        int32_t a = Tsl_Element(indices.v, i).Int();
        int32_t b = Tsl_Element(indices.v, (i + 1) % 3).Int();
        Edge(self, other, Tsl_Arg(argc, args, 0), CornerOf(corners.v, a), CornerOf(corners.v, b));
    }
    return Tsl_Return(result, Tsl_Bool(true));
}

// A regular polygon of wall_segments sides (12 when the wall has none, kept within 3 to 64, fractions kept)
// inscribed in the scaled radius, from angle 0 counter-clockwise on screen.
RValue* tsl_Script_AddCircleWallToBuffer(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc,
                                         RValue** args)
{
    ScriptFrameScope frame("tsl_Script_AddCircleWallToBuffer");
    Tsl_ResultUndefined(result);
    const RValue& wall = Tsl_Arg(argc, args, 1);
    frame.SetLine(86);
    double cx = Tsl_Get(wall, vars::x).Real();
    double cy = Tsl_Get(wall, vars::y).Real();
    double scale = std::max(Math_Abs(Tsl_Get(wall, vars::image_xscale).Real()),
                            Math_Abs(Tsl_Get(wall, vars::image_yscale).Real()));
    double r = Tsl_Get(wall, vars::wall_radius).Real() * scale;
    Region region = RegionOf(argc, args);
    frame.SetLine(90);
    if (cx + r < region.left - kMargin || cx - r > region.left + region.width + kMargin ||
        cy + r < region.top - kMargin || cy - r > region.top + region.height + kMargin)
        return Tsl_Return(result, Tsl_Bool(false));
    frame.SetLine(95);
    double n = Tsl_Call(self, other, fns::variable_instance_exists, wall, Game_String(1)).Truth()
                   ? Tsl_Get(wall, vars::wall_segments).Real()
                   : kDefaultSegments;
    n = Math_Clamp(n, 3, 64);
    double step = 360 / n;
    for (double k = 0; k < n; ++k) {
        frame.SetLine(100);
        double a1 = Math_DegToRad(k * step);
        double a2 = Math_DegToRad((k + 1) * step);
        Point p1{cx + Math_Cos(a1) * r, cy - Math_Sin(a1) * r};
        Point p2{cx + Math_Cos(a2) * r, cy - Math_Sin(a2) * r};
        Edge(self, other, Tsl_Arg(argc, args, 0), p1, p2);
    }
    return Tsl_Return(result, Tsl_Bool(true));
}
