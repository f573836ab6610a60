// A small game for the UI layers' tests, run whole by the harness: a 320 x 240 window; sprites 0 "spr_wide" (32 x 16
// red), 1 "spr_bar" (80 x 20 blue) and 2 "spr_square" (16 x 16 green), each on a texture of its own, origins at the
// top-left; font 0 "fnt_ui" (DejaVu Sans Bold at 14 pixels); object 0 "obj_ui" drawn with spr_square; rooms 0 and 1
// (black, 320 x 240, views as the test asks in room 0); the test's bytecode blocks and its UILR layers.
#pragma once

#include "datafile/Chunk_CODE.h"
#include "datafile/Chunk_FONT.h"
#include "datafile/Chunk_GEN8.h"
#include "datafile/Chunk_OBJT.h"
#include "datafile/Chunk_ROOM.h"
#include "datafile/Chunk_SEQN.h"
#include "datafile/Chunk_SPRT.h"
#include "datafile/Chunk_STRG.h"
#include "datafile/Chunk_TPAG.h"
#include "datafile/Chunk_TXTR.h"
#include "datafile/Chunk_UILR.h"
#include "datafile/gen/font/FontRaster.h"
#include "rooms/CLayer.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_Manager.h"
#include "support/EngineHarness.h"
#include "support/RenderFrame.h"
#include "ui/UILayer.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace uigame {

using namespace tq::uilayer;

// Builds a complete game data file in memory and looks up what the engine made of it. A test fills
// a Game with layers composed from nested calls of the node helpers and hands it to Build, which
// writes chunk after chunk into one Writer and returns the finished bytes for the harness to
// start. Once the game runs, Find, PanelOf and LayerElement lead from a layer's name to its panels
// and on to the run-time elements in the current room. The constants are sizes and indices that
// the tests' expected numbers rest on.
constexpr int32_t kWidth = 320, kHeight = 240;
constexpr uint32_t kRed = RenderRgba(255, 0, 0), kBlue = RenderRgba(0, 0, 255), kGreen = RenderRgba(0, 255, 0);
// Positions in kSprites, which Build writes in table order; the table and these numbers have to
// change together.
constexpr int32_t kSpriteWide = 0, kSpriteBar = 1, kSpriteSquare = 2;
constexpr int32_t kObject = 0;

// Holds what differs from test to test. Left at its defaults it still builds into a whole game,
// with an empty table of UI layers.
struct Game {
    std::vector<std::optional<datafile::UILRLayer>> layers;
    std::vector<datafile::RoomView> views; // room 0's; none: views off
    std::vector<datafile::CodeBlock> code; // bytecode blocks: code indices 0, 1, ...
    std::vector<std::optional<datafile::SequenceRecord>> sequences;
    // False leaves the UILR chunk out altogether, which gives a different file from one whose
    // layer table is empty.
    bool writeUILR = true;
};

struct SpriteSpec {
    const char* name;
    int16_t width, height;
    uint32_t colour;
};
// Each sprite has its own size and colour, so a measured width of 80 or a green pixel tells which
// one was used.
constexpr SpriteSpec kSprites[] = {
    {"spr_wide", 32, 16, kRed}, {"spr_bar", 80, 20, kBlue}, {"spr_square", 16, 16, kGreen}};

inline datafile::RoomRecord Room(const char* name, const std::vector<datafile::RoomView>& views)
{
    const datafile::RoomLayerRecord background = datafile::BlackBackgroundLayer(1);
    datafile::RoomRecord room;
    room.name = name;
    room.width = kWidth;
    room.height = kHeight;
    room.viewsEnabled = !views.empty();
    room.views = views;
    room.layers = {background};
    return room;
}

// The order of writing matters: WriteTPAG returns where each page entry lies, and the sprite and
// font records store those positions, so it has to run before WriteSPRT and WriteFONT. The strings
// follow after all the records that carry names.
inline std::vector<uint8_t> Build(const Game& game)
{
    datafile::Writer w;
    datafile::Gen8 header;
    header.projectName = "UILayers";
    header.windowWidth = kWidth;
    header.windowHeight = kHeight;
    header.roomOrder = {0, 1};
    datafile::WriteGEN8(w, header);
    const datafile::gen::FontRaster raster = datafile::gen::RasteriseFont(
        {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 14, {{32, 126}}});
    std::vector<datafile::PageEntry> entries;
    std::vector<datafile::TextureRecord> pages;
    for (const SpriteSpec& s : kSprites) {
        // The page is added only below, so pages.size() is the index it is about to get: 0, 1 and
        // 2 for the sprites, then 3 for the font.
        entries.push_back(datafile::WholeImageEntry(s.width, s.height, int16_t(pages.size())));
        datafile::TextureRecord page;
        page.image = datafile::gen::EncodePng(std::vector<uint32_t>(size_t(s.width * s.height), s.colour), s.width,
                                              s.height);
        pages.push_back(page);
    }
    entries.push_back(datafile::WholeImageEntry(int16_t(raster.width), int16_t(raster.height), int16_t(pages.size())));
    datafile::TextureRecord fontPage;
    fontPage.image = datafile::gen::EncodePng(raster.pixels, raster.width, raster.height);
    pages.push_back(fontPage);
    const std::vector<uint32_t> at = datafile::WriteTPAG(w, entries);
    datafile::WriteTXTR(w, pages);
    std::vector<std::optional<datafile::SpriteEntry>> sprites;
    for (size_t i = 0; i < std::size(kSprites); ++i) {
        datafile::SpriteEntry sprite;
        sprite.name = kSprites[i].name;
        sprite.width = kSprites[i].width;
        sprite.height = kSprites[i].height;
        // The edges of the box are inclusive: a sprite 32 wide has its right edge at 31.
        sprite.bboxRight = kSprites[i].width - 1;
        sprite.bboxBottom = kSprites[i].height - 1;
        sprite.frames = {at[i]};
        sprites.push_back(sprite);
    }
    datafile::WriteSPRT(w, sprites);
    // The font's entry was pushed after those of the sprites, so its position is at[3], the size
    // of kSprites.
    datafile::WriteFONT(w, {datafile::gen::FontRecordOf(raster, "fnt_ui", 14, at[std::size(kSprites)])});
    datafile::ObjectRecord object;
    object.name = "obj_ui";
    object.sprite = kSpriteSquare;
    datafile::WriteOBJT(w, header.version, {object});
    datafile::WriteROOM(w, {Room("rm_first", game.views), Room("rm_second", {})});
    // Code and sequences are optional chunks here, written only when the test supplies some.
    if (!game.code.empty())
        datafile::WriteCODE(w, game.code);
    if (!game.sequences.empty())
        datafile::WriteSEQN(w, game.sequences);
    if (game.writeUILR)
        datafile::WriteUILR(w, game.layers);
    datafile::WriteSTRG(w);
    return w.Finish();
}

