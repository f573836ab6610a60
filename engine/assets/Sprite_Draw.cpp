// Sprite drawing: the nine ways a sprite reaches the screen. Each picks the frame, culls against the view where it
// says so, and hands the frame to its kind's path: the nine-slice path when the sprite's nine-slice settings are
// enabled, else the textured quads of the renderer. Vector sprites take their own path (Sprite_DrawVector.cpp).
// Skeleton sprites are drawn by the skeletal animation, which stands above the sprites (Sprite_Skeleton.h), posed at
// the unfloored image and never culled; the stretched, tiled and corner draws draw nothing for them, whose frame
// index names no page.
//
// A failure is never a script error: a line on the debug console names the sprite and nothing is drawn. Only the
// draws that cannot take nine-slice settings refuse such a sprite with a script error.
#include "assets/CSprite.h"

#include "assets/NineSlice.h"
#include "assets/Sprite_Skeleton.h"
#include "core/Console.h"
#include "core/Profiler_Scope.h"
#include "core/Runtime_Error.h"
#include "render/GPU_Builtins.h"
#include "render/GR_Batch.h"
#include "render/GR_TexturedQuads.h"
#include "render/Matrix4.h"
#include "render/StateManagerM.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kDegreesToRadians = 3.1415927f / 180.0f;
constexpr uint32_t kWhite = 0xFFFFFFFF;

// The numbered lines of a draw whose quad routine refused: entry path, page path.
struct Failure {
    const char* entry;
    const char* page;
};

constexpr Failure kDrawFailure{"Error attempting to draw sprite %s\n", "Error attempting to draw sprite %s\n"};
constexpr Failure kInstanceFailure{"Error attempting to draw sprite (3) %s\n",
                                   "Error attempting to draw sprite (4) %s\n"};
constexpr Failure kPosFailure{"Error attempting to draw sprite (5) %s\n", "Error attempting to draw sprite (5) %s\n"};
constexpr Failure kPlainFailure{"Error attempting to draw sprite (7) %s\n", "Error attempting to draw sprite (6) %s\n"};
constexpr Failure kSimpleFailure{"Error attempting to draw sprite (9) %s\n",
                                 "Error attempting to draw sprite (8) %s\n"};
constexpr Failure kStretchedFailure{"Error attempting to draw sprite (10) %s\n",
                                    "Error attempting to draw sprite (11) %s\n"};
constexpr Failure kPartFailure{"Error attempting to draw sprite (12) %s\n",
                               "Error attempting to draw sprite (13) %s\n"};
constexpr Failure kGeneralFailure{"Error attempting to draw sprite (14) %s\n",
                                  "Error attempting to draw sprite (15) %s\n"};
constexpr Failure kTiledFailure{"Error attempting to draw sprite (16) %s\n",
                                "Error attempting to draw sprite (17) %s\n"};

const char* NameOf(const CSprite* sprite)
{
    return sprite->name ? sprite->name : "";
}

// The frame's bitmap path: its entry (null with a line when the frame has none) or, without entries, its page.
// False when there is nothing to draw.
bool BitmapFrame(const CSprite* sprite, int32_t frame, TexturePageEntry** entry, int32_t* page)
{
    *entry = nullptr;
    *page = -1;
    if (sprite->frames) {
        *entry = sprite->FrameEntry(frame);
        if (!*entry) {
            g_DebugConsole.Output("Error: Texture page for %s is not loaded\n", NameOf(sprite));
            return false;
        }
        return true;
    }
    *page = sprite->FramePage(frame);
    return true;
}

// The quad routine's answer: a refusal prints the line of its path.
void Drawn(const CSprite* sprite, bool drawn, const Failure& failure, bool entryPath)
{
    if (!drawn)
        g_DebugConsole.Output(entryPath ? failure.entry : failure.page, NameOf(sprite));
}

bool RefuseNineSlice(const CSprite* sprite)
{
    if (!sprite->NineSliceEnabled())
        return false;
    Runtime_Error("This function can't be used to draw sprites that have nine-slice drawing enabled");
    return true;
}

// Culling is off with gpu_set_sprite_cull(false).
bool CulledAway(float x, float y, float radius)
{
    if (GR_SpriteCullOff())
        return false;
    return !GR_IsSphereVisible(x, y, GR_GetDrawDepth(), radius, true);
}

float LargerScale(float xScale, float yScale)
{
    return std::max(std::fabs(xScale), std::fabs(yScale));
}

