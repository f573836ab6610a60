/*
 * Keeps the layout boxes of flexpanels together with what scripts and UI layers attach to them.
 * Creating a node issues an id that indexes both the node table and the script measure array, and
 * hangs a record with owner, name and data on the box's context pointer. Containers are reached
 * only through the installed hooks, so nodes also work with none installed. During a layout, a
 * depth counter and a rising stamp tell callers whether a cached measure still holds and whether
 * the tree may be changed. Freeing everything empties the table, so ids start again at 0 under a
 * new generation.
 */
#include "ui/FlexNode.h"

#include "core/Code_Variable.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/Method_Call.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "core/ZZObjectBase.h"

#include <algorithm>

uint64_t g_flexPublishedStamp = 0;

namespace {

// Everything the nodes keep beside the boxes.
struct FlexNodeState {
    FlexNodeTable table;
    RValue measures{}; // FlexMeasureArray: an array value, kept alive once made
    bool measuresMade = false;
    int32_t layoutDepth = 0;
    uint64_t layoutStamp = 1;
    FlexOwnerHooks hooks{};
    FlexBoxConfig config;
    uint32_t generation = 0; // moves at every FlexNode_FreeAll
    uint64_t ownerVersion = 0;
};
FlexNodeState g_flex;

// The stamp as FlexNode_LayoutStamp gives it, after every change of the depth or the stamp.
void PublishStamp()
{
    // The stamp starts at 1 and only rises, so a published 0 can mean nothing but "no layout
    // running", and it never equals the stamp of a kept measure.
    g_flexPublishedStamp = g_flex.layoutDepth > 0 ? g_flex.layoutStamp : 0;
}

// Makes room for one id. A single growth step is enough because ids rise by one: id 10 at capacity
// 10 gives 15. Slots from count upwards hold nothing meaningful; lookups and FlexNode_FreeAll stop
// at count, and FlexNode_Create fills a slot as soon as its id is issued.
void GrowTable(int32_t id)
{
    FlexNodeTable& t = g_flex.table;
    if (id < t.capacity)
        return;
    int32_t capacity = std::max(t.capacity * 3 / 2, 10);
    t.nodes = static_cast<FlexBox**>(
        MemoryManager::ReAlloc(t.nodes, uint64_t(capacity) * sizeof(FlexBox*), __FILE__, __LINE__, true));
    t.capacity = capacity;
}

void MakeMeasureArray()
{
    if (g_flex.measuresMade)
        return;
    RValue_InitUnset(&g_flex.measures);
    g_flex.measures.kind = VALUE_ARRAY;
    g_flex.measures.arr = Array_Create();
    GC_KeepAlive(g_flex.measures.arr->holder);
    g_flex.measuresMade = true;
}

void SetMeasureElement(int32_t id, const RValue* value)
{
    // The array is a root of its own while a value is copied in.
    GCRootScope root(g_flex.measures.arr->holder);
    Array_SetElement(&g_flex.measures, value, nullptr, id);
}

const RValue* MeasureElement(int32_t id)
{
    if (!g_flex.measuresMade)
        return nullptr;
    return RValue_ArrayElementPtr(&g_flex.measures, id);
}

FlexSize ScriptMeasure(FlexBox* box, float width, int32_t widthMode, float height, int32_t heightMode)
{
    return FlexNode_CallScriptMeasure(box, width, widthMode, height, heightMode);
}

// An object's own variable that is set; null when it has none of that name.
const RValue* OwnVariable(ZZObjectBase* object, const char* name)
{
    int32_t id = Variable_FindSlot(name);
    const RValue* v = id >= 0 ? object->FindOwnVarSlot(id) : nullptr;
    return v && v->Kind() != VALUE_UNSET ? v : nullptr;
}

// Must run while the box still has its record, since the id comes from there. Overwriting the
// measure element drops the array's hold on the script function; the id itself is not handed out
// again, so both slots stay empty until FlexNode_FreeAll.
void Unlink(FlexBox* node)
{
    FlexNodeRecord* record = FlexNode_Record(node);
    RValue undefined;
    RValue_InitUndefined(&undefined);
    if (g_flex.measuresMade)
        SetMeasureElement(record->id, &undefined);
    g_flex.table.nodes[record->id] = nullptr;
}

} // namespace

const FlexNodeTable& FlexNode_Table()
{
    return g_flex.table;
}

void FlexNode_SetOwnerHooks(const FlexOwnerHooks& hooks)
{
    g_flex.hooks = hooks;
}

const FlexOwnerHooks& FlexNode_OwnerHooks()
{
    return g_flex.hooks;
}

FlexBoxConfig* FlexLayoutConfig()
{
    return &g_flex.config;
}

