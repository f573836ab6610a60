/*
 * Holds the fonts the game draws with, in vectors that share one index, and fills them from the
 * FONT chunk of the data file. Font_Load works in two passes: the Check functions walk every
 * record first, and only then is the old table emptied and the new one built. Fonts made at run
 * time enter through AddSlot or Font_ReplaceFont, which take ownership of the pointer and destroy
 * it if it is not valid. Slots are emptied through DropLive, which asks the data-file table
 * whether the font may be deleted. That table must therefore stay filled until the last live slot
 * has been dropped.
 */
#include "assets/Font_Main.h"

#include "assets/CFontTQ.h"
#include "assets/Font_SDF.h"
#include "assets/Function_Resource.h"
#include "assets/TexturePages.h"
#include "core/GameHeader.h"
#include "core/MemoryManager.h"
#include "core/Runtime_Error.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kGlyphBytes = 18;
constexpr uint32_t kPairBytes = 4;
constexpr uint32_t kEntryBytes = 22;

// live and names grow together, as do dataFile and dataFileNames. The strings in names are heap
// copies freed with their slot, while dataFileNames points into the file image and is not freed
// here. EmptyTable clears the four vectors only, so the page size and the anti-alias switch
// survive a reload.
struct FontTable {
    std::vector<CFontTQ*> live;
    std::vector<char*> names;
    std::vector<CFontTQ*> dataFile;
    std::vector<const char*> dataFileNames; // in the loaded data file
    int32_t pageSize = 1024;
    bool addAntialias = true;
};

FontTable g_fonts;

// A null name gives an empty string, not null. The copy must be released with MemoryManager::Free.
char* CopyName(const char* name)
{
    const size_t length = name ? std::strlen(name) : 0;
    auto* copy = static_cast<char*>(MemoryManager::Alloc(length + 1, __FILE__, __LINE__, false));
    if (length)
        std::memcpy(copy, name, length);
    copy[length] = 0;
    return copy;
}

// Empty slots of the chunk put nulls into dataFile, so a null font is ruled out explicitly and
// does not match them.
bool IsDataFileFont(const CFontTQ* font)
{
    for (const CFontTQ* own : g_fonts.dataFile) {
        if (font && own == font)
            return true;
    }
    return false;
}

// Destroys a live slot's font unless the data-file table keeps it.
void DropLive(size_t index)
{
    if (!IsDataFileFont(g_fonts.live[index]))
        delete g_fonts.live[index];
    g_fonts.live[index] = nullptr;
}

// Every font destroyed (a font's destruction releases its texture page) and the tables emptied.
void EmptyTable()
{
    // The live slots go first, while dataFile can still tell DropLive which fonts to spare; a
    // run-time replacement in a data-file slot is deleted here. The second loop then deletes each
    // data-file font once, whether or not it was still live.
    for (size_t i = 0; i < g_fonts.live.size(); ++i) {
        DropLive(i);
        MemoryManager::Free(g_fonts.names[i]);
    }
    for (CFontTQ* font : g_fonts.dataFile)
        delete font;
    g_fonts.live.clear();
    g_fonts.names.clear();
    g_fonts.dataFile.clear();
    g_fonts.dataFileNames.clear();
}

// --- Checking the chunk before anything changes

bool InFile(uint64_t at, uint64_t length)
{
    // The sum is made in 64 bits. In 32 bits a position of 0xFFFFFFFF plus 18 would wrap to 17 and
    // pass.
    return at + length <= GameData_ImageSize();
}

struct RecordShape {
    uint32_t bytes;      // the fixed part
    uint32_t countAt;    // the glyph count
};

// In both layouts the glyph count is the last u32 of the fixed part, so the glyph position list
// starts right after it, at 60 or at 44 bytes.
RecordShape ShapeOf(uint8_t version)
{
    return version >= 17 ? RecordShape{60, 56} : RecordShape{44, 40};
}

bool CheckString(const GameDataChunk& c, uint32_t field, uint32_t value, bool optional, const char* what)
{
    if ((optional && value == 0) || GameData_StringIsValid(value))
        return true;
    GameData_LoadError(c, field, "%s as a string in the file, found %u", what, value);
    return false;
}

