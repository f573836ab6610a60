// The skeletal kit on hand-made skeletons and atlases; expected numbers are worked out in the comments.
#include "kit/SkeletonKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Bones: root at the origin; upper on root, 10 long along x; lower on upper, at upper's end.
// Slots: "arm" on lower with a weighted mesh, "hit" on root with a 10x10 box round the origin, "clip" on root with
// the triangle (0,0) (10,0) (0,10).
const char* const kArm = R"({
 "skeleton": {"spine": "4.0.64"},
 "bones": [{"name": "root"}, {"name": "upper", "parent": "root", "length": 10},
           {"name": "lower", "parent": "upper", "x": 10, "length": 10},
           {"name": "fixed", "parent": "upper", "x": 10, "transform": "onlyTranslation"}],
 "slots": [{"name": "arm", "bone": "lower", "attachment": "skin"}, {"name": "hit", "bone": "root", "attachment": "box"},
           {"name": "clip", "bone": "root", "attachment": "tri"}],
 "skins": [{"name": "default", "attachments": {
   "arm": {"skin": {"type": "mesh", "uvs": [0, 0, 1, 0, 0, 1], "triangles": [0, 1, 2], "hull": 3,
                    "vertices": [1, 1, 10, 0, 1,  2, 1, 10, 0, 0.5, 2, 0, 5, 0.5,  1, 0, 0, 0, 1]}},
   "hit": {"box": {"type": "boundingbox", "vertexCount": 4, "vertices": [-5, -5, 5, -5, 5, 5, -5, 5]}},
   "clip": {"tri": {"type": "clipping", "end": "clip", "vertexCount": 3, "vertices": [0, 0, 10, 0, 0, 10]}}}}],
 "events": {"step": {"int": 3, "string": "left"}},
 "animations": {
   "linear": {"bones": {"upper": {"rotate": [{"time": 0, "value": 0}, {"time": 1, "value": 100}]}}},
   "stepped": {"bones": {"upper": {"rotate": [{"time": 0, "value": 0, "curve": "stepped"},
                                              {"time": 1, "value": 100}]}}},
   "bezier": {"bones": {"upper": {"rotate": [{"time": 0, "value": 0, "curve": [0.33333333, 0, 0.66666667, 0]},
                                             {"time": 1, "value": 100}]}}},
   "rest": {"bones": {"upper": {"rotate": [{"time": 0, "value": 0}]}}},
   "raise": {"bones": {"upper": {"rotate": [{"time": 0, "value": 90}]}}},
   "walk": {"bones": {"upper": {"rotate": [{"time": 0}, {"time": 1, "value": 10}]}},
            "events": [{"time": 0.25, "name": "step"}]},
   "dress": {"slots": {"arm": {"rgba": [{"time": 0, "color": "ff000000"}, {"time": 1, "color": "0000ffff"}],
                               "attachment": [{"time": 0.5, "name": null}]}},
             "drawOrder": [{"time": 0, "offsets": [{"slot": "clip", "offset": -2}]}],
             "deform": {"default": {"arm": {"skin": [{"time": 0}, {"time": 1, "offset": 2, "vertices": [4, 0]}]}}}}
 }
})";

// Every test of the program starts with the kit's own y axis, up: a skeleton drawn turns it down for the rest of
// the run.
class YUpAtEachTest : public testing::EmptyTestEventListener {
    // Runs before the body of each test, so a test that turns the axis down cannot change the
    // signs another one expects, whatever order the tests run in.
    void OnTestStart(const testing::TestInfo&) override { spBone_setYDown(false); }
};
// The variable exists for its initialiser, which runs during static initialisation and so
// registers the listener before any test starts. Append hands the listener to googletest, which
// deletes it; it must not be deleted here as well.
const bool g_yUpAtEachTest = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new YUpAtEachTest);
    return true;
}();

// Owns a reader, the data it read and one skeleton made from that data. When the text is refused,
// data and skeleton both stay null, so tests check data before they touch a bone or slot.
struct Loaded {
    // The null atlas is enough for kArm: its mesh, box and clipping attachments are tested for
    // geometry and need no texture region. The reader lives as long as the fixture because the
    // message of a failed read is kept in its error field.
    spSkeletonJson* json = spSkeletonJson_create(nullptr);
    spSkeletonData* data = nullptr;
    spSkeleton* skeleton = nullptr;

    explicit Loaded(const char* text) {
        data = spSkeletonJson_readSkeletonData(json, text);
        if (data) skeleton = spSkeleton_create(data);
    }
    // Taken down in the reverse order of making, users before what they use: the skeleton was
    // created from data. After a refused read the first two calls receive null, so both dispose
    // functions have to accept it.
    ~Loaded() {
        spSkeleton_dispose(skeleton);
        spSkeletonData_dispose(data);
        spSkeletonJson_dispose(json);
    }
    spBone* Bone(const char* name) const { return spSkeleton_findBone(skeleton, name); }
    spSlot* Slot(const char* name) const { return spSkeleton_findSlot(skeleton, name); }
    // World values (worldX, a, c and what is computed from them) follow a change of a local value
    // such as rotation only after this call.
    void Pose() const { spSkeleton_updateWorldTransform(skeleton); }
};

