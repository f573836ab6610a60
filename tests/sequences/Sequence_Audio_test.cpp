// Audio tracks of playing sequences in the running engine, on the memory audio device: a key's sound starts from
// the offset the head has gone into it and stops when the head leaves it, restarts from the key's end when the head
// turns, and effect sub-tracks take the bus slots from 7 down, eight at most.
#include "SequenceDrawGame.h"
#include "SequenceElements.h"

#include "audio/Audio_BusStruct.h"
#include "audio/Audio_Interface.h"
#include "datafile/Chunk_Audio.h"
#include "datafile/WavWriter.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_Manager.h"
#include "sequences/Sequence_Audio.h"
#include "sequences/Sequence_Evaluate.h"
#include "sequences/Sequence_Manager.h"
#include "support/EngineHarness.h"
#include "support/ScriptErrors.h"

#include <gtest/gtest.h>

namespace {

using namespace seqdraw;

constexpr int32_t kRate = 48000;

// Two seconds of a quiet square wave.
std::vector<uint8_t> ToneWav()
{
    std::vector<int16_t> samples(size_t(2 * kRate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (i / 24) % 2 ? 3000 : -3000;
    return datafile::Wav_Pcm16(samples.data(), samples.size(), 1, kRate);
}

// Game speed 60, sound 0 "snd_tone", the sequences placed on one layer.
std::vector<uint8_t> AudioGame(const std::vector<std::optional<datafile::SequenceRecord>>& sequences)
{
    datafile::Writer w;
    datafile::Gen8 header;
    header.projectName = "SequenceAudio";
    header.gameSpeed = 60;
    header.roomOrder = {0};
    datafile::WriteGEN8(w, header);
    datafile::WriteSOND(w, {datafile::SoundEntry{"snd_tone", 101, "", 1.0f, 0, 0, 2.0f}});
    datafile::WriteAGRP(w, {datafile::AudioGroupEntry{"audiogroup_default", ""}});
    datafile::WriteAUDO(w, {ToneWav()});
    datafile::WriteSEQN(w, sequences);
    datafile::RoomLayerRecord assets;
    assets.name = "Assets";
    assets.id = 1;
    assets.type = datafile::ROOM_LAYER_ASSETS;
    assets.assets.sequences = std::vector<datafile::SequenceRecordData>{Placed(0, 0, 0)};
    datafile::RoomRecord room;
    room.name = "rm_audio";
    room.layers = {assets};
    datafile::WriteROOM(w, {room});
    datafile::WriteSTRG(w);
    return w.Finish();
}

datafile::SequenceTrackRecord AudioTrack(std::vector<datafile::SequenceTrackRecord> effects = {})
{
    datafile::SequenceKeyRecord key;
    key.sound = 0;
    return Track(2, {Key(10, 30, {key})}, std::move(effects));
}

datafile::SequenceTrackRecord Effect(int32_t subType)
{
    datafile::SequenceTrackRecord track = Track(19, {});
    track.subType = subType;
    return track;
}

CSequenceInstance* Playing()
{
    return seqtest::InstanceOf(0);
}

// Puts the head so that the next step (0.5 frames at 30 frames per second) lands on it.
int32_t VoiceAfterStepTo(float head, float direction = 1)
{
    Playing()->m_headPosition = head - 0.5f * direction;
    Playing()->m_headDirection = direction;
    EngineHarness::StepFrames(1);
    return Playing()->m_activeTracks->soundIndex;
}

class SequenceAudio : public testing::Test {
protected:
    void Start(const std::vector<std::optional<datafile::SequenceRecord>>& sequences)
    {
        ASSERT_TRUE(m_engine.Start(AudioGame(sequences))) << m_engine.Log();
    }

    EngineHarness m_engine;
};

TEST_F(SequenceAudio, AKeysSoundPlaysFromTheHeadsOffsetAndStopsWhenTheHeadLeaves)
{
    Start({Sequence("seq_sound", {AudioTrack()}, 30, 60)});
    EngineHarness::StepFrames(1);
    EXPECT_EQ(Playing()->m_activeTracks->soundIndex, -1) << "no voice before the key";
    const int32_t voice = VoiceAfterStepTo(10.5f);
    ASSERT_NE(voice, -1);
    EXPECT_TRUE(Audio_SoundIsPlaying(voice));
    EXPECT_NEAR(Audio_SoundGetPlaybackPosition(voice), 0.5 / 30, 1e-3);
    EXPECT_EQ(VoiceAfterStepTo(20), voice) << "the same voice while the key holds the head";

    const int32_t backwards = VoiceAfterStepTo(19.5f, -1);
    ASSERT_NE(backwards, -1);
    EXPECT_NE(backwards, voice) << "turning restarts the sound";
    EXPECT_NEAR(Audio_SoundGetPlaybackPosition(backwards), (10 + 30 - 1 - 19.5) / 30, 1e-3);

    EXPECT_EQ(VoiceAfterStepTo(40), -1);
    EngineHarness::StepFrames(1);
    EXPECT_FALSE(Audio_SoundIsPlaying(backwards)) << "leaving the key stops it";
}

TEST_F(SequenceAudio, EffectTracksFillTheBusFromSlotSevenDownAndANinthIsRefused)
{
    Start({Sequence("seq_two", {AudioTrack({Effect(38), Effect(37)})}, 30, 60)});
    EngineHarness::StepFrames(1);
    VoiceAfterStepTo(12);
    CSequenceBaseTrack* audio = CSequenceManager::GetSequenceFromID(0)->m_tracks.first;
    auto* bus = static_cast<AudioBusStruct*>(audio->m_audio);
    ASSERT_NE(bus, nullptr);
    CSequenceBaseTrack* first = audio->m_subTracks.first;
    EXPECT_EQ(bus->GetEffect(7), first->m_audio);
    EXPECT_EQ(bus->GetEffect(6), first->m_next->m_audio);
    EXPECT_EQ(bus->GetEffect(5), nullptr);
    m_engine.Shutdown();

    // A script error in a frame ends the game: the ninth effect is evaluated here, before any frame runs.
    std::vector<datafile::SequenceTrackRecord> nine(9, Effect(38));
    EngineHarness crowded;
    ASSERT_TRUE(crowded.Start(AudioGame({Sequence("seq_nine", {AudioTrack(nine)}, 30, 60)})));
    CSequenceBaseTrack* track = CSequenceManager::GetSequenceFromID(0)->m_tracks.first;
    auto* node = new TrackEvalNode();
    GC_KeepAlive(node);
    std::vector<std::string> errors;
    for (CSequenceBaseTrack* effect = track->m_subTracks.first; effect; effect = effect->m_next) {
        errors.push_back(ScriptErrorOf([&] {
            SequenceAudioEffect_Evaluate(track, static_cast<CSequenceParameterTrack*>(effect), 0, 60, *node);
        }));
    }
    ASSERT_EQ(errors.size(), 9u);
    EXPECT_EQ(errors[7], "");
    EXPECT_EQ(errors[8], "Failed to push effect to bus. Audio tracks cannot hold more than 8 audio effect tracks\n");
    ObjectContainer_Remove(node);
}

} // namespace
