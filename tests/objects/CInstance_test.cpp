#include "objects/CInstance.h"

#include "core/GC.h"
#include "core/RValue.h"
#include "core/StringBuilder.h"
#include "data/IBuffer.h"
#include "objects/CPath.h"
#include "objects/Instance_Hooks.h"
#include "objects/Instance_Lists.h"
#include "support/ObjectFixture.h"
#include "support/GCTestGame.h"
#include "support/ScriptErrors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

TEST(InstanceText, AnInstancePrintsItsVariablesAsAStructDoes)
{
    auto* instance = new CInstance(0, 0, 100002, 0, false);
    instance->AddInt("hp", 3, 7);
    RValue v;
    RValue_InitObject(&v, instance);
    StringBuilder text;
    // The text holds the added variable alone; built-in fields such as the position don't appear.
    text.AppendValue(&v);
    EXPECT_EQ(std::string(text.Text()), "{ hp : 3 }");
}

// Sprites as the graphic assets would answer: sprite n has n frames (sprite 0 none: no such sprite), and sprite 9
// carries a sequence whose frames track starts at 2.5.
int32_t FrameCount(int32_t sprite)
{
    return sprite > 0 ? sprite : -1;
}

// The start is written even when the answer is false, so a caller has to go by the return value.
bool SequenceStart(int32_t sprite, float* start)
{
    *start = 2.5f;
    return sprite == 9;
}

// Object 0 is obj_plain with the default fields, and object 1 is obj_crate, whose fields are set
// apart from them so that a test can tell where a value came from.
class Instances : public testing::Test {
protected:
    void SetUp() override
    {
        Instance_SetSpriteHooks({FrameCount, SequenceStart, nullptr});
        // Path 1 is 100 long and runs from (10, 20) to (110, 20); path 0 is empty.
        Path_Add();
        CPath* path = Path_Get(Path_Add());
        // A closed path would run back to its first point and be 200 long instead of 100.
        path->SetClosed(false);
        path->AddPoint(10, 20, 100);
        path->AddPoint(110, 20, 100);
        datafile::ObjectRecord crate = ObjectNamed("obj_crate");
        crate.sprite = 4;
        crate.mask = 2;
        crate.depth = 7;
        crate.solid = true;
        crate.visible = false;
        crate.persistent = true;
        crate.managed = true;
        ASSERT_TRUE(m_objects.Load({ObjectNamed("obj_plain"), crate}));
    }
    void TearDown() override
    {
        Path_FreeAll();
        // Instances hold pointers to their objects (m_pObject, m_pListedIn), so they are freed and
        // taken off the lists while the objects still exist.
        for (CInstance* instance : m_made) {
            instance->Free();
            ObjectContainer_Remove(instance);
        }
        m_objects.Free();
        // The hooks are global; empty ones go back so that later tests don't get these sprite
        // answers.
        Instance_SetSpriteHooks(InstanceSpriteHooks{});
    }

    // Ids count up from 100000 in the order of the calls, so the second instance of a test gets
    // 100001. The instance is entered in m_made, which is how TearDown finds it; a test must not
    // delete it itself.
    CInstance* Make(int32_t objectIndex = 0, float x = 0, float y = 0)
    {
        auto* instance = new CInstance(x, y, 100000 + int32_t(m_made.size()), objectIndex, true);
        GC_KeepAlive(instance);
        m_made.push_back(instance);
        return instance;
    }

    ObjectFixture m_objects;
    std::vector<CInstance*> m_made;
};

TEST_F(Instances, ANewInstanceTakesItsObjectsDefaults)
{
    CInstance* i = Make(1, 12, 34);
    EXPECT_EQ(i->i_spriteindex, 4);
    EXPECT_EQ(i->i_maskindex, 2);
    EXPECT_EQ(i->i_depth, 7);
    EXPECT_EQ(i->i_xstart, 12);
    EXPECT_EQ(i->i_yprevious, 34);
    // The whole word is compared, so a flag too many fails as surely as one missing.
    const uint32_t expected = INSTANCE_DRAWN_BY_SEQUENCE | INSTANCE_SOLID | INSTANCE_PERSISTENT | INSTANCE_MANAGED |
                              INSTANCE_BBOX_DIRTY | INSTANCE_SIMPLE_DRAW;
    EXPECT_EQ(i->m_Instflags, expected) << std::hex << i->m_Instflags;
    EXPECT_EQ(Object_FindByIndex(1)->m_instances.m_count, 1);
    EXPECT_EQ(i->m_pListedIn, Object_FindByIndex(1));
    CInstance* none = Make(-1);
    EXPECT_EQ(none->i_objectindex, 0) << "-1 is stored as 0";
    // Index 50 is past the loaded objects. The instance is still made, but without an object to
    // take defaults from.
    CInstance* missing = Make(50);
    EXPECT_EQ(missing->m_pObject, nullptr);
    EXPECT_EQ(missing->i_spriteindex, -1) << "nothing else changes";
}

