// The UI layer chunk ("UILR"): u32 n, n u32 absolute entry positions (0: an empty slot), then the entries. Every
// node starts with its u32 type (0 layer, 1 flex panel, 3 instance, 4 sequence, 5 sprite, 6 text). Layers and panels:
// 0x00 type, 0x04 property block position, 0x08 u32 child count m, 0x0C m u32 child positions; the block follows the
// header (layer 76 bytes: name, kind, visible, then the container properties; panel 200 bytes: name, ten lengths,
// clipContent, positionType, alignSelf, four margins, grow, shrink, then the container properties at 0x88); the
// children follow the block. Container properties (64 bytes): alignItems, flexDirection, flexWrap, alignContent, f32
// gapRow, f32 gapColumn, four paddings (f32 value, i32 unit: left, right, top, bottom), justifyContent, direction.
// Element nodes: the type, two unread words, then their fields from 0x0C (instance 88 bytes, sequence and sprite 84,
// text 120); the flex item flags close each of them (visible, anchor, stretch width and height, tile horizontal and
// vertical, keep aspect). Texts are string references; a bool is a u32.
#pragma once

#include "Writer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace datafile {

enum UILRNodeType : uint32_t {
    UILR_LAYER = 0,
    UILR_PANEL = 1,
    UILR_INSTANCE = 3,
    UILR_SEQUENCE = 4,
    UILR_SPRITE = 5,
    UILR_TEXT = 6,
};

struct UILRLength {
    float value = 0;
    int32_t unit = 0; // 0 undefined, 1 points, 2 percent, 3 auto
};

struct UILRContainer {
    int32_t alignItems = 4, flexDirection = 0, flexWrap = 0, alignContent = 1;
    float gapRow = 0, gapColumn = 0;
    UILRLength padding[4]; // left, right, top, bottom
    int32_t justifyContent = 0, direction = 0;
};

struct UILRFlex {
    bool visible = true;
    int32_t anchor = 0;
    bool stretchWidth = false, stretchHeight = false, tileHorizontal = false, tileVertical = false;
    bool keepAspect = false;
};

struct UILRInstance {
    int32_t offsetX = 0, offsetY = 0;
    int32_t objectIndex = 0;
    int32_t instanceId = -1;
    int32_t creationCode = -1;
    float scaleX = 1, scaleY = 1, imageSpeed = 1;
    int32_t imageIndex = 0;
    uint32_t colour = 0xFFFFFFFF;
    float angle = 0;
    int32_t preCreateCode = -1;
    UILRFlex flex;
};

// Sequences and sprites.
struct UILRGraphic {
    std::optional<std::string> name;
    int32_t index = 0;
    int32_t offsetX = 0, offsetY = 0;
    float scaleX = 1, scaleY = 1;
    uint32_t colour = 0xFFFFFFFF;
    float imageSpeed = 1;
    int32_t speedType = 0;
    float frame = 0, angle = 0;
    UILRFlex flex;
};

struct UILRText {
    std::optional<std::string> name;
    int32_t offsetX = 0, offsetY = 0;
    int32_t font = 0;
    float scaleX = 1, scaleY = 1, angle = 0;
    uint32_t colour = 0xFFFFFFFF;
    float originX = 0, originY = 0;
    std::string text;
    int32_t alignment = 0;
    float characterSpacing = 0, lineSpacing = 0, paragraphSpacing = 0;
    float frameWidth = 0, frameHeight = 0;
    bool wrap = false, wrapMode = false;
    int32_t origin = 0;
    UILRFlex flex;
};

struct UILRPanel {
    std::optional<std::string> name;
    UILRLength width, height, minWidth, minHeight, maxWidth, maxHeight, left, right, top, bottom;
    bool clipContent = false;
    int32_t positionType = 1, alignSelf = 0;
    UILRLength margin[4]; // left, right, top, bottom
    float flexGrow = 0, flexShrink = 0;
    UILRContainer container;
};

// One child of a layer or panel, by its type; a type of no kind writes only its type and two zero words.
struct UILRNode {
    uint32_t type = UILR_PANEL;
    UILRPanel panel;
    std::vector<UILRNode> children; // a panel's
    UILRInstance instance;
    UILRGraphic graphic;
    UILRText text;
};

struct UILRLayer {
    std::string name;
    int32_t kind = 1; // 1 GUI, 2 view, other room space
    bool visible = true;
    UILRContainer container;
    std::vector<UILRNode> children;
};

UILRNode UILR_Panel(const UILRPanel& panel, std::vector<UILRNode> children);
UILRNode UILR_Instance(const UILRInstance& instance);
UILRNode UILR_Sprite(const UILRGraphic& sprite);
UILRNode UILR_Sequence(const UILRGraphic& sequence);
UILRNode UILR_Text(const UILRText& text);

void WriteUILR(Writer& writer, const std::vector<std::optional<UILRLayer>>& layers);

} // namespace datafile
