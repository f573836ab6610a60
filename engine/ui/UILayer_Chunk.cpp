// The "UILR" chunk: u32 n, n u32 entry offsets (absolute; 0 skipped); an entry of node type 0 is a layer record.
// Layer records and flex-panel nodes share a header {u32 type, u32 property block, u32 m, m u32 child offsets};
// element nodes carry their fields from byte 12. Texts are absolute offsets of NUL-terminated bytes (0: none).
//
// The chunk is checked whole before anything is built - every node, block, count and text inside its bounds, no node
// reached twice (so neither a loop nor a shared node can make the walk unbounded), panels nested at most kDeepest -
// so that a bad chunk fails the load with nothing half made, and a restart reads the same checked bytes again.
#include "ui/UILayer.h"

#include "core/Console.h"
#include "core/GameData_Chunk.h"
#include "data/IBuffer.h"
#include "script/Code_Main.h"
#include "ui/UILayer_State.h"

#include <cmath>
#include <cstring>

namespace tq::uilayer {

namespace {

// The entry list yields only layers, and child lists only the other kinds. A layer type met as a
// child takes the default branch, just as the unlisted type 2 does.
constexpr uint32_t kTypeLayer = 0, kTypePanel = 1, kTypeInstance = 3, kTypeSequence = 4, kTypeSprite = 5,
                   kTypeText = 6;
// Type at 0, block offset at 4 and child count at 8, so child j's offset is read from 12 + 4 * j.
constexpr uint32_t kHeaderBytes = 12;
// Both blocks end with the 64 bytes ReadContainer takes: 12 + 64 = 76 for a layer and 136 + 64 =
// 200 for a panel. A field added there moves both sizes.
constexpr uint32_t kLayerBlockBytes = 76, kPanelBlockBytes = 200;
// Each size ends with the seven words of ReadFlex, 28 bytes: 60 + 28 = 88, 56 + 28 = 84 and 92 +
// 28 = 120.
constexpr uint32_t kInstanceBytes = 88, kGraphicBytes = 84, kTextBytes = 120;
constexpr uint32_t kLayerContainerAt = 12, kPanelContainerAt = 136;
// A layer counts as depth 0 and its direct panels as 1, so depth 256 passes and 257 fails. The
// limit also bounds the recursion of Builder and DebugWriter, which test no depth themselves.
constexpr int32_t kDeepest = 256;

// The chunk's bytes in their image: offsets are absolute.
struct ChunkView {
    GameDataChunk chunk;
    // Texts are checked against the whole image, not the chunk, since their bytes may lie outside
    // it.
    const uint8_t* image;
    uint32_t imageSize;

    uint32_t Begin() const { return chunk.offset; }
    // The sums are made in 64 bits because a 32-bit one could wrap: 0xFFFFFFF0 + 88 would come out
    // as 0x48 and seem to end inside the chunk.
    bool Holds(uint32_t at, uint64_t bytes) const
    {
        return at >= chunk.offset && uint64_t(at) + bytes <= uint64_t(chunk.offset) + chunk.length;
    }
    // This reader and those below test no bounds; a caller needs an earlier Holds, made by the
    // Checker, for the bytes it reads.
    uint32_t U32(uint32_t at) const { return GameData_U32(image + at); }
    int32_t I32(uint32_t at) const { return int32_t(U32(at)); }
    float F32(uint32_t at) const { return GameData_F32(image + at); }
    bool Bool(uint32_t at) const { return U32(at) != 0; }
    // For fields stored as whole numbers but kept as floats: a stored 10 becomes 10.0f. Reading
    // such a field with F32 would take its bits for a float's.
    float IntAsFloat(uint32_t at) const { return float(I32(at)); }
    // A length takes 8 bytes, the value and then its unit, which is why neighbouring lengths lie 8
    // apart.
    FlexValue Length(uint32_t at) const { return {F32(at), I32(at + 4)}; }
    bool TextValid(uint32_t offset) const
    {
        // The range test comes first so that the subtraction cannot wrap. A NUL found before the
        // image's end means a later strlen stops inside it.
        return offset < imageSize && std::memchr(image + offset, 0, imageSize - offset) != nullptr;
    }
    // Gives a pointer into the image itself, not a copy, so it is good only as long as the image
    // is. An offset of 0 gives null.
    const char* Text(uint32_t at) const
    {
        uint32_t offset = U32(at);
        return offset ? reinterpret_cast<const char*>(image + offset) : nullptr;
    }
};

// --- the check

struct Checker {
    const ChunkView& view;