TEST_F(Instances, SettersMarkTheBoxOnlyWhenTheValueChangesANaNAlwaysDoes)
{
    CInstance* i = Make();
    const float nan = std::nanf("");
    // "same" is the value a new instance already has, so setting it changes nothing. A mask index
    // is an integer and can't hold NaN, so that row turns NaN into 77, simply a different index.
    const struct {
        const char* what;
        std::function<void(float)> set;
        float same;
    } setters[] = {
        {"x", [i](float v) { i->SetPosition(v, i->i_y); }, 0},
        {"y", [i](float v) { i->SetPosition(i->i_x, v); }, 0},
        {"image_xscale", [i](float v) { i->SetImageXScale(v); }, 1},
        {"image_yscale", [i](float v) { i->SetImageYScale(v); }, 1},
        {"mask_index", [i](float v) { i->SetMaskIndex(std::isnan(v) ? 77 : int32_t(v)); }, -1},
    };
    for (const auto& s : setters) {
        SCOPED_TRACE(s.what);
        // A new instance starts with its box marked, so the mark is cleared before the setter is
        // tried.
        i->m_Instflags &= ~uint32_t(INSTANCE_BBOX_DIRTY);
        s.set(s.same);
        EXPECT_FALSE(i->m_Instflags & INSTANCE_BBOX_DIRTY) << "the same value";
        // NaN compares unequal to everything, itself included, so a check for a changed value sees
        // a change whenever NaN is involved.
        s.set(nan);
        EXPECT_TRUE(i->m_Instflags & INSTANCE_BBOX_DIRTY) << "NaN";
        // The value is put back because x and y go through SetPosition together: a NaN left in x
        // would count as a change when the next row sets the same y.
        s.set(s.same);
    }
}

TEST_F(Instances, TheSimpleDrawFlagFollowsScalesAngleAlphaAndBlend)
{
    // A new instance has scales of 1, no rotation, full alpha and a white blend, which is what the
    // flag stands for. Leaving any one of the tested values clears it, and going back sets it
    // again.
    CInstance* i = Make();
    EXPECT_TRUE(i->m_Instflags & INSTANCE_SIMPLE_DRAW);
    i->SetImageAlpha(0.5f);
    EXPECT_FALSE(i->m_Instflags & INSTANCE_SIMPLE_DRAW);
    i->SetImageAlpha(1);
    EXPECT_TRUE(i->m_Instflags & INSTANCE_SIMPLE_DRAW);
    i->SetImageBlend(0xFF);
    EXPECT_FALSE(i->m_Instflags & INSTANCE_SIMPLE_DRAW);
    // White is restored first, so the angle alone accounts for the flag being cleared next.
    i->SetImageBlend(0xFFFFFF);
    i->SetImageAngle(90);
    EXPECT_FALSE(i->m_Instflags & INSTANCE_SIMPLE_DRAW);
    EXPECT_EQ(ScriptErrorOf([&] { i->SetImageAngle(std::nanf("")); }), "Attempting to set image angle to NaN");
}

