// Vector shapes for the tests: axis-aligned squares with a fringe along every edge, one-shape SWF blocks and
// sprites read from them on the headless renderer.
#pragma once

#include "SpriteFixtures.h"

#include "assets/VectorShape_Render.h"
#include "assets/VectorSprite.h"
#include "assets/VectorSpriteCache.h"
#include "datafile/VectorShapes.h"

#include <array>
#include <cstdint>
#include <vector>

// A filled rectangle (two triangles) from (x, y), its four edges fringed outwards.
inline datafile::VectorSubshape RectSubshape(float x, float y, float width, float height, int32_t fillStyle = 0)
{
    datafile::VectorSubshape s;
    s.fillStyle = fillStyle;
    s.fillVertices = {x, y, x + width, y, x + width, y + height, x, y + height};
    s.fillTriangles = {0, 1, 2, 0, 2, 3};
    s.fillFringeEdges = {0, 1, 1, 2, 2, 3, 3, 0};
    s.fillFringeVectors = {-1, -1, 1, -1, 1, 1, -1, 1};
    return s;
}

inline datafile::VectorSubshape SquareSubshape(float x, float y, float size, int32_t fillStyle = 0)
{
    return RectSubshape(x, y, size, size, fillStyle);
}

// A subshape of n fill vertices (n above 2), one triangle and `edges` fringe edges over the first vertices.
inline datafile::VectorSubshape LargeSubshape(uint32_t vertices, uint32_t edges = 0)
{
    datafile::VectorSubshape s;
    s.fillStyle = 0;
    s.fillVertices.assign(size_t(vertices) * 2, 0.0f);
    s.fillTriangles = {0, 1, 2};
    for (uint32_t e = 0; e < edges; ++e) {
        s.fillFringeEdges.push_back(0);
        s.fillFringeEdges.push_back(1);
    }
    if (edges)
        s.fillFringeVectors.assign(size_t(vertices) * 2, 0.0f);
    return s;
}

inline datafile::VectorShapeDef ShapeOf(std::vector<datafile::VectorSubshape> subshapes, uint32_t colour = 0xFFFFFFFF,
                                        float size = 16)
{
    datafile::VectorShapeDef shape;
    shape.right = shape.bottom = size;
    datafile::VectorGroup group;
    datafile::VectorFill fill;
    fill.colour = colour;
    group.fills = {fill};
    group.subshapes = std::move(subshapes);
    shape.groups = {group};
    return shape;
}

// One shape item shown by every one of `frames` frames at depth 1; bounds of 16 x 16 pixels.
inline datafile::SWFShapes OneShapeBlock(datafile::VectorShapeDef shape, int32_t frames = 1)
{
    datafile::SWFShapes block;
    datafile::VectorItem item;
    item.id = 1;
    item.shape = std::move(shape);
    block.items = {item};
    block.bounds = {0, 320, 0, 320};
    block.frames.resize(size_t(frames));
    for (auto& frame : block.frames)
        frame.placements = {datafile::VectorPlacement{}};
    return block;
}

// A run-time sprite read from the block (nothing kept when it is refused).
inline CSprite* VectorSprite(const std::vector<uint8_t>& bytes, VectorLoadError* error = nullptr)
{
    CSprite* sprite = Sprite_Data(Sprite_Create(nullptr));
    VectorLoadError ignored;
    if (!sprite->LoadSWF(bytes.data(), bytes.size(), 0, 0, error ? error : &ignored))
        return nullptr;
    sprite->kind = SPRITE_SWF;
    return sprite;
}

// A render call of the shape at the identity, white and opaque, without fringe.
inline VectorRenderCall PlainCall(const CSprite* sprite, const VectorShape* shape)
{
    VectorRenderCall call{};
    call.sprite = sprite;
    call.shape = shape;
    call.m = Matrix_Identity();
    call.fringeWidth = 1;
    call.gradient = Matrix_Identity();
    call.colour = 0xFFFFFFFF;
    call.multiply[0] = call.multiply[1] = call.multiply[2] = call.multiply[3] = 256;
    return call;
}
