// The misc group of built-ins ("Misc.."): one table of names in their fixed order (the order fixes each name's row,
// and so its function id). The debug output built-ins are this module's; the other rows come from the registrars
// of the subsystems that own them (events, the window, the stack trace, GIFs, alarms, variables and structs, the
// collector, the clipboard, dates, the game speed, ...), whose rows are collected and registered in the table's
// order. A name no registrar offers yet is not registered; rows a registrar offers beyond the table follow it in
// their own order. external_define, external_call and external_free stay out while external calls are switched
// off ("-steam" or header flag 0x1000). Main thread only.
#pragma once

#include "script/Code_Function.h"

#include <cstddef>

// Registers the table with the rows the registrars add.
void Misc_RegisterBuiltins(const BuiltinRegistrar* registrars, size_t count);
const BuiltinFunction* Misc_OrderTable(size_t* count);
