// The event whose code runs: what event dispatch, room creation code, timeline moments, layer drawing and shader
// compilation set (and restore) around the code they run, and what error texts and the event built-in variables
// read. Main thread only.
#pragma once

#include "script/Event_Numbers.h"

#include <cstdint>

// The event whose code runs, as PerformEvent (and the others above) sets and restores it. For a timeline moment
// the subtype is the moment and the object is the timeline's index.
struct CurrentEvent {
    int32_t type;
    int32_t subtype;
    int32_t objectIndex;
    int32_t action; // event_action: the action number within the event, from 0
    uint8_t relativeArgument = 0; // argument_relative; dispatch clears it while an event's code runs
};

extern CurrentEvent g_CurrentEvent;
