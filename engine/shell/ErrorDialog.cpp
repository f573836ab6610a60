/*
 * Sends the text of an error to the release console, followed by a newline.
 */
#include "shell/ErrorDialog.h"

#include "core/Console.h"

void ErrorDialog_Show(const char* text)
{
    g_ReleaseConsole.Output("%s\n", text);
}
