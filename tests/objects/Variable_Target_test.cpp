/*
 * Checks how reads and writes find the object that a target names. A target is a number, such as
 * an object index, an instance id or a negative code (-1 self, -2 other, -3 all, -4 none, -5
 * global), or a value holding a struct or reference. The fixture builds a room of instances with
 * different hp values, so the number read back tells which one answered. Plain and checked reads
 * come first, then normal and direct writes, the guard on managed objects and the names in error
 * texts. The current room, the guard and the not-found flag are shared global state.
 */
#include "objects/Variable_Target.h"

#include "core/Variable_Access.h"
#include "objects/Variable_BuiltIn_Instance.h"
#include "script/Variable_BuiltIn_Rows.h"

#include "core/Property.h"
#include "core/RefArray.h"
#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "objects/ManagedObjectGuard.h"
#include "rooms/CRoom.h"
#include "script/Code_Method.h"
#include "script/Variable_Global.h"
#include "support/GCTestGame.h"
#include "support/RoomTest.h"
#include "support/SavedVariableNames.h"
#include "support/ScriptErrors.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using enum testroom::ObjectIndex;
constexpr int32_t OBJ_EMPTY = 5;

// The room's three objects and an empty one, and instances in the room: player 100001, enemy 100002, boss
// 100003, a destroyed player 100004 and a deactivated enemy 100005 (gone for targets that name objects, not for
// its id); each with its own "hp".
class VariableAccess : public RoomTest {
protected:
    void SetUp() override
    {
        // Both groups of built-ins are needed: the instance rows for id and visible, the global
        // rows for argument_count in the owner-name test.
        Variable_BuiltIn_Init({g_InstanceVariableRows},
                              {g_GlobalVariableRowsBeforeRoom, g_GlobalVariableRowsAfterRoom});
        // Two gaps fill indexes 3 and 4 after the room's three objects, so that obj_empty lands on
        // OBJ_EMPTY, 5.
        Enter({std::nullopt, std::nullopt, ObjectNamed("obj_empty")});
        m_hp = Variable_FindOrAddSlot("hp");
        m_player = NewInstance(100001, OBJ_PLAYER, 1);
        m_enemy = NewInstance(100002, OBJ_ENEMY, 2);
        m_boss = NewInstance(100003, OBJ_BOSS, 3);
        // These two carry hp 4 and 5, so picking one of them by mistake would show in the number
        // read.
        NewInstance(100004, OBJ_PLAYER, 4)->m_Instflags |= INSTANCE_DESTROYED;
        NewInstance(100005, OBJ_ENEMY, 5)->SetDeactivated(true);
    }

    void TearDown() override
    {
        RoomTest::TearDown();
        // The guard is global; left switched on, it could refuse writes in later tests.
        g_ManagedObjectGuard = ManagedObjectGuard{};
    }

    CInstance* NewInstance(int32_t id, int32_t objectIndex, double hp)
    {
        CInstance* instance = RoomTest::NewInstance(id, objectIndex);
        instance->AddRealById(m_hp, hp, 7);
        return instance;
    }

    // Looks at the object's own cell only, so no built-in getter can answer. The id is that of a
    // variable, not of an instance, and -1 stands for a missing or non-numeric cell, which is why
    // the tests store values from 0 up.
    static double Hp(ZZObjectBase* object, int32_t id)
    {
        RValue* cell = object->FindOwnVarSlot(id);
        return cell && cell->Kind() == VALUE_NUMBER ? cell->val : -1;
    }

    static int32_t BuiltIn(const char* name) { return Variable_BuiltIn_Find(name); }

    SavedVariableNames m_saved{true};
    GCTestGame m_game;
    int32_t m_hp = -1;
    CInstance* m_player = nullptr;
    CInstance* m_enemy = nullptr;
    CInstance* m_boss = nullptr;
};

