// What scripts change on a skeleton instance of the fixture's hero: skin objects combined from the data's skins and
// kept alive by their wearers, custom attachments cut from a bitmap sprite (made, replaced, destroyed), slot colours,
// and bone values read into and written from maps, world positions in room coordinates.
#include "SkeletonGame.h"

#include "assets/CSprite.h"
#include "assets/Sprite_Table.h"
#include "assets/TexturePages.h"
#include "core/GC.h"
#include "data/CDS_Map.h"
#include "data/DS_Ids.h"
#include "objects/CInstance.h"
#include "objects/Instance_Hooks.h"
#include "skeleton/CSkeletonInstance.h"
#include "skeleton/CSkeletonSkin.h"
#include "skeleton/CSkeletonSprite.h"
#include "support/EngineHarness.h"
#include "support/ScriptErrors.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

// The id the room gives the placed hero; Hero() finds the instance by it, so the room record and
// the lookup must use the same number.
constexpr int32_t kWearerId = 100001;
// Sprite 0 is the hero; this index is filled only because SetUp asks for the gem with withGem.
constexpr int32_t kGemSprite = 1;

// Starts a game with one hero at (100, 100) for each test. Most tests then build their own
// CSkeletonInstance from sprite 0's data, so what they change on a skeleton does not touch the
// instance the room's hero wears.
class SkeletonSkins : public testing::Test {
protected:
    void SetUp() override
    {
        framegame::Reset();
        datafile::ObjectRecord hero = framegame::Object("obj_hero", {});
        hero.sprite = 0;
        skeletongame::Game game;
        game.withGem = true;
        game.objects = {hero};
        game.rooms = {framegame::Room("rm_skeleton", {framegame::At(0, kWearerId, 100, 100)})};
        // A fatal failure in SetUp keeps the test body from running, which is why the tests can
        // follow Data() and Hero() without checking them for null.
        ASSERT_TRUE(m_engine.Start(skeletongame::Build(game))) << m_engine.Log();
    }

    static const CSkeletonSprite* Data() { return Sprite_Data(0)->skeleton; }
    static CInstance* Hero() { return Instance_FindById(kWearerId); }
    static spSlot* Slot(const CSkeletonInstance& s, const char* name) { return spSkeleton_findSlot(s.Skeleton(), name); }

    // The map's numbers (strings as their text) by key.
public:
    // The id must name a living map, since the lookup is not checked. Numbers pass through
    // std::to_string, so 5 is kept as "5.000000", and two calls on an unchanged map compare equal.
    static std::map<std::string, std::string> Entries(int32_t id)
    {
        std::map<std::string, std::string> entries;
        const CDS_Map* map = DsMap_Get(id);
        for (const CDS_Map::Node* node = map->FindFirst(); node; node = map->Next(node))
            entries[Text(*CDS_Map::KeyHold(node))] = node->value.Kind() == VALUE_STRING ? Text(node->value)
                                                                          : std::to_string(node->value.val);
        return entries;
    }
    // A missing key gives NAN rather than 0: NAN equals nothing and lies near nothing, so a
    // comparison with it fails instead of passing by chance where 0 is expected.
    static float Value(int32_t id, const char* key)
    {
        RValue name = String(key);
        const CDS_Map::Node* node = DsMap_Get(id)->Find(&name);
        RValue_Free(&name);
        return node ? float(node->value.val) : NAN;
    }
    // Public, like Value, because CheckSetBoneState is a free function and not a member of the
    // fixture.
    static void Put(int32_t id, const char* key, double value)
    {
        RValue name = String(key);
        const RValue number = Number(value);
        DsMap_Get(id)->Replace(&name, &number);
        RValue_Free(&name);
    }

protected:
    EngineHarness m_engine{framegame::Link};
};

