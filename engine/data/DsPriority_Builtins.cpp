// The ds_priority_* built-ins.
#include "script/Builtin_Args.h"
#include "data/CDS_Priority.h"
#include "data/DS_KindBuiltins.h"
#include "data/DS_Slots.h"

namespace {

using Priority = DsKindBuiltins<CDS_Priority, &DsTables::priorities, REFTYPE_DS_PRIORITY>;

// Argument 1 is the value and argument 2 its priority, the same order the other two-value calls
// use.
void F_PriorityAdd(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CDS_Priority* queue = Priority::Arg(args))
        queue->Add(&args[1], &args[2]);
}

void F_PriorityChangePriority(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // The value is first turned into an index and the change is made by that index, so nothing may
    // alter the queue between the two steps.
    if (CDS_Priority* queue = Priority::Arg(args))
        queue->ChangePriority(queue->FindValue(&args[1]), &args[2]);
}

void F_PriorityFindPriority(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    CDS_Priority* queue = Priority::Arg(args);
    // A null queue and a value that isn't found both end as a negative index, and result then
    // stays as it came in.
    int32_t index = queue ? queue->FindValue(&args[1]) : -1;
    if (index >= 0)
        RValue_Copy(&result, &queue->m_pPriorities[index]);
}

void F_PriorityDeleteValue(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // The null second argument means the removed value isn't wanted; F_PriorityDelete passes
    // &result there to hand it to the script.
    if (CDS_Priority* queue = Priority::Arg(args))
        queue->RemoveAt(queue->FindValue(&args[1]), nullptr);
}

// find_min, find_max: the value kept, undefined when empty.
template <bool Max>
void F_PriorityFind(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    CDS_Priority* queue = Priority::Arg(args);
    // The index is valid for m_pValues and m_pPriorities alike, since the two arrays run in
    // parallel.
    int32_t index = !queue ? -1 : Max ? queue->FindMax() : queue->FindMin();
    if (index >= 0)
        RValue_Copy(&result, &queue->m_pValues[index]);
}

// delete_min, delete_max: the value removed, the number 0 when empty.
template <bool Max>
void F_PriorityDelete(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    CDS_Priority* queue = Priority::Arg(args);
    // No queue leaves result untouched, which differs from an empty queue: that one reaches the
    // negative index below and gives 0.
    if (!queue)
        return;
    int32_t index = Max ? queue->FindMax() : queue->FindMin();
    if (index < 0)
        DS_ResultNumber(result, 0);
    else
        queue->RemoveAt(index, &result);
}

// The legacy flag is read as a bool here.
bool LegacyBool(int argc, RValue* args)
{
    // The count is tested first, so args[2] isn't read when the script passed just two arguments.
    return argc > 2 && ZZGB(args, 2);
}

// The number is the argument count; -1 marks the row whose count varies, which is why LegacyBool
// looks at argc itself.
const BuiltinFunction kRows[] = {
    {"ds_priority_create", Priority::Create, 0},
    {"ds_priority_destroy", Priority::Destroy, 1},
    {"ds_priority_clear", Priority::Clear, 1},
    {"ds_priority_copy", Priority::Copy, 2},
    {"ds_priority_size", Priority::Size, 1},
    {"ds_priority_empty", Priority::Empty, 1},
    {"ds_priority_add", F_PriorityAdd, 3},
    {"ds_priority_change_priority", F_PriorityChangePriority, 3},
    {"ds_priority_find_priority", F_PriorityFindPriority, 2},
    {"ds_priority_delete_value", F_PriorityDeleteValue, 2},
    {"ds_priority_find_min", F_PriorityFind<false>, 1},
    {"ds_priority_find_max", F_PriorityFind<true>, 1},
    {"ds_priority_delete_min", F_PriorityDelete<false>, 1},
    {"ds_priority_delete_max", F_PriorityDelete<true>, 1},
    {"ds_priority_write", Priority::Write, 1},
    {"ds_priority_read", Priority::Read<LegacyBool>, -1},
};

} // namespace

void DsPriority_RegisterBuiltins()
{
    DS_AddRows(kRows);
}
