// The script view of sequences and playing sequences: the properties of the classes "Sequence" and
// "SequenceInstance", and the sequence_* built-ins of the resource group that look sequences up, create and destroy
// them and make tracks, keyframes and key data for scripts to assemble.
//
// Errors with a wrong argument count return after the report also while errors are suppressed (nothing reads an
// argument that was not passed). A sequence that contains itself through sequence tracks is walked once.
// Property writes count as edits (Sequence_Objects.h). Main thread only.
#pragma once

#include "script/Code_Function.h"

#include <cstddef>

class CSequenceBaseClass;

// The class of a new sequence or playing sequence, with its properties.
void Sequence_SetupScriptClass(CSequenceBaseClass* object);
const BuiltinFunction* Sequence_ResourceRows(size_t* count);
