// JSON text read straight into values, for the texts json-c reads into the very same values: json_parse and
// Json_Parse, and the decoding of a text into a new ds_map (Json_DecodeToDsMap), go through here first and hand
// json-c only what this reader declines, so a parse costs no tree.
//
// Read: an object or an array at the top, with white space (space, tab, line feed, carriage return) around and
// between the tokens and nothing after; members and elements in the strict form (no comma before a closing
// bracket); strings of bytes from 0x20 up and the escapes \" \\ \/ \b \f \n \r \t and \uXXXX outside the
// surrogates and above \u0000 (as UTF-8); numbers in the strict form that give a finite double (json-c's
// integers: up to 18 digits and no fraction or exponent); the words true, false and null; nesting up to 100
// deep. Declined: everything else (json-c's own forms, errors, deeper nesting, texts past the value, member names
// with escapes, an object naming a member twice, or two names whose 64-bit fingerprints agree, which json-c tells
// apart). The whole text is checked before any value is made, so a declined text leaves nothing behind, not even a
// variable id for a name.
//
// The values are json-c's after Json_ToValue without a reviver: objects are structs of class "___struct___" with
// their members in document order, arrays are arrays,
// integers within +-2147483647 are reals and others int64s, doubles reals, true and false bools, null undefined,
// strings with the special texts decoded when asked (Json_StringToValue). Main thread only.
#pragma once

#include "core/RValue.h"

#include <cstddef>
#include <cstdint>

// The variable ids of member names by the member's place in its object: the records of a document repeat their
// names in the same places, so most look-ups are one comparison with the name met there before. One per parse.
class JsonMemberIds {
public:
    int32_t Find(size_t place, const char* name);
    int32_t Find(size_t place, const char* name, size_t length);

private:
    struct Entry {
        char name[32];
        size_t length = 0;
        int32_t id = -1;
    };
    static constexpr size_t kEntries = 16;
    Entry m_entries[kEntries];
};

// The whole text into result (released first) when the reader takes it; false, result undefined, when it
// declines. specials: the special texts decode.
bool JsonReader_Read(const char* text, bool specials, JsonMemberIds* ids, RValue* result);

// The whole text, an object at the top, into a new map with its nested maps and lists, as Json_ToDsMap makes them
// from json-c's tree (booleans the reals 1 and 0, the special texts decoded); its id, or kJsonDeclined when the
// reader declines (an array at the top included). The caller holds "DsMutex". A text costs no tree: its maps are
// the only memory it takes.
constexpr int32_t kJsonDeclined = -2;
int32_t JsonReader_ReadDsMap(const char* text);
// The same for a text in a block of the caller's own, which it frees once this returns: as the maps are built, the
// pages of the text read are given back to the system (a declined text is left whole), so that the text and its
// maps are never held whole at once.
int32_t JsonReader_ReadDsMapGivingBack(char* text);