// A frame scaled, rotated and coloured: culled with the radius at the larger scale.
void DrawFrame(const CSprite* sprite, int32_t frame, float x, float y, float xScale, float yScale, float angle,
               uint32_t colour, float alpha, const Failure& failure)
{
    if (CulledAway(x, y, float(sprite->cullRadius) * LargerScale(xScale, yScale)))
        return;
    if (sprite->IsVector()) {
        sprite->DrawVector(frame, float(sprite->xoffset), float(sprite->yoffset), x, y, xScale, yScale, angle, colour,
                           alpha);
        return;
    }
    if (sprite->NineSliceEnabled()) {
        sprite->nineSlice->Draw(x, y, float(sprite->width) * xScale, float(sprite->height) * yScale, angle, colour,
                                alpha, frame, sprite, false);
        return;
    }
    TexturePageEntry* entry;
    int32_t page;
    if (!BitmapFrame(sprite, frame, &entry, &page))
        return;
    const float radians = angle * kDegreesToRadians;
    const float ox = float(sprite->xoffset), oy = float(sprite->yoffset);
    Drawn(sprite,
          entry ? GR_Texture_DrawTPE(entry, ox, oy, x, y, xScale, yScale, radians, colour, alpha)
                : GR_Texture_Draw(page, ox, oy, x, y, xScale, yScale, radians, colour, alpha),
          failure, entry != nullptr);
}

// A frame unscaled, unrotated and white in the draw alpha, its origin taken off.
void DrawFrameSimple(const CSprite* sprite, int32_t frame, int32_t nineSliceFrame, float x, float y,
                     const Failure& failure)
{
    if (CulledAway(x, y, float(sprite->cullRadius)))
        return;
    if (sprite->IsVector()) {
        sprite->DrawVector(frame, float(sprite->xoffset), float(sprite->yoffset), x, y, 1, 1, 0, kWhite, 1);
        return;
    }
    if (sprite->NineSliceEnabled()) {
        sprite->nineSlice->Draw(x, y, float(sprite->width), float(sprite->height), 0, kWhite, 1, nineSliceFrame,
                                sprite, false);
        return;
    }
    TexturePageEntry* entry;
    int32_t page;
    if (!BitmapFrame(sprite, frame, &entry, &page))
        return;
    const float left = x - float(sprite->xoffset), top = y - float(sprite->yoffset);
    Drawn(sprite, entry ? GR_Texture_DrawSimpleTPE(entry, left, top) : GR_Texture_DrawSimple(page, left, top),
          failure, entry != nullptr);
}

// One tiled axis: the first copy's place and the number of copies (one at the coordinate when not tiled).
void TileAxis(bool tiled, float at, float areaStart, float areaSize, float offset, float size, float* first,
              int32_t* copies)
{
    if (!tiled) {
        *first = at;
        *copies = 1;
        return;
    }
    float d = at - areaStart - offset;
    if (size > 0 && (d < 0 || d >= size))
        d = std::fmod(std::fmod(d, size) + size, size);
    *first = offset + areaStart + (d > 0 ? d - size : d);
    *copies = size > 0 ? int32_t(std::min(std::ceil(areaSize / size) + 1, 65536.0f)) : 1;
}

// Vector sprites repeat whole frames over the area, rows outer and columns inner.
void DrawTiledVector(const CSprite* sprite, int32_t frame, float x, float y, float xScale, float yScale, bool across,
                     bool down, const TileRegion& area, uint32_t colour, float alpha)
{
    if (xScale == 0 || yScale == 0)
        return;
    const float tw = std::fabs(xScale) * float(sprite->width), th = std::fabs(yScale) * float(sprite->height);
    const float ox = float(sprite->xoffset) * xScale + (xScale < 0 ? tw : 0);
    const float oy = float(sprite->yoffset) * yScale + (yScale < 0 ? th : 0);
    float firstX, firstY;
    int32_t columns, rows;
    TileAxis(across, x, area.left, area.width, ox, tw, &firstX, &columns);
    TileAxis(down, y, area.top, area.height, oy, th, &firstY, &rows);
    for (int32_t row = 0; row < rows; ++row) {
        for (int32_t column = 0; column < columns; ++column)
            sprite->DrawVector(frame, float(sprite->xoffset), float(sprite->yoffset), firstX + float(column) * tw,
                               firstY + float(row) * th, xScale, yScale, 0, colour, alpha);
    }
}

// A skeleton sprite's draw; false for any other kind.
bool DrawSkeleton(const CSprite* sprite, float image, float x, float y, float xScale, float yScale, float angle,
                  uint32_t colour, float alpha, CInstance* owner)
{
    if (sprite->kind != SPRITE_SKELETON)
        return false;
    if (const auto draw = Sprite_SkeletonHooks().draw; draw && sprite->skeleton)
        draw(sprite, image, x, y, xScale, yScale, angle, colour, alpha, owner);
    return true;
}

} // namespace

