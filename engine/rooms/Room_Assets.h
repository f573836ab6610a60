// The room tables: the definitions read from the ROOM chunk (indexed by room index; a slot may be empty), their
// running copies (slot i holds room i's copy while it is current or persistent), and the room order of the header.
//
// ROOM chunk: u32 count N, N u32 record positions (absolute; 0 for a missing room). Room record (little-endian, from
// the record's start): 0x00 name, 0x04 caption (string references), 0x08 width, 0x0C height, 0x10 speed,
// 0x14 persistent, 0x18 2 words not read, 0x20 creation code index (-1 none), 0x24 u16 flags (bit 0 views on, bit 1
// clear the view background, bit 2 do not clear the display), 0x26 i16 record version V, 0x28 old background list
// (must be empty), 0x2C view list, 0x30 placed-instance list, 0x34 old tile list (must be empty), 0x38 creation-order
// list (V >= 4: u32 count, i32 ids), 0x3C physics world, 0x40 4 words not read, 0x50 gravity x, 0x54 gravity y,
// 0x58 metres per pixel (the physics words from data-file version 6), 0x5C layer list (V >= 2), 0x60 sequence list
// (V >= 3). A list is a u32 count and u32 positions of its records (0: an empty list); a view record is 14 i32
// (enabled, view x, y, width, height, port x, y, width, height, borders x and y, speeds x and y, object followed).
// The layer list is read by the layers (Layer_Build.h); the sequence list (u32 count, i32 sequence indices) is handed
// to the sequences, which put the listed sequences on a layer "Sequence" (Layer_Manager.h). Main thread only.
#pragma once

#include <cstdint>
#include <vector>

class CRoom;
struct GameDataChunk;

// The chunk walk's reader, by the header's format version (Room_Load).
bool Room_LoadChunk(const GameDataChunk& chunk);
// Reads "ROOM" for a data-file format version (the physics words from version 6): the definitions replace those of
// before. False (reported, naming the chunk and the offset) for a malformed chunk; the rooms read before the fault
// stay in the table.
bool Room_Load(const GameDataChunk& chunk, uint8_t version);

// --- definitions
// Null for an index outside the table or an empty slot.
CRoom* Room_GetAsset(int32_t index);
// Slots, empty ones included.
int32_t Room_GetAssetCount();
bool Room_Exists(int32_t index);
// "<undefined>" for an index outside the table or an empty slot.
const char* Room_GetName(int32_t index);
// The first room whose name is exactly the text; -1 when none.
int32_t Room_FindByName(const char* name);

// --- definitions made by scripts
// A new empty definition named "__newroom<index>" at the end of the table: its index.
int32_t Room_Add();
// A copy of a definition (its layers, its views with cameras of their own, its placed-instance records as records of
// its own) named "__newroom<index>" at the end of the table: its index; -1 when the source is missing.
int32_t Room_Duplicate(int32_t source);
// The target slot gets a new definition copied from the source, keeping the target's name; false when either is
// missing.
bool Room_Assign(int32_t target, int32_t source);

// --- the room order (the header's)
// -1 when the order is empty.
int32_t Room_GetFirst();
int32_t Room_GetLast();
// The room after or before a room of the order; -1 at the end, for a room not in the order, and for an order of one.
int32_t Room_Next(int32_t room);
int32_t Room_Previous(int32_t room);
// The definition is the first room's (copies share their definition's record).
bool Room_IsFirstRoomDefinition(const CRoom* room);
// Set once the first room has been built from its definition; cleared at every game start.
bool Room_FirstRoomBuilt();
void Room_SetFirstRoomBuilt(bool built);

// --- running copies
// Null when room `index` has none.
CRoom* Room_GetRunning(int32_t index);
// The table grows to the index; the room is owned from now on.
void Room_SetRunning(int32_t index, CRoom* room);
// Room `index`'s copy emptied (CRoom::Clear) and deleted; its slot null. Nothing for an empty slot.
void Room_FreeRunning(int32_t index);
// Every copy freed and the table emptied; no current room.
void Room_FreeAllRunning();
// A saved game's rooms in place of the copies (null: an empty slot; the table takes their length and owns them):
// the old copies emptied without events (CRoom::Reset) and deleted; new layers take ids above the loaded ones'; no
// current room.
void Room_ReplaceRunning(const std::vector<CRoom*>& rooms);
int32_t Room_GetRunningCount();

// The room the layer built-ins act on: the current room unless a target room is set; then that room's running copy
// when it exists and is persistent, else its definition, else the current room.
CRoom* Layer_GetTargetRoom();
