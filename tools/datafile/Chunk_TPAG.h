// The texture page entry chunk ("TPAG"): u32 count, count u32 positions (absolute), then the entries, each eleven
// signed 16-bit fields: x, y, width and height on the page, x and y offset, crop width and height, full width and
// height, and the TXTR record index of its page. Entries start on an even position (a pad byte after the list when
// the chunk begins on an odd one).
#pragma once

#include "Writer.h"

#include <vector>

namespace datafile {

struct PageEntry {
    int16_t x = 0, y = 0, width = 0, height = 0;
    int16_t xOffset = 0, yOffset = 0;
    int16_t cropWidth = 0, cropHeight = 0;
    int16_t fullWidth = 0, fullHeight = 0;
    int16_t texture = 0;
};

// The entry of a whole image of that size on texture record `texture`.
PageEntry WholeImageEntry(int16_t width, int16_t height, int16_t texture);

// Returns each entry's position, for the chunks that refer to entries.
std::vector<uint32_t> WriteTPAG(Writer& writer, const std::vector<PageEntry>& entries);

} // namespace datafile
