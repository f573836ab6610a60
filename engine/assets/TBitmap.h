// Exchange bitmaps: pixels of one of several depths behind a 52-byte header laid out like a bitmap file's
// (the file header without its two-byte signature, then the 40-byte info header), handed out by surface captures,
// sprite frame read-back and image loaders.
//
// Header (little-endian): @0 u32 file size, @4 u32 reserved, @8 u32 offset of the pixels from the block's start
// (52 in every block the runner builds), @12 u32 info header size (40), @16 i32 width, @20 i32 height, @24 u16
// planes (1), @26 u16 bits per pixel (32), @28 u32 compression (0), 20 further bytes. Rows are stored from the top
// with no padding. A bitmap's width and height are its fields; only BitmapLoader::Create writes them into a header.
//
// Pixel kinds and row sizes: 1 (1 bit, width / 8), 2 (4 bits, width / 2), 3 (8 bits, width), 4 (15 bits,
// 2 x width), 5 (16 bits, 2 x width), 6 (24 bits, 3 x width), 7 (32 bits and any other, 4 x width).
// Main thread only.
#pragma once

#include <cstdint>

constexpr uint32_t kBitmapHeaderBytes = 52;
constexpr int32_t kBitmapKind24 = 6;
constexpr int32_t kBitmapKind32 = 7;

class IBitmap {
public:
    virtual ~IBitmap();
    virtual void SetWidth(int32_t width) = 0;
    virtual int32_t GetWidth() = 0;
    virtual void SetHeight(int32_t height) = 0;
    virtual int32_t GetHeight() = 0;
    virtual void SetFormat(int32_t kind) = 0;
    virtual int32_t GetFormat() = 0;
    // Makes sure the pixel block exists and answers the first pixel; the row pointer (first pixel + row x row
    // size) and the row size are written when asked for.
    virtual uint8_t* Lock(int32_t row, uint8_t** rowPointer, int32_t* rowSize) = 0;
    virtual void Unlock(uint8_t* locked) = 0;
    // Replaces this bitmap by a copy of another.
    virtual void CopyFrom(IBitmap* other) = 0;
    virtual void Free() = 0;
    virtual void* GetAuxPointer() = 0;
    // Takes over a header block with its pixels.
    virtual void Attach(uint8_t* block, uint32_t byteSize) = 0;
};

class TBitmap final : public IBitmap {
public:
    TBitmap() = default;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;
    ~TBitmap() override;

    void SetWidth(int32_t width) override;
    int32_t GetWidth() override { return m_width; }
    void SetHeight(int32_t height) override;
    int32_t GetHeight() override { return m_height; }
    void SetFormat(int32_t kind) override;
    int32_t GetFormat() override { return m_kind; }
    // Without a block: a cleared one of row size x height + 52 bytes, the pixel offset 52 in its header.
    uint8_t* Lock(int32_t row, uint8_t** rowPointer, int32_t* rowSize) override;
    void Unlock(uint8_t*) override {}
    // The copy's width, height and kind come from the copied header (bits per pixel through the kind table) when
    // it carries an info header, else from the other bitmap; its pixels lie at the header's pixel offset.
    void CopyFrom(IBitmap* other) override;
    void Free() override;
    void* GetAuxPointer() override { return nullptr; }
    // Width and height from the header, kind 7. A header whose pixels would not lie inside the block leaves the
    // bitmap empty (the block is still taken over).
    void Attach(uint8_t* block, uint32_t byteSize) override;

    const uint8_t* Block() const { return m_block; }
    uint32_t BlockSize() const { return m_blockSize; }
    int32_t RowSize() const { return m_rowSize; }

private:
    void UpdateRowSize();
    // The pixels at the block's header offset for that kind and size; pixels that would not lie inside the block
    // leave the bitmap empty.
    void PlacePixels(int32_t kind, int32_t width, int32_t height);

    uint8_t* m_block = nullptr;
    uint8_t* m_pixels = nullptr;
    uint32_t m_blockSize = 0;
    int32_t m_kind = kBitmapKind32;
    int32_t m_width = 0, m_height = 0;
    int32_t m_rowSize = 0;
};

// Loaders present an image as frames: separate frames (each one sprite frame) or one image to be cut into a strip.
class IBitmapLoader {
public:
    virtual ~IBitmapLoader();
    virtual bool IsMultiFrame() = 0;
    virtual int32_t GetFrameCount() = 0;
    // A new bitmap holding a copy of the frame, or null when the index is not below the frame count.
    virtual TBitmap* GetFrame(int32_t index) = 0;
};

// One decoded image of 32-bit pixels as a single frame to be cut into a strip.
class BitmapLoader final : public IBitmapLoader {
public:
    // A loader whose block holds a full header and a copy of the width x height x 4 bytes; null for a size that
    // cannot be held.
    static BitmapLoader* Create(const uint8_t* pixels, int32_t width, int32_t height);
    BitmapLoader(const BitmapLoader&) = delete;
    BitmapLoader& operator=(const BitmapLoader&) = delete;
    ~BitmapLoader() override;

    bool IsMultiFrame() override { return false; }
    int32_t GetFrameCount() override { return m_frameCount; }
    TBitmap* GetFrame(int32_t index) override;

private:
    BitmapLoader() = default;

    uint8_t* m_block = nullptr;
    uint32_t m_blockSize = 0;
    int32_t m_frameCount = 0;
};
