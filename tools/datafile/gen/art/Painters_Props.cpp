// Things the player meets, seen from above: doors, crates, beams, walls, barrels, lamps, pickups and their HUD
// icons, light cookies, invisible areas and the tile-mask shapes.
#include "Painters_Kit.h"

namespace datafile::gen {

namespace {

// Door lying along x, hinge at the left. Only the exact text "metal" gives a steel door; any other
// material, known or not, is painted as planks.
std::vector<uint32_t> Door(const PaintRequest& request)
{
    Art a(request);
    const bool metal = a.Text("material", "wood") == "metal";
    const Rgba base = metal ? a.P("steel") : a.P("plank");
    a.canvas.Rect(0, 1, a.w, a.h - 2, base);
    a.canvas.Rect(0, 1, a.w, 1, Rgba_Shade(base, 1.25f));
    if (metal) {
        // One rivet at the top and one at the bottom every 6 units, starting 3 in: a width of 32
        // puts them at x = 3, 9, 15, 21 and 27.
        for (float x = 3; x < a.w; x += 6) {
            a.canvas.Circle(x, 2.5f, 0.7f, Rgba_Shade(base, 0.6f));
            a.canvas.Circle(x, a.h - 2.5f, 0.7f, Rgba_Shade(base, 0.6f));
        }
    } else {
        a.canvas.Noise(0, 1, a.w, a.h - 2, Rgba_Shade(base, 0.7f), 0.6f, 2, Gen_Seed(request.asset));
    }
    // The hinge at the origin, the handle at the free end.
    a.canvas.Circle(1.5f, a.cy, 1.5f, a.P("steel"));
    // The handle is placed from the right edge, covering w - 5 to w - 2, so it stays at the free
    // end for any door length.
    a.canvas.Rect(a.w - 5, a.cy - 1, 3, 2, a.P("brass"));
    return a.Done();
}

std::vector<uint32_t> Crate(const PaintRequest& request)
{
    Art a(request);
    // The first name is the request's parameter and the second the palette colour used without it.
    // The parameter is also listed beside the painter in Painters_Props, so rename both together.
    const Rgba wood = a.Colour("wood", "plank");
    a.canvas.Rect(1, 1, a.w - 2, a.h - 2, wood);
    a.canvas.Noise(1, 1, a.w - 2, a.h - 2, Rgba_Shade(wood, 0.7f), 0.5f, 2, Gen_Seed(request.asset));
    // The two crossed braces go on after the grain, so the noise does not darken them.
    a.canvas.Line(2, 2, a.w - 2, a.h - 2, 1.4f, Rgba_Shade(wood, 1.2f));
    a.canvas.Line(a.w - 2, 2, 2, a.h - 2, 1.4f, Rgba_Shade(wood, 1.2f));
    a.canvas.Rect(1, 1, a.w - 2, 1, Rgba_Shade(wood, 1.35f));
    return a.Done();
}

std::vector<uint32_t> Beam(const PaintRequest& request)
{
    Art a(request);
    const Rgba steel = a.Colour("colour", "steel");
    a.canvas.Rect(0, 1, a.w, a.h - 2, steel);
    // Each stripe is 3 wide and leans 3 to the right on its way up, and the next starts 6 on, so
    // steel and stripe share the beam evenly. The last one may run past the right edge: at width
    // 32 it starts at 30 and ends at 36.
    for (float x = 0; x < a.w; x += 6)
        a.canvas.Polygon({{x, a.h - 1}, {x + 3, a.h - 1}, {x + 6, 1}, {x + 3, 1}}, Rgba_Alpha(a.P("sodium"), 0.5f));
    // Drawn after the stripes because they reach up to y = 1 and would otherwise cover this lit
    // edge.
    a.canvas.Rect(0, 1, a.w, 1, Rgba_Shade(steel, 1.3f));
    return a.Done();
}

std::vector<uint32_t> WallTriangle(const PaintRequest& request)
{
    Art a(request);
    const Rgba stone = a.Colour("colour", "wet_stone");
    // The right angle sits at the bottom left and the long side falls from the top left to the
    // bottom right.
    a.canvas.Polygon({{0, 0}, {a.w, a.h}, {0, a.h}}, stone);
    a.canvas.Noise(0, 0, a.w, a.h, Rgba_Shade(stone, 1.3f), 0.3f, 3, Gen_Seed(request.asset));
    return a.Done(false);
}

std::vector<uint32_t> Barrel(const PaintRequest& request)
{
    Art a(request);
    const Rgba paint = a.Colour("colour", "harbour_teal");
    // The radius comes from the width alone, so the sprite should be square: a taller one keeps
    // bare bands above and below the barrel.
    const float r = a.w / 2;
    a.canvas.Circle(a.cx, a.cy, r, paint);
    a.canvas.Ring(a.cx, a.cy, r - 1.5f, 1, Rgba_Shade(paint, 0.7f));
    a.canvas.Ring(a.cx, a.cy, r * 0.45f, 0.8f, Rgba_Shade(paint, 0.7f));
    a.canvas.Circle(a.cx + r * 0.35f, a.cy - r * 0.2f, 1.3f, a.P("deep_slate"));
    // The stains come last so that they also cross the rings and the bung.
    a.canvas.Noise(0, 0, a.w, a.h, a.P("blood"), 0.35f, 3, Gen_Seed(request.asset));
    return a.Done(false);
}

std::vector<uint32_t> Lamp(const PaintRequest& request)
{
    Art a(request);
    a.canvas.RoundRect(1, 1, a.w - 2, a.h - 2, 2, a.P("steel"));
    // The housing starts at 1 and the glass at 2.5, which leaves a steel rim 1.5 wide at the
    // sides.
    a.canvas.Circle(a.cx, a.cy, a.w / 2 - 2.5f, a.Colour("glass", "sodium"));
    a.canvas.Circle(a.cx - 1, a.cy - 1, 1, Rgba_Shade(a.Colour("glass", "sodium"), 1.5f));
    return a.Done();
}

std::vector<uint32_t> StreetLamp(const PaintRequest& request)
{
    Art a(request);
    a.canvas.Circle(a.cx, a.cy, a.w / 2 - 1, a.P("deep_slate"));
    // The casing's radius is 2.5 larger than the glass, so that much dark rim shows. Nothing is
    // left for the glass at a width of 7 or less.
    a.canvas.Circle(a.cx, a.cy, a.w / 2 - 3.5f, a.Colour("glass", "sodium"));
    a.canvas.Circle(a.cx - 1.5f, a.cy - 1.5f, 1.4f, Rgba_Shade(a.Colour("glass", "sodium"), 1.6f));
    return a.Done();
}

std::vector<uint32_t> AmmoBox(const PaintRequest& request)
{
    Art a(request);
    a.canvas.Rect(1, 1, a.w - 2, a.h - 2, Rgba_Shade(a.P("plank"), 0.9f));
    // Rounds of radius 1.1 stand 3 apart, with 0.8 of wood showing between them. A width of 16
    // gives x = 3, 6, 9 and 12, so two rows of four.
    for (float x = 3; x < a.w - 2; x += 3) {
        a.canvas.Circle(x, a.cy - 1.5f, 1.1f, a.P("brass"));
        a.canvas.Circle(x, a.cy + 1.5f, 1.1f, a.P("brass"));
    }
    return a.Done();
}

std::vector<uint32_t> Medkit(const PaintRequest& request)
{
    Art a(request);
    a.canvas.RoundRect(1, 2, a.w - 2, a.h - 4, 2, a.P("paper"));
    // The cross is two centred 3 x 9 bars of fixed size. The case is h - 4 tall, so a sprite lower
    // than 13 would let the cross stick out of it.
    a.canvas.Rect(a.cx - 1.5f, a.cy - 4.5f, 3, 9, a.P("hud_red"));
    a.canvas.Rect(a.cx - 4.5f, a.cy - 1.5f, 9, 3, a.P("hud_red"));
    return a.Done();
}

// HUD icons and pickups, seen from the side so they read at a glance.
std::vector<uint32_t> IconFlashlight(const PaintRequest& request)
{
    Art a(request);
    // The glow is laid down first so that the torch covers its left part and the light seems to
    // leave the lens.
    a.canvas.RadialGradient(a.w - 4, a.cy, a.w * 0.45f, Rgba_Alpha(a.P("sodium"), 0.7f), Rgba_Alpha(a.P("sodium"), 0));
    a.canvas.RoundRect(3, a.cy - 2.5f, a.w * 0.55f, 5, 1.5f, a.P("steel"));
    // The head widens from the body's end at 3 + 0.55 w to 0.8 w. At width 32 that is 20.6 to
    // 25.6; the two ends meet at width 12, so the icon has to be wider than that.
    a.canvas.Polygon({{3 + a.w * 0.55f, a.cy - 2.5f}, {a.w * 0.8f, a.cy - 4.5f}, {a.w * 0.8f, a.cy + 4.5f},
                      {3 + a.w * 0.55f, a.cy + 2.5f}},
                     Rgba_Shade(a.P("steel"), 1.2f));
    a.canvas.Rect(a.w * 0.8f - 1, a.cy - 4, 1.5f, 8, a.P("sodium"));
    return a.Done();
}

std::vector<uint32_t> IconPistol(const PaintRequest& request)
{
    Art a(request);
    const Rgba steel = a.P("steel");
    a.canvas.Rect(3, a.cy - 5, a.w - 6, 4, steel);
    // The grip has fixed x positions while the slide above grows with the width, so a wider icon
    // gets a longer barrel and the same grip.
    a.canvas.Polygon({{5, a.cy - 1}, {10, a.cy - 1}, {8, a.cy + 8}, {3, a.cy + 8}}, Rgba_Shade(steel, 0.7f));
    a.canvas.Rect(3, a.cy - 5, a.w - 6, 1, Rgba_Shade(steel, 1.3f));
    return a.Done();
}

std::vector<uint32_t> IconShotgun(const PaintRequest& request)
{
    Art a(request);
    a.canvas.Polygon({{1, a.cy + 1}, {7, a.cy - 1.5f}, {9, a.cy + 3}, {2, a.h - 1}}, a.P("plank"));
    // The barrel overlaps the stock's front end, which hides the joint, and stops 1 short of the
    // right edge.
    a.canvas.Rect(7, a.cy - 2, a.w - 8, 2.5f, a.P("steel"));
    a.canvas.Rect(11, a.cy + 0.5f, 6, 2, Rgba_Shade(a.P("plank"), 0.8f));
    return a.Done();
}

std::vector<uint32_t> Blank(const PaintRequest& request)
{
    // No canvas is needed: a zero word has zero alpha wherever the alpha byte sits. The sides are
    // widened before the product so that it is not computed in 32 bits.
    return std::vector<uint32_t>(size_t(request.width) * size_t(request.height), 0);
}

std::vector<uint32_t> Flat(const PaintRequest& request)
{
    Art a(request);
    a.canvas.Rect(0, 0, a.w, a.h, a.Colour("colour", "fog_grey"));
    return a.Done(false);
}

// A window frame's shadow: light through four panes, the cross of the frame and a curtain that drifts.
std::vector<uint32_t> CookieWindow(const PaintRequest& request)
{
    Art a(request);
    const Rgba light = {1, 1, 1, 1};
    a.canvas.Rect(4, 4, a.w - 8, a.h - 8, light);
    // The bars of the frame split the opening into four equal panes. At 64 x 64 the opening runs
    // from 4 to 60 and the bars from 30 to 34, so each pane is 26 wide.
    a.canvas.Rect(a.cx - 2, 4, 4, a.h - 8, {0, 0, 0, 1});
    a.canvas.Rect(4, a.cy - 2, a.w - 8, 4, {0, 0, 0, 1});
    // The curtain is 6 wide at phase 0, 10 at 0.25 and 2 at 0.75. A whole sine turn per phase
    // cycle brings the last frame back to the first without a jump.
    const float curtain = 6 + 4 * std::sin(2 * kPi * a.Phase());
    a.canvas.Rect(4, 4, curtain, a.h - 8, {0.2f, 0.2f, 0.2f, 1});
    return a.Done(false);
}

// Frame i: the collision shape of tile i, flat blue (the tile test draws it when visible).
std::vector<uint32_t> TileMasks(const PaintRequest& request)
{
    Art a(request);
    // A frame past the end of the names counts as "empty"; a negative one does too, since the cast
    // turns it into a huge index.
    const std::string tile = size_t(request.frame) < request.frameNames.size() ? request.frameNames[size_t(request.frame)]
                                                                               : std::string("empty");
    const TileShape shape = Tile_Shape(tile);
    const Rgba blue = a.Colour("colour", "mask_blue");
    std::vector<uint32_t> pixels(size_t(request.width) * size_t(request.height), 0);
    for (int32_t y = 0; y < request.height; ++y) {
        for (int32_t x = 0; x < request.width; ++x) {
            // Tested at the pixel's centre, so no sample lies on the tile's border: with a.w of
            // 16, x = 0 gives 0.03125 and x = 15 gives 0.96875. Pixels are written directly,
            // either full blue or zero, with no blending along a slope.
            const float u = (float(x) + 0.5f) / a.w, v = (float(y) + 0.5f) / a.h;
            if (Tile_ShapeCovers(shape, u, v))
                pixels[size_t(y) * size_t(request.width) + size_t(x)] = Rgba_ToWord(blue);
        }
    }
    return pixels;
}

} // namespace

const std::vector<PainterInfo>& Painters_Props()
{
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid. Each row holds the painter's name, its function and the parameters it takes.
    static const std::vector<PainterInfo> painters = {
        {"door", Door, {"material"}},
        {"crate", Crate, {"wood"}},
        {"beam", Beam, {"colour"}},
        {"wall_triangle", WallTriangle, {"colour"}},
        {"barrel", Barrel, {"colour"}},
        {"lamp", Lamp, {"glass"}},
        {"streetlamp", StreetLamp, {"glass"}},
        {"ammo_box", AmmoBox, {}},
        {"medkit", Medkit, {}},
        {"icon_flashlight", IconFlashlight, {}},
        {"icon_pistol", IconPistol, {}},
        {"icon_shotgun", IconShotgun, {}},
        {"blank", Blank, {}},
        {"flat", Flat, {"colour"}},
        {"cookie_window", CookieWindow, {}},
        {"tile_masks", TileMasks, {"colour", "tileset"}},
    };
    return painters;
}

} // namespace datafile::gen
