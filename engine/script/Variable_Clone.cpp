/*
 * Copies script values together with the arrays, structs and methods inside them, using explicit
 * stacks instead of recursion. One CloneCall serves a whole copy and works in two phases. Copy
 * creates a container through Begin, queues its contents in m_pending and lets Step fill it; Fixup
 * then walks the finished copies and rebinds methods. The rebinding has to wait because a method
 * may be copied before the object it is bound to. The phases are linked by m_copyOf and m_unfixed,
 * which the first fills and the second reads and empties.
 */
#include "script/Variable_Clone.h"

#include "core/Console.h"
#include "core/GC.h"
#include "core/Hash.h"
#include "core/Property.h"
#include "core/PropertyMap.h"
#include "core/RValue.h"
#include "core/RValue_Local.h"
#include "core/RefArray.h"
#include "core/ScriptRef.h"
#include "core/Struct.h"
#include "core/Variable_BuiltIn.h"
#include "core/ZZObjectBase.h"
#include "script/Array_Build.h"
#include "script/Builtin_Args.h"
#include "script/Code_Function.h"
#include "script/Script_Error.h"
#include "script/Struct_Builtins.h"

#include <algorithm>
#include <vector>

namespace {

void Variable_Clone(RValue* result, const RValue* source, int32_t depth);

constexpr int32_t kDefaultDepth = 128;
constexpr int32_t kMethodConstructor = 0x04; // the method's object flag: `new` may call it

// A copy made earlier in this call, as the value that holds it (without a reference of its own).
struct MemoEntry {
    // kind tells what this points to: a RefArray for VALUE_ARRAY, a ZZObjectBase for VALUE_OBJECT.
    // Begin puts the two back together into a value.
    void* payload;
    uint32_t kind;
};

// A container copy being filled: the elements (from the last down) or variables (in the source's table order)
// still to copy, at the depth of the container's contents.
struct Pending {
    const RefArray* sourceArray; // null for an object
    RefArray* copyArray;
    ZZObjectBase* sourceObject;
    ZZObjectBase* copyObject;
    // One less than the container's own depth. At 0 a nested container is still copied, but its
    // contents get -1, so containers inside it are shared.
    int32_t contentDepth;
    // For an array, the index of the next element, counting down until -1; for an object, a
    // position in ids, counting up to its size.
    int32_t next;
    // Empty for an array.
    std::vector<int32_t> ids;
};

// Hands out ids rather than cells, so callers hold no iterator into the map while they allocate or
// run setters. An object without a variable map gives an empty list.
std::vector<int32_t> OwnIds(ZZObjectBase* object)
{
    std::vector<int32_t> ids;
    if (object->m_pVariables) {
        for (auto [id, cell] : *object->m_pVariables)
            ids.push_back(id);
    }
    return ids;
}

CScriptRef* CopyMethod(const CScriptRef* source)
{
    auto* copy = new CScriptRef();
    copy->m_pScript = source->m_pScript;
    copy->m_builtin = source->m_builtin;
    copy->m_compiled = source->m_compiled;
    {
        // Nothing refers to the new method yet, so it is rooted while values are assigned into it.
        GCRootScope root(copy);
        copy->m_further = source->m_further;
        copy->m_boundSelf = source->m_boundSelf;
    }
    // A plain pointer store, so the collector is told of the new reference by hand.
    copy->m_pStaticStruct = source->m_pStaticStruct;
    if (copy->m_pStaticStruct)
        GC_WriteBarrier(copy, copy->m_pStaticStruct);
    copy->m_instanceTest = source->m_instanceTest;
    copy->m_construct = source->m_construct;
    copy->m_pName = source->m_pName;
    copy->m_extensionIndex = source->m_extensionIndex;
    // Only this bit is taken over; the flags the new object got from its constructor stay, and the
    // source's other flags are not copied.
    copy->m_flags |= source->m_flags & kMethodConstructor;
    return copy;
}

// One top-level copy: what it has copied, and the copies its fix-up has yet to walk.
class CloneCall {
public:
    // out (released first) becomes the copy of source, its containers copied down to the depth.
    void Copy(RValue* out, const RValue* source, int32_t depth)
    {
        // Begin only creates a container and queues its contents, so a long chain of nested arrays
        // lengthens m_pending and not the native stack. The loop ends when the stack is back at
        // the size it had on entry.
        size_t base = m_pending.size();
        Begin(out, source, depth);
        while (m_pending.size() > base)
            Step();
    }

