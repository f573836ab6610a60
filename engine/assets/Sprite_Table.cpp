/*
 * Keeps the sprites by index, with their names, a map from name to index and the sprites the data
 * file supplied. Sprite_Load empties this table and refills it entry by entry from the file image,
 * stopping at the first entry that does not fit. Sprites made at run time go behind the loaded
 * ones, and a deleted sprite leaves an empty slot, so the other indexes stay valid. The hooks
 * handed to texture pages, image loads and instances read the same table, so they see a change at
 * once. Sequence hooks have to be set before loading, or embedded sequences are passed over.
 */
#include "assets/Sprite_Table.h"

#include "assets/Assets_Startup.h"
#include "assets/CSprite.h"
#include "assets/ImageLoadRequest.h"
#include "assets/NineSlice.h"
#include "assets/Sprite_Sequence.h"
#include "assets/Sprite_Skeleton.h"
#include "assets/Sprite_Dynamic.h"
#include "assets/TextureLoadManager.h"
#include "assets/TexturePages.h"
#include "assets/VectorSprite.h"
#include "core/Console.h"
#include "core/Hash.h"
#include "core/MemoryManager.h"
#include "objects/Collision_Hooks.h"
#include "objects/Instance_Hooks.h"
#include "script/Builtin_Args.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kEntryHeaderBytes = 60;
constexpr uint32_t kExtendedHeaderBytes = 76;
constexpr uint32_t kNineSliceBytes = 40;
constexpr int32_t kExtendedMarker = -1;
constexpr size_t kNameBytes = 256;
// The skeletal-animation kit's last error while it is not part of the runner.
constexpr const char* kNoSkeletons = "skeletal animation is not available in this runner";

// Slot i is sprites[i] with names[i], and the two arrays grow and shrink together. The table frees
// the name strings; a sprite's own name field points at the same string. The dataFile array gets
// its length at load and does not grow with appended sprites.
struct SpriteTable {
    std::vector<CSprite*> sprites;
    std::vector<char*> names;
    std::vector<CSprite*> dataFile; // the sprite each data-file slot received
    CHashMap<const char*, int32_t> nameMap{8};
};

SpriteTable g_table;
SpriteSequenceHooks g_sequenceHooks;

bool InRange(int32_t index)
{
    return index >= 0 && size_t(index) < g_table.sprites.size();
}

// Index 12 gives "__newsprite12". The caller owns the copy and normally hands it to the table.
char* DefaultName(int32_t index)
{
    char name[kNameBytes];
    std::snprintf(name, sizeof name, "__newsprite%d", index);
    return MemoryManager::StrDup(name);
}

// The name map entry of the slot goes, unless another sprite has taken the name since.
void ForgetName(int32_t index)
{
    // The name is read from the slot, so this has to run before the string is freed or the slot's
    // name cleared.
    const char* name = g_table.names[size_t(index)];
    if (!name)
        return;
    const int32_t* mapped = g_table.nameMap.Find(name);
    if (mapped && *mapped == index)
        g_table.nameMap.Remove(name);
}

void FreeTable()
{
    // A data-file sprite that no longer sits in its slot can be reached only through this array,
    // so it is deleted here. One still in its slot is skipped, because the next loop deletes it
    // and a second delete would corrupt the heap.
    for (size_t i = 0; i < g_table.dataFile.size(); ++i) {
        if (g_table.dataFile[i] && (i >= g_table.sprites.size() || g_table.sprites[i] != g_table.dataFile[i]))
            delete g_table.dataFile[i];
    }
    for (CSprite* sprite : g_table.sprites)
        delete sprite;
    for (char* name : g_table.names)
        MemoryManager::Free(name);
    g_table.sprites.clear();
    g_table.names.clear();
    g_table.dataFile.clear();
    g_table.nameMap.Clear();
}

// Takes over the name string. With enterName false the sprite is reachable by index but not by
// name until Sprite_EnterName is called.
int32_t Append(char* name, bool enterName)
{
    const int32_t index = int32_t(g_table.sprites.size());
    auto* sprite = new CSprite();
    sprite->index = index;
    sprite->name = name;
    g_table.sprites.push_back(sprite);
    g_table.names.push_back(name);
    if (enterName)
        g_table.nameMap.Insert(name, index);
    return index;
}

