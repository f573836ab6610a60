/*
 * Recognises an image by its first bytes, routes it to the reader of its kind, and keeps the size
 * limits that decoders ask about before they allocate. ReaderOf gets the kind from Image_KindOf
 * and looks it up in kReaders, whose row holds a header function for Image_ReadHeader and a decode
 * function for Image_Decode. Size checks come before byte arithmetic: Image_SizeAllowed bounds
 * both sides, and Image_DataCanHold then compares the need with the data. The device limit and the
 * global scale are the only state shared between calls.
 */
#include "assets/Image_Formats.h"

#include "assets/DDS_Header.h"
#include "assets/GIF_Read.h"
#include "assets/JPEG_Main.h"
#include "assets/PNG_Decode.h"
#include "assets/QOI_Decode.h"
#include "core/Console.h"
#include "core/MemoryManager.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kRawHeaderBytes = 16;
constexpr uint32_t kRawPixelKind16 = 1;
// No block the decoders hand out may pass this; it also keeps every byte count inside 64 bits.
constexpr uint64_t kLargestBlock = uint64_t(kImageLargestSide) * kImageLargestSide * 16;

// Each value stands alone and publishes no other data, so relaxed loads and stores are enough.
std::atomic<int32_t> g_globalScale{1};
std::atomic<int32_t> g_largestTexture{0};

// Copied rather than cast, since the address need not be aligned; the bytes are taken in the
// machine's own order.
uint32_t U32(const uint8_t* p)
{
    uint32_t value;
    std::memcpy(&value, p, 4);
    return value;
}

struct KindRow {
    ImageKind kind;
    uint8_t magic[4];
    uint32_t magicBytes;
};

// The JPEG row compares three bytes, so its trailing 0 is never looked at. Two rows lead to
// IMAGE_QOI.
const KindRow kKinds[] = {
    {IMAGE_RAW, {'R', 'A', 'W', ' '}, 4},   {IMAGE_GIF, {'G', 'I', 'F', '8'}, 4},
    {IMAGE_PNG, {0x89, 'P', 'N', 'G'}, 4},  {IMAGE_QOI, {'f', 'i', 'o', 'q'}, 4},
    {IMAGE_QOI, {'2', 'z', 'o', 'q'}, 4},   {IMAGE_JPEG, {0xFF, 0xD8, 0xFF, 0}, 3},
    {IMAGE_DDS, {'D', 'D', 'S', ' '}, 4},   {IMAGE_ASTC, {0x13, 0xAB, 0xA1, 0x5C}, 4},
};

// --- "RAW ": u32 width @4, u32 height @8, u32 pixel kind @12, the pixels from 16

struct RawHeader {
    // Wide enough for any u32 from the file: a width of 3000000000 stays positive until a limit
    // refuses it.
    int64_t width, height;
    uint32_t format, bytesPerPixel;
};

// Checks only that the 16 header bytes are there; judging the size is left to the callers. Any
// pixel kind other than 1 reads as four bytes per pixel.
bool ReadRawHeader(const uint8_t* data, uint32_t length, RawHeader* raw)
{
    if (length < kRawHeaderBytes)
        return false;
    const bool small = U32(data + 12) == kRawPixelKind16;
    *raw = {U32(data + 4), U32(data + 8), small ? kImageFormatRGBA4 : kImageFormatRGBA8, small ? 2u : 4u};
    return true;
}

// --- the header and the decoder of each kind

bool HeaderOfSize(ImageHeader* header, bool read, int32_t width, int32_t height)
{
    // The size is stored even when `read` is false; kind, mip count and bits per pixel are left to
    // the callers.
    header->width = width;
    header->height = height;
    header->format = kImageFormatRGBA8;
    return read;
}

bool RawHeaderOf(const uint8_t* data, uint32_t length, ImageHeader* header)
{
    RawHeader raw;
    if (!ReadRawHeader(data, length, &raw) || raw.width > INT32_MAX || raw.height > INT32_MAX)
        return false;
    HeaderOfSize(header, true, int32_t(raw.width), int32_t(raw.height));
    // Must follow HeaderOfSize, which sets the format to RGBA8.
    header->format = raw.format;
    return true;
}

// The header of a format whose reader gives only the size.
template <bool (*ReadSize)(const uint8_t*, uint32_t, int32_t*, int32_t*)>
bool SizeHeaderOf(const uint8_t* data, uint32_t length, ImageHeader* header)
{
    // Taking the reader as a template argument makes each instance a plain function that fits the
    // header column of kReaders.
    int32_t width = 0, height = 0;
    const bool read = ReadSize(data, length, &width, &height);
    return HeaderOfSize(header, read, width, height);
}

