// The pre-graphics library named by "options.ini": run while the game loads, before the window exists.
//
// The file list is split on "|"; the first name that is a file in the program's folder is loaded and its entry
// called with the argument text (a C function of one const char* argument; its result is ignored). Only plain
// library names are taken: a name with a folder separator, "." or ".." is refused and logged, and nothing is ever
// loaded from the save area or a path the file gives, so an editable "options.ini" cannot name code elsewhere.
// What runs is logged on the release console. A library once loaded stays loaded for the process.
// Main thread only.
#pragma once

// "Failed to initialized extension, tried files: %s.\n" (debug console) when no name is a file there; "Could not
// find function \"%s\" in \"%s\" with argument types [%s].\n" (release console) without the entry.
void Extension_PreGraphicsInit(const char* fileList, const char* entryName, const char* argument);
