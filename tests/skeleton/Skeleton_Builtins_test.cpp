// The skeleton built-ins as scripts call them on the fixture's hero (a skeleton sprite) and on a gem (a bitmap sprite):
// the fallbacks on an instance that is not skeletal, animation changes and track positions, slot colours, the sprite
// lists, attachments by name, by -1 and by sprite, skin structs, and bad slot and bone names.
#include "SkeletonGame.h"

#include "assets/CSprite.h"
#include "assets/Sprite_Table.h"
#include "data/CDS_List.h"
#include "data/CDS_Map.h"
#include "data/DS_Ids.h"
#include "objects/CInstance.h"
#include "objects/Instance_Hooks.h"
#include "skeleton/CSkeletonInstance.h"
#include "skeleton/CSkeletonSkin.h"
#include "support/BuiltinCaller.h"
#include "support/EngineHarness.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

// SetUp runs one room with a skeletal instance and a bitmap one and makes the skeletal one self,
// the instance that built-ins are called for. Tests build arguments with Num, Str, SpriteRef and
// DsRef, pass them through Run, Answer or TextOf, and compare the result or the error text. The
// argument values are owned by the fixture until the test ends, so their pointers can sit in
// tables and be used again. A test that needs another caller reassigns self first.
constexpr int32_t kSkeletalId = 100001;
constexpr int32_t kBitmapId = 100002;
// Build writes the skeleton sprite first and the gem right after it, which fixes these two
// indices; withGem must be set for the second to exist.
constexpr int32_t kHeroSprite = 0;
constexpr int32_t kGemSpriteIndex = 1;

// The engine is a base before the caller, so that the results the caller keeps go while the game still lives.
struct SkeletonEngine {
    EngineHarness m_engine{framegame::Link};
};

// C++ destroys a class's own members first and then its bases in reverse order. The kept arguments
// therefore go first, then BuiltinCaller with its last result, and the engine last. Changing the
// order of the bases would release values after the game is gone.
class SkeletonBuiltins : public testing::Test, public SkeletonEngine, public BuiltinCaller {
protected:
    void SetUp() override
    {
        framegame::Reset();
        datafile::ObjectRecord hero = framegame::Object("obj_hero", {});
        hero.sprite = kHeroSprite;
        datafile::ObjectRecord gem = framegame::Object("obj_gem", {});
        gem.sprite = kGemSpriteIndex;
        skeletongame::Game game;
        game.withGem = true;
        game.objects = {hero, gem};
        game.rooms = {framegame::Room("rm_skeleton", {framegame::At(0, kSkeletalId, 100, 100),
                                                      framegame::At(1, kBitmapId, 50, 50)})};
        // A fatal failure in SetUp stops gtest from running the test body, so the tests can use
        // Hero() and Gem() without checking that the game started.
        ASSERT_TRUE(m_engine.Start(skeletongame::Build(game))) << m_engine.Log();
        self = Hero();
    }

    static CInstance* Hero() { return Instance_FindById(kSkeletalId); }
    static CInstance* Gem() { return Instance_FindById(kBitmapId); }

    // Arguments as compiled code lends them, each value released with the test.
    RValue* Num(double number) { return Keep(Number(number)); }
    RValue* Str(const char* text) { return Keep(String(text)); }
    RValue* SpriteRef(int32_t index)
    {
        RValue v;
        Sprite_SetRefResult(&v, index);
        return Keep(std::move(v));
    }
    RValue* DsRef(int32_t type, int32_t id) { return Keep(Ref(type, id)); }
    // The reference is to the caller's last result, so copy whatever must outlive another call, as
    // the skin test does.
    const RValue& Run(const char* name, const std::vector<RValue*>& values)
    {
        std::vector<RValue> args(values.size());
        // The values are lent, not copied: the bytes go across without taking a new hold on
        // strings or arrays, and the entries of args must not be freed. Ownership stays with the
        // kept originals.
        for (size_t i = 0; i < values.size(); ++i)
            std::memcpy(static_cast<void*>(&args[i]), values[i], sizeof(RValue));
        CallWith(name, args.data(), int(args.size()));
        return LastResult();
    }
    double Answer(const char* name, const std::vector<RValue*>& values)
    {
        const RValue& result = Run(name, values);
        // Anything but a number or a bool becomes NaN, which equals nothing, so a wrong kind of
        // result fails the comparison instead of passing by its raw payload.
        return result.Kind() == VALUE_NUMBER || result.Kind() == VALUE_BOOL ? result.val : NAN;
    }
    std::string TextOf(const char* name, const std::vector<RValue*>& values) { return Text(Run(name, values)); }