bool DdsHeaderOf(const uint8_t* data, uint32_t length, ImageHeader* header)
{
    DDS_Info info;
    if (!DDS_ReadHeader(data, length, &info))
        return false;
    HeaderOfSize(header, true, info.width, info.height);
    header->format = info.format;
    header->mipCount = info.mipCount;
    return true;
}

// Null pixels also come out marked as owned here; Image_Decode replaces such a result with the
// plain failure value.
ImagePixels DecodedRGBA(uint8_t* pixels, int32_t width, int32_t height)
{
    return {pixels, width, height, kImageFormatRGBA8, 1, true};
}

// Copies nothing. The size test runs first, so the byte count is computed only from bounded sides.
// A 100 x 50 image of pixel kind 1 needs 100 * 50 * 2 = 10000 bytes, hence data of at least 10016.
ImagePixels DecodeRaw(const uint8_t* data, uint32_t length, bool, bool)
{
    RawHeader raw;
    if (!ReadRawHeader(data, length, &raw) || !Image_SizeAllowed("RAW", raw.width, raw.height) ||
        !Image_DataCanHold("RAW", raw.width, raw.height, length - kRawHeaderBytes,
                           uint64_t(raw.width) * uint64_t(raw.height) * raw.bytesPerPixel, 1))
        return {};
    // These pixels lie inside the caller's data and live only as long as it does; the cast does
    // not make them writable.
    return {const_cast<uint8_t*>(data + kRawHeaderBytes), int32_t(raw.width), int32_t(raw.height), raw.format, 1,
            false};
}

ImagePixels DecodeGif(const uint8_t* data, uint32_t length, bool, bool bleed)
{
    int32_t width = -1, height = -1;
    uint8_t* pixels = ReadGIF(data, length, &width, &height, bleed);
    return DecodedRGBA(pixels, width, height);
}

ImagePixels DecodePng(const uint8_t* data, uint32_t length, bool scale, bool)
{
    int32_t width = -1, height = -1;
    uint8_t* pixels = PNG_Decode(data, length, &width, &height, scale);
    return DecodedRGBA(pixels, width, height);
}

ImagePixels DecodeQoi(const uint8_t* data, uint32_t length, bool, bool)
{
    int32_t width = -1, height = -1;
    uint8_t* pixels = QOI_Decode(data, length, &width, &height);
    return DecodedRGBA(pixels, width, height);
}

ImagePixels DecodeJpeg(const uint8_t* data, uint32_t length, bool, bool)
{
    int32_t width = -1, height = -1;
    uint8_t* pixels = JPEG_Decode(data, length, &width, &height);
    return DecodedRGBA(pixels, width, height);
}

// The blocks are copied as stored, so format and mip count come from the DDS header. A null copy
// is turned into the failure value by Image_Decode.
ImagePixels DecodeDds(const uint8_t* data, uint32_t length, bool, bool)
{
    DDS_Info info;
    uint32_t copied = 0;
    if (!DDS_ReadHeader(data, length, &info))
        return {};
    return {DDS_CopyData(data, length, &copied), info.width, info.height, info.format, info.mipCount, true};
}

struct ReaderRow {
    ImageKind kind;
    bool (*header)(const uint8_t* data, uint32_t length, ImageHeader* header);
    ImagePixels (*decode)(const uint8_t* data, uint32_t length, bool scale, bool gifBleed);
};

// ASTC has no row: Image_KindOf names it, but ReaderOf gives null, so reading its header or
// decoding it fails.
const ReaderRow kReaders[] = {
    {IMAGE_RAW, RawHeaderOf, DecodeRaw},
    {IMAGE_GIF, SizeHeaderOf<GIF_ReadHeader>, DecodeGif},
    {IMAGE_PNG, SizeHeaderOf<PNG_ReadHeader>, DecodePng},
    {IMAGE_QOI, SizeHeaderOf<QOI_ReadHeader>, DecodeQoi},
    {IMAGE_JPEG, SizeHeaderOf<JPEG_ReadHeader>, DecodeJpeg},
    {IMAGE_DDS, DdsHeaderOf, DecodeDds},
};

const ReaderRow* ReaderOf(const uint8_t* data, uint32_t length)
{
    const ImageKind kind = Image_KindOf(data, length);
    for (const ReaderRow& row : kReaders) {
        if (row.kind == kind)
            return &row;
    }
    return nullptr;
}

} // namespace

