// The characters and what they shoot, seen from above, facing +x: the player's bodies and legs, zombies, ghosts,
// the boss, its minions and bullets, the test figure, the muzzle smoke and the cursor.
#include "Painters_Kit.h"

#include <algorithm>

namespace datafile::gen {

namespace {

// Paints the moving things of the game, one function per figure. Each painter builds an Art from
// the request, lays shapes on its canvas from the lowest layer to the highest and returns the
// pixels through Done, so the order of the draw calls decides what hides what. Animated figures
// take their pose from the frame number alone and keep nothing between calls. Solid bodies get the
// outline, while the ghost, orb, tracer and smoke go without it. The table at the end ties each
// function to its name and parameter keys.
std::vector<uint32_t> PlayerBody(const PaintRequest& request)
{
    Art a(request);
    const std::string weapon = a.Text("weapon", "none");
    const bool light = a.Number("light", 0) != 0;
    const Rgba coat = a.Colour("coat", "coat_dark"), skin = a.Colour("skin", "skin"), steel = a.P("steel");
    const float x = a.cx, y = a.cy;
    // The beam first, under everything: a soft wedge of sodium light ahead of the held torch.
    if (light) {
        const Rgba glow = a.P("sodium", 0.35f);
        a.canvas.Polygon({{x + 9, y + 3}, {a.w, y - 3}, {a.w, y + 11}}, glow);
    }
    // Any name but "none" gives the armed pose, yet only "pistol" and "shotgun" draw a gun below.
    const bool armed = weapon != "none";
    // Arms: reaching forward together to the weapon, or loosely ahead when unarmed.
    const Point leftHand = armed ? Point{x + 10, y - 1.5f} : Point{x + 7, y - 7};
    const Point rightHand = armed ? Point{x + 10, y + 1.5f} : Point{x + 7, y + 7};
    // The arms start at y - 8 and y + 8, inside the coat ellipse drawn later, which hides where
    // they join the body.
    a.canvas.Line(x - 1, y - 8, leftHand.x, leftHand.y, 3.2f, Rgba_Shade(coat, 0.9f));
    a.canvas.Line(x - 1, y + 8, rightHand.x, rightHand.y, 3.2f, Rgba_Shade(coat, 0.9f));
    a.canvas.Circle(leftHand.x, leftHand.y, 1.8f, skin);
    a.canvas.Circle(rightHand.x, rightHand.y, 1.8f, skin);
    if (weapon == "pistol") {
        a.canvas.Rect(x + 10, y - 1.2f, 7, 2.4f, steel);
        a.canvas.Rect(x + 10, y - 1.2f, 7, 0.8f, Rgba_Shade(steel, 1.3f));
    } else if (weapon == "shotgun") {
        a.canvas.Rect(x + 4, y - 1.5f, 5, 3, a.P("plank"));
        // The barrel ends one pixel short of the right edge: on a 48 wide canvas x is 24, so it
        // runs from 33 to 47. The canvas must be wider than 20 for it to have any length.
        a.canvas.Rect(x + 9, y - 1.2f, a.w - x - 10, 2.4f, steel);
        a.canvas.Rect(x + 12, y - 1.6f, 4, 3.2f, Rgba_Shade(a.P("plank"), 0.8f));
    }
    if (light) {
        a.canvas.Rect(x + 6, y + 5, 5, 2.6f, a.P("steel"));
        a.canvas.Circle(x + 11, y + 6.3f, 1.4f, a.P("sodium"));
    }
    // Shoulders and coat, then the head with its hair.
    a.canvas.Ellipse(x - 1, y, 7, 11, 0, coat);
    a.canvas.Ellipse(x - 2, y - 3, 4, 5, 0, Rgba_Shade(coat, 1.15f));
    // Hair and head are darkened from the skin colour, so a new skin parameter changes them too.
    a.canvas.Circle(x + 1, y, 5, Rgba_Shade(skin, 0.45f));
    a.canvas.Circle(x + 2.2f, y, 3.2f, Rgba_Shade(skin, 0.5f));
    a.canvas.Circle(x + 0.5f, y - 1.5f, 1.2f, Rgba_Shade(skin, 0.7f));
    return a.Done();
}

std::vector<uint32_t> PlayerLegs(const PaintRequest& request)
{
    Art a(request);
    const Rgba trousers = a.Colour("trousers", "coat_dark"), boots = a.Colour("boots", "plank");
    // With four frames the swing is 0, 5.5, 0, -5.5. Phase stops short of 1, so the loop closes
    // without showing a pose twice; a single frame stands still.
    const float swing = 5.5f * std::sin(2 * kPi * a.Phase());
    for (int32_t side : {-1, 1}) {
        const float reach = swing * float(side);
        const float fy = a.cy + 4.0f * float(side);
        a.canvas.Line(a.cx - 1, fy, a.cx + reach, fy, 4, Rgba_Shade(trousers, 0.85f));
        a.canvas.Ellipse(a.cx + reach + 1.5f, fy, 3.2f, 2.2f, 0, boots);
    }
    return a.Done();
}

std::vector<uint32_t> Zombie(const PaintRequest& request)
{
    Art a(request);
    const Rgba skinColour = a.Colour("skin", "zombie_skin"), cloth = a.Colour("cloth", "zombie_cloth");
    // The hands sit at y - 6 + sway and y + 6 - sway, so at sway 2 they close to 4 pixels either
    // side of the middle and at -2 they open to 8.
    const float sway = 2.0f * std::sin(2 * kPi * a.Phase());
    const float x = a.cx, y = a.cy;
    // Arms stretched ahead, swaying out of step.
    a.canvas.Line(x, y - 7, x + 12, y - 6 + sway, 3.4f, Rgba_Shade(skinColour, 0.85f));
    a.canvas.Line(x, y + 7, x + 12, y + 6 - sway, 3.4f, Rgba_Shade(skinColour, 0.85f));
    a.canvas.Circle(x + 12.5f, y - 6 + sway, 2, skinColour);
    a.canvas.Circle(x + 12.5f, y + 6 - sway, 2, skinColour);
    a.canvas.Ellipse(x - 2, y, 7, 10, 4 * sway, cloth);
    // Seeded from the asset alone, unlike a.random, which also mixes in the frame: the grain of
    // the cloth is the same in each frame.
    a.canvas.Noise(x - 9, y - 10, 14, 20, Rgba_Shade(cloth, 0.6f), 0.8f, 3, Gen_Seed(request.asset));
    // Torn patches of blood on the shirt.
    for (int32_t i = 0; i < 3; ++i)
        a.canvas.Circle(x - 5 + a.random.Range(0, 7), y - 6 + a.random.Range(0, 12), a.random.Range(0.8f, 1.8f),
                        a.P("blood"));
    a.canvas.Circle(x + 1, y + sway * 0.3f, 4.6f, skinColour);
    a.canvas.Circle(x + 3, y - 1.6f + sway * 0.3f, 0.9f, a.P("blood"));
    a.canvas.Circle(x + 3, y + 1.6f + sway * 0.3f, 0.9f, a.P("blood"));
    return a.Done();
}

std::vector<uint32_t> Ghost(const PaintRequest& request)
{
    Art a(request);
    const Rgba sheet = a.Colour("sheet", "ghost_pale");
    const float alpha = float(a.Number("alpha", 0.75));
    const float ripple = std::sin(2 * kPi * a.Phase());
    std::vector<Point> body;
    // A rounded head ahead (+x) trailing a wavy hem behind.
    for (int32_t i = 0; i <= 12; ++i)
        body.push_back(Art_Polar(a.cx + 4, a.cy, 9, -90 + 180.0f * float(i) / 12));
    // The head's arc ends at its top point (cy - 9), so the hem has to run downwards from there to
    // cy + 9, where the arc began. Reversed, the polygon would cross itself.
    for (int32_t i = 0; i <= 6; ++i) {
        const float t = float(i) / 6;
        body.push_back({a.cx - 12 + 2.5f * std::sin(t * 3 * kPi + ripple * 2), a.cy - 9 + 18 * t});
    }
    a.canvas.Polygon(body, Rgba_Alpha(sheet, alpha));
    a.canvas.Ellipse(a.cx + 2, a.cy - 2, 6, 4, 0, Rgba_Alpha(Rgba_Shade(sheet, 1.2f), alpha));
    // The eyes do not take the alpha parameter, so they stay visible on a very faint ghost.
    const Rgba eyes = a.Colour("eyes", "deep_slate");
    a.canvas.Circle(a.cx + 8, a.cy - 3, 1.6f, eyes);
    a.canvas.Circle(a.cx + 8, a.cy + 3, 1.6f, eyes);
    return a.Done(false);
}

std::vector<uint32_t> Boss(const PaintRequest& request)
{
    Art a(request);
    const Rgba flesh = a.Colour("flesh", "boss_flesh"), glow = a.P("uv_violet");
    a.canvas.RadialGradient(a.cx, a.cy, a.w / 2, Rgba_Alpha(glow, 0.5f), Rgba_Alpha(glow, 0));
    // Eight arms around the body, each bending a little.
    for (int32_t i = 0; i < 8; ++i) {
        const float angle = 22.5f + 45.0f * float(i) + a.random.Range(-8, 8);
        // Arms are rooted 18 from the centre, under the body of radius 26 painted afterwards. Four
        // segments of 6 bring the tips to about 42, which the canvas must have room for.
        Point base = Art_Polar(a.cx, a.cy, 18, angle);
        for (int32_t segment = 0; segment < 4; ++segment) {
            const Point next = Art_Polar(base.x, base.y, 6, angle + 12.0f * std::sin(float(segment + i)));
            a.canvas.Line(base.x, base.y, next.x, next.y, 7.0f - 1.3f * float(segment), Rgba_Shade(flesh, 0.9f));
            base = next;
        }
        a.canvas.Circle(base.x, base.y, 2, Rgba_Shade(flesh, 1.3f));
    }
    a.canvas.Circle(a.cx, a.cy, 26, flesh);
    a.canvas.Noise(a.cx - 26, a.cy - 26, 52, 52, Rgba_Shade(flesh, 0.6f), 0.7f, 5, Gen_Seed(request.asset));
    // A thin coat of flesh over the noise softens it.
    a.canvas.Circle(a.cx, a.cy, 26, Rgba_Alpha(flesh, 0.35f));
    // A cluster of glowing eyes towards +x.
    for (int32_t i = 0; i < 6; ++i) {
        // Each eye has its own 60 degree sector and uses at most the first 30 of it, so neighbours
        // are at least 30 degrees apart. The farthest reach is 8 + 12 + 3.2 = 23.2, still inside
        // the body.
        const Point eye = Art_Polar(a.cx + 8, a.cy, a.random.Range(3, 12), float(i) * 60 + a.random.Range(0, 30));
        a.canvas.Circle(eye.x, eye.y, a.random.Range(1.8f, 3.2f), Rgba_Shade(glow, 1.2f));
        a.canvas.Circle(eye.x + 0.6f, eye.y, 0.9f, a.P("night_navy"));
    }
    return a.Done();
}

std::vector<uint32_t> Minion(const PaintRequest& request)
{
    Art a(request);
    const Rgba flesh = a.Colour("flesh", "boss_flesh");
    // The quarter turn makes the pulse start at its widest: four frames give 1.08, 1, 0.92, 1.
    const float pulse = 1 + 0.08f * std::sin(2 * kPi * a.Phase() + kPi / 2);
    a.canvas.Ellipse(a.cx, a.cy, 11 * pulse, 10 * pulse, 20, flesh);
    for (int32_t i = 0; i < 5; ++i) {
        const Point end = Art_Polar(a.cx, a.cy, 10 * pulse, 72.0f * float(i) + 10);
        a.canvas.Line(a.cx, a.cy, end.x, end.y, 1, Rgba_Shade(flesh, 0.6f));
    }
    a.canvas.RadialGradient(a.cx, a.cy, 5 * pulse, a.P("uv_violet"), Rgba_Alpha(a.P("uv_violet"), 0));
    return a.Done();
}

std::vector<uint32_t> Orb(const PaintRequest& request)
{
    Art a(request);
    const Rgba colour = a.Colour("colour", "uv_violet");
    // Odd frames are a tenth smaller, which makes the orb flicker: 8 and 7.2 on a 16 wide canvas.
    const float r = a.w / 2 * (a.req.frame % 2 ? 0.9f : 1.0f);
    a.canvas.RadialGradient(a.cx, a.cy, r, Rgba_Shade(colour, 1.6f), Rgba_Alpha(colour, 0));
    a.canvas.Circle(a.cx, a.cy, r * 0.45f, Rgba_Shade(colour, 1.4f));
    return a.Done(false);
}

std::vector<uint32_t> Tracer(const PaintRequest& request)
{
    Art a(request);
    const Rgba colour = a.Colour("colour", "brass");
    // The false runs the gradient along x, from a clear tail to a bright head on the right.
    a.canvas.LinearGradient(0, a.cy - 1, a.w, 2, Rgba_Alpha(colour, 0), Rgba_Shade(colour, 1.5f), false);
    a.canvas.Rect(a.w - 2, a.cy - 1, 2, 2, Rgba_Shade(colour, 1.8f));
    return a.Done(false);
}

std::vector<uint32_t> TestFigure(const PaintRequest& request)
{
    Art a(request);
    a.canvas.Circle(a.cx, a.cy, a.w / 2 - 2, a.P("fog_grey"));
    // The pointer's tip passes the disc by one pixel, so the heading can be read from the
    // silhouette.
    a.canvas.Polygon({{a.cx, a.cy - 3}, {a.w - 1, a.cy}, {a.cx, a.cy + 3}}, a.P("paper"));
    return a.Done();
}

std::vector<uint32_t> Smoke(const PaintRequest& request)
{
    Art a(request);
    const Rgba colour = a.Colour("colour", "fog_grey");
    const float grow = 0.7f + 0.3f * a.Phase();
    for (int32_t i = 0; i < 7; ++i) {
        // A puff lies at most 0.18 of the width off centre and has a radius of at most 0.32,
        // together 0.5, so on a square canvas it cannot be cut off at the edge.
        const Point at = Art_Polar(a.cx, a.cy, a.random.Range(0, a.w * 0.18f), a.random.Range(0, 360));
        a.canvas.RadialGradient(at.x, at.y, a.w * a.random.Range(0.2f, 0.32f) * grow, Rgba_Alpha(colour, 0.45f),
                                Rgba_Alpha(colour, 0));
    }
    return a.Done(false);
}

std::vector<uint32_t> Cursor(const PaintRequest& request)
{
    Art a(request);
    const Rgba colour = a.Colour("colour", "paper");
    a.canvas.Ring(a.cx, a.cy, 5, 1.2f, colour);
    for (int32_t i = 0; i < 4; ++i) {
        const Point inner = Art_Polar(a.cx, a.cy, 3, 90.0f * float(i)), outer = Art_Polar(a.cx, a.cy, 7.5f, 90.0f * float(i));
        a.canvas.Line(inner.x, inner.y, outer.x, outer.y, 1.2f, colour);
    }
    a.canvas.Circle(a.cx, a.cy, 0.8f, a.P("hud_red"));
    return a.Done();
}

} // namespace

const std::vector<PainterInfo>& Painters_Actors()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The last column repeats the keys the painter reads; a new key belongs in both places.
    static const std::vector<PainterInfo> painters = {
        {"player_body", PlayerBody, {"weapon", "light", "coat", "skin"}},
        {"player_legs", PlayerLegs, {"trousers", "boots"}},
        {"zombie", Zombie, {"skin", "cloth"}},
        {"ghost", Ghost, {"sheet", "eyes", "alpha"}},
        {"boss", Boss, {"flesh"}},
        {"minion", Minion, {"flesh"}},
        {"orb", Orb, {"colour"}},
        {"tracer", Tracer, {"colour"}},
        {"test_figure", TestFigure, {}},
        {"smoke", Smoke, {"colour"}},
        {"cursor", Cursor, {"colour"}},
    };
    return painters;
}

} // namespace datafile::gen
