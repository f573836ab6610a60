#include "assets/SpriteDef.h"

#include "assets/CSprite.h"
#include "assets/NineSlice.h"
#include "assets/Sprite_Sequence.h"
#include "assets/Sprite_Table.h"
#include "assets/TextureGroups.h"
#include "assets/TexturePages.h"
#include "core/Code_Variable.h"
#include "core/Console.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/PropertyMap.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "core/ZZObjectBase.h"
#include "data/Buffer_Manager.h"
#include "data/IBuffer.h"
#include "data/Json_Value.h"
#include "data/LoadSave.h"
#include "script/Builtin_Args.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kPathBytes = 1024;
constexpr float kUnset = FLT_MAX;
// Masks are bits over the bounding box; a box this large cannot come from a real sprite and would only spend memory.
constexpr uint64_t kLargestMasksBytes = 256u << 20;

enum Key : int32_t {
    K_SPRITES,
    K_FRAMES, K_WIDTH, K_HEIGHT, K_XOFFSET, K_YOFFSET, K_BBOX_LEFT, K_BBOX_TOP, K_BBOX_RIGHT, K_BBOX_BOTTOM,
    K_FRAME_SPEED, K_FRAME_TYPE, K_ROTATED_BOUNDS, K_BBOX_KIND, K_COLLISION_MASK, K_COLLISION_MASKS, K_NINESLICE,
    K_MESSAGES, K_FRAME_INFO,
    K_X, K_Y, K_W, K_H, K_X_OFFSET, K_Y_OFFSET, K_CROP_WIDTH, K_CROP_HEIGHT, K_ORIGINAL_WIDTH, K_ORIGINAL_HEIGHT,
    K_TEXTURE, K_TP,
    K_LEFT, K_TOP, K_RIGHT, K_BOTTOM, K_TILEMODE_LEFT, K_TILEMODE_TOP, K_TILEMODE_RIGHT, K_TILEMODE_BOTTOM,
    K_TILEMODE_CENTRE,
    K_FRAME, K_MESSAGE, K_DURATION, K_IMAGE_INDEX,
    K_COUNT,
};

constexpr const char* kKeyNames[K_COUNT] = {
    "sprites",
    "frames", "width", "height", "xoffset", "yoffset", "bbox_left", "bbox_top", "bbox_right", "bbox_bottom",
    "frame_speed", "frame_type", "rotated_bounds", "bbox_kind", "collision_mask", "collision_masks", "nineslice",
    "messages", "frame_info",
    "x", "y", "w", "h", "x_offset", "y_offset", "crop_width", "crop_height", "original_width", "original_height",
    "texture", "tp",
    "left", "top", "right", "bottom", "tilemode_left", "tilemode_top", "tilemode_right", "tilemode_bottom",
    "tilemode_centre",
    "frame", "message", "duration", "image_index",
};

struct SpriteDefState {
    bool keysReady = false;
    int32_t keyIds[K_COUNT] = {};
    std::string lastMessage;
};

SpriteDefState g_def;

// Key names become variable ids once; keys are then matched by id.
void InitKeys()
{
    if (g_def.keysReady)
        return;
    for (int32_t k = 0; k < K_COUNT; ++k)
        g_def.keyIds[k] = Variable_FindOrAddSlot(kKeyNames[k]);
    g_def.keysReady = true;
}

// The key among [first, last] that the variable id names, or -1.
int32_t KeyOf(int32_t id, int32_t first, int32_t last)
{
    for (int32_t k = first; k <= last; ++k) {
        if (g_def.keyIds[k] == id)
            return k;
    }
    return -1;
}

void Report(const std::string& text)
{
    g_DebugConsole.Output("%s\n", text.c_str());
    g_def.lastMessage = text;
}

std::string Quoted(const char* text)
{
    return std::string("\"") + (text ? text : "") + "\"";
}

ZZObjectBase* StructOf(const RValue& value)
{
    return value.Kind() == VALUE_OBJECT && value.obj && value.obj->m_kind == OBJECT_KIND_STRUCT ? value.obj : nullptr;
}

