// The shared scripts' helpers other game code runs inside its own frame.
#pragma once

#include "Tsl.h"

// The lines of approach's statements in the caller's source: the comparison, the step up, the step down.
struct Script6Lines {
    int32_t compare;
    int32_t up;
    int32_t down;
};
// a moved by amount toward b, never past it.
TslValue Script6_Approach(ScriptFrameScope& frame, Script6Lines lines, const RValue& a, const RValue& b,
                          const RValue& amount);
