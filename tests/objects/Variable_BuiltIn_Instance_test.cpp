/*
 * Checks what the built-in variable table answers for an instance: how its setters store, round,
 * clamp or refuse a value, and what the getters then give back. The fixture fills the table with
 * the instance rows alone and makes one instance, which the Get and Set helpers reach by variable
 * name through m_self. Tests then change flags, the current room or other variables and read
 * again, since many answers depend on that state.
 */
#include "objects/Variable_BuiltIn_Instance.h"

#include "core/GC.h"
#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "objects/Instance_Lists.h"
#include "rooms/CRoom.h"
#include "script/Variable_BuiltIn_Rows.h"
#include "support/BuiltInRowsTest.h"
#include "support/ObjectFixture.h"
#include "support/ScriptErrors.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The instance rows, read and written for an active instance of "obj_crate".
class InstanceRows : public BuiltInRowsTest {
protected:
    void SetUp() override
    {
        Variable_BuiltIn_Init({g_InstanceVariableRows}, {});
        // Three empty places come first so that obj_crate gets object index 3, the index the
        // instance below is made with.
        ASSERT_TRUE(m_objects.Load({std::nullopt, std::nullopt, std::nullopt, ObjectNamed("obj_crate")}));
        m_instance = new CInstance(0, 0, 100050, 3, true);
        m_instance->m_Instflags |= INSTANCE_CREATE_DONE;
        GC_KeepAlive(m_instance);
        m_self = m_instance;
    }
    void TearDown() override
    {
        Room_SetCurrent(nullptr);
        m_instance->Free();
        // Depth writes put the instance on this global list, and the depth test expects exactly
        // one entry, so nothing may be left over.
        LayerChangeList_Clear();
        ObjectContainer_Remove(m_instance);
        m_objects.Free();
        BuiltInRowsTest::TearDown();
    }

    ObjectFixture m_objects;
    CInstance* m_instance = nullptr;
    CRoom m_room{"rm_rows"};
};

