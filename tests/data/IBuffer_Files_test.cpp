// The outside of a buffer: files in the save area and the bundle, base64, digests, surfaces and zlib.
#include "BufferTest.h"

#include "core/MD5.h"
#include "core/MemoryManager.h"
#include "core/RValue_Local.h"
#include "support/ConsoleCapture.h"

#include <zlib.h>

#include <cstring>
#include <memory>

namespace {

using BufferFiles = BufferSandbox;
using Bytes = std::vector<uint8_t>;

// The bytes go in by memcpy, past the buffer's own write path, so the used size has to be set by
// hand afterwards. Both the copy and the used size are cut at size: ten bytes into a size of 100
// give a used size of 10, and the position is left alone.
std::unique_ptr<IBuffer> Holding(int32_t kind, const Bytes& bytes, int32_t size)
{
    auto buffer = std::make_unique<Buffer_Standard>(size, kind, 1);
    std::memcpy(buffer->m_data, bytes.data(), std::min<size_t>(bytes.size(), size_t(size)));
    buffer->m_usedSize = int32_t(std::min<size_t>(bytes.size(), size_t(size)));
    return buffer;
}

// Copies m_size bytes, not m_usedSize, so the expected lists below must include the untouched
// bytes after the data.
Bytes ContentOf(const IBuffer& buffer)
{
    return Bytes(buffer.m_data, buffer.m_data + buffer.m_size);
}

TEST_F(BufferFiles, SavesWriteTheUsedRange)
{
    // Ten used bytes in a buffer of 100 keep the two sizes apart: a save that took the whole size
    // would write 90 bytes too many. A count of -1 means up to the end of the used range.
    auto buffer = Holding(BUFFER_FIXED, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 100);
    buffer->m_position = 3;
    EXPECT_TRUE(buffer->Save("whole.bin", 0, -1));
    EXPECT_EQ(Saved("whole.bin"), (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // Offset 4 plus 100 runs to 104, which is cut to the used size 10, so six bytes are written.
    EXPECT_TRUE(buffer->Save("dir/part.bin", 4, 100));
    EXPECT_EQ(Saved("dir/part.bin"), (Bytes{4, 5, 6, 7, 8, 9})) << "cut at the used size, folders made";
    EXPECT_EQ(buffer->m_position, 3);
    Buffer_Standard empty(8, BUFFER_FIXED, 1);
    EXPECT_TRUE(empty.Save("empty.bin", 0, -1));
    EXPECT_EQ(Saved("empty.bin"), Bytes{}) << "nothing used: an empty file";
    ConsoleCapture console;
    // The name climbs out of the save area, so the save must report failure.
    EXPECT_FALSE(buffer->Save("../outside/x.bin", 0, -1));
}

TEST_F(BufferFiles, AFiveByteFileLoadsIntoFixedGrowAndWrapBuffers)
{
    PutBundle("five.bin", {1, 2, 3, 4, 5});
    // The numbers after the kind are the arguments of Load, except that size builds the buffer;
    // bytes is the whole content afterwards and used the used size.
    struct LoadCase {
        const char* what;
        int32_t kind, size, fileOffset, count, bufferOffset;
        Bytes bytes;
        int32_t used;
    };
    // In the wrap case the file's bytes go to 3, 0, 1, 2, 3, so the 5 lands on top of the 1 and
    // leaves 2, 3, 4, 5. In the grow case the end is 2 + 5 = 7, and the buffer grows to exactly
    // that.
    const LoadCase cases[] = {
        {"a fixed buffer takes what fits", BUFFER_FIXED, 4, 0, -1, 2, {0, 0, 1, 2}, 4},
        {"a grow buffer grows to the end", BUFFER_GROW, 4, 0, -1, 2, {0, 0, 1, 2, 3, 4, 5}, 7},
        {"a wrap buffer wraps the rest round", BUFFER_WRAP, 4, 0, -1, 3, {2, 3, 4, 5}, 4},
        {"a part of the file", BUFFER_FIXED, 4, 1, 2, 0, {2, 3, 0, 0}, 2},
        {"a negative buffer offset is 0", BUFFER_FIXED, 4, 3, -1, -2, {4, 5, 0, 0}, 2},
        {"a file offset at the end copies nothing", BUFFER_FIXED, 4, 5, -1, 0, {0, 0, 0, 0}, 0},
    };
    for (const LoadCase& c : cases) {
        Buffer_Standard buffer(c.size, c.kind, 1);
        // A position other than 0 shows that Load neither starts from it nor moves it.
        buffer.m_position = 1;
        EXPECT_EQ(buffer.Load("five.bin", c.fileOffset, c.count, c.bufferOffset), 1) << c.what;
        EXPECT_EQ(ContentOf(buffer), c.bytes) << c.what;
        EXPECT_EQ(buffer.m_usedSize, c.used) << c.what;
        EXPECT_EQ(buffer.m_position, 1) << c.what;
    }
}

TEST_F(BufferFiles, LoadsLookInTheSaveAreaFirstAndRefuseWhatIsNoFile)
{
    // The two files differ in their one byte, so the content tells which was read: 2 is the one
    // from the save area.
    PutBundle("both.bin", {1});
    PutSave("both.bin", {2});
    PutBundle("empty.bin", {});
    Buffer_Standard buffer;
    EXPECT_EQ(buffer.Load("both.bin", 0, -1, 0), 1);
    EXPECT_EQ(ContentOf(buffer), Bytes{2});
    EXPECT_EQ(buffer.Load("empty.bin", 0, -1, 0), 1) << "an empty file is read and copies nothing";
    EXPECT_EQ(ContentOf(buffer), Bytes{2});
    ConsoleCapture console;
    // Each refused load returns 0, and the check after the loop shows that the byte loaded earlier
    // is still there.
    for (const char* name : {"http://example.org/both.bin", "HTTPS://example.org/x", "missing.bin", "",
                             "../outside/both.bin"})
        EXPECT_EQ(buffer.Load(name, 0, -1, 0), 0) << name;
    EXPECT_EQ(ContentOf(buffer), Bytes{2});
}

TEST_F(BufferFiles, DigestsTakeTheWholeSizeAndRunRoundAWrapBuffer)
{
    auto abc = Holding(BUFFER_FIXED, {'a', 'b', 'c'}, 3);
    RValueLocal out;
    abc->CRC32(&out.v, 0, -1);
    // The usual CRC-32 of "abc" is 0x352441C2, and the buffer gives its complement, 0xCADBBE3D.
    // The double holds any unsigned 32-bit value exactly.
    EXPECT_EQ(out.v.val, double(0xCADBBE3Du));
    abc->MD5(&out.v, 0, -1);
    EXPECT_EQ(Text(out.v), "900150983cd24fb0d6963f7d28e17f72");
    abc->SHA1(&out.v, -4, 99);
    EXPECT_EQ(Text(out.v), "a9993e364706816aba3e25717850c26c9cd0d89d") << "offset clamped to 0, size cut";

    // A wrap buffer does not cut a length beyond its size but reads on from the start, so four
    // bytes from offset 2 of "abc" are "cabc".
    auto wrap = Holding(BUFFER_WRAP, {'a', 'b', 'c'}, 3);
    wrap->MD5(&out.v, 2, 4);
    MD5Context expected;
    MD5_Init(&expected);
    MD5_Update(&expected, reinterpret_cast<const uint8_t*>("cabc"), 4);
    MD5_Final(&expected);
    // 32 hex digits and the closing NUL.
    char text[33];
    MD5_ToText(&expected, text);
    EXPECT_EQ(Text(out.v), text) << "bytes 2, 0, 1, 2";
    // Offset -1 is taken round to 2, so this covers the same "cabc" as the MD5 above.
    wrap->CRC32(&out.v, -1, 4);
    EXPECT_EQ(out.v.val, double(~uint32_t(crc32(0, reinterpret_cast<const Bytef*>("cabc"), 4))))
        << "the complement of the usual figure";

    // A fixed buffer of size 0 leaves the out value as it was; the old text is there to show it.
    Buffer_Standard none(0, BUFFER_FIXED, 1);
    RValue_SetString(&out.v, "kept");
    none.MD5(&out.v, 0, -1);
    EXPECT_EQ(Text(out.v), "kept");
}

TEST_F(BufferFiles, Base64EncodesTheUsedRangeAndDecodesIntoTheBuffer)
{
    // Five of eight bytes are used. Base64 stops at the used size, where the digests above go by
    // the whole size.
    auto hello = Holding(BUFFER_FIXED, {'h', 'e', 'l', 'l', 'o'}, 8);
    RValueLocal out;
    hello->Base64Encode(&out.v, 0, -1);
    EXPECT_EQ(Text(out.v), "aGVsbG8=");
    hello->Base64Encode(&out.v, 1, 2);
    EXPECT_EQ(Text(out.v), "ZWw=");
    Buffer_Standard unused(4, BUFFER_FIXED, 1);
    unused.Base64Encode(&out.v, 0, -1);
    EXPECT_EQ(Text(out.v), "");

    Buffer_Standard wrap(4, BUFFER_WRAP, 1);
    EXPECT_TRUE(wrap.Base64Decode("aGVsbG8=", 2, -1));
    EXPECT_EQ(ContentOf(wrap), (Bytes{'l', 'l', 'o', 'e'})) << "h e l l o at 2, 3, 0, 1, 2";
    Buffer_Standard grow;
    // The limit of 3 counts decoded bytes, not characters of the text. From offset 1 the buffer
    // grows to 4, and byte 0 stays 0.
    EXPECT_TRUE(grow.Base64Decode("aGVsbG8=", 1, 3));
    EXPECT_EQ(ContentOf(grow), (Bytes{0, 'h', 'e', 'l'}));
    EXPECT_FALSE(grow.Base64Decode("", 0, -1));
    EXPECT_FALSE(grow.Base64Decode(nullptr, 0, -1));
    EXPECT_EQ(ContentOf(grow), (Bytes{0, 'h', 'e', 'l'}));
}

TEST_F(BufferFiles, CompressedBytesAreAZlibStreamThatDecompressesBack)
{
    Bytes data;
    // The largest value is 6 + 49 = 55, so nothing is lost in the cast to a byte.
    for (int i = 0; i < 5000; ++i)
        data.push_back(uint8_t(i % 7 + (i / 100)));
    // The 100 spare bytes after the data would turn up in the unpacked result if Compress went by
    // the whole size.
    auto buffer = Holding(BUFFER_GROW, data, int32_t(data.size()) + 100);
    int32_t length = 0;
    uint8_t* packed = buffer->Compress(10, -1, &length);
    ASSERT_NE(packed, nullptr);
    Bytes unpacked(data.size());
    // uncompress takes the room available in this variable and puts the real length back into it,
    // hence the resize below.
    uLongf unpackedLength = uLongf(unpacked.size());
    ASSERT_EQ(uncompress(unpacked.data(), &unpackedLength, packed, uLong(length)), Z_OK);
    unpacked.resize(unpackedLength);
    EXPECT_EQ(unpacked, Bytes(data.begin() + 10, data.end())) << "zlib reads the used range from the offset";

    auto stream = Holding(BUFFER_FIXED, Bytes(packed, packed + length), length);
    // The block from Compress belongs to the caller. It can go now because Holding has copied the
    // bytes.
    MemoryManager::Free(packed);
    int32_t inflated = 0;
    uint8_t* back = stream->Decompress(&inflated);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Bytes(back, back + inflated), Bytes(data.begin() + 10, data.end()));
    MemoryManager::Free(back);
    Buffer_Standard unused(4, BUFFER_FIXED, 1);
    // length still holds the earlier stream's size, so the 0 checked next must have been written
    // by this call.
    EXPECT_EQ(unused.Compress(0, -1, &length), nullptr);
    EXPECT_EQ(length, 0);
}

TEST_F(BufferFiles, AShortStreamInflatesFarPastItsOwnSize)
{
    const Bytes zeros(20000, 0);
    // compressBound gives the worst case for the room; compress2 then replaces it with the length
    // it really wrote.
    uLongf length = compressBound(uLong(zeros.size()));
    Bytes packed(length);
    compress2(packed.data(), &length, zeros.data(), uLong(zeros.size()), Z_DEFAULT_COMPRESSION);
    packed.resize(length);
    // Guards the point of the test: under 100 bytes must become 20000, so output room guessed from
    // the input size has to grow many times over.
    ASSERT_LT(packed.size(), 100u);
    auto stream = Holding(BUFFER_FIXED, packed, int32_t(packed.size()));
    int32_t inflated = 0;
    uint8_t* back = stream->Decompress(&inflated);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(inflated, 20000);
    EXPECT_EQ(Bytes(back, back + inflated), zeros);
    MemoryManager::Free(back);
}

TEST_F(BufferFiles, DataThatIsNoCompleteStreamPrintsTheInflateMessage)
{
    uLongf length = compressBound(11);
    Bytes packed(length);
    compress2(packed.data(), &length, reinterpret_cast<const Bytef*>("hello world"), 11, Z_DEFAULT_COMPRESSION);
    // A zlib stream ends in a four-byte checksum. Cutting three bytes leaves the checksum
    // incomplete, so inflate runs out of input and gives -5 with no message text.
    packed.resize(length - 3);
    struct Broken {
        const char* what;
        Bytes bytes;
        const char* message;
    };
    const Broken cases[] = {
        {"garbage", {'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'}, "inflate failed with error:-3 incorrect header check\n"},
        {"a truncated stream", packed, "inflate failed with error:-5 \n"},
    };
    for (const Broken& c : cases) {
        auto buffer = Holding(BUFFER_FIXED, c.bytes, int32_t(c.bytes.size()));
        ConsoleCapture console;
        // Any value but 0 will do here; it proves that a failed call sets the length to 0.
        int32_t inflated = 7;
        EXPECT_EQ(buffer->Decompress(&inflated), nullptr) << c.what;
        EXPECT_EQ(inflated, 0) << c.what;
        EXPECT_EQ(console.Text(), c.message) << c.what;
        EXPECT_EQ(ContentOf(*buffer), c.bytes) << c.what;
    }
}

// A surface as the renderer would offer it: 2 x 3 texels of 4 bytes, texel i holding i in every byte.
struct FakeSurface {
    // Static because the hooks capture nothing and have no object to reach. It outlives a test, so
    // the test that uses it clears it.
    static inline Bytes uploaded;
    static BufferSurfaceHooks Hooks()
    {
        BufferSurfaceHooks hooks{};
        hooks.exists = [](int32_t surface) { return surface == 5; };
        hooks.read = [](int32_t surface, bool depth, int32_t* width, int32_t* height, int32_t* bpp) -> uint8_t* {
            if (surface != 5 || depth)
                return nullptr;
            *width = 2;
            *height = 3;
            *bpp = 4;
            // 2 x 3 x 4 = 24 bytes, in a fresh MemoryManager block for the caller.
            auto* pixels = static_cast<uint8_t*>(MemoryManager::Alloc(24, __FILE__, __LINE__, false));
            for (int i = 0; i < 24; ++i)
                pixels[i] = uint8_t(i / 4);
            return pixels;
        };
        hooks.byteCount = [](int32_t surface, bool depth) -> int64_t { return surface == 5 && !depth ? 24 : -1; };
        hooks.write = [](int32_t, bool, const uint8_t* bytes) {
            uploaded.assign(bytes, bytes + 24);
            return true;
        };
        return hooks;
    }
};

TEST_F(BufferFiles, SurfacePixelsGoInRowByRowAndComeBackFromAnOffset)
{
    // The hooks are global state and are put back to empty ones at the end of the test, so that
    // later tests do not meet this surface.
    Buffer_SetSurfaceHooks(FakeSurface::Hooks());
    // A row is 2 x 4 = 8 bytes. From position 4 the rows take 4 to 11 and 12 to 19; a third would
    // end at 28, past the size of 20.
    Buffer_Standard fixed(20, BUFFER_FIXED, 1);
    fixed.m_position = 4;
    fixed.GetSurface(5);
    EXPECT_EQ(ContentOf(fixed), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}))
        << "the third row does not fit and is dropped";
    EXPECT_EQ(fixed.m_position, 20);
    EXPECT_FALSE(fixed.GetSurfaceDepth(5));
    Buffer_Standard grow;
    grow.GetSurface(5);
    EXPECT_EQ(grow.m_usedSize, 24);

    // The result is 1 for an upload, 0 for a refusal, or the end offset needed when the buffer is
    // too short: 0 + 24 against a size of 20.
    EXPECT_EQ(fixed.SetSurface(5, 0), 24) << "the end the pixels need, nothing uploaded";
    EXPECT_TRUE(FakeSurface::uploaded.empty());
    EXPECT_EQ(fixed.SetSurface(5, -4), 0) << "mended: no bytes before the buffer";
    EXPECT_EQ(fixed.SetSurface(6, 0), 0);
    EXPECT_EQ(grow.SetSurface(5, 0), 1);
    EXPECT_EQ(FakeSurface::uploaded, Bytes(grow.m_data, grow.m_data + 24));
    Buffer_SetSurfaceHooks(BufferSurfaceHooks{});
    FakeSurface::uploaded.clear();
}

} // namespace
