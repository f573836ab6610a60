// SHA-1 (FIPS 180-1) in the context form of RFC 3174: reset, feed bytes, take the result. The codec keeps no state
// of its own: callers own the contexts. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct SHA1Context {
    uint32_t intermediateHash[5];
    uint32_t lengthLow; // message length in bits, low then high word
    uint32_t lengthHigh;
    uint8_t messageBlock[64];
    int32_t messageBlockIndex; // next free byte of the block
    int32_t computed;
    int32_t corrupted;
};

void SHA1_Reset(SHA1Context* context);
// Appends bytes. Input after the result, or past 2^64 - 1 bits, marks the context corrupted; an empty input
// changes nothing.
void SHA1_Input(SHA1Context* context, const uint8_t* bytes, size_t count);
// Pads and finishes (once; later calls return 1 at once). 0 for a corrupted context, whose hash words are then
// whatever they hold.
int SHA1_Result(SHA1Context* context);
// The five hash words as 40 lower-case hexadecimal digits and a terminator: the text form every caller shows.
void SHA1_ToText(const SHA1Context* context, char text[41]);