    // Returns false in every case, so a check can report and give up in one return statement. The
    // text names what was expected at the place.
    bool Fail(uint32_t at, const char* what)
    {
        GameData_LoadError(view.chunk, at, "%s", what);
        return false;
    }
    // A node at `at` of `bytes` bytes, reached for the first time.
    bool Node(uint32_t at, uint64_t bytes, const char* what)
    {
        // Bounds are tested before the offset is recorded as met, so a node outside the chunk is
        // reported as such and never recorded.
        if (!view.Holds(at, bytes))
            return Fail(at, what);
        if (!view.chunk.met.First(at))
            return Fail(at, "a node that no other offset names");
        return true;
    }
    // Takes the place where the offset is stored, not the text's own offset, so that a failure
    // points at the faulty reference.
    bool Text(uint32_t refAt, bool required)
    {
        uint32_t offset = view.U32(refAt);
        if (offset == 0 ? !required : view.TextValid(offset))
            return true;
        return Fail(refAt, required ? "the offset of a text (it must be present)" : "0 or the offset of a text");
    }

    // The order of the tests matters: the header must be inside before the block offset and count
    // are read from it, the block before its name, and the count before the child offsets.
    bool Container(uint32_t at, bool layer, int32_t depth)
    {
        if (depth > kDeepest)
            return Fail(at, "flex panels nested at most 256 deep");
        if (!Node(at, kHeaderBytes, "a layer or panel node of 12 header bytes"))
            return false;
        uint32_t block = view.U32(at + 4), count = view.U32(at + 8);
        if (!view.Holds(block, layer ? kLayerBlockBytes : kPanelBlockBytes))
            return Fail(at + 4, layer ? "the offset of a layer property block of 76 bytes"
                                      : "the offset of a panel property block of 200 bytes");
        // The name is the first word of either block; a layer must have one, while a panel may go
        // without.
        if (!Text(block, layer))
            return false;
        // The product is made in 64 bits: a count of 0x40000000 times 4 would be 0 in 32 bits and
        // pass. Once this holds, the 32-bit offsets in the loop cannot overflow.
        if (!view.Holds(at + kHeaderBytes, 4 * uint64_t(count)))
            return Fail(at + 8, "a child count whose offsets lie in the chunk");
        for (uint32_t j = 0; j < count; ++j) {
            uint32_t child = view.U32(at + kHeaderBytes + 4 * j);
            if (child != 0 && !Child(child, depth))
                return false;
        }
        return true;
    }

    bool Child(uint32_t at, int32_t depth)
    {
        // Only the type word is needed to choose a case; each case then asks for the full size of
        // its own node.
        if (!view.Holds(at, 4))
            return Fail(at, "a node of at least 4 bytes");
        switch (view.U32(at)) {
        case kTypePanel:
            return Container(at, false, depth + 1);
        case kTypeInstance:
            return Node(at, kInstanceBytes, "an instance node of 88 bytes");
        case kTypeSequence:
        case kTypeSprite:
            return Node(at, kGraphicBytes, "a sequence or sprite node of 84 bytes") && Text(at + 12, false);
        case kTypeText:
            // The text at 12 is an optional name; the one at 52 is the string to show, which must
            // be present.
            return Node(at, kTextBytes, "a text node of 120 bytes") && Text(at + 12, false) && Text(at + 52, true);
        default:
            // Passing is enough because only the type word of such a node is ever read.
            // Builder::Child prints a message and leaves the node out, while the rest of the layer
            // is still built.
            return true; // reported while building
        }
    }

