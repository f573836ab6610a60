// The piece copy behind every byte copy of the buffers: between two blocks, each of which may wrap round its end.
// Main thread only (as the buffers).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

// Copies count bytes from source + from to destination + to in pieces that stop at whichever end comes first; a
// side that wraps goes on at its start, a side that does not ends the copy there. After each piece, after(end) is
// told the destination offset the piece ended at. Returns the destination offset after the last byte (0 when a
// wrapping destination was filled up to its end).
template <typename After>
int64_t BufferCopy_Pieces(uint8_t* destination, int64_t destinationLength, int64_t to, bool destinationWraps,
                          const uint8_t* source, int64_t sourceLength, int64_t from, bool sourceWraps, int64_t count,
                          After&& after)
{
    while (count > 0) {
        const int64_t piece = std::min({count, destinationLength - to, sourceLength - from});
        if (piece <= 0)
            break;
        std::memmove(destination + to, source + from, size_t(piece));
        to += piece;
        from += piece;
        count -= piece;
        after(to);
        if (destinationWraps && to >= destinationLength)
            to = 0;
        if (sourceWraps && from >= sourceLength)
            from = 0;
    }
    return to;
}