    static int32_t NewList()
    {
        // Held until the return, so the slot is allocated under the data structures' lock.
        DsMutexScope lock;
        return DsList_AllocSlot(new CDS_List());
    }
    // The list's elements: strings as they are, numbers (map ids) as the map's "name" and "attachment".
    static std::vector<std::string> Elements(int32_t id)
    {
        std::vector<std::string> elements;
        CDS_List* list = DsList_Get(id);
        for (int32_t i = 0; i < list->Size(); ++i) {
            const RValue* value = list->GetValue(i);
            if (value->Kind() == VALUE_STRING) {
                elements.push_back(Text(value));
                continue;
            }
            // The number is a map's id. A map holding "body" and "head" comes out as "body:head".
            // Both keys must be present, since the result of Find is dereferenced directly.
            const CDS_Map* map = DsMap_Get(int32_t(value->val));
            RValueLocal name, attachment;
            RValue_InitString(&name.v, "name");
            RValue_InitString(&attachment.v, "attachment");
            elements.push_back(Text(map->Find(&name.v)->value) + ":" + Text(map->Find(&attachment.v)->value));
        }
        return elements;
    }

private:
    // Stores a copy that the fixture owns and then frees the one passed in, so callers must not
    // use or free their own value afterwards.
    RValue* Keep(RValue&& value)
    {
        m_kept.emplace_back(&value);
        RValue_Free(&value);
        return &m_kept.back().v;
    }
    // A deque and not a vector, because Keep hands out pointers to its elements: growing a deque
    // at the end leaves them valid, while a growing vector would move them.
    std::deque<RValueLocal> m_kept;
};

TEST_F(SkeletonBuiltins, OnAnInstanceThatIsNotSkeletalSetAnimationAnswers0AndTheOtherSettersMinus1)
{
    // From here the built-ins run for the bitmap instance.
    self = Gem();
    const struct {
        const char* name;
        std::vector<RValue*> args;
        double answer;
    } cases[] = {
        {"skeleton_animation_set", {Str("walk")}, 0},
        {"skeleton_animation_set_ext", {Str("walk"), Num(1)}, -1},
        {"skeleton_animation_mix", {Str("walk"), Str("idle"), Num(0.5)}, -1},
        {"skeleton_skin_set", {Str("armour")}, -1},
        {"skeleton_attachment_set", {Str("hand"), Num(-1)}, -1},
        {"skeleton_attachment_create", {Str("p"), SpriteRef(1), Num(0), Num(0), Num(0), Num(1), Num(1), Num(0)}, -1},
        {"skeleton_slot_colour_set", {Str("body"), Num(255), Num(1)}, -1},
        {"skeleton_bone_data_set", {Str("arm"), Num(0)}, -1},
        {"skeleton_bone_state_set", {Str("arm"), Num(0)}, -1},
        {"skeleton_animation_get_frame", {Num(0)}, -1},
        {"skeleton_animation_get_position", {Num(0)}, -1},
        {"skeleton_slot_colour_get", {Str("body")}, -1},
        {"skeleton_animation_get_duration", {Str("walk")}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Answer(c.name, c.args), c.answer) << c.name;
        // The fallback is silent: the script gets its answer and no error is raised.
        EXPECT_EQ(error, "") << c.name;
    }
    EXPECT_EQ(TextOf("skeleton_animation_get", {}), "");
    // None of the calls gave the bitmap instance a skeleton.
    EXPECT_EQ(Gem()->m_pSkeleton, nullptr);
    // With no instance at all there is no fallback answer, and the call raises an error.
    self = nullptr;
    Run("skeleton_animation_set", {Str("walk")});
    EXPECT_EQ(error, "skeleton_animation_set() must be called in an instance context");
}

