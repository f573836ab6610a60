// Writing PNG images on libpng: the one PNG encoder of the runner. Screen captures, saved surfaces and saved sprites
// end in write_png_file, to a file in the save area or appended to a byte buffer.
//
// The image: width x height pixels, rows from the top, each pixel the bytes red, green, blue, alpha (surface format
// 6), written as an 8-bit RGBA PNG without interlacing, with libpng's default compression and filters and no chunk
// besides the header and the image. Alpha is stored as given.
//
// A failure writes the stage's line on the debug console ("[write_png_file] png_create_write_struct failed\n",
// "... png_create_info_struct failed\n", "... Error during init_io\n", "... Error during writing header\n",
// "... Error during writing bytes", "... Error during end of write") and stores nothing: no file is made and no
// byte reaches the buffer unless the whole image was encoded. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

// The save-area file `name` or, without a name, the end of the byte buffer of that id. True when the whole image
// was written; false (with nothing stored) otherwise.
bool write_png_file(const char* name, const void* pixels, int32_t width, int32_t height, int32_t buffer);
// The PNG stream of the pixels; false, after the stage's line, when libpng refused them.
bool PNG_Encode(const void* pixels, int32_t width, int32_t height, std::vector<uint8_t>* out);

// Hands the renderer the writer (the renderer lies below the images).
void ImageWrite_InstallHooks();
