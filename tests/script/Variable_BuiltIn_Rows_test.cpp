/*
 * Runs the instance rows and the global rows against one live instance, checking what they store,
 * round, clamp or refuse. The fixture fills the table, inserts object 3 and makes an instance of
 * it. Get, GetText, Set and SetText look up a name and pass that instance to the row's getter or
 * setter. The current room, the sources and the run state are globals: a test that needs them sets
 * them itself, and TearDown puts them back.
 */
#include "core/Variable_BuiltIn.h"
#include "script/Variable_BuiltIn_Rows.h"

#include "core/Property.h"
#include "core/RValue.h"
#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "objects/Instance_Lists.h"
#include "rooms/CRoom.h"
#include "script/Script_Error.h"
#include "script/Variable_RunState.h"
#include "support/ConsoleCapture.h"
#include "support/GCTestGame.h"
#include "support/SavedVariableNames.h"
#include "support/ScriptErrors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

class BuiltInRows : public testing::Test {
protected:
    void SetUp() override
    {
        // Names are looked up in this table, so it has to be filled before a helper is used.
        Variable_BuiltIn_Init({g_InstanceVariableRows}, {g_GlobalVariableRows});
        Variable_RunState_Reset();
        // Inserted before SetObject(3) refers to it by index. Its name comes back in the physics
        // error text.
        Object_Insert(new CObject(3, "obj_crate", nullptr));
        m_instance = new CInstance(100050, 1);
        m_instance->m_instanceFlags |= INSTANCE_CREATE_DONE;
        m_instance->SetObject(3);
        GC_KeepAlive(m_instance);
    }
    void TearDown() override
    {
        // m_room belongs to the fixture, so the current room must stop pointing at it before the
        // fixture is destroyed. The instance is let go before its object is freed.
        Room_SetCurrent(nullptr);
        Instance_Forget(m_instance);
        ObjectContainer_Remove(m_instance);
        Object_FreeAll();
        Variable_BuiltIn_SetSources(BuiltinVariableSources{});
        Variable_RunState_Reset();
    }

    // A name without a row is reported as a failure but still returned as -1, an id that the
    // table's Get and Set refuse.
    static int32_t Id(const char* name)
    {
        int32_t id = Variable_BuiltIn_Find(name);
        EXPECT_GE(id, 0) << name;
        return id;
    }

    // The number (or a ref's index) the getter gives; NaN for undefined, -1000 for other kinds.
    double Get(const char* name, int32_t index = INDEX_WHOLE_VALUE, ZZObjectBase* self = nullptr)
    {
        // Starts unset, so a getter that writes nothing ends in -1000 and cannot pass for a
        // number.
        RValue result;
        RValue_InitUnset(&result);
        EXPECT_TRUE(Variable_BuiltIn_Get(self ? self : m_instance, Id(name), index, &result)) << name;
        // A reference holds its type in the upper 32 bits and its index in the lower ones, so v32
        // gives the index alone. The NaN for undefined equals nothing, so callers test it with
        // isnan.
        double answer = result.Kind() == VALUE_NUMBER ? result.val
                        : result.Kind() == VALUE_REF  ? result.v32
                        : result.Kind() == VALUE_UNDEFINED ? NAN
                                                            : -1000;
        RValue_Free(&result);
        return answer;
    }

    std::string GetText(const char* name)
    {
        RValue result;
        RValue_InitUnset(&result);
        Variable_BuiltIn_Get(m_instance, Id(name), INDEX_WHOLE_VALUE, &result);
        std::string text = result.Kind() == VALUE_STRING && result.str->text ? result.str->text : "<none>";
        RValue_Free(&result);
        return text;
    }

    // True means that the row took the call, not that a value changed: room_width without a room
    // answers true and stays at -1.
    bool Set(const char* name, double number, int32_t index = INDEX_WHOLE_VALUE)
    {
        RValue value;
        RValue_InitReal(&value, number);
        return Variable_BuiltIn_Set(m_instance, Id(name), index, &value);
    }

    void SetText(const char* name, const char* text)
    {
        RValue value;
        RValue_InitString(&value, text);
        Variable_BuiltIn_Set(m_instance, Id(name), INDEX_WHOLE_VALUE, &value);
        // Freed right after the call, yet the caption and error tests read the text back later, so
        // the row has to keep its own hold on it.
        RValue_Free(&value);
    }

    // Declared first, so it is built before the game and destroyed after it.
    SavedVariableNames m_names{true};
    GCTestGame m_game;
    CInstance* m_instance = nullptr;
    CRoom m_room{"rm_rows"};
};

