// Flexpanel nodes: the layout boxes scripts and UI layers work with, each with a script id and a record (name,
// data struct, owner container), and their struct form - the plain struct (or JSON text) that describes a node's
// style, children and UI-layer content, and into which a node is written back.
//
// Ids are issued once and never again: the node table only grows (capacity 0, 10, 15, 22, 33 ...), a deleted
// node's entry stays null. A node's script value is a ref of type 0x8000007 ("flexpanel") carrying the id. The
// struct form's keys are matched as variable ids (whole names, case-sensitive), resolved with the first node.
//
// While a layout runs (a FlexNodeLayoutScope lives), script measure functions may run, and they must not change the
// tree under the layout: inserting, removing and deleting nodes then raise a script error.
//
// The containers of UI layers that own nodes reach this module through FlexOwnerHooks, which the UI layers install;
// without them no node has an owner. Main thread only.
#pragma once

#include "core/RValue.h"
#include "ui/flex/FlexBox.h"

#include <cstdint>
#include <string>

class ZZObjectBase;
namespace tq::uilayer {
class UILayerContainer;
}
using tq::uilayer::UILayerContainer;

constexpr int32_t REF_FLEXPANEL = 0x8000007;

// A tree reaches at most this many levels below its root, as deep as a data file's UI layers nest their panels:
// the layout and every walk of a tree recurse once per level, so a deeper tree would run them out of stack.
constexpr int32_t kFlexMaxDepth = 256;

// What every measure of a leaf reads comes first, within one cache line.
struct alignas(32) FlexNodeRecord {
    UILayerContainer* owner = nullptr;
    // The owner's elements' size as its last measure found it, kept while the layout stamp it was found at stands
    // (0: none kept).
    uint64_t measuredStamp = 0;
    FlexSize measured{0, 0};
    // Whether the node's element of the measure array holds a value.
    bool scriptMeasure = false;
    bool hasName = false;
    int32_t nameHash = 0; // the name's variable id; 0 without a name
    int32_t id = -1;
    ZZObjectBase* data = nullptr; // kept alive while attached
    std::string name;             // meaningful while hasName
};

struct FlexNodeTable {
    FlexBox** nodes = nullptr;
    int32_t count = 0; // ids issued so far: the next id
    int32_t capacity = 0;
};
const FlexNodeTable& FlexNode_Table();

// What nodes ask of the UI-layer containers that own them.
struct FlexOwnerHooks {
    bool (*isRoot)(UILayerContainer* owner);
    void (*destroy)(UILayerContainer* owner); // the panel or layer with its elements and run-time objects
    // A new flex panel owning the node: its elements from an array of element structs (null: none).
    UILayerContainer* (*newPanel)(FlexBox* node, const RValue* elements, bool clipContent);
    void (*setVisible)(UILayerContainer* owner, bool visible);
    // "layerElements" and "clipContent" of the owner, into a node's struct form.
    void (*writeStruct)(UILayerContainer* owner, ZZObjectBase* out);
    int32_t (*maxElementOrder)(UILayerContainer* owner);
    void (*offsetElementOrders)(UILayerContainer* owner, int32_t delta);
    // A child inserted into a UI layer's tree (its panels made): measure preparation, run-time objects, layout.
    void (*insertedIntoLayer)(UILayerContainer* layer, FlexBox* parent, FlexBox* child);
    // Lays out the UI layer of that root container (a node read before its first layout).
    void (*layOutLayer)(UILayerContainer* layer);
};
void FlexNode_SetOwnerHooks(const FlexOwnerHooks& hooks);
const FlexOwnerHooks& FlexNode_OwnerHooks();

// The one layout configuration every node is made with; its point scale factor is the rounding scale.
FlexBoxConfig* FlexLayoutConfig();

// --- life
// A new node with a new id (null, no id issued, when it cannot be made).
FlexBox* FlexNode_Create(UILayerContainer* owner);
// Deletes the node (and, when recursive, its whole subtree): children that stay are left without parent.
void FlexNode_Delete(FlexBox* node, bool recursive);
// Every node freed and the table, keys and measure functions forgotten (the end of a game).
void FlexNode_FreeAll();
// Moves at every FlexNode_FreeAll: a node held across it is gone, and its id may name another node since.
uint32_t FlexNode_Generation();
// The struct form's key ids are variable ids, which die with the game's names.
void FlexNode_ForgetKeys();