TEST_F(SkeletonBuiltins, AnUnknownAnimationRestartsTheClockAndAnswers1)
{
    EXPECT_EQ(Answer("skeleton_animation_set", {Str("wave")}), 1);
    EXPECT_EQ(TextOf("skeleton_animation_get", {}), "wave");
    // Values other than 0, so that the reset checked below can be seen.
    Hero()->i_imageindex = 5;
    Hero()->m_wrappedFrames = 3;
    EXPECT_EQ(Answer("skeleton_animation_set", {Str("no such animation")}), 1);
    EXPECT_EQ(Hero()->i_imageindex, 0);
    EXPECT_EQ(Hero()->m_wrappedFrames, 0);
    EXPECT_EQ(TextOf("skeleton_animation_get", {}), "wave") << "nothing else changed";
    // Track 1 gets "idle" with looping off, through the last argument. Track 0 keeps looping, so
    // the setting belongs to the track.
    EXPECT_EQ(Answer("skeleton_animation_set_ext", {Str("idle"), Num(1), Num(0)}), 1);
    EXPECT_EQ(TextOf("skeleton_animation_get_ext", {Num(1)}), "idle");
    EXPECT_EQ(Answer("skeleton_animation_is_looping", {Num(1)}), 0);
    EXPECT_EQ(Answer("skeleton_animation_is_looping", {Num(0)}), 1);
}

TEST_F(SkeletonBuiltins, PositionsAreFractionsOfTheAnimationAtTheGameSpeed)
{
    // "walk" lasts 1 s: 60 frames at the game's 60.
    EXPECT_EQ(Answer("skeleton_animation_set_frame", {Num(0), Num(30)}), 0);
    // Frame 30 of 60 is half way. The count follows the game speed of 60, not the sprite's own 10
    // frames per second.
    EXPECT_DOUBLE_EQ(Answer("skeleton_animation_get_position", {Num(0)}), 0.5);
    // Only the fraction of the position counts, and frames are cut to whole numbers: 1.25 gives
    // 0.25 * 60 = 15, -0.25 wraps to 0.75 and gives 45, 0.999 gives 59.94 and so 59, and 2 wraps
    // to 0.
    const struct {
        double position, frame;
    } cases[] = {{1.25, 15}, {-0.25, 45}, {0.999, 59}, {2, 0}};
    for (const auto& c : cases) {
        Run("skeleton_animation_set_position", {Num(0), Num(c.position)});
        EXPECT_EQ(Answer("skeleton_animation_get_frame", {Num(0)}), c.frame) << c.position;
    }
    EXPECT_EQ(Answer("skeleton_animation_get_frames", {Str("wave")}), 30);
    EXPECT_EQ(Answer("skeleton_animation_get_position", {Num(3)}), -1) << "an empty track";
    // The keys at 0.25 s and 0.5 s, times 60. An animation without the event answers an array
    // holding a single -1, not an empty one.
    EXPECT_EQ(ArrayNumbers(Run("skeleton_animation_get_event_frames", {Str("walk"), Str("step")})),
              (std::vector<double>{15, 30}));
    EXPECT_EQ(ArrayNumbers(Run("skeleton_animation_get_event_frames", {Str("idle"), Str("step")})),
              (std::vector<double>{-1}));
}

TEST_F(SkeletonBuiltins, SlotColoursReadBackAsUnsignedWords)
{
    // All 32 bits set. Read as a signed word this would be -1, the same as the answer for an
    // instance that is not skeletal.
    EXPECT_EQ(Answer("skeleton_slot_colour_get", {Str("body")}), 4294967295.0) << "white";
    EXPECT_EQ(Answer("skeleton_slot_color_set", {Str("body"), Num(0x0000FF), Num(0.5)}), 1);
    // This is 0xFF0000FF: the colour 0x0000FF under a top byte of FF. The alpha of 0.5 does not
    // show in it and is read through skeleton_slot_alpha_get.
    EXPECT_EQ(Answer("skeleton_slot_colour_get", {Str("body")}), 4278190335.0);
    EXPECT_EQ(Answer("skeleton_slot_alpha_get", {Str("body")}), 0.5);
}