TEST_F(SkeletonSkins, ACombinedSkinWearsTheUnionAndLivesUntilBothWearersLetGo)
{
    CSkeletonInstance first(Data());
    auto second = std::make_unique<CSkeletonInstance>(Data());
    // Both attachments looked up below must be found in the one new skin, so the named skins are
    // merged and a later one does not displace an earlier one.
    CSkeletonSkin* skin = first.CreateSkin("mix", {"default", "armour", "missing"});
    // Copied while the skin is surely alive: after the last collection the object is gone, and
    // reading m_slot from it then would touch freed memory.
    const int32_t slot = skin->m_slot;
    const int body = spSkeletonData_findSlotIndex(Data()->data, "body");
    EXPECT_NE(spSkin_getAttachment(skin->m_skin, body, "head"), nullptr);
    EXPECT_NE(spSkin_getAttachment(skin->m_skin, body, "helm"), nullptr);

    first.SetSkinObject(skin);
    second->SetSkinObject(skin);
    EXPECT_EQ(first.GetSkinName(), std::string("mix"));
    first.SetSlotAttachment("body", "helm", false);
    EXPECT_EQ(first.GetSlotAttachmentName("body"), std::string("helm"));

    // A full collection drops what nobody holds, so the skin outliving it shows that being worn
    // counts as being held.
    GC_CollectFull();
    EXPECT_TRUE(GC_HoldsObject(skin, slot));
    // Changing to a skin of the data lets go of the skin object for this wearer only.
    first.SetSkin("default");
    EXPECT_EQ(first.GetSkinName(), std::string("default"));
    GC_CollectFull();
    EXPECT_TRUE(GC_HoldsObject(skin, slot)) << "the second wearer still holds it";
    // The second wearer lives on the heap so that it can end here, in the middle of the test, and
    // with it the last hold on the skin.
    second.reset();
    GC_CollectFull();
    EXPECT_FALSE(GC_HoldsObject(skin, slot));
}

TEST_F(SkeletonSkins, ASkinOfAnotherSkeletonIsNotWorn)
{
    CSkeletonInstance s(Data());
    auto* foreign = new CSkeletonSkin(spSkin_create("foreign"), nullptr);
    s.SetSkinObject(foreign);
    EXPECT_EQ(s.GetSkinName(), std::string("default"));
    // A refused skin must not be counted as worn, as no wearer would ever give that count back.
    EXPECT_EQ(foreign->m_useCount, 0);
}

TEST_F(SkeletonSkins, ACopyOfAnInstanceWearsTheSameSkinObjectAndCustomAttachments)
{
    CSkeletonInstance source(Data());
    CSkeletonSkin* skin = source.CreateSkin("mix", {"armour"});
    source.SetSkinObject(skin);
    // The arguments after the sprite include the frame, the origin (4, 4), the x and y scale, the
    // colour and the alpha; the last one says whether an attachment already of that name may be
    // replaced.
    ASSERT_TRUE(source.CreateAttachmentFromSprite("patch", Sprite_Data(kGemSprite), 0, 4, 4, 1, 1, 0, 0xFFFFFF, 1, false));
    source.SetSlotAttachment("hand", "patch", true);
    // Built without any skeleton data: everything the copy shows below has to come from CopyFrom.
    CSkeletonInstance copy(nullptr);
    copy.CopyFrom(&source);
    // One count for the source and one for the copy, so either can let go without taking the skin
    // from the other.
    EXPECT_EQ(skin->m_useCount, 2);
    EXPECT_EQ(copy.GetSkinName(), std::string("mix"));
    EXPECT_EQ(copy.CustomAttachmentCount(), 1);
    EXPECT_EQ(copy.GetSlotAttachmentName("hand"), std::string("patch"));
    EXPECT_NE(Slot(copy, "hand")->attachment, Slot(source, "hand")->attachment) << "each holds its own";
}