// --- building layers

inline datafile::UILRLength Points(float value)
{
    // The second number is the unit: 1 for a fixed length, while the tests that want a panel as
    // large as its parent write {100, 2}.
    return {value, 1};
}

// The kind picks the space of the room layer: the binding test gets GUI space from 1, view space
// from 2 and room space from 7.
inline datafile::UILRLayer Layer(const char* name, std::vector<datafile::UILRNode> children, int32_t kind = 1)
{
    datafile::UILRLayer layer;
    layer.name = name;
    layer.kind = kind;
    layer.children = std::move(children);
    return layer;
}

// A panel of a fixed size.
inline datafile::UILRNode Panel(float width, float height, std::vector<datafile::UILRNode> children,
                                const char* name = nullptr)
{
    datafile::UILRPanel panel;
    if (name)
        panel.name = name;
    panel.width = Points(width);
    panel.height = Points(height);
    return datafile::UILR_Panel(panel, std::move(children));
}

// The offsets are added to the anchor's point: BottomRight with -10, -10 in a panel of 100 x 50 at
// the origin puts the sprite at 89, 39.
inline datafile::UILRNode Sprite(int32_t index, int32_t anchor = 0, int32_t dx = 0, int32_t dy = 0)
{
    datafile::UILRGraphic sprite;
    sprite.index = index;
    sprite.offsetX = dx;
    sprite.offsetY = dy;
    sprite.flex.anchor = anchor;
    return datafile::UILR_Sprite(sprite);
}

inline datafile::UILRNode Sequence(int32_t index)
{
    datafile::UILRGraphic sequence;
    sequence.index = index;
    return datafile::UILR_Sequence(sequence);
}

// A sequence that shows one sprite for its whole length, in a graphic track.
inline datafile::SequenceRecord SpriteSequence(const char* name, int32_t sprite)
{
    datafile::SequenceRecord s;
    s.name = name;
    datafile::SequenceTrackRecord graphic;
    graphic.type = 1;
    datafile::SequenceKeyframeRecord key;
    // The one keyframe takes the sequence's own length, so there is no moment without the sprite.
    key.length = s.length;
    key.channels = {datafile::SequenceKeyRecord{}};
    key.channels[0].index = sprite;
    graphic.keyframes = {key};
    s.tracks = {graphic};
    return s;
}

inline datafile::UILRNode Text(const char* text)
{
    datafile::UILRText t;
    t.text = text;
    return datafile::UILR_Text(t);
}

inline datafile::UILRNode Instance()
{
    datafile::UILRInstance instance;
    instance.objectIndex = kObject;
    return datafile::UILR_Instance(instance);
}

// --- reading what the engine made

inline UILayer* Find(const char* name)
{
    return UILayer_FindByName(name);
}

// The panel owning the root's child i.
inline UILayerContainer* PanelOf(UILayer* layer, int32_t i)
{
    // Only panels are flex children, so i does not count elements: in a panel holding a sprite and
    // then a panel, the inner panel is child 0. A missing layer or child gives null.
    FlexBox* child = layer ? FlexBox_GetChild(layer->GetRootNode(), i) : nullptr;
    return child ? FlexNode_GetOwner(child) : nullptr;
}

inline std::vector<int32_t> Orders(const UILayerContainer* container)
{
    std::vector<int32_t> orders;
    for (const UILayerElement* e : container->elements)
        orders.push_back(e->order);
    return orders;
}

// Goes from an item of a UI container to its run-time element through elementId. The cast is
// unchecked, so the caller has to name the type that fits the item. Null comes back without a
// current room, without an item, or when the room no longer has the element.
template <typename Element>
Element* LayerElement(const UILayerElement* item)
{
    CRoom* room = Room_GetCurrent();
    return room && item ? static_cast<Element*>(Layer_GetElement(room, item->elementId)) : nullptr;
}

// Where the chunk's body starts in a finished file; 0 when it has none.
inline size_t ChunkBody(const std::vector<uint8_t>& file, const char* tag)
{
    // The file opens with 8 bytes of its own header, and each chunk has 4 bytes of tag and 4 of
    // length before its body. The condition keeps the reads of a chunk's header inside the file.
    for (size_t at = 8; at + 8 <= file.size();) {
        uint32_t length = datafile::ReadU32(file, at + 4);
        if (std::memcmp(&file[at], tag, 4) == 0)
            return at + 8;
        // The length leaves out the chunk's own header: a chunk at 8 with a length of 100 is
        // followed by one at 116.
        at += 8 + length;
    }
    return 0;
}

} // namespace uigame
