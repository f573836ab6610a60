// Opening web pages, mail links and the game's own files in the user's programs: url_open, url_open_ext and
// url_open_full. Only http, https and mailto links are opened, and a file of the save area or the bundle named
// without a protocol (as a file:// URL of its absolute path); anything else is refused. The link goes to
// "xdg-open" as one argument of an argument vector, never through a shell, and a link that could read as an
// option (a leading "-") or holds a control character is not opened. Main thread only.
#pragma once

#include "script/Code_Function.h"

#include <cstddef>
#include <string>
#include <vector>

// Backslashes become slashes and every double slash of the path becomes one (the one after the protocol's colon,
// and the empty host of file:///, stay).
std::string Url_Normalise(const char* url);
// How programs are started (tests install a recorder): 0 on success, else the system's error number.
using UrlSpawner = int (*)(const std::vector<std::string>& argv);
void OpenURL_SetSpawner(UrlSpawner spawner);

// url_open, url_open_ext and url_open_full, for the platform group.
const BuiltinFunction* Url_BuiltinRows(size_t* count);