// --- reading entries: every position is checked against the file before it is read

const uint8_t* At(uint64_t offset)
{
    // Does no check of its own: the caller must have passed the range through Fits or an
    // equivalent test first.
    return GameData_Image() + offset;
}

uint32_t U32At(uint64_t offset)
{
    return GameData_U32(At(offset));
}

int32_t I32At(uint64_t offset)
{
    return int32_t(U32At(offset));
}

// Subtracting from the size, after making sure bytes is not larger, avoids the wrap that offset +
// bytes could have. With a file of 1000 bytes and 60 wanted, offset 940 passes and 941 is
// reported.
bool Fits(const GameDataChunk& c, uint64_t offset, uint64_t bytes, const char* what)
{
    const uint64_t size = GameData_ImageSize();
    if (bytes <= size && offset <= size - bytes)
        return true;
    GameData_LoadError(c, offset, "%s, the file ends at %u", what, GameData_ImageSize());
    return false;
}

// Count entry positions at `at` into the sprite's frame array (0: a frame without an entry).
bool ReadEntries(const GameDataChunk& c, CSprite* sprite, uint64_t at, uint32_t count)
{
    if (!Fits(c, at, 4 * uint64_t(count), "the texture page entry positions of a sprite"))
        return false;
    // The positions are all checked before anything is allocated, so a bad one leaves the sprite
    // without a half-filled array.
    for (uint32_t i = 0; i < count; ++i) {
        if (!TexturePageEntry_PositionValid(c, at + 4 * uint64_t(i), U32At(at + 4 * uint64_t(i))))
            return false;
    }
    if (count == 0)
        return true;
    sprite->frames = static_cast<TexturePageEntry**>(
        MemoryManager::Alloc(sizeof(TexturePageEntry*) * uint64_t(count), __FILE__, __LINE__, true));
    sprite->framesLength = int32_t(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = U32At(at + 4 * uint64_t(i));
        // The entries are not copied: the array points into the file image, which must stay in
        // memory as long as the sprite uses them.
        sprite->frames[i] = entry ? reinterpret_cast<TexturePageEntry*>(GameData_Image() + entry) : nullptr;
    }
    return true;
}

// F entry positions, the mask count and the masks over the sprite's box.
bool ReadFrameBlock(const GameDataChunk& c, CSprite* sprite, uint64_t at, int32_t frameCount)
{
    // Refused before the conversion below, which would turn -2 into more than four billion frames.
    if (frameCount < 0) {
        GameData_LoadError(c, at, "a frame count of 0 or more, found %d", frameCount);
        return false;
    }
    const uint32_t frames = uint32_t(frameCount);
    if (!ReadEntries(c, sprite, at, frames) || !Fits(c, at + 4 * uint64_t(frames), 4, "the mask count of a sprite"))
        return false;
    sprite->numFrames = frameCount;
    const uint64_t countAt = at + 4 * uint64_t(frames);
    const uint32_t maskCount = U32At(countAt);
    // Without masks the box is not looked at, so an inverted box is an error only when masks are
    // to be read over it.
    if (maskCount >= 1) {
        const int32_t rows = sprite->MaskRows(), rowBytes = sprite->MaskRowBytes();
        if (rows < 0 || rowBytes < 0) {
            GameData_LoadError(c, countAt, "masks over a bounding box of positive size, found %g, %g to %g, %g",
                               double(sprite->bbox.left), double(sprite->bbox.top), double(sprite->bbox.right),
                               double(sprite->bbox.bottom));
            return false;
        }
        // One mask is below 2^62 bytes; the count is weighed against what is left so the product cannot wrap.
        const uint64_t maskBytes = uint64_t(rows) * uint64_t(rowBytes);
        const uint64_t left = GameData_ImageSize() > countAt + 4 ? GameData_ImageSize() - (countAt + 4) : 0;
        // With 1000 bytes left and masks of 300 bytes, three masks give 900 and pass on to Fits;
        // four exceed 1000 / 300 = 3 and become UINT64_MAX, which Fits refuses. A mask size of 0
        // skips the division.
        const uint64_t bytes = maskBytes != 0 && maskCount > left / maskBytes ? UINT64_MAX : maskCount * maskBytes;
        if (!Fits(c, countAt + 4, bytes, "the masks of a sprite"))
            return false;
        // Four frames with four masks have one each; four frames with a single mask do not, and
        // the flag stays 0.
        sprite->maskPerFrame = maskCount == frames ? 1 : 0;
        // Points into the file image like the frame entries; nothing is copied.
        sprite->dataMasks = At(countAt + 4);
    }
    sprite->dataMaskCount = int32_t(maskCount);
    return true;
}