// Checks how a parent's turn carries to its children: lower inherits place and direction, fixed
// inherits the place alone.
TEST(KitSkeleton, TwoBoneArmInSetupPoseAndTurned) {
    Loaded arm(kArm);
    ASSERT_NE(arm.data, nullptr) << arm.json->error.c_str();
    arm.Pose();
    // Setup: lower sits at upper's end, (10, 0), unturned.
    EXPECT_NEAR(arm.Bone("lower")->worldX, 10, 1e-5);
    EXPECT_NEAR(arm.Bone("lower")->worldY, 0, 1e-5);
    EXPECT_NEAR(arm.Bone("lower")->a, 1, 1e-5);

    // Upper turned 90 degrees: its end, and lower with it, goes to (0, 10), and lower's x axis points up (a = 0,
    // c = 1). The only-translation bone at the same place keeps its own axes (a = 1, c = 0).
    arm.Bone("upper")->rotation = 90;
    // Setting rotation changed upper's local value only; this call carries it into upper's world
    // axes and then into both children.
    arm.Pose();
    const spBone* lower = arm.Bone("lower");
    EXPECT_NEAR(lower->worldX, 0, 1e-5);
    EXPECT_NEAR(lower->worldY, 10, 1e-5);
    EXPECT_NEAR(lower->a, 0, 1e-5);
    EXPECT_NEAR(lower->c, 1, 1e-5);
    // The angle of the x axis (a, c) = (0, 1), which is 90 degrees. The tolerance is wider than
    // for the axes because the value is in degrees and no longer of size one.
    EXPECT_NEAR(spBone_getWorldRotationX(lower), 90, 1e-4);
    const spBone* fixed = arm.Bone("fixed");
    EXPECT_NEAR(fixed->worldY, 10, 1e-5);
    EXPECT_NEAR(fixed->a, 1, 1e-5);
    EXPECT_NEAR(fixed->c, 0, 1e-5);
    // And back: a world point on lower's axis is local (5, 0).
    float lx, ly;
    // By hand: (0, 15) less lower's origin (0, 10) is (0, 5). Lower's x axis points along (0, 1),
    // which gives 5; its y axis points along (-1, 0), which gives 0.
    spBone_worldToLocal(lower, 0, 15, &lx, &ly);
    EXPECT_NEAR(lx, 5, 1e-5);
    EXPECT_NEAR(ly, 0, 1e-5);
}

// The mesh has 3 uv pairs but 19 vertex numbers, more than the 6 that plain x, y pairs would take,
// so they are weighted: for each vertex a bone count, then bone index, x, y and weight for each of
// its bones. Vertex 0 hangs wholly on bone 1 (upper) at (10, 0), and vertex 2 wholly on root at
// the origin, so vertex 2 stays at (0, 0) in both cases.
TEST(KitSkeleton, WeightedMeshVertices) {
    Loaded arm(kArm);
    ASSERT_NE(arm.data, nullptr) << arm.json->error.c_str();
    spSlot* slot = arm.Slot("arm");
    ASSERT_NE(slot->attachment, nullptr);
    // The cast itself checks nothing, so the type is asserted before the mesh is used for anything
    // else.
    auto* mesh = static_cast<spMeshAttachment*>(slot->attachment);
    ASSERT_EQ(mesh->type, SP_ATTACHMENT_MESH);
    float out[6];
    // Vertex 1 is half upper's (10, 0) and half lower's (0, 5).
    //   setup:  upper (10, 0) -> (10, 0); lower (0, 5) -> (10, 5); mean (10, 2.5)
    //   turned: upper (10, 0) -> (0, 10); lower at (0, 10) turned 90: (0, 5) -> (-5, 10); mean (-2.5, 10)
    const struct {
        float upperRotation;
        float expected[6];
    } cases[] = {
        {0, {10, 0, 10, 2.5f, 0, 0}},
        {90, {0, 10, -2.5f, 10, 0, 0}},
    };
    for (const auto& c : cases) {
        // Both cases share one skeleton, so each sets its rotation outright and poses again before
        // the vertices are computed from the bones' world values.
        arm.Bone("upper")->rotation = c.upperRotation;
        arm.Pose();
        // The 6 counts floats and not vertices: three vertices of x and y. Offset 0 and stride 2
        // pack the pairs closely, which is the layout the expected arrays use.
        spVertexAttachment_computeWorldVertices(mesh, slot, 0, 6, out, 0, 2);
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(out[i], c.expected[i], 1e-4) << "rotation " << c.upperRotation << " #" << i;
    }
}

TEST(KitAnimation, CurvesAtChosenTimes) {
    Loaded arm(kArm);
    ASSERT_NE(arm.data, nullptr) << arm.json->error.c_str();
    // 0 -> 100 over one second. Linear: 25 at 0.25. Stepped: the first key's value until the next key. Bezier with
    // its time handles at a third and two thirds (time = s) and value handles at 0: value = 100 s^3, 12.5 at 0.5.
    const struct {
        const char* animation;
        float time;
        float rotation;
    } cases[] = {
        {"linear", 0.25f, 25}, {"linear", 1, 100},   {"linear", 2, 100},    {"stepped", 0.5f, 0},
        {"stepped", 1, 100},   {"bezier", 0.5f, 12.5f}, {"bezier", 0, 0},    {"bezier", 1, 100},
    };
    for (const auto& c : cases) {
        // Puts upper back to rotation 0, so that a case cannot pass on the rotation left by the
        // one before it.
        spSkeleton_setToSetupPose(arm.skeleton);
        // With loop false, a time past the end holds the last key: linear at 2 s gives 100. With
        // loop true it would be wrapped into the one-second animation. Null for the event list
        // means that no fired events are collected.
        spAnimation_apply(spSkeletonData_findAnimation(arm.data, c.animation), arm.skeleton, -1, c.time, false,
                          nullptr, 1, SP_MIX_BLEND_SETUP, SP_MIX_DIRECTION_IN);
        // The tolerance is 0.01 degrees on a range of 100, wider than for plain arithmetic; the
        // Bezier handles in kArm are themselves rounded thirds.
        EXPECT_NEAR(arm.Bone("upper")->rotation, c.rotation, 0.01) << c.animation << " at " << c.time;
    }
}

