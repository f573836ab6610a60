// Tokens: what the remote debugger is told in place of the runner's addresses. A token is an opaque 64-bit handle
// from a registry of the code blocks, objects and arrays the runner has named to the debugger; the debugger only
// echoes tokens back (adding byte offsets to code tokens, for breakpoints). A token that the registry never issued,
// or whose block or object has gone since, resolves to nothing and is answered as "not found": no address from the
// wire is ever dereferenced.
//
// Layout: bits 56-63 the kind (1 code, 2 object, 3 array); a code token carries its block's number in bits 32-55
// and leaves bits 0-31 for the offset the debugger adds; object and array tokens carry their number in bits 0-55.
// Code blocks are checked against the list of live blocks, objects and arrays against the collector's table.
// Main thread only (the debugger thread serves packets only while the main thread waits in a modal dialog).
#pragma once

#include <cstdint>

class CCode;
class ZZObjectBase;
struct RefArray;

// The token of a bytecode block (stable for its life); 0 for a compiled block or null. The UI layers and the
// game-data reply call it for the code blocks they name.
uint64_t Debug_TokenForCode(const CCode* code);
// The token of an object or of an array's holder; 0 for null or for one the collector does not hold.
uint64_t Debug_TokenForObject(ZZObjectBase* object);
uint64_t Debug_TokenForArray(const RefArray* array);

// The live block a code token names, and the offset the debugger added to it; null when unknown or gone.
CCode* Debug_FindCode(uint64_t token, uint32_t* offset);
// The live object or array a token names; null when unknown or gone.
ZZObjectBase* Debug_FindObject(uint64_t token);
RefArray* Debug_FindArray(uint64_t token);

// Forgets every token (a new game, the debugger's disconnection): later lookups of them find nothing.
void Debug_ForgetTokens();
