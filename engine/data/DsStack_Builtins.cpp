// The ds_stack_* built-ins.
#include "core/Builtin_Args.h"
#include "data/CDS_Stack.h"
#include "data/DS_KindBuiltins.h"

namespace {

using Stack = DsKindBuiltins<CDS_Stack, &DsTables::stacks, REFTYPE_DS_STACK>;

// Each value after the id in argument order: the last one ends on top.
void F_StackPush(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Arg_Leading<1> leading(argc, args);
    if (CDS_Stack* stack = Stack::Arg(leading.Values())) {
        for (int i = 1; i < argc; ++i)
            stack->Push(&args[i]);
    }
}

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

void F_StackRead(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Arg_Leading<2> leading(argc, args);
    if (CDS_Stack* stack = Stack::Arg(leading.Values()))
        stack->ReadText(ZZGS(leading.Values(), 1), DS_LegacyArgument(argc, args));
}

const BuiltinFunction kRows[] = {
    {"ds_stack_create", Stack::Create, 0},
    {"ds_stack_destroy", Stack::Destroy, 1},
    {"ds_stack_clear", Stack::Clear, 1},
    {"ds_stack_copy", Stack::Copy, 2},
    {"ds_stack_size", Stack::Size, 1},
    {"ds_stack_empty", Stack::Empty, 1},
    {"ds_stack_push", F_StackPush, -1},
    {"ds_stack_pop", F_StackPop, 1},
    {"ds_stack_top", F_StackTop, 1},
    {"ds_stack_write", Stack::Write, 1},
    {"ds_stack_read", F_StackRead, -1},
};

} // namespace

void DsStack_RegisterBuiltins()
{
    DS_AddRows(kRows);
}
