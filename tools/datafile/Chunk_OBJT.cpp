/*
 * Writes object records, each followed by its physics and its events. WriteSlots is handed a
 * lambda that writes one object and captures the version, which decides how much WritePhysics puts
 * out. WriteEvents then groups the flat event list by type, through two levels of lists whose
 * positions are patched in as they are reached.
 */
#include "Chunk_OBJT.h"

#include <algorithm>

namespace datafile {

namespace {

constexpr size_t kActionBytes = 36;

void WritePhysics(Writer& w, uint8_t version, const ObjectPhysics& p)
{
    if (version < 6)
        return;
    w.U32(p.uses);
    w.U32(p.sensor);
    w.I32(p.shape);
    w.F32(p.density);
    w.F32(p.restitution);
    w.I32(p.group);
    w.F32(p.linearDamping);
    w.F32(p.angularDamping);
    w.I32(int32_t(p.vertices.size()));
    // The vertex count goes before these fields but the vertices after them, so the vertices begin
    // at byte 72 of the record below version 9 and at byte 84 from it.
    if (version >= 9) {
        w.F32(p.friction);
        w.U32(p.awake);
        w.U32(p.kinematic);
    }
    for (const auto& [x, y] : p.vertices) {
        w.F32(x);
        w.F32(y);
    }
}

// The event-type list, then each type's list, each followed by its event records and their actions.
void WriteEvents(Writer& w, const std::vector<ObjectEvent>& events)
{
    // The list runs from type 0 to the highest type used. Events of types 0 and 3 give 4 elements,
    // where types 1 and 2 point at lists with a count of 0.
    int32_t types = 0;
    for (const ObjectEvent& e : events)
        types = std::max(types, e.type + 1);
    w.U32(uint32_t(types));
    uint32_t lists = w.Position();
    w.Zeros(4 * size_t(types));
    for (int32_t t = 0; t < types; ++t) {
        w.PatchU32(lists + 4 * uint32_t(t), w.Position());
        std::vector<const ObjectEvent*> ofType;
        for (const ObjectEvent& e : events) {
            if (e.type == t)
                ofType.push_back(&e);
        }
        w.U32(uint32_t(ofType.size()));
        uint32_t records = w.Position();
        w.Zeros(4 * ofType.size());
        for (size_t i = 0; i < ofType.size(); ++i) {
            w.PatchU32(records + 4 * uint32_t(i), w.Position());
            w.I32(ofType[i]->subtype);
            w.U32(1);
            // The word being written sits at Position() itself, so the action starts 4 bytes on,
            // right behind it.
            w.U32(w.Position() + 4);
            // The first 32 bytes of the action are zeros; the code index fills the last 4.
            w.Zeros(kActionBytes - 4);
            w.I32(ofType[i]->codeIndex);
        }
    }
}

} // namespace

void WriteOBJT(Writer& writer, uint8_t version, const std::vector<std::optional<ObjectRecord>>& slots)
{
    writer.BeginChunk("OBJT");
    WriteSlots(writer, slots, [version](Writer& w, const ObjectRecord& o) {
        w.StringRef(o.name);
        w.I32(o.sprite);
        w.U32(o.visible);
        w.U32(o.managed);
        w.U32(o.solid);
        w.I32(o.depth);
        w.U32(o.persistent);
        w.I32(o.parent);
        w.I32(o.mask);
        WritePhysics(w, version, o.physics);
        WriteEvents(w, o.events);
    });
    writer.EndChunk();
}

} // namespace datafile