    bool Chunk()
    {
        const GameDataChunk& c = view.chunk;
        if (c.length < 4)
            return Fail(c.offset, "a u32 entry count");
        uint32_t count = view.U32(c.offset);
        // Three entries, for example, need 4 + 3 * 4 = 16 bytes.
        if (!view.Holds(c.offset + 4, 4 * uint64_t(count)))
            return Fail(c.offset, "an entry count whose offsets lie in the chunk");
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t at = view.U32(c.offset + 4 + 4 * i);
            if (at == 0)
                continue;
            if (!view.Holds(at, 4))
                return Fail(c.offset + 4 + 4 * i, "the offset of a node inside the chunk");
            // Entries of other types pass unchecked beyond their type word, so every later walk
            // must skip them by this same test.
            if (view.U32(at) == kTypeLayer && !Container(at, true, 0))
                return false;
        }
        return true;
    }
};

// --- building

// The layout's enumerations are bytes; a value outside an enumeration's range is left at the node's default.
void SetEnum(int8_t* field, int32_t value, int32_t last)
{
    // The range is tested before narrowing: 256 cast to int8_t would become 0 and pass for the
    // first enumerator.
    if (value >= 0 && value <= last)
        *field = int8_t(value);
}

// Says whether a property accepts auto. Width, height and margins do; minimum and maximum sizes,
// edge positions and padding do not, and an auto given to those leaves the field as it was.
enum class Units { Auto, NoAuto };

// A style length by unit: 1 points, 2 percent, 3 auto where the property takes it; 0 and others change nothing.
void SetLength(FlexValue* field, FlexValue v, Units units)
{
    switch (v.unit) {
    case FLEX_UNIT_POINT:
        *field = FlexValue_Points(v.value);
        return;
    case FLEX_UNIT_PERCENT:
        *field = FlexValue_Percent(v.value);
        return;
    case FLEX_UNIT_AUTO:
        if (units == Units::Auto)
            *field = FlexValue_Auto();
        return;
    default:
        return;
    }
}

// Reads 64 bytes laid out alike in layer and panel blocks; only the start differs. Gaps are plain
// floats without a unit, while each padding is a value and unit pair.
ContainerFlexProperties ReadContainer(const ChunkView& v, uint32_t at)
{
    ContainerFlexProperties p;
    p.alignItems = v.I32(at);
    p.flexDirection = v.I32(at + 4);
    p.flexWrap = v.I32(at + 8);
    p.alignContent = v.I32(at + 12);
    p.gapRow = v.F32(at + 16);
    p.gapColumn = v.F32(at + 20);
    p.paddingLeft = v.Length(at + 24);
    p.paddingRight = v.Length(at + 32);
    p.paddingTop = v.Length(at + 40);
    p.paddingBottom = v.Length(at + 48);
    p.justifyContent = v.I32(at + 56);
    p.direction = v.I32(at + 60);
    return p;
}

// visible, anchor and the five flags, one word each from `at`.
FlexElementProps ReadFlex(const ChunkView& v, uint32_t at)
{
    FlexElementProps f;
    f.visible = v.Bool(at);
    f.anchor = v.I32(at + 4);
    f.stretchWidth = v.Bool(at + 8);
    f.stretchHeight = v.Bool(at + 12);
    f.tileHorizontal = v.Bool(at + 16);
    f.tileVertical = v.Bool(at + 20);
    f.keepAspect = v.Bool(at + 24);
    return f;
}

UILayerElement* ReadInstance(const ChunkView& v, uint32_t at, int32_t order)
{
    InstanceElementData d;
    d.order = order;
    d.offsetX = v.IntAsFloat(at + 12);
    d.offsetY = v.IntAsFloat(at + 16);
    d.objectIndex = v.I32(at + 20);
    d.instanceId = v.I32(at + 24);
    d.creationCode = Code_CreateBlock(v.I32(at + 28));
    // This index lies after the angle, away from the creation code at 28, so the fields here are
    // not read in offset order.
    d.preCreateCode = Code_CreateBlock(v.I32(at + 56));
    d.scaleX = v.F32(at + 32);
    d.scaleY = v.F32(at + 36);
    d.imageSpeed = v.F32(at + 40);
    // Stored as a whole number here, unlike the frame of a sprite or sequence, which ReadGraphic
    // reads as a float.
    d.imageIndex = v.IntAsFloat(at + 44);
    d.colour = v.U32(at + 48);
    d.angle = v.F32(at + 52);
    d.flex = ReadFlex(v, at + 60);
    return new UILayerInstance(d);
}

// Sequences and sprites share this record byte for byte; ReadElement chooses the class from the
// type word.
GraphicElementData ReadGraphic(const ChunkView& v, uint32_t at, int32_t order)
{
    GraphicElementData d;
    d.order = order;
    d.name = v.Text(at + 12);
    d.assetIndex = v.I32(at + 16);
    d.offsetX = v.IntAsFloat(at + 20);
    d.offsetY = v.IntAsFloat(at + 24);
    d.scaleX = v.F32(at + 28);
    d.scaleY = v.F32(at + 32);
    d.colour = v.U32(at + 36);
    d.imageSpeed = v.F32(at + 40);
    d.speedType = v.I32(at + 44);
    d.frame = v.F32(at + 48);
    d.angle = v.F32(at + 52);
    d.flex = ReadFlex(v, at + 56);
    return d;
}

UILayerElement* ReadText(const ChunkView& v, uint32_t at, int32_t order)
{
    TextElementData d;
    d.order = order;
    d.name = v.Text(at + 12);
    d.offsetX = v.IntAsFloat(at + 16);
    d.offsetY = v.IntAsFloat(at + 20);
    d.font = v.I32(at + 24);
    d.scaleX = v.F32(at + 28);
    d.scaleY = v.F32(at + 32);
    d.angle = v.F32(at + 36);
    d.colour = v.U32(at + 40);
    d.originX = v.F32(at + 44);
    d.originY = v.F32(at + 48);
    d.text = v.Text(at + 52);
    d.alignment = v.I32(at + 56);
    d.characterSpacing = v.F32(at + 60);
    d.lineSpacing = v.F32(at + 64);
    d.paragraphSpacing = v.F32(at + 68);
    d.frameWidth = v.F32(at + 72);
    d.frameHeight = v.F32(at + 76);
    d.wrap = v.Bool(at + 80);
    d.wrapMode = v.Bool(at + 84);
    d.origin = v.I32(at + 88);
    d.flex = ReadFlex(v, at + 92);
    return new UILayerTextItem(d);
}

// The caller takes over the new element. Null means a type with no element class, which includes a
// layer record named as a child.
UILayerElement* ReadElement(const ChunkView& v, uint32_t at, uint32_t type, int32_t order)
{
    switch (type) {
    case kTypeInstance:
        return ReadInstance(v, at, order);
    case kTypeSequence:
        return new UILayerSequenceGraphic(ReadGraphic(v, at, order));
    case kTypeSprite:
        return new UILayerSpriteGraphic(ReadGraphic(v, at, order));
    case kTypeText:
        return ReadText(v, at, order);
    default:
        return nullptr;
    }
}

void ApplyPanelItem(const UILayerFlexPanel& p, FlexBox* node)
{
    FlexStyle& s = node->EditStyle();
    // The pointers lead into the node's own style, so each SetLength writes straight to it, and a
    // unit that is not accepted keeps the node's default.
    const struct {
        FlexValue* field;
        FlexValue value;
        Units units;
    } lengths[] = {
        {&s.dimensions[0], p.width, Units::Auto},
        {&s.dimensions[1], p.height, Units::Auto},
        {&s.minDimensions[0], p.minWidth, Units::NoAuto},
        {&s.minDimensions[1], p.minHeight, Units::NoAuto},
        {&s.maxDimensions[0], p.maxWidth, Units::NoAuto},
        {&s.maxDimensions[1], p.maxHeight, Units::NoAuto},
        {&s.position[FLEX_EDGE_LEFT], p.left, Units::NoAuto},
        {&s.position[FLEX_EDGE_RIGHT], p.right, Units::NoAuto},
        {&s.position[FLEX_EDGE_TOP], p.top, Units::NoAuto},
        {&s.position[FLEX_EDGE_BOTTOM], p.bottom, Units::NoAuto},
    };
    for (const auto& l : lengths)
        SetLength(l.field, l.value, l.units);
    SetEnum(&s.positionType, p.positionType, FLEX_POSITION_ABSOLUTE);
    SetEnum(&s.alignSelf, p.alignSelf, FLEX_ALIGN_SPACE_EVENLY);
    const struct {
        FlexValue* field;
        FlexValue value;
    } margins[] = {
        {&s.margin[FLEX_EDGE_LEFT], p.marginLeft},
        {&s.margin[FLEX_EDGE_RIGHT], p.marginRight},
        {&s.margin[FLEX_EDGE_TOP], p.marginTop},
        {&s.margin[FLEX_EDGE_BOTTOM], p.marginBottom},
    };
    for (const auto& m : margins)
        SetLength(m.field, m.value, Units::Auto);
    // Grow and shrink have no unit or range to filter by, so they replace the node's defaults
    // whatever the chunk holds.
    s.flexGrow = p.flexGrow;
    s.flexShrink = p.flexShrink;
}

struct Builder {
    const ChunkView& view;
    UILayerState& state = State();

