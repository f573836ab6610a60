// The data file's TPAG and TXTR chunks (TexturePages.h). The entries stay where they lie in the loaded image; their
// page fields are rewritten in place once both chunks were read, whichever came first.
#include "assets/TexturePages.h"

#include "assets/TextureGroups.h"
#include "core/Console.h"
#include "render/GR_D3D_Texture.h"

#include <cstring>
#include <vector>

namespace {

// The 16-bit page field takes the last two of an entry's 22 bytes, 20 and 21.
constexpr uint32_t kEntryBytes = 22;
constexpr uint32_t kEntryPageAt = 20;
constexpr uint32_t kRecordBytes = 28;
constexpr uint32_t kScalable = 1;

// State shared by the two chunk loaders. Each fills its own list, and PatchEntries joins them once
// both are there.
struct DataFilePages {
    std::vector<uint8_t*> entries; // the TPAG entries in the loaded image (null: none)
    std::vector<int32_t> pageOfRecord;
    // Kept apart from the size of pageOfRecord, so that a TXTR chunk with no records still counts
    // as read.
    bool recordsRead = false;
    // Guards against a second pass. A patched field holds a page id, so if record 2 became page 5,
    // patching again would look up record 5.
    bool patched = false;
};

DataFilePages g_dataFile;

// A u32 count and that many u32 words, inside the chunk.
bool ReadList(const GameDataChunk& c, uint32_t* count)
{
    if (!GameData_Require(c, 4, "a u32 count"))
        return false;
    *count = GameData_U32(c.body);
    // The size is computed in 64 bits: a count of 0x40000000 would wrap to 4 bytes in 32 bits and
    // pass the check.
    return GameData_Require(c, 4 + 4 * uint64_t(*count), "the list of u32 positions its count gives");
}

// Bytes [at, at + length) lie in the loaded file.
bool InFile(uint64_t at, uint64_t length)
{
    return at + length <= GameData_ImageSize();
}

// Clearing the patched flag matters when TXTR was read first: its PatchEntries ran over an empty
// list and set the flag, and the entries loaded next still need their pass.
void ForgetEntries()
{
    for (uint8_t* entry : g_dataFile.entries) {
        if (entry)
            GR_TPE_Unregister(reinterpret_cast<const TexturePageEntry*>(entry));
    }
    g_dataFile.entries.clear();
    g_dataFile.patched = false;
}

void PatchEntries()
{
    if (g_dataFile.patched || !g_dataFile.recordsRead)
        return;
    g_dataFile.patched = true;
    const int32_t count = int32_t(g_dataFile.pageOfRecord.size());
    for (uint8_t* entry : g_dataFile.entries) {
        if (!entry)
            continue;
        int16_t record;
        std::memcpy(&record, entry + kEntryPageAt, 2);
        // A field outside the record list is reported and keeps its value; the remaining entries
        // are still patched.
        if (record < 0 || record >= count) {
            g_DebugConsole.Output("what!!!!\n");
            continue;
        }
        const int16_t page = int16_t(g_dataFile.pageOfRecord[size_t(record)]);
        std::memcpy(entry + kEntryPageAt, &page, 2);
    }
}

struct TextureRecord {
    uint32_t flags, mipLevels, length, width, height, indexInGroup, image;
};

// Reads seven consecutive words, 28 bytes, without any check, so CheckRecords must have accepted
// the position first.
TextureRecord RecordAt(uint32_t at)
{
    const uint8_t* p = GameData_Image() + at;
    return {GameData_U32(p),      GameData_U32(p + 4),  GameData_U32(p + 8), GameData_U32(p + 12),
            GameData_U32(p + 16), GameData_U32(p + 20), GameData_U32(p + 24)};
}

// Every record and every image inside the file, before any page is made.
bool CheckRecords(const GameDataChunk& c, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = GameData_U32(c.body + 4 + 4 * i);
        if (!InFile(at, kRecordBytes)) {
            GameData_LoadError(c, c.offset + 4 + 4 * uint64_t(i), "texture %u at a position with 28 bytes in the file, "
                               "found %u", i, at);
            return false;
        }
        // Read only after the 28 bytes were found to lie in the file. An image position of 0 means
        // the record has no image, and its length is then not checked.
        const TextureRecord record = RecordAt(at);
        if (record.image != 0 && !InFile(record.image, record.length)) {
            GameData_LoadError(c, at + 24, "the image of texture %u (%u bytes) inside the file, found it at %u", i,
                               record.length, record.image);
            return false;
        }
        if (!GameData_MeetRecord(c, at, c.offset + 4 + 4 * uint64_t(i), "a texture record") ||
            (record.image != 0 && !GameData_MeetRecord(c, record.image, at + 24, "a texture image")))
            return false;
    }
    return true;
}

