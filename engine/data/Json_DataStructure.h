// JSON conversion of data structures: json_encode turns a ds_map (with the maps and lists nested in it) into JSON
// text and json_decode turns JSON text into a new ds_map; the secure map files use the same conversions.
//
// Into a structure, JSON objects and arrays inside become nested maps and lists (marked values holding their
// ids), booleans become the reals 1 and 0, null undefined, and the special texts always decode. JSON that is no
// object is wrapped under the key "default". Out of a structure, keys that are no strings are named by their
// text form; values follow the value rules (data/Json_Value.h).
//
// The map and list tables are used under "DsMutex". Main thread only.
#pragma once

#include <cstdint>

struct json_object;
class CDS_Map;
class CDS_List;
class JsonWriter;

// Writes the map as an object: one member per entry in the map's iteration order, except that a name met again
// (keys of different kinds with one text form) keeps the place of its first member and takes its last value.
void Json_WriteMap(JsonWriter& writer, const CDS_Map* map);
// Text holding a JSON object into a new map (its id) or, given a map id, into that map (-1); -1 for text that
// is no JSON object.
int32_t Json_DecodeToDsMap(const char* text, int32_t mapId);
// The same into a new map, for a text in a block of the caller's own that it frees once this returns: the text's
// pages are given back to the system as the map is built from them (JsonReader_ReadDsMapGivingBack).
int32_t Json_DecodeOwnTextToDsMap(char* text);
// The live map's JSON text in json-c's spaced layout into *text (the old text freed; MemoryManager); an unknown
// map leaves it.
void Json_EncodeDsMap(int32_t mapId, char** text);

// json_encode and json_decode, in that order.
void JsonDs_RegisterBuiltins();