    // The container's node (appended to the parent's children) and its children; false when no node could be made.
    bool Container(uint32_t at, UILayerContainer* container, FlexBox* parent)
    {
        // The node comes first because the children need it as their parent. On failure nothing
        // below has been built, so the caller has just the container to delete.
        container->node = FlexNode_Create(container);
        if (!container->node)
            return false;
        // Inserting at the current child count appends, which keeps panels in chunk order.
        if (parent)
            FlexBox_InsertChild(parent, container->node, FlexBox_ChildCount(parent));
        uint32_t count = view.U32(at + 8);
        for (uint32_t j = 0; j < count; ++j) {
            uint32_t child = view.U32(at + kHeaderBytes + 4 * j);
            if (child != 0)
                Child(child, container);
        }
        return true;
    }

    // Panels become children of the flex node and elements go to the container's own list, so the
    // order between a panel and an element beside it is not kept by the tree.
    void Child(uint32_t at, UILayerContainer* container)
    {
        uint32_t type = view.U32(at);
        if (type == kTypePanel) {
            Panel(at, container->node);
            return;
        }
        UILayerElement* element = ReadElement(view, at, type, state.elementOrderCounter);
        if (!element) {
            g_ReleaseConsole.Output("Unexpected node type %d in UILR chunk\n", int32_t(type));
            return;
        }
        container->elements.push_back(element);
        // Layout keeps a prepared list of steps and leaves and makes it again only when a version
        // moves; without this call a layer already laid out would miss the new element.
        UILayer_ElementsChanged();
        // Advanced only after an element was added, so panels and unknown nodes use up no order
        // value.
        state.elementOrderCounter += kElementOrderStep;
    }

