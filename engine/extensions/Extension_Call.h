// Native function records and calls: symbols resolved into records in their three forms, calls of a record with
// script values (numbers travel as C doubles, texts as C text pointers, each in its own position under the
// platform's C calling convention), and the external_define, external_call and external_free built-ins.
//
// Forms, in the order a symbol is looked for: the plain name; "_%s@%d" with the argument bytes (8 per number, 4 per
// text); the handler form, an extern "C" function of the built-in handler's shape exported as "ZZHandler_%s", which
// receives the script values themselves. Plain and decorated functions take at most 16 arguments, and more than 4
// only when all are numbers. Main thread only.
#pragma once

#include <cstdint>
#include <string>

class ZZObjectBase;
struct OSLibrary;
struct RValue;

// "-ext": plain and decorated functions are not entered and answer the number 0.
void Extension_SetCallsOff(bool off);

// The entry of the symbol in the library, with the form it was found in; null (form unchanged) when none.
void* Extension_LookupSymbol(OSLibrary* library, const char* symbol, int32_t* form, int32_t argCount,
                             const int32_t* argIsText);
// The index of the record of the symbol in the library (an existing one is reused and takes the new kinds), or -1
// after a console line on a limit or a symbol that is missing. formHint 2 lifts the limits for a missing symbol.
int32_t Extension_Resolve_Function(OSLibrary* library, const std::string& path, const char* symbol, int32_t formHint,
                                   int32_t argCount, const int32_t* argIsText, bool returnsText);
// Extension_Load_DLL, then Extension_Resolve_Function with the call type as the form hint.
int32_t Extension_DefineExternal(const char* library, const char* symbol, int32_t callType, int32_t argCount,
                                 const int32_t* argIsText, bool returnsText);
// Calls the record; the result is always written (the number 0 for a bad index, a freed library or a wrong count).
void Extension_CallRecord(ZZObjectBase* self, ZZObjectBase* other, int32_t index, int argc, RValue* args,
                          RValue* result);

// external_define, external_call and external_free, for the misc group.
void Extension_RegisterCallBuiltins();