TEST_F(InstanceRows, InstanceFieldsReadBackWhatTheSettersStore)
{
    struct Case {
        const char* name;
        double written;
        double read;
    };
    // Written and read differ where the setter normalises. Directions are wrapped: -90 + 360 = 270
    // and 725 - 2 * 360 = 5. Whole-number fields round halves to even, so path_endaction 2.5
    // becomes 2 while timeline_index 3.5 becomes 4.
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

// Each form is recomputed when the other changes. From hspeed 3 and vspeed -4 come speed sqrt(9 +
// 16) = 5 and direction atan2(4, 3) = 53.13 degrees, positive because y grows downwards. Turning
// to 180 keeps speed 5, and setting speed 2 keeps direction 180.
TEST_F(InstanceRows, SpeedsKeepTheirPolarAndCartesianFormsTogether)
{
    Set("hspeed", 3);
    Set("vspeed", -4);
    EXPECT_EQ(Get("speed"), 5);
    EXPECT_NEAR(Get("direction"), 53.1301, 1e-3);
    Set("direction", 180);
    EXPECT_EQ(Get("hspeed"), -5);
    EXPECT_EQ(Get("vspeed"), 0);
    Set("speed", 2);
    EXPECT_EQ(Get("hspeed"), -2);
    EXPECT_TRUE(m_instance->m_Instflags & INSTANCE_BBOX_DIRTY);
}

TEST_F(InstanceRows, AlarmsClampTheirIndexToElementZero)
{
    EXPECT_EQ(Get("alarm", 3), -1) << "an alarm not set";
    Set("alarm", 7.9, 13);
    EXPECT_EQ(Get("alarm", 0), 7) << "index 13 writes alarm 0, truncated";
    EXPECT_EQ(Get("alarm", 12), 7) << "index 12 reads alarm 0";
    EXPECT_EQ(Get("alarm"), 7) << "no index means alarm 0";
    Set("alarm", -3, 11);
    EXPECT_EQ(Get("alarm", 11), -3);
}

TEST_F(InstanceRows, FlagsTakeTheirValuesAsNonZeroOrAsBool)
{
    Set("visible", -1);
    EXPECT_EQ(Get("visible"), 1) << "as non-zero";
    Set("timeline_running", 1);
    Set("timeline_running", -1);
    EXPECT_EQ(Get("timeline_running"), 0) << "as bool";
    Set("solid", 1);
    EXPECT_EQ(Get("solid"), 1);
    m_instance->m_Instflags |= INSTANCE_UI_GUI_SPACE;
    EXPECT_EQ(Get("collision_space"), 2);
}

// Reading gives -1 while image_speed is not 0, and otherwise the frame in image_index. Writing -1
// starts the animation again at speed 1.
TEST_F(InstanceRows, ImageSingleSwitchesBetweenAnimationAndAFixedFrame)
{
    EXPECT_EQ(Get("image_single"), -1) << "image_speed is not 0";
    Set("image_single", 2);
    EXPECT_EQ(Get("image_index"), 2);
    EXPECT_EQ(Get("image_speed"), 0);
    EXPECT_EQ(Get("image_single"), 2);
    Set("image_single", -1);
    EXPECT_EQ(Get("image_speed"), 1);
}

// The default reads must stay ahead of the first write: setting path_speed makes the block, and
// from then on the getters answer from its fields, so timeline_speed goes from -1 to 1 and
// path_scale from 1 to 0.
TEST_F(InstanceRows, PathAndTimelineDefaultsUntilTheBlockIsMade)
{
    EXPECT_EQ(Get("path_scale"), 1);
    EXPECT_EQ(Get("timeline_speed"), -1);
    EXPECT_EQ(Get("timeline_position"), -1);
    EXPECT_EQ(Get("path_index"), -1);
    Set("path_speed", 4);
    EXPECT_EQ(Get("path_speed"), 4);
    EXPECT_EQ(Get("path_index"), -1);
    EXPECT_EQ(Get("timeline_speed"), 1);
    EXPECT_EQ(Get("path_scale"), 0) << "the made block's path fields are 0";
    Set("path_position", 3);
    EXPECT_EQ(Get("path_position"), 1) << "clamped";
}

TEST_F(InstanceRows, DepthRefusedOnAUiLayerAndNotedWhenChanged)
{
    Set("depth", 5);
    EXPECT_EQ(LayerChangeList_Items().size(), 1u);
    Set("depth", 6);
    EXPECT_EQ(LayerChangeList_Items().size(), 1u) << "each instance once";
    m_instance->m_Instflags |= INSTANCE_UI_ROOM_SPACE;
    EXPECT_EQ(ScriptErrorOf([&] { Set("depth", 1); }), "Can't set depth on instance on ui layers");
}

TEST_F(InstanceRows, PhysicsWithoutBindingOrWorld)
{
    EXPECT_TRUE(std::isnan(Get("phy_mass")));
    EXPECT_EQ(ScriptErrorOf([&] { Set("phy_rotation", 1); }),
              "Can not set the physics property for object \"obj_crate\", as physics have not been enabled for this "
              "object.");
    // The position setter looks at the current room, so the same write is silent without one and
    // reports once a room without physics is current.
    EXPECT_EQ(ScriptErrorOf([&] { Set("phy_position_x", 1); }), "") << "without a room nothing happens";
    Room_SetCurrent(&m_room);
    EXPECT_EQ(ScriptErrorOf([&] { Set("phy_position_x", 1); }),
              "Can not set any physics properties as physics has not been in this room.");
    EXPECT_EQ(ScriptErrorOf([&] { Get("phy_collision_x", -1); }), "Invalid index passed to phy_collision_x -1");
    EXPECT_TRUE(std::isnan(Get("phy_col_normal_y", 0)));
}

// Calls the table directly so that the value's kind and all 64 bits can be checked: an id is a
// reference with its type in the high half and 100007 in the low half.
TEST_F(InstanceRows, InstanceRowsReadTheirInstance)
{
    auto* instance = new CInstance(0, 0, 100007, 3, true);
    GC_KeepAlive(instance);
    RValue result = Number(0);
    ASSERT_TRUE(Variable_BuiltIn_Get(instance, Id("id"), INDEX_WHOLE_VALUE, &result));
    EXPECT_EQ(result.kind, VALUE_REF);
    EXPECT_EQ(result.v64, (int64_t(REFTYPE_INSTANCE) << 32) | 100007);
    ASSERT_TRUE(Variable_BuiltIn_Get(NewTestStruct(), Id("id"), INDEX_WHOLE_VALUE, &result));
    EXPECT_EQ(result.kind, VALUE_NUMBER);
    EXPECT_EQ(result.val, -1) << "a plain struct has no id";

    RValue on = Number(0.6);
    EXPECT_TRUE(Variable_BuiltIn_Set(instance, Id("visible"), INDEX_WHOLE_VALUE, &on));
    EXPECT_TRUE(instance->m_Instflags & INSTANCE_VISIBLE) << "0.6 rounds to 1";
    Variable_BuiltIn_Get(instance, Id("visible"), INDEX_WHOLE_VALUE, &result);
    EXPECT_EQ(result.val, 1);
    RValue half = Number(0.5);
    Variable_BuiltIn_Set(instance, Id("visible"), INDEX_WHOLE_VALUE, &half);
    EXPECT_FALSE(instance->m_Instflags & INSTANCE_VISIBLE) << "0.5 rounds to even, 0";
    instance->Free();
    ObjectContainer_Remove(instance);
}

TEST_F(InstanceRows, EventMapsAndFixedAnswers)
{
    EXPECT_EQ(Get("webgl_enabled"), 1);
    EXPECT_EQ(Get("async_load"), -1);
}

} // namespace
