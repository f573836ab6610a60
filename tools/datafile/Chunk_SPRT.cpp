/*
 * Writes the sprite chunk, one entry per slot, in one of three layouts that differ from byte 56
 * on. Fixed fields come first; then a plain entry goes straight to its frame block, while an
 * extended one adds a version, a kind and the kind's own data. An embedded sequence and the
 * nine-slice values go after that data, so their position words are written as 0 and patched once
 * the place is known. Frames are given as entry positions already known to the caller.
 */
#include "Chunk_SPRT.h"

#include "core/GameData_Scramble.h"

namespace datafile {

namespace {

void FramePositions(Writer& w, const std::vector<uint32_t>& frames)
{
    for (uint32_t frame : frames)
        w.U32(frame);
}

void FrameBlock(Writer& w, const SpriteEntry& s)
{
    FramePositions(w, s.frames);
    w.U32(s.maskCount);
    w.Bytes(s.masks.data(), s.masks.size());
}

void KindData(Writer& w, const SpriteEntry& s)
{
    switch (s.kind) {
    case 0:
        w.U32(uint32_t(s.frames.size()));
        FrameBlock(w, s);
        break;
    case 1:
    case 3:
        w.U32(s.vectorVersion);
        // The page list exists from version 8 for kind 1 and from version 1 for kind 3. Kind 1
        // with version 7 writes the 7 and then the vector bytes at once, and any frames given are
        // left out.
        if (s.vectorVersion >= (s.kind == 1 ? 8u : 1u)) {
            w.U32(uint32_t(s.frames.size()));
            FramePositions(w, s.frames);
        }
        w.Bytes(s.vectorData.data(), s.vectorData.size());
        break;
    case 2:
        WriteSkeletonBlock(w, s.frames, s.skeleton);
        break;
    default:
        break;
    }
}

void ScrambledText(Writer& w, const std::string& text)
{
    // Scrambling works in place, so a copy keeps the caller's record unchanged. The byte count
    // stays the same, which keeps the lengths written in the block's header right.
    std::vector<uint8_t> bytes(text.begin(), text.end());
    GameData_Scramble(bytes.data(), bytes.size());
    w.Bytes(bytes.data(), bytes.size());
}

void Entry(Writer& w, const SpriteEntry& s)
{
    const uint32_t start = w.Position();
    w.StringRef(s.name);
    for (int32_t field : {s.width, s.height, s.bboxLeft, s.bboxRight, s.bboxBottom, s.bboxTop})
        w.I32(field);
    for (uint32_t flag : {s.transparent, s.smooth, s.preload})
        w.U32(flag);
    for (int32_t field : {s.bboxMode, s.collisionKind, s.xOrigin, s.yOrigin})
        w.I32(field);
    // A frame count of 0 at @56 means that the count follows: a sprite without frames has to say so there.
    const bool countAfter = s.form == SpriteEntry::Form::CountAfter || (s.form == SpriteEntry::Form::Plain &&
                                                                        s.frames.empty());
    switch (countAfter ? SpriteEntry::Form::CountAfter : s.form) {
    case SpriteEntry::Form::Plain:
        w.I32(int32_t(s.frames.size()));
        FrameBlock(w, s);
        return;
    case SpriteEntry::Form::CountAfter:
        w.I32(0);
        w.U32(uint32_t(s.frames.size()));
        FrameBlock(w, s);
        return;
    case SpriteEntry::Form::Extended:
        break;
    }
    w.I32(-1);
    w.I32(s.version);
    w.I32(s.kind);
    w.F32(s.playbackSpeed);
    w.I32(s.playbackSpeedType);
    // The words up to @56 take 56 bytes and the five below take 20, so the optional position words
    // start at 76. An entry at 1000 has its sequence word at 1076 and its nine-slice word at 1080.
    const uint32_t sequenceSlot = start + 76, nineSliceSlot = start + 80;
    if (s.version >= 2)
        w.U32(0);
    if (s.version >= 3)
        w.U32(0);
    KindData(w, s);
    // The version test also protects the entry: at version 1 there is no sequence word, and a
    // patch at @76 would overwrite the start of the kind's data. The nine-slice test does the same
    // for @80 at version 2.
    if (s.version >= 2 && s.sequence) {
        w.PatchU32(sequenceSlot, w.Position());
        w.U32(0);
        WriteSequenceRecord(w, *s.sequence);
    }
    if (s.version >= 3 && s.nineSlice) {
        w.PatchU32(nineSliceSlot, w.Position());
        for (int32_t value : *s.nineSlice)
            w.I32(value);
    }
}

} // namespace

void WriteSPRT(Writer& writer, const std::vector<std::optional<SpriteEntry>>& sprites)
{
    writer.BeginChunk("SPRT");
    WriteSlots(writer, sprites, Entry);
    writer.EndChunk();
}

void WriteSkeletonBlock(Writer& w, const std::vector<uint32_t>& pageEntries, const SkeletonBlock& block)
{
    w.U32(uint32_t(pageEntries.size()));
    FramePositions(w, pageEntries);
    w.U32(block.version);
    w.U32(0);
    w.U32(uint32_t(block.json.size()));
    w.U32(uint32_t(block.atlas.size()));
    const bool paged = block.version >= 2;
    if (paged) {
        w.U32(uint32_t(block.pages.size()));
    } else {
        // Up to version 1 the three page words stand here, before the texts; from version 2 a page
        // count takes their place and the page records follow the texts.
        for (uint32_t word : block.page)
            w.U32(word);
    }
    ScrambledText(w, block.json);
    ScrambledText(w, block.atlas);
    if (!paged)
        return;
    for (const auto& record : block.pages) {
        for (uint32_t word : record)
            w.U32(word);
    }
}

} // namespace datafile
