// The data file's code tables as the loader reads them: the variable chunk ("VARI") and the function chunk
// ("FUNC"). Each row names a variable or a function and the chain of its uses in the code's instruction words:
// every occurrence's operand holds the distance in bytes to the next occurrence until the loader patches in the
// id that the runner gives the name. The game's code is compiled into the program, so its files carry rows
// without occurrences; the rows still must resolve.
//
// "VARI", bytecode version 15 and later: u32 global count, u32 instance count, u32 largest locals count, then
// 20-byte rows {u32 name, i32 instance type, i32 variable id, u32 occurrence count, u32 first occurrence} until a
// name of 0 or the end; the operand word is 4 bytes after an occurrence, the distance its low 28 bits (signed),
// and the patch puts the id into its low 27 bits. Older files: 12-byte rows {u32 name, u32 occurrence count,
// u32 first occurrence} to the end, distance in the low 29 bits. A chunk under 32 bytes gives empty tables.
// "FUNC", version 15 and later: u32 count, then count 12-byte rows {u32 name, u32 occurrence count, u32 first
// occurrence}; the occurrence is the operand word, the distance the whole word, and the patch writes the id, plus
// 0x5000000 when the instruction before it carries the 16-bit operand -11 (a push-ref: the low half 0xFFF5).
// Older files: 12-byte rows to the end, the operand 4 bytes after the occurrence.
// Positions are offsets from the start of the file; an occurrence whose operand lies outside the file is a load
// error, and a chain is followed for its count of occurrences only. A name that does not resolve shows
// "Error on load\nUnable to find variable %s\n" (or "... function %s\n") and fails the load.
// Main thread only.
#pragma once

struct GameDataChunk;

// The header pass's reader: the variable counts and names (built-in variables must be registered first).
bool VARI_Load(const GameDataChunk& chunk);
// The chunk walk's reader: every name through Function_Find (built-in functions must be registered first).
bool FUNC_Load(const GameDataChunk& chunk);