FlexBox* FlexNode_Create(UILayerContainer* owner)
{
    MakeMeasureArray();
    FlexBox* node = FlexBox_New(&g_flex.config);
    if (!node)
        return nullptr;
    // The id is taken only after the box exists, so a failed creation leaves no gap in the table.
    int32_t id = g_flex.table.count++;
    GrowTable(id);
    g_flex.table.nodes[id] = node;
    auto* record = new FlexNodeRecord;
    record->id = id;
    record->owner = owner;
    ++g_flex.ownerVersion;
    RValue undefined;
    RValue_InitUndefined(&undefined);
    SetMeasureElement(id, &undefined);
    node->context = record;
    return node;
}

void FlexNode_Delete(FlexBox* node, bool recursive)
{
    if (recursive) {
        // Takes the front child as many times as there were children at the start. This counts on
        // each deleted child leaving its parent's list as its box is freed: with three children,
        // the front is deleted three times.
        for (size_t n = node->children.size(); n > 0; --n)
            FlexNode_Delete(node->children.front(), true);
    }
    // The record is fetched first because it outlives the box: the owner and data are released
    // after the box is gone. By the time the destroy hook runs, FlexNode_FromId already gives null
    // for this id.
    FlexNodeRecord* record = FlexNode_Record(node);
    Unlink(node);
    FlexBox_Free(node);
    if (record->owner && g_flex.hooks.destroy)
        g_flex.hooks.destroy(record->owner);
    if (record->data)
        ObjectContainer_Remove(record->data);
    delete record;
}

// Goes through the table rather than down the trees, so detached nodes and children left behind by
// a non-recursive delete are freed as well. Entries of deleted nodes are null and skipped.
void FlexNode_FreeAll()
{
    FlexNodeTable& t = g_flex.table;
    for (int32_t id = 0; id < t.count; ++id) {
        if (FlexBox* node = t.nodes[id]) {
            FlexNodeRecord* record = FlexNode_Record(node);
            // Panels that scripts' descriptions made belong to their nodes, and go with them.
            if (record->owner && g_flex.hooks.destroy)
                g_flex.hooks.destroy(record->owner);
            if (record->data)
                ObjectContainer_Remove(record->data);
            delete record;
            // Links are cut before the box is freed, because its parent or children may already
            // have been freed earlier in the loop.
            node->parent = nullptr;
            node->children.clear();
            FlexBox_Free(node);
        }
    }
    MemoryManager::Free(t.nodes);
    t = FlexNodeTable{};
    // The array's holder goes with the game's objects.
    if (g_flex.measuresMade)
        ObjectContainer_Remove(g_flex.measures.arr->holder);
    g_flex.measuresMade = false;
    FlexNode_ForgetKeys();
    g_flex.layoutDepth = 0;
    ++g_flex.generation;
    PublishStamp();
}

int32_t FlexNode_GetId(const FlexBox* node)
{
    return FlexNode_Record(node)->id;
}

void FlexNode_SetOwner(FlexBox* node, UILayerContainer* owner)
{
    FlexNodeRecord* record = FlexNode_Record(node);
    record->owner = owner;
    // The kept size was measured from the previous owner's elements, so it is dropped. That owner
    // is only detached here, not destroyed.
    record->measuredStamp = 0;
    ++g_flex.ownerVersion;
}

uint64_t FlexNode_OwnerVersion()
{
    return g_flex.ownerVersion;
}

uint32_t FlexNode_Generation()
{
    return g_flex.generation;
}

FlexBox* FlexNode_FromId(int32_t id)
{
    return id >= 0 && id < g_flex.table.count ? g_flex.table.nodes[id] : nullptr;
}

void FlexNode_ToValue(const FlexBox* node, RValue* out)
{
    RValue_Free(out);
    // The type goes in the upper half and the id in the lower: id 5 gives 0x0800000700000005. The
    // casts to uint32_t keep a sign bit from spreading into the other half.
    out->v64 = int64_t((uint64_t(uint32_t(REF_FLEXPANEL)) << 32) | uint32_t(FlexNode_GetId(node)));
    out->flags = 0;
    out->kind = VALUE_REF;
}

void FlexNode_SetName(FlexBox* node, const char* text)
{
    FlexNodeRecord* record = FlexNode_Record(node);
    record->name = text;
    record->hasName = true;
    record->nameHash = Variable_FindOrAddSlot(text);
}

void FlexNode_SetData(FlexBox* node, ZZObjectBase* data)
{
    FlexNodeRecord* record = FlexNode_Record(node);
    // Setting the same object again must stop here, or the object would lose its keep-alive entry
    // for a moment.
    if (record->data == data)
        return;
    if (record->data)
        ObjectContainer_Remove(record->data);
    record->data = data;
    if (data)
        GC_KeepAlive(data);
}

FlexBox* FlexNode_Find(FlexBox* node, const char* text, int32_t hash)
{
    const FlexNodeRecord* record = FlexNode_Record(node);
    bool match = text ? record->hasName && record->name == text : record->nameHash == hash;
    if (match)
        return node;
    for (FlexBox* child : node->children) {
        if (FlexBox* found = FlexNode_Find(child, text, hash))
            return found;
    }
    return nullptr;
}

int32_t FlexNode_Depth(const FlexBox* node)
{
    int32_t depth = 0;
    for (const FlexBox* n = node->parent; n; n = n->parent)
        ++depth;
    return depth;
}

