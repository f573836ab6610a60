// The painters' canvas: an RGBA surface at four times the image's size, on which shapes are filled by testing each
// subsample's centre, then box-filtered down to the image (16 coverage levels of anti-aliasing). Coordinates are
// image pixels as floats, x right, y down; colours are straight-alpha floats 0..1 blended "over". Passes that work
// on the finished image (outline, blur) and the seeded value noise live here too.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace datafile::gen {

struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
};

// The engine's colour word (red in bits 0-7, alpha in bits 24-31) and back.
Rgba Rgba_FromWord(uint32_t word);
uint32_t Rgba_ToWord(const Rgba& colour);
// factor < 1 darkens, > 1 lightens (towards white); alpha kept.
Rgba Rgba_Shade(const Rgba& colour, float factor);
Rgba Rgba_Mix(const Rgba& a, const Rgba& b, float t);
Rgba Rgba_Alpha(const Rgba& colour, float alpha);

struct Point {
    float x, y;
};

class Canvas {
public:
    static constexpr int kScale = 4;

    Canvas(int32_t width, int32_t height);
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }

    void Rect(float x, float y, float w, float h, const Rgba& c);
    void RoundRect(float x, float y, float w, float h, float radius, const Rgba& c);
    void Circle(float cx, float cy, float r, const Rgba& c);
    // An ellipse turned by `angle` degrees (counter-clockwise on screen).
    void Ellipse(float cx, float cy, float rx, float ry, float angle, const Rgba& c);
    void Ring(float cx, float cy, float r, float width, const Rgba& c);
    void Polygon(const std::vector<Point>& points, const Rgba& c);
    // A line of the width with round ends.
    void Line(float x0, float y0, float x1, float y1, float width, const Rgba& c);
    // Fills the rectangle from `from` at its top (or left) to `to` at its bottom (or right).
    void LinearGradient(float x, float y, float w, float h, const Rgba& from, const Rgba& to, bool vertical = true);
    // A disc whose colour runs from `inner` at the centre to `outer` at radius r.
    void RadialGradient(float cx, float cy, float r, const Rgba& inner, const Rgba& outer);
    // Blends c over the rectangle with the strength of value noise (cell size in pixels) times amount.
    void Noise(float x, float y, float w, float h, const Rgba& c, float amount, float cell, uint64_t seed);
    // Clears the rectangle to transparent.
    void Clear(float x, float y, float w, float h);
    // Clears every subsample whose centre the test rejects.
    void Keep(const std::function<bool(float x, float y)>& inside);

    // The image: each pixel the average of its 16 subsamples, as colour words.
    std::vector<uint32_t> Resolve() const;

private:
    template <class Inside>
    void Fill(float left, float top, float right, float bottom, const Rgba& c, Inside inside);
    template <class PaintAt>
    void Paint(float left, float top, float right, float bottom, PaintAt paint);
    void Blend(size_t at, const Rgba& c);

    int32_t m_width, m_height;
    int32_t m_sw, m_sh;           // subsample grid
    std::vector<float> m_samples; // premultiplied RGBA
};

// Value noise in 0..1 at (x, y) for cells of the size, seeded.
float Noise_Value(float x, float y, float cell, uint64_t seed);
// A seeded stream of 0..1 values.
struct ArtRandom {
    uint64_t state;
    explicit ArtRandom(uint64_t seed) : state(seed ? seed : 1) {}
    float Next();
    float Range(float low, float high) { return low + (high - low) * Next(); }
};

// Transparent pixels next to an opaque one (alpha >= 0.5) take that neighbour's colour darkened by the factor: the
// one-pixel outline of the style.
void Image_Outline(std::vector<uint32_t>& pixels, int32_t width, int32_t height, float darken = 0.6f);
// A box blur of the radius, colour and alpha.
void Image_BoxBlur(std::vector<uint32_t>& pixels, int32_t width, int32_t height, int32_t radius);

} // namespace datafile::gen