TEST_F(VariableAccess, ATargetReadsItsFirstActiveInstance)
{
    struct Case {
        int32_t target;
        double hp; // -1: nothing found
    };
    // OBJ_PLAYER passes over the destroyed instance, whose id 100004 finds nothing either, while
    // 100005 still answers 5 by id. Self (-1) fails because this call is given no self, and global
    // (-5) because hp has not been set there.
    const Case cases[] = {
        {-3, 1},     {OBJ_PLAYER, 1}, {OBJ_ENEMY, 2}, {OBJ_BOSS, 3}, {100003, 3},
        {100004, -1}, {100005, 5},     {OBJ_EMPTY, -1}, {77, -1},     {-1, -1}, {-5, -1},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that a failure in an earlier row cannot count for this one.
        Variable_ClearNotFound();
        RValue out = Number(-1);
        bool read = Variable_GetOnTarget(c.target, m_hp, INDEX_WHOLE_VALUE, &out, false);
        EXPECT_EQ(read, c.hp >= 0) << c.target;
        EXPECT_EQ(read ? out.val : -1, c.hp) << c.target;
        EXPECT_EQ(Variable_NotFound(), !read) << c.target;
    }
    Room_SetCurrent(nullptr);
    RValue out = Number(0);
    EXPECT_FALSE(Variable_GetOnTarget(-3, m_hp, INDEX_WHOLE_VALUE, &out, false)) << "no room";
}

TEST_F(VariableAccess, ACheckedReadReportsWhatFailed)
{
    int32_t mana = Variable_FindOrAddSlot("mana");
    // Only the player gets mana, an array of length 2: index 3 is out of range there, while the
    // enemy has no such variable at all.
    ArrayValue(m_player->GetOwnVarSlot(mana), Array_Create());
    Array_SetLength(m_player->FindOwnVarSlot(mana)->arr, 2);
    std::string id = std::to_string(mana);
    struct Case {
        int32_t target;
        int32_t index;
        std::string error;
    };
    // The texts print INDEX_WHOLE_VALUE as -2147483648. A target without instances gets a
    // different text from an instance that lacks the variable. The slot number is filled in at run
    // time rather than written out.
    const Case cases[] = {
        {-1, INDEX_WHOLE_VALUE, "Variable Get -1 (" + id + ", -2147483648)"},
        {OBJ_EMPTY, INDEX_WHOLE_VALUE, "Unable to find any instance for object index '5' name 'obj_empty'"},
        {77, INDEX_WHOLE_VALUE, "Unable to find any instance for object index '77' name '<undefined>'"},
        {100001, 3, "Variable Index [3] out of range [2] - 100001." + id + "(" + id + ",3)"},
        {OBJ_ENEMY, INDEX_WHOLE_VALUE, "Variable Get 1 (" + id + ", -2147483648)"},
    };
    RValue out = Number(0);
    for (const Case& c : cases)
        EXPECT_EQ(ScriptErrorOf([&] { Variable_GetOnTargetChecked(c.target, mana, c.index, &out, false); }), c.error);
    // The plain read behind the report knows no self: -1 names no instance there.
    EXPECT_EQ(ScriptErrorOf([&] { Variable_ReportGetError(-1, mana, INDEX_WHOLE_VALUE, &out); }),
              "Unable to find any instance for object index '-1' name '<undefined>'");
    // Refers to the out-of-range row by its position, so a row added above it in the table would
    // shift this check.
    EXPECT_EQ(ScriptErrorOf([&] { Variable_ReportGetError(100001, mana, 3, &out); }), cases[3].error);
}