void ReportSkeletonError(const char* name)
{
    const SpriteSkeletonHooks& hooks = Sprite_SkeletonHooks();
    // The old error is copied into the report before setLastError replaces it. Without a lastError
    // hook the fixed text stands in, and a report longer than the buffer is cut short.
    const char* previous = hooks.lastError ? hooks.lastError() : kNoSkeletons;
    char report[1024];
    std::snprintf(report, sizeof report, "Spine Error Detected: %s - %s\n", name ? name : "", previous ? previous : "");
    if (hooks.setLastError)
        hooks.setLastError(report);
    const std::string line(77, '!');
    for (int i = 0; i < 2; ++i)
        g_ReleaseConsole.Output("%s\n", line.c_str());
    g_ReleaseConsole.Output("%s", report);
    for (int i = 0; i < 2; ++i)
        g_ReleaseConsole.Output("%s\n", line.c_str());
}

// The skeleton block after the atlas pages. Its texts go to the skeletal animation; a block it cannot read leaves
// the sprite without skeleton data, and loading goes on.
bool ReadSkeleton(const GameDataChunk& c, CSprite* sprite, uint64_t at, const char* name)
{
    // UINT32_MAX marks a count that could not be read, so that one test covers both failures.
    const uint32_t pages = Fits(c, at, 4, "the atlas page count of a skeleton sprite") ? U32At(at) : UINT32_MAX;
    if (pages == UINT32_MAX || !ReadEntries(c, sprite, at + 4, pages))
        return false;
    // The header follows the count word and the page positions: with two pages it starts at at +
    // 12.
    const uint64_t header = at + 4 + 4 * uint64_t(pages);
    if (!Fits(c, header, 16, "the skeleton header of a sprite"))
        return false;
    // Zeroed, so the fields that belong to the other versions reach the hook as 0 or null.
    SkeletonBlockView block{};
    block.version = U32At(header);
    block.jsonLength = U32At(header + 8);
    block.atlasLength = U32At(header + 12);
    // Added in 64 bits, since two 32-bit lengths can exceed 32 bits.
    const uint64_t texts = uint64_t(block.jsonLength) + block.atlasLength;
    // Versions 0 and 1 have three words before the texts, the first of them not read: width is at
    // 20, height at 24 and the texts start at 28, hence the 12 extra bytes in the check.
    if (block.version <= 1) {
        if (!Fits(c, header + 16, 12 + texts, "the skeleton and atlas texts of a sprite"))
            return false;
        block.pageWidth = U32At(header + 20);
        block.pageHeight = U32At(header + 24);
        block.texts = At(header + 28);
    } else if (block.version <= 3) {
        if (!Fits(c, header + 16, 4, "the atlas page count of a skeleton"))
            return false;
        // Here the page records come after the texts. With 100 bytes of JSON and 50 of atlas, the
        // texts start at header + 20 and the records at header + 170.
        block.pageCount = U32At(header + 16);
        const uint64_t records = 12 * uint64_t(block.pageCount);
        if (!Fits(c, header + 20, texts + records, "the skeleton texts and atlas page records of a sprite"))
            return false;
        block.texts = At(header + 20);
        block.pageRecords = At(header + 20 + texts);
    }
    // Set before the data is loaded, so a skeleton sprite that failed to load has this frame count
    // too.
    sprite->numFrames = kSkeletonFrames;
    const SpriteSkeletonHooks& hooks = Sprite_SkeletonHooks();
    // A version above 3 has no known layout and its texts pointer is still null, so the hook is
    // not called and the sprite ends in the report below.
    if (block.version <= 3 && hooks.loadFromData)
        sprite->skeleton = hooks.loadFromData(block, sprite);
    if (!sprite->skeleton)
        ReportSkeletonError(name);
    return true;
}

