// The two event passes of the step that turn the frame side into events (Run_KeyboardEvents and Run_MouseEvents are
// declared with the frame's entry points in IO_Startup.h):
//   keyboard  Keyboard (5), Key Press (9), Key Release (10) for keys 8..255 in ascending order, then each type's
//             any-key (1) or no-key (0) form;
//   mouse     pressed (4..6 on the instances under the mouse, 53..55 global), held (0..2, 50..52; 3 when no button),
//             released (7..9, 56..58), enter (10) and leave (11), wheel up (60) and down (61); buttons 4 and 5
//             raise nothing.
// An instance event reaches the instances whose shape holds the mouse in their space (GUI for a UI layer, the
// view's for view space, else the room). Main thread only.
#pragma once

#include <cstdint>

class CInstance;

// The point an instance tests the mouse against, from the mouse's window and room positions.
void IO_MousePointFor(CInstance* instance, int32_t windowX, int32_t windowY, float roomX, float roomY, float* x,
                      float* y);
// Whether the point lies in the instance's shape.
bool IO_InstanceContainsPoint(CInstance* instance, float x, float y);
