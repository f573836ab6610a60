// Writing images: write_png_file, the one entry through which screen captures and saved surfaces become PNG
// files (in the save area) or PNG bytes in a byte buffer. The PNG encoder arrives with the image formats; until
// then every write reports that it failed and stores nothing. Main thread only.
#pragma once

#include <cstdint>

// 32-bit RGBA pixels, rows top to bottom, to the save-area file `name` or, without a name, into the byte buffer.
// False, after a "[write_png_file]" message, when nothing was written.
bool write_png_file(const char* name, const void* pixels, int32_t width, int32_t height, int32_t buffer);

// Hands the renderer the writer (the renderer lies below the images).
void ImageWrite_InstallHooks();