TEST_F(SkeletonBuiltins, BadSlotAndBoneNamesGetTheirAnswersAndChangeNothing)
{
    // One pair, "x" to 7, put there so that a failed bone call that touched the map would be
    // noticed.
    const int32_t map = DsMap_CreateFromPairs(1, "x", 7.0, nullptr);
    RValue* mapRef = DsRef(REFTYPE_DS_MAP, map);
    // Slot and attachment setters answer 1 even when the name is unknown, so a script cannot tell
    // from the result that nothing happened. The bone calls answer 0, also for a known bone with a
    // map id that does not exist.
    const struct {
        const char* name;
        std::vector<RValue*> args;
        double answer;
    } cases[] = {
        {"skeleton_slot_colour_set", {Str("nowhere"), Num(0), Num(0)}, 1},
        {"skeleton_slot_colour_get", {Str("nowhere")}, 4294967295.0},
        {"skeleton_slot_alpha_get", {Str("nowhere")}, 1},
        {"skeleton_attachment_set", {Str("nowhere"), Str("fist")}, 1},
        {"skeleton_attachment_set", {Str("hand"), Str("no such attachment")}, 1},
        {"skeleton_bone_data_get", {Str("nowhere"), mapRef}, 0},
        {"skeleton_bone_data_set", {Str("nowhere"), mapRef}, 0},
        {"skeleton_bone_state_get", {Str("nowhere"), mapRef}, 0},
        {"skeleton_bone_state_set", {Str("nowhere"), mapRef}, 0},
        {"skeleton_bone_data_get", {Str("arm"), DsRef(REFTYPE_DS_MAP, 9999)}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Answer(c.name, c.args), c.answer) << c.name;
    }
    EXPECT_EQ(TextOf("skeleton_attachment_get", {Str("nowhere")}), "");
    EXPECT_EQ(TextOf("skeleton_attachment_get", {Str("hand")}), "fist");
    EXPECT_EQ(Answer("skeleton_slot_colour_get", {Str("body")}), 4294967295.0);
    EXPECT_EQ(DsMap_Get(map)->Find(Str("x"))->value.val, 7);
    // The same map works with a real bone, so the zeros above came from the bad names and not from
    // the map.
    EXPECT_EQ(Answer("skeleton_bone_data_get", {Str("arm"), mapRef}), 1);
    DsMap_Destroy(map);
}

TEST_F(SkeletonBuiltins, SpriteListsFillAListInDataOrder)
{
    const struct {
        const char* name;
        std::vector<std::string> elements;
    } cases[] = {
        {"skeleton_animation_list", {"walk", "idle", "wave"}},
        {"skeleton_bone_list", {"root", "arm"}},
        {"skeleton_skin_list", {"default", "armour"}},
        {"skeleton_slot_list", {"body", "hand"}},
        {"skeleton_slot_data", {"body:head", "hand:fist"}},
    };
    for (const auto& c : cases) {
        const int32_t list = NewList();
        // The answer does not tell whether the list was filled: four of these calls return -1 and
        // still fill it, and only skeleton_slot_data returns 1.
        EXPECT_EQ(Answer(c.name, {SpriteRef(kHeroSprite), DsRef(REFTYPE_DS_LIST, list)}),
                  std::string(c.name) == "skeleton_slot_data" ? 1 : -1)
            << c.name;
        EXPECT_EQ(Elements(list), c.elements) << c.name;
    }
    // Emptying the slot separates the two views: skeleton_slot_data_instance reads what the
    // instance shows now, so "hand" is listed as "(none)" instead of the "fist" it starts with.
    Run("skeleton_attachment_set", {Str("hand"), Num(-1)});
    const int32_t shown = NewList();
    EXPECT_EQ(Answer("skeleton_slot_data_instance", {DsRef(REFTYPE_DS_LIST, shown)}), 1);
    EXPECT_EQ(Elements(shown), (std::vector<std::string>{"body:head", "hand:(none)"}));

    const int32_t list = NewList();
    Run("skeleton_animation_list", {SpriteRef(kGemSpriteIndex), DsRef(REFTYPE_DS_LIST, list)});
    EXPECT_EQ(error, "skeleton_animation_list: Sprite is not a Skeleton");
    Run("skeleton_slot_data", {SpriteRef(kGemSpriteIndex), DsRef(REFTYPE_DS_LIST, list)});
    // The expected text begins with skeleton_slot_map, not with the name of the built-in called.
    EXPECT_EQ(error, "skeleton_slot_map: Sprite is not a Skeleton");
    Run("skeleton_bone_list", {SpriteRef(kHeroSprite), DsRef(REFTYPE_DS_LIST, 9999)});
    EXPECT_EQ(error, "Data structure with index does not exist.");
}

