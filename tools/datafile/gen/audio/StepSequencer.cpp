/*
 * Turns the step texts of a song into synthesiser voices placed in seconds, and gives the loop's
 * length in samples. Each track is split into bars of tokens, its bar counts are checked, and its
 * steps are then walked as one flat list in which held steps are joined and chords taken apart.
 * Both public functions take the bar's length from the same helper, so voices and loop agree. A
 * track with uneven bars yields problems and no voices, while the other tracks are still read.
 */
#include "StepSequencer.h"

#include <cmath>

namespace datafile::gen {

namespace {

struct Token {
    // The token keeps its byte position in the track's text so that a problem can point at it.
    std::string text;
    size_t offset;
};

// The track's bars, each a list of its step tokens.
std::vector<std::vector<Token>> SplitBars(const std::string& steps)
{
    // Starts with one bar because "|" separates bars and does not close them: "A1 . | C2 ." is two
    // bars, and a "|" at the end adds an empty third.
    std::vector<std::vector<Token>> bars(1);
    size_t i = 0;
    while (i < steps.size()) {
        if (steps[i] == ' ' || steps[i] == '\t' || steps[i] == '\n') {
            ++i;
            continue;
        }
        if (steps[i] == '|') {
            bars.emplace_back();
            ++i;
            continue;
        }
        const size_t begin = i;
        while (i < steps.size() && steps[i] != ' ' && steps[i] != '\t' && steps[i] != '\n' && steps[i] != '|')
            ++i;
        bars.back().push_back({steps.substr(begin, i - begin), begin});
    }
    return bars;
}

double BarSeconds(const StepSong& song)
{
    // Four beats of 60 / bpm seconds: 120 bpm gives 2 seconds. The tempo must not be zero.
    return 4 * 60.0 / song.bpm;
}

} // namespace

size_t Sequencer_LoopFrames(const StepSong& song, int32_t rate)
{
    return size_t(std::llround(song.bars * BarSeconds(song) * rate));
}

std::vector<SynthVoice> Sequencer_Voices(const StepSong& song, std::vector<StepProblem>* problems)
{
    std::vector<SynthVoice> voices;
    for (size_t t = 0; t < song.tracks.size(); ++t) {
        const StepTrack& track = song.tracks[t];
        // The list must not be null, as the first problem found is written straight to it.
        const auto problem = [&](size_t offset, std::string text) { problems->push_back({t, offset, std::move(text)}); };
        const std::vector<std::vector<Token>> bars = SplitBars(track.steps);
        if (int32_t(bars.size()) != song.bars) {
            problem(0, "the track has " + std::to_string(bars.size()) + " bars; the loop has " +
                           std::to_string(song.bars));
            continue;
        }
        // The first bar sets the track's grid, and tracks may differ: at 120 bpm, 4 steps last 0.5
        // s each and 16 steps 0.125 s.
        const size_t perBar = bars.front().size();
        std::vector<Token> steps;
        bool good = perBar > 0;
        for (const std::vector<Token>& bar : bars) {
            if (bar.size() != perBar) {
                problem(bar.empty() ? 0 : bar.front().offset,
                        "this bar has " + std::to_string(bar.size()) + " steps; the first has " + std::to_string(perBar));
                good = false;
            }
            steps.insert(steps.end(), bar.begin(), bar.end());
        }
        if (!good)
            continue;
        const double stepSeconds = BarSeconds(song) / double(perBar);
        for (size_t i = 0; i < steps.size(); ++i) {
            const std::string& text = steps[i].text;
            if (text == "." || text == "~") {
                if (text == "~" && i == 0)
                    problem(steps[i].offset, "\"~\" holds the step before; the track starts with it");
                continue;
            }
            size_t held = 1;
            // Holds are counted over the flat list, so a note can ring across a bar line, but not
            // past the last step.
            while (i + held < steps.size() && steps[i + held].text == "~")
                ++held;
            std::vector<double> pitches;
            size_t begin = 0;
            // The "<=" lets a trailing "+" produce an empty part, which is then reported as not a
            // note.
            while (begin <= text.size()) {
                size_t end = text.find('+', begin);
                if (end == std::string::npos)
                    end = text.size();
                const std::string part = text.substr(begin, end - begin);
                if (part == "x") {
                    pitches.push_back(track.instrument.freq[0]);
                } else if (const std::optional<double> f = Synth_NoteFrequency(part)) {
                    pitches.push_back(*f);
                } else {
                    problem(steps[i].offset + begin, "\"" + part + "\" is not a note, \"x\", \"~\" or \".\"");
                    // One bad part drops the whole chord.
                    pitches.clear();
                    break;
                }
                begin = end + 1;
            }
            for (double pitch : pitches) {
                SynthVoice voice = track.instrument;
                // Keeps the instrument's sweep in proportion: 100 to 50 Hz played at 220 becomes
                // 220 to 110. Its first frequency must not be zero.
                const double ratio = voice.freq[1] / voice.freq[0];
                voice.freq = {pitch, pitch * ratio};
                voice.start = double(i) * stepSeconds;
                voice.duration = double(held) * stepSeconds;
                voices.push_back(voice);
            }
        }
    }
    return voices;
}

} // namespace datafile::gen
