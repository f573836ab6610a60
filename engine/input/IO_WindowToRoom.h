// Window client points into room coordinates through the current room's views: the view whose port holds the point
// decides which camera converts it. The records are the view mappings (IO_ViewMapping.h) the frame's view setup
// writes, so during a step they describe the previous frame's views.
//
// A record takes part (a candidate) when it is set, its index is at most 7, the room's view of that index is
// visible and draws into the application surface. A zero port size, window size or port scale leaves a record out
// (it maps nothing). Main thread only.
#pragma once

#include <cstdint>

// Through record n: false (outputs unwritten) when n is outside 0..31, the record is unset or its port empty. With
// applyCamera the camera's inverse view-projection maps port pixels into the room, else the port pixels come back.
bool IO_Window_To_View(int32_t n, int32_t x, int32_t y, int32_t* outX, int32_t* outY, bool applyCamera);
// Through the highest-numbered candidate whose port holds the point; when none holds it, through the lowest
// candidate (extrapolated); without candidates the room's size over the window's (the window point less the
// letterbox without a room).
void IO_Window_To_Room(int32_t x, int32_t y, int32_t* outX, int32_t* outY, bool applyCamera);
// The candidate whose port holds the point, the outputs mapped through it; -1 when none holds it.
int32_t IO_View_At_Point(int32_t x, int32_t y, int32_t* outX, int32_t* outY, bool applyCamera);
// The same with the camera applied; -1 also without a room.
int32_t IO_ViewIndex_At_Point(int32_t x, int32_t y);
// Device 0..9's window position in the room (camera applied); the window position without a room; 0 for other
// devices.
int32_t IO_Device_Mouse_X(int32_t device);
int32_t IO_Device_Mouse_Y(int32_t device);
// Device 0 through record n (camera applied); 0 when the record cannot map.
int32_t IO_View_Mouse_X(int32_t n);
int32_t IO_View_Mouse_Y(int32_t n);
// A room point into window pixels of view n's port through its camera's view-projection; an unusable record leaves
// the point rounded.
void IO_Room_To_Port(int32_t n, float x, float y, int32_t* outX, int32_t* outY);