    // Methods bound to source will be bound to copy; copy is walked by the fix-up.
    void TakeAsCopy(ZZObjectBase* source, ZZObjectBase* copy)
    {
        m_copyOf.Insert(source, copy);
        m_unfixed.Insert(copy, 0);
    }

    // Binds every copied method whose bound self was copied to that copy, walking this call's copies from the
    // root down to the depth.
    void Fixup(const RValue* root, int32_t depth)
    {
        std::vector<FixupItem> stack;
        PushContainer(&stack, root, depth);
        while (!stack.empty()) {
            // Taken by value, since the pushes below may move the stack's storage.
            FixupItem item = stack.back();
            stack.pop_back();
            // Succeeds once for each container this call made. That ends cycles, and it also keeps
            // the walk out of containers shared with the source, because those were never entered
            // in m_unfixed.
            if (!m_unfixed.Remove(item.container))
                continue;
            if (item.isArray) {
                const RefArray* array = static_cast<const RefArray*>(item.container);
                for (int32_t i = array->length - 1; i >= 0; --i)
                    FixupValue(&stack, &array->items[i], item.depth);
            } else if (PropertyMap* variables = static_cast<const ZZObjectBase*>(item.container)->m_pVariables) {
                for (auto [id, cell] : *variables)
                    FixupValue(&stack, cell, item.depth);
            }
        }
    }

private:
    struct FixupItem {
        const void* container; // an array record or an object
        bool isArray;
        int32_t depth;
    };

    void PushContainer(std::vector<FixupItem>* stack, const RValue* value, int32_t depth)
    {
        // A container at depth 0 had its contents copied at -1, which means nested containers and
        // methods were shared, so there is nothing inside to rebind.
        if (depth <= 0)
            return;
        if (value->Kind() == VALUE_ARRAY && value->arr)
            stack->push_back(FixupItem{value->arr, true, depth});
        else if (value->Kind() == VALUE_OBJECT && value->obj)
            stack->push_back(FixupItem{value->obj, false, depth});
    }

    void FixupValue(std::vector<FixupItem>* stack, RValue* value, int32_t depth)
    {
        // A method is rebound whatever depth is left: the contents of a container at depth 1 were
        // copied at 0, which still copies a method.
        if (value->Kind() == VALUE_OBJECT && value->obj && value->obj->IsMethod())
            Rebind(static_cast<CScriptRef*>(value->obj));
        else
            PushContainer(stack, value, depth - 1);
    }

    void Rebind(CScriptRef* method)
    {
        // A method shared with the source is not in m_unfixed and keeps its binding; a copied one
        // is handled once, even if several values hold it.
        if (!m_unfixed.Remove(method))
            return;
        RValue& self = method->m_boundSelf;
        ZZObjectBase** copy = self.Kind() == VALUE_OBJECT && self.obj ? m_copyOf.Find(self.obj) : nullptr;
        // The bound self was not copied, so the copy stays bound to the same object as its source.
        if (!copy)
            return;
        // The value is already of object kind, so only the pointer changes; this bypasses the
        // value's assignment, hence the barrier.
        self.obj = *copy;
        GC_WriteBarrier(method, *copy);
    }