TEST_F(BuiltInRows, InstanceFieldsReadBackWhatTheSettersStore)
{
    struct Case {
        const char* name;
        double written;
        double read;
    };
    // Angles wrap into one turn: -90 reads as 270, and 725 as 725 - 720 = 5. The halves go to the
    // even neighbour, so 2.5 reads as 2 and 3.5 as 4.
    const Case cases[] = {
        {"x", 12.5, 12.5},        {"xprevious", 3, 3},       {"gravity_direction", 90, 90},
        {"direction", -90, 270},  {"direction", 725, 5},     {"image_alpha", 0.5, 0.5},
        {"depth", -10, -10},      {"image_speed", 2, 2},     {"image_blend", 255, 255},
        {"friction", 0.25, 0.25}, {"path_endaction", 2.5, 2}, {"timeline_index", 3.5, 4},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(Set(c.name, c.written)) << c.name;
        EXPECT_EQ(Get(c.name), c.read) << c.name;
    }
}

TEST_F(BuiltInRows, SpeedsKeepTheirPolarAndCartesianFormsTogether)
{
    // The speed is sqrt(9 + 16) = 5. A negative vspeed points up and angles grow counterclockwise,
    // so the direction is atan(4 / 3), about 53.13 degrees.
    Set("hspeed", 3);
    Set("vspeed", -4);
    EXPECT_EQ(Get("speed"), 5);
    EXPECT_NEAR(Get("direction"), 53.1301, 1e-3);
    // Turning keeps the speed of 5 and recomputes both parts. The checks are exact, so the tiny
    // remainder that a floating-point sine of 180 degrees leaves must not survive in vspeed.
    Set("direction", 180);
    EXPECT_EQ(Get("hspeed"), -5);
    EXPECT_EQ(Get("vspeed"), 0);
    // Changing the speed keeps the direction of 180, so hspeed becomes -2.
    Set("speed", 2);
    EXPECT_EQ(Get("hspeed"), -2);
    EXPECT_TRUE(m_instance->m_instanceFlags & INSTANCE_BBOX_DIRTY);
}

TEST_F(BuiltInRows, AlarmsClampTheirIndexToElementZero)
{
    EXPECT_EQ(Get("alarm", 3), -1) << "an alarm not set";
    // Index 11 is the last one with its own alarm, and 12, 13 or no index lead to alarm 0. The
    // value is cut, not rounded: 7.9 gives 7 where rounding would give 8.
    Set("alarm", 7.9, 13);
    EXPECT_EQ(Get("alarm", 0), 7) << "index 13 writes alarm 0, truncated";
    EXPECT_EQ(Get("alarm", 12), 7) << "index 12 reads alarm 0";
    EXPECT_EQ(Get("alarm"), 7) << "no index means alarm 0";
    Set("alarm", -3, 11);
    EXPECT_EQ(Get("alarm", 11), -3);
}

TEST_F(BuiltInRows, FlagsTakeTheirValuesAsNonZeroOrAsBool)
{
    Set("visible", -1);
    EXPECT_EQ(Get("visible"), 1) << "as non-zero";
    // Switched on first, so that the 0 read below comes from writing -1 and not from the starting
    // state. A bool is true from 0.5 upwards, which makes -1 false.
    Set("timeline_running", 1);
    Set("timeline_running", -1);
    EXPECT_EQ(Get("timeline_running"), 0) << "as bool";
    Set("solid", 1);
    EXPECT_EQ(Get("solid"), 1);
    m_instance->m_instanceFlags |= INSTANCE_UI_GUI_SPACE;
    EXPECT_EQ(Get("collision_space"), 2);
}

TEST_F(BuiltInRows, ImageSingleSwitchesBetweenAnimationAndAFixedFrame)
{
    // The row mirrors two others: it reads -1 while image_speed is not 0, and the frame once it
    // is. Writing 2 sets image_index to 2 and stops the animation, and writing -1 sets the speed
    // to 1.
    EXPECT_EQ(Get("image_single"), -1) << "image_speed is not 0";
    Set("image_single", 2);
    EXPECT_EQ(Get("image_index"), 2);
    EXPECT_EQ(Get("image_speed"), 0);
    EXPECT_EQ(Get("image_single"), 2);
    Set("image_single", -1);
    EXPECT_EQ(Get("image_speed"), 1);
}

TEST_F(BuiltInRows, PathAndTimelineDefaultsUntilTheBlockIsMade)
{
    EXPECT_EQ(Get("path_scale"), 1);
    EXPECT_EQ(Get("timeline_speed"), -1);
    EXPECT_EQ(Get("timeline_position"), -1);
    EXPECT_EQ(Get("path_index"), -1);
    // The first write makes the block, and from then on the rows read its fields instead of the
    // defaults. So timeline_speed goes from -1 to 1 and path_scale from 1 to 0, though neither was
    // written.
    Set("path_speed", 4);
    EXPECT_EQ(Get("path_speed"), 4);
    EXPECT_EQ(Get("path_index"), -1);
    EXPECT_EQ(Get("timeline_speed"), 1);
    EXPECT_EQ(Get("path_scale"), 0) << "the made block's path fields are 0";
    Set("path_position", 3);
    EXPECT_EQ(Get("path_position"), 1) << "clamped";
}

