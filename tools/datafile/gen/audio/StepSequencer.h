// The step sequencer of the packer's music: tracks of steps over instruments (synthesiser voices), a loop of
// exactly `bars` x 4 beats at `bpm`. A track's text is its steps separated by spaces, bars by "|": a note ("A1",
// "C#4", "Bb2"), several notes sounding together ("D3+F3+A3"), "x" (a hit at the instrument's own pitch), "~"
// (the step before goes on sounding) or "." (rest). Every bar of a track has the same number of steps; a track
// holds exactly `bars` bars. A note's gate is its steps; its release then rings on and wraps to the loop's start.
#pragma once

#include "Synth.h"

#include <string>
#include <vector>

namespace datafile::gen {

struct StepTrack {
    SynthVoice instrument;
    std::string steps;
};

struct StepSong {
    double bpm = 60;
    int32_t bars = 1;
    std::vector<StepTrack> tracks;
};

struct StepProblem {
    size_t track = 0;
    size_t offset = 0; // byte offset in the track's text
    std::string text;
};

// The loop's length in samples at the rate.
size_t Sequencer_LoopFrames(const StepSong& song, int32_t rate);

// Every note of the song as a voice placed in time; problems with the step texts are listed instead.
std::vector<SynthVoice> Sequencer_Voices(const StepSong& song, std::vector<StepProblem>* problems);

} // namespace datafile::gen