// Kinds 1 and 3: the version word, the page entries of the pre-rendered fills (from the kind's version on), then
// the shape block, which may reach the end of the chunk.
bool ReadVector(const GameDataChunk& c, CSprite* sprite, uint64_t at, uint32_t entriesFromVersion, const char* name)
{
    if (!Fits(c, at, 4, "the vector version of a sprite"))
        return false;
    const uint32_t version = U32At(at);
    uint64_t block = at + 4;
    // From that version on, a count and its positions stand before the shapes: two entries put the
    // shape block at at + 16, while an older version has it at at + 4. A count below 0 is treated
    // as 0.
    if (version >= entriesFromVersion) {
        if (!Fits(c, at + 4, 4, "the texture page entry count of a vector sprite"))
            return false;
        const int32_t count = I32At(at + 4);
        if (count >= 1 && !ReadEntries(c, sprite, at + 8, uint32_t(count)))
            return false;
        block = at + 8 + 4 * uint64_t(std::max(count, 0));
    }
    // The shape block has no length of its own, so it is given what remains up to the end of the
    // chunk or of the file, whichever comes first. A start at or past that end gives length 0
    // instead of a wrapped one.
    const uint64_t end = std::min<uint64_t>(uint64_t(c.offset) + c.length, GameData_ImageSize());
    const uint64_t length = block < end ? end - block : 0;
    VectorLoadError error;
    const bool loaded = sprite->kind == SPRITE_SWF
                            ? sprite->LoadSWF(At(block), length, sprite->xoffset, sprite->yoffset, &error)
                            : sprite->LoadSVG(At(block), length, sprite->xoffset, sprite->yoffset, version, &error);
    if (!loaded)
        GameData_LoadError(c, block + error.offset, "the vector shapes of sprite %s: %s",
                           name ? name : "", error.expected.c_str());
    return loaded;
}

bool ReadNineSlice(const GameDataChunk& c, CSprite* sprite, uint32_t at)
{
    if (!Fits(c, at, kNineSliceBytes, "a nine-slice block of 40 bytes"))
        return false;
    auto* nineSlice = new CNineSliceData();
    // Four edges, the enabled word at 16 and five tile modes from 20 on: the last is read at 36
    // and ends at byte 40, the size checked above.
    nineSlice->left = I32At(at);
    nineSlice->top = I32At(at + 4);
    nineSlice->right = I32At(at + 8);
    nineSlice->bottom = I32At(at + 12);
    nineSlice->enabled = U32At(at + 16) != 0;
    for (int i = 0; i < 5; ++i)
        nineSlice->tilemode[i] = I32At(at + 20 + 4 * uint64_t(i));
    // The block is handed to the sprite and not freed here.
    sprite->SetNineSlice(nineSlice);
    return true;
}

// The embedded sequence block: its sequence kept by the sprite, whose origin becomes the sequence's (truncated).
bool ReadSequence(const GameDataChunk& c, CSprite* sprite, uint32_t block)
{
    // This covers the first word alone; the load hook checks the rest of the block against the
    // chunk and reports what does not fit.
    if (!Fits(c, block, 4, "an embedded sequence"))
        return false;
    // With no sequence support installed the sprite still loads, and keeps the origin from its
    // entry.
    if (!g_sequenceHooks.load)
        return true;
    float xorigin = 0, yorigin = 0;
    ZZObjectBase* sequence = g_sequenceHooks.load(c, block, &xorigin, &yorigin);
    if (!sequence)
        return false;
    sprite->sequence = sequence;
    sprite->xoffset = Sprite_ToInt(xorigin);
    sprite->yoffset = Sprite_ToInt(yorigin);
    return true;
}

