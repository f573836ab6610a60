// What the start-up order calls of the bytecode interpreter. The interpreter is not built yet: VM_Init does
// nothing until the interpreter issue fills it. Main thread only.
#pragma once

// "VM Init".
void VM_Init();
