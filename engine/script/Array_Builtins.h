// The array built-ins of single arrays: making and measuring (array_create, array_equals, array_first,
// array_last, the length queries), editing in place (array_push, array_pop, array_shift, array_insert,
// array_delete, array_resize), the element access that compiled scripts call by row (array_get, "@@array_get@@",
// array_set and its _pre and _post forms, the 2D forms, "@@array_set_owner@@"); and the registrar of the whole
// array group ("Math.." group: the range, set and sort built-ins first, "@@array_set_owner@@" last).
//
// The editors change the record itself, so every value that holds it sees the change; they write as the array's
// own owner, so copy-on-write never copies it under them. The element access built-ins report their own index
// errors and leave no index error pending.
//
// Variable references: compiled code writes nested elements through a ptr value standing for an element, which
// "@@array_get@@" hands out when asked to create. Such a value is marked as a reference; the built-ins that take
// one ("@@array_get@@", array_set, array_set_pre, array_set_post) follow only marked ptr values, so a pointer a
// script made itself can never be taken for a variable. Main thread only.
#pragma once

#include <cstdint>

struct RValue;
struct RefArray;

void Array_RegisterBuiltins();

// --- variable references
// out (released first) becomes a marked ptr value standing for the variable.
void RValue_MakeVariableReference(RValue* out, RValue* variable);

// --- editing in place
// Appends count values (the last written first) and makes the array grow by 3/2 from now on.
void Array_Push(RefArray* array, int32_t count, const RValue* values);
