// What the chunk walk calls of the game options. The options chunk, "options.ini" and the language chunk are not
// read yet: Option_Reset does nothing until the options issue fills it. Main thread only.
#pragma once

// Every option back to its default (start of the chunk walk); this turns the error dialog on again.
void Option_Reset();
