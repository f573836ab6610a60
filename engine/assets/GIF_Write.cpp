/*
 * Collects the frames of open GIFs in memory and encodes a GIF in one go when it is saved. A
 * record holds a giflib encoder and a grow buffer from the start, but no frame reaches the encoder
 * until Write, which sends the screen, the frames in their order and the trailer through
 * WriteToBuffer. A save ends the record whether it worked or not, so an id is good for one save.
 * The script handlers turn arguments and surfaces into plain values for the Gif_ functions, and
 * both sides meet in the slot table g_gifs, which has no lock.
 */
#include "assets/GIF_Write.h"

#include "assets/NeuQuant.h"
#include "assets/TexturePages.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/Runtime_Error.h"
#include "data/Buffer_Manager.h"
#include "render/GR_D3D_Texture.h"
#include "render/GR_Surface.h"
#include "script/Builtin_Args.h"

#include <gif_lib.h>

#include <cstring>
#include <vector>

namespace {

// GIF stores a side in 16 bits, so 65535 is the longest it can state.
constexpr int32_t kLargestSide = 65535;
constexpr uint64_t kLargestArea = uint64_t(16384) * 16384;
constexpr int32_t kFirstBufferBytes = 16384;
constexpr int32_t kSmallestQuantised = 503;
constexpr int kColourResolution = 8;
constexpr int kPaletteSize = 256;
const GifByteType kLoopName[11] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
// Sub-block number 1, then the repeat count as two bytes, low byte first; a count of 0 repeats
// without end.
const GifByteType kLoopForever[3] = {1, 0, 0};

// The indexes are one byte a pixel, row after row without padding, and cover the GIF's size, not
// the surface's.
struct GifFrame {
    std::vector<uint8_t> indexes;
    GifColorType palette[kPaletteSize];
    uint16_t delay;
};

struct GifRecord {
    // Owned here until Write takes it and leaves null; Release closes it only when it is still
    // set.
    GifFileType* file;
    int32_t buffer;
    int32_t width, height;
    uint8_t background;
    std::vector<GifFrame> frames;
};

// The position in this table is the id scripts hold. A null entry is a free slot, and FreeSlot
// hands it out again.
std::vector<GifRecord*> g_gifs;

const GifColorType* FixedPalette()
{
    static GifColorType palette[kPaletteSize];
    static bool made = false;
    if (!made) {
        for (int i = 0; i < kPaletteSize; ++i) {
            // Undoes the packing of Gif_FixedPaletteIndex and takes the middle of each level:
            // entry 37 is r 1, g 1, b 1, which gives 3 * 255 / 16 = 47 for red and green and 3 *
            // 255 / 8 = 95 for blue.
            const int r = i >> 5, g = (i >> 2) & 7, b = i & 3;
            palette[i] = {GifByteType((r * 2 + 1) * 255 / 16), GifByteType((g * 2 + 1) * 255 / 16),
                          GifByteType((b * 2 + 1) * 255 / 8)};
        }
        made = true;
    }
    return palette;
}

GifRecord* Record(int32_t id)
{
    // Ids come straight from scripts, so negative, too large and already freed ones all end as
    // null here.
    return id >= 0 && size_t(id) < g_gifs.size() ? g_gifs[size_t(id)] : nullptr;
}

int32_t FreeSlot()
{
    for (size_t i = 0; i < g_gifs.size(); ++i) {
        if (!g_gifs[i])
            return int32_t(i);
    }
    // A full table doubles: with 4 GIFs open it grows to 8 and slot 4 is returned. The slot stays
    // null until the caller fills it, so a second call before that would return the same one.
    const size_t first = g_gifs.size();
    g_gifs.resize(first ? first * 2 : 1, nullptr);
    return int32_t(first);
}

// giflib's output: the bytes at the end of the GIF's buffer. A buffer a script deleted meanwhile refuses the bytes
// here: a script error raised inside giflib would unwind through its C frames.
int WriteToBuffer(GifFileType* file, const GifByteType* bytes, int length)
{
    // UserData carries the buffer's id instead of a pointer, so the buffer is looked up afresh at
    // each write. Returning 0 in place of length tells giflib that nothing was written.
    IBuffer* buffer = Buffer_Get(int32_t(reinterpret_cast<intptr_t>(file->UserData)));
    return buffer && buffer->WriteArray(BUFFER_U8, bytes, length) == BUFFER_OK ? length : 0;
}

bool PutExtension(GifFileType* file, int code, const GifByteType* bytes, int count, const GifByteType* more,
                  int moreCount)
{
    // The chain stops at the first call that fails, so a broken extension gets no further blocks.
    return EGifPutExtensionLeader(file, code) != GIF_ERROR && EGifPutExtensionBlock(file, count, bytes) != GIF_ERROR &&
           (!more || EGifPutExtensionBlock(file, moreCount, more) != GIF_ERROR) &&
           EGifPutExtensionTrailer(file) != GIF_ERROR;
}

bool PutFrame(GifFileType* file, const GifRecord& gif, const GifFrame& frame)
{
    // The delay goes low byte first: 300 is 0x012C and becomes 0x2C, 0x01.
    const GifByteType control[4] = {0, GifByteType(frame.delay & 0xFF), GifByteType(frame.delay >> 8), 0xFF};
    // The graphic control block applies to the image that follows it, so it must come last before
    // the image descriptor.
    if (!PutExtension(file, APPLICATION_EXT_FUNC_CODE, kLoopName, 11, kLoopForever, 3) ||
        !PutExtension(file, GRAPHICS_EXT_FUNC_CODE, control, 4, nullptr, 0))
        return false;
    // GifMakeMapObject copies the colours, so the map is freed below on success and on failure
    // alike.
    ColorMapObject* palette = GifMakeMapObject(kPaletteSize, frame.palette);
    bool written = palette && EGifPutImageDesc(file, 0, 0, gif.width, gif.height, false, palette) != GIF_ERROR;
    // Rows go out from top to bottom, as the image is not interlaced, and the first refused row
    // ends the loop. The cast is there because giflib takes a non-const line.
    for (int32_t y = 0; written && y < gif.height; ++y)
        written = EGifPutLine(file, const_cast<uint8_t*>(frame.indexes.data()) + size_t(y) * gif.width, gif.width) !=
                  GIF_ERROR;
    GifFreeMapObject(palette);
    return written;
}

// The whole file into the buffer; the giflib record is closed and freed either way.
bool Write(GifRecord* gif)
{
    GifFileType* file = gif->file;
    // Cleared before anything can fail, so that Release does not close the same encoder a second
    // time.
    gif->file = nullptr;
    // The version has to be chosen before the screen descriptor, because the file's signature is
    // written along with it.
    EGifSetGifVersion(file, !gif->frames.empty());
    ColorMapObject* global = GifMakeMapObject(kPaletteSize, FixedPalette());
    bool written = global && EGifPutScreenDesc(file, gif->width, gif->height, kColourResolution, gif->background,
                                               global) != GIF_ERROR;
    for (const GifFrame& frame : gif->frames)
        written = written && PutFrame(file, *gif, frame);
    int error = 0;
    // The close stands first in the expression so that it runs even after a failed write; with the
    // operands swapped, a failure would skip it and leak the encoder.
    written = EGifCloseFile(file, &error) != GIF_ERROR && written;
    GifFreeMapObject(global);
    return written;
}

// The slot freed; the record's buffer stays with whoever takes it.
void Release(int32_t id)
{
    // The id must name a live slot, as nothing is checked here; callers look it up first.
    GifRecord* gif = g_gifs[size_t(id)];
    if (gif->file) {
        int error = 0;
        EGifCloseFile(gif->file, &error);
    }
    delete gif;
    g_gifs[size_t(id)] = nullptr;
}

// Each pixel of the frame that the surface covers, the frame standing at (xo, yo) on the surface: the pixel's place
// in the frame and its RGBA bytes. Pixels off the surface are not visited.
template <class Take>
void ForEachSurfacePixel(const GifRecord& gif, const uint8_t* pixels, int32_t sw, int32_t sh, int32_t xo, int32_t yo,
                         const Take& take)
{
    for (int32_t y = 0; y < gif.height; ++y) {
        for (int32_t x = 0; x < gif.width; ++x) {
            // The sums are 64-bit because a script's offset near the int32 limit would overflow.
            // With xo = -2, frame columns 0 and 1 fall off the surface and column 2 reads surface
            // column 0.
            const int64_t sx = int64_t(xo) + x, sy = int64_t(yo) + y;
            if (sx < 0 || sy < 0 || sx >= sw || sy >= sh)
                continue;
            take(size_t(y) * gif.width + x, pixels + (size_t(sy) * sw + size_t(sx)) * 4);
        }
    }
}

// The frame's pixels from the surface: the fixed palette's entries, or RGB words for the quantiser.
void TakeFixed(GifFrame* frame, const GifRecord& gif, const uint8_t* pixels, int32_t sw, int32_t sh, int32_t xo,
               int32_t yo)
{
    // Places that are not visited keep the background index Gif_AddFrame filled in.
    ForEachSurfacePixel(gif, pixels, sw, sh, xo, yo, [frame](size_t at, const uint8_t* p) {
        frame->indexes[at] = Gif_FixedPaletteIndex(p[0], p[1], p[2]);
    });
}

void TakeQuantised(GifFrame* frame, const GifRecord& gif, const uint8_t* pixels, int32_t sw, int32_t sh, int32_t xo,
                   int32_t yo)
{
    const size_t count = size_t(gif.width) * gif.height;
    // Places the surface does not cover stay 0 and take part in the quantising as black. The
    // caller has already made sure that there are enough pixels.
    std::vector<uint32_t> words(count, 0);
    ForEachSurfacePixel(gif, pixels, sw, sh, xo, yo, [&words](size_t at, const uint8_t* p) {
        words[at] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    });
    NeuQuant quantiser(words.data(), int32_t(count));
    quantiser.Quantise();
    for (int k = 0; k < kPaletteSize; ++k) {
        const int32_t* entry = quantiser.ColourMap(k);
        // The colour map's entries run blue, green, red, hence the reversed subscripts; Search
        // below takes its arguments in that same order.
        frame->palette[k] = {GifByteType(entry[2]), GifByteType(entry[1]), GifByteType(entry[0])};
    }
    for (size_t i = 0; i < count; ++i) {
        const uint32_t w = words[i];
        const int32_t blue = int32_t(w >> 16 & 0xFF), green = int32_t(w >> 8 & 0xFF), red = int32_t(w & 0xFF);
        frame->indexes[i] = uint8_t(quantiser.Search(blue, green, red));
    }
}

// --- built-ins

void F_GifOpen(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    // Set before the checks, so that each early return leaves -1 as the result.
    RValue_InitReal(&result, -1);
    if (argc < 2) {
        Runtime_Error("gif_open: must specify dimensions for gif");
        return;
    }
    const uint32_t background = argc > 2 ? uint32_t(ZZGI32(args, 2)) : 0;
    RValue_InitReal(&result, Gif_Open(ZZGI32(args, 0), ZZGI32(args, 1), background));
}

void F_GifAddSurface(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    RValue_InitReal(&result, -1);
    const int32_t id = ZZGI32(args, 0);
    const int32_t surface = Arg_GetRefChecked(args, 1, kRefSurface, nullptr, false, false);
    const int32_t delay = ZZGI32(args, 2);
    // The offsets count only as a pair: with four arguments both stay 0.
    const int32_t xOffset = argc >= 5 ? ZZGI32(args, 3) : 0, yOffset = argc >= 5 ? ZZGI32(args, 4) : 0;
    const bool quantise = argc >= 6 ? ZZGI32(args, 5) != 0 : true;
    if (!Record(id) || !GR_Surface_Exists(surface))
        return;
    GPUTexture* texture = GR_Texture_GetGPU(GR_Surface_GetTexture(surface));
    // Without a GPU texture the format comes from the surface itself, so the check and its message
    // still have one to work with.
    const uint32_t format = texture ? texture->format : GR_Surface_GetFormat(surface);
    if (format != kFormatRGBA8) {
        g_DebugConsole.Output("gif_add_surface - can't add surface with format %s, must be %s\n",
                              GR_Surface_FormatName(format), GR_Surface_FormatName(kFormatRGBA8));
        return;
    }
    const int32_t width = GR_Surface_GetWidth(surface), height = GR_Surface_GetHeight(surface);
    uint8_t* pixels = GR_D3D_ReadPixels(texture, 0, 0, width, height);
    RValue_InitReal(&result, Gif_AddFrame(id, pixels, width, height, delay, xOffset, yOffset, quantise));
    // Gif_AddFrame keeps indexes and a palette but not the pixels, so the read-back copy can go at
    // once.
    MemoryManager::Free(pixels);
}

void F_GifSave(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    RValue_InitReal(&result, Gif_Save(ZZGI32(args, 0), ZZGS(args, 1)));
}

void F_GifSaveBuffer(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    RValue_InitReal(&result, Gif_SaveBuffer(ZZGI32(args, 0)));
}

const BuiltinFunction kRows[] = {
    {"gif_add_surface", F_GifAddSurface, 3},
    {"gif_save", F_GifSave, 2},
    {"gif_save_buffer", F_GifSaveBuffer, 1},
    {"gif_open", F_GifOpen, -1},
};

} // namespace