TEST_F(Instances, ANewSpriteResetsTheImageIndexOnlyPastItsFrames)
{
    CInstance* i = Make();
    // The index goes back to 0 when it is at or past the new sprite's frame count: 5.5 is past 4
    // frames and 3.9 is not. A missing sprite counts as 0 frames, so 0.5 is reset, while -1.5 lies
    // below 0 and stays.
    const struct {
        float imageIndex;
        int32_t sprite;
        float after;
    } cases[] = {
        {5.5f, 4, 0}, {3.9f, 4, 3.9f}, {0.5f, 0, 0} /* no sprite: 0 frames */, {-1.5f, 0, -1.5f}, {4, 9, 4},
    };
    for (const auto& c : cases) {
        // Moving to -7 first makes the next SetSprite a real change. It comes before the index is
        // written, since a sprite without frames can reset the index itself.
        i->SetSprite(-7);
        i->i_imageindex = c.imageIndex;
        i->SetSprite(c.sprite);
        EXPECT_EQ(i->i_imageindex, c.after) << c.imageIndex << " to sprite " << c.sprite;
    }
    i->i_imageindex = 12;
    i->SetSprite(-7);
    // The index is written again because the move to -7 may have reset it; 12 is then past the
    // nine frames of sprite 9.
    i->i_imageindex = 12;
    i->SetSprite(9);
    EXPECT_EQ(i->i_sequencePos, 2.5f) << "a sequence sprite starts at its frames track's first key";
    EXPECT_EQ(i->GetImageNumber(), 9);
}

TEST_F(Instances, PathPositionsClampAndAlarmsOutsideTheTwelveAreIgnored)
{
    CInstance* i = Make();
    // The path and timeline fields sit in a separate block that doesn't exist until a setter first
    // needs it.
    EXPECT_EQ(i->pPath, nullptr);
    i->SetPathPosition(1.7f);
    EXPECT_EQ(i->pPath->i_pathposition, 1);
    i->SetPathPositionPrevious(-3);
    EXPECT_EQ(i->pPath->i_pathpositionprevious, 0);
    EXPECT_EQ(i->pPath->i_pathscale, 0) << "a new block's fields are 0";
    EXPECT_EQ(i->pPath->i_timelinespeed, 1);
    // Reading an alarm out of range gives -1, the same as an alarm that isn't set.
    EXPECT_EQ(i->GetAlarm(12), -1);
    i->SetAlarm(12, 5);
    i->SetAlarm(-1, 5);
    // Going through the valid alarms shows that the writes to 12 and -1 didn't land in a
    // neighbour.
    for (int32_t a = 0; a < INSTANCE_ALARM_COUNT; ++a)
        EXPECT_EQ(i->GetAlarm(a), -1);
    i->SetAlarm(11, 5);
    EXPECT_EQ(i->GetAlarm(11), 5);
}

TEST_F(Instances, StartingAPathSetsItsBlockOrRefuses)
{
    CInstance* i = Make(0, 3, 4);
    // The arguments are path, speed, scale, orientation, relative or absolute, and the end action.
    i->StartPath(1, 2, 1, 0, true, 1);
    EXPECT_EQ(i->pPath->i_pathindex, 1);
    EXPECT_EQ(i->pPath->i_pathxstart, 3) << "relative: the origin is the instance";
    EXPECT_EQ(i->pPath->i_pathend, 1);
    // A negative speed starts at position 1, so the instance moves to the last point, x = 110,
    // while the stored origin is the path's first point, x = 10.
    i->StartPath(1, -2, 1, 0, false, 0);
    EXPECT_EQ(i->pPath->i_pathposition, 1) << "backwards from the end";
    EXPECT_EQ(i->i_x, 110) << "absolute: the instance moves to the start point";
    EXPECT_EQ(i->pPath->i_pathxstart, 10);
    i->StartPath(2, 1, 1, 0, true, 0);
    EXPECT_EQ(i->pPath->i_pathindex, -1) << "no such path";
    i->StartPath(1, 1, -1, 0, true, 0);
    EXPECT_EQ(i->pPath->i_pathindex, -1) << "a negative scale";
    // A negative index is stored as given, unlike index 2, which is past the two paths and turns
    // into -1.
    i->StartPath(-3, 1, 1, 0, true, 0);
    EXPECT_EQ(i->pPath->i_pathindex, -3);
}