    void Begin(RValue* out, const RValue* source, int32_t depth)
    {
        uint32_t kind = source->Kind();
        if (kind == VALUE_UNSET) {
            Runtime_Error("variable_clone :: argument is unset");
            return;
        }
        // Asked before the depth is looked at, so a container that already has a copy is not
        // shared just because it turns up again deeper down.
        if (const MemoEntry* earlier = Earlier(source)) {
            RValue held;
            held.ptr = earlier->payload;
            held.flags = 0;
            held.kind = earlier->kind;
            *out = held;
            return;
        }
        if (depth >= 0 && kind == VALUE_ARRAY)
            BeginArray(out, source, depth);
        else if (depth >= 0 && kind == VALUE_OBJECT)
            BeginObject(out, source, depth);
        else
            *out = *source;
    }

    const MemoEntry* Earlier(const RValue* source)
    {
        const void* container = nullptr;
        if (source->Kind() == VALUE_ARRAY)
            container = source->arr;
        else if (source->Kind() == VALUE_OBJECT)
            container = source->obj;
        return container ? m_memo.Find(container) : nullptr;
    }

    void BeginArray(RValue* out, const RValue* source, int32_t depth)
    {
        // Made before the source pointer is tested, so a null array value comes out as a new
        // array.
        RefArray* copy = Array_NewInto(out);
        if (!copy || !source->arr)
            return;
        // Entered before any element is copied: an array that contains itself finds this entry in
        // its own Step and stores the copy instead of starting another.
        m_memo.Insert(source->arr, MemoEntry{copy, VALUE_ARRAY});
        m_unfixed.Insert(copy, 0);
        // With length 3 the steps copy elements 2, 1 and 0, and next at -1 ends the container.
        m_pending.push_back(Pending{source->arr, copy, nullptr, nullptr, depth - 1, source->arr->length - 1, {}});
    }

    void BeginObject(RValue* out, const RValue* source, int32_t depth)
    {
        ZZObjectBase* object = source->obj;
        if (!object) {
            Runtime_Error("variable_clone(): Trying to clone variable of object type but object pointer is null");
            return;
        }
        ZZObjectBase* copy = nullptr;
        switch (object->m_kind) {
        case OBJECT_KIND_STRUCT:
            // The source's variable count is passed on as the size to allocate for; the variables
            // themselves come later, one per Step.
            copy = ZZObjectBase_Alloc(object->m_pVariables ? object->m_pVariables->Count() : 0);
            Struct_InitObject(copy);
            break;
        case OBJECT_KIND_METHOD:
            copy = CopyMethod(static_cast<const CScriptRef*>(object));
            break;
        case OBJECT_KIND_BUILTIN_PROTOTYPE:
            Runtime_Error("variable_clone(): Unable to clone a static structure");
            return;
        default:
            g_DebugConsole.Output(
                "variable_clone(): Trying to clone unsupported object type - object will only be shallow copied\n");
            *out = *source;
            return;
        }
        copy->m_pClassName = object->m_pClassName;
        copy->m_pPrototype = object->m_pPrototype;
        if (copy->m_pPrototype)
            GC_WriteBarrier(copy, copy->m_pPrototype);
        // The old value is released just before the new object goes in; the error returns above
        // leave out untouched.
        RValue_Free(out);
        RValue_InitObject(out, copy);
        // m_memo answers later values that hold this object, while TakeAsCopy serves methods bound
        // to it. Both are filled before the contents, so a struct that refers to itself resolves
        // to this copy.
        m_memo.Insert(object, MemoEntry{copy, VALUE_OBJECT});
        TakeAsCopy(object, copy);
        m_pending.push_back(Pending{nullptr, nullptr, object, copy, depth - 1, 0, OwnIds(object)});
    }