// Self (-1) is named by its object's index once there is a self that is an instance.
TEST_F(VariableAccess, AFailedReadOfSelfNamesSelfsObject)
{
    int32_t mana = Variable_FindOrAddSlot("mana");
    std::string id = std::to_string(mana);
    RValue self = Number(-1);
    RValue out = Number(0);
    // The last two arguments are self and other. Self is the enemy here, so -1 is reported as
    // object index 1.
    EXPECT_EQ(ScriptErrorOf([&] { Variable_GetViaValue(&self, mana, INDEX_WHOLE_VALUE, &out, m_enemy, m_player); }),
              "Variable Get " + std::to_string(int(OBJ_ENEMY)) + " (" + id + ", -2147483648)");
    ZZObjectBase* plain = NewTestStruct();
    GC_KeepAlive(plain);
    EXPECT_EQ(ScriptErrorOf([&] { Variable_GetViaValue(&self, mana, INDEX_WHOLE_VALUE, &out, plain, m_player); }),
              "Variable Get -1 (" + id + ", -2147483648)")
        << "a struct has no object index";
    ObjectContainer_Remove(plain);
}

// True does not mean that a value was read: none (-4) gives undefined, a missing instance id
// leaves out at its old 9, and global delivers the stored 12.
TEST_F(VariableAccess, ACheckedReadSucceedsForNoneGlobalAndVanishedInstances)
{
    RValue out = Number(9);
    EXPECT_TRUE(Variable_GetOnTargetChecked(-4, m_hp, INDEX_WHOLE_VALUE, &out, false));
    EXPECT_EQ(out.Kind(), VALUE_UNDEFINED);
    out = Number(9);
    EXPECT_TRUE(Variable_GetOnTargetChecked(100099, m_hp, INDEX_WHOLE_VALUE, &out, false));
    EXPECT_EQ(out.val, 9) << "an instance id that names no live instance leaves out alone";
    RValue score = Number(12);
    Variable_Global_Set(m_hp, INDEX_WHOLE_VALUE, &score);
    EXPECT_TRUE(Variable_GetOnTargetChecked(-5, m_hp, INDEX_WHOLE_VALUE, &out, false));
    EXPECT_EQ(out.val, 12);
    Room_SetCurrent(nullptr);
    EXPECT_EQ(ScriptErrorOf([&] { EXPECT_FALSE(Variable_GetOnTargetChecked(-3, m_hp, INDEX_WHOLE_VALUE, &out, false)); }),
              "")
        << "without a room: false, no report";
}

// The same variable id leads to two places: on an instance the built-in row answers, on a struct
// an ordinary cell does. That is why writing id works on the struct but is reported as an error on
// the instance.
TEST_F(VariableAccess, InstanceBuiltInsAreForInstancesOnly)
{
    int32_t id = BuiltIn("id");
    ZZObjectBase* s = NewTestStruct();
    s->AddRealById(id, 42, 7);
    RValue out = Number(0);
    ASSERT_TRUE(Variable_GetFromObject(m_enemy, id, INDEX_WHOLE_VALUE, &out, false));
    EXPECT_EQ(out.v64, InstanceRef(100002).v64);
    ASSERT_TRUE(Variable_GetFromObject(s, id, INDEX_WHOLE_VALUE, &out, false));
    EXPECT_EQ(out.val, 42) << "a struct reads its own variable of that id, never the getter";

    RValue seven = Number(7);
    EXPECT_TRUE(s->SetVariable(id, INDEX_WHOLE_VALUE, &seven));
    EXPECT_EQ(Hp(s, id), 7);
    EXPECT_EQ(ScriptErrorOf([&] { m_enemy->SetVariable(id, INDEX_WHOLE_VALUE, &seven); }),
              "unable to set built in variable id\n");
    RValue one = Number(1);
    EXPECT_TRUE(m_enemy->SetVariable(BuiltIn("visible"), INDEX_WHOLE_VALUE, &one));
    EXPECT_TRUE(m_enemy->m_Instflags & INSTANCE_VISIBLE);
}