TEST(KitAnimation, SlotColourAttachmentDeformAndDrawOrder) {
    Loaded arm(kArm);
    ASSERT_NE(arm.data, nullptr) << arm.json->error.c_str();
    const spAnimation* dress = spSkeletonData_findAnimation(arm.data, "dress");
    spSlot* slot = arm.Slot("arm");
    // Kept because the slot's own pointer becomes null further down, while the mesh is still
    // needed for the vertices and for the comparison after the reset.
    spAttachment* skin = slot->attachment;
    spAnimation_apply(dress, arm.skeleton, -1, 0.25f, false, nullptr, 1, SP_MIX_BLEND_SETUP, SP_MIX_DIRECTION_IN);
    // A quarter of the way from transparent red to opaque blue.
    EXPECT_NEAR(slot->color.r, 0.75f, 1e-5);
    // The colours are hex rgba, so the keys are (1, 0, 0, 0) and (0, 0, 1, 1). Blue and alpha both
    // rise from 0 to 1 and stand at 0.25 after a quarter of the second, while red has fallen to
    // 0.75.
    EXPECT_NEAR(slot->color.b, 0.25f, 1e-5);
    EXPECT_NEAR(slot->color.a, 0.25f, 1e-5);
    EXPECT_EQ(slot->attachment, skin); // its key is at 0.5
    // clip moves two places up: clip, arm, hit.
    EXPECT_EQ(arm.skeleton->drawOrder[0], arm.Slot("clip"));
    // The setup order is arm, hit, clip. Clip goes from index 2 to 2 - 2 = 0, and the slots
    // without an offset keep their order in the places left, so arm is now at index 1.
    EXPECT_EQ(arm.skeleton->drawOrder[1], slot);
    // The deform's values 2 and 3 are vertex 1's first weight (upper's (10, 0)): a quarter of 4 moves it to
    // (11, 0), so vertex 1 is the mean of (11, 0) and lower's (10, 5).
    arm.Pose();
    // Deform values are x, y pairs counted per weight and not per vertex: vertex 0 has values 0
    // and 1, vertex 1 has 2 to 5, vertex 2 has 6 and 7. The means expected below are (11 + 10) / 2
    // = 10.5 and (0 + 5) / 2 = 2.5.
    float out[6];
    spVertexAttachment_computeWorldVertices(static_cast<spMeshAttachment*>(skin), slot, 0, 6, out, 0, 2);
    EXPECT_NEAR(out[2], 10.5f, 1e-4);
    EXPECT_NEAR(out[3], 2.5f, 1e-4);
    // Moves from 0.25 to 0.75 and so passes the key at 0.5, whose null name empties the slot.
    spAnimation_apply(dress, arm.skeleton, 0.25f, 0.75f, false, nullptr, 1, SP_MIX_BLEND_SETUP, SP_MIX_DIRECTION_IN);
    EXPECT_EQ(slot->attachment, nullptr);
    // Back to the setup pose: the slot shows its setup attachment again, white.
    spSkeleton_setToSetupPose(arm.skeleton);
    EXPECT_EQ(slot->attachment, skin);
    EXPECT_FLOAT_EQ(slot->color.a, 1);
    // The reset covers the draw order as well as the slots: arm is in front of the list again,
    // where clip had been moved.
    EXPECT_EQ(arm.skeleton->drawOrder[0], slot);
}

// Adds an animation state to a loaded arm and records the names of the events it fires. The
// members are initialised in the order they are declared, so arm must stay above stateData, which
// is made from arm.data, and stateData above state.
struct StateFixture {
    Loaded arm{kArm};
    spAnimationStateData* stateData = spAnimationStateData_create(arm.data);
    spAnimationState* state = spAnimationState_create(stateData);
    std::vector<std::string> heard;

    StateFixture() {
        // The listener is a plain function pointer and its lambda can capture nothing, so it finds
        // the fixture through this field. The fixture must therefore stay at the same address as
        // long as the state is in use.
        state->rendererObject = this;
        // The listener is called for other event types too; the event is read only for
        // SP_ANIMATION_EVENT. The name is copied into a std::string, so heard does not depend on
        // the skeleton data.
        state->listener = [](spAnimationState* s, spEventType type, spTrackEntry*, spEvent* event) {
            if (type == SP_ANIMATION_EVENT)
                static_cast<StateFixture*>(s->rendererObject)->heard.push_back(event->data->name.c_str());
        };
    }
    // This body runs before the members are destroyed, so the state goes first, then its mix data,
    // and only then the skeleton and data inside arm.
    ~StateFixture() {
        spAnimationState_dispose(state);
        spAnimationStateData_dispose(stateData);
    }
    // Advances the state's time first and then writes the result into the bones. Step(0) applies
    // the current animation without moving time, which the tests use straight after a change of
    // track. The returned rotation is the local one, so no world transform is needed.
    float Step(float seconds) {
        spAnimationState_update(state, seconds);
        spAnimationState_apply(state, arm.skeleton);
        return arm.Bone("upper")->rotation;
    }
};

