// What the process entry does before the start-up order: the "@" files, the default data file, its
// absolute path, the crash handler and the priorities. Main thread only.
#pragma once

// The program's own path, computed once ("" when the system does not tell).
const char* Program_GetPath();

// Moves every plain file of the folder whose name holds "@" to the path the "@" characters spell as
// folder separators ("a@b@c" becomes "a/b/c"), creating the folders. A name is left alone when it is
// hidden (starts with "."), read-only, a folder or a link, when a part between "@" is empty, ".", ".."
// or holds "\", when a folder on the way is a link or no folder, and when the target exists. Each move
// is logged. Returns the number of files moved.
int Entry_MoveAtFiles(const char* folder);
// Entry_MoveAtFiles on the working folder, only when it is the program's own folder.
void Entry_TidyWorkingDirectory();

// When the command line named no game file: "data.win" beside the program becomes it when it can be opened for
// reading.
void Entry_ChooseDefaultGameFile();
// Replaces a set game file name by its absolute form.
void Entry_MakeGameFileAbsolute();

// The crash handler of "-minidump", "-fullminidump" and "-headless": on a fatal signal it prints the
// crash lines, writes the text report "<uuid>.dmp" into the "-minidumpdir" folder, else the save area
// (else the working folder), and ends the process with code 1. Called again once the save area is known.
void Entry_InstallCrashHandler();

// Raises the main thread's scheduling priority as far as the system allows (threads it starts inherit
// it) and asks for exact timer wake-ups; logs each step on the diagnostics console.
void Entry_RaisePriority();
