// JSON text written straight from the caller's walk, byte for byte as json-c prints the same tree with the flags
// 0 (plain), JSON_C_TO_STRING_SPACED or JSON_C_TO_STRING_PRETTY:
//   - plain: no white space at all;
//   - spaced: "{ "a": 1, "b": [ 1, 2 ] }", an empty object "{ }", an empty array "[ ]";
//   - pretty: each member and element on a line of its own, indented two spaces a level, "name":value with no
//     space, the closing bracket on a line of its own at the container's level ("{\n}" when empty);
//   - texts escape '"', '\\' and '/' with a backslash, \b \f \n \r \t by name and the other bytes below 0x20 as
//     \u00xx (lower-case hexadecimal); other bytes pass as they are;
//   - doubles as "%.17g" gives them, ".0" added when that has neither '.' nor 'e'; integers in decimal.
// The caller writes values in document order: inside an object each value follows its Key. Any thread, one writer
// per thread. A writer that starts at depth 0 first reserves room for a text as long as the last one its thread
// took (TakeString): a text written again and again, a save, then goes into one block of its size instead of
// through every doubling, and a large one reuses the block the last one left.
#pragma once

#include "core/RValue.h"

#include <cstddef>
#include <cstdint>
#include <vector>

enum class JsonLayout { Plain, Spaced, Pretty };

class JsonWriter {
public:
    // depth: the nesting the text starts at (a member's text written apart, to be placed later with RawValue).
    explicit JsonWriter(JsonLayout layout, int32_t depth = 0);
    ~JsonWriter();
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    void Null();
    void Bool(bool value);
    void Int(int64_t value);
    void Double(double value); // finite values
    void String(const char* text);
    // A value's text as another writer of the same layout and depth wrote it.
    void RawValue(const char* text, size_t length);

    void BeginArray();
    void EndArray();
    void BeginObject();
    void Key(const char* name);
    void EndObject();

    JsonLayout Layout() const { return m_layout; }
    // The open containers, plus the starting depth.
    int32_t Depth() const { return m_depth; }
    const char* Data() const { return m_data; }
    size_t Size() const { return m_size; }
    // The result (released first) becomes a string of the text, which it takes: the writer is left empty.
    void TakeString(RValue* result);

private:
    // The separator and indentation before a value: after a Key nothing, inside an array the element's.
    void BeforeValue();
    // Before a member or an element of the innermost open container.
    void BeforeEntry();
    void Open(char bracket);
    void Close(char bracket);
    void Indent(int32_t depth);
    void Escaped(const char* text);
    // Room for n more bytes.
    char* Reserve(size_t n);
    void Put(char c) { *Reserve(1) = c; ++m_size; }
    void Put(const char* text, size_t n);

    char* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
    size_t m_firstCapacity; // the first reservation's size
    JsonLayout m_layout;
    int32_t m_depth; // open containers, plus the starting depth
    bool m_afterKey = false;
    // Per open container, innermost last: whether it has an entry yet.
    std::vector<bool> m_hasEntries;
};