TEST(KitAnimationState, MixHalfWayBlendsBothAnimations) {
    StateFixture f;
    // A mix belongs to an ordered pair. Only rest to raise is set here, so the way back, raise to
    // rest, has none.
    spAnimationStateData_setMixByName(f.stateData, "rest", "raise", 0.2f);
    spAnimationState_setAnimationByName(f.state, 0, "rest", true);
    // Rest is applied once before it is replaced, so that the mix has an animation already showing
    // to start from.
    EXPECT_NEAR(f.Step(0.05f), 0, 1e-5);
    spTrackEntry* entry = spAnimationState_setAnimationByName(f.state, 0, "raise", true);
    EXPECT_FLOAT_EQ(entry->mixDuration, 0.2f);
    // Half of the 0.2 s mix: half way from rest (0) to raise (90).
    EXPECT_NEAR(f.Step(0.1f), 45, 1e-3);
    // The second 0.1 s brings the mix to its full 0.2 s: raise alone sets the bone, and the entry
    // lets go of the one it came from.
    EXPECT_NEAR(f.Step(0.1f), 90, 1e-3);
    EXPECT_EQ(entry->mixingFrom, nullptr);
    // Back to rest with no mix set: at once, and the entry says so.
    entry = spAnimationState_setAnimationByName(f.state, 0, "rest", true);
    EXPECT_FLOAT_EQ(entry->mixDuration, 0);
    EXPECT_NEAR(f.Step(0), 0, 1e-5);
}

TEST(KitAnimationState, EmptyAnimationFadesToSetupAndClearKeepsPose) {
    StateFixture f;
    spAnimationState_setAnimationByName(f.state, 0, "raise", true);
    EXPECT_NEAR(f.Step(0), 90, 1e-4);
    // Fades the track out over 0.5 s towards the setup rotation of 0: from 90 to 45 after 0.25 s,
    // and to 0 after 0.5 s.
    spAnimationState_setEmptyAnimation(f.state, 0, 0.5f);
    EXPECT_NEAR(f.Step(0.25f), 45, 1e-3);
    EXPECT_NEAR(f.Step(0.25f), 0, 1e-3);
    spAnimationState_setAnimationByName(f.state, 0, "raise", true);
    f.Step(0);
    // Clearing removes the entry at once but does not touch the skeleton, unlike the empty
    // animation above, which leads the bone back to its setup pose.
    spAnimationState_clearTrack(f.state, 0);
    EXPECT_EQ(spAnimationState_getCurrent(f.state, 0), nullptr);
    // False says that no track was applied. The bone therefore keeps the 90 degrees that the last
    // Step wrote.
    EXPECT_FALSE(spAnimationState_apply(f.state, f.arm.skeleton));
    EXPECT_NEAR(f.arm.Bone("upper")->rotation, 90, 1e-4);
}

TEST(KitAnimationState, EventFiresOnceEachLoopAcrossTheWrap) {
    StateFixture f;
    spAnimationState_setAnimationByName(f.state, 0, "walk", true);
    // walk lasts 1 s with "step" at 0.25. Steps of 0.4 s: 0.4 (fires), 0.8, 1.2 (wraps to 0.2), 1.6 (0.6, fires).
    const size_t expected[] = {1, 1, 1, 2};
    // The expected numbers are running totals, as heard is not emptied between steps. The third
    // stays at 1 because the step from 0.8 over the end to 0.2 stops short of the key at 0.25.
    for (size_t i = 0; i < 4; ++i) {
        f.Step(0.4f);
        EXPECT_EQ(f.heard.size(), expected[i]) << "after step " << i;
    }
    // A step back in time fires nothing.
    spAnimationState_getCurrent(f.state, 0)->trackTime = 1.1f;
    // The last time applied was 1.6, so the track now stands earlier, at 0.1 within its second
    // loop. Step(0) applies it there without advancing, and the total must stay at 2.
    f.Step(0);
    EXPECT_EQ(f.heard.size(), 2u);
}