    // Builds the node and everything below it first, then fills in the panel's properties. No
    // layout runs in between, so the late styling is not seen half done.
    void Panel(uint32_t at, FlexBox* parent)
    {
        auto* panel = new UILayerFlexPanel(nullptr, nullptr, false);
        if (!Container(at, panel, parent)) {
            delete panel;
            return;
        }
        uint32_t block = view.U32(at + 4);
        // The container properties go from a temporary straight to the node's style, whereas Layer
        // also keeps them in the layer object.
        ReadContainer(view, block + kPanelContainerAt).Apply(panel->node);
        if (const char* name = view.Text(block))
            FlexNode_SetName(panel->node, name);
        // The order must match the block: entry i is read from 4 + 8 * i, so width is at 4 and
        // bottom at 76, ending at 84 where the clip flag starts.
        FlexValue* lengths[] = {&panel->width, &panel->height, &panel->minWidth, &panel->minHeight,
                                &panel->maxWidth, &panel->maxHeight, &panel->left, &panel->right,
                                &panel->top, &panel->bottom};
        for (int i = 0; i < 10; ++i)
            *lengths[i] = view.Length(block + 4 + 8 * i);
        panel->clipContent = view.Bool(block + 84);
        panel->positionType = view.I32(block + 88);
        panel->alignSelf = view.I32(block + 92);
        panel->marginLeft = view.Length(block + 96);
        panel->marginRight = view.Length(block + 104);
        panel->marginTop = view.Length(block + 112);
        panel->marginBottom = view.Length(block + 120);
        panel->flexGrow = view.F32(block + 128);
        panel->flexShrink = view.F32(block + 132);
        // Has to come last, as it reads the panel fields filled in just above.
        ApplyPanelItem(*panel, panel->node);
    }

