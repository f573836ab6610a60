#include "assets/QOI_Decode.h"

#include "assets/Image_Formats.h"
#include "core/Console.h"
#include "core/MemoryManager.h"

#include <bzlib.h>

#include <algorithm>
#include <cstring>

namespace {

const char kDecoder[] = "QOI_Decode";
constexpr uint32_t kHeaderBytes = 12;
// A long run of two bytes yields the most pixels: 8224.
constexpr uint64_t kMostPixelsPerOpByte = 4112;
constexpr uint32_t kFirstUnpackBlock = 65536;
// No pixel takes more than a colour operation of all four channels: an unpacked image is never longer than the
// header and five bytes a pixel.
constexpr uint64_t kMostBytesPerPixel = 5;

struct Pixel {
    uint8_t r, g, b, a;
};

// Where the operations are read and the pixels written; a read past the end fails the image.
struct Decoder {
    const uint8_t* at;
    const uint8_t* end;
    uint8_t* out;
    uint64_t left; // pixels still to write
    Pixel pixel{0, 0, 0, 255};
    Pixel index[64] = {};

    bool Take(uint32_t count) const { return uint64_t(end - at) >= count; }

    void Emit(uint64_t times)
    {
        times = std::min(times, left);
        for (uint64_t i = 0; i < times; ++i, out += 4)
            std::memcpy(out, &pixel, 4);
        left -= times;
    }

    void EmitIndexed()
    {
        index[(pixel.r ^ pixel.g ^ pixel.b ^ pixel.a) & 63] = pixel;
        Emit(1);
    }
};

// Two's-complement values of `bits` bits.
int Signed(uint32_t value, int bits)
{
    const uint32_t sign = 1u << (bits - 1);
    return int((value & ((sign << 1) - 1)) ^ sign) - int(sign);
}

void Add(uint8_t* channel, int delta)
{
    *channel = uint8_t(*channel + delta);
}

// One operation; false when it needs bytes past the end.
bool Step(Decoder* d)
{
    const uint8_t b = *d->at++;
    if (b < 0x40) {
        d->pixel = d->index[b];
        d->Emit(1);
    } else if (b < 0x60) {
        d->Emit((b & 0x1F) + 1u);
    } else if (b < 0x80) {
        if (!d->Take(1))
            return false;
        d->Emit((uint32_t(b & 0x1F) << 8 | *d->at++) + 33u);
    } else if (b < 0xC0) {
        Add(&d->pixel.r, Signed(b >> 4, 2));
        Add(&d->pixel.g, Signed(b >> 2, 2));
        Add(&d->pixel.b, Signed(b, 2));
        d->EmitIndexed();
    } else if (b < 0xE0) {
        if (!d->Take(1))
            return false;
        const uint8_t gb = *d->at++;
        Add(&d->pixel.r, Signed(b, 5));
        Add(&d->pixel.g, Signed(gb >> 4, 4));
        Add(&d->pixel.b, Signed(gb, 4));
        d->EmitIndexed();
    } else if (b < 0xF0) {
        if (!d->Take(2))
            return false;
        const uint32_t bits = uint32_t(b & 0x0F) << 16 | uint32_t(d->at[0]) << 8 | d->at[1];
        d->at += 2;
        Add(&d->pixel.r, Signed(bits >> 15, 5));
        Add(&d->pixel.g, Signed(bits >> 10, 5));
        Add(&d->pixel.b, Signed(bits >> 5, 5));
        Add(&d->pixel.a, Signed(bits, 5));
        d->EmitIndexed();
    } else {
        uint8_t* channels[4] = {&d->pixel.r, &d->pixel.g, &d->pixel.b, &d->pixel.a};
        const uint32_t count = uint32_t(__builtin_popcount(b & 0x0F));
        if (!d->Take(count))
            return false;
        for (int c = 0; c < 4; ++c) {
            if (b & (8 >> c))
                *channels[c] = *d->at++;
        }
        d->EmitIndexed();
    }
    return true;
}

uint16_t U16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t U32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool IsMagic(const uint8_t* data, const char* magic)
{
    return std::memcmp(data, magic, 4) == 0;
}

// A "fioq" image whose header was checked: its pixels, or null (reported).
uint8_t* DecodeOperations(const uint8_t* data, uint32_t length, int32_t width, int32_t height)
{
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    if (!Image_DataCanHold(kDecoder, width, height, length - kHeaderBytes, pixels, kMostPixelsPerOpByte))
        return nullptr;
    uint8_t* block = Image_AllocPixels(kDecoder, width, height, 4, false);
    if (!block)
        return nullptr;
    Decoder d{data + kHeaderBytes, data + length, block, pixels};
    while (d.left > 0) {
        if (d.at == d.end || !Step(&d)) {
            g_DebugConsole.Output("%s :: the data ends after %llu of %llu pixels\n", kDecoder,
                                  (unsigned long long)(pixels - d.left), (unsigned long long)pixels);
            MemoryManager::Free(block);
            return nullptr;
        }
    }
    return block;
}

// Whether a stated unpacked length is one that an image of the size can have.
bool StatedLengthFits(uint32_t stated, int32_t width, int32_t height)
{
    const uint64_t most = kHeaderBytes + kMostBytesPerPixel * uint64_t(width) * uint64_t(height);
    if (stated <= most)
        return true;
    g_DebugConsole.Output("%s :: the unpacked length %u is more than a %d x %d image takes (%llu)\n", kDecoder, stated,
                          width, height, (unsigned long long)most);
    return false;
}

// The bzip2 stream after the header, unpacked into a block grown as it fills, never past the stated length.
uint8_t* Unpack(const uint8_t* data, uint32_t length, uint32_t stated, uint32_t* unpacked)
{
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 1) != BZ_OK)
        return nullptr;
    stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(data + kHeaderBytes));
    stream.avail_in = length - kHeaderBytes;
    uint32_t capacity = std::min(stated, kFirstUnpackBlock);
    auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(std::max(capacity, 1u), __FILE__, __LINE__, false));
    const char* failure = nullptr;
    while (block && !failure) {
        stream.next_out = reinterpret_cast<char*>(block + stream.total_out_lo32);
        stream.avail_out = capacity - stream.total_out_lo32;
        const int result = BZ2_bzDecompress(&stream);
        if (result == BZ_STREAM_END)
            break;
        if (result != BZ_OK)
            failure = "the bzip2 stream is corrupt";
        else if (stream.avail_out > 0)
            failure = "the bzip2 stream ends early";
        else if (capacity == stated)
            failure = "the bzip2 stream unpacks past its stated length";
        else {
            capacity = uint32_t(std::min<uint64_t>(uint64_t(capacity) * 2, stated));
            block = static_cast<uint8_t*>(MemoryManager::ReAlloc(block, capacity, __FILE__, __LINE__, false));
        }
    }
    *unpacked = stream.total_out_lo32;
    BZ2_bzDecompressEnd(&stream);
    if (failure) {
        g_DebugConsole.Output("%s :: %s\n", kDecoder, failure);
        MemoryManager::Free(block);
        return nullptr;
    }
    return block;
}

