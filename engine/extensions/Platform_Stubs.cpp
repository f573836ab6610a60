#include "extensions/Platform_Stubs.h"

#include "core/RValue.h"

void Platform_StubMinusOne(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    RValue_InitReal(&result, -1.0);
}

void Platform_StubZero(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    RValue_InitReal(&result, 0.0);
}
