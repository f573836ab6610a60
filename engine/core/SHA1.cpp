#include "core/SHA1.h"

#include <cstdio>

namespace {

uint32_t RotateLeft(uint32_t v, int bits)
{
    return (v << bits) | (v >> (32 - bits));
}

// The 80 rounds over one 64-byte block of big-endian words.
void ProcessBlock(SHA1Context* context)
{
    static const uint32_t kConstants[4] = {0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu, 0xCA62C1D6u};
    uint32_t w[80];
    const uint8_t* block = context->messageBlock;
    for (int t = 0; t < 16; ++t)
        w[t] = uint32_t(block[t * 4]) << 24 | uint32_t(block[t * 4 + 1]) << 16 | uint32_t(block[t * 4 + 2]) << 8 |
               uint32_t(block[t * 4 + 3]);
    for (int t = 16; t < 80; ++t)
        w[t] = RotateLeft(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t* h = context->intermediateHash;
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f;
        if (t < 20)
            f = (b & c) | (~b & d);
        else if (t < 40 || t >= 60)
            f = b ^ c ^ d;
        else
            f = (b & c) | (b & d) | (c & d);
        uint32_t temp = RotateLeft(a, 5) + f + e + w[t] + kConstants[t / 20];
        e = d;
        d = c;
        c = RotateLeft(b, 30);
        b = a;
        a = temp;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    context->messageBlockIndex = 0;
}

void FillZeros(SHA1Context* context, int32_t upTo)
{
    while (context->messageBlockIndex < upTo)
        context->messageBlock[context->messageBlockIndex++] = 0;
}

void Pad(SHA1Context* context)
{
    bool spills = context->messageBlockIndex >= 56;
    context->messageBlock[context->messageBlockIndex++] = 0x80;
    if (spills) {
        FillZeros(context, 64);
        ProcessBlock(context);
    }
    FillZeros(context, 56);
    const uint32_t lengths[2] = {context->lengthHigh, context->lengthLow};
    for (int word = 0; word < 2; ++word) {
        for (int byte = 0; byte < 4; ++byte)
            context->messageBlock[56 + word * 4 + byte] = uint8_t(lengths[word] >> (24 - 8 * byte));
    }
    ProcessBlock(context);
}

} // namespace

void SHA1_Reset(SHA1Context* context)
{
    *context = SHA1Context{{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u}, 0, 0, {}, 0, 0, 0};
}

void SHA1_Input(SHA1Context* context, const uint8_t* bytes, size_t count)
{
    if (count == 0)
        return;
    if (context->computed || context->corrupted) {
        context->corrupted = 1;
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        context->messageBlock[context->messageBlockIndex++] = bytes[i];
        context->lengthLow += 8;
        if (context->lengthLow == 0 && ++context->lengthHigh == 0) {
            context->corrupted = 1;
            return;
        }
        if (context->messageBlockIndex == 64)
            ProcessBlock(context);
    }
}

int SHA1_Result(SHA1Context* context)
{
    if (context->corrupted)
        return 0;
    if (!context->computed) {
        Pad(context);
        context->computed = 1;
    }
    return 1;
}

void SHA1_ToText(const SHA1Context* context, char text[41])
{
    for (int i = 0; i < 5; ++i)
        std::snprintf(text + i * 8, 9, "%08x", context->intermediateHash[i]);
}