void MakePage(uint32_t i, const TextureRecord& record)
{
    const uint8_t* image = record.image ? GameData_Image() + record.image : nullptr;
    const int32_t id = GR_Texture_CreateFromData(image, record.length, record.flags & kScalable);
    g_dataFile.pageOfRecord[i] = id;
    TexturePage* row = GR_Texture_GetRow(id);
    row->dataFileIndex = int32_t(i);
    row->indexInGroup = record.indexInGroup;
    row->mipLevels = record.mipLevels;
    // No texture record was made, so the placeholder's 1 x 1 size gives way to the size in the
    // TXTR record. A width of 512 gives a texelWidth of 1/512; a size that is zero or negative as
    // a 16-bit number gives 1, which avoids a division by zero.
    if (!row->texture) {
        row->width = row->textureWidth = int16_t(record.width & 0xFFFF);
        row->height = row->textureHeight = int16_t(record.height & 0xFFFF);
        row->texelWidth = 1.0f / float(row->width > 0 ? row->width : 1);
        row->texelHeight = 1.0f / float(row->height > 0 ? row->height : 1);
    } else if (record.mipLevels != 0) {
        row->texture->flags |= kTexWantsMips;
        row->texture->mipCount = int32_t(record.mipLevels);
    }
}

} // namespace

bool TexturePageEntries_Load(const GameDataChunk& c)
{
    uint32_t count;
    if (!ReadList(c, &count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = GameData_U32(c.body + 4 + 4 * i);
        // Position 0 is a legal empty slot. Others must be even because the entries are read in
        // place as structures with 16-bit fields.
        if (at != 0 && (!InFile(at, kEntryBytes) || at % 2 != 0)) {
            GameData_LoadError(c, c.offset + 4 + 4 * uint64_t(i),
                               "entry %u at an even position with 22 bytes in the file, found %u", i, at);
            return false;
        }
        if (at != 0 && !GameData_MeetRecord(c, at, c.offset + 4 + 4 * uint64_t(i), "a texture page entry"))
            return false;
    }
    // Old entries are dropped only after the whole new list passed, so a failed load leaves the
    // earlier table as it was.
    ForgetEntries();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = GameData_U32(c.body + 4 + 4 * i);
        uint8_t* entry = at ? GameData_Image() + at : nullptr;
        // Empty slots are stored as null too, which keeps list positions equal to those in the
        // chunk.
        g_dataFile.entries.push_back(entry);
        if (entry)
            GR_TPE_Register(reinterpret_cast<const TexturePageEntry*>(entry));
    }
    PatchEntries();
    return true;
}

bool TexturePages_Load(const GameDataChunk& c)
{
    uint32_t count;
    if (!ReadList(c, &count) || !CheckRecords(c, count))
        return false;
    g_dataFile.pageOfRecord.assign(count, -1);
    for (uint32_t i = 0; i < count; ++i)
        MakePage(i, RecordAt(GameData_U32(c.body + 4 + 4 * i)));
    // Must be set before PatchEntries, which returns at once while it is false.
    g_dataFile.recordsRead = true;
    PatchEntries();
    TextureGroups_RemapPages();
    TextureGroups_AssignPages();
    return true;
}

int32_t TexturePages_PageOfRecord(int32_t record)
{
    if (record < 0 || size_t(record) >= g_dataFile.pageOfRecord.size())
        return -1;
    return g_dataFile.pageOfRecord[size_t(record)];
}

int32_t TexturePages_RecordCount()
{
    return int32_t(g_dataFile.pageOfRecord.size());
}

bool TexturePages_RecordsRead()
{
    return g_dataFile.recordsRead;
}

void TexturePages_Forget()
{
    // Entries are unregistered before the state is reset; the assignment alone would drop the
    // pointers and leave them registered.
    ForgetEntries();
    g_dataFile = DataFilePages{};
}
