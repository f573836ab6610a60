// The frame game of FrameGame.h with graphics: one texture page holding an 8 x 8 green square, which is sprite 0
// "spr_square" (its mask the whole square, origin at its top-left corner) and tile set 0 "ts_square".
#pragma once

#include "FrameGame.h"

#include "datafile/Chunk_BGND.h"
#include "datafile/Chunk_SPRT.h"
#include "datafile/Chunk_TPAG.h"
#include "datafile/Chunk_TXTR.h"
#include "datafile/gen/font/FontRaster.h"
#include "support/RenderFrame.h"

#include <vector>

namespace squaregame {

constexpr uint32_t kGreen = RenderRgba(0, 255, 0);
constexpr int32_t kSquare = 8;

// The room order is the rooms in their order.
inline std::vector<uint8_t> Build(const framegame::Game& game)
{
    datafile::Writer w;
    datafile::Gen8 header;
    header.gameSpeed = game.speed;
    header.windowWidth = game.windowWidth;
    header.windowHeight = game.windowHeight;
    header.lastInstanceId = 200000;
    if (!game.projectName.empty())
        header.projectName = game.projectName;
    for (size_t i = 0; i < game.rooms.size(); ++i)
        header.roomOrder.push_back(uint32_t(i));
    datafile::WriteGEN8(w, header);
    const datafile::PageEntry square{0, 0, kSquare, kSquare, 0, 0, kSquare, kSquare, kSquare, kSquare, 0};
    const std::vector<uint32_t> at = datafile::WriteTPAG(w, {square});
    datafile::TextureRecord page;
    page.image = datafile::gen::EncodePng(std::vector<uint32_t>(kSquare * kSquare, kGreen), kSquare, kSquare);
    datafile::WriteTXTR(w, {page});
    datafile::SpriteEntry sprite;
    sprite.name = "spr_square";
    sprite.width = sprite.height = kSquare;
    sprite.bboxRight = sprite.bboxBottom = kSquare - 1;
    sprite.frames = {at[0]};
    datafile::WriteSPRT(w, {sprite});
    datafile::BackgroundRecord tiles;
    tiles.name = "ts_square";
    tiles.pageEntry = at[0];
    tiles.tileWidth = tiles.tileHeight = kSquare;
    tiles.columns = 1;
    tiles.framesPerTile = 1;
    tiles.tileCount = 1;
    tiles.frames = {0};
    datafile::WriteBGND(w, {tiles});
    datafile::WriteOBJT(w, header.version, game.objects);
    datafile::WriteROOM(w, game.rooms);
    datafile::WriteSTRG(w);
    return w.Finish();
}

// A layer of instances at a depth.
inline datafile::RoomLayerRecord InstancesLayer(std::vector<int32_t> instances, int32_t depth = 0)
{
    datafile::RoomLayerRecord layer;
    layer.id = 1;
    layer.name = "Instances";
    layer.type = datafile::ROOM_LAYER_INSTANCES;
    layer.depth = depth;
    layer.instances = std::move(instances);
    return layer;
}

} // namespace squaregame