void CSprite::Draw(float image, float x, float y, float xScale, float yScale, float angle, uint32_t colour,
                   float alpha, CInstance* owner) const
{
    ProfilerScope section(PROFILE_SECTION, RS_SpriteDraw);
    if (numFrames < 1 || (sequence && image < 0))
        return;
    if (!DrawSkeleton(this, image, x, y, xScale, yScale, angle, colour, alpha, owner))
        DrawFrame(this, FrameOf(image), x, y, xScale, yScale, angle, colour, alpha, kDrawFailure);
}

bool CSprite::DrawUnder(GR_WorldQuadRun& run, int32_t image, float x, float y, uint32_t colour, float alpha,
                        const Matrix4& world) const
{
    if (kind == SPRITE_SKELETON || IsVector() || (nineSlice && nineSlice->enabled) || !frames || !run.batchTakes ||
        !GR_Batch_IsAffinePlacement(world))
        return false;
    ProfilerScope section(PROFILE_SECTION, RS_SpriteDraw);
    if (numFrames < 1 || (sequence && image < 0))
        return true;
    // A frame in range is its own frame; others wrap as the image would (as a float, where a large one rounds).
    const int32_t frame = image >= 0 && image < numFrames ? image : FrameOf(float(image));
    TexturePageEntry* entry = frame >= 0 && frame < framesLength ? frames[frame] : nullptr;
    if (!entry) {
        if (!run.view || GR_IsSphereVisibleUnder(x, y, run.z, float(cullRadius), world))
            g_DebugConsole.Output("Error: Texture page for %s is not loaded\n", NameOf(this));
        return true;
    }
    // The quad is culled by its corners once they are worked out.
    Drawn(this,
          GR_Texture_DrawTPEUnder(run, entry, float(xoffset), float(yoffset), x, y, colour, alpha, world,
                                  float(cullRadius)),
          kDrawFailure, true);
    return true;
}

void CSprite::DrawInstance(const InstanceDraw& d) const
{
    ProfilerScope section(PROFILE_SECTION, RS_SpriteDraw);
    if (numFrames >= 1 && !DrawSkeleton(this, d.image, d.x, d.y, d.xScale, d.yScale, d.angle, d.colour, d.alpha,
                                        d.owner))
        DrawFrame(this, FrameOf(d.image), d.x, d.y, d.xScale, d.yScale, d.angle, d.colour, d.alpha, kInstanceFailure);
}

void CSprite::DrawPlain(float image, float x, float y) const
{
    ProfilerScope section(PROFILE_SECTION, RS_SpriteDrawSimple);
    if (numFrames < 1 || (sequence && image < 0) || DrawSkeleton(this, image, x, y, 1, 1, 0, kWhite, 1, nullptr))
        return;
    const int32_t frame = FrameOf(image);
    DrawFrameSimple(this, frame, frame, x, y, kPlainFailure);
}

void CSprite::DrawInstanceSimple(float image, float x, float y, CInstance* owner) const
{
    ProfilerScope section(PROFILE_SECTION, RS_SpriteDrawSimple);
    if (numFrames < 1 || DrawSkeleton(this, image, x, y, 1, 1, 0, kWhite, 1, owner))
        return;
    // Toward zero for the image, where the others take the floor; the nine-slice path takes the floating remainder,
    // truncated after it was made non-negative.
    const double value = std::isfinite(image) ? double(image) : 0.0;
    double truncated = std::fmod(std::trunc(value), double(numFrames));
    if (truncated < 0)
        truncated += numFrames;
    double wrapped = std::fmod(value, double(numFrames));
    if (wrapped < 0)
        wrapped += numFrames;
    DrawFrameSimple(this, Sprite_ToInt(truncated), Sprite_ToInt(wrapped), x, y, kSimpleFailure);
}

void CSprite::DrawStretched(float image, float x, float y, float targetWidth, float targetHeight, uint32_t colour,
                            float alpha) const
{
    if (targetWidth <= 0 || targetHeight <= 0 || width <= 0 || height <= 0)
        return;
    if (numFrames < 1 || (sequence && image < 0) || kind == SPRITE_SKELETON)
        return;
    const int32_t frame = FrameOf(image);
    if (IsVector()) {
        DrawVector(frame, 0, 0, x, y, targetWidth / float(width), targetHeight / float(height), 0, colour, alpha);
        return;
    }
    if (NineSliceEnabled()) {
        nineSlice->Draw(x, y, targetWidth, targetHeight, 0, colour, alpha, frame, this, true);
        return;
    }
    TexturePageEntry* entry;
    int32_t page;
    if (!BitmapFrame(this, frame, &entry, &page))
        return;
    const float xScale = targetWidth / float(width), yScale = targetHeight / float(height);
    Drawn(this,
          entry ? GR_Texture_DrawTPE(entry, 0, 0, x, y, xScale, yScale, 0, colour, alpha)
                : GR_Texture_Draw(page, 0, 0, x, y, xScale, yScale, 0, colour, alpha),
          kStretchedFailure, entry != nullptr);
}