bool ReadExtended(const GameDataChunk& c, CSprite* sprite, uint32_t entry, const char* name)
{
    if (!Fits(c, entry, kExtendedHeaderBytes, "an extended sprite entry of 76 bytes"))
        return false;
    const int32_t version = I32At(entry + 60);
    sprite->kind = I32At(entry + 64);
    // Copied as bytes, because the word holds a float and converting the integer would change its
    // value.
    std::memcpy(&sprite->playbackSpeed, At(entry + 68), 4);
    sprite->playbackSpeedType = I32At(entry + 72);
    // Version 2 adds the sequence position at 76 and version 3 the nine-slice position at 80, so
    // the kind's own data starts at 76, 80 or 84.
    const uint32_t dataAt = version <= 1 ? 76 : version == 2 ? 80 : 84;
    if (!Fits(c, entry, dataAt, "the positions of an extended sprite entry"))
        return false;
    // Done before the kind's data is read, because the sequence may replace the origin that
    // ReadVector passes to the shape loaders.
    if (version >= 2) {
        const uint32_t sequence = U32At(entry + 76);
        if (sequence != 0 && !ReadSequence(c, sprite, sequence))
            return false;
    }
    if (version >= 3) {
        const uint32_t nineSlice = U32At(entry + 80);
        if (nineSlice != 0 && !ReadNineSlice(c, sprite, nineSlice))
            return false;
    }
    const uint64_t data = uint64_t(entry) + dataAt;
    // Bitmaps and skeletons set their own count further on.
    sprite->numFrames = 0;
    switch (sprite->kind) {
    case SPRITE_BITMAP:
        if (!Fits(c, data, 4, "the frame count of a sprite") || !ReadFrameBlock(c, sprite, data + 4, I32At(data)))
            return false;
        sprite->ComputeCullRadius();
        return true;
    case SPRITE_SWF:
        // The pre-rendered page entries exist from version 8 for this kind, and from version 1 for
        // the other vector kind below.
        return ReadVector(c, sprite, data, 8, name);
    case SPRITE_SVG:
        return ReadVector(c, sprite, data, 1, name);
    case SPRITE_SKELETON:
        return ReadSkeleton(c, sprite, data, name);
    default:
        GameData_LoadError(c, entry + 64, "a sprite kind from 0 to 3, found %d", sprite->kind);
        return false;
    }
}

// Used for error reports while the entry is still being read, before Sprite_Load has checked the
// name; a missing or invalid name gives null and not a failure. The entry's first word must
// already be known to lie in the file.
const char* EntryName(uint32_t entry)
{
    const uint32_t at = U32At(entry);
    return at && GameData_StringIsValid(at) ? reinterpret_cast<const char*>(At(at)) : nullptr;
}

// --- what the texture pages and the image loads ask

int32_t FirstPage(int32_t index)
{
    // The first frame's page wins. If it has none, the sprite's own textures are searched for the
    // first id of 0 or more, so textures of -1, -1, 7 give 7.
    const CSprite* sprite = Sprite_Data(index);
    if (!sprite)
        return -1;
    const int32_t page = sprite->FramePage(0);
    if (page >= 0 || !sprite->textures)
        return page;
    for (int32_t i = 0; i < sprite->textureCount; ++i) {
        if (sprite->textures[i] >= 0)
            return sprite->textures[i];
    }
    return -1;
}

int32_t FrameCount(int32_t index)
{
    // A missing sprite gives -1, which keeps it apart from a sprite with 0 frames.
    const CSprite* sprite = Sprite_Data(index);
    return sprite ? sprite->numFrames : -1;
}

// Where an instance's sequence-backed sprite starts: its frames track's first key.
bool SequenceStart(int32_t index, float* start)
{
    const CSprite* sprite = Sprite_Data(index);
    float length = 0;
    // False when the sprite has no sequence, the hook is unset or there is no first key. The key's
    // length is asked for because the hook wants a place for it, and is then dropped.
    return sprite && sprite->sequence && g_sequenceHooks.frameKey &&
           g_sequenceHooks.frameKey(sprite->sequence, 0, start, &length);
}

