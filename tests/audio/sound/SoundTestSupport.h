// The whole engine with sounds: a data file holding a 1 kHz sine as WAV (kind 101) and as Ogg Vorbis (102,
// 103), an audio group with its group file, built-in calls by name with the row current, and the asynchronous
// events the audio tick posts, with their maps read as they are delivered.
#pragma once

#include "audio/Audio_Interface.h"
#include "core/RValue.h"
#include "data/Async_Requests.h"
#include "data/CDS_Map.h"
#include "data/DS_Ids.h"
#include "datafile/Chunk_Audio.h"
#include "datafile/Chunk_GEN8.h"
#include "datafile/Chunk_STRG.h"
#include "datafile/OggEncoder.h"
#include "datafile/WavWriter.h"
#include "datafile/Writer.h"
#include "script/Code_Function.h"
#include "support/EngineHarness.h"
#include "support/ScriptErrors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace soundtest {

inline std::vector<int16_t> Sine(double hz, int rate, size_t frames)
{
    std::vector<int16_t> samples(frames);
    for (size_t f = 0; f < frames; ++f)
        samples[f] = int16_t(std::lround(0.5 * 32767.0 * std::sin(2.0 * M_PI * hz * double(f) / rate)));
    return samples;
}

inline std::vector<uint8_t> SineWav()
{
    std::vector<int16_t> s = Sine(1000.0, 48000, 24000);
    return datafile::Wav_Pcm16(s.data(), s.size(), 1, 48000);
}

inline std::vector<uint8_t> SineOgg()
{
    std::vector<int16_t> s = Sine(1000.0, 48000, 24000);
    return datafile::Ogg_EncodeVorbis(s.data(), s.size(), 1, 48000);
}

// Sounds 0 "snd_wav" (101), 1 "snd_ogg" (102), 2 "snd_oggwhole" (103) in group 0 and 3 "snd_grouped" in group
// 1 ("audiogroup_music", file "music.dat"); garbage Ogg at sound 4 "snd_bad" (102).
inline std::vector<uint8_t> SoundFile()
{
    datafile::Writer w;
    datafile::Gen8 header;
    datafile::WriteGEN8(w, header);
    std::vector<std::optional<datafile::SoundEntry>> sounds = {
        datafile::SoundEntry{"snd_wav", 101, "", 1.0f, 0, 0, 0.5f},
        datafile::SoundEntry{"snd_ogg", 102, "", 1.0f, 0, 1, 0.5f},
        datafile::SoundEntry{"snd_oggwhole", 103, "", 1.0f, 0, 2, 0.5f},
        datafile::SoundEntry{"snd_grouped", 101, "", 1.0f, 1, 0, 0.5f},
        datafile::SoundEntry{"snd_bad", 102, "", 1.0f, 0, 3, 0.5f},
    };
    datafile::WriteSOND(w, sounds);
    datafile::WriteAGRP(w, {datafile::AudioGroupEntry{"audiogroup_default", ""},
                            datafile::AudioGroupEntry{"audiogroup_music", "music.dat"}});
    std::vector<uint8_t> garbage(600, 0x5A);
    datafile::WriteAUDO(w, {SineWav(), SineOgg(), SineOgg(), garbage});
    datafile::WriteSTRG(w);
    return w.Finish();
}

struct Event {
    int32_t subtype;
    std::map<std::string, double> numbers;
    std::map<std::string, std::string> texts;
};

inline std::vector<Event>& Events()
{
    static std::vector<Event> events;
    return events;
}

inline void RecordEvent(int32_t subtype)
{
    Event event{subtype, {}, {}};
    if (CDS_Map* map = DsMap_Get(Async_GetLoadMap())) {
        for (const char* key : {"sound_id", "asset_id", "was_stopped", "queue_id", "buffer_id", "queue_shutdown",
                                "group_id", "channel_index", "data_len", "type", "event_type", "status"}) {
            RValue k;
            RValue_InitString(&k, key);
            if (CDS_Map::Node* node = map->Find(&k)) {
                if (node->value.Kind() == VALUE_STRING)
                    event.texts[key] = node->value.str && node->value.str->text ? node->value.str->text : "";
                else
                    event.numbers[key] = RValue_ToReal(&node->value);
            }
            RValue_Free(&k);
        }
    }
    Events().push_back(event);
}

