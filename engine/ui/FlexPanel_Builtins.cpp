/*
 * Lets scripts build, search, change and lay out trees of flex nodes. A handler typically turns
 * its reference argument into a live node with FlexPanel_ArgNode, returns with the result
 * untouched if that fails, and otherwise works on the node or its record. Inserting, removing and
 * deleting first validate their arguments, then ask FlexNode_CheckTreeChange, and only then alter
 * the tree. UI panels are reached solely through the owner hooks, which are tested before use
 * because they may be unset. FlexPanel_RegisterBuiltins adds the handlers by name, followed by the
 * style rows.
 */
#include "ui/FlexPanel_Builtins.h"

#include "core/Console.h"
#include "core/GC.h"
#include "core/Runtime_Error.h"
#include "core/Struct.h"
#include "core/ZZObjectBase.h"
#include "script/Builtin_Args.h"
#include "script/Code_Method.h"
#include "ui/FlexNode.h"

#include <cmath>
#include <optional>

namespace {

void SetNode(RValue& result, const FlexBox* node)
{
    // Without a node the result keeps the value it came with, which is how a failed search or a
    // missing parent is answered.
    if (node)
        FlexNode_ToValue(node, &result);
}

bool IsStruct(const RValue& v)
{
    return v.Kind() == VALUE_OBJECT && v.obj && !v.obj->IsMethod() && v.obj->m_kind != OBJECT_KIND_INSTANCE;
}

bool OwnerIsRoot(const FlexBox* node)
{
    UILayerContainer* owner = FlexNode_GetOwner(node);
    const FlexOwnerHooks& hooks = FlexNode_OwnerHooks();
    // Without the isRoot hook no owner counts as a root.
    return owner && hooks.isRoot && hooks.isRoot(owner);
}

// The UI layer (its root container) whose tree holds the node: the last root owner from the node up.
UILayerContainer* LayerOf(FlexBox* node)
{
    UILayerContainer* layer = nullptr;
    // The walk does not stop at the first root owner: each later hit overwrites the one before, so
    // the outermost wins.
    for (FlexBox* n = node; n; n = n->parent) {
        if (OwnerIsRoot(n))
            layer = FlexNode_GetOwner(n);
    }
    return layer;
}

bool IsInSubtree(const FlexBox* node, const FlexBox* root)
{
    // The walk starts at the node itself, so a node counts as part of its own subtree. Going up
    // costs only the depth of the tree, not its size.
    for (const FlexBox* n = node; n; n = n->parent) {
        if (n == root)
            return true;
    }
    return false;
}

// --- nodes

void F_CreateNode(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Arg_Leading<1> leading(argc, args);
    RValue* description = leading.Values();
    // A missing or undefined description makes a plain node; any other value that is not a struct
    // is read as JSON text.
    bool described = description->Kind() != VALUE_UNDEFINED && description->Kind() != VALUE_UNSET;
    RValue parsed;
    RValue_InitUndefined(&parsed);
    // A text that is no JSON makes no node: the script would never get hold of it.
    if (described && !IsStruct(*description)) {
        if (!FlexNode_ParseJson(ZZGS(description, 0), &parsed))
            return;
        description = &parsed;
    }
    // Frees the parsed value on every way out from here on. The root below is declared later and
    // so destroyed earlier, which means the value is released only after its root is gone.
    struct Release {
        RValue* v;
        ~Release() { RValue_Free(v); }
    } release{&parsed};
    std::optional<GCRootScope> root;
    // Only a parsed object needs rooting here; a struct passed as the argument leaves parsed
    // undefined.
    if (parsed.Kind() == VALUE_OBJECT)
        root.emplace(parsed.obj);
    FlexBox* node = FlexNode_Create(nullptr);
    if (!node)
        return;
    // The node goes into the result before the description is applied, so it is already there when
    // an unknown key raises the error below.
    SetNode(result, node);
    if (described && !FlexNode_ApplyStruct(node, description))
        Runtime_Error("%s", FlexLastError());
}

void F_DeleteNode(RValue&, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Arg_Leading<2> leading(argc, args);
    RValue* a = leading.Values();
    // Without a second argument the deletion is not recursive.
    bool recursive = argc > 1 && ZZGB(a, 1);
    // Reads the bare id and looks the node up separately, so that a deleted node gets its own
    // message instead of FlexPanel_ArgNode's general one.
    FlexBox* node = FlexNode_FromId(Arg_GetRef(a, 0, REF_FLEXPANEL, 0, nullptr, true, false));
    if (!node) {
        Runtime_Error("Flexpanel node has already been deleted");
        return;
    }
    if (OwnerIsRoot(node)) {
        Runtime_Error("The root node of a UI layer cannot be deleted");
        return;
    }
    if (FlexNode_CheckTreeChange())
        FlexNode_Delete(node, recursive);
}

// The element orders of a child's own container follow those of the nearest ancestor container that has elements.
void ShiftElementOrders(FlexBox* parent, FlexBox* child)
{
    const FlexOwnerHooks& hooks = FlexNode_OwnerHooks();
    UILayerContainer* childOwner = FlexNode_GetOwner(child);
    // A child without a panel has no orders of its own to shift, and both hooks are needed for the
    // sum below.
    if (!childOwner || !hooks.maxElementOrder || !hooks.offsetElementOrders)
        return;
    int32_t base = 0;
    // An order of 0 counts as having no elements, so the walk goes on upwards until some owner
    // gives another value.
    for (FlexBox* n = parent; n && base == 0; n = n->parent) {
        if (UILayerContainer* owner = FlexNode_GetOwner(n))
            base = hooks.maxElementOrder(owner);
    }
    if (base == 0)
        return;
    int32_t maximum = hooks.maxElementOrder(childOwner);
    FlexNode_MaxSubtreeElementOrder(child, &maximum);
    // Places the highest order just below base: with base 100 and maximum 30 the offset is 69, and
    // 30 + 69 is 99.
    hooks.offsetElementOrders(childOwner, base - maximum - 1);
}

// The parent and child arguments; false after a failed read.
bool ParentAndChild(RValue* args, FlexBox** parent, FlexBox** child)
{
    *parent = FlexPanel_ArgNode(args, 0);
    *child = *parent ? FlexPanel_ArgNode(args, 1) : nullptr;
    // The child is read only once the parent has been found, so a bad parent raises one error and
    // a child here implies a parent.
    return *child != nullptr;
}

void F_InsertChild(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    FlexBox *parent, *child;
    if (!ParentAndChild(args, &parent, &child))
        return;
    int32_t index = ZZGI32(args, 2);
    // A child has to be removed from its parent first, even to move it within the same parent.
    if (child->parent) {
        Runtime_Error("cannot insert child that is already added to another flexpanel node");
        return;
    }
    // An index equal to the count appends: with 3 children, 0 to 3 are accepted.
    if (index < 0 || index > FlexBox_ChildCount(parent)) {
        Runtime_Error("cannot insert child at index %d, only %d children in this node", index,
                      FlexBox_ChildCount(parent));
        return;
    }
    // A node inside its own subtree would make the tree a loop.
    if (IsInSubtree(parent, child)) {
        Runtime_Error("cannot insert a flexpanel node into its own subtree");
        return;
    }
    // The child would sit one level below the parent, with its deepest descendant
    // FlexNode_Height(child) below that. A parent at depth 2 and a child of height 3 give 2 + 1 +
    // 3 = 6.
    if (FlexNode_Depth(parent) + 1 + FlexNode_Height(child) > kFlexMaxDepth) {
        Runtime_Error("cannot insert child, the tree would be deeper than %d levels", kFlexMaxDepth);
        return;
    }
    if (!FlexNode_CheckTreeChange())
        return;
    // Only reports the loss, and only when a script function is stored.
    if (RValue_IsCallable(FlexNode_GetScriptMeasure(parent))) {
        const FlexNodeRecord* record = FlexNode_Record(parent);
        g_ReleaseConsole.Output("flexpanel_node_insert_child :: removing measure function from node %s\n",
                                record->hasName ? record->name.c_str() : "");
    }
    // A box that measures itself takes no children; the stored script function stays readable.
    FlexBox_SetMeasure(parent, nullptr);
    FlexBox_InsertChild(parent, child, index);
    ShiftElementOrders(parent, child);
    UILayerContainer* layer = LayerOf(parent);
    // A tree outside any layer is done here; its panels are made when the tree is later inserted
    // into one.
    if (!layer)
        return;
    // Comes before the hook, so the subtree's panels are already in place when the layer is told
    // of the insertion.
    FlexNode_EnsurePanels(child);
    if (const FlexOwnerHooks& hooks = FlexNode_OwnerHooks(); hooks.insertedIntoLayer)
        hooks.insertedIntoLayer(layer, parent, child);
}

void F_RemoveChild(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    FlexBox *parent, *child;
    if (!ParentAndChild(args, &parent, &child))
        return;
    // Only a direct child qualifies; a deeper descendant raises the error.
    if (child->parent != parent) {
        Runtime_Error("flexpanel_node_remove_child() called with child which is not a direct child of root");
        return;
    }
    if (FlexNode_CheckTreeChange())
        FlexBox_RemoveChild(parent, child);
}

void F_RemoveAllChildren(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    FlexBox* node = FlexPanel_ArgNode(args, 0);
    if (node && FlexNode_CheckTreeChange())
        FlexBox_RemoveAllChildren(node);
}

void F_GetNumChildren(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (FlexBox* node = FlexPanel_ArgNode(args, 0))
        result = double(FlexBox_ChildCount(node));
}

// A name: the node itself, else the first match in its children's subtrees.
FlexBox* FindByName(FlexBox* node, const char* name)
{
    const FlexNodeRecord* record = FlexNode_Record(node);
    if (record->hasName && record->name == name)
        return node;
    // Children are searched in order, each with its whole subtree, so a match deep under the first
    // child comes before the second child itself.
    for (FlexBox* child : node->children) {
        if (FlexBox* found = FlexNode_Find(child, name, 0))
            return found;
    }
    return nullptr;
}

// A string key finds by name; any other key is a child index, or with byHash a name hash searched depth-first.
void GetChildBy(RValue& result, RValue* args, bool byHash)
{
    FlexBox* node = FlexPanel_ArgNode(args, 0);
    if (!node)
        return;
    // A string is tested first, so both built-ins search by name when given one; byHash matters
    // only for other keys.
    if (args[1].Kind() == VALUE_STRING)
        SetNode(result, FindByName(node, ZZGS(args, 1)));
    else if (byHash)
        SetNode(result, FlexNode_Find(node, nullptr, ZZGI32(args, 1)));
    else
        SetNode(result, FlexBox_GetChild(node, ZZGI32(args, 1)));
}

void F_GetChild(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    GetChildBy(result, args, false);
}

void F_GetChildHash(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    GetChildBy(result, args, true);
}

void F_GetStruct(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (FlexBox* node = FlexPanel_ArgNode(args, 0))
        FlexNode_ToStruct(node, &result);
}

void F_GetParent(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (FlexBox* node = FlexPanel_ArgNode(args, 0))
        SetNode(result, node->parent);
}

void F_GetName(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    FlexBox* node = FlexPanel_ArgNode(args, 0);
    // A node that was never named leaves the result untouched, which differs from a node whose
    // name is empty.
    if (node && FlexNode_Record(node)->hasName)
        RValue_SetString(&result, FlexNode_Record(node)->name.c_str());
}

void F_SetName(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (FlexBox* node = FlexPanel_ArgNode(args, 0))
        FlexNode_SetName(node, ZZGS(args, 1));
}

void F_GetData(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    FlexBox* node = FlexPanel_ArgNode(args, 0);
    if (!node)
        return;
    // The struct is made on first request and stored with the node, so what a script writes into
    // it is there at the next call.
    if (!FlexNode_Record(node)->data)
        FlexNode_SetData(node, Struct_New());
    RValue_InitObject(&result, FlexNode_Record(node)->data);
}

void F_SetData(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    FlexBox* node = FlexPanel_ArgNode(args, 0);
    // A value that is no struct is ignored without an error, whereas the "data" key of a
    // description raises one.
    if (node && IsStruct(args[1]))
        FlexNode_SetData(node, args[1].obj);
}

void F_GetMeasureFunction(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (FlexBox* node = FlexPanel_ArgNode(args, 0))
        RValue_Copy(&result, FlexNode_GetScriptMeasure(node));
}

void F_SetMeasureFunction(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    FlexBox* node = FlexPanel_ArgNode(args, 0);
    if (!node)
        return;
    const RValue& function = args[1];
    // Measuring and having children exclude each other, so a node with children is refused even
    // when the argument is undefined. On a childless node undefined is accepted along with
    // callables.
    if (!node->children.empty() || (!RValue_IsCallable(&function) && function.Kind() != VALUE_UNDEFINED)) {
        Runtime_Error("Unable to set measure function on flexpanel node");
        return;
    }
    FlexNode_SetScriptMeasure(node, &function);
}

float LengthArg(RValue* args, int n)
{
    // NaN is how the layout code marks a size that is not given, so undefined leaves that
    // dimension open.
    return args[n].Kind() == VALUE_UNDEFINED ? NAN : ZZGF(args, n);
}

void F_CalculateLayout(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    int32_t direction = ZZGI32(args, 3);
    float width = LengthArg(args, 1);
    float height = LengthArg(args, 2);
    if (FlexBox* node = FlexPanel_ArgNode(args, 0))
        FlexNode_CalculateLayout(node, width, height, direction);
}

void F_LayoutGetPosition(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Arg_Leading<2> leading(argc, args);
    RValue* a = leading.Values();
    FlexBox* node = FlexPanel_ArgNode(a, 0);
    if (!node)
        return;
    // A NaN width means the node has no layout yet, so its layer is laid out on demand. Outside a
    // layer the values are reported as they are.
    if (std::isnan(node->layout.dimensions[0])) {
        UILayerContainer* layer = nullptr;
        // Unlike LayerOf, this stops at the nearest root owner.
        for (FlexBox* n = node; n && !layer; n = n->parent) {
            if (OwnerIsRoot(n))
                layer = FlexNode_GetOwner(n);
        }
        if (layer && FlexNode_OwnerHooks().layOutLayer)
            FlexNode_OwnerHooks().layOutLayer(layer);
    }
    // Positions are relative to the parent unless the second argument is given and false.
    bool relative = argc < 2 || a[1].Kind() == VALUE_UNDEFINED || ZZGB(a, 1);
    double x = 0, y = 0;
    if (!relative) {
        // Adds up the offsets of all ancestors: a node at left 10 in a parent at 20 under a root
        // at 5 is reported at 35. It has to follow the layout above, which may have just set these
        // numbers.
        for (FlexBox* n = node->parent; n; n = n->parent) {
            x += n->layout.position[FLEX_EDGE_LEFT];
            y += n->layout.position[FLEX_EDGE_TOP];
        }
    }
    const FlexLayout& l = node->layout;
    ZZObjectBase* out = Struct_New();
    RValue_InitObject(&result, out);
    const struct {
        const char* name;
        double value;
    } rows[] = {
        {"left", l.position[0] + x},   {"top", l.position[1] + y},     {"width", l.dimensions[0]},
        {"height", l.dimensions[1]},   {"bottom", l.position[3] + y},  {"right", l.position[2] + x},
    };
    for (const auto& row : rows)
        out->AddReal(row.name, row.value, 0);
    out->AddBool("hadOverflow", l.hadOverflow, 0);
    out->AddReal("direction", l.direction, 0);
    const struct {
        const char* name;
        const float* edges;
        int edge;
    } edges[] = {
        {"paddingLeft", l.padding, 0}, {"paddingRight", l.padding, 2}, {"paddingTop", l.padding, 1},
        {"paddingBottom", l.padding, 3}, {"marginLeft", l.margin, 0},  {"marginRight", l.margin, 2},
        {"marginTop", l.margin, 1},    {"marginBottom", l.margin, 3},
    };
    for (const auto& row : edges)
        out->AddReal(row.name, row.edges[row.edge], 0);
}

void F_SetRoundingScale(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    float scale = ZZGF(args, 0);
    // NaN passes the first comparison, since NaN < 0 is false, so isfinite is needed to catch it
    // together with the infinities. Zero is accepted.
    if (scale < 0 || !std::isfinite(scale)) {
        Runtime_Error("rounding scale factor must be a finite non-negative number");
        return;
    }
    // The scale is kept in the layout configuration, not in a node, so it is not tied to one tree.
    FlexLayoutConfig()->pointScaleFactor = scale;
}

void F_GetRoundingScale(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    result = double(FlexLayoutConfig()->pointScaleFactor);
}

// The last column is the argument count. Handlers with a fixed count index args without checking
// argc, so the number must cover the highest index they read; the three rows with -1 read theirs
// through Arg_Leading.
const BuiltinFunction kNodeRows[] = {
    {"flexpanel_create_node", F_CreateNode, -1},
    {"flexpanel_delete_node", F_DeleteNode, -1},
    {"flexpanel_node_insert_child", F_InsertChild, 3},
    {"flexpanel_node_remove_child", F_RemoveChild, 2},
    {"flexpanel_node_remove_all_children", F_RemoveAllChildren, 1},
    {"flexpanel_node_get_num_children", F_GetNumChildren, 1},
    {"flexpanel_node_get_child", F_GetChild, 2},
    {"flexpanel_node_get_child_hash", F_GetChildHash, 2},
    {"flexpanel_node_get_struct", F_GetStruct, 1},
    {"flexpanel_node_get_parent", F_GetParent, 1},
    {"flexpanel_node_get_name", F_GetName, 1},
    {"flexpanel_node_set_name", F_SetName, 2},
    {"flexpanel_node_get_data", F_GetData, 1},
    {"flexpanel_node_set_data", F_SetData, 2},
    {"flexpanel_node_get_measure_function", F_GetMeasureFunction, 1},
    {"flexpanel_node_set_measure_function", F_SetMeasureFunction, 2},
    {"flexpanel_calculate_layout", F_CalculateLayout, 4},
    {"flexpanel_node_layout_get_position", F_LayoutGetPosition, -1},
    {"flexpanel_set_rounding_scale", F_SetRoundingScale, 1},
    {"flexpanel_get_rounding_scale", F_GetRoundingScale, 0},
};

} // namespace

FlexBox* FlexPanel_ArgNode(RValue* args, int n)
{
    const FlexNodeTable& table = FlexNode_Table();
    // The reader gets the table's count and nodes to check the reference against; the lookup that
    // follows decides whether the id still has a node.
    int32_t id = Arg_GetRef(args, n, REF_FLEXPANEL, table.count, reinterpret_cast<void* const*>(table.nodes), false,
                            false);
    FlexBox* node = FlexNode_FromId(id);
    if (!node)
        Runtime_Error("invalid flexpanel node at argument %d", n);
    return node;
}

void FlexPanel_RegisterBuiltins()
{
    for (const BuiltinFunction& row : kNodeRows)
        Function_Add(row.name, row.handler, row.argc, 0);
    size_t count = 0;
    // This call also fills count, so it must come before the loop. The style rows follow the 20
    // node rows, and changing either order changes the order of registration.
    const BuiltinFunction* style = FlexPanel_StyleRows(&count);
    for (size_t i = 0; i < count; ++i)
        Function_Add(style[i].name, style[i].handler, style[i].argc, 0);
}
