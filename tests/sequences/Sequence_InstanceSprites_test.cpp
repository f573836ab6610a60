// Instances whose sprites play by sequences of their own, through frames of the running engine: image_index follows
// the sequence's frames track by its play mode, a wrap raises Animation End, an image_index the game sets moves the
// head onto that frame without raising anything, and the sprite's message keys reach the Broadcast Message event
// after the step.
#include "FrameGame.h"

#include "data/CDS_Map.h"
#include "data/DS_Ids.h"
#include "objects/CInstance.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_Manager.h"
#include "script/Event_Numbers.h"
#include "sequences/Sequence_Events.h"
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

constexpr int32_t kActor = 100001;

// A sprite of four frames whose sequence shows them in the order 0, 1, 3, 2 at positions 0 to 3, each key one frame
// long, in a sequence of length 4 that moves one position a game frame in the play mode; message keys as given.
datafile::SpriteEntry SequenceSprite(int32_t loopmode, std::vector<datafile::SequenceEventKeyframe> messages = {})
{
    datafile::SequenceRecord frames;
    frames.length = 4;
    frames.loopmode = loopmode;
    frames.playbackSpeed = 1;
    frames.playbackSpeedType = 1;
    frames.messageKeyframes = std::move(messages);
    datafile::SequenceTrackRecord track;
    track.type = 13;
    const int32_t shown[] = {0, 1, 3, 2};
    for (int32_t at = 0; at < 4; ++at) {
        datafile::SequenceKeyframeRecord key;
        key.frame = float(at);
        key.length = 1;
        key.channels = {datafile::SequenceKeyRecord{}};
        key.channels[0].index = shown[at];
        track.keyframes.push_back(key);
    }
    frames.tracks = {track};
    datafile::SpriteEntry sprite = framegame::MaskedSprite("spr_sequenced", 0, {{"##", "##"}}, 4);
    sprite.version = 2;
    sprite.sequence = frames;
    return sprite;
}

datafile::SequenceEventKeyframe Message(float frame, const char* text)
{
    datafile::SequenceEventKeyframe key;
    key.frame = frame;
    key.length = 1;
    key.messages = {{0, {text}}};
    return key;
}

// A text or number of the event_data map being raised, as a text ("" when missing).
std::string EventData(const char* name)
{
    const CDS_Map* map = DsMap_Get(Sequence_EventData());
    RValue key;
    RValue_InitString(&key, name);
    const CDS_Map::Node* node = map ? map->Find(&key) : nullptr;
    RValue_Free(&key);
    if (!node)
        return "";
    if (node->value.Kind() == VALUE_STRING)
        return node->value.str && node->value.str->text ? node->value.str->text : "";
    return std::to_string(int64_t(node->value.val));
}

class InstanceSprites : public testing::Test {
protected:
    void SetUp() override { framegame::Reset(); }

    // The actor (100001) showing the sprite; it logs its Step, its Animation End and, for each broadcast, the
    // event's type, element and message.
    void Start(const datafile::SpriteEntry& sprite)
    {
        framegame::Game game;
        game.sprites = {sprite};
        datafile::ObjectRecord actor = framegame::Object(
            "obj_actor", {{EVENT_STEP, 0, framegame::Row("step")},
                          {EVENT_OTHER, OTHER_ANIMATION_END, framegame::Row("end")},
                          {EVENT_OTHER, OTHER_BROADCAST_MESSAGE, framegame::Row("heard", [this](ZZObjectBase*) {
                               m_heard.push_back(EventData("event_type") + " " + EventData("element_id") + " " +
                                                 EventData("message"));
                           })}});
        actor.sprite = 0;
        game.objects = {actor};
        game.rooms = {framegame::Room("rm_actor", {framegame::Placed(0, kActor)})};
        ASSERT_TRUE(m_engine.Start(framegame::Build(game))) << m_engine.Log();
        m_actor = Instance_FindById(kActor);
        ASSERT_NE(m_actor, nullptr);
    }

    // One frame; whether it raised the actor's Animation End.
    bool Frame()
    {
        framegame::g_log.clear();
        EngineHarness::StepFrames(1);
        return !framegame::Only({"end"}).empty();
    }

    EngineHarness m_engine{framegame::Link};
    CInstance* m_actor = nullptr;
    std::vector<std::string> m_heard;
};

TEST_F(InstanceSprites, ImageIndexFollowsTheFramesTrackByThePlayModeAndAWrapEndsTheAnimation)
{
    const struct {
        const char* mode;
        int32_t loopmode;
        std::vector<float> positions, images;
        std::vector<int> ends; // the frames (from 1) that raised Animation End
    } cases[] = {
        {"loop", 1, {1, 2, 3, 0, 1, 2}, {1, 3, 2, 0, 1, 3}, {4}},
        // The head turns on the end, where no key lies; and again past the start.
        {"ping-pong", 2, {1, 2, 3, 4, 3, 2, 1, 0, 1, 2}, {1, 3, 2, -1, 2, 3, 1, 0, 1, 3}, {4, 9}},
    };
    for (const auto& c : cases) {
        framegame::Reset();
        Start(SequenceSprite(c.loopmode));
        std::vector<float> positions, images;
        std::vector<int> ends;
        for (size_t frame = 1; frame <= c.positions.size(); ++frame) {
            if (Frame())
                ends.push_back(int(frame));
            positions.push_back(m_actor->i_sequencePos);
            images.push_back(m_actor->i_imageindex);
        }
        EXPECT_EQ(positions, c.positions) << c.mode;
        EXPECT_EQ(images, c.images) << c.mode;
        EXPECT_EQ(ends, c.ends) << c.mode;
        m_engine.Shutdown();
    }
}

TEST_F(InstanceSprites, TheSpritesMessageKeysReachTheBroadcastEventAfterTheStep)
{
    Start(SequenceSprite(1, {Message(2, "spark")}));
    const CLayerElement* element = Layer_GetInstanceElement(Room_GetCurrent(), kActor);
    ASSERT_NE(element, nullptr);
    Frame();
    Frame();
    EXPECT_TRUE(m_heard.empty()) << "the head has reached the key, not passed into it";
    Frame();
    EXPECT_EQ(framegame::g_log, (Log{"step@100001", "heard@100001"})) << "delivered after the step";
    EXPECT_EQ(m_heard, (std::vector<std::string>{"sprite event " + std::to_string(element->id) + " spark"}));
    Frame();
    EXPECT_EQ(m_heard.size(), 1u) << "once per pass of the head";
}

TEST_F(InstanceSprites, AnImageIndexSetByTheGameMovesTheHeadOntoThatFrameWithoutRaisingAnything)
{
    Start(SequenceSprite(1, {Message(2, "spark")}));
    Frame();
    m_actor->i_imageindex = 3.5f; // image_index = 3.5: half into the fourth key
    EXPECT_TRUE(Frame()) << "from 3.5 the step wraps";
    EXPECT_FLOAT_EQ(m_actor->i_sequencePos, 0.5f);
    EXPECT_FLOAT_EQ(m_actor->i_imageindex, 0.5f);
    EXPECT_TRUE(m_heard.empty()) << "the jump from 1 to 3.5 passed the key at 2 quietly";
    m_actor->i_imageindex = INFINITY;
    Frame();
    EXPECT_FLOAT_EQ(m_actor->i_sequencePos, 1) << "an infinite image_index stands for the first key";
    m_actor->i_imagespeed = 0;
    EXPECT_FALSE(Frame());
    EXPECT_FLOAT_EQ(m_actor->i_sequencePos, 1) << "image_speed 0 holds the head";
}

} // namespace
