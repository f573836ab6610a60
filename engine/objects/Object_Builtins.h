// The object built-ins that read and change object types at run time, and the alarm built-ins of self.
//
// Each object_* function but object_exists reads its object as an object reference (a plain number is accepted)
// within 0 .. object count - 1 ("%s argument %d invalid reference to (%s) - requested %d max is %d"); in range but
// without an object the getters give 0 or a reference to -1 and the setters do nothing. The setters change the
// defaults only: instances made or changed into the object later take them. Main thread only.
#pragma once

#include "script/Code_Function.h"

#include <cstddef>

// object_exists, object_get_*, object_is_ancestor, object_set_*: the resource group's object rows, in its order
// (the asset layer's registrar registers them).
const BuiltinFunction* Object_ResourceRows(size_t* count);
// alarm_get, alarm_set (the "Misc.." group): "alarm_get() can only be called from an instance\n" (and alarm_set's)
// when self is no instance.
void Alarm_RegisterBuiltins();