const RefArray* ArrayOf(const RValue& value)
{
    return value.Kind() == VALUE_ARRAY ? value.arr : nullptr;
}

bool HasVariables(const ZZObjectBase* object)
{
    return object && object->m_pVariables && object->m_pVariables->Count() > 0;
}

// The struct's own variables in its order, taken before any is read.
std::vector<std::pair<int32_t, const RValue*>> Members(const ZZObjectBase* object)
{
    std::vector<std::pair<int32_t, const RValue*>> members;
    if (object && object->m_pVariables) {
        for (auto [id, cell] : *object->m_pVariables)
            members.emplace_back(id, cell);
    }
    return members;
}

// The struct elements of an array, in order.
std::vector<ZZObjectBase*> StructElements(const RefArray* array)
{
    std::vector<ZZObjectBase*> out;
    for (int32_t i = 0; array && i < array->length; ++i) {
        if (ZZObjectBase* element = StructOf(array->items[i]))
            out.push_back(element);
    }
    return out;
}

int32_t Int(const RValue* value)
{
    return RValue_ToInt32(value);
}

const char* TextOf(const RValue* value)
{
    return value->Kind() == VALUE_STRING && value->str ? value->str->text : nullptr;
}

int16_t Low16(int32_t value)
{
    return int16_t(uint16_t(uint32_t(value) & 0xFFFF));
}

// The group's page at an index of its own list; -1 (with a line) outside it.
int32_t GroupPage(const TextureGroup* group, int32_t index, const char* name)
{
    if (index >= 0 && size_t(index) < group->textures.size())
        return group->textures[size_t(index)];
    Report("sprite " + Quoted(name) + " frame tp " + std::to_string(index) + " is outside the texture group's " +
           std::to_string(group->textures.size()) + " pages");
    return -1;
}

void ParseFrame(TexturePageEntry* entry, ZZObjectBase* frame, const TextureGroup* group, int32_t width,
                int32_t height, const char* name)
{
    const int32_t firstPage = group->textures.empty() ? -1 : group->textures[0];
    *entry = {0, 0, Low16(width), Low16(height), 0, 0, Low16(width), Low16(height), Low16(width), Low16(height),
              Low16(firstPage)};
    for (const auto& [id, value] : Members(frame)) {
        int16_t* const fields[] = {&entry->x, &entry->y, &entry->width, &entry->height, &entry->xOffset,
                                   &entry->yOffset, &entry->cropWidth, &entry->cropHeight, &entry->originalWidth,
                                   &entry->originalHeight, &entry->page};
        const int32_t key = KeyOf(id, K_X, K_TP);
        if (key < 0) {
            Report("unknown frame definition key " + Quoted(Variable_GetName(id)) + " for sprite " + Quoted(name));
            continue;
        }
        if (key == K_TP)
            entry->page = Low16(GroupPage(group, Int(value), name));
        else
            *fields[key - K_X] = Low16(Int(value));
    }
}

struct NineSliceValues {
    bool enabled = false;
    int32_t sides[4] = {-1, -1, -1, -1}; // left, top, right, bottom
    int32_t tilemode[5] = {0, 0, 0, 0, 0};
};

void ParseNineSlice(NineSliceValues* out, ZZObjectBase* def, const char* name)
{
    out->enabled = HasVariables(def);
    for (const auto& [id, value] : Members(def)) {
        const int32_t key = KeyOf(id, K_LEFT, K_TILEMODE_CENTRE);
        if (key < 0)
            Report("unknown nineslice definition key " + Quoted(Variable_GetName(id)) + " for sprite " + Quoted(name));
        else if (key <= K_BOTTOM)
            out->sides[key - K_LEFT] = Int(value);
        else
            out->tilemode[key - K_TILEMODE_LEFT] = Int(value);
    }
}

SpriteSequenceDef::Message ParseMessage(ZZObjectBase* def, const char* name)
{
    SpriteSequenceDef::Message message{0, nullptr};
    for (const auto& [id, value] : Members(def)) {
        const int32_t key = KeyOf(id, K_FRAME, K_MESSAGE);
        if (key == K_FRAME)
            message.frame = RValue_ToReal(value);
        else if (key == K_MESSAGE)
            message.text = TextOf(value);
        else
            Report("unknown broadcast message definition key " + Quoted(Variable_GetName(id)) + " for sprite " +
                   Quoted(name));
    }
    return message;
}