uint8_t Gif_FixedPaletteIndex(uint8_t red, uint8_t green, uint8_t blue)
{
    // Three bits of red, three of green, two of blue: (200, 100, 50) gives 6 * 32 + 3 * 4 + 0 =
    // 204, whose palette entry is (207, 111, 31).
    return uint8_t((red >> 5) * 32 + (green >> 5) * 4 + (blue >> 6));
}

int32_t Gif_Open(int32_t width, int32_t height, uint32_t backgroundColour)
{
    // The product is 64-bit because two allowed sides can overflow an int32. At width 65535, a
    // height of 4096 still passes and 4097 is refused.
    if (width < 1 || height < 1 || width > kLargestSide || height > kLargestSide ||
        uint64_t(width) * uint64_t(height) > kLargestArea)
        return -1;
    // The buffer comes first because the encoder is given its id; it is deleted again if the
    // encoder cannot be opened.
    const int32_t buffer = Buffer_Create(kFirstBufferBytes, BUFFER_GROW, 1);
    if (buffer < 0)
        return -1;
    int error = 0;
    GifFileType* file = EGifOpen(reinterpret_cast<void*>(intptr_t(buffer)), WriteToBuffer, &error);
    if (!file) {
        Buffer_Delete(buffer);
        return -1;
    }
    const int32_t id = FreeSlot();
    // The colour has red in its low byte, then green, then blue.
    const uint8_t background = Gif_FixedPaletteIndex(uint8_t(backgroundColour), uint8_t(backgroundColour >> 8),
                                                     uint8_t(backgroundColour >> 16));
    g_gifs[size_t(id)] = new GifRecord{file, buffer, width, height, background, {}};
    return id;
}