TEST(KitClipping, QuadClippedByTriangle) {
    Loaded arm(kArm);
    ASSERT_NE(arm.data, nullptr) << arm.json->error.c_str();
    // The clipping polygon is placed by its bone's world transform, so the skeleton has to be
    // posed before the clip starts.
    arm.Pose();
    spSlot* slot = arm.Slot("clip");
    spSkeletonClipping* clipping = spSkeletonClipping_create();
    ASSERT_GT(spSkeletonClipping_clipStart(clipping, slot, static_cast<spClippingAttachment*>(slot->attachment)), 0);
    // The quad (0,0)-(10,10) as two triangles, uvs = position / 10. Inside the triangle (0,0) (10,0) (0,10) only
    // the lower-left half stays: area 50, every point with x + y <= 10 and its uv still position / 10.
    const float quad[] = {0, 0, 10, 0, 10, 10, 0, 10};
    const float uvs[] = {0, 0, 1, 0, 1, 1, 0, 1};
    const uint16_t triangles[] = {0, 1, 2, 0, 2, 3};
    // The 8 counts floats, four x, y pairs, and the 6 counts indices, two triangles; 2 is the
    // stride between vertices. The results are left in the clipping object's own lists, which the
    // references below read.
    spSkeletonClipping_clipTriangles(clipping, quad, 8, triangles, 6, uvs, 2);
    const auto& v = clipping->clippedVertices;
    const auto& t = clipping->clippedTriangles;
    ASSERT_FALSE(t.empty());
    float area = 0;
    for (size_t i = 0; i + 2 < t.size(); i += 3) {
        // Indices count vertices, while v holds x and y one after the other, hence the factor of
        // 2.
        const float *a = &v[t[i] * 2u], *b = &v[t[i + 1] * 2u], *c = &v[t[i + 2] * 2u];
        // Half the cross product of two edges, which is a signed area: (0,0) (10,0) (0,10) gives
        // (10 * 10 - 0 * 0) / 2 = 50. Pieces wound the other way would subtract, so a total of 50
        // also shows that the winding of the quad is kept.
        area += ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])) / 2;
    }
    EXPECT_NEAR(area, 50, 1e-3);
    // Positions and uvs run in parallel, two floats a vertex, so one index serves both. The uv
    // check shows that corners created on the cut are interpolated and not copied from an old
    // corner.
    for (size_t i = 0; i < v.size(); i += 2) {
        EXPECT_LE(v[i] + v[i + 1], 10 + 1e-4);
        EXPECT_NEAR(clipping->clippedUVs[i], v[i] / 10, 1e-5);
        EXPECT_NEAR(clipping->clippedUVs[i + 1], v[i + 1] / 10, 1e-5);
    }
    // The clip ends at its end slot and not before.
    spSkeletonClipping_clipEnd(clipping, arm.Slot("hit"));
    EXPECT_TRUE(spSkeletonClipping_isClipping(clipping));
    spSkeletonClipping_clipEnd(clipping, slot);
    EXPECT_FALSE(spSkeletonClipping_isClipping(clipping));
    spSkeletonClipping_dispose(clipping);
}

TEST(KitBounds, PointsInsideAndOutsideTheBox) {
    Loaded arm(kArm);
    ASSERT_NE(arm.data, nullptr) << arm.json->error.c_str();
    arm.skeleton->x = 100; // the box sits round (100, 0)
    arm.Pose();
    spSkeletonBounds* bounds = spSkeletonBounds_create();
    // With true, the box round all the bounding polygons is computed as well, and minX and maxY
    // below read it. The polygons are taken from the bones' world values, so this has to follow
    // Pose.
    spSkeletonBounds_update(bounds, arm.skeleton, true);
    EXPECT_FLOAT_EQ(bounds->minX, 95);
    EXPECT_FLOAT_EQ(bounds->maxY, 5);
    // The box now covers x 95 to 105 and y -5 to 5. (106, 0) and (100, -6) each miss it by 1, on
    // different axes; (0, 0) would be inside if the skeleton's x were ignored.
    const struct {
        float x, y;
        bool inside;
    } cases[] = {{100, 0, true}, {104, 4, true}, {106, 0, false}, {100, -6, false}, {0, 0, false}};
    for (const auto& c : cases)
        EXPECT_EQ(spSkeletonBounds_containsPoint(bounds, c.x, c.y) != nullptr, c.inside) << c.x << "," << c.y;
    // At y = 0 the segment crosses the edges at x = 95 and x = 105. The next one runs at y = 10,
    // above the top edge at 5, and meets nothing.
    EXPECT_NE(spSkeletonBounds_intersectsSegment(bounds, 90, 0, 110, 0), nullptr);
    EXPECT_EQ(spSkeletonBounds_intersectsSegment(bounds, 90, 10, 110, 10), nullptr);
    EXPECT_EQ(spSkeletonBounds_intersectsSegment(bounds, 99, 0, 101, 0), nullptr) << "wholly inside: no edge crossed";
    spSkeletonBounds_dispose(bounds);
}

// Reads a text and gives back the reader's message, or an empty string if the text was accepted.
// The message is copied before the reader is disposed, since it belongs to the reader. Data is
// null after a refusal and is still passed to its dispose function.
std::string ReadError(const std::string& json) {
    spSkeletonJson* reader = spSkeletonJson_create(nullptr);
    spSkeletonData* data = spSkeletonJson_readSkeletonDataLength(reader, json.data(), json.size());
    std::string error = reader->error.c_str();
    spSkeletonData_dispose(data);
    spSkeletonJson_dispose(reader);
    return data ? "" : error;
}

