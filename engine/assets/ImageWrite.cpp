#include "assets/ImageWrite.h"

#include "core/Console.h"
#include "render/GR_Surface.h"

bool write_png_file(const char* name, const void*, int32_t, int32_t, int32_t buffer)
{
    if (name)
        g_ReleaseConsole.Output("[write_png_file] no PNG encoder in this runner: \"%s\" not written\n", name);
    else
        g_ReleaseConsole.Output("[write_png_file] no PNG encoder in this runner: buffer %d not written\n", buffer);
    return false;
}

void ImageWrite_InstallHooks()
{
    GR_SetPngWriter(write_png_file);
}
