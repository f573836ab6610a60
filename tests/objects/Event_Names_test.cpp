/*
 * Checks the text that Event_GetName builds from an event's type and subtype, by walking a table
 * of pairs with the exact string expected for each.
 */
#include "objects/Event_Names.h"

#include "support/RoomTest.h"

#include <gtest/gtest.h>

namespace {

using enum testroom::ObjectIndex;

using EventNames = RoomTest;

TEST_F(EventNames, EveryKindOfEventHasItsDescription)
{
    // The type decides how the subtype is read: under type 2 the 3 is an alarm number, while under
    // type 4 OBJ_BOSS is an object index that comes out as the name obj_boss.
    const struct {
        int32_t type;
        int32_t subtype;
        const char* description;
    } cases[] = {
        {0, 0, "Create Event"},
        {2, 3, "Alarm Event for alarm 3"},
        {3, 0, " Step Event0"},
        {4, OBJ_BOSS, " Step Eventobj_boss"},
        {5, 37, "Keyboard Event for <Left> Key"},
        {9, 70, "Key Press Event for F-key Key"},
        {10, 101, "Key Release Event for Keypad-5 Key"},
        {6, 22, "Mouse Event for Joystick 1 Button 2"},
        {6, 60, "Mouse Event for Mouse Wheel Up"},
        {7, 4, "Other Event: Room Start"},
        {7, 12, "Other Event: User Defined 2"},
        {7, 62, "Async Event: HTTP"},
        {7, 99, "Async Event: <unknown>"},
        {12, 0, "<Unknown Event>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Event_GetName(c.type, c.subtype), c.description) << c.type << "." << c.subtype;
}

} // namespace
