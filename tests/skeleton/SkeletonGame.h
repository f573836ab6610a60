// A game with a skeletal sprite for the skeleton's tests, run whole by the harness (framegame's rows as its events).
//
// The hero skeleton: bones root and arm (on root, 10 long); slot "body" on root shows the 4 x 4 region "head", slot
// "hand" on arm the 2 x 2 region "fist"; skins "default" and "armour" (which holds "helm" for "body"); the event
// "step" (int 3, float 0.5, string "left"). Animations in this order: "walk" (1 s: arm turns 0 -> 100 degrees, a
// "step" key at 0.25 s and one at 0.5 s), "idle" (1 s, arm 0), "wave" (0.5 s, arm 45).
//
// The data file: three texture records ("RAW " images of 4, 8 and 16 pixels square, or the game's own images and
// entries), their three page entries, and
// sprite 0 "spr_hero", a kind-2 sprite whose block (version 2) holds the hero with an atlas of four pages and three
// page records (4, 8, 16 square). It plays 10 frames per second, so "walk" is 10 frames long. With a gem, sprite 1
// "spr_gem" is a bitmap sprite of one 16 x 16 frame (the third page entry) with its origin at (16, 16).
#pragma once

#include "FrameGame.h"

#include "datafile/Chunk_SHDR.h"
#include "datafile/Chunk_TPAG.h"
#include "datafile/Chunk_TXTR.h"
#include "script/Event_Numbers.h"

#include <cstring>

namespace skeletongame {

inline const char* const kHero = R"({
 "skeleton": {"spine": "4.0.64"},
 "bones": [{"name": "root"}, {"name": "arm", "parent": "root", "length": 10}],
 "slots": [{"name": "body", "bone": "root", "attachment": "head"}, {"name": "hand", "bone": "arm", "attachment": "fist"}],
 "skins": [{"name": "default", "attachments": {"body": {"head": {"width": 4, "height": 4}},
                                               "hand": {"fist": {"x": 10, "width": 2, "height": 2}}}},
           {"name": "armour", "attachments": {"body": {"helm": {"width": 4, "height": 4, "path": "head"}}}}],
 "events": {"step": {"int": 3, "float": 0.5, "string": "left"}},
 "animations": {
   "walk": {"bones": {"arm": {"rotate": [{"time": 0}, {"time": 1, "value": 100}]}},
            "events": [{"time": 0.25, "name": "step"}, {"time": 0.5, "name": "step", "string": "right"}]},
   "idle": {"bones": {"arm": {"rotate": [{"time": 0}, {"time": 1}]}}},
   "wave": {"bones": {"arm": {"rotate": [{"time": 0, "value": 45}, {"time": 0.5, "value": 45}]}}}
 }
})";

// Four pages; the block's records cover three of them.
inline const char* const kHeroAtlas = "p0.png\nsize: 4,4\nhead\n  bounds: 0,0,4,4\n"
                                      "\np1.png\nsize: 8,8\nfist\n  bounds: 0,0,2,2\n"
                                      "\np2.png\nsize: 16,16\n"
                                      "\np3.png\nsize: 32,32\n";

// The same skeleton read from files: one page, an image file beside the atlas.
inline const char* const kFileAtlas = "hero.raw\nsize: 4,4\nhead\n  bounds: 0,0,4,4\nfist\n  bounds: 0,0,2,2\n";

// A "RAW " image of side x side opaque pixels.
inline std::vector<uint8_t> RawImage(uint32_t side)
{
    std::vector<uint8_t> bytes(16 + size_t(side) * side * 4, 0xFF);
    std::memcpy(bytes.data(), "RAW ", 4);
    for (int i = 0; i < 4; ++i) {
        bytes[4 + size_t(i)] = uint8_t(side >> (8 * i));
        bytes[8 + size_t(i)] = uint8_t(side >> (8 * i));
        bytes[12 + size_t(i)] = 0;
    }
    return bytes;
}

inline std::vector<uint8_t> Text(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

struct Game {
    datafile::SkeletonBlock block{2, kHero, kHeroAtlas, {}, {{4, 4, 0}, {8, 8, 0}, {16, 16, 0}}};
    std::vector<std::optional<datafile::ObjectRecord>> objects;
    std::vector<std::optional<datafile::RoomRecord>> rooms{framegame::Room("rm_skeleton", {})};
    std::string projectName = "SkeletonGame";
    std::vector<std::optional<datafile::ShaderEntry>> shaders;
    int32_t collisionKind = 1; // the skeleton sprite's
    int32_t windowWidth = 800, windowHeight = 480;
    // Sprites after the skeleton and the gem.
    std::vector<datafile::SpriteEntry> sprites;
    bool withGem = false;
    // In place of the three white squares: these texture images and page entries (entry i is the hero's frame i).
    std::vector<std::vector<uint8_t>> images;
    std::vector<datafile::PageEntry> entries;
    // Called on the finished file, to spoil it.
    std::function<void(std::vector<uint8_t>&, uint32_t spriteEntry)> spoil;
};

inline std::vector<uint8_t> Build(const Game& game)
{
    datafile::Writer w;
    datafile::Gen8 header;
    header.gameSpeed = 60;
    header.lastInstanceId = 200000;
    header.projectName = game.projectName;
    header.windowWidth = game.windowWidth;
    header.windowHeight = game.windowHeight;
    for (size_t i = 0; i < game.rooms.size(); ++i)
        header.roomOrder.push_back(uint32_t(i));
    datafile::WriteGEN8(w, header);
    const uint16_t sides[] = {4, 8, 16};
    std::vector<datafile::PageEntry> entries;
    std::vector<datafile::TextureRecord> records;
    for (int16_t i = 0; i < 3 && game.images.empty(); ++i) {
        entries.push_back(datafile::WholeImageEntry(int16_t(sides[i]), int16_t(sides[i]), i));
        datafile::TextureRecord record;
        record.image = RawImage(sides[i]);
        records.push_back(record);
    }
    for (const std::vector<uint8_t>& image : game.images) {
        datafile::TextureRecord record;
        record.image = image;
        records.push_back(record);
    }
    if (!game.images.empty())
        entries = game.entries;
    const std::vector<uint32_t> at = datafile::WriteTPAG(w, entries);
    datafile::WriteTXTR(w, records);
    datafile::SpriteEntry hero;
    hero.name = "spr_hero";
    hero.form = datafile::SpriteEntry::Form::Extended;
    hero.version = 1;
    hero.kind = 2;
    hero.playbackSpeed = 10;
    hero.playbackSpeedType = 0;
    hero.frames = at;
    hero.skeleton = game.block;
    hero.collisionKind = game.collisionKind;
    std::vector<std::optional<datafile::SpriteEntry>> sprites{hero};
    if (game.withGem) {
        datafile::SpriteEntry gem;
        gem.name = "spr_gem";
        gem.width = gem.height = 16;
        gem.xOrigin = gem.yOrigin = 16;
        gem.frames = {at[2]};
        sprites.push_back(gem);
    }
    sprites.insert(sprites.end(), game.sprites.begin(), game.sprites.end());
    const uint32_t spriteChunk = w.Position();
    datafile::WriteSPRT(w, sprites);
    if (!game.shaders.empty())
        datafile::WriteSHDR(w, game.shaders);
    datafile::WriteOBJT(w, header.version, game.objects);
    datafile::WriteROOM(w, game.rooms);
    datafile::WriteSTRG(w);
    std::vector<uint8_t> file = w.Finish();
    if (game.spoil)
        game.spoil(file, datafile::ReadU32(file, spriteChunk + 8 + 4));
    return file;
}

} // namespace skeletongame