// How fast an instance showing the sprite plays it: the sprite's own speed and whether it counts per second.
bool Playback(int32_t index, float* speed, int32_t* speedType)
{
    // For a missing sprite both outputs keep the caller's values.
    const CSprite* sprite = Sprite_Data(index);
    if (!sprite)
        return false;
    *speed = sprite->playbackSpeed;
    *speedType = sprite->playbackSpeedType;
    return true;
}

// Fills one sprite from the entry at that position; false (reported) when the entry does not fit the file.
bool Sprite_LoadOne(CSprite* sprite, const GameDataChunk& c, uint32_t entry)
{
    if (!Fits(c, entry, kEntryHeaderBytes, "a sprite entry of 60 bytes"))
        return false;
    sprite->width = I32At(entry + 4);
    sprite->height = I32At(entry + 8);
    // The file stores the box as left, right, bottom, top, which is not the usual order.
    sprite->bbox.left = float(I32At(entry + 12));
    sprite->bbox.right = float(I32At(entry + 16));
    sprite->bbox.bottom = float(I32At(entry + 20));
    sprite->bbox.top = float(I32At(entry + 24));
    sprite->transparent = U32At(entry + 28) != 0;
    sprite->smooth = U32At(entry + 32) != 0;
    sprite->preload = U32At(entry + 36) != 0;
    sprite->bboxMode = I32At(entry + 40);
    sprite->collisionKind = I32At(entry + 44);
    sprite->xoffset = I32At(entry + 48);
    sprite->yoffset = I32At(entry + 52);
    // Sprite_InitTextures passes over sprites with this mark.
    sprite->fromDataFile = 1;
    // This word has three meanings: -1 announces the extended form, 0 says the count is in the
    // next word, and another value is the count itself.
    const int32_t frames = I32At(entry + 56);
    if (frames == kExtendedMarker)
        return ReadExtended(c, sprite, entry, EntryName(entry));
    sprite->kind = SPRITE_BITMAP;
    bool read;
    // With 0 here the count is at 60 and the entry positions start at 64. With 3 here the
    // positions start at 60 and the mask count is at 72. Other negative values end in
    // ReadFrameBlock's error.
    if (frames == 0)
        read = Fits(c, uint64_t(entry) + 60, 4, "the frame count of a sprite") &&
               ReadFrameBlock(c, sprite, uint64_t(entry) + 64, I32At(uint64_t(entry) + 60));
    else
        read = ReadFrameBlock(c, sprite, uint64_t(entry) + 60, frames);
    if (read)
        sprite->ComputeCullRadius();
    return read;
}

} // namespace

bool Sprite_Load(const GameDataChunk& c)
{
    // Both checks come before FreeTable, so a chunk too short for its own position list leaves the
    // current sprites in place.
    if (!GameData_Require(c, 4, "the sprite count"))
        return false;
    const uint32_t count = GameData_U32(c.body);
    if (!GameData_Require(c, 4 + 4 * uint64_t(count), "the sprite entry positions"))
        return false;
    FreeTable();
    // Slots start empty, so when a later entry fails the table is still consistent and holds the
    // sprites read so far.
    g_table.sprites.assign(count, nullptr);
    g_table.names.assign(count, nullptr);
    g_table.dataFile.assign(count, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = GameData_U32(c.body + 4 + 4 * uint64_t(i));
        // A position of 0 leaves the slot empty but keeps its index, so the sprites after it are
        // not renumbered.
        if (entry == 0)
            continue;
        if (!GameData_MeetRecord(c, entry, c.offset + 4 + 4 * uint64_t(i), "a sprite entry"))
            return false;
        auto* sprite = new CSprite();
        // The sprite enters the table only once its entry and name are accepted; until then it
        // must be deleted here on failure.
        if (!Sprite_LoadOne(sprite, c, entry)) {
            delete sprite;
            return false;
        }
        const uint32_t nameAt = U32At(entry);
        if (nameAt != 0 && !GameData_StringIsValid(nameAt)) {
            GameData_LoadError(c, entry, "the name of sprite %u as a string in the file, found %u", i, nameAt);
            delete sprite;
            return false;
        }
        char* name = MemoryManager::StrDup(nameAt ? reinterpret_cast<const char*>(At(nameAt)) : "");
        g_table.nameMap.Insert(name, int32_t(i));
        // Both arrays hold the same object. FreeTable and Sprite_Restore compare them to tell
        // whether the slot still has its data-file sprite.
        g_table.sprites[i] = g_table.dataFile[i] = sprite;
        g_table.names[i] = name;
        sprite->index = int32_t(i);
        sprite->name = name;
    }
    return true;
}