TEST_F(SkeletonSkins, ReplacingAShownAttachmentShowsTheNewOneAtOnceAndDestroyingItEmptiesTheSlot)
{
    CSkeletonInstance s(Data());
    const CSprite* gem = Sprite_Data(kGemSprite);
    ASSERT_TRUE(s.CreateAttachmentFromSprite("patch", gem, 0, 16, 16, 1, 1, 0, 0xFFFFFF, 1, false));
    s.SetSlotAttachment("hand", "patch", false);
    EXPECT_EQ(s.GetSlotAttachmentName("hand"), std::string("patch"));

    // With the last argument false a name already taken is a script error, and the attachment made
    // first stays the only one.
    const std::string error =
        ScriptErrorOf([&] { s.CreateAttachmentFromSprite("patch", gem, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1, false); });
    EXPECT_EQ(error, "Custom attachment with name 'patch' already exists");
    EXPECT_EQ(s.CustomAttachmentCount(), 1);

    // The slot is showing the old attachment at this moment, so it has to be turned to the new
    // one, or it would go on pointing at what was replaced. Scales of 2 and 3 tell new from old
    // and x from y.
    ASSERT_TRUE(s.CreateAttachmentFromSprite("patch", gem, 0, 0, 0, 2, 3, 0, 0xFFFFFF, 1, true));
    const auto* shown = static_cast<const spRegionAttachment*>(Slot(s, "hand")->attachment);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->scaleX, 2);
    EXPECT_EQ(shown->scaleY, 3);
    EXPECT_EQ(s.CustomAttachmentCount(), 1);

    // Destroying also empties the slot that shows the attachment. The name is then free, so a
    // second call finds nothing and answers false.
    EXPECT_TRUE(s.DestroyAttachment("patch"));
    EXPECT_EQ(Slot(s, "hand")->attachment, nullptr);
    EXPECT_EQ(s.CustomAttachmentCount(), 0);
    EXPECT_FALSE(s.DestroyAttachment("patch"));
    EXPECT_EQ(s.FindAttachment("hand", "patch", false), nullptr);
    EXPECT_STREQ(s.FindAttachment("hand", "fist", false), "fist");
    EXPECT_EQ(s.FindAttachment("hand", "fist", true), nullptr) << "only custom ones";
}

TEST_F(SkeletonSkins, ASpriteFrameIsCentredAtItsOriginFromTheBoneOnItsOwnPage)
{
    CSkeletonInstance s(Data());
    const CSprite* gem = Sprite_Data(kGemSprite);
    ASSERT_TRUE(s.CreateAttachmentFromSprite("patch", gem, 0, float(gem->xoffset), float(gem->yoffset), 1, 1, 0,
                                             0x0000FF, 0.5f, false));
    s.SetSlotAttachment("body", "patch", true);
    spSlot* body = Slot(s, "body");
    auto* region = static_cast<spRegionAttachment*>(body->attachment);
    ASSERT_NE(region, nullptr);
    // The bone's world position, which both the corners and the expected centre are taken from, is
    // current only after this.
    spSkeleton_updateWorldTransform(s.Skeleton());
    float corners[8];
    // Fills four x, y pairs, so entries 0, 1 and 4, 5 are opposite corners. Their mean is the
    // centre and their difference the size: with the bone at 0, corners at 8 and 24 give centre 16
    // and size 16.
    spRegionAttachment_computeWorldVertices(region, body->bone, corners, 0, 2);
    EXPECT_FLOAT_EQ((corners[0] + corners[4]) / 2, body->bone->worldX + 16);
    EXPECT_FLOAT_EQ((corners[1] + corners[5]) / 2, body->bone->worldY + 16);
    EXPECT_FLOAT_EQ(corners[4] - corners[0], 16) << "the frame's size";
    // The whole 16 x 16 page, red at half alpha.
    EXPECT_FLOAT_EQ(region->region->u2 - region->region->u, 1);
    // Red is the low byte of the colour, so 0x0000FF must give r = 1 and b = 0; channels taken in
    // the other order would show here.
    EXPECT_FLOAT_EQ(region->color.r, 1);
    EXPECT_FLOAT_EQ(region->color.b, 0);
    EXPECT_FLOAT_EQ(region->color.a, 0.5f);
    const int32_t page = gem->FrameEntry(0)->page;
    const auto* texture = static_cast<const SkeletonPageTexture*>(region->region->page->rendererObject);
    EXPECT_EQ(texture->PageId(), page);
    // Marks the page as the sprite's and not the attachment's, so destroying the attachment must
    // leave the page loaded, as the last check shows.
    EXPECT_TRUE(texture->borrowed);

    EXPECT_TRUE(s.DestroyAttachment("patch"));
    EXPECT_NE(GR_Texture_GetRow(page), nullptr) << "the sprite keeps its page";
}

