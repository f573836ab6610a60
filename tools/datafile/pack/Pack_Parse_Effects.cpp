// particles.toml (emitters and systems) and sequences.toml.
#include "Pack_Parse.h"

namespace datafile::pack {

namespace {

// The index of a word is used only to fetch the same text again, so the order carries no meaning
// here, unlike the lists that are cast to an enum.
const std::vector<std::string> kParticleShapes = {"pixel",  "disk",   "square", "line",  "star",
                                                  "circle", "ring",   "sphere", "flare", "spark",
                                                  "explosion", "cloud", "smoke", "snow"};

// Takes two to four numbers and overwrites just as many leading slots. [1, 2] sets out[0] and
// out[1] and leaves out[2] and out[3] as the caller had them; if the read fails, out is not
// touched.
void ReadRange4(TableReader& reader, std::string_view key, std::array<double, 4>& out)
{
    std::vector<double> values;
    if (!reader.Numbers(key, values, 2, 4))
        return;
    for (size_t i = 0; i < values.size(); ++i)
        out[i] = values[i];
    // Only the first two slots are compared, as plain numbers, and the values stay stored after
    // the error. The same test serves directions and angles, so [350, 10] is reported there too.
    if (out[0] > out[1])
        reader.Error(reader.At(key), "\"" + std::string(key) + "\": the minimum is above the maximum");
}

void ParseParticle(TableReader& reader, ParticleTypeSource& p)
{
    p.where = reader.Here();
    int32_t shape = 0;
    // The name is replaced only when a listed word was read; otherwise the shape already in the
    // source stays.
    if (reader.Word("shape", shape, kParticleShapes))
        p.shape = kParticleShapes[size_t(shape)];
    reader.Ref("sprite", p.sprite);
    ReadRange4(reader, "size", p.size);
    ReadRange4(reader, "speed", p.speed);
    ReadRange4(reader, "direction", p.direction);
    ReadRange4(reader, "angle", p.angle);
    // Testing the minimum against 1 and against the maximum is enough, since together they also
    // hold the maximum at 1 or more. [1, 1] passes, while [0, 10] and [20, 10] are reported.
    if (reader.NumberArray("life", p.life) && (p.life[0] < 1 || p.life[0] > p.life[1]))
        reader.Error(reader.At("life"), "life is [min >= 1, max >= min] steps");
    reader.NumberArray("gravity", p.gravity);
    if (reader.Numbers("alphas", p.alphas, 1, 3)) {
        // One error is raised for each value out of bounds, all at the position of the array.
        for (double alpha : p.alphas) {
            if (alpha < 0 || alpha > 1)
                reader.Error(reader.At("alphas"), "alphas lie between 0 and 1");
        }
    }
    reader.Bool("additive", p.additive);
    // -1 is the lowest value accepted, here and for step_type. The numbers are stored as given and
    // not matched against any particle type.
    reader.Int("death_type", p.deathType, TableReader::Optional, -1, INT32_MAX);
    reader.Int("death_number", p.deathNumber, TableReader::Optional, 0, 1000);
    reader.Int("step_type", p.stepType, TableReader::Optional, -1, INT32_MAX);
    reader.Int("step_number", p.stepNumber, TableReader::Optional, 0, 1000);
}

// The region and the particle are nested tables, each with a reader of its own whose context
// extends the emitter's, so messages tell which part is meant. The region may be left out, and
// then the emitter's initial values stay; the particle may not.
void ParseEmitter(TableReader& reader, EmitterSource& emitter, const std::map<std::string, uint32_t>& palette)
{
    int32_t mode = 0;
    // Position 1 in the list is "burst", so swapping the two words would invert the flag.
    if (reader.Word("mode", mode, {"stream", "burst"}, TableReader::Required))
        emitter.burst = mode == 1;
    reader.Number("number", emitter.number, TableReader::Required, 0, 100000);
    if (const toml::table* region = reader.SubTable("region")) {
        TableReader r(reader.Report(), *region, reader.Context() + " region");
        const std::vector<std::string> shapes = {"rectangle", "ellipse", "diamond", "line"};
        int32_t shape = 0;
        if (r.Word("shape", shape, shapes))
            emitter.shape = shapes[size_t(shape)];
        r.NumberArray("centre", emitter.centre);
        // Zero is allowed in either direction, so a region may shrink to a line or a point; only
        // negative sizes are reported.
        if (r.NumberArray("size", emitter.size) && (emitter.size[0] < 0 || emitter.size[1] < 0))
            r.Error(r.At("size"), "a region's size is not negative");
        const std::vector<std::string> distributions = {"linear", "gaussian", "invgaussian"};
        int32_t distribution = 0;
        if (r.Word("distribution", distribution, distributions))
            emitter.distribution = distributions[size_t(distribution)];
    }
    if (const toml::table* particle = reader.SubTable("particle", TableReader::Required)) {
        TableReader p(reader.Report(), *particle, reader.Context() + " particle", &palette);
        if (const toml::array* colours = p.Array("colours")) {
            for (const toml::node& node : *colours) {
                const auto text = node.value_exact<std::string>();
                // A value that is not a string becomes an empty optional without being parsed, so
                // a wrong type and an unknown colour end in the same error. Bad entries are left
                // out, which makes the stored list shorter than the one in the file.
                const std::optional<uint32_t> colour = text ? Pack_ParseColour(*text, &palette) : std::nullopt;
                if (!colour)
                    p.Error(Pack_WhereOf(node), "each particle colour is \"#RRGGBB\" or a palette name");
                else
                    emitter.particle.colours.push_back(*colour);
            }
        }
        ParseParticle(p, emitter.particle);
    }
}

// A sequence holds tracks, and a track holds its own keys plus any number of parameter tracks.
// Mistakes are reported where they occur and reading goes on, so a track or parameter is appended
// even when some of its keys were dropped.
void ParseSequence(TableReader& reader, SequenceSource& sequence)
{
    reader.Int("length", sequence.length, TableReader::Required, 1, 1 << 20);
    // The lower bound is above zero, so a speed of 0 or a negative one is out of range.
    reader.Number("speed", sequence.speed, TableReader::Optional, 0.001, 1000);
    int32_t loop = 0;
    const std::vector<std::string> loops = {"once", "loop", "pingpong"};
    if (reader.Word("loop", loop, loops))
        sequence.loop = loops[size_t(loop)];
    for (const toml::table* table : reader.Tables("track")) {
        TableReader t(reader.Report(), *table, reader.Context() + " track");
        SequenceTrackSource track;
        track.where = t.Here();
        int32_t type = 0;
        if (t.Word("type", type, {"graphic"}, TableReader::Required))
            track.type = "graphic";
        t.Text("name", track.name, TableReader::Required);
        t.Ref("sprite", track.sprite, TableReader::Required);
        if (const toml::array* keys = t.Array("keys", TableReader::Required)) {
            for (const toml::node& node : *keys) {
                const auto key = Pack_IntPair(node);
                // The pair is checked at its full width before it is narrowed to int32_t. A start
                // frame may be negative but a length may not be below 1: [-5, 10] passes and [10,
                // 0] is reported.
                if (!key || (*key)[1] < 1 || (*key)[0] < INT32_MIN || (*key)[0] > INT32_MAX || (*key)[1] > INT32_MAX) {
                    t.Error(Pack_WhereOf(node), "each key of a graphic track is [start frame, length >= 1]");
                    continue;
                }
                track.keys.push_back({int32_t((*key)[0]), int32_t((*key)[1])});
            }
        }
        for (const toml::table* paramTable : t.Tables("param")) {
            TableReader pr(reader.Report(), *paramTable, reader.Context() + " parameter track");
            SequenceParamTrack param;
            param.where = pr.Here();
            pr.Text("param", param.param, TableReader::Required);
            if (const toml::array* keys = pr.Array("keys", TableReader::Required)) {
                for (const toml::node& node : *keys) {
                    const toml::array* pair = node.as_array();
                    SequenceParamKey key;
                    key.where = Pack_WhereOf(node);
                    std::optional<int64_t> frame;
                    // The frame stays empty unless the node is an array of exactly two elements
                    // whose first is an integer, so this one optional carries the result of all
                    // three tests.
                    if (pair && pair->size() == 2)
                        frame = pair->get(0)->value_exact<int64_t>();
                    bool good = frame.has_value();
                    if (good) {
                        key.frame = int32_t(*frame);
                        // Reached only when the frame was found, which proves that a second
                        // element exists.
                        const toml::node& value = *pair->get(1);
                        if (const auto text = value.value_exact<std::string>()) {
                            // No palette is handed over, so this colour cannot be looked up by
                            // name as an emitter's can.
                            const std::optional<uint32_t> colour = Pack_ParseColour(*text, nullptr);
                            good = colour.has_value();
                            key.colour = true;
                            // The 0 only fills the field when the colour did not parse; good is
                            // false then and the key is not stored.
                            key.colourValue = colour.value_or(0);
                        } else if (const auto i = value.value_exact<int64_t>()) {
                            // Integers are widened to double, so 5 and 5.0 give the same key
                            // value.
                            key.value = double(*i);
                        } else if (const auto d = value.value_exact<double>()) {
                            key.value = *d;
                        } else {
                            good = false;
                        }
                    }
                    if (!good)
                        pr.Error(key.where, "each key of a parameter track is [frame, number or \"#RRGGBBAA\"]");
                    else
                        param.keys.push_back(key);
                }
            }
            track.params.push_back(param);
        }
        sequence.tracks.push_back(track);
    }
}

} // namespace

void Pack_ParseParticles(Diagnostics& diagnostics, const std::string& path, Sources& out)
{
    const std::unique_ptr<toml::table> root = Pack_LoadToml(diagnostics, path);
    if (!root)
        return;
    TableReader reader(diagnostics, *root, "");
    // The lambda below captures this reference and looks colours up in it, so the palette must be
    // filled before this function is called.
    const std::map<std::string, uint32_t>& palette = out.palette;
    Pack_ParseAssetList<EmitterSource>(reader, "emitter", "emitter", out.emitters,
                                       [&](TableReader& r, EmitterSource& e) { ParseEmitter(r, e, palette); });
    Pack_ParseAssetList<SystemSource>(reader, "system", "system", out.systems, [](TableReader& r, SystemSource& s) {
        // Records the emitter names with their positions and does not match them against
        // out.emitters.
        s.emitters = Pack_ReadNameRefs(r, "emitters", TableReader::Required);
    });
}

void Pack_ParseSequences(Diagnostics& diagnostics, const std::string& path, Sources& out)
{
    const std::unique_ptr<toml::table> root = Pack_LoadToml(diagnostics, path);
    if (!root)
        return;
    TableReader reader(diagnostics, *root, "");
    Pack_ParseAssetList<SequenceSource>(reader, "sequence", "sequence", out.sequences, ParseSequence);
}

} // namespace datafile::pack
