/*
 * Checks a chunk of name and entry positions against the loaded file and keeps the resulting
 * pointers in one global table, which lookups scan in file order. Both loaders share one reader
 * and differ only in how they judge an unread version. The fallback is picked from the filled
 * table by a separate call, so it has to follow the load.
 */
#include "assets/EmbeddedTextures.h"

#include "core/Console.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kVersion = 1;
constexpr uint32_t kEntryBytes = 22;

struct EmbeddedTable {
    std::vector<EmbeddedTexture> textures;
    const TexturePageEntry* fallback = nullptr;
};

EmbeddedTable g_embedded;

enum class ChunkRead { Read, Unread, Malformed };

ChunkRead Read(const GameDataChunk& c)
{
    // Emptied before any check, so a refused or unread chunk leaves an empty table and not the
    // previous one. The fallback pointer is not touched here.
    g_embedded.textures.clear();
    if (!GameData_Require(c, 8, "a u32 version and a u32 count"))
        return ChunkRead::Malformed;
    if (GameData_U32(c.body) != kVersion)
        return ChunkRead::Unread;
    const uint32_t count = GameData_U32(c.body + 4);
    // Widened to 64 bits because a count of 0x20000000 times 8 would wrap to 0 and pass the check.
    if (!GameData_Require(c, 8 + 8 * uint64_t(count), "the name and entry positions its count gives"))
        return ChunkRead::Malformed;
    std::vector<EmbeddedTexture> textures;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t pair = 8 + 8 * i;
        EmbeddedTexture texture{nullptr, nullptr};
        if (!GameData_ReadString(c, pair, &texture.name))
            return ChunkRead::Malformed;
        const uint32_t at = GameData_U32(c.body + pair + 4);
        if (at != 0 && (uint64_t(at) + kEntryBytes > GameData_ImageSize() || at % 2 != 0)) {
            GameData_LoadError(c, c.offset + pair + 4,
                               "the entry of texture %u at an even position with 22 bytes in the file, found %u", i, at);
            return ChunkRead::Malformed;
        }
        if (at != 0)
            texture.entry = reinterpret_cast<const TexturePageEntry*>(GameData_Image() + at);
        textures.push_back(texture);
    }
    // Stored only once every pair has passed: a bad pair halfway leaves no partial table.
    g_embedded.textures = std::move(textures);
    return ChunkRead::Read;
}

} // namespace

bool EmbeddedTextures_Load(const GameDataChunk& chunk)
{
    return Read(chunk) == ChunkRead::Read;
}

bool EmbeddedTextures_ReadChunk(const GameDataChunk& chunk)
{
    return Read(chunk) != ChunkRead::Malformed;
}

int32_t EmbeddedTextures_Count()
{
    return int32_t(g_embedded.textures.size());
}

const EmbeddedTexture* GR_Texture_FindEmbedded(const char* name, bool substring)
{
    if (!name)
        return nullptr;
    for (const EmbeddedTexture& texture : g_embedded.textures) {
        if (!texture.name)
            continue;
        if (substring ? std::strstr(texture.name, name) != nullptr : std::strcmp(texture.name, name) == 0)
            return &texture;
    }
    return nullptr;
}

void GR_Texture_FindFallback()
{
    const EmbeddedTexture* found = GR_Texture_FindEmbedded("fallbacktexture", true);
    g_embedded.fallback = found ? found->entry : nullptr;
}

const TexturePageEntry* EmbeddedTextures_Fallback()
{
    return g_embedded.fallback;
}

void EmbeddedTextures_Free()
{
    g_embedded = EmbeddedTable{};
}
