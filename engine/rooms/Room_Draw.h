// The layer-walking event draw: a draw event given to the current room's visible instances, deepest first (instances
// of equal depth in the room's list order). Until layers exist every instance counts as on one layer of its own depth;
// an instance whose object has no event for it draws nothing yet. Layer spaces, a mask: 3 the room's layers and the UI
// layers in room space, 4 the UI layers in GUI space, 7 all layers. Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t ROOM_DRAW_ROOM_SPACES = 3;
constexpr int32_t ROOM_DRAW_GUI_SPACE = 4;
constexpr int32_t ROOM_DRAW_ALL_SPACES = ROOM_DRAW_ROOM_SPACES | ROOM_DRAW_GUI_SPACE;

// The Draw event (type 8) of the subtype on the visible, alive instances of the spaces.
void Room_DrawLayers(int32_t subtype, int32_t spaces);
