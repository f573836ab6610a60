/*
 * Paints shapes into a grid of premultiplied subsamples and turns that grid into straight-alpha
 * colour words. Each shape supplies a bounding box and a test or colour function; Paint visits the
 * subsample centres in the box, and Blend lays the accepted colours over what is there, so the
 * order of calls decides what ends up on top. Resolve only reads the grid, so painting may go on
 * after it. The Image functions then work in place on the resolved pixels and no longer see the
 * subsamples.
 */
#include "Canvas.h"

#include <algorithm>
#include <cmath>

namespace datafile::gen {

namespace {

constexpr float kDegrees = 3.14159265358979f / 180.0f;

float Clamp01(float v)
{
    return std::clamp(v, 0.0f, 1.0f);
}

uint8_t Byte(float v)
{
    // Clamping comes first, since a value above 1 would wrap in the narrowing cast. Halves round
    // up: 0.5 gives 127.5 and so 128.
    return uint8_t(std::lround(Clamp01(v) * 255.0f));
}

} // namespace

Rgba Rgba_FromWord(uint32_t word)
{
    return {float(word & 0xFF) / 255.0f, float((word >> 8) & 0xFF) / 255.0f, float((word >> 16) & 0xFF) / 255.0f,
            float(word >> 24) / 255.0f};
}

uint32_t Rgba_ToWord(const Rgba& c)
{
    return uint32_t(Byte(c.r)) | uint32_t(Byte(c.g)) << 8 | uint32_t(Byte(c.b)) << 16 | uint32_t(Byte(c.a)) << 24;
}

Rgba Rgba_Shade(const Rgba& c, float factor)
{
    // Up to 1 the factor scales towards black; above 1 the excess is the share of the way to
    // white. A channel of 0.4 becomes 0.24 at factor 0.6 and 0.7 at factor 1.5.
    if (factor <= 1)
        return {c.r * factor, c.g * factor, c.b * factor, c.a};
    const float t = factor - 1;
    return {c.r + (1 - c.r) * t, c.g + (1 - c.g) * t, c.b + (1 - c.b) * t, c.a};
}

Rgba Rgba_Mix(const Rgba& a, const Rgba& b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

Rgba Rgba_Alpha(const Rgba& c, float alpha)
{
    return {c.r, c.g, c.b, alpha};
}

Canvas::Canvas(int32_t width, int32_t height)
    : m_width(width), m_height(height), m_sw(width * kScale), m_sh(height * kScale),
      m_samples(size_t(width) * size_t(height) * kScale * kScale * 4, 0.0f)
{
}

// The index counts subsamples, not floats. The incoming colour is straight and is multiplied by
// its alpha here, while the stored one already is: half-transparent red over opaque blue leaves
// 0.5 red, 0.5 blue and alpha 1.
void Canvas::Blend(size_t at, const Rgba& c)
{
    float* s = &m_samples[at * 4];
    const float keep = 1 - c.a;
    s[0] = c.r * c.a + s[0] * keep;
    s[1] = c.g * c.a + s[1] * keep;
    s[2] = c.b * c.a + s[2] * keep;
    s[3] = c.a + s[3] * keep;
}

template <class PaintAt>
void Canvas::Paint(float left, float top, float right, float bottom, PaintAt paint)
{
    // The box is widened to whole subsamples and clipped to the grid, so shapes may hang over the
    // image's edges. Widening lets in centres just outside the shape, which is why the callbacks
    // test the exact bounds themselves.
    const int32_t x0 = std::max(0, int32_t(std::floor(left * kScale))), y0 = std::max(0, int32_t(std::floor(top * kScale)));
    const int32_t x1 = std::min(m_sw, int32_t(std::ceil(right * kScale)));
    const int32_t y1 = std::min(m_sh, int32_t(std::ceil(bottom * kScale)));
    for (int32_t sy = y0; sy < y1; ++sy) {
        // Subsample 0 has its centre at 0.5 / 4 = 0.125 image pixels.
        const float y = (float(sy) + 0.5f) / kScale;
        for (int32_t sx = x0; sx < x1; ++sx) {
            const float x = (float(sx) + 0.5f) / kScale;
            Rgba c;
            if (paint(x, y, c) && c.a > 0)
                Blend(size_t(sy) * size_t(m_sw) + size_t(sx), c);
        }
    }
}

template <class Inside>
void Canvas::Fill(float left, float top, float right, float bottom, const Rgba& c, Inside inside)
{
    Paint(left, top, right, bottom, [&](float x, float y, Rgba& out) {
        out = c;
        return inside(x, y);
    });
}

void Canvas::Rect(float x, float y, float w, float h, const Rgba& c)
{
    // The right and bottom edges are excluded, so two rectangles that share an edge never both
    // cover a centre there; translucent ones would otherwise show a darker or denser seam.
    Fill(x, y, x + w, y + h, c, [&](float px, float py) { return px >= x && px < x + w && py >= y && py < y + h; });
}

void Canvas::RoundRect(float x, float y, float w, float h, float radius, const Rgba& c)
{
    // A radius beyond half the shorter side would make the corner circles overlap, so it is capped
    // there.
    radius = std::min({radius, w / 2, h / 2});
    Fill(x, y, x + w, y + h, c, [&](float px, float py) {
        if (px < x || px >= x + w || py < y || py >= y + h)
            return false;
        // How far the point lies beyond the nearest corner centre on this axis, and 0 in the
        // middle band. For x = 0, w = 10 and radius 3, px = 1 gives 2 and px = 5 gives 0, so only
        // the corners are really tested for roundness.
        const float dx = std::max({x + radius - px, px - (x + w - radius), 0.0f});
        const float dy = std::max({y + radius - py, py - (y + h - radius), 0.0f});
        return dx * dx + dy * dy <= radius * radius;
    });
}

void Canvas::Circle(float cx, float cy, float r, const Rgba& c)
{
    Fill(cx - r, cy - r, cx + r, cy + r, c, [&](float px, float py) {
        return (px - cx) * (px - cx) + (py - cy) * (py - cy) <= r * r;
    });
}

void Canvas::Ellipse(float cx, float cy, float rx, float ry, float angle, const Rgba& c)
{
    // A square of the larger radius holds the ellipse at every angle, so the box needs no
    // rotation.
    const float cs = std::cos(angle * kDegrees), sn = std::sin(angle * kDegrees), big = std::max(rx, ry);
    Fill(cx - big, cy - big, cx + big, cy + big, c, [&](float px, float py) {
        // Screen y points down: a counter-clockwise turn on screen is a clockwise one in these coordinates.
        const float dx = px - cx, dy = py - cy;
        // Turns the offset into the ellipse's own axes. At 90 degrees a point straight above the
        // centre (dy = -1) gets u = 1, so it is measured against rx.
        const float u = dx * cs - dy * sn, v = dx * sn + dy * cs;
        return (u * u) / (rx * rx) + (v * v) / (ry * ry) <= 1;
    });
}

void Canvas::Ring(float cx, float cy, float r, float width, const Rgba& c)
{
    // The width is taken inwards from r; a width of r or more leaves a full disc.
    const float inner = std::max(0.0f, r - width);
    Fill(cx - r, cy - r, cx + r, cy + r, c, [&](float px, float py) {
        const float d = (px - cx) * (px - cx) + (py - cy) * (py - cy);
        return d <= r * r && d >= inner * inner;
    });
}

void Canvas::Polygon(const std::vector<Point>& points, const Rgba& c)
{
    if (points.size() < 3)
        return;
    float left = points[0].x, right = left, top = points[0].y, bottom = top;
    for (const Point& p : points) {
        left = std::min(left, p.x), right = std::max(right, p.x);
        top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    }
    Fill(left, top, right, bottom, c, [&](float px, float py) {
        bool inside = false;
        // Even-odd test: each edge that crosses the point's row to its right flips the result, so
        // areas covered twice by a self-crossing outline stay empty. Starting j at the last point
        // closes the outline. Comparing both ends with the same strict test skips horizontal
        // edges, which keeps the division below from being by zero.
        for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
            const Point& a = points[i];
            const Point& b = points[j];
            if ((a.y > py) != (b.y > py) && px < (b.x - a.x) * (py - a.y) / (b.y - a.y) + a.x)
                inside = !inside;
        }
        return inside;
    });
}

void Canvas::Line(float x0, float y0, float x1, float y1, float width, const Rgba& c)
{
    const float r = width / 2, dx = x1 - x0, dy = y1 - y0, length2 = dx * dx + dy * dy;
    Fill(std::min(x0, x1) - r, std::min(y0, y1) - r, std::max(x0, x1) + r, std::max(y0, y1) + r, c,
         [&](float px, float py) {
             // Projects the point on the segment and clamps to its ends, which makes the round
             // caps. From (0, 0) to (10, 0), the point (12, 1) gives t = 1.2, clamped to 1, and is
             // measured from (10, 0). A line of no length becomes a dot.
             float t = length2 > 0 ? ((px - x0) * dx + (py - y0) * dy) / length2 : 0;
             t = Clamp01(t);
             const float ex = px - (x0 + t * dx), ey = py - (y0 + t * dy);
             return ex * ex + ey * ey <= r * r;
         });
}

void Canvas::LinearGradient(float x, float y, float w, float h, const Rgba& from, const Rgba& to, bool vertical)
{
    Paint(x, y, x + w, y + h, [&](float px, float py, Rgba& out) {
        // Without this test the centres let in by the widened box would be painted with a mix
        // factor outside 0..1.
        if (px < x || px >= x + w || py < y || py >= y + h)
            return false;
        out = Rgba_Mix(from, to, vertical ? (py - y) / h : (px - x) / w);
        return true;
    });
}

void Canvas::RadialGradient(float cx, float cy, float r, const Rgba& inner, const Rgba& outer)
{
    Paint(cx - r, cy - r, cx + r, cy + r, [&](float px, float py, Rgba& out) {
        const float d = std::sqrt((px - cx) * (px - cx) + (py - cy) * (py - cy)) / r;
        if (d > 1)
            return false;
        out = Rgba_Mix(inner, outer, d);
        return true;
    });
}

void Canvas::Noise(float x, float y, float w, float h, const Rgba& c, float amount, float cell, uint64_t seed)
{
    Paint(x, y, x + w, y + h, [&](float px, float py, Rgba& out) {
        if (px < x || px >= x + w || py < y || py >= y + h)
            return false;
        // The noise is sampled at canvas coordinates, so the pattern does not move with the
        // rectangle, and two adjoining rectangles with the same cell and seed continue each other.
        out = Rgba_Alpha(c, c.a * amount * Noise_Value(px, py, cell, seed));
        return true;
    });
}

void Canvas::Clear(float x, float y, float w, float h)
{
    const int32_t x0 = std::max(0, int32_t(x * kScale)), y0 = std::max(0, int32_t(y * kScale));
    const int32_t x1 = std::min(m_sw, int32_t((x + w) * kScale)), y1 = std::min(m_sh, int32_t((y + h) * kScale));
    for (int32_t sy = y0; sy < y1; ++sy)
        std::fill(m_samples.begin() + (size_t(sy) * size_t(m_sw) + size_t(x0)) * 4,
                  m_samples.begin() + (size_t(sy) * size_t(m_sw) + size_t(std::max(x0, x1))) * 4, 0.0f);
}

// Masks only what has been painted so far; shapes drawn afterwards are not cut.
void Canvas::Keep(const std::function<bool(float x, float y)>& inside)
{
    for (int32_t sy = 0; sy < m_sh; ++sy) {
        for (int32_t sx = 0; sx < m_sw; ++sx) {
            if (!inside((float(sx) + 0.5f) / kScale, (float(sy) + 0.5f) / kScale))
                std::fill_n(&m_samples[(size_t(sy) * size_t(m_sw) + size_t(sx)) * 4], 4, 0.0f);
        }
    }
}

std::vector<uint32_t> Canvas::Resolve() const
{
    std::vector<uint32_t> pixels(size_t(m_width) * size_t(m_height));
    constexpr float kCount = kScale * kScale;
    for (int32_t y = 0; y < m_height; ++y) {
        for (int32_t x = 0; x < m_width; ++x) {
            float sum[4] = {0, 0, 0, 0};
            for (int32_t sy = 0; sy < kScale; ++sy) {
                const float* row = &m_samples[((size_t(y) * kScale + size_t(sy)) * size_t(m_sw) + size_t(x) * kScale) * 4];
                // One row of the pixel holds four subsamples of four floats, so the low two bits
                // of k pick the channel.
                for (int32_t k = 0; k < kScale * 4; ++k)
                    sum[k & 3] += row[k];
            }
            // The colour is divided by the summed alpha, not by 16, so empty subsamples thin the
            // pixel without darkening it. One opaque red subsample of 16 gives full red with alpha
            // 1/16, stored as 16.
            const float a = sum[3] / kCount;
            // Back to straight alpha.
            const Rgba c = a > 0 ? Rgba{sum[0] / sum[3], sum[1] / sum[3], sum[2] / sum[3], a} : Rgba{};
            pixels[size_t(y) * size_t(m_width) + size_t(x)] = Rgba_ToWord(c);
        }
    }
    return pixels;
}

// A xorshift generator: a state of zero would stay zero forever, which is why the constructor
// replaces a zero seed. The multiplication scrambles only the output, and the top 24 bits fit a
// float exactly, so the result stays below 1.
float ArtRandom::Next()
{
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return float((state * 0x2545F4914F6CDD1Dull) >> 40) / float(1 << 24);
}

namespace {

// The value at a grid corner depends on nothing but its coordinates and the seed, so neighbouring
// cells agree on the corners they share.
float Lattice(int32_t x, int32_t y, uint64_t seed)
{
    uint64_t h = seed ^ (uint64_t(uint32_t(x)) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(uint32_t(y)) * 0xC2B2AE3D27D4EB4Full);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return float(h >> 40) / float(1 << 24);
}

} // namespace

float Noise_Value(float x, float y, float cell, uint64_t seed)
{
    const float fx = x / cell, fy = y / cell;
    // Floor, not truncation, keeps the fraction in 0..1 left of and above the origin: -0.5 lies in
    // cell -1 with fraction 0.5.
    const int32_t ix = int32_t(std::floor(fx)), iy = int32_t(std::floor(fy));
    float tx = fx - float(ix), ty = fy - float(iy);
    // Smoothstep flattens the slope at cell borders so the grid does not show as creases: 0.25
    // becomes 0.15625.
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    const float a = Lattice(ix, iy, seed), b = Lattice(ix + 1, iy, seed);
    const float c = Lattice(ix, iy + 1, seed), d = Lattice(ix + 1, iy + 1, seed);
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

void Image_Outline(std::vector<uint32_t>& pixels, int32_t width, int32_t height, float darken)
{
    // Neighbours are read from a copy; otherwise a freshly written outline pixel would count as
    // opaque for the next one and the outline would spread.
    const std::vector<uint32_t> source = pixels;
    const auto opaque = [&](int32_t x, int32_t y) {
        return x >= 0 && y >= 0 && x < width && y < height && (source[size_t(y) * size_t(width) + size_t(x)] >> 24) >= 128;
    };
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            if (opaque(x, y))
                continue;
            // The first opaque neighbour wins, in the order left, right, above, below. Diagonal
            // ones do not count.
            static const int32_t kAround[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
            for (const auto& d : kAround) {
                if (!opaque(x + d[0], y + d[1]))
                    continue;
                Rgba edge = Rgba_Shade(Rgba_FromWord(source[size_t(y + d[1]) * size_t(width) + size_t(x + d[0])]), darken);
                // The neighbour may itself be partly transparent, but the outline is solid.
                edge.a = 1;
                pixels[size_t(y) * size_t(width) + size_t(x)] = Rgba_ToWord(edge);
                break;
            }
        }
    }
}

void Image_BoxBlur(std::vector<uint32_t>& pixels, int32_t width, int32_t height, int32_t radius)
{
    if (radius <= 0)
        return;
    // Averaging premultiplied values keeps the hidden colour of transparent pixels from bleeding
    // into their neighbours.
    std::vector<float> channels(pixels.size() * 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const Rgba c = Rgba_FromWord(pixels[i]);
        channels[i * 4] = c.r * c.a, channels[i * 4 + 1] = c.g * c.a, channels[i * 4 + 2] = c.b * c.a;
        channels[i * 4 + 3] = c.a;
    }
    // A box blur splits into a row pass and a column pass, so each pixel reads two short lines
    // instead of a whole square. Results go to a separate buffer because later pixels still need
    // the unblurred values.
    const auto pass = [&](bool horizontal) {
        std::vector<float> out(channels.size());
        const int32_t lines = horizontal ? height : width, length = horizontal ? width : height;
        for (int32_t line = 0; line < lines; ++line) {
            for (int32_t i = 0; i < length; ++i) {
                float sum[4] = {0, 0, 0, 0};
                int32_t count = 0;
                // The window is cut at the image's edges and the sum divided by what is left: with
                // radius 2, the first pixel averages three pixels, so borders do not fade.
                for (int32_t k = std::max(0, i - radius); k <= std::min(length - 1, i + radius); ++k, ++count) {
                    const size_t at = horizontal ? size_t(line) * size_t(width) + size_t(k) : size_t(k) * size_t(width) + size_t(line);
                    for (int32_t ch = 0; ch < 4; ++ch)
                        sum[ch] += channels[at * 4 + size_t(ch)];
                }
                const size_t at = horizontal ? size_t(line) * size_t(width) + size_t(i) : size_t(i) * size_t(width) + size_t(line);
                for (int32_t ch = 0; ch < 4; ++ch)
                    out[at * 4 + size_t(ch)] = sum[ch] / float(count);
            }
        }
        channels.swap(out);
    };
    pass(true);
    pass(false);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const float a = channels[i * 4 + 3];
        pixels[i] = Rgba_ToWord(a > 0 ? Rgba{channels[i * 4] / a, channels[i * 4 + 1] / a, channels[i * 4 + 2] / a, a}
                                      : Rgba{});
    }
}

} // namespace datafile::gen
