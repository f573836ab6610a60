/*
 * Steps a toward b, then clamps the result against b, so an overshoot ends exactly on it.
 */
#include "Approach.h"

#include "script/Function_Math.h"

TslValue Approach_Move(ScriptFrameScope& frame, ApproachLines lines, const RValue& a, const RValue& b,
                       const RValue& amount)
{
    frame.SetLine(lines.compare);
    bool up = Tsl_Less(a, b);
    frame.SetLine(up ? lines.up : lines.down);
    // Equal values step down by a positive amount, and the maximum with b restores them.
    TslValue moved(up ? a + amount : a - amount);
    RValue* pair[] = {&moved.v, const_cast<RValue*>(&b)};
    TslValue chosen;
    if (up)
        Math_Min(&chosen.v, 2, pair);
    else
        Math_Max(&chosen.v, 2, pair);
    return chosen;
}