TEST_F(BuiltInRows, DepthRefusedOnAUiLayerAndNotedWhenChanged)
{
    Set("depth", 5);
    EXPECT_EQ(Instance_DepthChanges().size(), 1u);
    Set("depth", 6);
    EXPECT_EQ(Instance_DepthChanges().size(), 1u) << "each instance once";
    // The flag alone is enough for the setter to refuse, and the refusal is a script error rather
    // than a false result.
    m_instance->m_instanceFlags |= INSTANCE_UI_ROOM_SPACE;
    EXPECT_EQ(ScriptErrorOf([&] { Set("depth", 1); }), "Can't set depth on instance on ui layers");
}

TEST_F(BuiltInRows, PhysicsWithoutBindingOrWorld)
{
    // Reading without a physics binding is quiet, while writing raises an error that names the
    // object.
    EXPECT_TRUE(std::isnan(Get("phy_mass")));
    EXPECT_EQ(ScriptErrorOf([&] { Set("phy_rotation", 1); }),
              "Can not set the physics property for object \"obj_crate\", as physics have not been enabled for this "
              "object.");
    // The position row looks for a room before it looks for physics in it. With no room the write
    // is dropped silently, and with m_room, which has no physics world, it raises an error.
    EXPECT_EQ(ScriptErrorOf([&] { Set("phy_position_x", 1); }), "") << "without a room nothing happens";
    Room_SetCurrent(&m_room);
    EXPECT_EQ(ScriptErrorOf([&] { Set("phy_position_x", 1); }),
              "Can not set any physics properties as physics has not been in this room.");
    // A negative index is an error, but index 0 with no collision to report simply has no number
    // to give.
    EXPECT_EQ(ScriptErrorOf([&] { Get("phy_collision_x", -1); }), "Invalid index passed to phy_collision_x -1");
    EXPECT_TRUE(std::isnan(Get("phy_col_normal_y", 0)));
}

TEST_F(BuiltInRows, RoomVariablesWithoutARoom)
{
    // Each row has its own answer for a missing room: -1 for the width and the view, 0 for the
    // camera and -4 for an instance id.
    EXPECT_EQ(Get("room_width"), -1);
    EXPECT_EQ(Get("view_camera", 0), 0);
    EXPECT_EQ(Get("view_xview", 0), -1);
    EXPECT_EQ(Get("instance_id", 0), -4);
    EXPECT_EQ(Get("instance_count"), 0);
    EXPECT_EQ(GetText("room_caption"), "");
    EXPECT_TRUE(Set("room_width", 50));
    EXPECT_EQ(Get("room_width"), -1);
}

TEST_F(BuiltInRows, RoomAndViewVariablesOfTheCurrentRoom)
{
    Room_SetCurrent(&m_room);
    // The instance rows below count what the room holds, so the instance has to be added first.
    m_room.AddInstance(m_instance);
    Set("room_width", 640.5);
    EXPECT_EQ(Get("room_width"), 640) << "halves to even";
    // A view index out of range falls back to view 0 for writing (9) as well as for reading (-1).
    Set("view_xview", 32, 9);
    EXPECT_EQ(m_room.m_views[0].xview, 32) << "index 9 writes view 0";
    EXPECT_EQ(Get("view_xview", -1), 32) << "index -1 reads view 0";
    // 99.5 becomes 100 and 640.5 became 640: in both cases the even neighbour.
    Set("view_wport", 99.5, 3);
    EXPECT_EQ(Get("view_wport", 3), 100);
    SetText("room_caption", "Harbor");
    EXPECT_EQ(GetText("room_caption"), "Harbor");
    EXPECT_EQ(Get("instance_count"), 1);
    EXPECT_EQ(Get("instance_id", 0), 100050);
    // The room holds one instance, so index 1 is past the end and gives -4, the same answer as
    // without a room.
    EXPECT_EQ(Get("instance_id", 1), -4);
    // The room lives until the fixture is destroyed, after TearDown has let go of the instance, so
    // it must not keep it listed.
    m_room.RemoveInstance(m_instance);
}