    // Copies one element or variable of the innermost container still being filled; the copy of a container
    // met there is stored at once and filled by the steps that follow.
    void Step()
    {
        Pending& top = m_pending.back();
        RValueLocal content;
        int32_t depth = top.contentDepth;
        if (top.sourceArray) {
            if (top.next < 0) {
                m_pending.pop_back();
                return;
            }
            int32_t index = top.next--;
            // Read out of top before Begin, because Begin may push to m_pending and move its
            // storage, leaving top dangling. The same holds for moving next on beforehand.
            RefArray* copy = top.copyArray;
            // The source's length is read afresh at each step, so an index that no longer exists
            // is passed over.
            if (index >= top.sourceArray->length)
                return;
            Begin(&content.v, &top.sourceArray->items[index], depth);
            Array_Store(copy, index, &content.v);
            return;
        }
        if (size_t(top.next) >= top.ids.size()) {
            m_pending.pop_back();
            return;
        }
        int32_t id = top.ids[size_t(top.next++)];
        // Fetched before Begin for the same reason as in the array branch.
        ZZObjectBase* copy = top.copyObject;
        RValue* cell = top.sourceObject->FindOwnVarSlot(id);
        // The id list was taken earlier, so the variable may be gone by now. An unset one is
        // passed over because Begin raises an error for it.
        if (!cell || cell->Kind() == VALUE_UNSET)
            return;
        Begin(&content.v, cell, depth);
        copy->SetVariable(id, INDEX_WHOLE_VALUE, &content.v);
    }

    CHashMap<const void*, MemoEntry> m_memo;        // source array record or object -> its copy
    CHashMap<const void*, ZZObjectBase*> m_copyOf;  // source object -> its copy, for rebinding methods
    CHashMap<const void*, int32_t> m_unfixed;       // copies (records and objects) the fix-up has not walked
    // Used as a stack: the container at the back is filled first.
    std::vector<Pending> m_pending;
};

void F_VariableClone(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Arg_Leading<1> lead(argc, args);
    // A depth of -5 becomes 0: the top container is copied and the containers directly inside it
    // are shared.
    int32_t depth = argc > 1 ? std::max(ZZGI32(args, 1), 0) : kDefaultDepth;
    Variable_Clone(&result, &lead.Values()[0], depth);
}

} // namespace

void Clone_RegisterBuiltins()
{
    Function_Add("variable_clone", F_VariableClone, -1, 0);
}

namespace {

// result (released first) becomes the copy.
void Variable_Clone(RValue* result, const RValue* source, int32_t depth)
{
    CloneCall call;
    call.Copy(result, source, depth);
    // Runs on the finished copy and with the same depth, so it descends as far as Copy made new
    // containers.
    call.Fixup(result, depth);
}

} // namespace

CScriptRef* Clone_Method(const CScriptRef* source)
{
    // No CloneCall takes part, so the new method stays bound to the source's bound self.
    return CopyMethod(source);
}

void Variable_CloneAll(ZZObjectBase* destination, ZZObjectBase* source, int32_t depth, RValue* (*allocCell)())
{
    // One CloneCall covers all variables, so an array held by two of them is copied once and
    // shared in destination too.
    CloneCall call;
    // Also enters destination in m_unfixed, without which Fixup would stop at its root.
    call.TakeAsCopy(source, destination);
    bool instance = destination->m_kind == OBJECT_KIND_INSTANCE;
    for (int32_t id : OwnIds(source)) {
        RValue* cell = source->FindOwnVarSlot(id);
        if (!cell || cell->Kind() == VALUE_UNSET)
            continue;
        RValueLocal copy;
        call.Copy(&copy.v, cell, depth);
        // Applies to instances alone; for another kind of destination the same ids go into new
        // cells below.
        if (instance && id > 0 && id < Variable_BuiltIn_FirstGlobalId()) {
            destination->SetVariable(id, INDEX_WHOLE_VALUE, &copy.v);
            continue;
        }
        RValue* target = allocCell();
        // The destination's own variable is removed only after this test, so without a cell it
        // stays as it was.
        if (!target)
            continue;
        // Removed first, so the map does not hold an old and a new cell for one id.
        Struct_RemoveVariableId(destination, id);
        destination->MakeVariables();
        GCRootScope root(destination);
        *target = copy.v;
        PropertyMap_Insert(destination->m_pVariables, id, target);
    }
    RValue root;
    RValue_InitObject(&root, destination);
    call.Fixup(&root, depth);
}
