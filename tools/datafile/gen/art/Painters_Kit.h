// What the painter files share: the per-call helper (canvas, palette, parameters, seeded randomness) and each
// file's list of painters for the registry.
#pragma once

#include "Painters.h"
#include "datafile/gen/Seed.h"

#include <cmath>

namespace datafile::gen {

class Art {
public:
    explicit Art(const PaintRequest& request)
        : req(request), canvas(request.width, request.height), w(float(request.width)), h(float(request.height)),
          cx(w / 2), cy(h / 2), random(Gen_Seed(request.asset) ^ (uint64_t(request.frame) * 0x9E3779B97F4A7C15ull))
    {
    }

    // A palette colour by name (transparent black for an unknown name: the packer checks names first).
    Rgba P(std::string_view name, float alpha = 1) const
    {
        if (req.palette) {
            const auto found = req.palette->find(std::string(name));
            if (found != req.palette->end())
                return Rgba_Alpha(Rgba_FromWord(found->second), alpha);
        }
        return {};
    }
    // A colour parameter (a palette name or "#RRGGBB[AA]"), else the palette colour named by fallback.
    Rgba Colour(const char* key, std::string_view fallback) const;
    double Number(const char* key, double fallback) const;
    std::string Text(const char* key, const std::string& fallback) const;

    // The frame's phase 0..1 through its animation.
    float Phase() const { return req.frames > 1 ? float(req.frame) / float(req.frames) : 0.0f; }

    // The image, outlined unless asked not to.
    std::vector<uint32_t> Done(bool outline = true) const
    {
        std::vector<uint32_t> pixels = canvas.Resolve();
        if (outline)
            Image_Outline(pixels, req.width, req.height);
        return pixels;
    }

    const PaintRequest& req;
    Canvas canvas;
    float w, h, cx, cy;
    ArtRandom random;
};

constexpr float kPi = 3.14159265358979f;

// Points of a regular star or polygon around a centre (angle in degrees, 0 = +x, counter-clockwise on screen).
std::vector<Point> Art_Star(float cx, float cy, float outer, float inner, int32_t points, float angle);
// A point at a distance and angle from a centre (screen: y down, angles counter-clockwise).
inline Point Art_Polar(float cx, float cy, float distance, float degrees)
{
    const float a = degrees * kPi / 180;
    return {cx + distance * std::cos(a), cy - distance * std::sin(a)};
}

// Each painter file's painters.
const std::vector<PainterInfo>& Painters_Actors();
const std::vector<PainterInfo>& Painters_Props();
const std::vector<PainterInfo>& Painters_Decor();
const std::vector<PainterInfo>& Painters_Pictures();
const std::vector<PainterInfo>& Painters_Tiles();

// The night harbour the pictures share: sky, stars, moon, skyline with lit windows, cranes, lighthouse, water.
struct HarbourScene {
    float horizon = 0.6f;  // water line as a fraction of the height
    float dawn = 0;        // 0 night .. 1 dawn
    bool lighthouse = true;
    bool cranes = true;
    float skylineLeft = 0; // where the skyline starts, fraction of the width
};
void Art_PaintHarbour(Art& art, const HarbourScene& scene, float x, float y, float width, float height);

} // namespace datafile::gen