int32_t Gif_AddFrame(int32_t id, const uint8_t* pixels, int32_t surfaceWidth, int32_t surfaceHeight, int32_t delay,
                     int32_t xOffset, int32_t yOffset, bool quantise)
{
    GifRecord* gif = Record(id);
    if (!gif)
        return -1;
    // Tested only when the quantiser will run, so an unreadable surface passes at any size. 22 x
    // 22 = 484 pixels are refused, 23 x 22 = 506 are accepted.
    if (pixels && quantise && int64_t(gif->width) * gif->height < kSmallestQuantised) {
        Runtime_Error("Gif too small");
        return -1;
    }
    // A surface that could not be read still gives a frame: the background, with a palette of its own (all black)
    // when quantising.
    GifFrame frame{};
    // Only the low 16 bits are kept: 65536 becomes 0 and -1 becomes 65535.
    frame.delay = uint16_t(delay);
    frame.indexes.assign(size_t(gif->width) * gif->height, gif->background);
    if (!quantise)
        std::memcpy(frame.palette, FixedPalette(), sizeof frame.palette);
    if (pixels && quantise)
        TakeQuantised(&frame, *gif, pixels, surfaceWidth, surfaceHeight, xOffset, yOffset);
    else if (pixels)
        TakeFixed(&frame, *gif, pixels, surfaceWidth, surfaceHeight, xOffset, yOffset);
    gif->frames.push_back(std::move(frame));
    return 0;
}

int32_t Gif_SaveBuffer(int32_t id)
{
    GifRecord* gif = Record(id);
    if (!gif)
        return -1;
    // Read before Release deletes the record.
    const int32_t buffer = gif->buffer;
    const bool written = Write(gif);
    Release(id);
    if (written)
        return buffer;
    Buffer_Delete(buffer);
    return -1;
}

int32_t Gif_Save(int32_t id, const char* fileName)
{
    const int32_t buffer = Gif_SaveBuffer(id);
    if (buffer < 0)
        return -1;
    IBuffer* bytes = Buffer_Get(buffer);
    const bool saved = bytes && bytes->Save(fileName, 0, -1);
    // The buffer is only a stopover here and is deleted whether the file was saved or not.
    Buffer_Delete(buffer);
    return saved ? 0 : -1;
}

void Gif_FreeAll()
{
    for (size_t id = 0; id < g_gifs.size(); ++id) {
        if (g_gifs[id])
            Release(int32_t(id));
    }
    // With the table empty, the next GIF gets id 0 again.
    g_gifs.clear();
}

void Gif_RegisterBuiltins()
{
    for (const BuiltinFunction& row : kRows)
        Function_Add(row.name, row.handler, row.argc, 0);
}
