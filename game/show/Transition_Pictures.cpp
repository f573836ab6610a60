// The transition kinds that work with pictures of the rooms. Most take the old room's last picture from the
// application surface in their first frame, request the room change there, and then move, scale, fade or mask that
// frozen picture against the new room, retaken every frame; kind 32 redraws the live picture coarser and sharper.
#include "Room_Transition.h"

#include <algorithm>
#include <cmath>

namespace {

using Frame = TransitionFrame;

struct Pictures {
    const Frame& f;
    ZZObjectBase* self;
    ZZObjectBase* other;

    explicit Pictures(const Frame& frame) : f(frame), self(frame.draw.self), other(frame.draw.other) {}

    TslValue Get(const TSLNameRecord& name) const { return Tsl_Copy(Tsl_Var(self, name)); }
    double Done() const { return RValue_ToReal(&Tsl_Var(self, vars::rmtr_done)); }
    // A surface made again at the GUI size when it is missing.
    void Ensure(const TSLNameRecord& name) const
    {
        if (!Tsl_Call(self, other, fns::surface_exists, Tsl_Var(self, name)).Truth())
            Tsl_SetVar(self, name, Tsl_Call(self, other, fns::surface_create, Show_N(f.W), Show_N(f.H)).v);
    }
    TslValue AppSurface() const { return Tsl_GetRunner(self, vars::application_surface); }
    void StretchApp() const
    {
        Tsl_Call(self, other, fns::draw_surface_stretched, AppSurface(), Show_N(0), Show_N(0), Show_N(f.W),
                 Show_N(f.H));
    }
    // The old room's picture into rmtr_surface (not cleared first).
    void TakeOld() const
    {
        f.draw.SurfaceTarget(Get(vars::rmtr_surface).v);
        StretchApp();
        f.draw.ResetTarget();
    }
    void GoToTarget() const { Tsl_Call(self, other, fns::room_goto, Tsl_Var(self, vars::rmtr_room)); }
    void SetDone(double done) const { Tsl_SetVar(self, vars::rmtr_done, Show_N(done).v); }
    // The first frame: the old picture taken, the room change requested, and done.
    void LeaveOldRoom() const
    {
        TakeOld();
        GoToTarget();
        SetDone(1);
    }
    // The new room's picture into rmtr_surface_2, cleared first.
    void TakeNew() const
    {
        f.draw.SurfaceTarget(Get(vars::rmtr_surface_2).v);
        Tsl_Call(self, other, fns::draw_clear_alpha, Show_N(0), Show_N(0));
        StretchApp();
        f.draw.ResetTarget();
    }
    // The copying protocol: both surfaces made, the old picture taken and the room changed in the first frame,
    // the new picture retaken in every later one.
    void Protocol() const
    {
        Ensure(vars::rmtr_surface);
        Ensure(vars::rmtr_surface_2);
        if (Done() < 1)
            LeaveOldRoom();
        else
            TakeNew();
    }
    void Surface(const TSLNameRecord& name, double x, double y) const
    {
        Tsl_Call(self, other, fns::draw_surface, Get(name), Show_N(x), Show_N(y));
    }
    void SurfaceExt(const TSLNameRecord& name, double x, double y, double xs, double ys, double alpha) const
    {
        Tsl_Call(self, other, fns::draw_surface_ext, Get(name), Show_N(x), Show_N(y), Show_N(xs), Show_N(ys),
                 Show_N(0), Show_N(kColourWhite), Show_N(alpha));
    }
    void BlendMode(double mode) const { Tsl_Call(self, other, fns::gpu_set_blendmode, Show_N(mode)); }
};

// Kind 14.
void Crossfade(const Frame& f, int32_t)
{
    Pictures p(f);
    p.Protocol();
    p.Surface(vars::rmtr_surface, 0, 0);
    p.SurfaceExt(vars::rmtr_surface_2, 0, 0, 1, 1, f.t);
}

// Kinds 15-22: the old picture's and the new picture's offsets as multiples of (W, H), the new one's less one
// screen: push (both move) and slide-in (the old one stays).
void PushAndSlide(const Frame& f, int32_t kind)
{
    struct Move {
        double oldX, oldY, newX, newY;
    };
    static constexpr Move kMoves[] = {
        {-1, 0, -1, 0}, {1, 0, 1, 0}, {0, -1, 0, -1}, {0, 1, 0, 1}, // 15-18: push
        {0, 0, -1, 0},  {0, 0, 1, 0}, {0, 0, 0, -1},  {0, 0, 0, 1}, // 19-22: slide in
    };
    const Move& m = kMoves[kind - 15];
    const double W = f.W, H = f.H, t = f.t;
    // The new picture starts one screen away, on the side it comes from.
    auto start = [](double dir, double size) { return dir < 0 ? size : dir > 0 ? -size : 0; };
    Pictures p(f);
    p.Protocol();
    p.Surface(vars::rmtr_surface, m.oldX * W * t, m.oldY * H * t);
    p.Surface(vars::rmtr_surface_2, start(m.newX, W) + m.newX * W * t, start(m.newY, H) + m.newY * H * t);
}

// Kinds 23-26: the old picture squeezed toward one edge while the new one unfolds from the opposite edge.
void Squeeze(const Frame& f, int32_t kind)
{
    const double W = f.W, H = f.H, t = f.t;
    Pictures p(f);
    p.Protocol();
    switch (kind) {
    case 23:
        p.SurfaceExt(vars::rmtr_surface, 0, 0, 1 - t, 1, 1);
        p.SurfaceExt(vars::rmtr_surface_2, W - t * W, 0, t, 1, 1);
        break;
    case 24:
        p.SurfaceExt(vars::rmtr_surface, t * W, 0, 1 - t, 1, 1);
        p.SurfaceExt(vars::rmtr_surface_2, 0, 0, t, 1, 1);
        break;
    case 25:
        p.SurfaceExt(vars::rmtr_surface, 0, 0, 1, 1 - t, 1);
        p.SurfaceExt(vars::rmtr_surface_2, 0, H - t * H, 1, t, 1);
        break;
    default:
        p.SurfaceExt(vars::rmtr_surface, 0, t * H, 1, 1 - t, 1);
        p.SurfaceExt(vars::rmtr_surface_2, 0, 0, 1, t, 1);
        break;
    }
}

// Kind 27: the new room inside a disc growing from the centre; the mask is white outside the disc.
void Circle(const Frame& f, int32_t)
{
    const double W = f.W, H = f.H;
    const double r = f.t * std::max(W, H) * 1.05;
    Pictures p(f);
    p.Ensure(vars::rmtr_surface_3);
    f.draw.SurfaceTarget(p.Get(vars::rmtr_surface_3).v);
    Tsl_Call(p.self, p.other, fns::draw_clear_alpha, Show_N(0), Show_N(0));
    f.draw.Colour(kColourWhite);
    f.draw.Rect(-1, -1, W + 1, H + 1);
    p.BlendMode(3);
    f.draw.Colour(kColourWhite);
    Tsl_Call(p.self, p.other, fns::draw_circle, Show_N(W / 2), Show_N(H / 2), Show_N(r), Tsl_Bool(false));
    p.BlendMode(0);
    f.draw.ResetTarget();

    p.Ensure(vars::rmtr_surface);
    p.Ensure(vars::rmtr_surface_2);
    if (p.Done() < 1) {
        p.LeaveOldRoom();
    } else {
        f.draw.SurfaceTarget(p.Get(vars::rmtr_surface_2).v);
        Tsl_Call(p.self, p.other, fns::draw_clear_alpha, Show_N(0), Show_N(0));
        p.StretchApp();
        p.BlendMode(3);
        p.Surface(vars::rmtr_surface_3, 0, 0);
        p.BlendMode(0);
        f.draw.ResetTarget();
    }
    p.Surface(vars::rmtr_surface, 0, 0);
    p.Surface(vars::rmtr_surface_2, 0, 0);
}

// Kind 28: the new picture grows from the centre point.
void Zoom(const Frame& f, int32_t)
{
    const double W = f.W, H = f.H, t = f.t;
    Pictures p(f);
    p.Protocol();
    p.Surface(vars::rmtr_surface, 0, 0);
    p.SurfaceExt(vars::rmtr_surface_2, W / 2 - (W / 2) * t, H / 2 - (H / 2) * t, t, t, 1);
}

// Kind 32: the live picture through a copy that narrows to 8 pixels across by frame h and widens back.
void Pixelate(const Frame& f, int32_t)
{
    const double W = f.W, H = f.H, s = f.s, h = f.h;
    Pictures p(f);
    p.Ensure(vars::rmtr_surface);
    Tsl_Call(p.self, p.other, fns::gpu_set_tex_filter, Tsl_Bool(false));
    const double k = (W - 8) / h, a = H / W;
    const double m = f.FirstHalf() ? s : h - (s - h);
    const double w = std::max(std::ceil(W - k * m), 8.0);
    const double v = std::max(std::ceil(w * a), 8.0);
    TslValue surface = p.Get(vars::rmtr_surface);
    Tsl_Call(p.self, p.other, fns::surface_resize, surface, Show_N(w), Show_N(v));
    f.draw.SurfaceTarget(surface.v);
    Tsl_Call(p.self, p.other, fns::draw_clear_alpha, Show_N(0), Show_N(0));
    Tsl_Call(p.self, p.other, fns::draw_surface_ext, p.AppSurface(), Show_N(0), Show_N(0), Show_N(w / W),
             Show_N(v / H), Show_N(0), Show_N(kColourWhite), Show_N(1));
    f.draw.ResetTarget();
    p.SurfaceExt(vars::rmtr_surface, 0, 0, W / w, H / v, 1);
}

// Kind 33: the old picture shrinks into the centre over the live new room.
void Shrink(const Frame& f, int32_t)
{
    Pictures p(f);
    p.Ensure(vars::rmtr_surface);
    if (!RValue_ToBool(&Tsl_Var(p.self, vars::rmtr_done)))
        p.LeaveOldRoom();
    const double m = 1 - f.t, cx = f.W / 2, cy = f.H / 2;
    p.SurfaceExt(vars::rmtr_surface, cx - cx * m, cy - cy * m, m, m, 1);
}

TslValue SpriteFrom(const Pictures& p, const TSLNameRecord& surface, double yOrigin)
{
    return Tsl_Call(p.self, p.other, fns::sprite_create_from_surface, p.Get(surface), Show_N(0), Show_N(0),
                    Show_N(p.f.W), Show_N(p.f.H), Tsl_Bool(false), Tsl_Bool(false), Show_N(std::ceil(p.f.W / 2)),
                    Show_N(yOrigin));
}

bool SpriteExists(const Pictures& p)
{
    return Tsl_Call(p.self, p.other, fns::sprite_exists, Tsl_Var(p.self, vars::rmtr_surface_sprite)).Truth();
}

// Kind 34: a still of the new room, taken once in its first frame, spinning three turns as it grows.
void Spin(const Frame& f, int32_t)
{
    Pictures p(f);
    p.Ensure(vars::rmtr_surface);
    p.Ensure(vars::rmtr_surface_2);
    if (p.Done() < 1) {
        p.LeaveOldRoom();
    } else if (p.Done() < 2) {
        p.TakeNew();
        Tsl_SetVar(p.self, vars::rmtr_surface_sprite, SpriteFrom(p, vars::rmtr_surface_2, std::ceil(f.H / 2)).v);
        p.SetDone(2);
    }
    p.Surface(vars::rmtr_surface, 0, 0);
    if (SpriteExists(p))
        f.draw.SpriteExt(p.Get(vars::rmtr_surface_sprite).v, 0, f.W / 2, f.H / 2, f.t, f.t, f.t * 1080,
                         kColourWhite, 1);
}

// Kind 35: the old picture, held at its bottom middle, widens, flattens and fades.
void Collapse(const Frame& f, int32_t)
{
    Pictures p(f);
    p.Ensure(vars::rmtr_surface);
    if (p.Done() < 1) {
        p.TakeOld();
        Tsl_SetVar(p.self, vars::rmtr_surface_sprite, SpriteFrom(p, vars::rmtr_surface, f.H).v);
        p.GoToTarget();
        p.SetDone(1);
    }
    if (SpriteExists(p))
        f.draw.SpriteExt(p.Get(vars::rmtr_surface_sprite).v, 0, f.W / 2, f.H, 1 + f.t, 1 - 2 * f.t, 0,
                         kColourWhite, 1 - f.t);
}

// Kinds 36-39: a push whose offset covers a fixed fraction of the remaining distance each frame; it ends itself
// once in the target room with the offset arrived.
void EasedPush(const Frame& f, int32_t kind)
{
    Pictures p(f);
    const double W = f.W, H = f.H;
    const double E = kind <= 37 ? W : H;
    RValue& data = Tsl_OwnVar(p.self, vars::rmtr_data);
    TslValue d;
    if (Show_Eq(f.s, 1))
        d = Show_N(0);
    else
        d = Tsl_Call(p.self, p.other, fns::lerp, Tsl_Element(data, 0), Show_N(E),
                     Show_N(0.1 / std::max(f.speed / 60, 0.001)));
    Tsl_SetElement(p.self, Tsl_OwnVar(p.self, vars::rmtr_data), 0, d.v);
    const double o = d.Real();
    p.Protocol();
    switch (kind) {
    case 36: p.Surface(vars::rmtr_surface, -o, 0), p.Surface(vars::rmtr_surface_2, W - o, 0); break;
    case 37: p.Surface(vars::rmtr_surface, o, 0), p.Surface(vars::rmtr_surface_2, o - W, 0); break;
    case 38: p.Surface(vars::rmtr_surface, 0, -o), p.Surface(vars::rmtr_surface_2, 0, H - o); break;
    default: p.Surface(vars::rmtr_surface, 0, o), p.Surface(vars::rmtr_surface_2, 0, o - H); break;
    }
    if (Tsl_Equal(Tsl_GetRunner(p.self, vars::room).v, Tsl_Var(p.self, vars::rmtr_room)) && Show_Eq(o, E))
        Show_DestroySelf(p.self, p.other);
}

} // namespace

void Transition_DrawPicture(const TransitionFrame& frame, int32_t kind)
{
    static constexpr TransitionKind kPictures[] = {
        Crossfade,    PushAndSlide, PushAndSlide, PushAndSlide, PushAndSlide, PushAndSlide, PushAndSlide, // 14-20
        PushAndSlide, PushAndSlide, Squeeze,      Squeeze,      Squeeze,      Squeeze,      Circle,       // 21-27
        Zoom,         nullptr,      nullptr,      nullptr,      Pixelate,     Shrink,       Spin,         // 28-34
        Collapse,     EasedPush,    EasedPush,    EasedPush,    EasedPush,                              // 35-39
    };
    kPictures[kind - 14](frame, kind);
}
