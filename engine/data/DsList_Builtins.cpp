// The ds_list_* built-ins.
#include "script/Builtin_Args.h"
#include "data/CDS_List.h"
#include "data/DS_Ids.h"
#include "data/Function_Data_Structures.h"
#include "script/Script_Error.h"

namespace {

// Reads argument 0 as a list; null means the caller does nothing more.
inline __attribute__((always_inline)) CDS_List* ListArg(RValue* args)
{
    return DS_ArgGet(args, 0, g_DsTables.lists, REFTYPE_DS_LIST);
}

// The element at the position argument, or null outside the list.
RValue* ElementArg(CDS_List* list, RValue* args)
{
    // The pointer leads to the stored element itself, not a copy, so a change through it changes
    // the list. Use it before anything else alters the list.
    return list->GetValue(ZZGI32(args, 1));
}

void F_ListCreate(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    // Held until the reference is written, so that taking a slot and publishing its id form one
    // step for other users of the mutex.
    DsMutexScope lock;
    DS_InitRef(&result, REFTYPE_DS_LIST, DsList_AllocSlot(new CDS_List()));
}

// Checks the range only: a free id does nothing.
void F_ListDestroy(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const DsIdTable<CDS_List>& table = g_DsTables.lists;
    DsList_Destroy(Arg_GetRef(args, 0, REFTYPE_DS_LIST, table.count, nullptr, false, false));
}

void F_ListClear(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // Taken before the look-up, so the list found is still the one being cleared.
    DsMutexScope lock;
    if (CDS_List* list = ListArg(args))
        list->Clear();
}

void F_ListCopy(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    CDS_List* destination = ListArg(args);
    // Argument 1 is examined only after the destination was found.
    CDS_List* source = destination ? DS_ArgGet(args, 1, g_DsTables.lists, REFTYPE_DS_LIST) : nullptr;
    if (source)
        destination->Copy(source);
}

void F_ListSize(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CDS_List* list = ListArg(args))
        DS_ResultNumber(result, list->Size());
}

void F_ListEmpty(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // Answers the number 1 or 0, not a bool.
    if (CDS_List* list = ListArg(args))
        DS_ResultNumber(result, list->Size() == 0 ? 1 : 0);
}

void F_ListAdd(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    // The table sets no fixed argument count for ds_list_add, so argc may be 0; the helper
    // supplies a first argument to look up even then. The values are still read from args: with
    // argc 4, arguments 1 to 3 are appended in order, and with argc 1 nothing is.
    Arg_Leading<1> leading(argc, args);
    if (CDS_List* list = ListArg(leading.Values())) {
        for (int i = 1; i < argc; ++i)
            list->Add(&args[i]);
    }
}

void F_ListInsert(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // The position goes on unchecked; what an outside position means is left to Insert.
    if (CDS_List* list = ListArg(args))
        list->Insert(ZZGI32(args, 1), &args[2]);
}

void F_ListReplace(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    CDS_List* list = ListArg(args);
    if (!list)
        return;
    int32_t position = ZZGI32(args, 1);
    // Only existing elements can be replaced: a list of 3 accepts 0 to 2, and 3 is already an
    // error. ds_list_set differs, as it refuses negative positions only.
    if (position < 0 || position >= list->Size()) {
        Runtime_Error("ds_list_replace :: Trying to access an out-of-bounds index [| %d]", position);
        return;
    }
    list->Replace(position, &args[2]);
}

void F_ListDelete(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CDS_List* list = ListArg(args))
        list->Delete(ZZGI32(args, 1));
}

void F_ListFindIndex(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CDS_List* list = ListArg(args))
        DS_ResultNumber(result, list->FindIndex(&args[1]));
}

void F_ListFindValue(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    CDS_List* list = ListArg(args);
    if (!list)
        return;
    int32_t position = ZZGI32(args, 1);
    // A plain number is answered directly from NumberAt; other elements go through GetValue. When
    // both give null, the result stays as it was.
    if (const double* number = list->NumberAt(position))
        DS_ResultNumber(result, *number);
    else if (const RValue* element = list->GetValue(position))
        DS_ResultStored(result, element);
}

// A plain number carries no mark.
template <uint32_t Mark>
void F_ListIsMarked(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    CDS_List* list = ListArg(args);
    if (!list)
        return;
    int32_t position = ZZGI32(args, 1);
    // The number test comes first, so a plain number answers false without its element being
    // fetched. A position with no element gives no answer at all.
    if (list->NumberAt(position))
        DS_ResultBool(result, false);
    else if (const RValue* element = list->GetValue(position))
        DS_ResultBool(result, (element->kind & Mark) != 0);
}

