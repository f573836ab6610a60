/*
 * Keeps pixels and their 52-byte header together in one block from MemoryManager, and derives row
 * sizes and the pixel position from it. A bitmap gets its block in one of three ways: Lock
 * allocates a cleared one when there is none, Attach takes one over, and CopyFrom duplicates
 * another bitmap's. Attach and CopyFrom drop the old block first and then let PlacePixels decide
 * whether the pixels fit. BitmapLoader holds one complete block and hands out copies of it through
 * Attach, so a frame can outlive its loader.
 */
#include "assets/TBitmap.h"

#include "core/MemoryManager.h"

#include <cstring>

namespace {

constexpr uint32_t kPixelOffsetAt = 8;
constexpr uint32_t kInfoHeaderBytes = 40;

struct KindRow {
    int32_t kind;
    uint16_t bitsPerPixel;
    int32_t rowNumerator, rowDenominator; // row size = width x numerator / denominator
};

const KindRow kKinds[] = {
    {1, 1, 1, 8}, {2, 4, 1, 2}, {3, 8, 1, 1}, {4, 15, 2, 1}, {5, 16, 2, 1}, {6, 24, 3, 1}, {7, 32, 4, 1},
};

const KindRow& RowOfKind(int32_t kind)
{
    for (const KindRow& row : kKinds) {
        if (row.kind == kind)
            return row;
    }
    // An unknown kind falls back to the last row, kind 7 with 4 bytes per pixel.
    return kKinds[6];
}

int32_t KindOfBits(uint16_t bits)
{
    for (const KindRow& row : kKinds) {
        if (row.bitsPerPixel == bits)
            return row.kind;
    }
    return kBitmapKind32;
}

uint32_t ReadU32(const uint8_t* block, uint32_t at)
{
    // Copying through memcpy reads the field without requiring the address to be aligned for
    // uint32_t.
    uint32_t value;
    std::memcpy(&value, block + at, 4);
    return value;
}

void WriteU32(uint8_t* block, uint32_t at, uint32_t value)
{
    std::memcpy(block + at, &value, 4);
}

void WriteU16(uint8_t* block, uint32_t at, uint16_t value)
{
    std::memcpy(block + at, &value, 2);
}

} // namespace

IBitmap::~IBitmap() = default;

IBitmapLoader::~IBitmapLoader() = default;

TBitmap::~TBitmap()
{
    Free();
}

void TBitmap::UpdateRowSize()
{
    const KindRow& row = RowOfKind(m_kind);
    // The product is taken in 64 bits, so a large width cannot overflow before the division. A
    // width of 10 gives 30 bytes for kind 6 and 5 bytes for kind 2.
    m_rowSize = int32_t(int64_t(m_width) * row.rowNumerator / row.rowDenominator);
}

void TBitmap::SetWidth(int32_t width)
{
    m_width = width;
    UpdateRowSize();
}

void TBitmap::SetHeight(int32_t height)
{
    m_height = height;
    UpdateRowSize();
}

void TBitmap::SetFormat(int32_t kind)
{
    m_kind = kind;
    UpdateRowSize();
}

uint8_t* TBitmap::Lock(int32_t row, uint8_t** rowPointer, int32_t* rowSize)
{
    // An existing block is kept as it is, so size and kind have to be set before the first Lock.
    // With an empty size nothing is allocated and the answer is null.
    if (!m_block && m_width > 0 && m_height > 0 && m_rowSize > 0) {
        m_blockSize = uint32_t(uint64_t(m_rowSize) * uint64_t(m_height) + kBitmapHeaderBytes);
        m_block = static_cast<uint8_t*>(MemoryManager::Alloc(m_blockSize, __FILE__, __LINE__, true));
        if (m_block) {
            WriteU32(m_block, kPixelOffsetAt, kBitmapHeaderBytes);
            m_pixels = m_block + kBitmapHeaderBytes;
        } else {
            m_blockSize = 0;
        }
    }
    if (rowPointer)
        *rowPointer = m_pixels ? m_pixels + int64_t(row) * m_rowSize : nullptr;
    if (rowSize)
        *rowSize = m_rowSize;
    return m_pixels;
}

void TBitmap::Free()
{
    MemoryManager::Free(m_block);
    m_block = nullptr;
    m_pixels = nullptr;
    m_blockSize = 0;
}

