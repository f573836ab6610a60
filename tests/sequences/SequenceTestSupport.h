// What the sequence tests share: a game as the collector sees it with the sequence tables emptied around each test,
// keyframe stores filled in code, data files of SEQN and ACRV chunks read by their readers, and the debug console
// listened to.
#pragma once

#include "core/Console.h"
#include "core/GameData_Chunk.h"
#include "datafile/Chunk_ACRV.h"
#include "datafile/Chunk_SEQN.h"
#include "datafile/Chunk_STRG.h"
#include "datafile/Writer.h"
#include "sequences/AnimCurve.h"
#include "sequences/Sequence_Class.h"
#include "sequences/Sequence_Load.h"
#include "sequences/Sequence_Manager.h"
#include "support/ChunkFixture.h"
#include "support/ConsoleCapture.h"
#include "support/GCTestGame.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

class SequenceTest : public testing::Test {
protected:
    void SetUp() override { Sequence_Shutdown(); }
    void TearDown() override { Sequence_Shutdown(); }

    GCTestGame m_game;
};

// The debug console speaks while a test listens to it.
class DebugConsoleCapture : public ConsoleCapture {
public:
    DebugConsoleCapture() { Console_SetDebugOutputLog(nullptr); }
    ~DebugConsoleCapture() { Console_Reset(); }

    bool Heard(const std::string& text) const { return Text().find(text) != std::string::npos; }
};

// A keyframe at the frame with one key on channel 0 of the store's key type (its index or value set when given).
inline bool AddKey(CKeyFrameStore* store, float frame, float length, bool stretch = false, float value = 0)
{
    auto* channels = new KeyChannelMap(1);
    CTrackKeyBase* key = TrackKey_Create(store->m_keyType);
    key->m_channel = 0;
    if (key->m_keyType == KEY_REAL || key->m_keyType == KEY_AUDIO_EFFECT)
        static_cast<CCurveTrackKey*>(key)->value = value;
    else if (auto* index = dynamic_cast<CIndexTrackKey*>(key))
        index->index = int32_t(value);
    channels->Insert(0, key);
    const bool added = store->AddKeyframe(frame, length, stretch, false, channels);
    if (!added)
        delete channels;
    return added;
}

// A store of keyframes {frame, length, stretch}.
struct KeySpan {
    float frame, length;
    bool stretch = false;
};
inline CKeyFrameStore* StoreOf(std::initializer_list<KeySpan> spans, SequenceKeyType type = KEY_GRAPHIC)
{
    auto* store = new CKeyFrameStore(type);
    GC_KeepAlive(store);
    for (const KeySpan& s : spans)
        AddKey(store, s.frame, s.length, s.stretch);
    return store;
}

// A file of the chunks the writer function puts in, with the strings; the file is the image being read.
template <typename Write>
std::vector<uint8_t> SequenceFile(Write write)
{
    datafile::Writer w;
    write(w);
    datafile::WriteSTRG(w);
    return w.Finish();
}

inline std::vector<uint8_t> SeqnFile(const std::vector<std::optional<datafile::SequenceRecord>>& sequences)
{
    return SequenceFile([&](datafile::Writer& w) { datafile::WriteSEQN(w, sequences); });
}

// The SEQN chunk of the file read into the sequence table.
inline bool LoadSeqn(std::vector<uint8_t>& file)
{
    return Sequence_LoadChunk(ChunkOf(file, "SEQN"));
}

inline bool LoadAcrv(std::vector<uint8_t>& file)
{
    return AnimCurve_LoadChunk(ChunkOf(file, "ACRV"));
}

// Tracks and keys of the writer, short.
inline datafile::SequenceTrackRecord TrackRecord(int32_t type, const std::string& name,
                                                 std::vector<datafile::SequenceKeyframeRecord> keyframes = {})
{
    datafile::SequenceTrackRecord t;
    t.type = type;
    t.name = name;
    t.keyframes = std::move(keyframes);
    return t;
}

inline datafile::SequenceKeyframeRecord KeyframeRecord(float frame, float length,
                                                       std::vector<datafile::SequenceKeyRecord> channels)
{
    datafile::SequenceKeyframeRecord k;
    k.frame = frame;
    k.length = length;
    k.channels = std::move(channels);
    return k;
}

inline datafile::SequenceKeyRecord IndexKey(int32_t channel, int32_t index)
{
    datafile::SequenceKeyRecord k;
    k.channel = channel;
    k.index = index;
    return k;
}

inline datafile::SequenceKeyRecord ValueKey(int32_t channel, float value)
{
    datafile::SequenceKeyRecord k;
    k.channel = channel;
    k.value = value;
    return k;
}

// The top-level tracks of a sequence in list order.
inline std::vector<CSequenceBaseTrack*> TracksOf(const SequenceTrackList& list)
{
    std::vector<CSequenceBaseTrack*> tracks;
    for (CSequenceBaseTrack* t = list.first; t; t = t->m_next)
        tracks.push_back(t);
    return tracks;
}
