// Data files of texture chunks written with tools/datafile, read by the assets' own readers in the chunk walk's
// order (TGIN, TPAG, TXTR, EMBI, then the fallback), and the state every texture test starts from and leaves.
#pragma once

#include "AssetTestSupport.h"
#include "ImageFixtures.h"

#include "assets/Assets_Startup.h"
#include "assets/EmbeddedTextures.h"
#include "assets/Image_Formats.h"
#include "assets/TextureGroups.h"
#include "assets/TextureLoadManager.h"
#include "assets/TexturePages.h"
#include "core/GameData_Chunk.h"
#include "datafile/Chunk_EMBI.h"
#include "datafile/Chunk_STRG.h"
#include "datafile/Chunk_TGIN.h"
#include "datafile/Chunk_TPAG.h"
#include "datafile/Chunk_TXTR.h"
#include "datafile/Writer.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

struct TextureDataFile {
    std::vector<datafile::PageEntry> entries;
    std::vector<datafile::TextureRecord> records;
    std::vector<datafile::TextureGroupRecord> groups;
    std::vector<std::pair<std::string, size_t>> embedded; // name, entry index
    uint32_t groupVersion = 1;
    uint32_t embeddedVersion = 1;

    // The chunks in the order the game's files hold them.
    std::vector<uint8_t> Write() const
    {
        datafile::Writer w;
        if (!groups.empty())
            datafile::WriteTGIN(w, groups, groupVersion);
        const std::vector<uint32_t> at = datafile::WriteTPAG(w, entries);
        datafile::WriteTXTR(w, records);
        std::vector<datafile::EmbeddedTexture> named;
        for (const auto& [name, index] : embedded)
            named.push_back({name, at[index]});
        if (!embedded.empty())
            datafile::WriteEMBI(w, named, embeddedVersion);
        datafile::WriteSTRG(w);
        return w.Finish();
    }
};

// A texture record of an image inside the data file.
inline datafile::TextureRecord ImageRecord(std::vector<uint8_t> image, uint32_t flags = 0)
{
    datafile::TextureRecord record;
    record.flags = flags;
    record.image = std::move(image);
    return record;
}

// A record whose image lies outside the data file, in its group's file number `index`.
inline datafile::TextureRecord FileRecord(uint32_t width, uint32_t height, uint32_t index)
{
    datafile::TextureRecord record;
    record.width = width;
    record.height = height;
    record.indexInGroup = index;
    return record;
}

// A PNG of one colour.
inline std::vector<uint8_t> SolidPng(int width, int height, uint32_t colour)
{
    return MakePngRGBA(width, height, std::vector<uint32_t>(size_t(width) * height, colour));
}

// The chunk of the tag in the file (the file becomes the image being read).
inline GameDataChunk FindChunk(std::vector<uint8_t>& file, const char* tag)
{
    GameData_SetImage(file.data(), uint32_t(file.size()));
    uint32_t wanted;
    std::memcpy(&wanted, tag, 4);
    for (uint32_t at = 8; at + 8 <= file.size();) {
        const uint32_t length = GameData_U32(&file[at + 4]);
        if (GameData_U32(&file[at]) == wanted)
            return GameDataChunk{wanted, at + 8, length, &file[at + 8]};
        at += 8 + length;
    }
    return GameDataChunk{wanted, 0, 0, nullptr};
}

// The walk's readers over the file's texture chunks; false as soon as one fails.
inline bool ReadTextureChunks(std::vector<uint8_t>& file)
{
    using Reader = bool (*)(const GameDataChunk&);
    const std::pair<const char*, Reader> walk[] = {{"TGIN", TextureGroups_ReadChunk},
                                                   {"TPAG", TexturePageEntries_Load},
                                                   {"TXTR", TexturePages_Load},
                                                   {"EMBI", EmbeddedTextures_ReadChunk}};
    for (const auto& [tag, read] : walk) {
        const GameDataChunk chunk = FindChunk(file, tag);
        if (chunk.body && !read(chunk))
            return false;
    }
    GR_Texture_FindFallback();
    return true;
}

// The entry at TPAG slot i of the loaded file.
inline TexturePageEntry EntryOf(std::vector<uint8_t>& file, size_t slot)
{
    const GameDataChunk tpag = FindChunk(file, "TPAG");
    TexturePageEntry entry;
    std::memcpy(&entry, &file[GameData_U32(tpag.body + 4 + 4 * slot)], sizeof entry);
    return entry;
}

// Every texture test leaves the tables empty and the manager's settings as at start.
inline void ResetTextures()
{
    Assets_FreeAll();
    TextureLoadManager_Create();
    TextureLoadManager* manager = TextureLoadManager_Get();
    manager->autoload = true;
    manager->async = true;
    manager->defaultSprite = -1;
    Texture_SetDebugLevel(0);
    Texture_SetSpriteHooks({});
    Texture_SetFontHooks({});
    Texture_SetTilesetHooks({});
    Texture_SetOverlayHooks({});
    Image_SetGlobalScale(1);
}
