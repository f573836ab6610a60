// approach (a moved toward b by an amount, never past it) as other game code runs it inside its own frame.
#pragma once

#include "Tsl.h"

// The lines of approach's statements in the caller's source: the comparison, the step up, the step down.
struct ApproachLines {
    int32_t compare;
    int32_t up;
    int32_t down;
};
// a moved by amount toward b, never past it.
TslValue Approach_Move(ScriptFrameScope& frame, ApproachLines lines, const RValue& a, const RValue& b,
                       const RValue& amount);
