/*
 * Answers lookups by name for the painting code. The Art accessors read an asset's parameters, and
 * a missing table, a missing key or a value of the wrong kind all lead to the caller's fallback.
 * The painter registry joins the lists of the separate painter groups into one, which both the
 * search and the name listing walk. Tile names map to shapes, and shapes to a point test.
 */
#include "Painters_Kit.h"

#include "Canvas.h"

#include <algorithm>

namespace datafile::gen {

Rgba Art::Colour(const char* key, std::string_view fallback) const
{
    if (req.params) {
        const auto found = req.params->find(key);
        // Text that did not resolve to a colour is treated like a missing key.
        if (found != req.params->end() && found->second.isColour)
            return Rgba_FromWord(found->second.colour);
    }
    return P(fallback);
}

double Art::Number(const char* key, double fallback) const
{
    if (req.params) {
        const auto found = req.params->find(key);
        if (found != req.params->end() && !found->second.isText)
            return found->second.number;
    }
    return fallback;
}

std::string Art::Text(const char* key, const std::string& fallback) const
{
    if (req.params) {
        const auto found = req.params->find(key);
        if (found != req.params->end() && found->second.isText)
            return found->second.text;
    }
    return fallback;
}

std::vector<Point> Art_Star(float cx, float cy, float outer, float inner, int32_t points, float angle)
{
    std::vector<Point> star;
    // With an inner radius, 5 points give 10 corners 36 degrees apart, even ones outer and odd
    // ones inner. An inner radius of zero or less gives a plain regular polygon.
    const int32_t corners = inner > 0 ? points * 2 : points;
    for (int32_t i = 0; i < corners; ++i) {
        const float r = inner > 0 && (i & 1) ? inner : outer;
        star.push_back(Art_Polar(cx, cy, r, angle + 360.0f * float(i) / float(corners)));
    }
    return star;
}

namespace {

const std::vector<PainterInfo>& All()
{
    // Built on the first call and never changed after, so the pointers handed out by Painter_Find
    // stay valid. If two groups used one name, the earlier group's painter would be found.
    static const std::vector<PainterInfo> all = [] {
        std::vector<PainterInfo> list;
        for (const auto* part : {&Painters_Actors(), &Painters_Props(), &Painters_Decor(), &Painters_Pictures(),
                                 &Painters_Tiles()})
            list.insert(list.end(), part->begin(), part->end());
        return list;
    }();
    return all;
}

} // namespace

const PainterInfo* Painter_Find(std::string_view name)
{
    for (const PainterInfo& painter : All()) {
        if (painter.name == name)
            return &painter;
    }
    return nullptr;
}

std::vector<std::string> Painter_Names()
{
    std::vector<std::string> names;
    for (const PainterInfo& painter : All())
        names.push_back(painter.name);
    return names;
}

TileShape Tile_Shape(std::string_view tile)
{
    static const std::pair<const char*, TileShape> kShapes[] = {
        {"empty", TileShape::Empty},          {"diag_ll", TileShape::LowerLeft}, {"diag_lr", TileShape::LowerRight},
        {"diag_ul", TileShape::UpperLeft},    {"diag_ur", TileShape::UpperRight},
    };
    for (const auto& [name, shape] : kShapes) {
        if (tile == name)
            return shape;
    }
    // Every name not in the table, a misspelt one included, counts as a full tile.
    return TileShape::Full;
}

bool Tile_ShapeCovers(TileShape shape, float u, float v)
{
    switch (shape) {
    case TileShape::Empty: return false;
    case TileShape::Full: return true;
    // v grows downwards: (0.2, 0.8) is inside the lower left half and (0.8, 0.2) is not. Points on
    // the diagonal belong to both halves.
    case TileShape::LowerLeft: return v >= u;
    case TileShape::LowerRight: return v >= 1 - u;
    case TileShape::UpperLeft: return v <= 1 - u;
    case TileShape::UpperRight: return v <= u;
    }
    return false;
}

} // namespace datafile::gen