// Walks the u32 glyph positions starting at list. Each position is proved to lie in the file
// before the glyph behind it is read, and the first failure is reported and ends the walk.
bool CheckGlyphs(const GameDataChunk& c, uint32_t record, uint32_t list, uint32_t count)
{
    uint32_t previous = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t field = list + 4 * i;
        const uint32_t at = GameData_U32(GameData_Image() + field);
        if (at == 0 || at % 2 != 0 || !InFile(at, kGlyphBytes)) {
            GameData_LoadError(c, field, "glyph %u of the font at %u at an even position with 18 bytes in the file, "
                               "found %u", i, record, at);
            return false;
        }
        if (!GameData_MeetRecord(c, at, field, "a glyph"))
            return false;
        const uint8_t* glyph = GameData_Image() + at;
        const uint16_t character = GameData_U16(glyph);
        // Read as signed, so a stored 0xFFFF becomes -1 and is refused rather than taken as 65535
        // pairs. Three pairs need 12 bytes from at + 18.
        const auto pairs = int16_t(GameData_U16(glyph + 16));
        if (pairs < 0 || !InFile(uint64_t(at) + kGlyphBytes, uint64_t(pairs) * kPairBytes)) {
            GameData_LoadError(c, at + 16, "a kerning count whose pairs lie in the file, found %d", pairs);
            return false;
        }
        // Only a step backwards fails; two neighbouring glyphs with the same character pass.
        if (i > 0 && character < previous) {
            GameData_LoadError(c, field, "glyphs in ascending character order, found U+%04X after U+%04X", character,
                               previous);
            return false;
        }
        previous = character;
    }
    return true;
}

// The order matters: the fixed part must be in the file before its fields are read, and the glyph
// count must fit before CheckGlyphs reads the list. For example, a version 17 record at 1000 with
// 95 glyphs has its list from 1060 up to 1440.
bool CheckRecord(const GameDataChunk& c, uint32_t field, uint32_t at, uint8_t version)
{
    const RecordShape shape = ShapeOf(version);
    if (!InFile(at, shape.bytes)) {
        GameData_LoadError(c, field, "a font record of %u bytes in the file, found one at %u", shape.bytes, at);
        return false;
    }
    if (!GameData_MeetRecord(c, at, field, "a font record"))
        return false;
    const uint8_t* record = GameData_Image() + at;
    const uint32_t entry = GameData_U32(record + 28);
    // A page entry of 0 is accepted and means the record names none.
    if (entry != 0 && (entry % 2 != 0 || !InFile(entry, kEntryBytes))) {
        GameData_LoadError(c, at + 28, "a texture page entry at an even position with 22 bytes in the file, found %u",
                           entry);
        return false;
    }
    const uint32_t count = GameData_U32(record + shape.countAt);
    if (!InFile(uint64_t(at) + shape.bytes, uint64_t(count) * 4)) {
        GameData_LoadError(c, at + shape.countAt, "a glyph count whose list lies in the file, found %u", count);
        return false;
    }
    return CheckString(c, at, GameData_U32(record), false, "the font's name") &&
           CheckString(c, at + 4, GameData_U32(record + 4), true, "the face name") &&
           CheckGlyphs(c, at, at + shape.bytes, count);
}

// Takes ownership of a non-null font. The index is the size before the push, so the third slot
// gets index 2 and the name "__newfont2". dataFile does not grow, which is how later code tells
// run-time slots from data-file ones.
int32_t AddSlot(CFontTQ* font)
{
    if (!font->valid) {
        delete font;
        return -1;
    }
    const auto index = int32_t(g_fonts.live.size());
    g_fonts.live.push_back(font);
    char name[256];
    std::snprintf(name, sizeof name, "__newfont%d", index);
    g_fonts.names.push_back(CopyName(name));
    return index;
}

bool InTable(int32_t index)
{
    // The sign is tested before the cast, which would turn -1 into a huge index.
    return index >= 0 && size_t(index) < g_fonts.live.size();
}

} // namespace

bool Font_Load(const GameDataChunk& c)
{
    const uint8_t version = GameHeader_Get().version;
    if (!GameData_Require(c, 4, "a u32 font count"))
        return false;
    const uint32_t count = GameData_U32(c.body);
    // Computed in 64 bits: a count of 0x40000000 would otherwise wrap to a need of just 4 bytes.
    if (!GameData_Require(c, 4 + 4 * uint64_t(count), "the list of u32 positions its count gives"))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t field = c.offset + 4 + 4 * i;
        const uint32_t at = GameData_U32(c.body + 4 + 4 * i);
        if (at != 0 && !CheckRecord(c, field, at, version))
            return false;
    }
    // Reached only when every record has passed, so a failed load leaves the previous table in
    // place.
    EmptyTable();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = GameData_U32(c.body + 4 + 4 * i);
        CFontTQ* font = nullptr;
        const char* name = nullptr;
        if (at != 0) {
            const uint8_t* record = GameData_Image() + at;
            font = new CFontTQ();
            font->LoadFromChunk(record, version);
            name = reinterpret_cast<const char*>(GameData_Image() + GameData_U32(record));
        }
        // An empty slot still pushes nulls into all four vectors, which keeps each font at the
        // index the chunk gave it. The same pointer goes into live and dataFile, and dataFile is
        // the owner.
        g_fonts.live.push_back(font);
        g_fonts.dataFile.push_back(font);
        g_fonts.dataFileNames.push_back(name);
        g_fonts.names.push_back(name ? CopyName(name) : nullptr);
    }
    return true;
}