    UILayer* Layer(uint32_t at)
    {
        auto* layer = new UILayer;
        if (!Container(at, layer, nullptr)) {
            delete layer;
            return nullptr;
        }
        uint32_t block = view.U32(at + 4);
        // The cast limits the assignment to the base part, leaving the layer's other members
        // alone. Apply below reads these values, so it must follow.
        static_cast<ContainerFlexProperties&>(*layer) = ReadContainer(view, block + kLayerContainerAt);
        // Text cannot give null here, because the check requires a layer's name.
        layer->name = view.Text(block);
        layer->kind = view.I32(block + 4);
        layer->visible = view.Bool(block + 8);
        layer->Apply(layer->node);
        FlexNode_SetName(layer->node, layer->name.c_str());
        return layer;
    }

    void Chunk()
    {
        const GameDataChunk& c = view.chunk;
        uint32_t count = view.U32(c.offset);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t at = view.U32(c.offset + 4 + 4 * i);
            if (at == 0 || view.U32(at) != kTypeLayer)
                continue;
            // A layer whose root node could not be made is left out of the table, and the walk
            // goes on with the next entry.
            if (UILayer* layer = Layer(at))
                state.table.push_back(layer);
            // Element orders restart for each layer, so they are comparable within one layer and
            // not across layers.
            state.elementOrderCounter = kFirstElementOrder;
        }
    }
};

// Rebuilds the view from what UILayer_LoadChunk stored, without checking again. It needs hasChunk
// set and the image still in memory and unchanged.
ChunkView KeptView()
{
    const UILayerState& s = State();
    GameDataChunk chunk{GameData_Tag("UILR"), s.chunkOffset, s.chunkLength,
                        const_cast<uint8_t*>(s.image + s.chunkOffset)};
    return {chunk, s.image, s.imageSize};
}

// --- the debugger's section

uint64_t CodeToken(const CCode* block)
{
    // Compiled blocks have no bytecode: nothing of theirs may leave the process.
    if (!block->m_pBytecode || !State().codeToken)
        return 0;
    return State().codeToken(block);
}

void WriteU32(IBuffer* buffer, uint32_t value)
{
    // A double holds every 32-bit unsigned value exactly, so passing through a real loses nothing.
    RValue v;
    RValue_InitReal(&v, double(value));
    buffer->Write(BUFFER_U32, &v);
}

struct DebugWriter {
    const ChunkView& view;
    IBuffer* buffer;
    int32_t firstName;
    UILayerCreationCodeName nameOf;
    // Serves both as the record count patched in at the end and as the step into the names.
    uint32_t written = 0;

    // One record is the code index, a 64-bit token, the name's length, the name and the object
    // index. An instance without an object or a creation code block writes nothing.
    void Instance(uint32_t at)
    {
        int32_t object = view.I32(at + 20);
        CCode* block = object >= 0 ? Code_FindByCodeIndex(view.I32(at + 28)) : nullptr;
        if (!block || block->m_codeIndex == -1)
            return;
        WriteU32(buffer, uint32_t(block->m_codeIndex));
        RValue token;
        // Kept as a 64-bit integer, since a real is exact only up to 53 bits.
        RValue_InitInt64(&token, int64_t(CodeToken(block)));
        buffer->Write(BUFFER_U64, &token);
        // The index moves on only with records written, so skipped instances use up no name. The
        // sum is made in 64 bits to avoid overflow.
        const char* name = nameOf ? nameOf(int64_t(firstName) + written) : nullptr;
        if (!name)
            name = "<null>";
        // The length counts the closing NUL: "<null>" gives 7.
        WriteU32(buffer, uint32_t(std::strlen(name) + 1));
        RValue text;
        RValue_InitString(&text, name);
        buffer->Write(BUFFER_STRING, &text);
        RValue_Free(&text);
        WriteU32(buffer, uint32_t(object));
        ++written;
    }