TEST_F(SkeletonSkins, SlotColoursAreClampedAndReadBackWithAnOpaqueAlphaByte)
{
    CSkeletonInstance s(Data());
    EXPECT_EQ(s.GetSlotColour("body"), 4294967295u) << "white";
    const struct {
        const char* slot;
        uint32_t colour;
        float alpha;
        // The top byte is FF whatever the alpha: 4278190335 is 0xFF0000FF, the colour 0x0000FF
        // under an opaque byte, though the slot's alpha is 0.5. An alpha of 2 is held to 1, and an
        // unknown slot reads as opaque white.
        uint32_t read;
        float readAlpha;
    } cases[] = {
        {"body", 0x0000FF, 0.5f, 4278190335u, 0.5f},
        {"hand", 0x80FF00, 2.0f, 0xFF80FF00u, 1.0f},
        {"nowhere", 0x000000, 0.0f, 0xFFFFFFFFu, 1.0f},
    };
    for (const auto& c : cases) {
        s.SetSlotColour(c.slot, c.colour);
        s.SetSlotAlpha(c.slot, c.alpha);
        EXPECT_EQ(s.GetSlotColour(c.slot), c.read) << c.slot;
        EXPECT_FLOAT_EQ(s.GetSlotAlpha(c.slot), c.readAlpha) << c.slot;
    }
    // "body" was written first, so a later write that landed in the wrong slot would be seen here.
    EXPECT_EQ(s.GetSlotColour("body"), 4278190335u) << "the others left it alone";
}

TEST_F(SkeletonSkins, BoneDataAndStateNameTheParentOnlyWhereThereIsOne)
{
    CSkeletonInstance s(Data());
    spSkeleton_updateWorldTransform(s.Skeleton());
    const int32_t map = DsMap_CreateFromPairs(1, "kept", 1.0, nullptr);
    ASSERT_TRUE(s.GetBoneData("root", map));
    std::map<std::string, std::string> entries = Entries(map);
    EXPECT_EQ(entries.count("kept"), 0u) << "the map is cleared first";
    EXPECT_EQ(entries["parent"], "");
    ASSERT_TRUE(s.GetBoneData("arm", map));
    EXPECT_EQ(Entries(map)["parent"], "root");
    EXPECT_FLOAT_EQ(Value(map, "length"), 10);

    ASSERT_TRUE(s.GetBoneState(Hero(), "root", map));
    // The map still held the arm's "parent" from the call before, so the key being absent shows
    // that the state call clears the map too. Bone data, in contrast, gives the root an empty
    // text.
    EXPECT_EQ(Entries(map).count("parent"), 0u);
    EXPECT_FLOAT_EQ(Value(map, "worldX"), 100) << "room coordinates";
    ASSERT_TRUE(s.GetBoneState(Hero(), "arm", map));
    EXPECT_EQ(Entries(map)["parent"], "root");

    Put(map, "length", 30);
    EXPECT_TRUE(s.SetBoneData("arm", map));
    // The length is a value of the bone's setup data and not of its pose, hence the step through
    // data.
    EXPECT_FLOAT_EQ(spSkeleton_findBone(s.Skeleton(), "arm")->data->length, 30);
    // An unknown bone or map changes nothing.
    const std::map<std::string, std::string> before = Entries(map);
    EXPECT_FALSE(s.GetBoneData("nowhere", map));
    EXPECT_FALSE(s.GetBoneState(Hero(), "nowhere", map));
    EXPECT_FALSE(s.SetBoneState(Hero(), "nowhere", map));
    EXPECT_FALSE(s.GetBoneData("arm", 99999));
    EXPECT_EQ(Entries(map), before);
    DsMap_Destroy(map);
}