CFontTQ* Font_Data(int32_t index)
{
    return InTable(index) ? g_fonts.live[size_t(index)] : nullptr;
}

bool Font_Exists(int32_t index)
{
    return Font_Data(index) != nullptr;
}

int32_t Font_Count()
{
    return int32_t(g_fonts.live.size());
}

namespace {

int32_t Font_DataFileCount()
{
    return int32_t(g_fonts.dataFile.size());
}

} // namespace

int32_t Font_CountUsed()
{
    int32_t used = 0;
    for (const CFontTQ* font : g_fonts.live)
        used += font ? 1 : 0;
    return used;
}

const char* Font_GetName(int32_t index)
{
    if (!Font_Exists(index) || !g_fonts.names[size_t(index)])
        return "<undefined>";
    return g_fonts.names[size_t(index)];
}

int32_t Font_Find(const char* name)
{
    if (!name)
        return -1;
    for (size_t i = 0; i < g_fonts.live.size(); ++i) {
        if (g_fonts.live[i] && g_fonts.names[i] && std::strcmp(g_fonts.names[i], name) == 0)
            return int32_t(i);
    }
    return -1;
}

void Font_GetIds(std::vector<int32_t>* ids)
{
    for (size_t i = 0; i < g_fonts.live.size(); ++i) {
        if (g_fonts.live[i])
            ids->push_back(int32_t(i));
    }
}

int32_t Font_AddFile(const char* fileName, float size, bool bold, bool italic, int32_t first, int32_t last)
{
    auto* font = new CFontTQ(fileName, size, bold, italic, first, last);
    // Tested before AddSlot so that a missing cache texture raises an error; any other invalid
    // font just yields -1.
    if (font->CacheTextureMissing()) {
        delete font;
        Runtime_Error("Couldn't initialise glyph cache due to missing texture");
        return -1;
    }
    return AddSlot(font);
}

int32_t Font_AddFont(CFontTQ* font)
{
    return AddSlot(font);
}

// Owns the font from the call on, whatever the result. The range test comes first, so DropLive
// only sees an existing slot.
bool Font_ReplaceFont(int32_t index, CFontTQ* font)
{
    if (!InTable(index) || !font->valid) {
        delete font;
        return false;
    }
    DropLive(size_t(index));
    g_fonts.live[size_t(index)] = font;
    return true;
}

bool Font_Delete(int32_t index)
{
    if (!Font_Exists(index))
        return false;
    // The vectors keep their length, so the indices of later fonts do not move.
    DropLive(size_t(index));
    MemoryManager::Free(g_fonts.names[size_t(index)]);
    g_fonts.names[size_t(index)] = nullptr;
    return true;
}

void Font_Restore(int32_t index)
{
    if (index < 0 || index >= Font_DataFileCount() || !InTable(index))
        return;
    const auto i = size_t(index);
    // The slot already holds its own font, or is empty as in the chunk, so there is nothing to
    // drop.
    if (g_fonts.live[i] == g_fonts.dataFile[i])
        return;
    DropLive(i);
    g_fonts.live[i] = g_fonts.dataFile[i];
    MemoryManager::Free(g_fonts.names[i]);
    // The name is copied afresh because the slot's own copy is freed by Font_Delete or just above,
    // while dataFileNames keeps the original text.
    g_fonts.names[i] = g_fonts.dataFileNames[i] ? CopyName(g_fonts.dataFileNames[i]) : nullptr;
}

void Font_InstallHooks()
{
    // With five data-file fonts, index 4 is restored and index 5 is deleted.
    Texture_SetFontHooks({[](int32_t index) {
        if (index < Font_DataFileCount())
            Font_Restore(index);
        else
            Font_Delete(index);
    }});
    Asset_SetTable(ASSET_FONT,
                   {Font_Find, Font_Exists, Font_GetName, [](std::vector<int32_t>& ids) { Font_GetIds(&ids); }});
}

void Font_InitFreeType()
{
    // Fonts go before the library, since FT_Done_FreeType also destroys the faces made from it.
    // Font_FreeAll keeps the same order.
    EmptyTable();
    Font_SDF_StopFreeType();
    Font_SDF_StartFreeType();
}

void Font_FreeAll()
{
    EmptyTable();
    Font_SDF_StopFreeType();
    Font_SDF_ForgetShaders();
}

int32_t Font_GetTexturePageSize()
{
    return g_fonts.pageSize;
}

void Font_SetTexturePageSize(int32_t size)
{
    g_fonts.pageSize = size;
}

bool Font_GetAddAntialias()
{
    return g_fonts.addAntialias;
}

void Font_SetAddAntialias(bool on)
{
    g_fonts.addAntialias = on;
}