TEST_F(SkeletonBuiltins, AttachmentSetEmptiesWithMinus1AndMakesOneAttachmentPerSprite)
{
    EXPECT_EQ(Answer("skeleton_attachment_set", {Str("hand"), Num(-1)}), 1);
    EXPECT_EQ(TextOf("skeleton_attachment_get", {Str("hand")}), "");
    // The attachment made from a sprite takes the sprite's name, and the second pass finds it
    // there: the count stays at 1 instead of growing with each call.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Answer("skeleton_attachment_set", {Str("hand"), SpriteRef(kGemSpriteIndex)}), 1);
        EXPECT_EQ(TextOf("skeleton_attachment_get", {Str("hand")}), "spr_gem");
        EXPECT_EQ(Hero()->GetSkeletonInstance()->CustomAttachmentCount(), 1);
    }
    EXPECT_EQ(Answer("skeleton_attachment_exists", {Str("spr_gem")}), 1);
    EXPECT_EQ(Answer("skeleton_attachment_set", {Str("hand"), Str("fist")}), 1);
    EXPECT_EQ(TextOf("skeleton_attachment_get", {Str("hand")}), "fist");

    RValue* gem = SpriteRef(kGemSpriteIndex);
    // One argument list serves all the variants: name, sprite, frame, offset, scale, angle, then
    // colour and alpha.
    const auto create = [&](const char* name, RValue* sprite, double frame) {
        return Answer(name, {Str("cut"), sprite, Num(frame), Num(0), Num(0), Num(1), Num(1), Num(0), Num(0xFF), Num(1)});
    };
    EXPECT_EQ(create("skeleton_attachment_create", SpriteRef(kHeroSprite), 0), -1) << "not a bitmap";
    // A negative frame is refused. Neither refusal leaves a "cut" behind, or the create on the
    // next line would meet a name already taken.
    EXPECT_EQ(create("skeleton_attachment_create", gem, -1), -1);
    EXPECT_EQ(create("skeleton_attachment_create_colour", gem, 0), 1);
    // Replacing works on a name in use, where creating raises the error checked below. Frame 3 is
    // accepted although the gem has a single frame.
    EXPECT_EQ(create("skeleton_attachment_replace_color", gem, 3), 1);
    create("skeleton_attachment_create", gem, 0);
    EXPECT_EQ(error, "Custom attachment with name 'cut' already exists");
    Run("skeleton_attachment_destroy", {Str("cut")});
    EXPECT_EQ(Answer("skeleton_attachment_exists", {Str("cut")}), 0);
}

TEST_F(SkeletonBuiltins, SkinStructsAreMadeFromNamedSkinsAndWornWhenSet)
{
    // The array itself is accepted and its first element is not, so the message gives the
    // element's index; the plain number after it fails one check earlier, as no array at all.
    ScriptArray numbers({1});
    Run("skeleton_skin_create", {Str("mix"), &numbers.v()});
    EXPECT_EQ(error, "skeleton_skin_create argument 2 [array element 0] incorrect type (number) expecting a String");
    Run("skeleton_skin_create", {Str("mix"), Num(3)});
    EXPECT_EQ(error, "skeleton_skin_create argument 2 incorrect type (number) expecting an Array");

    RValueLocal names;
    // Each element is given as a number and a text; where there is a text, the 0.0 beside it goes
    // unused.
    Array_FromRealsOrStrings(&names.v, 2, 0.0, "default", 0.0, "armour");
    // Copied out of the caller's last result, because the calls below replace that result while
    // the skin is still needed.
    RValueLocal skin(&Run("skeleton_skin_create", {Str("mix"), &names.v}));
    ASSERT_NE(SkeletonSkin_FromValue(&skin.v), nullptr);
    // The -1 does not mean failure here: the next line shows that the struct's skin is worn.
    // Setting a skin by name answers 1.
    EXPECT_EQ(Answer("skeleton_skin_set", {&skin.v}), -1) << "a struct leaves the first answer";
    EXPECT_EQ(TextOf("skeleton_skin_get", {}), "mix");
    EXPECT_EQ(Answer("skeleton_skin_set", {Str("armour")}), 1);
    EXPECT_EQ(TextOf("skeleton_skin_get", {}), "armour");
}

} // namespace
