// Every subsystem's built-ins and built-in variable rows, in the runner's fixed order: the two lists a new
// subsystem joins. Its registrar (or its run of rows) lives beside its code; here it takes its place in the order.
// Main thread only.
#pragma once

// "InitTSLFunctions": every group's registrars, each group's label on the debug console.
void Runner_RegisterBuiltins();
// Every subsystem's built-in variable rows in the table's order: the instance rows, then the globals (Run_PreInit).
void Runner_InitBuiltInVariables();
