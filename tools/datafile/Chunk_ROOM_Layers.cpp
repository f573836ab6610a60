/*
 * Writes the layer list of a room and the records under it. WriteRoomLayers reserves a table of
 * positions, then patches each slot as WriteLayer reaches that layer. WriteLayer emits the head
 * that all layer types share and leaves the rest to WriteTypeData, which picks the body by type.
 * Asset layers repeat the reserve-and-patch scheme one level down for their element lists. Tilemap
 * cells are copied as given, so they must already be in the form TilemapCells_Encode produces.
 */
#include "Chunk_ROOM_Layers.h"

namespace datafile {

namespace {

// A u32 count, then count u32 slots that the callers patch with their records' positions: the first slot's position.
uint32_t PositionList(Writer& w, size_t count)
{
    w.U32(uint32_t(count));
    uint32_t slots = w.Position();
    w.Zeros(4 * count);
    return slots;
}

// Turns an empty string into reference 0, the mark for no name, instead of a reference to an empty
// string.
void TextRef(Writer& w, const std::string& text)
{
    if (text.empty())
        w.U32(0);
    else
        w.StringRef(text);
}

void WriteTile(Writer& w, const TileRecordData& t)
{
    w.I32(t.x);
    w.I32(t.y);
    w.I32(t.sprite);
    w.I32(t.left);
    w.I32(t.top);
    w.I32(t.width);
    w.I32(t.height);
    w.I32(t.depth);
    w.I32(t.tileId);
    w.F32(t.xscale);
    w.F32(t.yscale);
    w.U32(t.colour);
}

void WriteSprite(Writer& w, const SpriteRecordData& s)
{
    TextRef(w, s.name);
    w.I32(s.sprite);
    w.I32(s.x);
    w.I32(s.y);
    w.F32(s.xscale);
    w.F32(s.yscale);
    w.U32(s.colour);
    w.F32(s.imageSpeed);
    w.I32(s.speedType);
    w.F32(s.frame);
    w.F32(s.angle);
}

void WriteSequence(Writer& w, const SequenceRecordData& s)
{
    TextRef(w, s.name);
    w.I32(s.sequence);
    w.I32(s.x);
    w.I32(s.y);
    w.F32(s.xscale);
    w.F32(s.yscale);
    w.U32(s.colour);
    w.F32(s.speedScale);
    w.I32(s.speedType);
    w.F32(s.headPosition);
    w.F32(s.angle);
}

void WriteParticle(Writer& w, const ParticleRecordData& p)
{
    TextRef(w, p.name);
    w.I32(p.systemId);
    w.I32(p.asset);
    w.I32(p.x);
    w.I32(p.y);
    w.F32(p.xscale);
    w.F32(p.yscale);
    w.U32(p.colour);
    w.F32(p.angle);
}

void WriteText(Writer& w, const TextRecordData& t)
{
    TextRef(w, t.name);
    w.I32(t.x);
    w.I32(t.y);
    w.I32(t.font);
    w.F32(t.xscale);
    w.F32(t.yscale);
    w.F32(t.angle);
    w.U32(t.colour);
    w.F32(t.xorigin);
    w.F32(t.yorigin);
    // The text itself goes through StringRef even when empty, unlike the name, so it is not
    // replaced by 0 here.
    w.StringRef(t.text);
    // Both alignments share one word, horizontal in the low byte and vertical in the next: 1 and 2
    // give 0x201.
    w.U32(uint32_t(t.hAlign) | uint32_t(t.vAlign) << 8);
    w.F32(t.charSpacing);
    w.F32(t.lineSpacing);
    w.F32(t.paragraphSpacing);
    w.F32(t.frameWidth);
    w.F32(t.frameHeight);
    w.U32(t.wrap);
    w.I32(t.wrapMode);
    w.I32(t.origin);
}

// One record list of an assets layer: its position into the slot, then the list and its records.
template <typename Record>
void WriteAssetList(Writer& w, uint32_t slot, const std::optional<std::vector<Record>>& records,
                    void (*write)(Writer&, const Record&))
{
    // The slot was zeroed by the caller, so returning here leaves position 0. A list that is
    // present but empty differs: it gets a real position and a count of 0.
    if (!records)
        return;
    w.PatchU32(slot, w.Position());
    uint32_t positions = PositionList(w, records->size());
    for (size_t i = 0; i < records->size(); ++i) {
        w.PatchU32(positions + 4 * uint32_t(i), w.Position());
        write(w, (*records)[i]);
    }
}

void WriteBackground(Writer& w, const BackgroundLayerRecord& b)
{
    w.U32(b.visible);
    w.U32(b.foreground);
    w.I32(b.sprite);
    w.U32(b.htiled);
    w.U32(b.vtiled);
    w.U32(b.stretch);
    w.U32(b.colour);
    w.F32(b.imageIndex);
    w.F32(b.imageSpeed);
    w.I32(b.speedType);
}

void WriteAssets(Writer& w, const AssetsLayerRecord& a)
{
    // Five positions of four bytes each, reserved together because the lists that follow have
    // varying lengths. The slot offsets 0 to 16 fix which element kind each list holds.
    uint32_t slots = w.Position();
    w.Zeros(20);
    WriteAssetList(w, slots, a.tiles, WriteTile);
    WriteAssetList(w, slots + 4, a.sprites, WriteSprite);
    WriteAssetList(w, slots + 8, a.sequences, WriteSequence);
    WriteAssetList(w, slots + 12, a.particles, WriteParticle);
    WriteAssetList(w, slots + 16, a.texts, WriteText);
}

void WriteTypeData(Writer& w, const RoomLayerRecord& layer)
{
    // Only the member that matches the type is written; data set in the others is dropped
    // silently.
    switch (layer.type) {
    case ROOM_LAYER_BACKGROUND:
        WriteBackground(w, layer.background);
        break;
    case ROOM_LAYER_INSTANCES:
        w.I32(int32_t(layer.instances.size()));
        for (int32_t id : layer.instances)
            w.I32(id);
        break;
    case ROOM_LAYER_ASSETS:
        WriteAssets(w, layer.assets);
        break;
    case ROOM_LAYER_TILEMAP:
        w.I32(layer.tilemap.tileset);
        w.I32(layer.tilemap.width);
        w.I32(layer.tilemap.height);
        // No byte count is written, and the cells are not checked against width times height, so
        // the caller must keep them in agreement.
        w.Bytes(layer.tilemap.cells.data(), layer.tilemap.cells.size());
        break;
    // Effect layers end up here and add no bytes after the shared head. An unknown type does the
    // same.
    default:
        break;
    }
}

void WriteLayer(Writer& w, const RoomLayerRecord& layer)
{
    TextRef(w, layer.name);
    w.I32(layer.id);
    w.I32(layer.type);
    w.I32(layer.depth);
    w.F32(layer.xoffset);
    w.F32(layer.yoffset);
    w.F32(layer.hspeed);
    w.F32(layer.vspeed);
    w.U32(layer.visible);
    w.U32(layer.effectEnabled);
    if (layer.effectType)
        w.StringRef(*layer.effectType);
    else
        w.U32(0);
    // The properties vary in number, so the type data has no fixed offset and must follow them
    // directly.
    w.I32(int32_t(layer.properties.size()));
    for (const EffectPropertyRecord& p : layer.properties) {
        w.I32(p.type);
        w.StringRef(p.name);
        if (p.value)
            w.StringRef(*p.value);
        else
            w.U32(0);
    }
    WriteTypeData(w, layer);
}

} // namespace

uint32_t WriteRoomLayers(Writer& writer, const std::vector<RoomLayerRecord>& layers)
{
    // Taken before anything is written, since the caller stores the position of the count and not
    // that of the first slot.
    uint32_t list = writer.Position();
    uint32_t positions = PositionList(writer, layers.size());
    for (size_t i = 0; i < layers.size(); ++i) {
        writer.PatchU32(positions + 4 * uint32_t(i), writer.Position());
        WriteLayer(writer, layers[i]);
    }
    return list;
}

RoomLayerRecord BlackBackgroundLayer(int32_t id)
{
    RoomLayerRecord layer;
    layer.name = "Background";
    layer.id = id;
    layer.type = ROOM_LAYER_BACKGROUND;
    layer.depth = 100;
    // The top byte is alpha, so this is black at full opacity. Other background fields keep their
    // defaults, including visible.
    layer.background.colour = 0xFF000000;
    return layer;
}

// Each group is a header byte and then its words. With bit 7 set, one word follows and stands for
// the low seven bits plus 1 copies; with it clear, the header counts the separate words that
// follow. The input 5, 6, 7, 7 becomes 0x02, 5, 6, then 0x81, 7, which is 14 bytes. Empty input
// gives empty output.
std::vector<uint8_t> TilemapCells_Encode(const std::vector<uint32_t>& words)
{
    std::vector<uint8_t> out;
    // Emits the low byte first, whatever the byte order of the host.
    auto word = [&out](uint32_t w) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(w >> (8 * i)));
    };
    for (size_t i = 0; i < words.size();) {
        size_t run = 1;
        // The limit of 128 is what seven bits can hold once 1 is subtracted: 300 equal words split
        // into runs of 128, 128 and 44.
        while (i + run < words.size() && run < 128 && words[i + run] == words[i])
            ++run;
        if (run > 1) {
            // Storing run - 1 makes a pair 0x81 and a full run 0xFF.
            out.push_back(uint8_t(0x80 | (run - 1)));
            word(words[i]);
            i += run;
            continue;
        }
        // The word at i differs from the next one or is the last, so it always belongs to this
        // group and the loop is sure to advance.
        size_t literal = 1;
        // Stops just before two equal words, so that they can start a run in the next pass. The
        // limit of 127 keeps bit 7 of the header clear.
        while (i + literal < words.size() && literal < 127 &&
               !(i + literal + 1 < words.size() && words[i + literal] == words[i + literal + 1]))
            ++literal;
        out.push_back(uint8_t(literal));
        for (size_t k = 0; k < literal; ++k)
            word(words[i + k]);
        i += literal;
    }
    return out;
}

} // namespace datafile