int32_t Sprite_Create(const char* name)
{
    // The index the sprite is about to get, needed here for the default name.
    const int32_t index = int32_t(g_table.sprites.size());
    return Append(name ? MemoryManager::StrDup(name) : DefaultName(index), true);
}

// Sprite_Find does not see the new sprite until Sprite_EnterName is called, and Sprite_GiveUpSlot
// can take the slot back while it is the last one.
int32_t Sprite_AppendSlot()
{
    return Append(DefaultName(int32_t(g_table.sprites.size())), false);
}

void Sprite_GiveUpSlot(int32_t index)
{
    // Only the last slot can be removed, since taking one from the middle would shift the indexes
    // behind it. Any other index is ignored, and a removed index is given to the next sprite
    // appended.
    if (index < 0 || size_t(index) + 1 != g_table.sprites.size())
        return;
    ForgetName(index);
    delete g_table.sprites.back();
    MemoryManager::Free(g_table.names.back());
    g_table.sprites.pop_back();
    g_table.names.pop_back();
}

void Sprite_EnterName(int32_t index)
{
    if (InRange(index) && g_table.names[size_t(index)])
        g_table.nameMap.Insert(g_table.names[size_t(index)], index);
}

// Returns the sprite already in the slot, or puts a new one there. The references write straight
// into the table. A default name made here is not entered in the name map. An index outside the
// table gives null.
CSprite* Sprite_FillSlot(int32_t index)
{
    if (!InRange(index))
        return nullptr;
    char*& name = g_table.names[size_t(index)];
    if (!name)
        name = DefaultName(index);
    CSprite*& sprite = g_table.sprites[size_t(index)];
    if (!sprite)
        sprite = new CSprite();
    sprite->index = index;
    sprite->name = name;
    return sprite;
}

CSprite* Sprite_Data(int32_t index)
{
    return InRange(index) ? g_table.sprites[size_t(index)] : nullptr;
}

bool Sprite_Exists(int32_t index)
{
    return Sprite_Data(index) != nullptr;
}

int32_t Sprite_Find(const char* name)
{
    if (!name)
        return -1;
    const int32_t* index = g_table.nameMap.Find(name);
    return index ? *index : -1;
}

const char* Sprite_GetName(int32_t index)
{
    // Also the answer for a sprite whose slot holds no name.
    if (!Sprite_Exists(index) || !g_table.names[size_t(index)])
        return "<undefined>";
    return g_table.names[size_t(index)];
}

bool Sprite_Delete(int32_t index)
{
    CSprite* sprite = Sprite_Data(index);
    if (!sprite)
        return false;
    // Loads for this index are cancelled while the sprite still exists, so none is left to finish
    // on a deleted one.
    if (TextureLoadManager* manager = TextureLoadManager_Get())
        manager->CancelSpriteLoads(index);
    // Otherwise Sprite_Restore could put the deleted sprite back, and FreeTable would delete it a
    // second time.
    if (size_t(index) < g_table.dataFile.size() && g_table.dataFile[size_t(index)] == sprite)
        g_table.dataFile[size_t(index)] = nullptr;
    delete sprite;
    g_table.sprites[size_t(index)] = nullptr;
    // Has to come before the string is freed, because the map entry is looked up by its text.
    ForgetName(index);
    MemoryManager::Free(g_table.names[size_t(index)]);
    g_table.names[size_t(index)] = nullptr;
    return true;
}