void CSprite::DrawTiled(float image, float x, float y, float xScale, float yScale, bool across, bool down, float left,
                        float top, float areaWidth, float areaHeight, uint32_t colour, float alpha) const
{
    if (numFrames < 1 || (sequence && image < 0) || kind == SPRITE_SKELETON)
        return;
    if (IsVector()) {
        DrawTiledVector(this, FrameOf(image), x, y, xScale, yScale, across, down, {left, top, areaWidth, areaHeight},
                        colour, alpha);
        return;
    }
    if (RefuseNineSlice(this))
        return;
    const int32_t frame = FrameOf(image);
    TexturePageEntry* entry;
    int32_t page;
    if (!BitmapFrame(this, frame, &entry, &page))
        return;
    const TileRegion region{left, top, areaWidth, areaHeight};
    const float ox = float(xoffset), oy = float(yoffset);
    Drawn(this,
          entry ? GR_Texture_DrawTiledTPE(entry, ox, oy, x, y, xScale, yScale, across, down, region, colour, alpha)
                : GR_Texture_DrawTiled(page, ox, oy, x, y, xScale, yScale, across, down, region, colour, alpha),
          kTiledFailure, entry != nullptr);
}

void CSprite::DrawGeneral(float image, float left, float top, float partWidth, float partHeight, float x, float y,
                          float xScale, float yScale, float angle, const uint32_t colours[4], float alpha) const
{
    if (kind != SPRITE_BITMAP || numFrames < 1 || (sequence && image < 0))
        return;
    const int32_t frame = FrameOf(image);
    const float radians = angle * kDegreesToRadians;
    const float w = partWidth * xScale, h = partHeight * yScale;
    const float c = std::cos(radians), s = std::sin(radians);
    if (!GR_SpriteCullOff() &&
        !GR_IsSphereVisible(x + (w * c + h * s) / 2, y + (h * c - w * s) / 2, GR_GetDrawDepth(),
                            std::sqrt(w * w + h * h) / 2, true))
        return;
    if (RefuseNineSlice(this))
        return;
    TexturePageEntry* entry;
    int32_t page;
    if (!BitmapFrame(this, frame, &entry, &page))
        return;
    Drawn(this,
          entry ? GR_Texture_DrawGeneralTPE(entry, left, top, partWidth, partHeight, x, y, xScale, yScale, radians,
                                            colours, alpha)
                : GR_Texture_DrawGeneral(page, left, top, partWidth, partHeight, x, y, xScale, yScale, radians,
                                         colours, alpha),
          kGeneralFailure, entry != nullptr);
}

void CSprite::DrawPart(float image, float left, float top, float partWidth, float partHeight, float x, float y,
                       float xScale, float yScale, uint32_t colour, float alpha) const
{
    if (kind != SPRITE_BITMAP || numFrames < 1 || (sequence && image < 0))
        return;
    if (RefuseNineSlice(this))
        return;
    const int32_t frame = FrameOf(image);
    TexturePageEntry* entry;
    int32_t page;
    if (!BitmapFrame(this, frame, &entry, &page))
        return;
    Drawn(this,
          entry ? GR_Texture_DrawPartTPE(entry, left, top, partWidth, partHeight, x, y, xScale, yScale, colour, alpha)
                : GR_Texture_DrawPart(page, left, top, partWidth, partHeight, x, y, xScale, yScale, colour, alpha),
          kPartFailure, entry != nullptr);
}

void CSprite::DrawPos(float image, const float corners[8], uint32_t colour, float alpha) const
{
    if (numFrames < 1 || (sequence && image < 0) || kind == SPRITE_SKELETON)
        return;
    if (RefuseNineSlice(this) || !frames)
        return;
    TexturePageEntry* entry;
    int32_t page;
    if (!BitmapFrame(this, FrameOf(image), &entry, &page))
        return;
    const QuadCorner quad[4] = {{corners[0], corners[1]}, {corners[2], corners[3]}, {corners[4], corners[5]},
                                {corners[6], corners[7]}};
    Drawn(this, GR_Texture_DrawPosTPE(entry, quad, colour, alpha), kPosFailure, true);
}