    // Goes depth first in chunk order, entering a panel where it occurs, which fixes the order in
    // which names are matched to instances.
    void Container(uint32_t at)
    {
        uint32_t count = view.U32(at + 8);
        for (uint32_t j = 0; j < count; ++j) {
            uint32_t child = view.U32(at + kHeaderBytes + 4 * j);
            if (child == 0)
                continue;
            uint32_t type = view.U32(child);
            if (type == kTypePanel)
                Container(child);
            else if (type == kTypeInstance)
                Instance(child);
        }
    }
};

} // namespace

// Shared by layers and panels. Enumerations out of range and lengths of an unaccepted unit leave
// the target's style as it was, but the two gaps are always written.
void ContainerFlexProperties::Apply(FlexBox* target) const
{
    FlexStyle& s = target->EditStyle();
    SetEnum(&s.alignItems, alignItems, FLEX_ALIGN_SPACE_EVENLY);
    SetEnum(&s.flexDirection, flexDirection, FLEX_ROW_REVERSE);
    SetEnum(&s.flexWrap, flexWrap, FLEX_WRAP_REVERSE);
    SetEnum(&s.alignContent, alignContent, FLEX_ALIGN_SPACE_EVENLY);
    s.gap[FLEX_GUTTER_ROW] = gapRow;
    s.gap[FLEX_GUTTER_COLUMN] = gapColumn;
    SetLength(&s.padding[FLEX_EDGE_LEFT], paddingLeft, Units::NoAuto);
    SetLength(&s.padding[FLEX_EDGE_RIGHT], paddingRight, Units::NoAuto);
    SetLength(&s.padding[FLEX_EDGE_TOP], paddingTop, Units::NoAuto);
    SetLength(&s.padding[FLEX_EDGE_BOTTOM], paddingBottom, Units::NoAuto);
    SetEnum(&s.justifyContent, justifyContent, FLEX_JUSTIFY_SPACE_EVENLY);
    SetEnum(&s.direction, direction, FLEX_DIRECTION_RTL);
}

bool UILayer_LoadChunk(const GameDataChunk& chunk)
{
    ChunkView view{chunk, GameData_Image(), GameData_ImageSize()};
    Checker checker{view};
    // The check runs before the state is touched, so a failed load keeps the earlier chunk and
    // table as they were.
    if (!checker.Chunk())
        return false;
    UILayerState& s = State();
    s.image = view.image;
    s.imageSize = view.imageSize;
    s.chunkOffset = chunk.offset;
    s.chunkLength = chunk.length;
    s.hasChunk = true;
    Builder{view}.Chunk();
    return true;
}

// Builds the layers anew from the kept chunk and appends them. The table is not emptied here, so
// earlier layers must already be gone or they would stand beside their copies.
void UILayer_Reload()
{
    if (!State().hasChunk)
        return;
    ChunkView view = KeptView();
    Builder{view}.Chunk();
}

// Clears only the flag: built layers stay, while a later reload does nothing and the debug section
// holds a count of 0.
void UILayer_ForgetChunk()
{
    State().hasChunk = false;
}

void UILayer_SetCodeTokenSource(UILayerCodeToken source)
{
    State().codeToken = source;
}

void UILayer_WriteDebugCreationCode(IBuffer* buffer, int32_t firstNameIndex, UILayerCreationCodeName nameOf)
{
    const int32_t countAt = buffer->Seek(BUFFER_SEEK_RELATIVE, 0);
    // Holds the place of the count, which is known only after the walk. Without a chunk this 0
    // stands as the whole section.
    WriteU32(buffer, 0);
    if (!State().hasChunk)
        return;
    ChunkView view = KeptView();
    DebugWriter writer{view, buffer, firstNameIndex, nameOf};
    uint32_t count = view.U32(view.chunk.offset);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = view.U32(view.chunk.offset + 4 + 4 * i);
        if (at != 0 && view.U32(at) == kTypeLayer)
            writer.Container(at);
    }
    const int32_t end = buffer->Seek(BUFFER_SEEK_RELATIVE, 0);
    // Goes back to fill in the count, then returns to the end so that the caller's next write
    // follows the last record instead of overwriting the first.
    buffer->Seek(BUFFER_SEEK_START, countAt);
    WriteU32(buffer, writer.written);
    buffer->Seek(BUFFER_SEEK_START, end);
}

} // namespace tq::uilayer
