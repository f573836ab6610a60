// sounds.toml: sound effects as synthesiser voices, music as step patterns over instruments.
#include "Pack_Parse.h"

namespace datafile::pack {

namespace {

// A frequency: a number, a note name, or a sweep [start, end] of either.
bool ReadPitch(TableReader& reader, std::string_view key, std::array<double, 2>& out)
{
    const toml::node* node = reader.Table().get(key);
    // The key is made known before the early return, so the reader hears of it even when it is
    // absent.
    reader.Know({key});
    if (!node)
        return false;
    // Turns one node into a frequency, or into nothing if it is unusable. Integers and floats are
    // tried apart because value_exact does not convert between them: 440 and 440.0 are both
    // accepted, while 0 and negative numbers give nothing.
    const auto one = [](const toml::node& n) -> std::optional<double> {
        if (const auto i = n.value_exact<int64_t>())
            return *i > 0 ? std::optional<double>(double(*i)) : std::nullopt;
        if (const auto d = n.value_exact<double>())
            return *d > 0 ? std::optional<double>(*d) : std::nullopt;
        if (const auto text = n.value_exact<std::string>())
            return gen::Synth_NoteFrequency(*text);
        return std::nullopt;
    };
    std::optional<double> first, last;
    // Each end of a sweep is read by itself, so [440, "A3"] may mix the forms. An array of another
    // length leaves both ends empty and falls into the error below.
    if (const toml::array* sweep = node->as_array()) {
        if (sweep->size() == 2) {
            first = one(*sweep->get(0));
            last = one(*sweep->get(1));
        }
    } else {
        // A single value fills both ends, so 440 becomes {440, 440}, a sweep that stays where it
        // is.
        first = last = one(*node);
    }
    if (!first || !last) {
        reader.Error(Pack_WhereOf(*node), "\"" + std::string(key) +
                                              "\" is a frequency above 0, a note such as \"A3\", or [start, end] of them");
        return false;
    }
    // Written only when both ends are good; after an error the caller's value stands.
    out = {*first, *last};
    return true;
}

}

// Reads a voice over the defaults already in out.voice, for the sound effects and for the
// instruments of step patterns alike. Mistakes go to the reader and do not stop the reading. The
// result is true even then, so a caller can't use it to tell a good voice from a bad one.
bool Pack_ReadVoice(TableReader& reader, VoiceSource& out)
{
    gen::SynthVoice& v = out.voice;
    out.where = reader.Here();
    int32_t wave = 0;
    if (reader.Word("wave", wave, gen::Synth_WaveNames()))
        v.wave = gen::Wave(wave);
    // Both keys write the same field. If both are given the note lands last, but that case is
    // reported just below.
    ReadPitch(reader, "freq", v.freq);
    ReadPitch(reader, "note", v.freq);
    if (reader.Has("freq") && reader.Has("note"))
        reader.Error(reader.At("note"), "a voice gives \"freq\" or \"note\", not both");
    // Sustain, at index 2, is a level and so has an upper bound of 1; the other three entries need
    // only be 0 or more.
    if (reader.NumberArray("adsr", v.adsr)) {
        if (v.adsr[0] < 0 || v.adsr[1] < 0 || v.adsr[3] < 0 || v.adsr[2] < 0 || v.adsr[2] > 1)
            reader.Error(reader.At("adsr"), "adsr is [attack >= 0, decay >= 0, sustain 0..1, release >= 0]");
    }
    reader.Number("gain", v.gain, TableReader::Optional, 0, 4);
    reader.Number("start", v.start, TableReader::Optional, 0, 600);
    reader.Number("dur", v.duration, TableReader::Optional, 0, 600);
    reader.Number("lowpass", v.lowpass, TableReader::Optional, 0, 20000);
    reader.Number("highpass", v.highpass, TableReader::Optional, 0, 20000);
    if (reader.NumberArray("bandpass", v.bandpass) && (v.bandpass[0] <= 0 || v.bandpass[1] <= 0))
        reader.Error(reader.At("bandpass"), "bandpass is [centre > 0, q > 0]");
    reader.NumberArray("fm", v.fm);
    reader.NumberArray("vibrato", v.vibrato);
    reader.NumberArray("tremolo", v.tremolo);
    reader.Number("drive", v.drive, TableReader::Optional, 0, 100);
    reader.Number("detune", v.detune, TableReader::Optional, -24, 24);
    // The feedback must stay below 1, because at 1 or more each echo would be as loud as the last
    // and never die away.
    if (reader.NumberArray("echo", v.echo) && (v.echo[0] <= 0 || v.echo[1] < 0 || v.echo[1] >= 1))
        reader.Error(reader.At("echo"), "echo is [delay > 0, feedback 0 to below 1]");
    // Only the count and the interval are checked; the pitch step may have either sign.
    if (reader.NumberArray("repeat", v.repeat) && (v.repeat[0] < 1 || v.repeat[0] > 64 || v.repeat[1] < 0))
        reader.Error(reader.At("repeat"), "repeat is [count 1..64, interval >= 0, pitch step]");
    return true;
}

namespace {

// The presence of "tracks" picks the form, not the type: with it the sound is read as instruments
// and step patterns, without it as a length and a list of voices. Music may therefore use either
// form, while a sound effect with tracks is an error.
void ParseSound(TableReader& reader, SoundSource& sound)
{
    int32_t type = 0;
    // type starts at 0, so a sound whose type can't be read goes on as a sound effect.
    reader.Word("type", type, {"sfx", "music"}, TableReader::Required);
    sound.music = type == 1;
    reader.Number("gain", sound.gain, TableReader::Optional, 0, 1);
    const bool stepped = reader.Has("tracks");
    if (stepped) {
        // Reading goes on after this error, so that mistakes in the instruments and tracks show up
        // in the same run.
        if (!sound.music)
            reader.Error(reader.At("tracks"), "step patterns make music: type must be \"music\"");
        reader.Number("bpm", sound.bpm, TableReader::Required, 20, 400);
        reader.Int("bars", sound.bars, TableReader::Required, 1, 256);
        if (const toml::table* instruments = reader.SubTable("instruments", TableReader::Required)) {
            for (const auto& [name, node] : *instruments) {
                // as_table gives null for anything but a table, so this test must come before the
                // pointer is followed below.
                if (!node.is_table()) {
                    reader.Error(Pack_WhereOf(node), "instrument \"" + std::string(name.str()) + "\" must be a table");
                    continue;
                }
                TableReader voice(reader.Report(), *node.as_table(),
                                  reader.Context() + " instrument " + std::string(name.str()));
                VoiceSource source;
                Pack_ReadVoice(voice, source);
                sound.instruments[std::string(name.str())] = source;
            }
        }
        for (const toml::table* table : reader.Tables("tracks", TableReader::Required)) {
            TableReader track(reader.Report(), *table, reader.Context() + " track");
            TrackSource source;
            source.where = track.Here();
            // The instrument is kept as text and is not looked up in sound.instruments here.
            track.Text("instrument", source.instrument, TableReader::Required);
            track.Text("steps", source.steps, TableReader::Required);
            source.stepsWhere = track.At("steps");
            sound.tracks.push_back(source);
        }
        return;
    }
    // Reached only without tracks, so "length" is required of voices alone; the stepped form has
    // given bpm and bars instead.
    reader.Number("length", sound.length, TableReader::Required, 0.001, 600);
    for (const toml::table* table : reader.Tables("voices", TableReader::Required)) {
        TableReader voice(reader.Report(), *table, reader.Context() + " voice");
        VoiceSource source;
        Pack_ReadVoice(voice, source);
        sound.voices.push_back(source);
    }
}

} // namespace

void Pack_ParseSounds(Diagnostics& diagnostics, const std::string& path, Sources& out)
{
    // root owns the tables the reader works on and so has to live until the list is parsed. If
    // loading fails, out.sounds is left as it was.
    const std::unique_ptr<toml::table> root = Pack_LoadToml(diagnostics, path);
    if (!root)
        return;
    TableReader reader(diagnostics, *root, "");
    // ParseSound is handed over as the function that reads one entry's own keys.
    Pack_ParseAssetList<SoundSource>(reader, "sound", "sound", out.sounds, ParseSound);
}

} // namespace datafile::pack
