// Texture groups: the pages of a default group are in the data file; a dynamic group's pages are image files beside
// the game, loaded when asked for (texturegroup_load, or a page drawn in implicit mode); a group added at run time
// takes its pages from files or byte buffers. A group id is its row index.
//
// TGIN chunk: u32 version (above 1: the chunk is not read, the table stays empty), u32 count, count u32 positions
// of records of eight u32: name, directory and extension (string references, 0 none), load type (0 default, 1
// dynamic loaded whole, other values dynamic loaded a page at a time), and the positions of four lists (u32 n, n u32
// items): TXTR record indexes (turned into page ids once TXTR is read), sprites, fonts and tile sets.
//
// The table holds exactly the data file's groups at load and no free id; a group added at run time takes the
// next free id, the table and its free ids growing by 5 rows when none is free; a deleted group's id is taken
// again by the next.
//
// State: loaded (every page has its own GPU texture record; default groups start loaded), fetched (loaded, and
// every page's GPU memory exists) and failed (a page failed to load), recomputed whenever a page's memory or
// record changes. Main thread only.
#pragma once

#include "core/GameData_Chunk.h"

#include <cstdint>
#include <string>
#include <vector>

enum TextureGroupType : uint32_t {
    TEXTUREGROUP_DEFAULT = 0,
    TEXTUREGROUP_DYNAMIC = 1,
    TEXTUREGROUP_ADDED = 3,
};

struct TextureGroup {
    std::string name;
    std::string directory;              // data-file groups: the folder of the group's files
    std::vector<std::string> fileNames; // added groups: one file name (or empty) per texture
    std::vector<int32_t> buffers;       // added groups: one buffer id (or -1) per texture holding its image
    std::string extension;
    uint32_t type = 0;
    bool inUse = false;
    bool loaded = false;
    bool fetched = false;
    bool failed = false;
    std::vector<int32_t> textures; // page ids once the TXTR chunk was read
    std::vector<int32_t> sprites, fonts, tilesets;
};

// --- The data file
// Fills the table from TGIN; false for a version above 1 (the table stays empty) and, after a load error naming
// the chunk and the offset, for a record or list outside the file.
bool TextureGroups_Load(const GameDataChunk& chunk);
// The chunk walk's reader: an unread version is no failure.
bool TextureGroups_ReadChunk(const GameDataChunk& chunk);
// Texture list entries below the TXTR record count become the pages made for those records; others stay.
void TextureGroups_RemapPages();
// Every listed page of a group in use gets the group's id and the engine-group flag ("__ZZ__" names).
void TextureGroups_AssignPages();
// Empties the table (game end).
void TextureGroups_FreeAll();

// --- Groups
int32_t TextureGroup_Count();
TextureGroup* TextureGroup_Get(int32_t id);
// The first group in use whose name equals the text ignoring case; null (and no id) when none.
TextureGroup* TextureGroup_FindByName(const char* name, int32_t* id);
TextureGroup* TextureGroup_FindByPage(int32_t page);
void TextureGroup_UpdateState(int32_t id);
// -1 unknown, 0 unloaded, 1 loading, 2 loaded, 3 fetched.
int32_t TextureGroup_GetStatus(int32_t id);
// A cleared row for a group added at run time. An id still in use is reported ("Trying to reuse texture group ID
// %d which is still in use!\n") and passed over, never overwritten.
TextureGroup* TextureGroup_Alloc(int32_t* id);
// Deletes a group added at run time: its requests cancelled, its pages unloaded, its buffers released, its sprites,
// fonts and tile sets given back or deleted; false for any other id.
bool TextureGroup_Delete(int32_t id);
