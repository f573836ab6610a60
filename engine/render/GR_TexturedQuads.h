// Textured quads: every textured 2D image (sprite frames, background and tile-set parts, particles, sprite
// fonts, surfaces) is drawn here as two triangles of VertexTCP in the corner order top-left, top-right,
// bottom-right, bottom-right, bottom-left, top-left, from a whole page (by page id) or from a texture page entry.
// Angles are radians; a positive angle turns the image anticlockwise on a y-down screen. A routine returns false
// and draws nothing when its page cannot be fetched or the entry or its page record is missing. Two routines
// repair what they draw in place: an entry's crop size 0 becomes 1, and GR_Texture_Draw makes a page of size 0
// an 8 x 8 page. Main thread only.
#pragma once

#include <cstdint>

struct GPUTexture;
struct GR_PageRecord;
struct GR_ViewProjection;
struct Matrix4;
struct TexturePageEntry;

struct QuadCorner {
    float x, y;
};

// Corners top-left, top-right, bottom-right, bottom-left; colours in the same order. Always true.
bool GR_Texture_DrawQuadRaw(GPUTexture* texture, const QuadCorner corners[4], float u0, float v0, float u1,
                            float v1, const uint32_t colours[4]);
bool GR_Texture_Draw(int32_t page, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                     float angle, uint32_t colour, float alpha);
bool GR_Texture_DrawTPE(TexturePageEntry* entry, float xOrigin, float yOrigin, float x, float y, float xScale,
                        float yScale, float angle, uint32_t colour, float alpha);
// What the quads of a run drawn one after another into the batch in world space share (the sprites of a sequence's
// tracks), taken once when the run starts: whether the batch takes world-space VertexTCP now
// (GR_Batch_TakesWorldVerticesNow), the view that culls them (null with sprite culling off), the draw depth, and
// whether that depth lies within the depth planes of a view that shows a box. It holds until anything draws
// another way, changes the view, the depth or the shader, or runs a script; then a new run is begun.
// The run also keeps the last page record and corner colours its quads asked for.
struct GR_WorldQuadRun {
    bool batchTakes;
    const GR_ViewProjection* view;
    float z;
    bool depthShows;
    int32_t page = -1;
    GR_PageRecord* record = nullptr;
    const uint32_t* colours = nullptr;
    uint32_t colour = 0, alphaBits = 0;
};
GR_WorldQuadRun GR_WorldQuadRun_Begin();
// DrawTPE unscaled and unrotated, its corners taken through the matrix into the batch as world-space vertices, as
// drawing under that world matrix would place them (under a matrix that leaves depth alone, but for the sign of a
// zero). Only where the run's batch takes them and GR_Batch_IsAffinePlacement(world). When the run culls and the
// cull radius is 0 or more, a quad that cannot show (GR_IsQuadVisibleIn, the origin (x, y) and that radius) is left
// out before its page record is asked for, and true returned.
bool GR_Texture_DrawTPEUnder(GR_WorldQuadRun& run, TexturePageEntry* entry, float xOrigin, float yOrigin, float x,
                             float y, uint32_t colour, float alpha, const Matrix4& world, float cullRadius);
bool GR_Texture_DrawPart(int32_t page, float left, float top, float width, float height, float x, float y,
                         float xScale, float yScale, uint32_t colour, float alpha);
// The part is in full-frame pixels, clipped to the cropped image; an empty part draws nothing and is true.
bool GR_Texture_DrawPartTPE(const TexturePageEntry* entry, float left, float top, float width, float height, float x,
                            float y, float xScale, float yScale, uint32_t colour, float alpha);
// Four corner colours (top-left, top-right, bottom-right, bottom-left) with the alpha.
bool GR_Texture_DrawGeneral(int32_t page, float left, float top, float width, float height, float x, float y,
                            float xScale, float yScale, float angle, const uint32_t colours[4], float alpha);
bool GR_Texture_DrawGeneralTPE(const TexturePageEntry* entry, float left, float top, float width, float height,
                               float x, float y, float xScale, float yScale, float angle, const uint32_t colours[4],
                               float alpha);
// The entry's whole area onto four given corners.
bool GR_Texture_DrawPosTPE(const TexturePageEntry* entry, const QuadCorner corners[4], uint32_t colour, float alpha);
// Unscaled, white, the draw alpha.
bool GR_Texture_DrawSimple(int32_t page, float x, float y);
bool GR_Texture_DrawSimpleTPE(TexturePageEntry* entry, float x, float y);

struct TileRegion {
    float left, top, width, height;
};
// A whole page tiled over the region, one fan per tile; false when the scaled tile truncates to 0.
bool GR_Texture_DrawTiled(int32_t page, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                          bool across, bool down, const TileRegion& region, uint32_t colour, float alpha);
// A frame tiled over the culling rectangle (the region is not used), in large batch requests; scales below
// 0.0001 draw nothing and are true; a 3D camera, or no tiling, draws the frame once.
bool GR_Texture_DrawTiledTPE(TexturePageEntry* entry, float xOrigin, float yOrigin, float x, float y, float xScale,
                             float yScale, bool across, bool down, const TileRegion& region, uint32_t colour,
                             float alpha);

// Whether the current camera is no plain orthographic 2D camera (a tiled draw then draws its frame once); installed
// by the cameras (none: a plain camera).
using GR_CameraIs3DQuery = bool (*)();
void GR_SetCameraIs3DQuery(GR_CameraIs3DQuery query);

// Copies a rectangle of one GPU texture into the bound target at (x, y), texel for texel, as one quad.
void GR_D3D_CopyRegion(GPUTexture* source, int32_t sourceX, int32_t sourceY, int32_t width, int32_t height, int32_t x,
                       int32_t y);