template <uint32_t Mark>
void F_ListMarkAs(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // The answer for a missing list or element, set in advance and overwritten below once an
    // element is found.
    DS_ResultNumber(result, -1);
    CDS_List* list = ListArg(args);
    if (RValue* element = list ? ElementArg(list, args) : nullptr) {
        // The mark is added in place, keeping the kind and other bits already there. Copying the
        // element to the result comes afterwards.
        element->kind |= Mark;
        DS_ResultStored(result, element);
    }
}

void F_ListSort(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // The flag is passed as a bool, whereas the grid sort expects 1 or -1.
    if (CDS_List* list = ListArg(args))
        list->Sort(ZZGB(args, 1));
}

void F_ListShuffle(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CDS_List* list = ListArg(args))
        list->Shuffle();
}

void F_ListWrite(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CDS_List* list = ListArg(args))
        DS_ResultText(result, list->WriteText());
}

void F_ListRead(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    // The optional third argument selects the legacy value form; argc tells whether it was given.
    if (CDS_List* list = ListArg(args))
        list->ReadText(ZZGS(args, 1), DS_LegacyArgument(argc, args));
}

void F_ListSet(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    CDS_List* list = ListArg(args);
    if (!list)
        return;
    int32_t position = ZZGI32(args, 1);
    // Only negative positions are stopped here, with a warning and no change. A position at or
    // past the end is passed on to Set.
    if (position < 0) {
        Runtime_Warning("LIST %d index is negative (%d)\n", ZZGI32(args, 0), position);
        return;
    }
    list->Set(position, &args[2], nullptr);
}

// ds_list_set_pre and ds_list_set_post: the value stored, or the value it replaced.
template <bool Post>
void F_ListSetResult(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // For an element 5 set to 6, ds_list_set_post answers 5 and ds_list_set_pre answers 6. A
    // negative position is a script error here, while ds_list_set only warns.
    CDS_List* list = ListArg(args);
    if (!list)
        return;
    int32_t position = ZZGI32(args, 1);
    if (position < 0) {
        Runtime_Error("DS_LIST index is negative (%d)\n", position);
        return;
    }
    // Set itself hands back the replaced value, since it is gone after the call; the new value can
    // be copied from the argument at any time.
    list->Set(position, &args[2], Post ? &result : nullptr);
    if (!Post)
        RValue_Copy(&result, &args[2]);
}

// The last number is the argument count, with -1 for the variable count of ds_list_add. The marks
// and the pre and post forms are template instances, so each behaviour is chosen in its row.
const BuiltinFunction kRows[] = {
    {"ds_list_create", F_ListCreate, 0},
    {"ds_list_destroy", F_ListDestroy, 1},
    {"ds_list_clear", F_ListClear, 1},
    {"ds_list_copy", F_ListCopy, 2},
    {"ds_list_size", F_ListSize, 1},
    {"ds_list_empty", F_ListEmpty, 1},
    {"ds_list_add", F_ListAdd, -1},
    {"ds_list_insert", F_ListInsert, 3},
    {"ds_list_replace", F_ListReplace, 3},
    {"ds_list_delete", F_ListDelete, 2},
    {"ds_list_find_index", F_ListFindIndex, 2},
    {"ds_list_find_value", F_ListFindValue, 2},
    {"ds_list_is_map", F_ListIsMarked<DS_MARK_MAP>, 2},
    {"ds_list_is_list", F_ListIsMarked<DS_MARK_LIST>, 2},
    {"ds_list_mark_as_list", F_ListMarkAs<DS_MARK_LIST>, 2},
    {"ds_list_mark_as_map", F_ListMarkAs<DS_MARK_MAP>, 2},
    {"ds_list_sort", F_ListSort, 2},
    {"ds_list_shuffle", F_ListShuffle, 1},
    {"ds_list_write", F_ListWrite, 1},
    {"ds_list_read", F_ListRead, 2},
    {"ds_list_set", F_ListSet, 3},
    {"ds_list_set_post", F_ListSetResult<true>, 3},
    {"ds_list_set_pre", F_ListSetResult<false>, 3},
};

} // namespace

void DsList_RegisterBuiltins()
{
    DS_AddRows(kRows);
}