// The engine on the sound file, the events recorded.
class SoundEngineTest : public testing::Test {
protected:
    void SetUp() override { Events().clear(); }
    void TearDown() override
    {
        if (m_started)
            m_engine.Shutdown();
        Async_SetHooks(AsyncHooks{});
        Audio_SetThrowOnError(false);
    }

    bool Start(const std::string& arguments = "", const std::vector<uint8_t>& file = SoundFile())
    {
        m_started = m_engine.Start(file, arguments);
        // After the start-up, which installs the instances' delivery: events still queued reach the record.
        AsyncHooks hooks{};
        hooks.instanceEvent = m_recordEvent;
        Async_SetHooks(hooks);
        return m_started;
    }

    // One frame of audio: the tick, the decoding step, the events delivered.
    void Frame()
    {
        Audio_Tick();
        Audio_SubTick();
        Async_ProcessRequests();
    }

    std::vector<Event> EventsOf(int32_t subtype)
    {
        std::vector<Event> found;
        for (const Event& e : Events()) {
            if (e.subtype == subtype)
                found.push_back(e);
        }
        return found;
    }

    // An argument as the test writes it: a number, undefined, an object or a text.
    struct Arg {
        uint32_t kind;
        double number;
        ZZObjectBase* object;
        const char* text = nullptr;
    };
    static Arg N(double d) { return {VALUE_NUMBER, d, nullptr}; }
    static Arg Undefined() { return {VALUE_UNDEFINED, 0.0, nullptr}; }
    static Arg Obj(ZZObjectBase* object) { return {VALUE_OBJECT, 0.0, object}; }
    static Arg S(const char* text) { return {VALUE_STRING, 0.0, nullptr, text}; }

    // The built-in's result, its script error (if any) in error.
    RValue Call(const char* name, const std::vector<Arg>& args)
    {
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        const BuiltinFunction* row = Function_GetRow(id);
        std::vector<RValue> lent(args.size() + 1);
        for (size_t i = 0; i < args.size(); ++i) {
            lent[i].flags = 0;
            lent[i].kind = args[i].kind;
            if (args[i].kind == VALUE_OBJECT)
                lent[i].obj = args[i].object;
            else if (args[i].kind == VALUE_STRING)
                RValue_InitString(&lent[i], args[i].text);
            else
                lent[i].val = args[i].number;
        }
        RValue result;
        result.v64 = 0;
        result.flags = 0;
        result.kind = VALUE_UNDEFINED;
        const BuiltinFunction* saved = Function_CurrentRow();
        Function_SetCurrentRow(row);
        size_t mark = m_engine.Log().size();
        error = ScriptErrorOf([&] { row->handler(result, nullptr, nullptr, int(args.size()), lent.data()); });
        // A running game shows a script error that nothing catches rather than throwing it to the test.
        if (error.empty() && m_engine.Log().find("ERROR", mark) != std::string::npos)
            error = m_engine.Log().substr(mark);
        Function_SetCurrentRow(saved);
        for (RValue& arg : lent)
            RValue_Free(&arg);
        return result;
    }

    static double Num(const RValue& v) { return RValue_ToReal(&v); }

    EngineHarness m_engine;
    void (*m_recordEvent)(int32_t subtype) = RecordEvent; // what takes each delivered event
    bool m_started = false;
    std::string error;
};

// The peak of the first channel and its frequency by rising zero crossings, from the sample index `from` of
// interleaved samples.
inline double Peak(const std::vector<float>& samples, size_t from, size_t channels = 2)
{
    double peak = 0.0;
    for (size_t i = from; i < samples.size(); i += channels)
        peak = std::max(peak, double(std::fabs(samples[i])));
    return peak;
}

inline double Frequency(const std::vector<float>& samples, size_t from, double rate, size_t channels = 2)
{
    int first = -1, last = -1, crossings = 0;
    for (size_t f = from / channels + 1; f < samples.size() / channels; ++f) {
        if (samples[channels * (f - 1)] < 0.0f && samples[channels * f] >= 0.0f) {
            if (first < 0)
                first = int(f);
            last = int(f);
            ++crossings;
        }
    }
    return crossings < 2 ? 0.0 : double(crossings - 1) * rate / double(last - first);
}

} // namespace soundtest
