// The platform group of built-ins ("Zavok.."): the built-ins that depend on the system or on a device family, in
// one table of 542 names in their fixed order (the order fixes each name's row, and so its function id). The OS,
// URL, digest, window and release-mode rows are the shell's and the script runtime's; the built-ins of other
// platforms and services answer a fixed number (-1 or 0) without reading their arguments; the input and video rows
// are their subsystems'. Main thread only.
#pragma once

#include "script/Code_Function.h"

#include <cstddef>

// Registers the table's names in order, then the script language's internal built-ins.
void Platform_RegisterBuiltins();
const BuiltinFunction* Platform_OrderTable(size_t* count);