ImageKind Image_KindOf(const uint8_t* data, uint32_t length)
{
    if (!data)
        return IMAGE_NONE;
    for (const KindRow& row : kKinds) {
        // The length test comes first so that memcmp never reads past data shorter than the magic.
        if (length >= row.magicBytes && std::memcmp(data, row.magic, row.magicBytes) == 0)
            return row.kind;
    }
    return IMAGE_NONE;
}

bool Image_SizeAllowed(const char* decoder, int64_t width, int64_t height)
{
    const int32_t device = g_largestTexture.load(std::memory_order_relaxed);
    char why[64] = "";
    // The order matters: the product is formed only once both sides are at most 16384, so it
    // cannot overflow. 8192 x 2048 is exactly the budget of 16777216 pixels and passes; 8192 x
    // 2049 is refused. An empty `why` means allowed.
    if (width <= 0 || height <= 0)
        std::snprintf(why, sizeof why, "a side of 0");
    else if (width > kImageLargestSide || height > kImageLargestSide)
        std::snprintf(why, sizeof why, "a side above %d", kImageLargestSide);
    else if (device > 0 && (width > device || height > device))
        std::snprintf(why, sizeof why, "a side above %d, the device's largest texture", device);
    else if (width * height > kImagePixelBudget)
        std::snprintf(why, sizeof why, "more than the budget of %lld pixels", (long long)kImagePixelBudget);
    if (why[0])
        g_DebugConsole.Output("%s :: %lld x %lld pixels refused: %s\n", decoder, (long long)width, (long long)height,
                              why);
    return !why[0];
}

void Image_SetLargestTexture(int32_t side)
{
    g_largestTexture.store(std::max(side, 0), std::memory_order_relaxed);
}

bool Image_DataCanHold(const char* decoder, int64_t width, int64_t height, uint64_t length, uint64_t needed,
                       uint64_t perByte)
{
    // ReadJpeg, for example, passes 512 pixels per byte: 1000 bytes can hold 512000 pixels, so 800
    // x 600 (480000) passes and 1000 x 600 is refused.
    if (needed <= kLargestBlock && needed <= length * perByte)
        return true;
    g_DebugConsole.Output("%s :: %lld x %lld pixels refused: %llu bytes of data cannot hold them\n", decoder,
                          (long long)width, (long long)height, (unsigned long long)length);
    return false;
}

uint8_t* Image_AllocPixels(const char* decoder, int64_t width, int64_t height, uint32_t bytesPerPixel, bool clear)
{
    // With both sides bounded, the 64-bit product below cannot wrap for any u32 pixel size.
    if (!Image_SizeAllowed(decoder, width, height))
        return nullptr;
    return static_cast<uint8_t*>(
        MemoryManager::Alloc(uint64_t(width) * uint64_t(height) * bytesPerPixel, __FILE__, __LINE__, clear));
}

int32_t Image_GlobalScale()
{
    return g_globalScale.load(std::memory_order_relaxed);
}

bool Image_SetGlobalScale(int32_t scale)
{
    // A power of two shares no bit with the number below it: 4 & 3 is 0, while 6 & 5 is 4 and is
    // refused.
    if (scale <= 0 || (scale & (scale - 1)) != 0)
        return false;
    g_globalScale.store(scale, std::memory_order_relaxed);
    return true;
}

bool Image_ReadHeader(const uint8_t* data, uint32_t length, ImageHeader* header)
{
    // The header gets defaults before its reader runs, because most readers fill in only size and
    // format; the mip count of 1 stands unless the DDS reader replaces it.
    const ReaderRow* reader = ReaderOf(data, length);
    *header = {reader ? reader->kind : IMAGE_NONE, 1, 1, kImageFormatRGBA8, 1, 32};
    if (!reader || !reader->header(data, length, header))
        return false;
    header->bitsPerPixel = header->format == kImageFormatRGBA8 ? 32 : 16;
    return true;
}

ImagePixels Image_Decode(const uint8_t* data, uint32_t length, bool scale, bool gifBleed)
{
    const ReaderRow* reader = ReaderOf(data, length);
    ImagePixels image = reader ? reader->decode(data, length, scale, gifBleed) : ImagePixels{};
    // Unknown kinds and failed decodes end in the same value; as it is not owned, Image_FreePixels
    // frees nothing for it.
    if (!image.pixels)
        image = {nullptr, -1, -1, kImageFormatRGBA8, 1, false};
    return image;
}

// The reset clears `owned`, so a second call on the same struct frees nothing. Other copies of the
// struct keep the old pointer.
void Image_FreePixels(ImagePixels* image)
{
    if (image->owned)
        MemoryManager::Free(image->pixels);
    *image = {nullptr, -1, -1, kImageFormatRGBA8, 1, false};
}
