// The interaction group of built-ins ("Interaction.."): one table of names in their fixed order. Input fills its
// own rows (the keyboard, mouse and virtual-keyboard built-ins); the dialog and high-score rows belong to the shell,
// which hands their handlers over with Interaction_ProvideHandlers before the registry is filled. A name whose
// handler nobody has given yet is not registered. Main thread only.
#pragma once

#include "script/Code_Function.h"

#include <cstddef>

void Interaction_RegisterBuiltins();
// Handlers by name for rows of the table; a later hand-over of the same name replaces the earlier one.
void Interaction_ProvideHandlers(const BuiltinFunction* rows, size_t count);
void Interaction_ForgetProvidedHandlers();
const BuiltinFunction* Interaction_OrderTable(size_t* count);
// The input's rows of the platform group (the device-mouse built-ins) and of the graphics group (the mouse through
// the views), handed to those groups by the shell.
const BuiltinFunction* Input_PlatformRows(size_t* count);
const BuiltinFunction* Input_GraphicsRows(size_t* count);