TEST(KitJson, MalformedSkeletonsFailNamingTheFault) {
    // A valid list of two bones, root at index 0 and b at index 1, so that the cases built on it
    // fail for the one fault they add.
    const std::string bones = R"("bones": [{"name": "root"}, {"name": "b", "parent": "root"}])";
    // Each case names a piece of the message it must give. The less plain ones: triangle index 3
    // is past the last of three vertices, 0 to 2; bone index 7 is past the last bone, 1; vertices
    // [2, 0, 0] announce two bones, which need 8 more numbers, and only 2 follow.
    const struct {
        std::string json;
        const char* fault;
    } cases[] = {
        {R"({"bones": [{"name": "root"})", "ends inside"},
        {R"({"bones": {"name": "root"}})", "not a list"},
        {R"({"bones": [{"name": 3}]})", "\"name\" is not a text"},
        {R"({"bones": [{"name": "a", "parent": "a"}]})", "parents itself"},
        {R"({"bones": [{"name": "a", "parent": "z"}]})", "no bone \"z\""},
        {R"({"bones": [{"name": "a", "x": "1"}]})", "\"x\" is not a number"},
        {"{" + bones + R"(, "slots": [{"name": "s", "bone": "q"}]})", "no bone \"q\""},
        {"{" + bones + R"(, "slots": [{"name": "s", "bone": "b", "color": "ff00"}]})", "8 hex digits"},
        {"{" + bones + R"(, "slots": [{"name": "s", "bone": "b"}], "skins": [{"name": "default", "attachments":
           {"s": {"m": {"type": "mesh", "uvs": [0,0,1,0,0,1], "triangles": [0,1,3], "vertices": [0,0,1,0,0,1]}}}}]})",
         "triangle index 3"},
        {"{" + bones + R"(, "slots": [{"name": "s", "bone": "b"}], "skins": [{"name": "default", "attachments":
           {"s": {"m": {"type": "mesh", "uvs": [0,0,1,0,0,1], "triangles": [0,1,2],
                        "vertices": [1, 7, 0, 0, 1, 1, 0, 1, 0, 1, 1, 0, 0, 1, 1]}}}}]})",
         "out of range"},
        {"{" + bones + R"(, "slots": [{"name": "s", "bone": "b"}], "skins": [{"name": "default", "attachments":
           {"s": {"m": {"type": "mesh", "uvs": [0,0,1,0,0,1], "triangles": [0,1,2], "vertices": [2, 0, 0]}}}}]})",
         "end early"},
        {"{" + bones + R"(, "slots": [{"name": "s", "bone": "b"}], "skins": [{"name": "default", "attachments":
           {"s": {"m": {"type": "sprocket"}}}}]})", "unknown attachment type"},
        {"{" + bones + R"(, "animations": {"a": {"bones": {"b": {"rotate": [{"time": 1}, {"time": 0.5}]}}}}})",
         "time goes back"},
        {"{" + bones + R"(, "animations": {"a": {"events": [{"time": 0, "name": "nope"}]}}})", "no event \"nope\""},
        {"{" + bones + R"(, "animations": {"a": {"bones": {"b": {"rotate": [{"curve": [1, 2]}]}}}}})",
         "4 numbers per value"},
        {"[1, 2]", "not a JSON object"},
        {"{}", "no bone"},
    };
    for (const auto& c : cases) {
        // A text that is wrongly accepted yields an empty error, in which no fault is found, so
        // that case fails too.
        const std::string error = ReadError(c.json);
        EXPECT_NE(error.find(c.fault), std::string::npos) << c.json << "\n  gave: \"" << error << "\"";
    }
}

TEST(KitJson, ReadsExactlyTheGivenLength) {
    // Data-file texts are not NUL-terminated: the JSON runs straight into the atlas text.
    const std::string json = R"({"bones": [{"name": "root", "x": 4}]})";
    const std::string joined = json + "page.png\nsize: 4,4\n";
    spSkeletonJson* reader = spSkeletonJson_create(nullptr);
    // The length passed is that of the JSON alone, though the buffer goes on. A reader that looked
    // for a terminator would run into the page name.
    spSkeletonData* data = spSkeletonJson_readSkeletonDataLength(reader, joined.data(), json.size());
    ASSERT_NE(data, nullptr) << reader->error.c_str();
    EXPECT_FLOAT_EQ(data->bones[0]->x, 4);
    spSkeletonData_dispose(data);
    // Cut one byte short, the same text is refused.
    EXPECT_EQ(spSkeletonJson_readSkeletonDataLength(reader, joined.data(), json.size() - 1), nullptr);
    spSkeletonJson_dispose(reader);
}

// Shared by several tests: changing head's bounds or the first page's size changes their expected
// uvs. The blank line ends the first page, which is why hero2.png is read as a page and not as
// another region. The second page leaves out pma, so it shows the default, false.
const char* const kAtlas = "hero.png\n"
                           "size: 64,32\n"
                           "format: RGBA8888\n"
                           "filter: Linear,Linear\n"
                           "pma: true\n"
                           "head\n"
                           "  bounds: 0,0,16,8\n"
                           "arm\n"
                           "  bounds: 16,0,8,16\n"
                           "  offsets: 1,2,10,20\n"
                           "  rotate: 90\n"
                           "\n"
                           "hero2.png\n"
                           "size: 8,8\n"
                           "leg\n"
                           "  bounds: 0,0,8,8\n";

// Global because the texture hook is a plain function pointer whose lambda cannot capture a local
// list.
std::vector<std::string> g_pagePaths;

