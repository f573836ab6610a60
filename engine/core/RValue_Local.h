// A value owned by a C++ scope: unset at the start, released however the scope is
// left, also when a script exception unwinds it. Main thread only, like every value.
#pragma once

#include "core/RValue.h"

struct RValueLocal {
    RValue v;

    RValueLocal() { RValue_InitUnset(&v); }
    // A copy of the value (reference kinds take a reference).
    explicit RValueLocal(const RValue* value) { RValue_Copy(&v, value); }
    ~RValueLocal() { RValue_Free(&v); }
    RValueLocal(const RValueLocal&) = delete;
    RValueLocal& operator=(const RValueLocal&) = delete;
};
