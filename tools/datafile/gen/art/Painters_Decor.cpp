// Decor for the rooms' asset layers, seen from above: street furniture, harbour gear, furniture, stains.
#include "Painters_Kit.h"

namespace datafile::gen {

namespace {

// Draws one room object per function, from cars to fish crates. Each painter makes an Art for the
// request, stacks flat shapes from the bottom up and returns Done. Most measures are fractions of
// the canvas mixed with fixed pixel margins, so an object stretches with its asset size but needs
// a minimum size for the margins to fit. Variation comes from the seeded a.random, so the same
// request gives the same picture. Things that lie flat, glow or let the ground through skip the
// outline. The table at the end gives each function its name and parameter keys.
std::vector<uint32_t> Car(const PaintRequest& r)
{
    Art a(r);
    const Rgba paint = a.Colour("colour", "harbour_teal");
    a.canvas.RoundRect(1, 2, a.w - 2, a.h - 4, 5, paint);
    a.canvas.RoundRect(a.w * 0.3f, 4, a.w * 0.38f, a.h - 8, 2, Rgba_Shade(a.P("fog_grey"), 0.6f));
    // The roof is smaller than the glass below it, and the strip left over reads as windows: 0.06
    // of the width at front and back, one pixel along the sides.
    a.canvas.RoundRect(a.w * 0.36f, 5, a.w * 0.26f, a.h - 10, 2, Rgba_Shade(paint, 0.85f));
    a.canvas.Rect(a.w - 3, 4, 1.5f, 3, a.P("paper"));
    // Both lamps keep 4 pixels from their own side, so they stay symmetrical at any height. Being
    // on the right edge they make the car face +x.
    a.canvas.Rect(a.w - 3, a.h - 7, 1.5f, 3, a.P("paper"));
    return a.Done();
}

std::vector<uint32_t> Boat(const PaintRequest& r)
{
    Art a(r);
    const Rgba hull = a.Colour("colour", "plank");
    a.canvas.Polygon({{1, a.cy}, {a.w * 0.2f, 2}, {a.w * 0.8f, 2}, {a.w - 1, a.cy}, {a.w * 0.8f, a.h - 2},
                      {a.w * 0.2f, a.h - 2}},
                     hull);
    a.canvas.Polygon({{5, a.cy}, {a.w * 0.22f, 5}, {a.w * 0.78f, 5}, {a.w - 5, a.cy}, {a.w * 0.78f, a.h - 5},
                      {a.w * 0.22f, a.h - 5}},
                     Rgba_Shade(hull, 0.7f));
    // Cross boards every 9 pixels: a 64 wide boat gets them at 19.2, 28.2, 37.2 and 46.2, stopping
    // before 48.
    for (float x = a.w * 0.3f; x < a.w * 0.75f; x += 9)
        a.canvas.Rect(x, 5, 2, a.h - 10, Rgba_Shade(hull, 1.2f));
    return a.Done();
}

std::vector<uint32_t> Crates(const PaintRequest& r)
{
    Art a(r);
    const Rgba wood = a.Colour("colour", "plank");
    // Whole crates of roughly 16 x 12: a 48 x 24 canvas holds 3 x 2. Below 16 wide or 12 high a
    // count is zero, the loops do not run and nothing is drawn, which also keeps the divisions
    // below from meeting a zero.
    const int32_t columns = int32_t(a.w / 16), rows = int32_t(a.h / 12);
    for (int32_t y = 0; y < rows; ++y) {
        for (int32_t x = 0; x < columns; ++x) {
            const Rgba tone = Rgba_Shade(wood, a.random.Range(0.8f, 1.15f));
            // The crates share out the full canvas instead of leaving a rest: 40 wide gives two
            // columns of 20.
            const float px = float(x) * a.w / float(columns), py = float(y) * a.h / float(rows);
            a.canvas.Rect(px + 1, py + 1, a.w / float(columns) - 2, a.h / float(rows) - 2, tone);
            a.canvas.Line(px + 2, py + 2, px + a.w / float(columns) - 2, py + a.h / float(rows) - 2, 1,
                          Rgba_Shade(tone, 1.2f));
        }
    }
    return a.Done();
}

std::vector<uint32_t> Bench(const PaintRequest& r)
{
    Art a(r);
    // Slats of 2.5 every 3.5 leave a one pixel gap: at height 12 they start at 1, 4.5 and 8.
    for (float y = 1; y < a.h - 1; y += 3.5f)
        a.canvas.Rect(1, y, a.w - 2, 2.5f, a.P("plank"));
    // The steel goes on after the slats so that it crosses over them.
    a.canvas.Rect(3, 0, 2, a.h, a.P("steel"));
    a.canvas.Rect(a.w - 5, 0, 2, a.h, a.P("steel"));
    return a.Done();
}

std::vector<uint32_t> Bollard(const PaintRequest& r)
{
    Art a(r);
    a.canvas.Circle(a.cx, a.cy, a.w / 2 - 0.5f, a.P("deep_slate"));
    a.canvas.Circle(a.cx - 1, a.cy - 1, a.w / 4, a.P("wet_stone"));
    return a.Done();
}

std::vector<uint32_t> Tree(const PaintRequest& r)
{
    Art a(r);
    const Rgba leaves = a.Colour("colour", "moss");
    for (int32_t i = 0; i < 9; ++i) {
        // An offset of up to 0.22 of the width plus a radius of up to 0.24 makes 0.46, so on a
        // square canvas the crown stays clear of the edge.
        const Point at = Art_Polar(a.cx, a.cy, a.random.Range(0, a.w * 0.22f), a.random.Range(0, 360));
        a.canvas.Circle(at.x, at.y, a.w * a.random.Range(0.16f, 0.24f), Rgba_Shade(leaves, a.random.Range(0.8f, 1.2f)));
    }
    a.canvas.Noise(0, 0, a.w, a.h, Rgba_Shade(leaves, 1.4f), 0.4f, 3, Gen_Seed(r.asset));
    return a.Done();
}

std::vector<uint32_t> Sofa(const PaintRequest& r)
{
    Art a(r);
    const Rgba cloth = a.Colour("colour", "brick");
    a.canvas.RoundRect(0.5f, 0.5f, a.w - 1, a.h - 1, 3, Rgba_Shade(cloth, 0.8f));
    // The cushions meet with a one pixel gap: at width 40 they cover 3 to 19.5 and 20.5 to 37. The
    // darker base left free above them is the backrest.
    a.canvas.RoundRect(3, 4, a.w / 2 - 3.5f, a.h - 5, 2, cloth);
    a.canvas.RoundRect(a.w / 2 + 0.5f, 4, a.w / 2 - 3.5f, a.h - 5, 2, cloth);
    return a.Done();
}

std::vector<uint32_t> Bed(const PaintRequest& r)
{
    Art a(r);
    a.canvas.Rect(1, 1, a.w - 2, a.h - 2, a.P("plank"));
    a.canvas.Rect(3, 3, a.w - 6, a.h - 5, a.Colour("colour", "harbour_teal"));
    a.canvas.RoundRect(5, 4, a.w - 10, 8, 3, a.P("paper"));
    // The fold is a lighter shade of the same parameter as the blanket, so the two change colour
    // together.
    a.canvas.Rect(3, a.h * 0.45f, a.w - 6, 2, Rgba_Shade(a.Colour("colour", "harbour_teal"), 1.3f));
    return a.Done();
}

std::vector<uint32_t> TvSet(const PaintRequest& r)
{
    Art a(r);
    a.canvas.RoundRect(1, 1, a.w - 2, a.h - 2, 2, a.P("deep_slate"));
    a.canvas.Rect(3, 3, a.w - 6, 2, Rgba_Alpha(a.P("fog_grey"), 0.8f));
    return a.Done();
}

std::vector<uint32_t> Desk(const PaintRequest& r)
{
    Art a(r);
    a.canvas.Rect(1, 1, a.w - 2, a.h - 2, a.Colour("colour", "plank"));
    a.canvas.Rect(a.w * 0.15f, 4, 10, 7, a.P("paper"));
    a.canvas.Circle(a.w * 0.7f, a.cy, 2.5f, a.P("paper"));
    // The inside of the cup is the palette's plank, not the parameter, so it keeps its colour when
    // the desk is recoloured.
    a.canvas.Circle(a.w * 0.7f, a.cy, 1.5f, a.P("plank"));
    return a.Done();
}

std::vector<uint32_t> Puddle(const PaintRequest& r)
{
    Art a(r);
    a.canvas.Ellipse(a.cx, a.cy, a.w / 2 - 1, a.h / 2 - 1, 0, Rgba_Alpha(a.P("water_deep"), 0.7f));
    // A small pale patch off centre stands for reflected light.
    a.canvas.Ellipse(a.cx + 3, a.cy - 2, a.w / 4, a.h / 6, 0, Rgba_Alpha(a.P("fog_grey"), 0.3f));
    return a.Done(false);
}

std::vector<uint32_t> Manhole(const PaintRequest& r)
{
    Art a(r);
    a.canvas.Circle(a.cx, a.cy, a.w / 2 - 0.5f, a.P("deep_slate"));
    // Thin bars every 2.5 pixels: at height 16 they lie at 4, 6.5, 9 and 11.5.
    for (float y = 4; y < a.h - 3; y += 2.5f)
        a.canvas.Rect(4, y, a.w - 8, 1, a.P("wet_stone"));
    return a.Done(false);
}

std::vector<uint32_t> WindowGlow(const PaintRequest& r)
{
    Art a(r);
    // The rim is the same colour at zero alpha, so the glow fades out without changing hue.
    a.canvas.RadialGradient(a.cx, a.cy, a.w / 2, Rgba_Alpha(a.P("sodium"), 0.6f), Rgba_Alpha(a.P("sodium"), 0));
    return a.Done(false);
}

std::vector<uint32_t> Lighthouse(const PaintRequest& r)
{
    Art a(r);
    a.canvas.Circle(a.cx, a.cy, a.w / 2 - 1, a.P("paper"));
    a.canvas.Ring(a.cx, a.cy, a.w / 2 - 1, 5, a.P("hud_red"));
    a.canvas.Circle(a.cx, a.cy, a.w / 5, a.P("sodium"));
    // The glow is wider than the lamp (radius 10 against 8 at width 40) and ends at alpha 0.1, so
    // a faint halo remains around it.
    a.canvas.RadialGradient(a.cx, a.cy, a.w / 4, Rgba_Alpha(a.P("sodium"), 0.8f), Rgba_Alpha(a.P("sodium"), 0.1f));
    return a.Done();
}

std::vector<uint32_t> TrashBin(const PaintRequest& r)
{
    Art a(r);
    a.canvas.Circle(a.cx, a.cy, a.w / 2 - 0.5f, a.P("zombie_cloth"));
    // The inner disc is 2 pixels smaller, which leaves the outer one visible as a rim.
    a.canvas.Circle(a.cx, a.cy, a.w / 2 - 2.5f, Rgba_Shade(a.P("zombie_cloth"), 0.6f));
    a.canvas.Circle(a.cx + 1, a.cy - 1, 1.2f, a.P("paper"));
    return a.Done();
}

std::vector<uint32_t> Net(const PaintRequest& r)
{
    Art a(r);
    const Rgba rope = a.Colour("colour", "fog_grey");
    a.canvas.Ellipse(a.cx, a.cy, a.w / 2 - 1, a.h / 2 - 1, 0, Rgba_Alpha(rope, 0.25f));
    // The threads lean 3 pixels over the height, and the crossing ones 2 over the width, so the
    // mesh looks slack instead of ruled.
    for (float x = 3; x < a.w - 2; x += 4)
        a.canvas.Line(x, 2, x + 3, a.h - 2, 0.7f, rope);
    for (float y = 3; y < a.h - 2; y += 4)
        a.canvas.Line(2, y, a.w - 2, y + 2, 0.7f, rope);
    return a.Done(false);
}

std::vector<uint32_t> Anchor(const PaintRequest& r)
{
    Art a(r);
    const Rgba iron = a.Colour("colour", "wet_stone");
    a.canvas.Line(a.cx, 3, a.cx, a.h - 4, 2.5f, iron);
    a.canvas.Ring(a.cx, 4, 2.5f, 1.2f, iron);
    a.canvas.Line(a.cx - 6, a.cy - 2, a.cx + 6, a.cy - 2, 1.8f, iron);
    // Both arms end at the same point, just below the end of the shank, which closes the anchor's
    // foot.
    a.canvas.Line(4, a.h - 8, a.cx, a.h - 3, 2.2f, iron);
    a.canvas.Line(a.w - 4, a.h - 8, a.cx, a.h - 3, 2.2f, iron);
    return a.Done();
}

std::vector<uint32_t> Poster(const PaintRequest& r)
{
    Art a(r);
    a.canvas.Rect(0.5f, 0.5f, a.w - 1, a.h - 1, a.P("paper"));
    a.canvas.Rect(2, 2, a.w * 0.4f, a.h - 4, a.Colour("colour", "hud_red"));
    // Two lines of mock text right of the coloured panel: at width 20 the panel covers 2 to 10 and
    // the text starts at 11. Their heights are fixed, so a poster needs about 6 pixels.
    a.canvas.Rect(a.w * 0.55f, 2.5f, a.w * 0.35f, 1, a.P("deep_slate"));
    a.canvas.Rect(a.w * 0.55f, 4.5f, a.w * 0.3f, 1, a.P("deep_slate"));
    return a.Done();
}

std::vector<uint32_t> Rug(const PaintRequest& r)
{
    Art a(r);
    const Rgba cloth = a.Colour("colour", "brick");
    a.canvas.Rect(1, 1, a.w - 2, a.h - 2, cloth);
    a.canvas.Rect(4, 4, a.w - 8, a.h - 8, Rgba_Shade(cloth, 1.25f));
    // Filling again with the first colour turns the lighter rectangle into a 3 pixel band. The
    // canvas must be larger than 14 both ways.
    a.canvas.Rect(7, 7, a.w - 14, a.h - 14, cloth);
    // Sized by the height, so the star does not grow on a long rug.
    a.canvas.Polygon(Art_Star(a.cx, a.cy, a.h / 5, a.h / 12, 4, 45), a.P("brass"));
    return a.Done(false);
}

std::vector<uint32_t> Statue(const PaintRequest& r)
{
    Art a(r);
    a.canvas.Rect(2, 2, a.w - 4, a.h - 4, a.P("wet_stone"));
    a.canvas.Circle(a.cx, a.cy, a.w / 4, a.P("fog_grey"));
    a.canvas.Circle(a.cx + 2, a.cy, a.w / 9, Rgba_Shade(a.P("fog_grey"), 1.2f));
    return a.Done();
}

std::vector<uint32_t> BarrelStack(const PaintRequest& r)
{
    Art a(r);
    const Rgba paint = a.Colour("colour", "harbour_teal");
    // A quarter of the height as radius always gives two rows. At 60 x 40 the radius is 10 and the
    // columns stand at 10, 30 and 50; a width that is a multiple of half the height shows whole
    // barrels only.
    const float radius = a.h / 4;
    for (float y = radius; y < a.h; y += radius * 2) {
        for (float x = radius; x < a.w; x += radius * 2) {
            a.canvas.Circle(x, y, radius - 0.5f, Rgba_Shade(paint, a.random.Range(0.8f, 1.1f)));
            a.canvas.Ring(x, y, radius * 0.5f, 0.7f, Rgba_Shade(paint, 0.6f));
        }
    }
    return a.Done();
}

std::vector<uint32_t> ShopSign(const PaintRequest& r)
{
    Art a(r);
    a.canvas.Rect(0.5f, 0.5f, a.w - 1, a.h - 1, a.P("deep_slate"));
    // Blocks of 2.5 every 4 pixels suggest lettering: at width 20 they start at 3, 7, 11 and 15.
    for (float x = 3; x < a.w - 3; x += 4)
        a.canvas.Rect(x, 3, 2.5f, a.h - 6, a.Colour("colour", "sodium"));
    return a.Done();
}

std::vector<uint32_t> PhoneBox(const PaintRequest& r)
{
    Art a(r);
    a.canvas.Rect(1, 1, a.w - 2, a.h - 2, a.P("hud_red"));
    a.canvas.Rect(3, 3, a.w - 6, a.h - 6, Rgba_Shade(a.P("hud_red"), 0.7f));
    a.canvas.Rect(a.cx - 1, 3, 2, a.h - 6, a.P("hud_red"));
    return a.Done();
}

std::vector<uint32_t> BloodStain(const PaintRequest& r)
{
    Art a(r);
    const Rgba blood = a.Colour("colour", "blood");
    a.canvas.Ellipse(a.cx, a.cy, a.w * 0.3f, a.h * 0.3f, 10, Rgba_Alpha(blood, 0.85f));
    for (int32_t i = 0; i < 8; ++i) {
        // The drops are spread by height, the pool by both sides: at 60 x 40 the pool is 18 x 12
        // in radius and the drops land 8 to 18 from the centre.
        const Point at = Art_Polar(a.cx, a.cy, a.random.Range(a.h * 0.2f, a.h * 0.45f), a.random.Range(0, 360));
        a.canvas.Circle(at.x, at.y, a.random.Range(0.6f, 2.0f), Rgba_Alpha(blood, 0.85f));
    }
    return a.Done(false);
}

std::vector<uint32_t> RopeCoil(const PaintRequest& r)
{
    Art a(r);
    const Rgba rope = a.Colour("colour", "brass");
    // Turns 1.6 apart and 1.1 thick leave dark gaps. Width 22 gives six, from radius 10 down to 2,
    // and the shade falls from 1.0 to 0.68 towards the middle.
    for (float radius = a.w / 2 - 1; radius > 1.5f; radius -= 1.6f)
        a.canvas.Ring(a.cx, a.cy, radius, 1.1f, Rgba_Shade(rope, 0.6f + 0.04f * radius));
    return a.Done();
}

std::vector<uint32_t> FishCrates(const PaintRequest& r)
{
    Art a(r);
    const float half = a.w / 2;
    for (float x : {0.0f, half}) {
        a.canvas.Rect(x + 1, 1, half - 2, a.h - 2, a.P("plank"));
        a.canvas.Rect(x + 3, 3, half - 6, a.h - 6, a.P("water_deep"));
        for (int32_t i = 0; i < 4; ++i) {
            // The ranges need a height of at least 12 and a half width of at least 12 to run
            // forwards. The height is drawn from the random stream before the position along x,
            // and swapping them would move the fish.
            const float fy = 6 + a.random.Range(0, a.h - 12), fx = x + 5 + a.random.Range(0, half - 12);
            a.canvas.Ellipse(fx, fy, 3.5f, 1.4f, a.random.Range(-30, 30), a.P("fog_grey"));
        }
    }
    return a.Done();
}

} // namespace

const std::vector<PainterInfo>& Painters_Decor()
{
    // Made once, on the first call, and returned by reference. An empty key list means the painter
    // reads the palette only.
    static const std::vector<PainterInfo> painters = {
        {"decor_car", Car, {"colour"}},
        {"decor_boat", Boat, {"colour"}},
        {"decor_crates", Crates, {"colour"}},
        {"decor_bench", Bench, {}},
        {"decor_bollard", Bollard, {}},
        {"decor_tree", Tree, {"colour"}},
        {"decor_sofa", Sofa, {"colour"}},
        {"decor_bed", Bed, {"colour"}},
        {"decor_tv_set", TvSet, {}},
        {"decor_desk", Desk, {"colour"}},
        {"decor_puddle", Puddle, {}},
        {"decor_manhole", Manhole, {}},
        {"decor_window_glow", WindowGlow, {}},
        {"decor_lighthouse", Lighthouse, {}},
        {"decor_trash_bin", TrashBin, {}},
        {"decor_net", Net, {"colour"}},
        {"decor_anchor", Anchor, {"colour"}},
        {"decor_poster", Poster, {"colour"}},
        {"decor_rug", Rug, {"colour"}},
        {"decor_statue", Statue, {}},
        {"decor_barrel_stack", BarrelStack, {"colour"}},
        {"decor_shop_sign", ShopSign, {"colour"}},
        {"decor_phone_box", PhoneBox, {}},
        {"decor_blood_stain", BloodStain, {"colour"}},
        {"decor_rope_coil", RopeCoil, {"colour"}},
        {"decor_fish_crates", FishCrates, {}},
    };
    return painters;
}

} // namespace datafile::gen
