/*
 * Writes the room chunk: a fixed-size record for each present room, followed by the lists that the
 * record names. Record emits the head with zeros where list positions belong, then appends each
 * list and patches its absolute position back into the head. The layer list comes from
 * WriteRoomLayers, and the record version decides which of the later lists exist.
 */
#include "Chunk_ROOM.h"

namespace datafile {

namespace {

constexpr uint32_t kRecordBytes = 0x64;

// A list of count u32 words; its position goes into the record at `slot`.
void ListOfZeros(Writer& w, uint32_t slot, uint32_t count)
{
    w.PatchU32(slot, w.Position());
    w.U32(count);
    w.Zeros(4 * size_t(count));
}

void Views(Writer& w, uint32_t slot, const std::vector<RoomView>& views)
{
    w.PatchU32(slot, w.Position());
    w.U32(uint32_t(views.size()));
    // The table is reserved before the records because their positions are known only once writing
    // reaches them.
    uint32_t positions = w.Position();
    w.Zeros(4 * views.size());
    for (size_t i = 0; i < views.size(); ++i) {
        const RoomView& v = views[i];
        w.PatchU32(positions + 4 * uint32_t(i), w.Position());
        for (int32_t word : {int32_t(v.enabled), v.viewX, v.viewY, v.viewWidth, v.viewHeight, v.portX, v.portY,
                             v.portWidth, v.portHeight, v.borderX, v.borderY, v.speedX, v.speedY, v.object})
            w.I32(word);
    }
}

void Instances(Writer& w, uint32_t slot, const std::vector<RoomInstance>& instances)
{
    w.PatchU32(slot, w.Position());
    w.U32(uint32_t(instances.size()));
    uint32_t positions = w.Position();
    w.Zeros(4 * instances.size());
    for (size_t i = 0; i < instances.size(); ++i) {
        const RoomInstance& p = instances[i];
        w.PatchU32(positions + 4 * uint32_t(i), w.Position());
        w.I32(p.x);
        w.I32(p.y);
        w.I32(p.object);
        w.I32(p.id);
        w.I32(p.creationCode);
        w.F32(p.xscale);
        w.F32(p.yscale);
        w.F32(p.imageSpeed);
        w.I32(p.imageIndex);
        w.U32(p.colour);
        w.F32(p.angle);
        w.I32(p.preCreateCode);
    }
}

void Record(Writer& w, const RoomRecord& r)
{
    // The patch offsets below count from here, so this is taken before the first field goes out.
    uint32_t at = w.Position();
    w.StringRef(r.name);
    if (r.caption)
        w.StringRef(*r.caption);
    else
        w.U32(0);
    w.I32(r.width);
    w.I32(r.height);
    w.I32(r.speed);
    w.U32(r.persistent);
    w.Zeros(8);
    w.I32(r.creationCode);
    // Bit 2 is inverted: it is set when the display is not cleared. Views on with clearDisplay
    // false gives 1 | 4 = 5; a default record gives 0.
    w.U16(uint16_t(r.viewsEnabled | r.clearViewBackground << 1 | !r.clearDisplay << 2));
    w.U16(uint16_t(r.version));
    w.Zeros(5 * 4); // the five list positions, patched below
    w.U32(r.physicsWorld);
    w.Zeros(16);
    w.F32(r.gravityX);
    w.F32(r.gravityY);
    w.F32(r.metresPerPixel);
    // The fields so far take 0x5C bytes, so this adds 8: the layer and sequence positions, which
    // stay 0 in versions below 2 and 3.
    w.Zeros(kRecordBytes - (w.Position() - at));
    // With no old entries the list is still written, as a count of 0 at a nonzero position.
    ListOfZeros(w, at + 0x28, r.oldBackgrounds);
    Views(w, at + 0x2C, r.views);
    Instances(w, at + 0x30, r.instances);
    ListOfZeros(w, at + 0x34, r.oldTiles);
    if (r.version >= 4) {
        w.PatchU32(at + 0x38, w.Position());
        w.U32(uint32_t(r.creationOrder.size()));
        for (int32_t id : r.creationOrder)
            w.I32(id);
    }
    if (r.version >= 2)
        w.PatchU32(at + 0x5C, WriteRoomLayers(w, r.layers));
    if (r.version >= 3) {
        w.PatchU32(at + 0x60, w.Position());
        w.U32(uint32_t(r.sequences.size()));
        for (int32_t index : r.sequences)
            w.I32(index);
    }
}

} // namespace

void WriteROOM(Writer& writer, const std::vector<std::optional<RoomRecord>>& slots)
{
    writer.BeginChunk("ROOM");
    WriteSlots(writer, slots, Record);
    writer.EndChunk();
}

} // namespace datafile
