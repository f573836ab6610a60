/*
 * Writes the UI layer chunk, a tree for each layer slot, and offers helpers that build the tree's
 * nodes. Layers and panels go through ContainerNode, which writes a header with child positions,
 * the node's own block and then the children. Node picks the writer by type and calls
 * ContainerNode again for a panel, so a tree is written depth first. Other node types are leaves
 * with their fields right after a 12-byte header. Positions are absolute and patched as soon as
 * the part they lead to begins.
 */
#include "Chunk_UILR.h"

namespace datafile {

namespace {

void Bool(Writer& w, bool value)
{
    w.U32(value ? 1 : 0);
}

void Length(Writer& w, const UILRLength& l)
{
    w.F32(l.value);
    w.I32(l.unit);
}

void OptionalText(Writer& w, const std::optional<std::string>& text)
{
    if (text)
        w.StringRef(*text);
    else
        w.U32(0);
}

void Container(Writer& w, const UILRContainer& c)
{
    w.I32(c.alignItems);
    w.I32(c.flexDirection);
    w.I32(c.flexWrap);
    w.I32(c.alignContent);
    w.F32(c.gapRow);
    w.F32(c.gapColumn);
    // Each length takes 8 bytes, the value and then its unit.
    for (const UILRLength& p : c.padding)
        Length(w, p);
    w.I32(c.justifyContent);
    w.I32(c.direction);
}

void Flex(Writer& w, const UILRFlex& f)
{
    Bool(w, f.visible);
    w.I32(f.anchor);
    Bool(w, f.stretchWidth);
    Bool(w, f.stretchHeight);
    Bool(w, f.tileHorizontal);
    Bool(w, f.tileVertical);
    Bool(w, f.keepAspect);
}

// Has the size of a container's header without children: type, then 0 for both the block position
// and the child count. A leaf's fields start at byte 12.
void ElementHeader(Writer& w, uint32_t type)
{
    w.U32(type);
    w.Zeros(8);
}

void Instance(Writer& w, const UILRInstance& i)
{
    ElementHeader(w, UILR_INSTANCE);
    w.I32(i.offsetX);
    w.I32(i.offsetY);
    w.I32(i.objectIndex);
    w.I32(i.instanceId);
    w.I32(i.creationCode);
    w.F32(i.scaleX);
    w.F32(i.scaleY);
    w.F32(i.imageSpeed);
    w.I32(i.imageIndex);
    w.U32(i.colour);
    w.F32(i.angle);
    w.I32(i.preCreateCode);
    Flex(w, i.flex);
}

void Graphic(Writer& w, uint32_t type, const UILRGraphic& g)
{
    ElementHeader(w, type);
    OptionalText(w, g.name);
    w.I32(g.index);
    w.I32(g.offsetX);
    w.I32(g.offsetY);
    w.F32(g.scaleX);
    w.F32(g.scaleY);
    w.U32(g.colour);
    w.F32(g.imageSpeed);
    w.I32(g.speedType);
    w.F32(g.frame);
    w.F32(g.angle);
    Flex(w, g.flex);
}

void Text(Writer& w, const UILRText& t)
{
    ElementHeader(w, UILR_TEXT);
    // The name may be absent and is then 0, but the displayed text further down is a plain string
    // and gets a reference even when empty.
    OptionalText(w, t.name);
    w.I32(t.offsetX);
    w.I32(t.offsetY);
    w.I32(t.font);
    w.F32(t.scaleX);
    w.F32(t.scaleY);
    w.F32(t.angle);
    w.U32(t.colour);
    w.F32(t.originX);
    w.F32(t.originY);
    w.StringRef(t.text);
    w.I32(t.alignment);
    w.F32(t.characterSpacing);
    w.F32(t.lineSpacing);
    w.F32(t.paragraphSpacing);
    w.F32(t.frameWidth);
    w.F32(t.frameHeight);
    Bool(w, t.wrap);
    Bool(w, t.wrapMode);
    w.I32(t.origin);
    Flex(w, t.flex);
}

void PanelBlock(Writer& w, const UILRPanel& p)
{
    OptionalText(w, p.name);
    // The order of this list is the order in the file: left, right, top, bottom at the end, not
    // clockwise.
    for (const UILRLength* l : {&p.width, &p.height, &p.minWidth, &p.minHeight, &p.maxWidth, &p.maxHeight, &p.left,
                                &p.right, &p.top, &p.bottom})
        Length(w, *l);
    Bool(w, p.clipContent);
    w.I32(p.positionType);
    w.I32(p.alignSelf);
    for (const UILRLength& m : p.margin)
        Length(w, m);
    w.F32(p.flexGrow);
    w.F32(p.flexShrink);
    Container(w, p.container);
}

// Declared ahead because ContainerNode and Node call each other.
void Node(Writer& w, const UILRNode& node);

// The shared header, the block the callback writes, then the children, their positions patched in.
template <typename Block>
void ContainerNode(Writer& w, uint32_t type, const std::vector<UILRNode>& children, Block block)
{
    // The patches below count from here. With two children and a start at 200, the block position
    // is at 204, the count at 208, the child positions at 212 and 216, and the block begins at
    // 220.
    const uint32_t at = w.Position();
    w.U32(type);
    w.U32(0);
    w.U32(uint32_t(children.size()));
    w.Zeros(4 * children.size());
    // Has to come directly before the block is written, as the current position is the block's
    // start.
    w.PatchU32(at + 4, w.Position());
    block();
    for (size_t j = 0; j < children.size(); ++j) {
        w.PatchU32(at + 12 + uint32_t(4 * j), w.Position());
        // Writes the child's whole subtree before returning, so the next child's position is known
        // only on the next turn.
        Node(w, children[j]);
    }
}

void Node(Writer& w, const UILRNode& node)
{
    switch (node.type) {
    case UILR_PANEL:
        // The callback runs inside this call, so capturing the node by reference is enough.
        ContainerNode(w, UILR_PANEL, node.children, [&] { PanelBlock(w, node.panel); });
        return;
    case UILR_INSTANCE:
        Instance(w, node.instance);
        return;
    case UILR_SEQUENCE:
    case UILR_SPRITE:
        // Both types share one layout; the type word alone tells them apart.
        Graphic(w, node.type, node.graphic);
        return;
    case UILR_TEXT:
        Text(w, node.text);
        return;
    default:
        // Any other type becomes a bare header. As with the leaf types above, children stored in
        // the node are not written.
        ElementHeader(w, node.type);
        return;
    }
}

} // namespace

// Like the helpers below, sets the type together with the one member Node reads for it; the other
// members keep their defaults. This is the one helper that takes children.
UILRNode UILR_Panel(const UILRPanel& panel, std::vector<UILRNode> children)
{
    UILRNode node;
    node.type = UILR_PANEL;
    node.panel = panel;
    node.children = std::move(children);
    return node;
}

UILRNode UILR_Instance(const UILRInstance& instance)
{
    UILRNode node;
    node.type = UILR_INSTANCE;
    node.instance = instance;
    return node;
}

UILRNode UILR_Sprite(const UILRGraphic& sprite)
{
    UILRNode node;
    node.type = UILR_SPRITE;
    node.graphic = sprite;
    return node;
}

UILRNode UILR_Sequence(const UILRGraphic& sequence)
{
    UILRNode node;
    node.type = UILR_SEQUENCE;
    node.graphic = sequence;
    return node;
}

UILRNode UILR_Text(const UILRText& text)
{
    UILRNode node;
    node.type = UILR_TEXT;
    node.text = text;
    return node;
}

void WriteUILR(Writer& w, const std::vector<std::optional<UILRLayer>>& layers)
{
    w.BeginChunk("UILR");
    WriteSlots(w, layers, [](Writer& out, const UILRLayer& layer) {
        // A layer shares the container layout with panels but has its own block: name, kind,
        // visibility and container settings. It is written from here rather than through Node,
        // which has no case for it.
        ContainerNode(out, UILR_LAYER, layer.children, [&] {
            out.StringRef(layer.name);
            out.I32(layer.kind);
            Bool(out, layer.visible);
            Container(out, layer.container);
        });
    });
    w.EndChunk();
}

} // namespace datafile
