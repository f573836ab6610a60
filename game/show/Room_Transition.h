// obj_room_transition's frame and the drawing of its kinds. The frame routine (Room_Transition.cpp) counts, changes
// room, keeps the draw state and picks the kind; the shape kinds (Transition_Shapes.cpp) cover the GUI with black
// or white, the picture kinds (Transition_Pictures.cpp) move frozen and live pictures of the rooms.
#pragma once

#include "Show.h"

// The quantities of one Draw GUI End frame: GUI size, half step h, step s (already counted), half progress p and
// whole progress t.
struct TransitionFrame {
    ShowDraw draw;
    double W, H, h, s, speed, p, t;
    bool FirstHalf() const { return Show_Le(s, h); }
};

using TransitionKind = void (*)(const TransitionFrame& frame, int32_t kind);

// Kinds 1-13 and 29-31.
void Transition_DrawShape(const TransitionFrame& frame, int32_t kind);
// Kinds 14-28 and 32-39.
void Transition_DrawPicture(const TransitionFrame& frame, int32_t kind);
