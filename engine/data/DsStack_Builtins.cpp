// The ds_stack_* built-ins.
#include "data/CDS_Stack.h"
#include "data/DS_KindBuiltins.h"

namespace {

using Stack = DsKindBuiltins<CDS_Stack, &DsTables::stacks, REFTYPE_DS_STACK>;

// Pop fills result itself, so there is no copy here that would need freeing; a null from
// Stack::Arg leaves result alone.
void F_StackPop(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CDS_Stack* stack = Stack::Arg(args))
        stack->Pop(&result);
}

void F_StackTop(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CDS_Stack* stack = Stack::Arg(args))
        stack->Top(&result);
}

// Push and read carry -1 because their argument counts vary; the other rows state a fixed count
// that must match the arguments their handlers read.
const BuiltinFunction kRows[] = {
    {"ds_stack_create", Stack::Create, 0},
    {"ds_stack_destroy", Stack::Destroy, 1},
    {"ds_stack_clear", Stack::Clear, 1},
    {"ds_stack_copy", Stack::Copy, 2},
    {"ds_stack_size", Stack::Size, 1},
    {"ds_stack_empty", Stack::Empty, 1},
    {"ds_stack_push", Stack::AppendEach<&CDS_Stack::Push>, -1}, // the last value ends on top
    {"ds_stack_pop", F_StackPop, 1},
    {"ds_stack_top", F_StackTop, 1},
    {"ds_stack_write", Stack::Write, 1},
    {"ds_stack_read", Stack::Read<DS_LegacyArgument>, -1},
};

} // namespace

// Must run before scripts can find the ds_stack_* names from this table.
void DsStack_RegisterBuiltins()
{
    DS_AddRows(kRows);
}