// With the world point as read, the map's local x applies; with a moved one the local position is solved from it,
// so that the bone's room position reads back as asked.
void CheckSetBoneState(const CSkeletonSprite* data, CInstance* hero, const char* name, float angle, float rootX)
{
    SCOPED_TRACE(std::string(name) + " at " + std::to_string(angle));
    CSkeletonInstance s(data);
    // A shifted root and a turned arm make local and world values differ, so mixing up the two
    // spaces cannot go unnoticed.
    spSkeleton_findBone(s.Skeleton(), "root")->x = rootX;
    spSkeleton_findBone(s.Skeleton(), "arm")->rotation = 30;
    spSkeleton_updateWorldTransform(s.Skeleton());
    // The instance's angle turns the skeleton in the room, so the way from a room point back to a
    // local one has to undo it.
    hero->i_imageangle = angle;
    const int32_t map = DsMap_CreateFromPairs(0);
    ASSERT_TRUE(s.GetBoneState(hero, name, map));
    spBone* bone = spSkeleton_findBone(s.Skeleton(), name);

    // worldX and worldY stay as GetBoneState wrote them, which is what lets the local x count.
    SkeletonSkins::Put(map, "x", 5);
    ASSERT_TRUE(s.SetBoneState(hero, name, map));
    EXPECT_FLOAT_EQ(bone->x, 5);
    spSkeleton_updateWorldTransform(s.Skeleton());

    ASSERT_TRUE(s.GetBoneState(hero, name, map));
    // The two shifts differ in size and sign, so swapped or mirrored axes cannot give the right
    // point.
    const float worldX = SkeletonSkins::Value(map, "worldX") + 10, worldY = SkeletonSkins::Value(map, "worldY") - 4;
    SkeletonSkins::Put(map, "worldX", worldX);
    SkeletonSkins::Put(map, "worldY", worldY);
    // A decoy: once the world point has moved, the local x in the map must be ignored.
    SkeletonSkins::Put(map, "x", 77);
    ASSERT_TRUE(s.SetBoneState(hero, name, map));
    EXPECT_NE(bone->x, 77);
    spSkeleton_updateWorldTransform(s.Skeleton());
    ASSERT_TRUE(s.GetBoneState(hero, name, map));
    EXPECT_NEAR(SkeletonSkins::Value(map, "worldX"), worldX, 1e-3);
    EXPECT_NEAR(SkeletonSkins::Value(map, "worldY"), worldY, 1e-3);
    DsMap_Destroy(map);
    // The hero is shared by the calls of one test, so its angle is put back for the next.
    hero->i_imageangle = 0;
}

TEST_F(SkeletonSkins, SetBoneStateUsesTheLocalValuesUnlessTheWorldPointMoved)
{
    for (float angle : {0.0f, 90.0f})
        CheckSetBoneState(Data(), Hero(), "arm", angle, 0);
}

// Solved in the bone's own space, a root bone away from the origin would land at the distance moved, not the point.
TEST_F(SkeletonSkins, DepartureARootBoneIsPlacedAtTheWorldPointThroughTheSkeletonNotItsOwnSpace)
{
    // At angle 0 the first part leaves the root at local x 5, room x 105. The point asked for is
    // 115, so the local x must become 15; the distance moved alone would give 10.
    for (float angle : {0.0f, 30.0f})
        CheckSetBoneState(Data(), Hero(), "root", angle, 3);
}

} // namespace
