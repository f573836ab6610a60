// The code rooms give their placed instances: pre-create code (after the object's PreCreate) and creation code
// (after its Create). Each piece is a short list of assignments to self: light settings, a lamp's flicker or UV,
// an exit's target room, a wall's turning and two health values.
#include "Game_Functions.h"
#include "Tsl.h"
#include "core/GC.h"

#include <initializer_list>

namespace {

// One assignment: a number, a colour word (64-bit integer), true, or a room.
struct Assignment {
    // Picks the conversion in ValueOf, since every kind keeps its payload in the same double.
    enum Kind { REAL, COLOUR, TRUE, ROOM } kind;
    // A reference, so the name record must outlive the assignment; the helpers below pass on the
    // one they are given.
    const TSLNameRecord& name;
    // A double holds whole numbers exactly up to 2^53, so 32-bit colour words and room indices
    // come back unchanged from the casts in ValueOf.
    double value;
};

Assignment Real(const TSLNameRecord& name, double value)
{
    return {Assignment::REAL, name, value};
}
// The word is taken as 64 bits because 0xFFFF51A5 is 4294922661, more than a signed 32-bit integer
// can hold.
Assignment Colour(const TSLNameRecord& name, int64_t word)
{
    return {Assignment::COLOUR, name, double(word)};
}
// The 1 is only a filler: ValueOf returns a boolean for this kind without reading the value.
Assignment True(const TSLNameRecord& name)
{
    return {Assignment::TRUE, name, 1};
}
// Takes no name because a room is assigned to rm_tr alone; the number is the room's asset index.
Assignment Room(int32_t room)
{
    return {Assignment::ROOM, vars::rm_tr, double(room)};
}

// The type matters as well as the number: a colour must reach the variable as a 64-bit integer and
// a room as an asset reference, not as plain reals. REAL is the kind that falls to the default.
TslValue ValueOf(const Assignment& a)
{
    switch (a.kind) {
    case Assignment::COLOUR:
        return Tsl_Int64(int64_t(a.value));
    case Assignment::TRUE:
        return Tsl_Bool(true);
    case Assignment::ROOM:
        return Tsl_Asset(TSL_ROOM, int32_t(a.value));
    default:
        return Tsl_Number(a.value);
    }
}

// Applies the list in the order written, so a name given twice would keep its last value. Each
// assignment counts as one source line, starting from 1, which makes the position in the list the
// line the frame reports. The list's temporaries live until this call returns, so walking it here
// is sound.
void Assign(ZZObjectBase* self, const char* symbol, std::initializer_list<Assignment> assignments)
{
    ScriptFrameScope frame(symbol);
    GCRootScope root(self);
    int32_t line = 1;
    for (const Assignment& a : assignments) {
        frame.SetLine(line++);
        Tsl_SetVar(self, a.name, ValueOf(a).v);
    }
}

// As a 64-bit constant this is 4294967295; held in a signed 32-bit integer the same bits would
// read as -1.
constexpr int64_t kWhite = 0xFFFFFFFF;

} // namespace

// Defines the whole function, so a use needs no semicolon. The function's name is also turned into
// the text its frame reports, which keeps the two in step when one is renamed. The variadic part
// lets the commas between assignments through.
#define TSL_ROOM_CODE(function, ...)                                                                                   \
    void function(ZZObjectBase* self, ZZObjectBase*) { Assign(self, #function, {__VA_ARGS__}); }

using namespace vars;

TSL_ROOM_CODE(tsl_RoomCC_rm_corridor_0_PreCreate, Real(light_intensity, 1), Real(light_radius, 130),
              Colour(light_color, 0xFFFF51A5), True(uv))
TSL_ROOM_CODE(tsl_RoomCC_rm_corridor_1_PreCreate, Real(light_intensity, 0.7), Real(light_radius, 130), True(flick))
TSL_ROOM_CODE(tsl_RoomCC_rm_corridor_2_PreCreate, Real(light_direction, 180), Real(light_intensity, 0.7),
              Real(light_radius, 130))
TSL_ROOM_CODE(tsl_RoomCC_rm_corridor_3_PreCreate, Real(light_direction, 0), Real(light_intensity, 0.7),
              Real(light_radius, 130), True(flick))
TSL_ROOM_CODE(tsl_RoomCC_rm_corridor_4_Create, Real(hp, 20))
TSL_ROOM_CODE(tsl_RoomCC_rm_corridor_5_PreCreate, Real(light_direction, 90), Real(light_intensity, 0.7),
              Real(light_radius, 130), True(flick))
TSL_ROOM_CODE(tsl_RoomCC_rm_corridor_6_PreCreate, Real(light_direction, 90), Real(light_intensity, 0.7),
              Real(light_radius, 130), True(flick))
TSL_ROOM_CODE(tsl_RoomCC_rm_corridor_7_PreCreate, Real(light_intensity, 0.7), Real(light_radius, 130), True(flick))
TSL_ROOM_CODE(tsl_RoomCC_rm_corridor_8_PreCreate, Room(2))
TSL_ROOM_CODE(tsl_RoomCC_rm_hall_0_PreCreate, True(flick), Real(light_direction, 180))
TSL_ROOM_CODE(tsl_RoomCC_rm_hall_1_PreCreate, True(flick), True(uv), Real(light_direction, 0),
              Colour(light_color, 0xFFFF51C2))
TSL_ROOM_CODE(tsl_RoomCC_rm_hall_2_PreCreate, True(flick))
TSL_ROOM_CODE(tsl_RoomCC_rm_hall_3_PreCreate, Real(light_radius, 200), True(flick), Real(light_direction, 90))
TSL_ROOM_CODE(tsl_RoomCC_rm_hall_4_PreCreate, Room(6))
TSL_ROOM_CODE(tsl_RoomCC_rm_start_0_Create, Real(hp, 20))
TSL_ROOM_CODE(tsl_RoomCC_rm_street_1_0_PreCreate, Colour(light_color, kWhite))
TSL_ROOM_CODE(tsl_RoomCC_rm_street_1_1_PreCreate, Colour(light_color, kWhite))
TSL_ROOM_CODE(tsl_RoomCC_rm_street_1_2_PreCreate, Colour(light_color, kWhite), Real(light_direction, 0),
              Real(light_fov, 360))
TSL_ROOM_CODE(tsl_RoomCC_rm_street_1_3_PreCreate, Colour(light_color, kWhite))
TSL_ROOM_CODE(tsl_RoomCC_rm_street_1_4_PreCreate, Colour(light_color, kWhite), True(flick))
TSL_ROOM_CODE(tsl_RoomCC_rm_street_1_5_PreCreate, Colour(light_color, 0xFFCC70BF), True(uv))
TSL_ROOM_CODE(tsl_RoomCC_rm_street_1_6_PreCreate, Room(7))
TSL_ROOM_CODE(tsl_RoomCC_rm_street_2_0_PreCreate, Colour(light_color, kWhite), True(flick), Real(light_fov, 80),
              Real(light_direction, 210), Real(light_radius, 150))
TSL_ROOM_CODE(tsl_RoomCC_rm_street_2_1_PreCreate, Colour(light_color, kWhite), Real(light_fov, 80),
              Real(light_direction, 200))
TSL_ROOM_CODE(tsl_RoomCC_rm_street_2_2_PreCreate, Room(8))
TSL_ROOM_CODE(tsl_RoomCC_rm_street_3_0_PreCreate, Room(0))
TSL_ROOM_CODE(tsl_RoomCC_Room1_0_PreCreate, True(rot))
TSL_ROOM_CODE(tsl_RoomCC_Room1_1_PreCreate, Real(light_direction, 180))
