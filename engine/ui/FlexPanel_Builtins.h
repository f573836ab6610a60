// The flexpanel built-ins: nodes, trees and layout here, the style getters and setters in FlexPanel_StyleBuiltins.
// Every built-in reads its node arguments through FlexPanel_ArgNode and stops after a failed read. Main thread only.
#pragma once

#include "core/RValue.h"
#include "script/Code_Function.h"
#include "ui/flex/FlexBox.h"

#include <cstddef>

// Registers the 70 flexpanel built-ins in their fixed order.
void FlexPanel_RegisterBuiltins();

// The live node of argument n; null after the reference reader's report and "invalid flexpanel node at argument %d"
// (the zero-based position).
FlexBox* FlexPanel_ArgNode(RValue* args, int n);

// The style built-ins' rows: the 25 getters, then the 25 setters.
const BuiltinFunction* FlexPanel_StyleRows(size_t* count);
