// A group of built-ins in a fixed order whose handlers come from several subsystems. The order fixes each name's
// row, and so its function id. A row of the order may carry its own handler; the others take the handler handed
// over under their name. A name that has no handler yet is not registered, and the names after it keep their
// relative order. Main thread only.
#pragma once

#include "script/Code_Function.h"

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <vector>

using BuiltinHandlerMap = std::unordered_map<std::string_view, BuiltinHandler>;

// Adds the rows' handlers by name; a name given again takes the later handler.
void BuiltinHandlers_Add(BuiltinHandlerMap* known, const BuiltinFunction* rows, size_t count);
// Registers the order's rows through Function_Add: each with its own handler, else the known one of its name.
void Function_AddInOrder(const BuiltinFunction* order, size_t count, const BuiltinHandlerMap& known);

// The rows the registrars add, in the order they add them; the table is left alone.
std::vector<BuiltinFunction> BuiltinRows_Collect(const BuiltinRegistrar* registrars, size_t count);
// Function_AddInOrder with the rows' handlers, then the rows whose names the order lacks, in their own order.
void Function_AddInOrderThenRest(const BuiltinFunction* order, size_t count, const std::vector<BuiltinFunction>& rows);