SpriteSequenceDef::FrameKey ParseFrameInfo(ZZObjectBase* def, const char* name)
{
    SpriteSequenceDef::FrameKey frame{0, 0, 0};
    for (const auto& [id, value] : Members(def)) {
        const int32_t key = KeyOf(id, K_FRAME, K_IMAGE_INDEX);
        if (key == K_FRAME)
            frame.frame = RValue_ToReal(value);
        else if (key == K_DURATION)
            frame.length = RValue_ToReal(value);
        else if (key == K_IMAGE_INDEX)
            frame.image = Int(value);
        else
            Report("unknown frame info definition key " + Quoted(Variable_GetName(id)) + " for sprite " +
                   Quoted(name));
    }
    return frame;
}

// What a definition holds once its keys were visited.
struct SpriteDefinition {
    std::vector<ZZObjectBase*> frames;
    int32_t width = -1, height = -1;
    int32_t xoffset = 0, yoffset = 0;
    float bbox[4] = {kUnset, kUnset, kUnset, kUnset}; // left, top, right, bottom
    float frameSpeed = 30;
    int32_t frameType = 0;
    bool rotatedBounds = false;
    int32_t bboxKind = -1;
    std::vector<const RefArray*> masks;
    ZZObjectBase* nineSlice = nullptr;
    std::vector<ZZObjectBase*> messages, frameInfo;
};

// An array value, or a line naming the key.
const RefArray* ArrayOrReport(const RValue* value, const char* name, const char* key)
{
    const RefArray* array = ArrayOf(*value);
    if (!array)
        Report("sprite " + Quoted(name) + " " + key + " entry should be an array");
    return array;
}

void VisitDefinition(ZZObjectBase* definition, const char* name, SpriteDefinition* d)
{
    for (const auto& [id, value] : Members(definition)) {
        const int32_t key = KeyOf(id, K_FRAMES, K_FRAME_INFO);
        switch (key) {
        case K_FRAMES:
            if (const RefArray* frames = ArrayOrReport(value, name, "frames"))
                d->frames = StructElements(frames);
            break;
        case K_WIDTH: d->width = Int(value); break;
        case K_HEIGHT: d->height = Int(value); break;
        case K_XOFFSET: d->xoffset = Int(value); break;
        case K_YOFFSET: d->yoffset = Int(value); break;
        case K_BBOX_LEFT:
        case K_BBOX_TOP:
        case K_BBOX_RIGHT:
        case K_BBOX_BOTTOM: d->bbox[key - K_BBOX_LEFT] = float(RValue_ToReal(value)); break;
        case K_FRAME_SPEED: d->frameSpeed = float(RValue_ToReal(value)); break;
        case K_FRAME_TYPE: d->frameType = Int(value); break;
        case K_ROTATED_BOUNDS: d->rotatedBounds = RValue_ToBool(value); break;
        case K_BBOX_KIND: d->bboxKind = Int(value); break;
        case K_COLLISION_MASK:
            if (const RefArray* mask = ArrayOrReport(value, name, "collision_mask"))
                d->masks.push_back(mask);
            break;
        case K_COLLISION_MASKS:
            if (const RefArray* masks = ArrayOrReport(value, name, "collision_masks")) {
                // Elements that are no arrays carry no mask.
                for (int32_t i = 0; i < masks->length; ++i) {
                    if (const RefArray* mask = ArrayOf(masks->items[i]))
                        d->masks.push_back(mask);
                }
            }
            break;
        case K_NINESLICE:
            d->nineSlice = StructOf(*value);
            if (!d->nineSlice)
                Report("sprite " + Quoted(name) + " nineslice entry should be a struct");
            break;
        case K_MESSAGES:
            if (const RefArray* messages = ArrayOrReport(value, name, "messages"))
                d->messages = StructElements(messages);
            break;
        case K_FRAME_INFO:
            if (const RefArray* info = ArrayOrReport(value, name, "frame_info"))
                d->frameInfo = StructElements(info);
            break;
        default:
            Report("unknown sprite definition key " + Quoted(Variable_GetName(id)) + " for sprite " + Quoted(name));
            break;
        }
    }
}

