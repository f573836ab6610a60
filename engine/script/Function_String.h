// The string built-ins: scripts' text operations over the UTF-8 layer (core/UTF8.h), registered with the maths
// group. Every position a script gives or gets is a character position counted from 1, except in
// string_byte_at, string_set_byte_at and string_byte_length, which count bytes. A position costs a walk from the
// start of the text. Every built-in makes new strings; none keeps state.
// Main thread (script calls).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct RValue;

// Registers the string built-ins (called by Function_Math_Register).
void Function_String_Register();

// The numbered-placeholder formatter of string, string_ext and the debug messages: '{0}' .. '{n-1}' in the
// format become the texts; tried at the start and at every '{' or '}', lowest number first, by prefix. With
// escapes on, "{{" and "}}" (where no placeholder matches) become one brace. A placeholder numbered n or more
// stays as written. A null format gives ""; with no texts the format comes back unchanged, escapes included.
std::string String_FormatPlaceholders(const char* format, const char* const* texts, int32_t n, bool escapes);

// str with the first (all: every, left to right, not overlapping) occurrence of substr replaced by newstr.
// Occurrences are found only at character starts; an empty substr changes nothing.
std::string String_Replace(const char* str, const char* substr, const char* newstr, bool all);

// The result (released first) becomes a new string of the n bytes (which hold no zero byte).
void String_SetResult(RValue* result, const char* bytes, size_t n);
