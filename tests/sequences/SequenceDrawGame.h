// A game for the drawing and track tests of sequences: one texture page of four 8 x 8 frames (red, green, blue, white), the
// sprites made of them, the test's sequences, objects and particle systems, and one 160 x 96 room over black whose assets layer places
// the test's sequence elements (a room of another size when the game asks). Game speed 60.
#pragma once

#include "datafile/Chunk_GEN8.h"
#include "datafile/Chunk_OBJT.h"
#include "datafile/Chunk_PSEM.h"
#include "datafile/Chunk_PSYS.h"
#include "datafile/Chunk_ROOM.h"
#include "datafile/Chunk_SEQN.h"
#include "datafile/Chunk_SPRT.h"
#include "datafile/Chunk_STRG.h"
#include "datafile/Chunk_TPAG.h"
#include "datafile/Chunk_TXTR.h"
#include "datafile/gen/font/FontRaster.h"
#include "support/RenderFrame.h"

#include <optional>
#include <string>
#include <vector>

namespace seqdraw {

constexpr int32_t kWidth = 160, kHeight = 96, kSquare = 8;
constexpr uint32_t kFrameColours[4] = {RenderRgba(255, 0, 0), RenderRgba(0, 255, 0), RenderRgba(0, 0, 255),
                                       RenderRgba(255, 255, 255)};

struct Game {
    int32_t width = kWidth, height = kHeight;
    std::vector<std::optional<datafile::SequenceRecord>> sequences;
    std::vector<datafile::SequenceRecordData> placed;
    std::vector<std::optional<datafile::ObjectRecord>> objects;
    // Sprite 0 "spr_frames" plays 1 frame per game frame, sprite 1 "spr_back" -1; both show the four frames. More
    // sprites follow, their frame lists naming page frames 0-3.
    std::vector<datafile::SpriteEntry> extraSprites;
    std::vector<std::optional<datafile::ParticleEmitterEntry>> emitters;
    std::vector<std::optional<datafile::ParticleSystemEntry>> systems;
    std::vector<datafile::RoomView> views; // the room's views, enabled when there are any
};

inline datafile::SpriteEntry FramesSprite(const std::string& name, float speed, const std::vector<uint32_t>& frames)
{
    datafile::SpriteEntry sprite;
    sprite.name = name;
    sprite.width = sprite.height = kSquare;
    sprite.bboxRight = sprite.bboxBottom = kSquare - 1;
    sprite.form = datafile::SpriteEntry::Form::Extended;
    sprite.playbackSpeed = speed;
    sprite.playbackSpeedType = 1;
    sprite.frames = frames;
    return sprite;
}

inline std::vector<uint8_t> Build(const Game& game)
{
    datafile::Writer w;
    datafile::Gen8 header;
    header.projectName = "SequenceDraw";
    header.gameSpeed = 60;
    header.windowWidth = game.width;
    header.windowHeight = game.height;
    header.lastInstanceId = 200000;
    header.roomOrder = {0};
    datafile::WriteGEN8(w, header);
    std::vector<datafile::PageEntry> entries;
    for (int16_t f = 0; f < 4; ++f)
        entries.push_back({int16_t(f * kSquare), 0, kSquare, kSquare, 0, 0, kSquare, kSquare, kSquare, kSquare, 0});
    const std::vector<uint32_t> at = datafile::WriteTPAG(w, entries);
    std::vector<uint32_t> pixels(size_t(4 * kSquare * kSquare));
    for (int32_t y = 0; y < kSquare; ++y) {
        for (int32_t x = 0; x < 4 * kSquare; ++x)
            pixels[size_t(y * 4 * kSquare + x)] = kFrameColours[x / kSquare];
    }
    datafile::TextureRecord page;
    page.image = datafile::gen::EncodePng(pixels, 4 * kSquare, kSquare);
    datafile::WriteTXTR(w, {page});
    std::vector<std::optional<datafile::SpriteEntry>> sprites = {FramesSprite("spr_frames", 1, at),
                                                                 FramesSprite("spr_back", -1, at)};
    // Extra sprites name page frames by number (0-3) in their frame lists.
    for (datafile::SpriteEntry extra : game.extraSprites) {
        for (uint32_t& frame : extra.frames)
            frame = at[frame];
        sprites.push_back(extra);
    }
    datafile::WriteSPRT(w, sprites);
    if (!game.objects.empty())
        datafile::WriteOBJT(w, header.version, game.objects);
    if (!game.systems.empty()) {
        datafile::WritePSEM(w, game.emitters);
        datafile::WritePSYS(w, game.systems);
    }
    datafile::WriteSEQN(w, game.sequences);

    const datafile::RoomLayerRecord background = datafile::BlackBackgroundLayer(2);
    datafile::RoomLayerRecord assets;
    assets.name = "Assets";
    assets.id = 1;
    assets.type = datafile::ROOM_LAYER_ASSETS;
    assets.assets.sequences = game.placed;
    datafile::RoomRecord room;
    room.name = "rm_draw";
    room.width = game.width;
    room.height = game.height;
    room.layers = {background, assets};
    room.viewsEnabled = !game.views.empty();
    room.views = game.views;
    datafile::WriteROOM(w, {room});
    datafile::WriteSTRG(w);
    return w.Finish();
}

// --- tracks

inline datafile::SequenceKeyframeRecord Key(float frame, float length, std::vector<datafile::SequenceKeyRecord> keys)
{
    datafile::SequenceKeyframeRecord keyframe;
    keyframe.frame = frame;
    keyframe.length = length;
    keyframe.channels = std::move(keys);
    return keyframe;
}

inline datafile::SequenceKeyRecord Index(int32_t index, int32_t channel = 0)
{
    datafile::SequenceKeyRecord key;
    key.channel = channel;
    key.index = index;
    return key;
}

inline datafile::SequenceTrackRecord Track(int32_t type, std::vector<datafile::SequenceKeyframeRecord> keyframes,
                                           std::vector<datafile::SequenceTrackRecord> subTracks = {})
{
    datafile::SequenceTrackRecord track;
    track.type = type;
    track.name = "track";
    track.keyframes = std::move(keyframes);
    track.subTracks = std::move(subTracks);
    return track;
}

// A graphic track showing the sprite from frame 0 for the length.
inline datafile::SequenceTrackRecord Graphic(int32_t sprite, float length = 60,
                                             std::vector<datafile::SequenceTrackRecord> subTracks = {})
{
    return Track(1, {Key(0, length, {Index(sprite)})}, std::move(subTracks));
}

// A position track (real, parameter 14) holding (x, y).
inline datafile::SequenceTrackRecord Position(float x, float y)
{
    datafile::SequenceKeyRecord kx, ky;
    kx.channel = 0;
    kx.value = x;
    ky.channel = 1;
    ky.value = y;
    datafile::SequenceTrackRecord track = Track(3, {Key(0, 60, {kx, ky})});
    track.name = "position";
    track.subType = 14;
    return track;
}

inline datafile::SequenceRecord Sequence(const char* name, std::vector<datafile::SequenceTrackRecord> tracks,
                                         float speed = 0, float length = 60)
{
    datafile::SequenceRecord sequence;
    sequence.name = name;
    sequence.playbackSpeed = speed;
    sequence.length = length;
    sequence.tracks = std::move(tracks);
    return sequence;
}

inline datafile::SequenceRecordData Placed(int32_t sequence, int32_t x, int32_t y)
{
    datafile::SequenceRecordData placed;
    placed.name = "placed";
    placed.sequence = sequence;
    placed.x = x;
    placed.y = y;
    return placed;
}

// The colour of a pixel of the last frame, without alpha.
inline uint32_t Pixel(int32_t x, int32_t y)
{
    return ReadFrame(x, y, 1, 1).at(0) & 0xFFFFFF;
}

inline uint32_t Rgb(uint32_t colour)
{
    return colour & 0xFFFFFF;
}

} // namespace seqdraw
