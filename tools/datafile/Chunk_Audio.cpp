#include "Chunk_Audio.h"

namespace datafile {

namespace {

// The counted list of positions; fill writes the present slot i and the list entry is patched to where it began.
template <class Slots, class Fill>
void CountedEntries(Writer& writer, const Slots& slots, Fill fill)
{
    writer.U32(uint32_t(slots.size()));
    uint32_t list = writer.Position();
    writer.Zeros(4 * slots.size());
    for (size_t i = 0; i < slots.size(); ++i) {
        uint32_t at = writer.Position();
        if (fill(i))
            writer.PatchU32(list + uint32_t(4 * i), at);
    }
}

} // namespace

void WriteSOND(Writer& writer, const std::vector<std::optional<SoundEntry>>& slots)
{
    writer.BeginChunk("SOND");
    CountedEntries(writer, slots, [&](size_t i) {
        if (!slots[i])
            return false;
        const SoundEntry& e = *slots[i];
        writer.StringRef(e.name);
        writer.I32(e.kind);
        writer.U32(0);
        if (e.kind == 100 && !e.fileName.empty())
            writer.StringRef(e.fileName);
        else
            writer.U32(0);
        writer.U32(0);
        writer.F32(e.gain);
        writer.U32(0);
        writer.U32(e.group);
        writer.I32(e.dataIndex);
        writer.F32(e.duration);
        return true;
    });
    writer.EndChunk();
}

void WriteAGRP(Writer& writer, const std::vector<std::optional<AudioGroupEntry>>& slots)
{
    writer.BeginChunk("AGRP");
    CountedEntries(writer, slots, [&](size_t i) {
        if (!slots[i])
            return false;
        writer.StringRef(slots[i]->name);
        writer.StringRef(slots[i]->fileName);
        return true;
    });
    writer.EndChunk();
}

void WriteAUDO(Writer& writer, const std::vector<std::vector<uint8_t>>& blocks)
{
    writer.BeginChunk("AUDO");
    CountedEntries(writer, blocks, [&](size_t i) {
        if (blocks[i].empty())
            return false;
        writer.U32(uint32_t(blocks[i].size()));
        writer.Bytes(blocks[i].data(), blocks[i].size());
        return true;
    });
    writer.EndChunk();
}

std::vector<uint8_t> AudioGroupFile(const std::vector<std::vector<uint8_t>>& blocks)
{
    Writer writer;
    WriteAUDO(writer, blocks);
    return writer.Finish();
}

} // namespace datafile
