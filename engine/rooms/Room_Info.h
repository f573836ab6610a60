// room_get_info: a struct describing a room definition (or, on request, the running room) - its settings, its eight
// views, its layers with their elements and its placed-instance records.
//
// room_get_info(room [, views [, instances [, layers [, layer elements [, tilemap data [, live room]]]]]]): the flags
// read as booleans, the first five true and live room false when absent or undefined. With live room, the current
// room when it is that room, else its running copy when it has one, else the definition. Without a room the result
// stays undefined. Main thread only.
#pragma once

struct RValue;
class ZZObjectBase;

void F_RoomGetInfo(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args);
