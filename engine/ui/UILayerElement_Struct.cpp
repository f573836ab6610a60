// Elements as scripts see them: plain structs with a "type" ("Instance", "Sequence", "Sprite", "Text") and keys per
// type. Reading an array of them into a container (every key read is noted, and a key no reader took is an unknown
// property), and writing an element back into a struct that reads back without errors.
//
// A runtime error may end the reading (on the main thread it throws): the element under construction is owned until
// it is complete, so nothing half made is kept or lost.
#include "ui/UILayer.h"

#include "assets/Font_Main.h"
#include "assets/Sprite_Table.h"
#include "core/Code_Variable.h"
#include "core/GC.h"
#include "core/PropertyMap.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "core/Struct.h"
#include "core/ZZObjectBase.h"
#include "objects/CObject.h"
#include "script/Builtin_Args.h"
#include "script/Code_Main.h"
#include "script/Variable_Clone.h"
#include "sequences/Sequence_Manager.h"

#include <cstring>
#include <memory>
#include <unordered_set>

namespace tq::uilayer {

namespace {

// These type codes go into the upper half of the references that RefCode builds, and
// FlexStruct_GetAsset asks for the same codes when reading, so a written asset reference is
// recognised when it comes back.
constexpr int32_t kRefObject = 0x1000000, kRefSprite = 0x1000001, kRefFont = 0x1000006, kRefSequence = 0x1000009;
constexpr int32_t kCopyDepth = 128;

// The tests run in a needed order: obj is only looked at once the value is known to hold an object
// and the pointer is not null. Methods and instances are objects too, and are turned away here.
bool IsStruct(const RValue* v)
{
    return v->Kind() == VALUE_OBJECT && v->obj && !v->obj->IsMethod() && v->obj->m_kind != OBJECT_KIND_INSTANCE;
}

// Nothing keeps the new struct reachable yet. A caller must root it or store it in a value before
// doing anything else that can allocate.
ZZObjectBase* NewStruct()
{
    ZZObjectBase* object = ZZObjectBase_Alloc(8);
    Struct_InitObject(object);
    return object;
}

// A copy of a struct's own variables in a new struct.
ZZObjectBase* CopyStruct(ZZObjectBase* source)
{
    ZZObjectBase* copy = NewStruct();
    // Cloning allocates a cell per variable, which could start a collection while only this local
    // pointer knows the copy. The root ends on return, so the caller has to attach the result
    // straight away.
    GCRootScope root(copy);
    Variable_CloneAll(copy, source, kCopyDepth, VarCell_Alloc);
    return copy;
}

// One entry being read: its struct, and the keys read so far.
struct FlexStructRead {
    // Borrowed from the script's array; reading does not change or own it.
    ZZObjectBase* entry;
    // Slot ids of every key asked for, present or not. ElementsFromArray compares the struct's own
    // variables with this set afterwards.
    std::unordered_set<int32_t> accepted;
    // Set by a missing required key, an asset that does not exist or a bad anchor name. Reading
    // may carry on after it, but ElementsFromArray then drops the element.
    bool failed = false;
};

// The entry's own value of the key (noted as accepted); null when it has none.
RValue* FlexStruct_Find(FlexStructRead& r, const char* key)
{
    // The name is given a slot id even if no variable has used it before, so the set can hold keys
    // the struct lacks.
    int32_t id = Variable_FindOrAddSlot(key);
    r.accepted.insert(id);
    RValue* v = r.entry->FindOwnVarSlot(id);
    // A variable that exists but is unset counts as absent, so the getters fall back to their
    // default for it.
    return v && v->Kind() != VALUE_UNSET ? v : nullptr;
}

// The fallback stands in for an absent key only. A value that is present is converted, whatever
// its kind, and is not replaced by the fallback.
int32_t FlexStruct_GetInt(FlexStructRead& r, const char* key, int32_t fallback)
{
    RValue* v = FlexStruct_Find(r, key);
    return v ? ZZGI32(v, 0) : fallback;
}

float FlexStruct_GetReal(FlexStructRead& r, const char* key, float fallback)
{
    RValue* v = FlexStruct_Find(r, key);
    return v ? float(ZZGR(v, 0)) : fallback;
}

bool FlexStruct_GetBool(FlexStructRead& r, const char* key, bool fallback)
{
    RValue* v = FlexStruct_Find(r, key);
    return v ? ZZGB(v, 0) : fallback;
}

RValue* FlexStruct_GetRequired(FlexStructRead& r, const char* key)
{
    RValue* v = FlexStruct_Find(r, key);
    if (!v) {
        // Marked before the report, since Runtime_Error may throw or may return. When it returns,
        // the caller receives null and must cope with it.
        r.failed = true;
        Runtime_Error("Required key '%s' missing in flexpanel struct", key);
    }
    return v;
}

// A missing key gives "" so that callers can compare or copy the result without a null test.
// Whether it was missing is told by r.failed, as an empty string may also be a real value.
const char* FlexStruct_GetRequiredString(FlexStructRead& r, const char* key)
{
    RValue* v = FlexStruct_GetRequired(r, key);
    return v ? ZZGS(v, 0) : "";
}

// A required reference to an asset that exists; -1 (reported) otherwise.
int32_t FlexStruct_GetAsset(FlexStructRead& r, const char* key, int32_t refType, bool (*exists)(int32_t))
{
    RValue* v = FlexStruct_GetRequired(r, key);
    if (!v)
        return -1;
    // The index is tested again below with the same predicate, so a bad one marks the entry as
    // failed even if this call returns instead of throwing.
    int32_t index = Arg_GetRefChecked(v, 0, refType, exists, false, false);
    if (!exists(index)) {
        r.failed = true;
        return -1;
    }
    return index;
}

// A range test only: with 10 sprites, 0 to 9 pass while -1 and 10 do not.
bool SpriteExists(int32_t index)
{
    return index >= 0 && index < Sprite_Count();
}

bool SequenceExists(int32_t index)
{
    return index >= 0 && index < CSequenceManager::SequenceCount();
}

// Shared by all element types, so the flex keys behave the same everywhere. Without "flexAnchor"
// the anchor keeps the default that FlexElementProps gives it.
FlexElementProps ReadFlex(FlexStructRead& r)
{
    FlexElementProps f;
    f.visible = FlexStruct_GetBool(r, "flexVisible", true);
    if (RValue* anchor = FlexStruct_Find(r, "flexAnchor")) {
        const char* text = ZZGS(anchor, 0);
        // Origin_FromName reports an unknown name with a C++ exception. It is caught here and
        // turned into a script error that names the text, and f.anchor stays unchanged.
        try {
            f.anchor = Origin_FromName(text);
        } catch (const std::invalid_argument&) {
            r.failed = true;
            Runtime_Error("Invalid enum constant '%s' in flexpanel struct", text);
        }
    }
    f.stretchWidth = FlexStruct_GetBool(r, "flexStretchWidth", false);
    f.stretchHeight = FlexStruct_GetBool(r, "flexStretchHeight", false);
    f.tileHorizontal = FlexStruct_GetBool(r, "flexTileHorizontal", false);
    f.tileVertical = FlexStruct_GetBool(r, "flexTileVertical", false);
    f.keepAspect = FlexStruct_GetBool(r, "flexStretchKeepAspect", false);
    return f;
}

std::unique_ptr<UILayerElement> InstanceElementData_FromStruct(FlexStructRead& r)
{
    InstanceElementData d;
    d.flex = ReadFlex(r);
    d.order = FlexStruct_GetInt(r, "elementOrder", 0);
    d.objectIndex = FlexStruct_GetAsset(r, "instanceObjectIndex", kRefObject, Object_Exists);
    // The value is not used: the lookup only marks the key as accepted. ToStruct writes
    // "instanceId" and "elementId", so without these lookups a struct written by it would report
    // unknown properties when read back.
    FlexStruct_Find(r, "instanceId");
    // Only the pointer is kept for now; the copy is made once an element exists to own it. A value
    // that is not a struct is passed over and the element has no stored variables.
    RValue* variables = FlexStruct_Find(r, "instanceVariables");
    FlexStruct_Find(r, "elementId");
    d.offsetX = FlexStruct_GetReal(r, "instanceOffsetX", 0);
    d.offsetY = FlexStruct_GetReal(r, "instanceOffsetY", 0);
    d.scaleX = FlexStruct_GetReal(r, "instanceScaleX", 1);
    d.scaleY = FlexStruct_GetReal(r, "instanceScaleY", 1);
    d.imageSpeed = FlexStruct_GetReal(r, "instanceImageSpeed", 1);
    d.imageIndex = FlexStruct_GetReal(r, "instanceImageIndex", 1);
    d.colour = uint32_t(FlexStruct_GetInt(r, "instanceColour", 0));
    d.angle = FlexStruct_GetReal(r, "instanceAngle", 0);
    auto element = std::make_unique<UILayerInstance>(d);
    // The element keeps a copy: later changes to the script's struct do not reach it.
    if (variables && IsStruct(variables)) {
        element->data.instanceVariables = CopyStruct(variables->obj);
        // The element lives on the C++ heap, so the collector is told here to keep the copy alive.
        // The destructor of UILayerInstance takes it out again with ObjectContainer_Remove.
        GC_KeepAlive(element->data.instanceVariables);
    }
    return element;
}

// Sequences and sprites differ only in their key names, asset and default colour.
struct GraphicKeys {
    // Script key names, used by both GraphicData_FromStruct and WriteGraphic. A name changed here
    // changes in both directions together.
    const char *asset, *offsetX, *offsetY, *scaleX, *scaleY, *colour, *imageSpeed, *speedType, *frame, *angle;
    int32_t refType;
    // Must match refType: the two are handed to FlexStruct_GetAsset as a pair, one to check the
    // kind of reference and one to check the index.
    bool (*exists)(int32_t);
    int32_t colourDefault;
};
const GraphicKeys kSequenceKeys = {"sequenceIndex",      "sequenceOffsetX",   "sequenceOffsetY",
                                   "sequenceScaleX",     "sequenceScaleY",    "sequenceColour",
                                   "sequenceImageSpeed", "sequenceSpeedType", "sequenceHeadPosition",
                                   "sequenceAngle",      kRefSequence,        SequenceExists,
                                   0};
// The default colour -1 becomes 0xFFFFFFFF when cast to unsigned, which binding splits into blend
// 0xFFFFFF and alpha 255 / 255 = 1: an untinted, opaque sprite.
const GraphicKeys kSpriteKeys = {"spriteIndex",      "spriteOffsetX",   "spriteOffsetY",    "spriteScaleX",
                                 "spriteScaleY",     "spriteColour",    "spriteImageSpeed", "spriteSpeedType",
                                 "spriteImageIndex", "spriteAngle",     kRefSprite,         SpriteExists,
                                 -1};

// Returns data even when a required key was bad; assetIndex is then -1 and r.failed is set.
// ElementFromStruct still builds an element from it, and ElementsFromArray discards that.
GraphicElementData GraphicData_FromStruct(FlexStructRead& r, const GraphicKeys& k)
{
    GraphicElementData d;
    d.flex = ReadFlex(r);
    d.order = FlexStruct_GetInt(r, "elementOrder", 0);
    d.assetIndex = FlexStruct_GetAsset(r, k.asset, k.refType, k.exists);
    FlexStruct_Find(r, "elementId");
    d.offsetX = FlexStruct_GetReal(r, k.offsetX, 0);
    d.offsetY = FlexStruct_GetReal(r, k.offsetY, 0);
    d.scaleX = FlexStruct_GetReal(r, k.scaleX, 1);
    d.scaleY = FlexStruct_GetReal(r, k.scaleY, 1);
    d.colour = uint32_t(FlexStruct_GetInt(r, k.colour, k.colourDefault));
    d.imageSpeed = FlexStruct_GetReal(r, k.imageSpeed, 1);
    d.speedType = FlexStruct_GetInt(r, k.speedType, 0);
    d.frame = FlexStruct_GetReal(r, k.frame, 0);
    d.angle = FlexStruct_GetReal(r, k.angle, 0);
    return d;
}

// Follows the same pattern as the other readers, with two required keys besides "type": the font
// and the text. Every other key has a default.
std::unique_ptr<UILayerElement> TextData_FromStruct(FlexStructRead& r)
{
    TextElementData d;
    d.flex = ReadFlex(r);
    d.order = FlexStruct_GetInt(r, "elementOrder", 0);
    d.font = FlexStruct_GetAsset(r, "textFontIndex", kRefFont, Font_Exists);
    FlexStruct_Find(r, "elementId");
    d.offsetX = FlexStruct_GetReal(r, "textOffsetX", 0);
    d.offsetY = FlexStruct_GetReal(r, "textOffsetY", 0);
    d.scaleX = FlexStruct_GetReal(r, "textScaleX", 1);
    d.scaleY = FlexStruct_GetReal(r, "textScaleY", 1);
    d.angle = FlexStruct_GetReal(r, "textAngle", 0);
    d.colour = uint32_t(FlexStruct_GetInt(r, "textColour", 0));
    d.originX = FlexStruct_GetReal(r, "textOriginX", 0);
    d.originY = FlexStruct_GetReal(r, "textOriginY", 0);
    d.origin = FlexStruct_GetInt(r, "textOrigin", 0);
    // An empty string is accepted here, while a missing key fails the entry.
    d.text = FlexStruct_GetRequiredString(r, "textText");
    d.alignment = FlexStruct_GetInt(r, "textAlignment", 0);
    d.characterSpacing = FlexStruct_GetReal(r, "textCharacterSpacing", 0);
    d.lineSpacing = FlexStruct_GetReal(r, "textLineSpacing", 0);
    d.paragraphSpacing = FlexStruct_GetReal(r, "textParagraphSpacing", 0);
    d.frameWidth = FlexStruct_GetReal(r, "textFrameWidth", 0);
    d.frameHeight = FlexStruct_GetReal(r, "textFrameHeight", 0);
    d.wrap = FlexStruct_GetBool(r, "textWrap", false);
    // Any non-zero number turns the mode on. ToStruct writes it as a bool, so 2 read from a script
    // comes back as true.
    d.wrapMode = FlexStruct_GetInt(r, "textWrapMode", 0) != 0;
    return std::make_unique<UILayerTextItem>(d);
}

std::unique_ptr<UILayerElement> ElementFromStruct(FlexStructRead& r)
{
    const char* type = FlexStruct_GetRequiredString(r, "type");
    // Without a type there is no way to tell which keys belong to the entry, so nothing more is
    // read.
    if (r.failed)
        return nullptr;
    // Names are compared exactly, case included: "sprite" is not "Sprite" and ends at the error
    // below.
    if (std::strcmp(type, "Instance") == 0)
        return InstanceElementData_FromStruct(r);
    if (std::strcmp(type, "Sequence") == 0)
        return std::make_unique<UILayerSequenceGraphic>(GraphicData_FromStruct(r, kSequenceKeys));
    if (std::strcmp(type, "Sprite") == 0)
        return std::make_unique<UILayerSpriteGraphic>(GraphicData_FromStruct(r, kSpriteKeys));
    if (std::strcmp(type, "Text") == 0)
        return TextData_FromStruct(r);
    Runtime_Error("Unknown layer element type '%s' in flexpanel element data", type);
    // Null tells the caller there is no element; r.failed is not set on this path, which is why
    // ElementsFromArray tests both.
    return nullptr;
}

// --- writing

void WriteFlex(ZZObjectBase* out, const FlexElementProps& f)
{
    out->AddBool("flexVisible", f.visible, 0);
    // An anchor outside the names (only a data file can hold one) is written as the one that needs no box.
    const char* anchor = Origin_Name(f.anchor);
    out->AddString("flexAnchor", anchor ? anchor : "Custom", 0);
    out->AddBool("flexStretchWidth", f.stretchWidth, 0);
    out->AddBool("flexStretchHeight", f.stretchHeight, 0);
    out->AddBool("flexTileHorizontal", f.tileHorizontal, 0);
    out->AddBool("flexTileVertical", f.tileVertical, 0);
    out->AddBool("flexStretchKeepAspect", f.keepAspect, 0);
}

// The type fills the upper 32 bits and the index the lower 32. Type 0x1000001 with index 5 gives
// 0x0100000100000005. The casts to uint32_t stop a negative index from spreading its sign bits
// over the type: -1 fills just the lower half.
int64_t RefCode(int32_t type, int32_t index)
{
    return int64_t((uint64_t(uint32_t(type)) << 32) | uint32_t(index));
}

ZZObjectBase* Begin(RValue* out, const char* type)
{
    // The old value is released first, because the new object overwrites it. From then on the
    // struct is held by out, and the returned pointer is only a borrowed way to add keys.
    RValue_Free(out);
    ZZObjectBase* object = NewStruct();
    RValue_InitObject(out, object);
    object->AddString("type", type, 0);
    return object;
}

// Leaves out the flex keys and "elementId", which the callers write themselves.
void WriteGraphic(ZZObjectBase* o, const GraphicElementData& d, const GraphicKeys& k)
{
    o->AddInt("elementOrder", d.order, 0);
    o->AddRef(k.asset, RefCode(k.refType, d.assetIndex), 0);
    o->AddReal(k.offsetX, d.offsetX, 0);
    o->AddReal(k.offsetY, d.offsetY, 0);
    o->AddReal(k.scaleX, d.scaleX, 0);
    o->AddReal(k.scaleY, d.scaleY, 0);
    // Written as a signed number, so 0xFFFFFFFF appears to scripts as -1. The cast back to
    // unsigned on reading restores the same bits.
    o->AddInt(k.colour, int32_t(d.colour), 0);
    o->AddReal(k.imageSpeed, d.imageSpeed, 0);
    o->AddInt(k.speedType, d.speedType, 0);
    o->AddReal(k.frame, d.frame, 0);
    o->AddReal(k.angle, d.angle, 0);
}

} // namespace

// Appends to the elements already present. Each entry is read on its own, so when errors return
// instead of throwing, a bad entry is skipped and the later ones still load. A value that is not
// an array adds nothing and is not reported.
void UILayerContainer::ElementsFromArray(const RValue* array)
{
    if (array->Kind() != VALUE_ARRAY || !array->arr)
        return;
    RefArray* entries = array->arr;
    for (int32_t i = 0; i < entries->length; ++i) {
        const RValue* entry = &entries->items[i];
        if (!IsStruct(entry)) {
            Runtime_Error("flexpanel element data entry %d is not a struct", i);
            continue;
        }
        // A fresh state per entry: keys accepted for one struct must not excuse the same keys in
        // the next.
        FlexStructRead r{entry->obj, {}};
        std::unique_ptr<UILayerElement> element = ElementFromStruct(r);
        // Null covers a missing or unknown type, failed covers an element that was built from bad
        // values. The latter is destroyed by its unique_ptr at the end of this pass.
        if (element && !r.failed) {
            elements.push_back(element.release());
            UILayer_ElementsChanged();
        }
        if (!entry->obj->m_pVariables)
            continue;
        for (auto [id, cell] : *entry->obj->m_pVariables) {
            // Unset variables are ignored, as FlexStruct_Find ignores them. The check comes after
            // the element was added, so a complete sprite with an extra key "foo" is kept and
            // "foo" is merely reported.
            if (cell->Kind() != VALUE_UNSET && !r.accepted.count(id))
                Runtime_Error("Unknown property '%s' in flexpanel element data", Variable_GetName(id));
        }
    }
}

void UILayerInstance::ToStruct(RValue* out) const
{
    ZZObjectBase* o = Begin(out, "Instance");
    // The element's own order is written, not the one in data, so the struct shows the order in
    // force now.
    o->AddInt("elementOrder", order, 0);
    o->AddRef("instanceObjectIndex", RefCode(kRefObject, data.objectIndex), 0);
    ZZObjectBase* variables = nullptr;
    if (data.instanceVariables) {
        // A copy again, so a script that edits the result does not change what the element stores.
        variables = CopyStruct(data.instanceVariables);
    } else {
        // With no stored variables, the pre-create code is run on an empty struct and what it
        // assigns is what gets written. Without such code the key is still written, with an empty
        // struct.
        variables = NewStruct();
        // Script code can allocate and trigger a collection while the struct is not yet attached
        // to the output, so it is rooted for the run.
        GCRootScope root(variables);
        if (CCode* block = Code_GetBlock(data.preCreateCode)) {
            RValue result;
            RValue_InitUnset(&result);
            Code_ExecuteChecked(variables, variables, block, &result);
            RValue_Free(&result);
        }
    }
    o->AddObject("instanceVariables", variables, 0);
    o->AddReal("instanceOffsetX", data.offsetX, 0);
    o->AddReal("instanceOffsetY", data.offsetY, 0);
    o->AddReal("instanceScaleX", data.scaleX, 0);
    o->AddReal("instanceScaleY", data.scaleY, 0);
    o->AddReal("instanceImageSpeed", data.imageSpeed, 0);
    o->AddReal("instanceImageIndex", data.imageIndex, 0);
    o->AddInt("instanceColour", int32_t(data.colour), 0);
    o->AddReal("instanceAngle", data.angle, 0);
    WriteFlex(o, data.flex);
    o->AddRef("instanceId", RefCode(REFTYPE_INSTANCE, instanceId), 0);
    o->AddInt("elementId", elementId, 0);
}

void UILayerSequenceGraphic::ToStruct(RValue* out) const
{
    ZZObjectBase* o = Begin(out, "Sequence");
    o->AddInt("elementId", elementId, 0);
    WriteFlex(o, data.flex);
    // Worked on as a local copy because this method is const and WriteGraphic takes the order from
    // the data. The element's current order replaces the stored one.
    GraphicElementData d = data;
    d.order = order;
    WriteGraphic(o, d, kSequenceKeys);
}

void UILayerSpriteGraphic::ToStruct(RValue* out) const
{
    ZZObjectBase* o = Begin(out, "Sprite");
    WriteFlex(o, data.flex);
    GraphicElementData d = data;
    d.order = order;
    WriteGraphic(o, d, kSpriteKeys);
    o->AddInt("elementId", elementId, 0);
}

void UILayerTextItem::ToStruct(RValue* out) const
{
    ZZObjectBase* o = Begin(out, "Text");
    o->AddInt("elementId", elementId, 0);
    o->AddInt("elementOrder", order, 0);
    WriteFlex(o, data.flex);
    o->AddRef("textFontIndex", RefCode(kRefFont, data.font), 0);
    const struct {
        const char* key;
        float value;
    } reals[] = {{"textOffsetX", data.offsetX}, {"textOffsetY", data.offsetY}, {"textScaleX", data.scaleX},
                 {"textScaleY", data.scaleY},   {"textAngle", data.angle}};
    for (const auto& r : reals)
        o->AddReal(r.key, r.value, 0);
    o->AddInt("textColour", int32_t(data.colour), 0);
    o->AddReal("textOriginX", data.originX, 0);
    o->AddReal("textOriginY", data.originY, 0);
    o->AddInt("textOrigin", data.origin, 0);
    o->AddString("textText", data.text.c_str(), 0);
    o->AddInt("textAlignment", data.alignment, 0);
    const struct {
        const char* key;
        float value;
    } spacing[] = {{"textCharacterSpacing", data.characterSpacing}, {"textLineSpacing", data.lineSpacing},
                   {"textParagraphSpacing", data.paragraphSpacing}, {"textFrameWidth", data.frameWidth},
                   {"textFrameHeight", data.frameHeight}};
    for (const auto& r : spacing)
        o->AddReal(r.key, r.value, 0);
    o->AddBool("textWrap", data.wrap, 0);
    o->AddBool("textWrapMode", data.wrapMode, 0);
}

} // namespace tq::uilayer
