/*
 * Checks the step patterns, renders each sound slot to mono samples and encodes them as Ogg
 * Vorbis. The check and the rendering build their song through the same helper, so a pattern is
 * judged in the form in which it is played. Rendering drops the sequencer's problems and gives an
 * unknown instrument a default voice, so the check has to run first and its errors have to stop
 * the build.
 */
#include "Pack_Audio.h"

#include "Pack_Art.h"
#include "datafile/OggEncoder.h"
#include "datafile/gen/Seed.h"
#include "datafile/gen/audio/StepSequencer.h"

#include <algorithm>
#include <cmath>

namespace datafile::pack {

namespace {

constexpr int32_t kEffectRate = 22050, kMusicRate = 44100;
constexpr double kPeakDb = -1, kMusicRmsDb = -20;
constexpr float kQuality = 0.3f;

// A track with an unknown instrument is still added, with a default voice, so that song tracks
// keep the indices of sound.tracks; Pack_CheckSounds looks up a problem's source position by that
// index.
gen::StepSong SongOf(const SoundSource& sound)
{
    gen::StepSong song;
    song.bpm = sound.bpm;
    song.bars = sound.bars;
    for (const TrackSource& track : sound.tracks) {
        const auto instrument = sound.instruments.find(track.instrument);
        song.tracks.push_back({instrument != sound.instruments.end() ? instrument->second.voice : gen::SynthVoice{},
                               track.steps});
    }
    return song;
}

} // namespace

void Pack_CheckSounds(Diagnostics& d, const Sources& s)
{
    for (const SoundSource& sound : s.sounds) {
        if (sound.empty || sound.tracks.empty())
            continue;
        std::vector<std::string> names;
        for (const auto& [name, voice] : sound.instruments)
            names.push_back(name);
        for (const TrackSource& track : sound.tracks) {
            if (!sound.instruments.count(track.instrument))
                d.Error(track.where, "sound " + sound.name + ": instrument \"" + track.instrument + "\" is not one of its instruments" +
                                         Pack_DidYouMean(track.instrument, names));
        }
        std::vector<gen::StepProblem> problems;
        gen::Sequencer_Voices(SongOf(sound), &problems);
        for (const gen::StepProblem& problem : problems) {
            Where at = sound.tracks[problem.track].stepsWhere;
            // With the quote at column 10, a problem at offset 0 is reported at column 11.
            at.column += int32_t(problem.offset) + 1; // past the opening quote
            d.Error(at, "sound " + sound.name + ": " + problem.text);
        }
    }
}

SoundPcm Pack_SynthSound(const SoundSource& sound)
{
    SoundPcm pcm;
    // The seed depends on the name alone: moving a sound to another slot keeps its samples,
    // renaming it can change them.
    const uint64_t seed = gen::Gen_Seed(sound.name);
    if (!sound.music) {
        pcm.rate = kEffectRate;
        std::vector<gen::SynthVoice> voices;
        for (const VoiceSource& voice : sound.voices)
            voices.push_back(voice.voice);
        // The length in seconds is rounded to whole samples: 0.5 s at 22050 Hz gives 11025.
        pcm.samples = gen::Synth_Render(voices, pcm.rate, size_t(std::llround(sound.length * pcm.rate)), seed, false);
        gen::Synth_NormalisePeak(pcm.samples, kPeakDb);
        return pcm;
    }
    pcm.rate = kMusicRate;
    if (sound.tracks.empty()) {
        std::vector<gen::SynthVoice> voices;
        for (const VoiceSource& voice : sound.voices)
            voices.push_back(voice.voice);
        pcm.samples = gen::Synth_Render(voices, pcm.rate, size_t(std::llround(sound.length * pcm.rate)), seed, true);
    } else {
        const gen::StepSong song = SongOf(sound);
        std::vector<gen::StepProblem> problems;
        pcm.samples = gen::Synth_Render(gen::Sequencer_Voices(song, &problems), pcm.rate,
                                        gen::Sequencer_LoopFrames(song, pcm.rate), seed, true);
    }
    gen::Synth_NormaliseRms(pcm.samples, kMusicRmsDb);
    // Levelling by RMS can push single peaks above the ceiling of -1 dB, which is 10^(-1/20) or
    // about 0.891. Only then is the music scaled again, ending below the RMS target; lower peaks
    // stay, since raising them would undo the levelling.
    float peak = 0;
    for (float sample : pcm.samples)
        peak = std::max(peak, std::fabs(sample));
    if (peak > std::pow(10.0, kPeakDb / 20))
        gen::Synth_NormalisePeak(pcm.samples, kPeakDb);
    return pcm;
}

std::vector<std::vector<uint8_t>> Pack_EncodeSounds(const Sources& sources, int32_t threads)
{
    std::vector<std::vector<uint8_t>> blocks(sources.sounds.size());
    // The longest sounds first, so that no thread is left with one alone at the end.
    std::vector<size_t> order;
    for (size_t i = 0; i < sources.sounds.size(); ++i) {
        if (!sources.sounds[i].empty)
            order.push_back(i);
    }
    // The music flag stands in for length here, and the stable sort keeps slot order within both
    // groups.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return sources.sounds[a].music && !sources.sounds[b].music;
    });
    Pack_Parallel(order.size(), threads, [&](size_t n) {
        const SoundSource& sound = sources.sounds[order[n]];
        const SoundPcm pcm = Pack_SynthSound(sound);
        const std::vector<int16_t> samples = gen::Synth_ToPcm16(pcm.samples);
        // Each job writes only the element of its own slot in a vector sized beforehand, so the
        // threads need no lock and the order of work does not show in the result.
        blocks[order[n]] = Ogg_EncodeVorbis(samples.data(), samples.size(), 1, pcm.rate, kQuality);
    });
    return blocks;
}

} // namespace datafile::pack