// Needs m_block to be set and to hold at least the pixel offset field, and m_pixels to be null,
// because the failing path does not touch it.
void TBitmap::PlacePixels(int32_t kind, int32_t width, int32_t height)
{
    m_kind = kind;
    m_width = width;
    m_height = height;
    UpdateRowSize();
    const uint32_t offset = ReadU32(m_block, kPixelOffsetAt);
    // The offset is compared with the block size first, so the subtraction cannot wrap. A 2 x 2
    // bitmap of kind 7 needs 8 x 2 = 16 bytes, which just fits a 68-byte block at offset 52.
    if (m_width >= 0 && m_height >= 0 && m_rowSize >= 0 && offset <= m_blockSize &&
        uint64_t(m_rowSize) * uint64_t(m_height) <= m_blockSize - offset) {
        m_pixels = m_block + offset;
        return;
    }
    m_width = m_height = 0;
    UpdateRowSize();
}

// The bitmap owns the block from here on and releases it with MemoryManager::Free, so it must come
// from that allocator.
void TBitmap::Attach(uint8_t* block, uint32_t byteSize)
{
    Free();
    m_block = block;
    m_blockSize = byteSize;
    m_kind = kBitmapKind32;
    m_width = m_height = 0;
    UpdateRowSize();
    if (block && byteSize >= kBitmapHeaderBytes)
        PlacePixels(kBitmapKind32, int32_t(ReadU32(block, 16)), int32_t(ReadU32(block, 20)));
}

void TBitmap::CopyFrom(IBitmap* other)
{
    Free();
    m_width = other->GetWidth();
    m_height = other->GetHeight();
    auto* source = dynamic_cast<TBitmap*>(other);
    if (source && source->m_block && source->m_blockSize >= kBitmapHeaderBytes) {
        m_block = static_cast<uint8_t*>(MemoryManager::Alloc(source->m_blockSize, __FILE__, __LINE__, false));
        if (m_block) {
            m_blockSize = source->m_blockSize;
            std::memcpy(m_block, source->m_block, m_blockSize);
            // A block made by Lock carries only the pixel offset: its size and kind are the bitmap's.
            if (ReadU32(m_block, 12) != kInfoHeaderBytes) {
                PlacePixels(source->m_kind, m_width, m_height);
                return;
            }
            // With an info header present, the copied fields decide kind and size, replacing the
            // width and height taken from the other bitmap above.
            uint16_t bits;
            std::memcpy(&bits, m_block + 26, 2);
            PlacePixels(KindOfBits(bits), int32_t(ReadU32(m_block, 16)), int32_t(ReadU32(m_block, 20)));
            return;
        }
    }
    // Reached when the other bitmap has no usable block or the allocation failed: only its width
    // and height are taken over, without pixels.
    UpdateRowSize();
}

BitmapLoader* BitmapLoader::Create(const uint8_t* pixels, int32_t width, int32_t height)
{
    // Two positive 32-bit sizes times 4 stay below 2^64, so the limit check sees the true byte
    // count. An image of 2 x 2 gives 16 bytes and a block of 68.
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * 4;
    if (!pixels || width <= 0 || height <= 0 || bytes + kBitmapHeaderBytes > UINT32_MAX)
        return nullptr;
    auto* loader = new BitmapLoader();
    loader->m_blockSize = uint32_t(bytes + kBitmapHeaderBytes);
    loader->m_block = static_cast<uint8_t*>(MemoryManager::Alloc(loader->m_blockSize, __FILE__, __LINE__, true));
    if (!loader->m_block) {
        delete loader;
        return nullptr;
    }
    WriteU32(loader->m_block, kPixelOffsetAt, kBitmapHeaderBytes);
    WriteU32(loader->m_block, 12, kInfoHeaderBytes);
    WriteU32(loader->m_block, 16, uint32_t(width));
    WriteU32(loader->m_block, 20, uint32_t(height));
    WriteU16(loader->m_block, 24, 1);
    WriteU16(loader->m_block, 26, 32);
    WriteU32(loader->m_block, 28, 0);
    std::memcpy(loader->m_block + kBitmapHeaderBytes, pixels, bytes);
    loader->m_frameCount = 1;
    return loader;
}

BitmapLoader::~BitmapLoader()
{
    MemoryManager::Free(m_block);
}

TBitmap* BitmapLoader::GetFrame(int32_t index)
{
    if (index < 0 || index >= m_frameCount)
        return nullptr;
    // Each call makes a fresh copy, because Attach gives the block to the frame, which frees it on
    // its own.
    auto* copy = static_cast<uint8_t*>(MemoryManager::Alloc(m_blockSize, __FILE__, __LINE__, false));
    if (!copy)
        return nullptr;
    std::memcpy(copy, m_block, m_blockSize);
    auto* frame = new TBitmap();
    frame->Attach(copy, m_blockSize);
    return frame;
}
