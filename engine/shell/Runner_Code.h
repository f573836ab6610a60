// The data file's code tables as the loader reads them: the variable chunk ("VARI"), the function chunk ("FUNC")
// and the code chunk ("CODE"). Each row of the first two names a variable or a function and the chain of its uses in the code's instruction words:
// every occurrence's operand holds the distance in bytes to the next occurrence until the loader patches in the
// id that the runner gives the name. The game's code is compiled into the program, so its files carry rows
// without occurrences; the rows still must resolve.
//
// "VARI", bytecode version 15 and later: u32 global count, u32 instance count, u32 largest locals count, then
// 20-byte rows {u32 name, i32 instance type, i32 variable id, u32 occurrence count, u32 first occurrence} until a
// name of 0 or the end; the operand word is 4 bytes after an occurrence, the distance its low 28 bits (signed),
// and the patch puts the id into its low 27 bits. Older files: 12-byte rows {u32 name, u32 occurrence count,
// u32 first occurrence} to the end, distance in the low 29 bits. A chunk under 32 bytes gives empty tables.
// "CODE": u32 count, then count u32 positions of the code blocks' records; a record holds at byte 4 the u32 length
// of its instructions. Version 15 and later: at byte 12 an i32 position of the instructions relative to that field,
// and the instructions already in the current numbering. Older files: the instructions from byte 8 of the record,
// in the older numbering, which the chunk walk converts: slot T[byte & 0x1F] with the byte's top three bits kept,
// a comparison (slot 21) taking the old byte less 16 as its kind in bits 8-15, and extra operands stepped over
// (script/Opcode.h). Every record and instruction must lie inside the chunk, and an operand inside its block.
// "FUNC", version 15 and later: u32 count, then count 12-byte rows {u32 name, u32 occurrence count, u32 first
// occurrence}; the occurrence is the operand word, the distance the whole word, and the patch writes the id, plus
// 0x5000000 when the instruction before it carries the 16-bit operand -11 (a push-ref: the low half 0xFFF5).
// Older files: 12-byte rows to the end, the operand 4 bytes after the occurrence.
// Positions are offsets from the start of the file. A chain is followed for its count of occurrences only, and
// only through the code chunk's body: every operand (and, for a push-ref test, the word before it) is a whole word
// of that body that no occurrence has patched before, so a count above the body's words, a chain that loops or one
// that reaches a chunk header, the container's length or any other chunk is a load error naming the row's chunk,
// the name and where. The counts of "VARI" are bounded by the rows the chunk holds. A name that does not resolve
// shows "Error on load\nUnable to find variable %s\n" (or "... function %s\n") and fails the load. Names from the
// file appear in messages with control and malformed bytes escaped.
//
// The compiled game's link record: the game fills it when the loader starts (its link function), and the loader
// resolves the names it lists: the globals before the chunk walk, the other variables, the called functions and
// the script table's names after it ("ZZC lookup took ..." on the release console).
// Main thread only.
#pragma once

#include "script/Code_Main.h"

#include <cstdint>

struct GameDataChunk;

// The compiled game's link function fills a zeroed record (CompiledGameDescriptor, script/Code_Main.h). The
// runner's entry installs the game's; tests install small fake ones. Without one the game has no compiled code.
using GameLinkFunction = void (*)(CompiledGameDescriptor* record);
void Runner_SetGameLink(GameLinkFunction link);

// Makes the record anew from the link function and links its code (RunnerLoadGame).
const CompiledGameDescriptor& Link_Make();
// Before the chunk walk, while no global object exists: the record's counts and its global variables.
// Nothing without a link function.
void Link_RegisterGlobals();
// After the chunk walk: every variable, function and script-table name resolved, and the time it took logged;
// script errors are thrown from then on. Nothing without a link function.
void Link_Resolve();
// Unlinks the code and forgets the record (GameData_Free).
void Link_Free();

// The code chunk whose body the chains run through (the loader sets it before the header pass; null: none, so no
// occurrence is accepted). Forgets which words were patched.
void CodeChains_SetArea(const GameDataChunk* code);
// The header pass's reader: the variable counts and names (built-in variables must be registered first).
bool VARI_Load(const GameDataChunk& chunk);
// The chunk walk's reader: every name through Function_Find (built-in functions must be registered first).
bool FUNC_Load(const GameDataChunk& chunk);
// The header pass's reader of the code chunk: every entry's name, instructions and entry offset checked against
// the chunk and kept for the bytecode blocks made from them (Code_SetEntries). False after a load error.
bool CODE_KeepEntries(const GameDataChunk& chunk);
// Forgets the entries (GameData_Free).
void CODE_FreeEntries();
// The chunk walk's reader of the code chunk: files older than version 15 have their instructions renumbered in
// place (the chains' operands are stepped over, never changed); current files are left as they are.
bool CODE_Load(const GameDataChunk& chunk);
