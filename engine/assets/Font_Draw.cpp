// Drawing one line of text with a font: each glyph of a bitmap or font-file font is one textured quad in the
// vertex batch covering the glyph's image and a border of one texel. A font-file glyph that could not get a cell
// of the glyph cache is not drawn this time (it still advances). A sprite font draws each glyph's frame through the
// sprite (no kerning; a space only advances); once its sprite is gone it draws nothing.
#include "assets/CFontTQ.h"

#include "assets/CSprite.h"
#include "assets/Sprite_Table.h"
#include "assets/TexturePages.h"
#include "render/Colour.h"
#include "render/GPU_Builtins.h"
#include "render/GR_Batch.h"
#include "render/GR_DrawState.h"
#include "render/GR_TexturedQuads.h"

#include <cmath>
#include <cstring>

namespace {

// Radians in one degree, so an angle of 90 becomes about 1.5708 before sin and cos are taken.
constexpr float kDegreesToRadians = 0.017453292f;
// In degrees, as it is compared with the angle before conversion. An angle of 0.0005 counts as
// upright, while a full turn of 360 does not and goes through the rotated path.
constexpr float kUnrotated = 0.001f;

// What turns a glyph's texel position into texture coordinates. It is fetched once per line and
// shared by the quads of that line.
struct GlyphPage {
    GPUTexture* texture;
    float texelWidth, texelHeight;
    int32_t entryX, entryY; // the page entry's place on the page (0, 0 without one)
};

// Writes out only when it returns true, so a caller has to leave without drawing on false. A
// negative page id is turned away before the page lookup.
bool PageOf(const CFontTQ* font, GlyphPage* out)
{
    const int32_t page = font->TexturePageId();
    const TexturePage* row = page >= 0 ? GR_Texture_Get(page, false, false, false, true) : nullptr;
    if (!row || !row->texture)
        return false;
    *out = {row->texture, row->texelWidth, row->texelHeight, font->pageEntry ? font->pageEntry->x : 0,
            font->pageEntry ? font->pageEntry->y : 0};
    return true;
}

// Extra margin around a glyph's image in an SDF font. The drawers subtract it from the glyph's
// offsets: with a spread of 8 and an offset of 2, the quad begins at 2 - 8 - 1 = -7 from the pen
// at scale 1.
float Pad(const CFontTQ* font)
{
    return font->IsSDF() ? float(font->sdfSpread) : 0.0f;
}

// False for a glyph with no area, and for one in a glyph cache font whose x and y are both -1, the
// mark of having no cell. Callers skip only the quad on false and still apply the shift, so the
// rest of the line keeps its place.
bool Drawable(const CFontTQ* font, const FontGlyph* glyph)
{
    return int32_t(glyph->w) * glyph->h > 0 && !(font->HasGlyphCache() && glyph->x == -1 && glyph->y == -1);
}

// The glyph's quad onto four corners (top-left, top-right, bottom-right, bottom-left); false when the batch gave
// no vertices.
bool Quad(const GlyphPage& page, const FontGlyph* glyph, const QuadCorner corners[4], const uint32_t colours[4])
{
    auto* v = static_cast<VertexTCP*>(GR_Batch_Alloc(kBatchQuads, page.texture, kFormatTCP, 4));
    if (!v)
        return false;
    // The coordinates reach one texel beyond the image on each side. With entryX 100, x 20 and w
    // 10 they run from texel 119 to texel 131, which is 12 texels or w + 2. The callers size their
    // corners with the same w + 2 and h + 2, so a change to the border has to be made in both
    // places.
    const float u0 = float(page.entryX + glyph->x - 1) * page.texelWidth;
    const float v0 = float(page.entryY + glyph->y - 1) * page.texelHeight;
    const float u1 = float(page.entryX + glyph->x + glyph->w + 1) * page.texelWidth;
    const float v1 = float(page.entryY + glyph->y + glyph->h + 1) * page.texelHeight;
    const float z = GR_GetDrawDepth();
    // The colours follow the same corner order as the positions, and GradientColours fills its
    // output in that order too.
    v[0] = VertexTCP{u0, v0, colours[0], corners[0].x, corners[0].y, z};
    v[1] = VertexTCP{u1, v0, colours[1], corners[1].x, corners[1].y, z};
    v[2] = VertexTCP{u1, v1, colours[2], corners[2].x, corners[2].y, z};
    v[3] = VertexTCP{u0, v1, colours[3], corners[3].x, corners[3].y, z};
    return true;
}

bool AxisQuad(const GlyphPage& page, const FontGlyph* glyph, float left, float top, float right, float bottom,
              const uint32_t colours[4])
{
    const QuadCorner corners[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    return Quad(page, glyph, corners, colours);
}

// The four corner colours of a quad, copied (GR_Quad_CornerColours keeps them only until its next call).
struct Colours {
    uint32_t c[4];
    Colours(uint32_t colour, float alpha) { std::memcpy(c, GR_Quad_CornerColours(colour, alpha), sizeof c); }
};

// Walks a line as the drawers do: the kerning after the previous glyph, then the glyph; a character without a
// glyph forgets the previous one. visit(character, glyph or null, kerning) returns false to end the line.
template <typename Visit>
void WalkLine(CFontTQ* font, const uint32_t* line, Visit visit)
{
    const FontGlyph* previous = nullptr;
    // A null line is treated like an empty one, and a zero character ends the line.
    for (const uint32_t* c = line; c && *c; ++c) {
        FontGlyph* glyph = font->GetGlyph(*c, true);
        // The previous glyph is read here after the next GetGlyph call, so a lookup must not move
        // or free a glyph returned just before it. The first glyph, and one that follows a
        // character without a glyph, gets a kerning of 0.
        const int32_t kerning = glyph && previous ? font->Kerning(previous->character, glyph) : 0;
        // Visitors return false when the batch gave no vertices, which drops the rest of the line.
        // For a missing glyph they return true, so the walk goes on.
        if (!visit(*c, glyph, kerning))
            return;
        previous = glyph;
    }
}

// A point at local offset (u along the line, v down) from the pen of a rotated line.
struct RotatedPen {
    float x, y, s, c;
    // A positive angle turns the line up the screen, since y grows downwards. At 90 degrees s is 1
    // and c is 0, so At(10, 0) gives (x, y - 10) and At(0, 5) gives (x + 5, y).
    QuadCorner At(float u, float v) const { return {x + u * c + v * s, y - u * s + v * c}; }
    void MoveBy(float u, float v)
    {
        const QuadCorner to = At(u, v);
        x = to.x;
        y = to.y;
    }
    // MoveBy with v at 0, for stepping along the line by a kerning or a shift.
    void Move(float u)
    {
        x += u * c;
        y -= u * s;
    }
};

// The gradient position of a run over a line of width W: 0 for a line of no width.
float GradientAt(float position, float width)
{
    return width != 0.0f ? position / width : 0.0f;
}

// c1 to c4 are the corners of the whole line: top-left, top-right, bottom-right, bottom-left. The
// top edge blends c1 to c2 and the bottom edge c4 to c3, which is why c4 comes first in the last
// two merges. One glyph's t1 is the next one's t0, so the colours meet without a step.
void GradientColours(uint32_t out[4], uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float t0, float t1)
{
    out[0] = Colour_Merge(int32_t(c1), int32_t(c2), t0);
    out[1] = Colour_Merge(int32_t(c1), int32_t(c2), t1);
    out[2] = Colour_Merge(int32_t(c4), int32_t(c3), t1);
    out[3] = Colour_Merge(int32_t(c4), int32_t(c3), t0);
}

// A glyph through the part-drawing routines: relative to the page entry, or on the page itself.
void DrawGlyphPart(const CFontTQ* font, const FontGlyph* glyph, float x, float y, float xScale, float yScale,
                   float angle, const uint32_t colours[4], float alpha)
{
    // The same border of one texel as in Quad, but the entry's x and y are not added, because the
    // page entry itself is handed over. The angle is in radians here, whereas the sprite calls in
    // this file are given degrees.
    const float left = float(glyph->x - 1), top = float(glyph->y - 1);
    const float width = float(glyph->w + 2), height = float(glyph->h + 2);
    if (font->pageEntry)
        GR_Texture_DrawGeneralTPE(font->pageEntry, left, top, width, height, x, y, xScale, yScale, angle, colours,
                                  alpha);
    else
        GR_Texture_DrawGeneral(font->texturePage, left, top, width, height, x, y, xScale, yScale, angle, colours,
                               alpha);
}

// Looked up by index for each line drawn, so no sprite pointer is held between draws. The result
// can be null and every caller tests it.
const CSprite* SpriteOf(const CFontTQ* font)
{
    return Sprite_Data(font->spriteIndex);
}

// Walks a sprite font's line: characters without a glyph are skipped; visit(glyph) for the others.
template <typename Visit>
void WalkSpriteLine(CFontTQ* font, const uint32_t* line, Visit visit)
{
    for (const uint32_t* c = line; c && *c; ++c) {
        // The space flag comes from the character stored in the glyph found. A character without a
        // glyph moves nothing, as the visitor is not called for it.
        if (const FontGlyph* glyph = font->GetGlyph(*c, false))
            visit(glyph, glyph->character == 32);
    }
}

} // namespace

// Draws at the font's own scale, unrotated and in one colour. The ascender offset lifts the whole
// line once, and after that only x changes from glyph to glyph.
void CFontTQ::Draw(float x, float y, const uint32_t* line, uint32_t colour, float alpha)
{
    const float top0 = y - float(ascenderOffset) * scaleY;
    if (spriteIndex >= 0) {
        if (const CSprite* sprite = SpriteOf(this)) {
            WalkSpriteLine(this, line, [&](const FontGlyph* glyph, bool space) {
                // In a sprite font the glyph's w holds the frame to draw, not a width.
                if (!space)
                    sprite->Draw(float(glyph->w), x + float(glyph->offset) * scaleX,
                                 top0 + float(glyph->yoffset) * scaleY, scaleX, scaleY, 0.0f, colour, alpha);
                x += float(glyph->shift) * scaleX;
            });
        }
        return;
    }
    GlyphPage page;
    if (!PageOf(this, &page))
        return;
    const Colours colours(colour, alpha);
    const float pad = Pad(this);
    WalkLine(this, line, [&](uint32_t, const FontGlyph* glyph, int32_t kerning) {
        if (!glyph)
            return true;
        // Kerning has to go in before the quad, because it shifts this glyph against the previous
        // one. The shift goes in afterwards and places the next glyph. With x 100, kerning -1,
        // offset 2, w 10, no padding and a scale of 1, the quad spans 100 to 112.
        x += float(kerning) * scaleX;
        if (Drawable(this, glyph)) {
            const float left = x + (float(glyph->offset) - pad) * scaleX - 1.0f;
            const float top = top0 + (float(glyph->yoffset) - pad) * scaleY - 1.0f;
            if (!AxisQuad(page, glyph, left, top, left + float(glyph->w + 2) * scaleX,
                          top + float(glyph->h + 2) * scaleY, colours.c))
                return false;
        }
        x += float(glyph->shift) * scaleX;
        return true;
    });
}

// Spreads four corner colours over the line as a whole. The width is measured up front because
// each glyph's share of the gradient is its position divided by the full width. The position
// starts at 0 and is kept apart from x, which begins wherever the caller puts the line.
void CFontTQ::DrawColour(float x, float y, const uint32_t* line, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                         float alpha)
{
    float top0 = y - float(ascenderOffset) * scaleY;
    const auto width = float(TextWidth(line, 0.0f));
    float position = 0.0f;
    if (spriteIndex >= 0) {
        const CSprite* sprite = SpriteOf(this);
        if (!sprite)
            return;
        // DrawGeneral is given the frame from its corner (0, 0), so the sprite's origin is taken
        // off here by hand. Sprite Draw applies the origin itself, so the plain drawer has no such
        // step.
        x -= float(sprite->xoffset) * scaleX;
        top0 -= float(sprite->yoffset) * scaleY;
        WalkSpriteLine(this, line, [&](const FontGlyph* glyph, bool space) {
            const float advance = float(glyph->shift) * scaleX;
            if (!space) {
                uint32_t colours[4];
                GradientColours(colours, c1, c2, c3, c4, GradientAt(position, width),
                                GradientAt(position + advance, width));
                sprite->DrawGeneral(float(glyph->w), 0, 0, float(sprite->width), float(sprite->height),
                                    x + float(glyph->offset) * scaleX, top0 + float(glyph->yoffset) * scaleY, scaleX,
                                    scaleY, 0.0f, colours, alpha);
            }
            x += advance;
            // Spaces move the gradient on as well, so the colour of a later glyph matches its
            // place in the line.
            position += advance;
        });
        return;
    }
    const float pad = Pad(this);
    const float xScale = pageEntry ? scaleX : 1.0f, yScale = pageEntry ? scaleY : 1.0f;
    WalkLine(this, line, [&](uint32_t, const FontGlyph* glyph, int32_t kerning) {
        if (!glyph)
            return true;
        x += float(kerning) * scaleX;
        const float advance = float(glyph->shift) * scaleX;
        if (Drawable(this, glyph)) {
            uint32_t colours[4];
            GradientColours(colours, c1, c2, c3, c4, GradientAt(position, width),
                            GradientAt(position + advance, width));
            DrawGlyphPart(this, glyph, x + float(glyph->offset) - pad - 1.0f,
                          top0 + float(glyph->yoffset) - pad - 1.0f, xScale, yScale, 0.0f, colours, alpha);
        }
        x += advance;
        position += advance;
        // DrawGlyphPart reports no failure, so unlike the batch drawers this visitor never ends
        // the line early.
        return true;
    });
}

void CFontTQ::DrawWithEffects(float x, float y, const uint32_t* line, uint32_t colour, float alpha,
                              float charSpacing, float spaceSpacing, bool ascenderAlign)
{
    // With ascenderAlign the line moves by what the line height leaves above the ascender, less
    // the ascender offset. A line height of 24, an ascender of 18 and an offset of 2 give 4 at
    // scale 1. Without it y is taken as it stands and the ascender offset plays no part.
    float top0 = ascenderAlign ? y + float(lineHeight - ascender - ascenderOffset) * scaleY : y;
    if (spriteIndex >= 0) {
        const CSprite* sprite = SpriteOf(this);
        if (!sprite)
            return;
        // The frame's top-left, not its origin, lands at the pen.
        x += float(sprite->xoffset) * scaleX;
        top0 += float(sprite->yoffset) * scaleY;
        WalkSpriteLine(this, line, [&](const FontGlyph* glyph, bool space) {
            if (!space)
                sprite->Draw(float(glyph->w), x + float(glyph->offset) * scaleX, top0 + float(glyph->yoffset) * scaleY,
                             scaleX, scaleY, 0.0f, colour, alpha);
            // The two spacings are added unscaled, and a space gets both. With a shift of 8 at
            // scale 1, a charSpacing of 2 and a spaceSpacing of 5, a space moves the pen by 15.
            x += float(glyph->shift) * scaleX + charSpacing + (space ? spaceSpacing : 0.0f);
        });
        return;
    }
    GlyphPage page;
    if (!PageOf(this, &page))
        return;
    const Colours colours(colour, alpha);
    const float pad = Pad(this);
    WalkLine(this, line, [&](uint32_t character, const FontGlyph* glyph, int32_t kerning) {
        if (glyph) {
            x += float(kerning) * scaleX;
            if (Drawable(this, glyph)) {
                const float left = x + (float(glyph->offset) - pad) * scaleX - 1.0f;
                const float top = top0 + float(glyph->yoffset) - pad - 1.0f;
                if (!AxisQuad(page, glyph, left, top, left + float(glyph->w + 2) * scaleX,
                              top + float(glyph->h + 2) * scaleY, colours.c))
                    return false;
            }
            x += float(glyph->shift) * scaleX;
        }
        // Outside the glyph test on purpose of the spacing rule: a character without a glyph still
        // takes charSpacing, and a space without one takes spaceSpacing too. On a sprite font such
        // characters add nothing, because WalkSpriteLine skips them.
        x += charSpacing;
        if (character == 32)
            x += spaceSpacing;
        return true;
    });
}

// sx and sy are the whole scale here, as the font's scaleX and scaleY are not read. Sprite fonts
// are handed on before the page is looked up, since they draw through their sprite.
void CFontTQ::DrawTransformed(float x, float y, const uint32_t* line, float sx, float sy, float angle,
                              uint32_t colour, float alpha)
{
    if (spriteIndex >= 0) {
        DrawSpriteTransformed(x, y, line, sx, sy, angle, colour, alpha);
        return;
    }
    GlyphPage page;
    if (!PageOf(this, &page))
        return;
    const Colours colours(colour, alpha);
    const float pad = Pad(this);
    if (std::fabs(angle) < kUnrotated) {
        const float top0 = y - float(ascenderOffset) * sy;
        WalkLine(this, line, [&](uint32_t, const FontGlyph* glyph, int32_t kerning) {
            if (!glyph)
                return true;
            x += float(kerning) * sx;
            if (Drawable(this, glyph)) {
                // The border and the padding are scaled with the offset, so the image itself lands
                // exactly at its offset. With x 100, sx 2, offset 3, w 10 and no padding, left is
                // 104, the quad is 24 wide, and the image begins one scaled texel in, at 106.
                const float left = x + (float(glyph->offset) - 1.0f - pad) * sx;
                const float top = top0 + (float(glyph->yoffset) - pad - 1.0f) * sy;
                if (!AxisQuad(page, glyph, left, top, left + float(glyph->w + 2) * sx,
                              top + float(glyph->h + 2) * sy, colours.c))
                    return false;
            }
            x += float(glyph->shift) * sx;
            return true;
        });
        return;
    }
    const float a = angle * kDegreesToRadians, s = std::sin(a), c = std::cos(a);
    // The pen starts at the point that At(0, -ascenderOffset * sy) would give from (x, y), so the
    // lift follows the rotation. At 90 degrees with an offset of 4 and sy 1 it starts at (x - 4,
    // y).
    RotatedPen pen{x - float(ascenderOffset) * sy * s, y - float(ascenderOffset) * sy * c, s, c};
    WalkLine(this, line, [&](uint32_t, const FontGlyph* glyph, int32_t kerning) {
        if (!glyph)
            return true;
        pen.Move(float(kerning) * sx);
        if (Drawable(this, glyph)) {
            const float u = (float(glyph->offset) - pad - 1.0f) * sx, v = (float(glyph->yoffset) - pad - 1.0f) * sy;
            const float w = float(glyph->w + 2) * sx, h = float(glyph->h + 2) * sy;
            // All four corners go through the pen, so glyph and baseline turn together by the same
            // sine and cosine.
            const QuadCorner corners[4] = {pen.At(u, v), pen.At(u + w, v), pen.At(u + w, v + h), pen.At(u, v + h)};
            if (!Quad(page, glyph, corners, colours.c))
                return false;
        }
        pen.Move(float(glyph->shift) * sx);
        return true;
    });
}

// Combines the rotated pen with the line-wide gradient. There is no separate upright path: at
// angle 0 the sine is 0 and the cosine 1, and the pen just moves along x.
void CFontTQ::DrawTransformedColour(float x, float y, const uint32_t* line, float sx, float sy, float angle,
                                    uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    const float a = angle * kDegreesToRadians, s = std::sin(a), c = std::cos(a);
    RotatedPen pen{x - float(ascenderOffset) * sy * s, y - float(ascenderOffset) * sy * c, s, c};
    const auto width = float(TextWidth(line, 0.0f));
    float position = 0.0f;
    if (spriteIndex >= 0) {
        const CSprite* sprite = SpriteOf(this);
        if (!sprite)
            return;
        // The origin is taken off along the rotated axes, because DrawGeneral is given the frame's
        // corner rather than its origin.
        pen.MoveBy(-float(sprite->xoffset) * sx, -float(sprite->yoffset) * sy);
        WalkSpriteLine(this, line, [&](const FontGlyph* glyph, bool space) {
            if (!space) {
                const float advance = float(glyph->shift) * scaleX;
                uint32_t colours[4];
                GradientColours(colours, c1, c2, c3, c4, GradientAt(position, width),
                                GradientAt(position + advance, width));
                const QuadCorner at = pen.At(float(glyph->offset) * sx, float(glyph->yoffset) * sy);
                sprite->DrawGeneral(float(glyph->w), 0, 0, float(sprite->width), float(sprite->height), at.x, at.y,
                                    sx, sy, angle, colours, alpha);
                position += advance;
            }
            pen.Move(float(glyph->shift) * sx);
        });
        return;
    }
    const float pad = Pad(this);
    WalkLine(this, line, [&](uint32_t, const FontGlyph* glyph, int32_t kerning) {
        if (!glyph)
            return true;
        pen.Move(float(kerning) * sx);
        // The gradient's advance uses the font's scaleX, as in DrawColour, because the width it is
        // divided by was measured without sx. The pen moves by sx instead, so stretching the line
        // does not alter its colours.
        const float advance = float(glyph->shift) * scaleX;
        if (Drawable(this, glyph)) {
            uint32_t colours[4];
            GradientColours(colours, c1, c2, c3, c4, GradientAt(position, width),
                            GradientAt(position + advance, width));
            const QuadCorner at = pen.At((float(glyph->offset) - pad - 1.0f) * sx,
                                         (float(glyph->yoffset) - pad - 1.0f) * sy);
            // Passes the angle in radians, while the sprite branch above passes it in degrees.
            DrawGlyphPart(this, glyph, at.x, at.y, sx, sy, a, colours, alpha);
        }
        pen.Move(float(glyph->shift) * sx);
        position += advance;
        return true;
    });
}

// The sprite font half of DrawTransformed. It uses sprite Draw, which applies the origin itself,
// so the pen needs no correction like the one in DrawTransformedColour.
void CFontTQ::DrawSpriteTransformed(float x, float y, const uint32_t* line, float sx, float sy, float angle,
                                    uint32_t colour, float alpha)
{
    const CSprite* sprite = SpriteOf(this);
    if (!sprite)
        return;
    if (std::fabs(angle) < kUnrotated) {
        const float top0 = y - float(ascenderOffset) * sy;
        WalkSpriteLine(this, line, [&](const FontGlyph* glyph, bool space) {
            if (!space)
                sprite->Draw(float(glyph->w), x + float(glyph->offset) * sx, top0 + float(glyph->yoffset) * sy, sx,
                             sy, angle, colour, alpha);
            x += float(glyph->shift) * sx;
        });
        return;
    }
    const float a = angle * kDegreesToRadians, s = std::sin(a), c = std::cos(a);
    RotatedPen pen{x - float(ascenderOffset) * sy * s, y - float(ascenderOffset) * sy * c, s, c};
    WalkSpriteLine(this, line, [&](const FontGlyph* glyph, bool space) {
        if (!space) {
            // The pen turns only the place of the frame. The sprite is turned by the angle passed
            // to Draw, so both have to come from the same value.
            const QuadCorner at = pen.At(float(glyph->offset) * sx, float(glyph->yoffset) * sy);
            sprite->Draw(float(glyph->w), at.x, at.y, sx, sy, angle, colour, alpha);
        }
        pen.Move(float(glyph->shift) * sx);
    });
}