TEST(KitAtlas, PagesRegionsAndTexturesInTextOrder) {
    g_pagePaths.clear();
    spAtlas_setTextureHooks([](spAtlasPage*, const char* path) { g_pagePaths.push_back(path); }, nullptr);
    spAtlas* atlas = spAtlas_create(kAtlas, int(std::strlen(kAtlas)), "maps/", nullptr);
    // The hooks apply to the whole kit, so they are taken out before the first ASSERT, which could
    // leave the test early and let later atlases call into this one.
    spAtlas_setTextureHooks(nullptr, nullptr);
    ASSERT_NE(atlas, nullptr) << spAtlas_getError();
    EXPECT_EQ(g_pagePaths, (std::vector<std::string>{"maps/hero.png", "maps/hero2.png"}));
    ASSERT_EQ(atlas->pages.size(), 2u);
    EXPECT_EQ(atlas->pages[0]->width, 64);
    EXPECT_TRUE(atlas->pages[0]->pma);
    EXPECT_FALSE(atlas->pages[1]->pma);
    const spAtlasRegion* arm = spAtlas_findRegion(atlas, "arm");
    ASSERT_NE(arm, nullptr);
    // Turned on its page: 8x16 covers 16 across and 8 down, so u2 = (16 + 16) / 64 and v2 = 8 / 32.
    EXPECT_TRUE(arm->rotate);
    EXPECT_FLOAT_EQ(arm->u, 0.25f);
    // The unturned width would give (16 + 8) / 64 = 0.375 here, so 0.5 shows that width and height
    // are swapped for a region turned by 90 degrees.
    EXPECT_FLOAT_EQ(arm->u2, 0.5f);
    EXPECT_FLOAT_EQ(arm->v2, 0.25f);
    // The line "offsets: 1,2,10,20" holds the x and y offsets first, then the original width and
    // height.
    EXPECT_EQ(arm->originalWidth, 10);
    EXPECT_FLOAT_EQ(arm->offsetY, 2);
    EXPECT_EQ(spAtlas_findRegion(atlas, "leg")->page, atlas->pages[1]);
    spAtlas_dispose(atlas);
}

TEST(KitAtlas, MalformedAtlasesFailWithoutTextures) {
    const struct {
        const char* text;
        const char* fault;
    } cases[] = {
        {"size: 4,4\n", "page's file name"},
        {"p.png\nsize: 4,x\n", "not a whole number"},
        {"p.png\nsize: 4,4\nr\n  bounds: 2,2,4,4\n", "outside its page"},
        {"p.png\nsize: 4,4\nr\n  rotate: 45\n", "rotation"},
        {"p.png\nsize: 4,4\nr\n  bounds: 1,2,3,4,5\n", "too many values"},
        {"", "no page"},
    };
    int made = 0;
    static int* counter;
    // The hook's lambda cannot capture made but can use a static. The pointer is assigned here and
    // not in its declaration, because a static is initialised only once, while made is a new local
    // each time the test runs.
    counter = &made;
    spAtlas_setTextureHooks([](spAtlasPage*, const char*) { ++*counter; }, nullptr);
    for (const auto& c : cases) {
        EXPECT_EQ(spAtlas_create(c.text, int(std::strlen(c.text)), "", nullptr), nullptr) << c.text;
        EXPECT_NE(std::string(spAtlas_getError()).find(c.fault), std::string::npos)
            << c.text << "\n  gave: " << spAtlas_getError();
    }
    spAtlas_setTextureHooks(nullptr, nullptr);
    // Several of the texts name a valid page before their fault, yet the hook is never called:
    // textures are asked for only once the whole atlas has been accepted.
    EXPECT_EQ(made, 0);
}