// The inner image of a "2zoq": a "fioq" image of the outer size.
uint8_t* DecodeUnpacked(const uint8_t* unpacked, uint32_t unpackedLength, int32_t width, int32_t height)
{
    if (unpackedLength < kHeaderBytes || !IsMagic(unpacked, "fioq")) {
        g_DebugConsole.Output("%s :: the unpacked image is no \"fioq\" image\n", kDecoder);
        return nullptr;
    }
    if (U16(unpacked + 4) != width || U16(unpacked + 6) != height) {
        g_DebugConsole.Output("%s :: the unpacked image is %u x %u, its header says %d x %d\n", kDecoder,
                              U16(unpacked + 4), U16(unpacked + 6), width, height);
        return nullptr;
    }
    return DecodeOperations(unpacked, unpackedLength, width, height);
}

// A "2zoq" image whose header was checked.
uint8_t* DecodePacked(const uint8_t* data, uint32_t length, int32_t width, int32_t height)
{
    const uint32_t stated = U32(data + 8);
    uint32_t unpackedLength = 0;
    uint8_t* unpacked = StatedLengthFits(stated, width, height) ? Unpack(data, length, stated, &unpackedLength)
                                                                 : nullptr;
    uint8_t* pixels = unpacked ? DecodeUnpacked(unpacked, unpackedLength, width, height) : nullptr;
    MemoryManager::Free(unpacked);
    return pixels;
}

} // namespace

bool QOI_ReadHeader(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height)
{
    if (!data || length < 8)
        return false;
    *width = U16(data + 4);
    *height = U16(data + 6);
    return true;
}

uint8_t* QOI_Decode(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height)
{
    if (!data || length < kHeaderBytes || !(IsMagic(data, "fioq") || IsMagic(data, "2zoq")))
        return nullptr;
    const int32_t w = U16(data + 4), h = U16(data + 6);
    if (!Image_SizeAllowed(kDecoder, w, h))
        return nullptr;
    uint8_t* pixels = IsMagic(data, "fioq") ? DecodeOperations(data, length, w, h) : DecodePacked(data, length, w, h);
    if (pixels) {
        *width = w;
        *height = h;
    }
    return pixels;
}
