// The vector shape reader on arbitrary bytes: the first byte picks the block kind (even: SWF, as ".zzs" files and
// SPRT kind 1 hold it; odd: SVG with the entry version byte / 2), the rest is the block. A block that reads is drawn
// through the immediate path and built as the cache builds it, so that every index the reader let through is used.
#include "assets/CSprite.h"
#include "assets/TexturePages.h"
#include "assets/VectorShape_Render.h"
#include "assets/VectorSprite.h"
#include "render/GR_Batch.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

void DrawShape(const CSprite& sprite, const VectorShape& shape)
{
    VectorRenderCall call{};
    call.sprite = &sprite;
    call.shape = &shape;
    call.m = Matrix_Identity();
    call.fringeWidth = 1;
    call.fringe = true;
    call.gradient = Matrix_Identity();
    call.colour = 0xFFFFFFFF;
    for (int i = 0; i < 4; ++i)
        call.multiply[i] = 256;
    VectorShape_RenderImmediate(call);
    GR_Batch_Flush();
    std::vector<uint8_t> vertices;
    VectorShape_BuildVertices(call, shape.vertexCountAA, &vertices);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size < 1)
        return 0;
    static const bool pages = (TexturePages_InstallHooks(), true);
    (void)pages;
    CSprite sprite;
    VectorLoadError error;
    const bool svg = bytes[0] & 1;
    const bool loaded = svg ? sprite.LoadSVG(bytes + 1, size - 1, 0, 0, bytes[0] / 2, &error)
                            : sprite.LoadSWF(bytes + 1, size - 1, 0, 0, &error);
    if (!loaded)
        return 0;
    for (int32_t i = 0; i < sprite.swfItemCount; ++i) {
        if (sprite.swfItems[i].type == SWF_ITEM_SHAPE)
            DrawShape(sprite, sprite.swfItems[i].shape);
    }
    for (int32_t i = 0; i < sprite.svgShapeCount; ++i)
        DrawShape(sprite, sprite.svgShapes[i]);
    return 0;
}