TEST_F(BuiltInRows, LivesAndHealthRaiseTheirEventsWhenTheyRunOut)
{
    static std::vector<std::pair<int32_t, int32_t>> raised;
    raised.clear();
    BuiltinVariableSources sources{};
    sources.raiseEventAll = [](int32_t type, int32_t subtype) { raised.emplace_back(type, subtype); };
    Variable_BuiltIn_SetSources(sources);
    // Only a step from above zero to zero or below raises the event: 1 to 0 does, 0 to -1 does
    // not.
    Set("lives", 1);
    Set("lives", 0);
    Set("lives", -1);
    EXPECT_EQ(raised, (std::vector<std::pair<int32_t, int32_t>>{{7, 6}}));
    Set("health", 10);
    Set("health", 0);
    EXPECT_EQ(raised.back(), (std::pair<int32_t, int32_t>{7, 9}));
    // One event for lives and one for health. The count shows that no other write above raised
    // anything.
    EXPECT_EQ(raised.size(), 2u);
    Set("health", 2.5);
    EXPECT_EQ(Get("health"), 2.5) << "unrounded";
    Set("score", 2.5);
    EXPECT_EQ(Get("score"), 2) << "rounded";
}

TEST_F(BuiltInRows, RoomSpeedRefusesRatesThatRoundToZero)
{
    // Stands in for the frame timer. It is static so that both lambdas can share it without
    // captures.
    static double rate = 60;
    BuiltinVariableSources sources{};
    sources.frameRate = [] { return rate; };
    sources.setFrameRate = [](double r) { rate = r; };
    Variable_BuiltIn_SetSources(sources);
    // 0.4 is positive but rounds to 0 and is refused. Rounding serves this check only, since 30.5
    // is stored below as it is.
    for (double refused : {0.0, 0.4, -3.0})
        EXPECT_EQ(ScriptErrorOf([&] { Set("room_speed", refused); }), "Trying to set the room speed to a value <= 0.");
    EXPECT_EQ(Get("room_speed"), 60);
    Set("room_speed", 30.5);
    EXPECT_EQ(Get("room_speed"), 30.5) << "the target rate takes the value unrounded";
    // Without a frameRate source the row answers a fixed 30, not the 30.5 just stored.
    Variable_BuiltIn_SetSources(BuiltinVariableSources{});
    EXPECT_EQ(Get("room_speed"), 30) << "without a frame timer";
}

TEST_F(BuiltInRows, RunStateRows)
{
    ConsoleCapture console;
    // The row can be written but does not keep the 3, so reading it back gives 0.
    Set("transition_kind", 3);
    EXPECT_EQ(Get("transition_kind"), 0);
    EXPECT_NE(console.Text().find("BUG: Room transitions don't function well - setting to 0 - look at "
                                  "Variable_BuiltIn SV_TransitionKind() .\n"),
              std::string::npos);
    EXPECT_EQ(GetText("caption_health"), "Health: ");
    EXPECT_EQ(GetText("caption_score"), "");
    SetText("caption_score", "Points: ");
    EXPECT_EQ(GetText("caption_score"), "Points: ");
    // A number is not turned into text: the caption becomes empty, not "5".
    Set("caption_score", 5);
    EXPECT_EQ(GetText("caption_score"), "") << "another kind clears the caption";
    Set("show_score", 0);
    EXPECT_EQ(Get("show_score"), 0);
    // Set by the write itself, even though the value written was 0.
    EXPECT_EQ(g_VariableRunState.showScoreWasSet, 1);
    EXPECT_EQ(Get("lives"), -1);
    EXPECT_EQ(Get("cursor_sprite"), -1);
}

TEST_F(BuiltInRows, ConstantsAndErrors)
{
    EXPECT_TRUE(std::isnan(Get("NaN")));
    EXPECT_TRUE(std::isinf(Get("infinity")));
    EXPECT_TRUE(std::isnan(Get("undefined")));
    EXPECT_EQ(Get("webgl_enabled"), 1);
    EXPECT_EQ(Get("async_load"), -1);
    // As a bool, 0.5 is already true, unlike in rows that round halves to even.
    Set("error_occurred", 0.5);
    EXPECT_EQ(Get("error_occurred"), 1);
    Set("error_occurred", 0.4);
    EXPECT_EQ(Get("error_occurred"), 0);
    SetText("error_last", "it broke");
    EXPECT_EQ(GetText("error_last"), "it broke");
    Set("error_last", 1);
    EXPECT_EQ(GetText("error_last"), "");
}

TEST_F(BuiltInRows, AWorkingDirectoryWithoutSeparatorReadsAsTheSeparatorAlone)
{
    Variable_InitProgramDirectory("data.win");
    EXPECT_EQ(GetText("working_directory"), "/");
    // Only the last character is checked, so the test does not depend on the folder in front of
    // it.
    EXPECT_EQ(GetText("program_directory").back(), '/');
}

} // namespace