// Where a read takes the first match, a write goes to all of the live instances that match.
// OBJ_ENEMY also covers the boss, while OBJ_BOSS does not reach the enemy, so the relation runs
// one way.
TEST_F(VariableAccess, AWriteReachesEveryInstanceTheTargetNames)
{
    struct Case {
        int32_t target;
        std::vector<CInstance*> written;
    };
    const Case cases[] = {
        {-3, {m_player, m_enemy, m_boss}},
        {OBJ_ENEMY, {m_enemy, m_boss}},
        {OBJ_BOSS, {m_boss}},
        {100002, {m_enemy}},
    };
    for (const Case& c : cases) {
        for (CInstance* instance : {m_player, m_enemy, m_boss})
            instance->AddRealById(m_hp, 0, 7);
        RValue value = Number(50);
        EXPECT_TRUE(Variable_SetOnTarget(c.target, m_hp, INDEX_WHOLE_VALUE, &value)) << c.target;
        for (CInstance* instance : {m_player, m_enemy, m_boss}) {
            bool wanted = std::find(c.written.begin(), c.written.end(), instance) != c.written.end();
            EXPECT_EQ(Hp(instance, m_hp), wanted ? 50 : 0) << c.target << " " << instance->m_id;
        }
    }
}

// Object indexes are reported with a name, instance ids and -3 without. An unknown object is
// called '(null)' here but '<undefined>' in the read errors, so the two texts are not
// interchangeable.
TEST_F(VariableAccess, AWriteThatFindsNoInstanceReports)
{
    RValue value = Number(1);
    struct Case {
        int32_t target;
        std::string error;
    };
    const Case cases[] = {
        {OBJ_EMPTY, "Unable to find any instance for object index '5' name 'obj_empty'"},
        {77, "Unable to find any instance for object index '77' name '(null)'"},
        {100004, "Unable to find any instance for object index '100004'"},
        {-1, ""},
        {-5, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScriptErrorOf([&] { Variable_SetOnTarget(c.target, m_hp, INDEX_WHOLE_VALUE, &value); }), c.error)
            << c.target;
    EXPECT_FALSE(Variable_SetOnTarget(-1, m_hp, INDEX_WHOLE_VALUE, &value));

    // A room without instances makes -3 report; no room at all just returns false. The room is
    // local to this test, so it must stop being current before it goes out of scope.
    CRoom empty("rm_empty");
    Room_SetCurrent(&empty);
    EXPECT_EQ(ScriptErrorOf([&] { Variable_SetOnTarget(-3, m_hp, INDEX_WHOLE_VALUE, &value); }),
              "Unable to find any instance for object index '-3'");
    Room_SetCurrent(nullptr);
    EXPECT_FALSE(Variable_SetOnTarget(-3, m_hp, INDEX_WHOLE_VALUE, &value));
}

// True means that the direct write accepts this kind of target, not that something was stored: an
// unknown instance id, an object without instances and -3 without a room give true, while -1 and a
// string give false.
TEST_F(VariableAccess, DirectWritesTakeOwnVariablesOnlyAndNeverReport)
{
    int32_t visible = BuiltIn("visible");
    RValue one = Number(1);
    RValue zero = Number(0);
    EXPECT_TRUE(Variable_SetOnTargetDirect(100001, visible, INDEX_WHOLE_VALUE, &zero));
    EXPECT_TRUE(m_player->m_Instflags & INSTANCE_VISIBLE) << "no built-in setter runs";
    EXPECT_EQ(Hp(m_player, visible), 0);
    EXPECT_TRUE(Variable_SetOnTargetDirect(OBJ_ENEMY, m_hp, INDEX_WHOLE_VALUE, &one));
    EXPECT_EQ(Hp(m_boss, m_hp), 1);
    EXPECT_EQ(ScriptErrorOf([&] {
                  EXPECT_TRUE(Variable_SetOnTargetDirect(100099, m_hp, INDEX_WHOLE_VALUE, &one));
                  EXPECT_TRUE(Variable_SetOnTargetDirect(OBJ_EMPTY, m_hp, INDEX_WHOLE_VALUE, &one));
                  EXPECT_FALSE(Variable_SetOnTargetDirect(-1, m_hp, INDEX_WHOLE_VALUE, &one));
              }),
              "");
    Room_SetCurrent(nullptr);
    EXPECT_TRUE(Variable_SetOnTargetDirect(-3, m_hp, INDEX_WHOLE_VALUE, &one));

    ZZObjectBase* s = NewTestStruct();
    RValue target = Object(s);
    // Writing index 1 to a variable the struct does not have yet makes an array just long enough:
    // elements 0 and 1, length 2.
    EXPECT_TRUE(Variable_SetViaValueDirect(&target, m_hp, 1, &one));
    EXPECT_EQ(s->FindOwnVarSlot(m_hp)->arr->length, 2);
    RValue text;
    RValue_InitString(&text, "x");
    EXPECT_FALSE(Variable_SetViaValueDirect(&text, m_hp, INDEX_WHOLE_VALUE, &one));
    RValue_Free(&text);
}

// The answer of the unchecked read is not a success flag: these numbers and references give 0
// although hp was read, a struct gives 1, and a string gives its kind and leaves out untouched.
TEST_F(VariableAccess, ValuesNameTheirTarget)
{
    ZZObjectBase* s = NewTestStruct();
    s->AddRealById(m_hp, 8, 7);
    struct Case {
        RValue target;
        uint32_t answer;
        double hp;
    };
    RValue text;
    RValue_InitString(&text, "x");
    Case cases[] = {
        {Number(-1), 0, 1}, {Number(-2), 0, 2}, {Number(100003), 0, 3}, {InstanceRef(100002), 0, 2},
        {Object(s), 1, 8},
    };
    for (Case& c : cases) {
        RValue out = Number(-7);
        EXPECT_EQ(Variable_GetViaValue(&c.target, m_hp, INDEX_WHOLE_VALUE, &out, m_player, m_enemy), c.answer);
        EXPECT_EQ(out.val, c.hp);
    }
    RValue out = Number(-7);
    EXPECT_EQ(Variable_GetViaValue(&text, m_hp, INDEX_WHOLE_VALUE, &out, m_player, m_enemy), uint32_t(VALUE_STRING))
        << "another kind answers its kind word";
    EXPECT_EQ(out.val, -7);

    int32_t mana = Variable_FindOrAddSlot("mana");
    RValue structTarget = Object(s);
    std::string error = ScriptErrorOf([&] { Variable_GetViaValueChecked(&structTarget, mana, INDEX_WHOLE_VALUE, &out, false); });
    // Searching from position 0 and expecting 0 tests only the start of the text; what follows the
    // prefix is left open.
    EXPECT_EQ(error.rfind("Unable to get variable mana from object ", 0), 0u) << error;

    RValue ten = Number(10);
    RValue idTarget = Number(100001);
    EXPECT_TRUE(Variable_SetViaValue(&idTarget, m_hp, INDEX_WHOLE_VALUE, &ten));
    EXPECT_EQ(Hp(m_player, m_hp), 10);
    EXPECT_TRUE(Variable_SetViaValue(&structTarget, m_hp, INDEX_WHOLE_VALUE, &ten));
    EXPECT_EQ(Hp(s, m_hp), 10);
    EXPECT_FALSE(Variable_SetViaValue(&text, m_hp, INDEX_WHOLE_VALUE, &ten));
    RValue_Free(&text);
}

// Two rules protect a managed object: no writes while readOnlyDepth is above 0, and, even at depth
// 0, no references to an unmanaged instance. The read-only rule also needs the guard to be on, as
// the last write shows.
TEST_F(VariableAccess, ManagedInstancesRefuseWritesDuringResetsAndUnmanagedReferences)
{
    Object_FindByIndex(OBJ_PLAYER)->m_flags |= OBJECT_MANAGED;
    g_ManagedObjectGuard.on = true;
    g_ManagedObjectGuard.readOnlyDepth = 1;
    g_ManagedObjectGuard.reason = "Managed object can't be changed before the game has started";
    RValue five = Number(5);
    EXPECT_EQ(ScriptErrorOf([&] { m_player->SetVariable(m_hp, INDEX_WHOLE_VALUE, &five); }),
              "Writing to variable 'hp' in managed object 'obj_player' which is read-only. Managed object can't be "
              "changed before the game has started");
    EXPECT_TRUE(m_enemy->SetVariable(m_hp, INDEX_WHOLE_VALUE, &five)) << "an unmanaged type takes the write";
    EXPECT_EQ(Hp(m_enemy, m_hp), 5);

    g_ManagedObjectGuard.readOnlyDepth = 0;
    RValue enemy = InstanceRef(100002);
    EXPECT_EQ(ScriptErrorOf([&] { m_player->SetVariable(m_hp, INDEX_WHOLE_VALUE, &enemy); }),
              "Writing reference to unmanaged object 'obj_enemy' to variable 'hp' in managed object 'obj_player'.");
    EXPECT_EQ(Hp(m_player, m_hp), 1);
    m_enemy->m_Instflags |= INSTANCE_MANAGED;
    EXPECT_TRUE(m_player->SetVariable(m_hp, INDEX_WHOLE_VALUE, &enemy));
    EXPECT_EQ(m_player->FindOwnVarSlot(m_hp)->Kind(), VALUE_REF);

    g_ManagedObjectGuard.on = false;
    g_ManagedObjectGuard.readOnlyDepth = 1;
    EXPECT_TRUE(m_player->SetVariable(m_hp, INDEX_WHOLE_VALUE, &five)) << "protection off";
}

// The target decides whose name is given: -1 uses self, -2 uses other (the boss), and an object
// index or instance id uses that object whatever self is. Class names are shortened, so
// tsl_Script_Vec2 gives Vec2. A target that cannot be resolved gives <unknown_object> and also
// raises the not-found flag.
TEST_F(VariableAccess, TheOwnerNameOfErrorTexts)
{
    ZZObjectBase* vec2 = NewTestStruct();
    vec2->m_pClassName = "tsl_Script_Vec2";
    ZZObjectBase* literal = NewTestStruct();
    literal->m_pClassName = "___struct___";
    ZZObjectBase* accessor = ZZObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_ACCESSOR);
    RValue method;
    RValue_InitUnset(&method);
    RValue_NewScriptRef(&method);
    // A global built-in, used with target -8, where the owner is called Object instead of by
    // self's name.
    int32_t globalBuiltIn = BuiltIn("argument_count");
    struct Case {
        ZZObjectBase* self;
        int32_t target;
        int32_t id;
        std::string name;
    };
    const Case cases[] = {
        {m_enemy, -1, m_hp, "obj_enemy"},
        {vec2, -2, m_hp, "obj_boss"},
        {vec2, -1, m_hp, "Vec2"},
        {literal, -1, m_hp, "struct"},
        {accessor, -1, m_hp, "accessor"},
        {method.obj, -1, m_hp, "function"},
        {vec2, OBJ_ENEMY, m_hp, "obj_enemy"},
        {vec2, 100001, m_hp, "obj_player"},
        {vec2, -6, m_hp, "Vec2"},
        {vec2, -8, globalBuiltIn, "Object"},
        {vec2, 77, m_hp, "<unknown_object>"},
        {vec2, 100099, m_hp, "<unknown_object>"},
    };
    for (const Case& c : cases) {
        Variable_ClearNotFound();
        EXPECT_EQ(Variable_OwnerNameForError(c.self, m_boss, c.target, c.id), c.name) << c.target;
        EXPECT_EQ(Variable_NotFound(), c.name == "<unknown_object>") << c.target;
    }
}

} // namespace