// The layout asks these of every leaf several times a pass.
inline FlexNodeRecord* FlexNode_Record(const FlexBox* node)
{
    return static_cast<FlexNodeRecord*>(node->context);
}
inline UILayerContainer* FlexNode_GetOwner(const FlexBox* node)
{
    return FlexNode_Record(node)->owner;
}
int32_t FlexNode_GetId(const FlexBox* node);
void FlexNode_SetOwner(FlexBox* node, UILayerContainer* owner);
// Moves whenever a node is given an owner (or loses it): a walk that found the owners of a tree holds while it
// stands and the tree keeps its shape.
uint64_t FlexNode_OwnerVersion();
// The live node of an id; null for an id never issued or deleted.
FlexBox* FlexNode_FromId(int32_t id);
// The node's script value.
void FlexNode_ToValue(const FlexBox* node, RValue* out);

void FlexNode_SetName(FlexBox* node, const char* text);
void FlexNode_SetData(FlexBox* node, ZZObjectBase* data);
// Depth-first, the node first: by exact name when text is given (nameless nodes never match), else by name hash.
FlexBox* FlexNode_Find(FlexBox* node, const char* text, int32_t hash);
// The levels above the node (0 for a root) and below it (0 for a leaf).
int32_t FlexNode_Depth(const FlexBox* node);
int32_t FlexNode_Height(const FlexBox* node);

// --- script measure functions (FlexMeasureArray: one element per id)
inline bool FlexNode_HasScriptMeasure(const FlexBox* node)
{
    return node->context && FlexNode_Record(node)->scriptMeasure;
}
const RValue* FlexNode_GetScriptMeasure(const FlexBox* node); // undefined when none
// Stores a copy of the callable (or undefined) and sets or clears the node's measure callback.
void FlexNode_SetScriptMeasure(FlexBox* node, const RValue* function);
// The script measure function's answer: its struct's "width" and "height" where present, else the given sizes.
FlexSize FlexNode_CallScriptMeasure(FlexBox* node, float width, int32_t widthMode, float height, int32_t heightMode);

// --- layout guard
// Within a layout, a number that stays the same while nothing a measure reads can have changed: it moves at every
// layout's start and end and at every script measure call. 0 outside a layout. Read inline: every measure of a leaf
// asks for it.
extern uint64_t g_flexPublishedStamp;
inline uint64_t FlexNode_LayoutStamp()
{
    return g_flexPublishedStamp;
}
// A layout runs while one lives (nested ones count): its start and its end move the stamp.
class FlexNodeLayoutScope {
public:
    FlexNodeLayoutScope();
    ~FlexNodeLayoutScope();
    FlexNodeLayoutScope(const FlexNodeLayoutScope&) = delete;
    FlexNodeLayoutScope& operator=(const FlexNodeLayoutScope&) = delete;
};
// False, after raising "flexpanel nodes cannot be changed by a measure function during a layout", inside a layout.
bool FlexNode_CheckTreeChange();
// FlexBox_CalculateLayout inside the guard.
void FlexNode_CalculateLayout(FlexBox* root, float width, float height, int32_t direction);

// --- the struct form
// Applies a description (a struct; anything else applies nothing and succeeds). False when an unknown key was met
// anywhere in the described tree; its message is printed and kept as FlexLastError.
bool FlexNode_ApplyStruct(FlexBox* node, const RValue* description);
// A JSON text's description as a value (a struct for an object); false, after raising "json parsing error - %s",
// when it does not parse.
bool FlexNode_ParseJson(const char* text, RValue* out);
const char* FlexLastError();
// out (released first) becomes a new struct: the node's struct form.
void FlexNode_ToStruct(FlexBox* node, RValue* out);
// The struct form of a live id; out stays unset otherwise.
void FlexNode_ToStructById(int32_t id, RValue* out);
// Every node of the subtree without an owner gets a new, empty flex panel.
void FlexNode_EnsurePanels(FlexBox* node);
// The largest element order of the owners in the node's subtree (children's subtrees first), raised into maximum.
void FlexNode_MaxSubtreeElementOrder(FlexBox* node, int32_t* maximum);
