// The full-screen pictures: the title menu's harbour, the cut-scenes (balcony, television), the ending's two
// pictures, the control card and the hit overlay. Layered silhouettes over the night harbour of Art_PaintHarbour.
#include "Painters_Kit.h"

#include <algorithm>

namespace datafile::gen {

// Paints the large pictures, four of them on top of one shared harbour. The harbour is drawn from
// back to front into whatever rectangle the caller gives: sky, stars, moon, skyline, cranes,
// lighthouse and then water. Callers adjust a HarbourScene, paint the harbour and lay their own
// foreground over it. All random picks come from the Art's single stream, so adding or removing
// one shifts whatever is drawn after it. The hit overlay skips the canvas and computes its pixels
// directly, and no picture here gets an outline.
void Art_PaintHarbour(Art& a, const HarbourScene& scene, float x, float y, float width, float height)
{
    Canvas& c = a.canvas;
    const float water = y + height * scene.horizon;
    const Rgba skyTop = Rgba_Mix(a.P("night_navy"), a.P("harbour_teal"), scene.dawn * 0.6f);
    const Rgba skyLow = Rgba_Mix(a.P("deep_slate"), a.P("sodium"), scene.dawn * 0.55f);
    c.LinearGradient(x, y, width, water - y, skyTop, skyLow);
    // Stars fade with the dawn.
    for (int32_t i = 0; i < int32_t(width * height / 900); ++i) {
        const float sx = x + a.random.Range(0, width), sy = y + a.random.Range(0, (water - y) * 0.7f);
        // At dawn 1 the stars are fully clear but still use up their random numbers, so the
        // skyline behind the same seed does not depend on the dawn.
        c.Circle(sx, sy, a.random.Range(0.35f, 0.8f), Rgba_Alpha(a.P("paper"), (1 - scene.dawn) * a.random.Range(0.4f, 1)));
    }
    const float moonX = x + width * 0.18f, moonY = y + height * 0.16f;
    c.RadialGradient(moonX, moonY, height * 0.12f, Rgba_Alpha(a.P("paper"), 0.25f), Rgba_Alpha(a.P("paper"), 0));
    c.Circle(moonX, moonY, height * 0.045f, Rgba_Alpha(a.P("paper"), 1 - scene.dawn * 0.6f));
    // A disc in the sky's colour covers part of the moon and leaves a crescent: at height 200 the
    // moon has radius 9 and the cover radius 8, moved 3 right and 2 up.
    c.Circle(moonX + height * 0.015f, moonY - height * 0.01f, height * 0.04f, Rgba_Alpha(skyTop, 0.85f));
    // The skyline: blocks of houses and warehouses with a few lit windows.
    const Rgba block = Rgba_Mix(a.P("night_navy"), a.P("deep_slate"), 0.5f + 0.3f * scene.dawn);
    float bx = x + width * scene.skylineLeft;
    while (bx < x + width) {
        const float bw = a.random.Range(width * 0.04f, width * 0.1f), bh = a.random.Range(height * 0.08f, height * 0.3f);
        // The extra pixel of width overlaps the next block, so no sky shows through at a
        // fractional seam.
        c.Rect(bx, water - bh, bw + 1, bh, Rgba_Shade(block, a.random.Range(0.8f, 1.1f)));
        for (float wy = water - bh + 4; wy < water - 4; wy += 7) {
            for (float wx = bx + 3; wx < bx + bw - 3; wx += 6) {
                // About one window in five is lit. A block 20 wide and 40 high has 3 columns and 5
                // rows, so about 3 of its 15 windows. Each window costs a random number, lit or
                // not.
                if (a.random.Next() < 0.22f)
                    c.Rect(wx, wy, 2.5f, 3.5f, Rgba_Alpha(a.P("sodium"), a.random.Range(0.5f, 1)));
            }
        }
        bx += bw;
    }
    if (scene.cranes) {
        for (int32_t i = 0; i < 2; ++i) {
            // The masts stand at 0.55 and 0.77 of the width; the second jib reaches 0.91, still
            // inside the picture.
            const float base = x + width * (0.55f + 0.22f * float(i)), top = water - height * 0.42f;
            c.Line(base, water, base, top, 2.5f, block);
            c.Line(base - width * 0.05f, top, base + width * 0.14f, top + 2, 2, block);
            c.Line(base, top - height * 0.05f, base + width * 0.12f, top, 1, block);
            c.Line(base + width * 0.11f, top, base + width * 0.11f, top + height * 0.1f, 0.8f, block);
            c.Circle(base, top - height * 0.05f, 1.5f, a.P("hud_red"));
        }
    }
    if (scene.lighthouse) {
        const float lx = x + width * 0.9f, top = water - height * 0.28f;
        c.Polygon({{lx - 7, water}, {lx - 4, top}, {lx + 4, top}, {lx + 7, water}}, Rgba_Shade(block, 1.3f));
        c.Rect(lx - 4, top + 10, 8, 5, Rgba_Shade(a.P("hud_red"), 0.7f));
        // The beam widens from the lamp to the left edge of the scene. It fades out with the dawn,
        // while the lamp, painted over its narrow end, stays lit.
        c.Polygon({{lx, top - 2}, {x, top - height * 0.08f}, {x, top + height * 0.05f}},
                  Rgba_Alpha(a.P("sodium"), 0.12f * (1 - scene.dawn)));
        c.Circle(lx, top - 2, 3.5f, a.P("sodium"));
    }
    // Water with the lights' reflections as horizontal streaks.
    c.LinearGradient(x, water, width, y + height - water, Rgba_Mix(a.P("water_deep"), skyLow, 0.3f), a.P("water_deep"));
    for (int32_t i = 0; i < int32_t(width / 6); ++i) {
        // Streaks begin at least 2 pixels below the water line, which keeps the shore a clean
        // edge.
        const float sx = x + a.random.Range(0, width), sy = water + a.random.Range(2, y + height - water);
        c.Rect(sx, sy, a.random.Range(4, 16), 1, Rgba_Alpha(a.P("sodium"), a.random.Range(0.1f, 0.4f)));
    }
}

namespace {

std::vector<uint32_t> MenuBackground(const PaintRequest& r)
{
    Art a(r);
    HarbourScene scene;
    // Keeps the houses out of the left 45 percent. The dark veil below reaches 70 percent but is
    // clear by then, so it has no visible border.
    scene.skylineLeft = 0.45f;
    Art_PaintHarbour(a, scene, 0, 0, a.w, a.h);
    // Darken the left and centre where the labels stand.
    a.canvas.LinearGradient(0, 0, a.w * 0.7f, a.h, Rgba_Alpha(a.P("night_navy"), 0.85f), Rgba_Alpha(a.P("night_navy"), 0),
                            false);
    return a.Done(false);
}

std::vector<uint32_t> Balcony(const PaintRequest& r)
{
    Art a(r);
    HarbourScene scene;
    // A fraction of the harbour's own rectangle, which is the top 70 percent here: at height 300
    // the water starts at 94.5 and the street at 210.
    scene.horizon = 0.45f;
    Art_PaintHarbour(a, scene, 0, 0, a.w, a.h * 0.7f);
    // The street below, with two figures under a lamp.
    a.canvas.LinearGradient(0, a.h * 0.7f, a.w, a.h * 0.3f, a.P("wet_stone"), a.P("deep_slate"));
    // The pool of light comes before the figures so that they stand in it, 0.04 of the width to
    // either side of its centre.
    a.canvas.RadialGradient(a.w * 0.62f, a.h * 0.8f, a.h * 0.2f, Rgba_Alpha(a.P("sodium"), 0.45f),
                            Rgba_Alpha(a.P("sodium"), 0));
    for (float fx : {a.w * 0.58f, a.w * 0.66f}) {
        a.canvas.Ellipse(fx, a.h * 0.82f, 5, 9, 0, a.P("zombie_cloth"));
        a.canvas.Circle(fx, a.h * 0.78f, 3.5f, a.P("zombie_skin"));
    }
    // The balcony railing in front.
    a.canvas.Rect(0, a.h * 0.88f, a.w, 5, a.P("steel"));
    // The bars start at the rail, at 0.88, and fill the remaining 0.12 of the height down to the
    // bottom edge.
    for (float x = 6; x < a.w; x += 18)
        a.canvas.Rect(x, a.h * 0.88f, 3, a.h * 0.12f, Rgba_Shade(a.P("steel"), 0.7f));
    return a.Done(false);
}

std::vector<uint32_t> Television(const PaintRequest& r)
{
    Art a(r);
    a.canvas.Rect(0, 0, a.w, a.h, a.P("deep_slate"));
    const float sx = a.w * 0.12f, sy = a.h * 0.1f, sw = a.w * 0.76f, sh = a.h * 0.7f;
    a.canvas.RoundRect(sx - 8, sy - 8, sw + 16, sh + 16, 12, a.P("night_navy"));
    // Each frame shows something else on the screen: static, the news, the warning, static again.
    const int32_t show = r.frame % 4;
    if (show == 0 || show == 3) {
        a.canvas.Rect(sx, sy, sw, sh, a.P("fog_grey"));
        // Adding the picture's number to the seed makes the two static frames differ; with one
        // seed they would look frozen.
        a.canvas.Noise(sx, sy, sw, sh, a.P("night_navy"), 1, 1.5f, Gen_Seed(r.asset) + uint64_t(show));
    } else {
        a.canvas.LinearGradient(sx, sy, sw, sh, a.P("harbour_teal"), a.P("water_deep"));
        if (show == 2) {
            a.canvas.Polygon({{a.cx, sy + sh * 0.15f}, {a.cx + sh * 0.3f, sy + sh * 0.7f}, {a.cx - sh * 0.3f, sy + sh * 0.7f}},
                             a.P("sodium"));
            // Stroke and dot of an exclamation mark. On a screen 140 high they cover 42 to 72.8
            // and 78.4 to 86.4, above the triangle's base at 98.
            a.canvas.Rect(a.cx - 4, sy + sh * 0.3f, 8, sh * 0.22f, a.P("night_navy"));
            a.canvas.Rect(a.cx - 4, sy + sh * 0.56f, 8, 8, a.P("night_navy"));
        } else {
            a.canvas.Ellipse(sx + sw * 0.3f, sy + sh * 0.55f, sw * 0.1f, sh * 0.25f, 0, a.P("coat_dark"));
            a.canvas.Circle(sx + sw * 0.3f, sy + sh * 0.28f, sh * 0.09f, a.P("skin"));
        }
        // The ticker along the bottom.
        a.canvas.Rect(sx, sy + sh - 24, sw, 24, a.P("hud_red"));
        // A step of at least 10 and blocks of at most 9 never touch, and stopping 10 before the
        // edge keeps the last one on the screen.
        for (float tx = sx + 8; tx < sx + sw - 10; tx += a.random.Range(10, 22))
            a.canvas.Rect(tx, sy + sh - 16, a.random.Range(4, 9), 8, a.P("paper"));
    }
    a.canvas.Rect(0, a.h * 0.86f, a.w, a.h * 0.14f, a.P("plank"));
    return a.Done(false);
}

std::vector<uint32_t> OutroRight(const PaintRequest& r)
{
    Art a(r);
    HarbourScene scene;
    // Full dawn hides the stars and the lighthouse beam, while the moon stays at 0.4.
    scene.dawn = 1;
    scene.cranes = false;
    scene.horizon = 0.62f;
    Art_PaintHarbour(a, scene, 0, 0, a.w, a.h);
    return a.Done(false);
}

std::vector<uint32_t> OutroTop(const PaintRequest& r)
{
    Art a(r);
    a.canvas.Rect(0, 0, a.w, a.h, a.P("deep_slate"));
    HarbourScene scene;
    scene.dawn = 0.8f;
    scene.lighthouse = false;
    // The view fills only the window pane, 0.15 to 0.85 across and 0.12 to 0.88 down; the wall
    // around it was painted first. The frame pieces below repeat these fractions and must move
    // with them.
    Art_PaintHarbour(a, scene, a.w * 0.15f, a.h * 0.12f, a.w * 0.7f, a.h * 0.76f);
    // The window's frame and cross.
    a.canvas.Rect(a.w * 0.15f - 5, a.h * 0.12f - 5, a.w * 0.7f + 10, 5, a.P("plank"));
    a.canvas.Rect(a.w * 0.15f - 5, a.h * 0.88f, a.w * 0.7f + 10, 5, a.P("plank"));
    a.canvas.Rect(a.w * 0.15f - 5, a.h * 0.12f, 5, a.h * 0.76f, a.P("plank"));
    a.canvas.Rect(a.w * 0.85f, a.h * 0.12f, 5, a.h * 0.76f, a.P("plank"));
    a.canvas.Rect(a.cx - 2, a.h * 0.12f, 4, a.h * 0.76f, a.P("plank"));
    return a.Done(false);
}

// A key cap with a letter drawn in strokes.
void KeyCap(Art& a, float x, float y, float size, char letter)
{
    a.canvas.RoundRect(x, y, size, size, size * 0.15f, a.P("deep_slate"));
    // The face is 6 narrower but 8 shorter than the cap, so a thicker edge shows at the bottom,
    // like the front of a raised key.
    a.canvas.RoundRect(x + 3, y + 3, size - 6, size - 8, size * 0.12f, a.P("wet_stone"));
    const float l = x + size * 0.35f, t = y + size * 0.25f, b = y + size * 0.65f, rgt = x + size * 0.65f;
    const Rgba ink = a.P("paper");
    a.canvas.Line(l, t, l, b, 3, ink);
    a.canvas.Line(l, t, rgt, t, 3, ink);
    a.canvas.Line(l, (t + b) / 2, rgt - size * 0.06f, (t + b) / 2, 3, ink);
    // The strokes so far form an F and only E adds the foot, so any other letter also comes out as
    // an F.
    if (letter == 'E')
        a.canvas.Line(l, b, rgt, b, 3, ink);
}

std::vector<uint32_t> HintCard(const PaintRequest& r)
{
    Art a(r);
    // The card fills its top-left 100 x 150 pixels, where the game shows it.
    const float cw = 100, ch = 150;
    a.canvas.RoundRect(0, 0, cw, ch, 8, Rgba_Alpha(a.P("paper"), 0.92f));
    a.canvas.RoundRect(4, 4, cw - 8, ch - 8, 6, Rgba_Alpha(a.P("deep_slate"), 0.15f));
    // The card's positions are fixed pixels and do not scale with the request. The rows are
    // centred at 27, 71 and 118, the same heights as the little pictures on the right.
    KeyCap(a, 10, 12, 30, 'E');
    KeyCap(a, 10, 56, 30, 'F');
    // The mouse: body, buttons, the left one lit.
    a.canvas.RoundRect(14, 100, 22, 36, 10, a.P("deep_slate"));
    a.canvas.Rect(24.5f, 100, 1, 14, a.P("paper"));
    a.canvas.RoundRect(16, 102, 8, 11, 4, a.P("hud_red"));
    // Beside each, a little picture of what it does: a hand, a torch beam, a shot.
    a.canvas.Circle(62, 27, 8, a.P("skin"));
    a.canvas.Polygon({{50, 71}, {88, 60}, {88, 82}}, a.P("sodium", 0.8f));
    a.canvas.Line(52, 118, 88, 118, 2, a.P("brass"));
    a.canvas.Circle(90, 118, 3, a.P("sodium"));
    return a.Done(false);
}

std::vector<uint32_t> HitOverlay(const PaintRequest& r)
{
    std::vector<uint32_t> pixels(size_t(r.width) * size_t(r.height));
    Art a(r);
    // The Art serves only for the colour and the centre here; its canvas stays unused.
    const Rgba blood = a.Colour("colour", "blood");
    // A vignette: clear in the middle, red towards the edges (computed per pixel: no shapes needed).
    for (int32_t y = 0; y < r.height; ++y) {
        for (int32_t x = 0; x < r.width; ++x) {
            // Half a pixel is added to measure at the pixel's middle. Dividing by the half size
            // makes each edge 1 away, so the clear area is an ellipse on a wide screen.
            const float dx = (float(x) + 0.5f - a.cx) / a.cx, dy = (float(y) + 0.5f - a.cy) / a.cy;
            const float d = std::sqrt(dx * dx + dy * dy);
            // Clear up to 0.55 and full from 1.15. The middle of an edge (1.0) gives 0.75, squared
            // and scaled about 0.51; the corners (1.41) are clamped and reach 0.9.
            const float alpha = std::clamp((d - 0.55f) / 0.6f, 0.0f, 1.0f);
            pixels[size_t(y) * size_t(r.width) + size_t(x)] = Rgba_ToWord(Rgba_Alpha(blood, alpha * alpha * 0.9f));
        }
    }
    return pixels;
}

} // namespace

const std::vector<PainterInfo>& Painters_Pictures()
{
    // Filled on the first call and shared by later ones. Art_PaintHarbour is absent because it is
    // a helper for the pictures and not one by itself.
    static const std::vector<PainterInfo> painters = {
        {"menu_background", MenuBackground, {}},
        {"cut_balcony", Balcony, {}},
        {"cut_tv", Television, {}},
        {"outro_right", OutroRight, {}},
        {"outro_top", OutroTop, {}},
        {"hint_card", HintCard, {}},
        {"hit_overlay", HitOverlay, {"colour"}},
    };
    return painters;
}

} // namespace datafile::gen
