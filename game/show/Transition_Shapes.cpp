// The transition kinds that cover the GUI with shapes: fades, panels, bars, random cells and discs, a slanted band,
// and the iris and centre rectangle cut out of a cover on a surface. All rectangles are filled; the full-screen
// ones reach one unit past every edge.
#include "Room_Transition.h"

#include <algorithm>
#include <cmath>

namespace {

using Frame = TransitionFrame;

// Fades to black (1) or white (2) and back.
void Fade(const Frame& f, int32_t kind)
{
    f.draw.Alpha(std::clamp(f.p, 0.0, 1.0));
    f.draw.Colour(kind == 2 ? kColourWhite : kColourBlack);
    f.draw.Rect(-1, -1, f.W + 1, f.H + 1);
}

// The four edge panels, as the rectangle of one edge at progress p: 0 right, 1 left, 2 bottom, 3 top.
void EdgePanel(const Frame& f, int32_t edge)
{
    const double W = f.W, H = f.H, p = f.p;
    switch (edge) {
    case 0: f.draw.Rect(W - W * p, -1, W + 1, H + 1); break;
    case 1: f.draw.Rect(-1, -1, W * p, H + 1); break;
    case 2: f.draw.Rect(-1, H - H * p, W + 1, H + 1); break;
    default: f.draw.Rect(-1, -1, W + 1, H * p); break;
    }
}

// Kinds 3-6: the panel enters over one edge and leaves over the opposite one.
void OnePanel(const Frame& f, int32_t kind)
{
    static constexpr int32_t kEnter[] = {0, 1, 2, 3};
    static constexpr int32_t kLeave[] = {1, 0, 3, 2};
    f.draw.Colour(kColourBlack);
    EdgePanel(f, (f.FirstHalf() ? kEnter : kLeave)[kind - 3]);
}

// Kinds 29 and 30: two panels closing from opposite edges.
void TwoPanels(const Frame& f, int32_t kind)
{
    f.draw.Colour(kColourBlack);
    EdgePanel(f, kind == 29 ? 1 : 3);
    EdgePanel(f, kind == 29 ? 0 : 2);
}

// Kinds 7 and 8: eight bars from alternate sides, each keeping its direction of travel.
void Bars(const Frame& f, int32_t kind)
{
    f.draw.Colour(kColourBlack);
    const bool rows = kind == 7;
    const double b = rows ? f.H / 8 : f.W / 8;
    const double W = f.W, H = f.H, p = f.p;
    for (int32_t k = 0; k < 8; ++k) {
        const double from = k == 0 ? -1 : b * k, to = b * (k + 1);
        // Even bars come from the far end (right, bottom) in the first half and leave over the near end after.
        const bool farEnd = (k % 2 == 0) == f.FirstHalf();
        if (rows)
            farEnd ? f.draw.Rect(W - W * p, from, W + 1, to) : f.draw.Rect(-1, from, W * p, to);
        else
            farEnd ? f.draw.Rect(from, H - H * p, to, H + 1) : f.draw.Rect(from, -1, to, H * p);
    }
}

// Kinds 9 and 31: the 144 cells of a 16-column grid, dark from their delay for about h frames.
void Cells(const Frame& f, int32_t kind)
{
    f.draw.Colour(kColourBlack);
    const double cw = f.W / 16, ch = f.H / 9;
    const double c = std::max(f.W / 16, f.H / 16) * 1.5, o = c * 0.75;
    const double d = f.h / 144;
    const RValue& delays = Tsl_Var(f.draw.self, vars::rmtr_data);
    for (int32_t i = 0; i < 144; ++i) {
        const double col = std::fmod(double(i), 16.0), row = double(i / 16);
        const double at = Tsl_Element(delays, i).Real() * d;
        if (f.FirstHalf() ? !Show_Le(at, f.s) : !Show_Ge(at, f.s - f.h))
            continue;
        if (kind == 9)
            f.draw.Rect(col * cw, row * ch, (col + 1) * cw, (row + 1) * ch);
        else
            Tsl_Call(f.draw.self, f.draw.other, fns::draw_ellipse, Show_N(col * c - o), Show_N(row * c - o),
                     Show_N((col + 1) * c + o), Show_N((row + 1) * c + o), Tsl_Bool(false));
    }
}

// Kinds 10 and 11: a band 2.5 W wide with slanted ends crossing once over the whole effect.
void Band(const Frame& f, int32_t kind)
{
    const double W = f.W, H = f.H;
    const double x = kind == 10 ? W - 4 * W * f.t : 4 * W * f.t - 3 * W;
    f.draw.Colour(kColourBlack);
    auto triangle = [&](double x1, double y1, double x2, double y2, double x3, double y3) {
        Tsl_Call(f.draw.self, f.draw.other, fns::draw_triangle, Show_N(x1), Show_N(y1), Show_N(x2), Show_N(y2),
                 Show_N(x3), Show_N(y3), Tsl_Bool(false));
    };
    triangle(x, H + 1, x + W / 2, -1, x + W / 2, H + 1);
    f.draw.Rect(x + W / 2, -1, x + 2 * W, H + 1);
    triangle(x + 2 * W, -1, x + 2 * W, H + 1, x + 2.5 * W, -1);
}

// Kinds 12 and 13: a black cover on rmtr_surface with a transparent hole cut by the subtracting blend mode.
void Masked(const Frame& f, int32_t kind)
{
    ZZObjectBase* self = f.draw.self;
    ZZObjectBase* other = f.draw.other;
    const double W = f.W, H = f.H, s = f.s, h = f.h;
    const double R = std::max(W, H) * 1.05;
    const double r = f.FirstHalf() ? R - (s / h) * R : ((s - h) / h) * R;
    const double cx = W / 2, cy = H / 2;
    const double q1 = f.FirstHalf() ? s / h : 1, q2 = f.FirstHalf() ? 0 : (s - h) / h;
    if (!Tsl_Call(self, other, fns::surface_exists, Tsl_Var(self, vars::rmtr_surface)).Truth())
        Tsl_SetVar(self, vars::rmtr_surface, Tsl_Call(self, other, fns::surface_create, Show_N(W), Show_N(H)).v);
    TslValue surface = Tsl_Copy(Tsl_Var(self, vars::rmtr_surface));
    f.draw.SurfaceTarget(surface.v);
    Tsl_Call(self, other, fns::draw_clear_alpha, Show_N(0), Show_N(0));
    f.draw.Colour(kColourBlack);
    if (kind == 12)
        f.draw.Rect(-1, -1, W + 1, H + 1);
    else
        f.draw.Rect(cx - cx * q1, cy - cy * q1, cx + cx * q1, cy + cy * q1);
    if (kind == 12 || !f.FirstHalf()) {
        Tsl_Call(self, other, fns::gpu_set_blendmode, Show_N(3));
        f.draw.Colour(kColourWhite);
        if (kind == 12)
            Tsl_Call(self, other, fns::draw_circle, Show_N(W / 2), Show_N(H / 2), Show_N(r), Tsl_Bool(false));
        else
            f.draw.Rect(cx - cx * q2, cy - cy * q2, cx + cx * q2, cy + cy * q2);
        Tsl_Call(self, other, fns::gpu_set_blendmode, Show_N(0));
    }
    f.draw.ResetTarget();
    Tsl_Call(self, other, fns::draw_surface, surface, Show_N(0), Show_N(0));
}

} // namespace

void Transition_DrawShape(const TransitionFrame& frame, int32_t kind)
{
    static constexpr TransitionKind kOneToThirteen[] = {Fade, Fade, OnePanel, OnePanel, OnePanel, OnePanel, Bars,
                                                        Bars, Cells, Band, Band, Masked, Masked};
    static constexpr TransitionKind kTwentyNineToThirtyOne[] = {TwoPanels, TwoPanels, Cells};
    (kind >= 29 ? kTwentyNineToThirtyOne[kind - 29] : kOneToThirteen[kind - 1])(frame, kind);
}