TEST(KitJson, RegionAttachmentTakesItsAtlasRegion) {
    // Ends just after the attachments of slot "s", with the outer lists still open, so that each
    // text below can add its own ending.
    const std::string head = R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root",
        "attachment": "head"}], "skins": [{"name": "default", "attachments": {"s": {"head": {"width": 16, "height": 8,
        "x": 1}})";
    const std::string json = head + R"(, "t": {}}}]})";
    const std::string fixed = head + "}}]}";
    spAtlas* atlas = spAtlas_create(kAtlas, int(std::strlen(kAtlas)), "", nullptr);
    spSkeletonJson* reader = spSkeletonJson_create(atlas);
    // A skin naming a slot that does not exist is refused.
    EXPECT_EQ(spSkeletonJson_readSkeletonData(reader, json.c_str()), nullptr);
    EXPECT_NE(std::string(reader->error.c_str()).find("no slot \"t\""), std::string::npos) << reader->error.c_str();
    // The same reader is used again after a refusal; a failed read must not spoil the next one.
    spSkeletonData* data = spSkeletonJson_readSkeletonData(reader, fixed.c_str());
    ASSERT_NE(data, nullptr) << reader->error.c_str();
    spSkeleton* skeleton = spSkeleton_create(data);
    spSkeleton_updateWorldTransform(skeleton);
    auto* region = static_cast<spRegionAttachment*>(skeleton->slots[0]->attachment);
    ASSERT_NE(region, nullptr);
    // The renderer object of a region attachment is its atlas page, and head lies on the first
    // page. The atlas must therefore outlive the skeleton data, as the order of the dispose calls
    // at the end keeps to.
    EXPECT_EQ(region->rendererObject, atlas->pages[0]);
    // 16x8 centred on (1, 0): corners bottom-left (-7, -4), top-left, top-right (9, 4), bottom-right.
    float corners[8];
    spRegionAttachment_computeWorldVertices(region, skeleton->bones[0], corners, 0, 2);
    const float expected[8] = {-7, -4, -7, 4, 9, 4, 9, -4};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(corners[i], expected[i], 1e-5) << i;
    EXPECT_FLOAT_EQ(region->uvs[0], 0);     // bottom-left u
    EXPECT_FLOAT_EQ(region->uvs[1], 0.25f); // bottom-left v: 8 / 32
    // A region the atlas does not have is refused.
    const std::string missing = std::string(fixed).replace(fixed.find("\"head\": {"), 9, "\"face\": {");
    EXPECT_EQ(spSkeletonJson_readSkeletonData(reader, missing.c_str()), nullptr);
    EXPECT_NE(std::string(reader->error.c_str()).find("no region \"face\""), std::string::npos);
    spSkeleton_dispose(skeleton);
    spSkeletonData_dispose(data);
    spSkeletonJson_dispose(reader);
    spAtlas_dispose(atlas);
}

TEST(KitSkins, AddSkinLendsTheEntriesItLacksAndLoadersMakeOnlyRegions) {
    spAtlas* atlas = spAtlas_create(kAtlas, int(std::strlen(kAtlas)), "", nullptr);
    spAttachmentLoader* loader = spAtlasAttachmentLoader_create(atlas);
    spSkin* base = spSkin_create("base");
    spSkin* extra = spSkin_create("extra");
    spAttachment* head = spAttachmentLoader_createAttachment(loader, base, SP_ATTACHMENT_REGION, "head", "head");
    ASSERT_NE(head, nullptr) << loader->error.c_str();
    EXPECT_EQ(static_cast<spRegionAttachment*>(head)->rendererObject, atlas->pages[0]);
    spSkin_setAttachment(base, 0, "head", head);
    // The entry has the same slot and name as the one in base but uses the region "arm", so the
    // two attachments differ and the test can tell which one the combined skin keeps.
    spSkin_setAttachment(extra, 0, "head", spAttachmentLoader_createAttachment(loader, extra, SP_ATTACHMENT_REGION,
                                                                               "head", "arm"));
    spSkin_setAttachment(extra, 1, "leg", spAttachmentLoader_createAttachment(loader, extra, SP_ATTACHMENT_REGION,
                                                                              "leg", "leg"));
    // The atlas does have a region "head", so this refusal is about the type: the loader makes no
    // meshes. The next call has the right type and fails for the missing region.
    EXPECT_EQ(spAttachmentLoader_createAttachment(loader, base, SP_ATTACHMENT_MESH, "m", "head"), nullptr);
    EXPECT_EQ(spAttachmentLoader_createAttachment(loader, base, SP_ATTACHMENT_REGION, "f", "face"), nullptr);
    EXPECT_NE(std::string(loader->error.c_str()).find("no region \"face\""), std::string::npos);

    spSkin* both = spSkin_create("both");
    // The order decides: the first skin added supplies "head" for slot 0, and extra then fills in
    // only "leg" for slot 1.
    spSkin_addSkin(both, base);
    spSkin_addSkin(both, extra);
    EXPECT_EQ(spSkin_getAttachment(both, 0, "head"), head) << "the first skin's entry is kept";
    EXPECT_EQ(spSkin_getAttachment(both, 1, "leg"), spSkin_getAttachment(extra, 1, "leg"));
    // The combined skin goes first; its lent attachments stay with their skins.
    spSkin_dispose(both);
    // Still readable after the combined skin is gone, which shows that the skin did not dispose an
    // attachment it had been lent. Base owns head until its own dispose below.
    EXPECT_EQ(head->name, "head");
    spSkin_dispose(extra);
    spSkin_dispose(base);
    spAttachmentLoader_dispose(loader);
    spAtlas_dispose(atlas);
}

// Blocks allocated and not yet freed through the hooks. Global because neither hook can capture a
// local.
int g_live = 0;

TEST(KitMemory, EveryBlockGoesThroughTheInstalledAllocator) {
    g_live = 0;
    _spSetDebugMalloc([](size_t size, const char*, int) {
        ++g_live;
        return std::malloc(size);
    });
    // Each call counts one block down, so the balance holds only if both hooks are installed
    // together and no block made before them is freed while they are in place.
    _spSetFree([](void* p) {
        --g_live;
        std::free(p);
    });
    {
        StateFixture f;
        spAnimationState_setAnimationByName(f.state, 0, "walk", true);
        f.Step(0.5f);
        // Shows that the hooks are really in use; without this, a kit that ignored them would also
        // end with a count of 0.
        EXPECT_GT(g_live, 0);
    }
    // Refused reads keep nothing either, also when they fail round an attachment already read.
    EXPECT_FALSE(ReadError(R"({"bones": [{"name": "a"}, {"name": "b", "parent": "b"}]})").empty());
    EXPECT_FALSE(ReadError(R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a"}], "skins": [{"name":
        "default", "attachments": {"s": {"m": {"type": "boundingbox", "name": 5}}}}]})").empty());
    // The hooks come out only after the inner scope has destroyed the fixture and both reads have
    // cleaned up, so blocks counted on the way in are also freed through the counting hook.
    _spSetDebugMalloc(nullptr);
    _spSetFree(nullptr);
    EXPECT_EQ(g_live, 0);
}

} // namespace