// Appends in rising order without clearing the vector first.
void Sprite_GetIds(std::vector<int32_t>& ids)
{
    for (size_t i = 0; i < g_table.sprites.size(); ++i) {
        if (g_table.sprites[i])
            ids.push_back(int32_t(i));
    }
}

// Counts empty slots too, so it is the upper bound for indexes; Sprite_CountInUse leaves them out.
int32_t Sprite_Count()
{
    return int32_t(g_table.sprites.size());
}

// Stays the same when data-file sprites are deleted, since that only sets their entry to null.
int32_t Sprite_DataFileCount()
{
    return int32_t(g_table.dataFile.size());
}

int32_t Sprite_CountInUse()
{
    int32_t used = 0;
    for (const CSprite* sprite : g_table.sprites)
        used += sprite ? 1 : 0;
    return used;
}

namespace {

// The slots as the argument readers check references against them.
void* const* Sprite_Slots()
{
    // The pointer goes stale when the array grows, so it must be fetched again for each use and
    // not kept.
    return reinterpret_cast<void* const*>(g_table.sprites.data());
}

// A texture group added at run time lets go of a sprite: a data-file slot gets its data-file sprite back, any
// other is deleted.
void Sprite_Restore(int32_t index)
{
    if (!InRange(index))
        return;
    if (size_t(index) >= g_table.dataFile.size()) {
        Sprite_Delete(index);
        return;
    }
    CSprite* own = g_table.dataFile[size_t(index)];
    CSprite*& slot = g_table.sprites[size_t(index)];
    // Nothing to do when the data-file sprite has been deleted or is still in place. Going on in
    // the second case would delete the very sprite to be restored.
    if (!own || slot == own)
        return;
    if (TextureLoadManager* manager = TextureLoadManager_Get())
        manager->CancelSpriteLoads(index);
    delete slot;
    // The name and its map entry are left as they are, because they belong to the slot's index and
    // not to the replaced sprite.
    slot = own;
}

} // namespace

void Sprite_FreeAll()
{
    FreeTable();
}

void Sprite_InitTextures()
{
    for (CSprite* sprite : g_table.sprites) {
        if (sprite && !sprite->fromDataFile && sprite->HasBitmaps()) {
            sprite->CreateTextures();
            sprite->BuildOwnedEntries();
        }
    }
}

void Sprite_SetSequenceHooks(const SpriteSequenceHooks& hooks)
{
    // A copy is kept, so the caller's structure need not outlive the call.
    g_sequenceHooks = hooks;
}

const SpriteSequenceHooks& Sprite_SequenceHooks()
{
    return g_sequenceHooks;
}

void Sprite_InstallHooks()
{
    // These lists are matched to the hook fields by position, so their order must follow the
    // declarations.
    Texture_SetSpriteHooks({Sprite_Exists, FirstPage, Sprite_Restore});
    ImageLoadRequest_SetSpriteHooks({Sprite_Exists, Sprite_FinishImageLoad});
    Instance_SetSpriteHooks({FrameCount, SequenceStart, Playback});
    Collision_SetAssetHooks(Sprite_CollisionHooks());
}

int32_t Sprite_ArgIndex(RValue* args, int n, bool checkRange, bool quietType)
{
    // Arg_GetRef takes the opposite sense of checkRange, hence the negation.
    return Arg_GetRef(args, n, kRefSprite, Sprite_Count(), Sprite_Slots(), !checkRange, quietType);
}

void Sprite_SetRefResult(RValue* result, int32_t index)
{
    RValue_Free(result);
    RValue_InitUnset(result);
    // The reference type goes in the upper 32 bits and the index in the lower. Going through
    // uint32_t keeps a negative index from spreading its sign: -1 fills the lower half with ones
    // and leaves the type intact.
    result->v64 = int64_t((uint64_t(uint32_t(kRefSprite)) << 32) | uint32_t(index));
    result->kind = VALUE_REF;
}