TEST_F(Instances, ACopyTakesEveryFieldAndADeepCopyOfTheVariables)
{
    GCTestGame game;
    CInstance* source = Make(1, 5, 6);
    source->AddReal("hp", 3, 7);
    ZZObjectBase* bagStruct = NewTestStruct();
    bagStruct->AddReal("n", 1, 7);
    source->AddObject("bag", bagStruct, 7);
    source->SetAlarm(2, 9);
    source->SetPathSpeed(4);
    // The two flags are set by hand to show both sides of the rule: one describes the instance and
    // is copied, the other describes a list the source is in.
    source->m_Instflags |= INSTANCE_OBJECT_CHANGED | INSTANCE_CREATE_DONE;
    // The copy starts out as obj_plain, so CopyFrom has to move it from that object's list to
    // obj_crate's.
    CInstance* copy = Make(0);
    copy->CopyFrom(source, true);
    // The id is copied too, so source and copy share one id afterwards.
    EXPECT_EQ(copy->m_id, source->m_id);
    EXPECT_EQ(copy->i_x, 5);
    EXPECT_EQ(copy->GetAlarm(2), 9);
    EXPECT_EQ(copy->pPath->i_pathspeed, 4);
    EXPECT_EQ(copy->m_pObject, source->m_pObject);
    EXPECT_EQ(copy->m_pListedIn, source->m_pObject);
    EXPECT_TRUE(copy->m_Instflags & INSTANCE_CREATE_DONE);
    EXPECT_FALSE(copy->m_Instflags & INSTANCE_OBJECT_CHANGED) << "list membership is not copied";
    RValue* bag = copy->GetOwnVarSlotByName("bag");
    ASSERT_NE(bag, nullptr);
    EXPECT_NE(bag->obj, source->GetOwnVarSlotByName("bag")->obj) << "a deep copy";
    EXPECT_EQ(copy->GetOwnVarSlotByName("hp")->val, 3);
    // The source was never really in that list, so the mark is taken back before TearDown frees
    // it.
    source->m_Instflags &= ~uint32_t(INSTANCE_OBJECT_CHANGED);
}

TEST_F(Instances, TheIdTableFindsWhatItHolds)
{
    CInstance* i = Make();
    EXPECT_EQ(Instance_FindById(i->m_id), nullptr) << "only a room enters an instance";
    Instance_AddToIdMap(i);
    EXPECT_EQ(Instance_FindById(i->m_id), i);
    EXPECT_EQ(Instance_FindById(-5), nullptr);
    // Taking the instance out by hand also leaves the table without a pointer to something
    // TearDown is about to free.
    Instance_RemoveFromIdMap(i);
    EXPECT_EQ(Instance_FindById(i->m_id), nullptr);
}

// --- the record of saved games: field 31 persistent at byte 120, 45 the block flag at 176, 46 the layer at 180,
// 47 the variable count at 184; a number variable takes 16 bytes (id, kind word, f64)
constexpr int32_t kPersistentAt = 120, kBlockFlagAt = 176, kCountAt = 184, kFixedBytes = 188, kBlockBytes = 52;

// Peek takes its own byte offset, so a word can be read without first seeking to it.
int32_t S32At(IBuffer& buffer, int32_t at)
{
    RValue value;
    RValue_InitUnset(&value);
    buffer.Peek(at, BUFFER_S32, &value);
    return RValue_ToInt32(&value);
}

// The number goes in as a real, and BUFFER_S32 decides the four bytes that are stored.
void PutS32At(IBuffer& buffer, int32_t at, int32_t number)
{
    RValue value;
    RValue_InitReal(&value, number);
    buffer.Poke(at, BUFFER_S32, &value);
}

TEST_F(Instances, ASavedRecordComesBackWholeWithTheBlockOnlyWhenOneWasMadeAndVariablesInSlotOrder)
{
    CInstance* source = Make(1, 3, 4);
    source->SetAlarm(2, 5);
    for (int32_t v = 0; v < 3; ++v)
        *source->GetOrAddOwnVarSlot(100100 + v) = 10.0 + v;
    // The buffer starts at 16 bytes, far less than a record, so saving depends on it growing.
    Buffer_Standard plain(16, BUFFER_GROW, 1);
    source->SaveState(&plain);
    // 188 fixed bytes and three variables of 16 make 236.
    EXPECT_EQ(plain.m_position, kFixedBytes + 3 * 16);
    EXPECT_EQ(S32At(plain, kBlockFlagAt), 0) << "no path or timeline";
    EXPECT_EQ(S32At(plain, kCountAt), 3);

    CInstance* timed = Make(0);
    // Setting a timeline is enough to make the block, so the record grows from 188 to 240 bytes.
    timed->SetTimelineIndex(2);
    Buffer_Standard withBlock(16, BUFFER_GROW, 1);
    timed->SaveState(&withBlock);
    EXPECT_EQ(withBlock.m_position, kFixedBytes + kBlockBytes);
    EXPECT_EQ(S32At(withBlock, kBlockFlagAt), 1);

    // Loading into an obj_plain instance makes sure that the object, depth and id checked below
    // come from the record.
    CInstance* back = Make(0);
    // Saving leaves the position at the end of the record, so it must be rewound before loading.
    plain.Seek(BUFFER_SEEK_START, 0);
    ASSERT_TRUE(back->LoadState(&plain, true));
    EXPECT_EQ(back->m_id, source->m_id);
    EXPECT_EQ(back->i_y, 4);
    EXPECT_EQ(back->GetAlarm(2), 5);
    EXPECT_EQ(back->i_depth, 7) << "the stored depth, not only the object's";
    EXPECT_EQ(back->m_pListedIn, back->m_pObject);
    EXPECT_EQ(back->pPath, nullptr);
    std::vector<std::pair<int32_t, double>> variables;
    // The pairs are gathered in the order the variables are stored, so the comparison also fails
    // if loading reorders them.
    for (auto [id, cell] : *back->m_pVariables)
        variables.emplace_back(id, cell->val);
    EXPECT_EQ(variables, (std::vector<std::pair<int32_t, double>>{{100100, 10}, {100101, 11}, {100102, 12}}));
}