// Unset sides from the size, then each pair in order.
SpriteRect BoundingBox(const SpriteDefinition& d)
{
    SpriteRect box{d.bbox[0] == kUnset ? 0 : d.bbox[0], d.bbox[1] == kUnset ? 0 : d.bbox[1],
                   d.bbox[2] == kUnset ? float(d.width - 1) : d.bbox[2],
                   d.bbox[3] == kUnset ? float(d.height - 1) : d.bbox[3]};
    if (box.top > box.bottom)
        std::swap(box.top, box.bottom);
    if (box.left > box.right)
        std::swap(box.left, box.right);
    return box;
}

// Kind 2 an ellipse, kind 3 a diamond, set in mask 0 over the bounding box.
void FillShapeMask(CSprite* sprite, int32_t kind, int64_t rowBytes, uint64_t maskBytes)
{
    const SpriteRect& b = sprite->bbox;
    const float cx = (b.left + b.right) * 0.5f, rx = cx - b.left + 0.5f;
    const float cy = (b.top + b.bottom) * 0.5f, ry = cy - b.top + 0.5f;
    if (!(rx > 0 && ry > 0))
        return;
    uint8_t* bits = sprite->masks[0].bits;
    for (int32_t y = int32_t(b.top); y <= int32_t(b.bottom); ++y) {
        for (int32_t x = int32_t(b.left); x <= int32_t(b.right); ++x) {
            const float nx = (float(x) - cx) / rx, ny = (float(y) - cy) / ry;
            const bool inside = kind == MASK_ELLIPSE ? nx * nx + ny * ny < 1 : std::fabs(nx) + std::fabs(ny) < 1;
            if (!inside)
                continue;
            const int64_t dx = int64_t(float(x) - b.left);
            const int64_t at = int64_t(float(y) - b.top) * rowBytes + dx / 8;
            if (at >= 0 && uint64_t(at) < maskBytes)
                bits[at] |= uint8_t(0x80 >> (dx % 8));
        }
    }
}

void BuildMasks(CSprite* sprite, const char* name, const std::vector<const RefArray*>& arrays, int32_t kind)
{
    if (kind < 0 && arrays.empty())
        return;
    const SpriteRect& b = sprite->bbox;
    const int64_t rowBytes = (int64_t(b.right - b.left + 1) + 7) / 8;
    const int64_t rows = int64_t(b.bottom - b.top + 1);
    if (rowBytes <= 0 || rows <= 0)
        return;
    const uint64_t maskBytes = uint64_t(rows) * uint64_t(rowBytes);
    const bool fromDocument = kind == -1 || kind == 0;
    const int32_t count = fromDocument && arrays.size() > 1 ? std::max(sprite->numFrames, 1) : 1;
    if (maskBytes * uint64_t(count) > kLargestMasksBytes) {
        Report("error masks of sprite " + Quoted(name) + " would take " + std::to_string(maskBytes * count) +
               " bytes");
        return;
    }
    sprite->maskPerFrame = count > 1 ? 1 : 0;
    sprite->masks = static_cast<SpriteMask*>(
        MemoryManager::Alloc(sizeof(SpriteMask) * uint64_t(count), __FILE__, __LINE__, true));
    sprite->maskCount = count;
    for (int32_t i = 0; i < count; ++i)
        sprite->masks[i] = {int32_t(maskBytes),
                            static_cast<uint8_t*>(MemoryManager::Alloc(maskBytes, __FILE__, __LINE__, true))};
    sprite->ownsMasks = 1;
    if (fromDocument) {
        const size_t given = arrays.size();
        if (size_t(count) != given)
            Report("error unexpected number of masks for sprite " + Quoted(name) + " expected " +
                   std::to_string(count) + " got " + std::to_string(given));
        for (size_t i = 0; i < std::min(size_t(count), given); ++i) {
            const int64_t length = arrays[i]->length;
            const int64_t used = std::min<int64_t>(int64_t(maskBytes), length);
            if (used != length)
                Report("error unexpected size of mask " + std::to_string(i) + " for sprite " + Quoted(name) +
                       " expected " + std::to_string(used) + " got " + std::to_string(length));
            for (int64_t j = 0; j < used; ++j)
                sprite->masks[i].bits[j] = uint8_t(RValue_ToInt32(&arrays[i]->items[j]) & 0xFF);
        }
    } else if (kind == MASK_ELLIPSE || kind == MASK_DIAMOND) {
        FillShapeMask(sprite, kind, rowBytes, maskBytes);
    } else if (kind == MASK_SKELETON) {
        Report("error unable to set a spine collision for sprite " + Quoted(name));
    }
}

