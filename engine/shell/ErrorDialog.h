// The modal error dialog of script errors. There is no window layer yet, so the dialog's text goes to the release
// console and the dialog answers at once; it never blocks a headless run or a test. The window layer makes it an
// SDL message box when a display exists. Main thread only.
#pragma once

void ErrorDialog_Show(const char* text);
