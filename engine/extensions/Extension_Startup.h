// The extension packages tied to running code: at game load every package's native libraries are loaded and each
// declared function resolved into a record; script calls of extension functions by id; and every file's start
// function at game start and end function at game end, each a compiled script of the game or a native function.
//
// Packages whose slot is empty or whose keyName is "ZavokGames" load no library; files whose extension begins with
// "tsl" (the game's own scripts) and names without an extension are never loaded. Main thread only.
#pragma once

#include "extensions/Extension_Package.h"

class ZZObjectBase;

// Right after the "EXTN" chunk: rebuilds the per-id tables, loads the libraries and resolves their functions.
void Extension_Load_DLLs();
// A call of extension function `index` (its callable id minus 500000); false, result untouched, for an id no native
// function of a loaded package answers.
bool Extension_Function_Call(ZZObjectBase* self, ZZObjectBase* other, int32_t index, int argc, RValue* args,
                             RValue* result);
// The start functions at every game start and the end functions at its end; false (after a script error) when
// one cannot be located.
bool Extension_Initialize();
bool Extension_Finalize();
