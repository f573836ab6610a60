#include "core/MD5.h"

#include <cstdio>
#include <cstring>

namespace {

// Per step: the shift of each of the four rounds, the sine-derived constants, and the message word each step of
// a round reads (start and stride).
const int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
const int kWordStart[4] = {0, 1, 5, 0};
const int kWordStride[4] = {1, 5, 3, 7};
const uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

uint32_t RotateLeft(uint32_t v, int bits)
{
    return (v << bits) | (v >> (32 - bits));
}

uint32_t RoundFunction(int round, uint32_t b, uint32_t c, uint32_t d)
{
    switch (round) {
    case 0:
        return (b & c) | (~b & d);
    case 1:
        return (b & d) | (c & ~d);
    case 2:
        return b ^ c ^ d;
    default:
        return c ^ (b | ~d);
    }
}

void Transform(uint32_t state[4], const uint8_t block[64])
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 | uint32_t(block[i * 4 + 2]) << 16 |
               uint32_t(block[i * 4 + 3]) << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int step = 0; step < 64; ++step) {
        int round = step / 16;
        int word = (kWordStart[round] + kWordStride[round] * (step % 16)) % 16;
        uint32_t sum = a + RoundFunction(round, b, c, d) + x[word] + kSines[step];
        a = d;
        d = c;
        c = b;
        b += RotateLeft(sum, kShifts[round][step % 4]);
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace

void MD5_Init(MD5Context* context)
{
    *context = MD5Context{{0, 0}, {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u}, {}, {}};
}

void MD5_Update(MD5Context* context, const uint8_t* bytes, size_t count)
{
    if (count == 0)
        return;
    size_t used = (context->count[0] >> 3) & 63;
    uint32_t addedBits = uint32_t(count << 3);
    context->count[0] += addedBits;
    if (context->count[0] < addedBits)
        ++context->count[1];
    context->count[1] += uint32_t(uint64_t(count) >> 29);
    size_t i = 0;
    size_t room = 64 - used;
    if (count >= room) {
        std::memcpy(context->buffer + used, bytes, room);
        Transform(context->state, context->buffer);
        for (i = room; i + 63 < count; i += 64)
            Transform(context->state, bytes + i);
        used = 0;
    }
    std::memcpy(context->buffer + used, bytes + i, count - i);
}

void MD5_Final(MD5Context* context)
{
    uint8_t lengthBytes[8];
    for (int i = 0; i < 8; ++i)
        lengthBytes[i] = uint8_t(context->count[i / 4] >> (8 * (i % 4)));
    static const uint8_t kPadding[64] = {0x80};
    size_t used = (context->count[0] >> 3) & 63;
    size_t padLength = used < 56 ? 56 - used : 120 - used;
    MD5_Update(context, kPadding, padLength);
    MD5_Update(context, lengthBytes, 8);
    for (int i = 0; i < 16; ++i)
        context->digest[i] = uint8_t(context->state[i / 4] >> (8 * (i % 4)));
}

void MD5_ToText(const MD5Context* context, char text[33])
{
    for (int i = 0; i < 16; ++i)
        std::snprintf(text + i * 2, 3, "%02x", context->digest[i]);
}
