/*
 * Writes tile set records behind a table of absolute positions. The table is reserved as zeros and
 * patched as each record is placed, so a slot without a value keeps 0. The returned positions have
 * one element per slot, in slot order.
 */
#include "Chunk_BGND.h"

namespace datafile {

namespace {

void Record(Writer& writer, const BackgroundRecord& b)
{
    writer.StringRef(b.name);
    for (uint32_t word : {b.transparent, b.smooth, b.preload, b.pageEntry, b.version})
        writer.U32(word);
    if (b.version < 2)
        return;
    for (uint32_t word : {b.tileWidth, b.tileHeight, b.separatorX, b.separatorY, b.borderX, b.borderY, b.columns,
                          b.framesPerTile, b.tileCount})
        writer.U32(word);
    writer.I32(b.sprite);
    writer.U64(uint64_t(b.frameLength));
    // No frame count is written here; it follows from tile count times frames per tile, so 10
    // tiles of 2 frames need 20 entries.
    for (uint32_t frame : b.frames)
        writer.U32(frame);
}

} // namespace

std::vector<uint32_t> WriteBGND(Writer& writer, const std::vector<std::optional<BackgroundRecord>>& backgrounds)
{
    writer.BeginChunk("BGND");
    writer.U32(uint32_t(backgrounds.size()));
    const uint32_t list = writer.Position();
    writer.Zeros(4 * backgrounds.size());
    std::vector<uint32_t> positions(backgrounds.size(), 0);
    for (size_t i = 0; i < backgrounds.size(); ++i) {
        if (!backgrounds[i])
            continue;
        positions[i] = writer.Position();
        writer.PatchU32(list + uint32_t(4 * i), positions[i]);
        Record(writer, *backgrounds[i]);
    }
    writer.EndChunk();
    return positions;
}

} // namespace datafile