TEST_F(Instances, ALoadedRecordKeepsTheInstancesOwnListMarksAndTakesPersistentFromItsField)
{
    CInstance* source = Make(1);
    source->m_Instflags |= INSTANCE_ON_LAYER | INSTANCE_DEACTIVATED | INSTANCE_IN_DEACTIVATED_LIST;
    ASSERT_TRUE(source->m_Instflags & INSTANCE_PERSISTENT);
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    source->SaveState(&buffer);
    // The marks were only meant for the record. The source is in none of those lists, so they are
    // cleared again before TearDown.
    source->m_Instflags &= ~uint32_t(INSTANCE_ON_LAYER | INSTANCE_DEACTIVATED | INSTANCE_IN_DEACTIVATED_LIST);
    // The saved flags word still has the persistent bit, so it now disagrees with the field, and
    // the result shows which one counts.
    PutS32At(buffer, kPersistentAt, 0);
    buffer.Seek(BUFFER_SEEK_START, 0);
    CInstance* back = Make(0);
    ASSERT_TRUE(back->LoadState(&buffer, true));
    EXPECT_FALSE(back->m_Instflags & (INSTANCE_ON_LAYER | INSTANCE_IN_DEACTIVATED_LIST)) << "the list marks stay its own";
    EXPECT_TRUE(back->m_Instflags & INSTANCE_DEACTIVATED);
    EXPECT_FALSE(back->m_Instflags & INSTANCE_PERSISTENT) << "field 31, not the flags word";
    EXPECT_EQ(back->m_pListedIn, nullptr) << "a deactivated record joins no object list";
    // Cleared by hand so that TearDown handles this instance like the others.
    back->m_Instflags &= ~uint32_t(INSTANCE_DEACTIVATED);
}

TEST_F(Instances, ARecordCutShortOrCountingMoreVariablesThanItHoldsIsRefusedAndAnObjectComesBackUndefined)
{
    CInstance* source = Make(0);
    RValue bag;
    // A struct has no form in the record. Its variable keeps its slot and id but comes back
    // undefined.
    RValue_InitObject(&bag, NewTestStruct());
    *source->GetOrAddOwnVarSlot(100100) = bag;
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    source->SaveState(&buffer);
    buffer.Seek(BUFFER_SEEK_START, 0);
    CInstance* back = Make(0);
    ASSERT_TRUE(back->LoadState(&buffer, false));
    EXPECT_EQ(back->FindOwnVarSlot(100100)->Kind(), uint32_t(VALUE_UNDEFINED));

    // A thousand variables would need 16000 bytes, so the count has to be checked against what is
    // left before reading.
    PutS32At(buffer, kCountAt, 1000);
    buffer.Seek(BUFFER_SEEK_START, 0);
    EXPECT_FALSE(Make(0)->LoadState(&buffer, false)) << "a count past the bytes left";
    // 100 bytes end inside the 188 fixed bytes, so the load fails before it reaches the variable
    // count.
    buffer.Resize(100);
    buffer.Seek(BUFFER_SEEK_START, 0);
    EXPECT_FALSE(Make(0)->LoadState(&buffer, false)) << "a record cut short";
}

} // namespace