void AttachNineSlice(CSprite* sprite, const NineSliceValues& values)
{
    if (!values.enabled) {
        sprite->SetNineSlice(nullptr);
        return;
    }
    auto* nine = new CNineSliceData();
    nine->left = values.sides[0];
    nine->top = values.sides[1];
    nine->right = values.sides[2];
    nine->bottom = values.sides[3];
    nine->enabled = true;
    std::copy(std::begin(values.tilemode), std::end(values.tilemode), nine->tilemode);
    nine->MarkStale();
    sprite->SetNineSlice(nine);
}

void AttachSequence(CSprite* sprite, const SpriteDefinition& d, const char* name)
{
    if (d.messages.empty() && d.frameInfo.empty())
        return;
    const auto build = Sprite_SequenceHooks().build;
    if (!build)
        return;
    SpriteSequenceDef def{sprite->playbackSpeed, sprite->playbackSpeedType, float(sprite->numFrames),
                          float(sprite->xoffset), float(sprite->yoffset), float(sprite->width),
                          float(sprite->height), {}, {}};
    for (ZZObjectBase* message : d.messages)
        def.messages.push_back(ParseMessage(message, name));
    for (ZZObjectBase* info : d.frameInfo)
        def.frames.push_back(ParseFrameInfo(info, name));
    if (d.frameInfo.empty()) {
        for (int32_t k = 0; k < sprite->numFrames; ++k)
            def.frames.push_back({double(k), 1, k});
    }
    sprite->sequence = build(def);
}

void GiveEntries(CSprite* sprite, const std::vector<TexturePageEntry>& entries)
{
    const int32_t count = int32_t(entries.size());
    sprite->numFrames = count;
    if (count == 0)
        return;
    sprite->frames = static_cast<TexturePageEntry**>(
        MemoryManager::Alloc(sizeof(TexturePageEntry*) * uint64_t(count), __FILE__, __LINE__, true));
    for (int32_t i = 0; i < count; ++i) {
        auto* entry = static_cast<TexturePageEntry*>(
            MemoryManager::Alloc(sizeof(TexturePageEntry), __FILE__, __LINE__, false));
        *entry = entries[size_t(i)];
        sprite->frames[i] = entry;
        GR_TPE_Register(entry);
    }
    sprite->framesLength = count;
    sprite->ownsEntries = 1;
    sprite->ownedEntryCount = count;
}

// One image of the group: a buffer's bytes (held while the group lives) or a file's path; its placeholder page.
bool AddImage(TextureGroup* group, int32_t groupId, RValue* image, size_t i)
{
    if (image->Kind() == VALUE_REF) {
        const int32_t id = Arg_GetRefChecked(image, 0, REFTYPE_BUFFER, nullptr, true, false);
        IBuffer* buffer = id >= 0 ? Buffer_Get(id) : nullptr;
        if (!buffer) {
            Runtime_Error("invalid buffer reference");
            return false;
        }
        ++buffer->m_inUseCount;
        group->buffers[i] = id;
    } else {
        const char* name = ZZGS(image, 0);
        char path[kPathBytes] = "";
        if (LoadSave_SaveFileExists(name)) {
            LoadSave_SavePath(path, kPathBytes, name);
        } else if (LoadSave_FileExists(name)) {
            LoadSave_BundlePath(path, kPathBytes, name);
        } else {
            Runtime_Error("unable to find texture %s\n", name);
            return false;
        }
        group->fileNames[i] = path;
    }
    const int32_t page = GR_Texture_CreateFromData(nullptr, 0, false);
    if (TexturePage* row = GR_Texture_GetRow(page)) {
        row->group = groupId;
        row->dataFileIndex = -2;
        row->indexInGroup = uint32_t(i);
    }
    group->textures[i] = page;
    return true;
}

