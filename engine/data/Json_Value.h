// JSON conversion of values: json_stringify and json_parse, and the conversions other subsystems use. json-c
// parses (nesting at most 128 deep) into trees that this module maps to values; values are written as text
// directly (data/Json_Writer.h), as json-c would print the tree of the same value.
//
// Values to JSON, by kind: reals print as json-c prints doubles ("%.17g", ".0" added to whole numbers); int32
// and int64 from -2147483647 to 2147483646 as integers, other int64 as a double when one holds them exactly,
// else as "@i64@<hex>$i64$" (the 64 bits in lower-case hexadecimal); NaN and the infinities as "@@nan$$",
// "@@infinity$$" and "@@-infinity$$"; bools as true and false; strings as strings ("/" escaped as json-c does);
// arrays and structs (Json_FromStruct) as arrays and objects, a container met again inside itself as null; a
// value stored in a data structure with the nested-map or nested-list mark as the object or array of that
// structure; references as "@ref <type name>(<asset name, or index>)"; pointers as "%p" text; everything else
// (undefined, null, vectors, accessors, iterators) as null.
//
// JSON to values: objects become structs (members in document order), arrays become arrays, numbers reals (an
// integer beyond the int32 range an int64), true and false bools, null undefined; strings holding the special
// texts above become what they stand for unless the specials are turned off. A text "@i64@..." that is no valid
// int64 text stays a string.
//
// json_stringify's filter and json_parse's reviver are called with the key ("" for the outermost value; array
// elements by their index) and a copy of the value, and their result takes its place: the reviver sees a
// container's members before the container and an array's elements from the last to the first.
//
// The conversions hold "DsMutex" while they read data structures. Main thread only.
#pragma once

#include "core/RValue.h"

#include <cstdint>
#include <memory>
#include <string>

struct json_object;
class JsonWriter;

// The nesting json_parse and Json_Parse accept.
constexpr int JSON_MAX_DEPTH = 128;

// A json-c tree that is put back when its owner goes (also when a script error unwinds past it).
using JsonTree = std::unique_ptr<json_object, int (*)(json_object*)>;
JsonTree Json_Own(json_object* tree);

// Writes the value's text (the installed filter applied); the key names the value for the filter (null: ""). A
// struct gives its variables, then its prototypes' that are set, are no methods and are not yet named; getters
// run.
void Json_WriteValue(JsonWriter& writer, const char* key, const RValue* value);
// Fills result (released first) from the tree; the key names it for the reviver.
void Json_ToValue(const char* key, json_object* tree, RValue* result);
// The whole text (its end included: a text cut short is an error) as a value; false after the script error
// "json parsing error - <json-c's description>".
bool Json_ParseTextOrRaise(const char* text, RValue* out);
// A boolean, number, string or null tree as a value. Into a data structure (intoStructure) booleans are the reals
// 1 and 0 and the special texts always decode; else booleans are bools and json_parse's flag decides the specials.
void Json_ScalarToValue(json_object* tree, bool intoStructure, RValue* result);
// A string's text as a value: with specials, the special texts decode (an "@ref " text through Json_DecodeRef).
void Json_StringToValue(const char* text, bool specials, RValue* result);
// The text's value into result, with the strict-end rule (trailing text other than white space is an error);
// false, the error kept as Json_LastError, when the text is no JSON. A null text gives undefined.
bool Json_Parse(const char* text, RValue* result);
const std::string& Json_LastError();
// The whole text as a json-c tree (a JSON null gives a null tree), nested at most JSON_MAX_DEPTH deep; false, with
// json-c's description or "extra characters at the end of JSON" in error, when the text is no JSON or, with
// strictEnd, more than white space follows a value other than null.
bool Json_ParseTree(const char* text, bool strictEnd, JsonTree* tree, std::string* error);
// The options' strict end: trailing text after the JSON is an error (on until the options say otherwise).
void Json_SetStrictEnd(bool strict);

// How many times the conversions have run script code (filter and reviver calls, getters): a walk of a
// structure that sees the count change finds its place again, as the script may have changed the structure.
uint64_t Json_ScriptRuns();

// The cycle guard of a conversion: false when the container is being converted already.
bool Json_EnterVisited(const void* container);
void Json_LeaveVisited(const void* container);

// json_stringify and json_parse, in that order.
void Json_RegisterBuiltins();
