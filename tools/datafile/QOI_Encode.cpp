/*
 * Compresses 32-bit pixels to a byte stream of runs, index hits and channel differences, and can
 * wrap that stream in bzip2. EncodeFioq walks the pixels once, keeping the previous pixel, a
 * pending run and a 64-entry table of pixels; PutChange handles what neither run nor table covers.
 * EncodeZoq chains EncodeFioq, Bzip2Pack and ZoqAround. A decoder has to keep the same state in
 * step, so changing the starting values or the table updates changes the format.
 */
#include "QOI_Encode.h"

#include <bzlib.h>

#include <stdexcept>

namespace datafile {

namespace {

// The long form holds run - 33 in 13 bits, so the limit is 33 + 8191.
constexpr uint32_t kLongestRun = 8224;

struct Channels {
    uint8_t r, g, b, a;
};

Channels Split(uint32_t pixel)
{
    return {uint8_t(pixel), uint8_t(pixel >> 8), uint8_t(pixel >> 16), uint8_t(pixel >> 24)};
}

int Delta(uint8_t to, uint8_t from)
{
    // Wraps modulo 256, so going from 255 to 2 is +3 and still fits a short form.
    return int8_t(uint8_t(to - from));
}

bool Within(int value, int low, int high)
{
    return value >= low && value <= high;
}

void Put16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value)
{
    Put16(out, uint16_t(value));
    Put16(out, uint16_t(value >> 16));
}

void Patch32(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = uint8_t(value >> (8 * i));
}

void FlushRun(std::vector<uint8_t>& out, uint32_t* run)
{
    if (*run == 0)
        return;
    if (*run <= 32) {
        out.push_back(uint8_t(0x40 | (*run - 1)));
    } else {
        // A run of 300 gives n = 267, written as 0x61 0x0B. The largest n puts 31 in the first
        // byte, making 0x7F, just below the 0x80 operations.
        const uint32_t n = *run - 33;
        out.push_back(uint8_t(0x60 | (n >> 8)));
        out.push_back(uint8_t(n));
    }
    *run = 0;
}

// A pixel that differs from the previous one and is not in the index.
void PutChange(std::vector<uint8_t>& out, Channels now, Channels before)
{
    const int dr = Delta(now.r, before.r), dg = Delta(now.g, before.g), db = Delta(now.b, before.b),
              da = Delta(now.a, before.a);
    // Forms are tried from shortest to longest: one, two, then three bytes. The first two cannot
    // express an alpha change.
    if (da == 0 && Within(dr, -2, 1) && Within(dg, -2, 1) && Within(db, -2, 1)) {
        // Each difference keeps its low two bits in two's complement: red -1, green 0, blue +1
        // gives 0xB1.
        out.push_back(uint8_t(0x80 | (dr & 3) << 4 | (dg & 3) << 2 | (db & 3)));
    } else if (da == 0 && Within(dr, -16, 15) && Within(dg, -8, 7) && Within(db, -8, 7)) {
        out.push_back(uint8_t(0xC0 | (dr & 31)));
        out.push_back(uint8_t((dg & 15) << 4 | (db & 15)));
    } else if (Within(dr, -16, 15) && Within(dg, -16, 15) && Within(db, -16, 15) && Within(da, -16, 15)) {
        // Four 5-bit differences make 20 bits; the top four share the first byte with the 0xE0
        // tag.
        const uint32_t bits = uint32_t(dr & 31) << 15 | uint32_t(dg & 31) << 10 | uint32_t(db & 31) << 5 | (da & 31);
        out.push_back(uint8_t(0xE0 | (bits >> 16)));
        out.push_back(uint8_t(bits >> 8));
        out.push_back(uint8_t(bits));
    } else {
        // Stores new channel values, not differences. At least one flag is set, because some
        // difference was out of range above.
        const uint8_t flags = uint8_t((dr ? 8 : 0) | (dg ? 4 : 0) | (db ? 2 : 0) | (da ? 1 : 0));
        out.push_back(uint8_t(0xF0 | flags));
        for (auto [flag, value] : {std::pair{8, now.r}, {4, now.g}, {2, now.b}, {1, now.a}}) {
            if (flags & flag)
                out.push_back(value);
        }
    }
}

} // namespace

std::vector<uint8_t> EncodeFioq(const uint32_t* pixels, uint16_t width, uint16_t height)
{
    std::vector<uint8_t> out = {'f', 'i', 'o', 'q'};
    Put16(out, width);
    Put16(out, height);
    // Holds the place of the total length, patched at offset 8 (after 4 magic and 4 size bytes)
    // when the stream is complete.
    Put32(out, 0);
    // The previous pixel starts as opaque black, so an image opening with that colour starts with
    // a run. The zeroed table makes an early pixel of 0 a hit in slot 0.
    uint32_t previous = 0xFF000000u, index[64] = {}, run = 0;
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        const uint32_t pixel = pixels[i];
        if (pixel == previous) {
            if (++run == kLongestRun)
                FlushRun(out, &run);
            continue;
        }
        // The pending run covers earlier pixels, so it has to go out before this pixel's
        // operation.
        FlushRun(out, &run);
        const Channels now = Split(pixel);
        // The slot fits 6 bits, so the bare slot number is the whole operation, 0x00 to 0x3F.
        // Colliding pixels overwrite each other, hence the full comparison.
        const uint32_t slot = (now.r ^ now.g ^ now.b ^ now.a) & 63;
        if (index[slot] == pixel) {
            out.push_back(uint8_t(slot));
        } else {
            PutChange(out, now, Split(previous));
            index[slot] = pixel;
        }
        previous = pixel;
    }
    FlushRun(out, &run);
    Patch32(out, 8, uint32_t(out.size()));
    return out;
}

std::vector<uint8_t> Bzip2Pack(const std::vector<uint8_t>& bytes)
{
    // bzip2 asks for 1% plus 600 bytes over the input size to be sure the result fits.
    std::vector<uint8_t> packed(bytes.size() + bytes.size() / 100 + 600);
    unsigned int length = unsigned(packed.size());
    // length goes in as the capacity and comes back as the packed size. The 9 selects the largest
    // block size, and the final 0 the default work factor.
    if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(packed.data()), &length,
                                 const_cast<char*>(reinterpret_cast<const char*>(bytes.data())),
                                 unsigned(bytes.size()), 9, 0, 0) != BZ_OK)
        throw std::runtime_error("bzip2 could not pack the image");
    packed.resize(length);
    return packed;
}

std::vector<uint8_t> ZoqAround(const std::vector<uint8_t>& stream, uint16_t width, uint16_t height,
                               uint32_t unpackedLength)
{
    std::vector<uint8_t> out = {'2', 'z', 'o', 'q'};
    Put16(out, width);
    Put16(out, height);
    Put32(out, unpackedLength);
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

std::vector<uint8_t> EncodeZoq(const uint32_t* pixels, uint16_t width, uint16_t height)
{
    const std::vector<uint8_t> inner = EncodeFioq(pixels, width, height);
    // The unpacked length includes the inner image's own 12-byte header.
    return ZoqAround(Bzip2Pack(inner), width, height, uint32_t(inner.size()));
}

} // namespace datafile