// A new sprite of the definition (a struct); -1 for a struct without variables.
int32_t SpriteDef_ParseSprite(TextureGroup* group, const char* name, ZZObjectBase* definition)
{
    if (!HasVariables(definition))
        return -1;
    SpriteDefinition d;
    VisitDefinition(definition, name, &d);
    std::vector<TexturePageEntry> entries(d.frames.size());
    for (size_t i = 0; i < d.frames.size(); ++i)
        ParseFrame(&entries[i], d.frames[i], group, d.width, d.height, name);
    NineSliceValues nine;
    if (d.nineSlice)
        ParseNineSlice(&nine, d.nineSlice, name);

    const int32_t index = Sprite_Create(name);
    CSprite* sprite = Sprite_Data(index);
    sprite->width = d.width;
    sprite->height = d.height;
    sprite->xoffset = d.xoffset;
    sprite->yoffset = d.yoffset;
    sprite->bbox = BoundingBox(d);
    sprite->playbackSpeed = d.frameSpeed;
    sprite->playbackSpeedType = d.frameType;
    sprite->collisionKind = d.rotatedBounds ? COLLISION_ROTATED : COLLISION_RECTANGLE;
    GiveEntries(sprite, entries);
    BuildMasks(sprite, name, d.masks, d.bboxKind);
    AttachNineSlice(sprite, nine);
    AttachSequence(sprite, d, name);
    return index;
}

// The group's sprite list from the document; false after an unknown top-level key.
bool SpriteDef_ParseGroup(TextureGroup* group, const RValue& document)
{
    InitKeys();
    std::vector<int32_t> sprites;
    bool known = true;
    for (const auto& [id, value] : Members(StructOf(document))) {
        if (id != g_def.keyIds[K_SPRITES]) {
            Report(std::string("unknown texture group style key ") + Variable_GetName(id));
            known = false;
            continue;
        }
        for (const auto& [nameId, definition] : Members(StructOf(*value))) {
            const char* name = Variable_GetName(nameId);
            if (ZZObjectBase* object = StructOf(*definition))
                sprites.push_back(SpriteDef_ParseSprite(group, name, object));
            else
                Report("sprite definition for " + Quoted(name) + " must be a struct");
        }
    }
    group->sprites = std::move(sprites);
    return known;
}

} // namespace

void TextureGroup_AddFromDefinitions(RValue* args)
{
    const char* name = ZZGS(args, 0);
    int32_t existing = -1;
    if (TextureGroup_FindByName(name, &existing)) {
        Runtime_Error("texturegroup_add(): error - texture group with name \"%s\" already exists\n", name);
        return;
    }
    const RefArray* list = ArrayOf(args[1]);
    const size_t count = list ? size_t(list->length) : 1;
    int32_t id = -1;
    TextureGroup* group = TextureGroup_Alloc(&id);
    group->name = name;
    group->type = TEXTUREGROUP_ADDED;
    group->fileNames.assign(count, std::string());
    group->buffers.assign(count, -1);
    group->textures.assign(count, -1);
    for (size_t i = 0; i < count; ++i) {
        if (!AddImage(group, id, list ? &list->items[i] : &args[1], i))
            return;
    }
    RValue parsed;
    RValue_InitUnset(&parsed);
    const RValue* document = &args[2];
    if (!StructOf(args[2])) {
        if (!Json_ParseTextOrRaise(ZZGS(args, 2), &parsed))
            return;
        document = &parsed;
    }
    ZZObjectBase* root = StructOf(*document);
    if (root)
        GC_PushRoot(root);
    const bool parsedWhole = SpriteDef_ParseGroup(group, *document);
    if (root)
        GC_PopRoot();
    RValue_Free(&parsed);
    if (!parsedWhole)
        Runtime_Error("%s", g_def.lastMessage.c_str());
}