int32_t FlexNode_Height(const FlexBox* node)
{
    int32_t height = 0;
    for (const FlexBox* child : node->children)
        height = std::max(height, FlexNode_Height(child) + 1);
    return height;
}

const RValue* FlexNode_GetScriptMeasure(const FlexBox* node)
{
    static RValue undefined = [] {
        RValue v;
        RValue_InitUndefined(&v);
        return v;
    }();
    // The result points into the measure array or at a shared undefined value, so callers must
    // neither free it nor hold it across a change of the node's measure.
    const RValue* v = MeasureElement(FlexNode_GetId(node));
    return v ? v : &undefined;
}

void FlexNode_SetScriptMeasure(FlexBox* node, const RValue* function)
{
    SetMeasureElement(FlexNode_GetId(node), function);
    FlexNode_Record(node)->scriptMeasure = function->Kind() != VALUE_UNDEFINED && function->Kind() != VALUE_UNSET;
    FlexBox_SetMeasure(node, function->Kind() == VALUE_UNDEFINED ? nullptr : ScriptMeasure);
}

FlexSize FlexNode_CallScriptMeasure(FlexBox* node, float width, int32_t widthMode, float height, int32_t heightMode)
{
    // The script may change whatever was measured before it.
    ++g_flex.layoutStamp;
    PublishStamp();
    FlexSize size{width, height};
    const RValue* stored = MeasureElement(FlexNode_GetId(node));
    if (!stored || stored->Kind() != VALUE_OBJECT)
        return size;
    // The call may replace the node's element: it runs on its own copy.
    RValue callable;
    RValue_InitUnset(&callable);
    RValue_Copy(&callable, stored);
    RValue args[4];
    RValue_InitReal(&args[0], width);
    RValue_InitReal(&args[1], widthMode);
    RValue_InitReal(&args[2], height);
    RValue_InitReal(&args[3], heightMode);
    RValue result;
    RValue_InitUndefined(&result);
    // Frees the copied callable and the result on every way out, including an exception thrown by
    // the call.
    struct Release {
        RValue* a;
        RValue* b;
        ~Release()
        {
            RValue_Free(a);
            RValue_Free(b);
        }
    } release{&callable, &result};
    ZZObjectBase* global = GC_GetGlobalObject();
    Method_CallWithOther(global, global, &result, &callable, 4, args);
    // Each side is replaced on its own: given 100 by 50, a struct holding only height 20 yields
    // 100 by 20. A result that is no struct leaves both as given.
    if (result.Kind() == VALUE_OBJECT && result.obj && !result.obj->IsMethod()) {
        // Names, not cached ids: the ids of names die with each game.
        if (const RValue* w = OwnVariable(result.obj, "width"))
            size.width = float(RValue_ToReal(w));
        if (const RValue* h = OwnVariable(result.obj, "height"))
            size.height = float(RValue_ToReal(h));
    }
    return size;
}

FlexNodeLayoutScope::FlexNodeLayoutScope()
{
    ++g_flex.layoutDepth;
    // For example, the first layout publishes 2; its end moves the stamp to 3 and publishes 0, and
    // the next layout publishes 4. A nested layout's end leaves the outer one running under a
    // fresh stamp.
    ++g_flex.layoutStamp;
    PublishStamp();
}

FlexNodeLayoutScope::~FlexNodeLayoutScope()
{
    --g_flex.layoutDepth;
    ++g_flex.layoutStamp;
    PublishStamp();
}

bool FlexNode_CheckTreeChange()
{
    if (g_flex.layoutDepth == 0)
        return true;
    Runtime_Error("flexpanel nodes cannot be changed by a measure function during a layout");
    return false;
}

void FlexNode_CalculateLayout(FlexBox* root, float width, float height, int32_t direction)
{
    FlexNodeLayoutScope scope;
    FlexBox_CalculateLayout(root, width, height, direction);
}

void FlexNode_EnsurePanels(FlexBox* node)
{
    FlexNodeRecord* record = FlexNode_Record(node);
    if (!record->owner && g_flex.hooks.newPanel) {
        record->owner = g_flex.hooks.newPanel(node, nullptr, false);
        ++g_flex.ownerVersion;
    }
    // The list is walked in place, so the newPanel hook must not add or remove children of the
    // nodes being visited.
    for (FlexBox* child : node->children)
        FlexNode_EnsurePanels(child);
}

// The starting node's own owner is not counted, and maximum is only ever raised, so the caller
// must set it beforehand: starting at 0 with orders 3 and 7 below gives 7.
void FlexNode_MaxSubtreeElementOrder(FlexBox* node, int32_t* maximum)
{
    for (FlexBox* child : node->children) {
        FlexNode_MaxSubtreeElementOrder(child, maximum);
        if (UILayerContainer* owner = FlexNode_GetOwner(child); owner && g_flex.hooks.maxElementOrder)
            *maximum = std::max(*maximum, g_flex.hooks.maxElementOrder(owner));
    }
}
