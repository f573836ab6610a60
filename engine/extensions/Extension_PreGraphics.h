// The pre-graphics library named by "options.ini": run while the game loads, before the window exists.
//
// The file list is split on "|"; the first name that is a file in the game's folder is loaded under the rule of
// every extension library (Extension_Library.h: inside that folder only, never from the save area) and its entry
// called with the argument text: a C function of one text, found by its plain name, "_%s@4" or the handler form (which
// receives the text as its one value). Its result is ignored. Main thread only.
#pragma once

// "Failed to initialized extension, tried files: %s.\n" (debug console) when no name is a file there; "Could not
// find function \"%s\" in \"%s\" with argument types [%s].\n" (release console) without the entry.
void Extension_PreGraphicsInit(const char* fileList, const char* entryName, const char* argument);
