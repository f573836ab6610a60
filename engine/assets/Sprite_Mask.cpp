// Collision masks and bounding boxes.
//
// The box: bbox left, top, right, bottom in whole image pixels, right and bottom inclusive; modes automatic (the
// opaque pixels of every frame), full image and manual.
// A mask covers the box only: R = int(bottom - top + 1) rows of B = (int(right - left + 1) + 7) / 8 bytes, rows
// from the top, no padding. Pixel (x, y) is bit 7 - ((x - left) mod 8) of byte (x - left) / 8 + (y - top) x B: the
// most significant bit is the leftmost pixel; a set bit is solid. Masks come from the data file (one per frame, or
// one for all) or are generated at run time from the frames' alpha or as a shape.
//
// Masks generated without separate masks: frame 0's mask holds frame 0 alone and every further frame's mask that
// frame OR-ed with frame 0; maskPerFrame is left as it is.
#include "assets/CSprite.h"

#include "assets/Graphics_Bitmap32.h"
#include "assets/NineSlice.h"
#include "assets/Sprite_Skeleton.h"
#include "core/Console.h"
#include "core/MemoryManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// A generated mask larger than this is refused (a box of absurd size from a script).
constexpr int64_t kMaxMaskBytes = 64ll * 1024 * 1024;

// Read by GetScaledBBox alone. When set, the right and bottom edges of the scaled box come out 1
// lower; stored boxes and masks do not depend on it.
bool g_boxEdgesIncluded = false;

// The remainder in C++ takes the sign of the dividend, so -1 of 4 frames gives -1 and needs the
// count added to become 3. A count of 0 returns 0 before the division.
int32_t Wrapped(int32_t value, int32_t count)
{
    if (count <= 0)
        return 0;
    value %= count;
    return value < 0 ? value + count : value;
}

// One axis of a nine-slice cell mapped back into the source image: the borders keep their size, the centre is
// stretched or tiled by its mode. False for a point that lands on nothing (a hidden cell, a blank repeat).
struct NineAxis {
    float nearBorder, farBorder; // L, R (or T, B)
    float size;                  // width (or height)
    float scale;                 // |xscale| (or |yscale|)
};

// The point is in unscaled sprite units while the borders keep their drawn size, so each border
// shrinks by the scale. With size 100, borders of 10 and scale 2, cell 0 ends at 5 and cell 2
// starts at 95.
int32_t CellOf(float p, const NineAxis& a)
{
    if (p < a.nearBorder / a.scale)
        return 0;
    return p >= a.size - a.farBorder / a.scale ? 2 : 1;
}

// Turns p into a source pixel position in place. With size 100, borders of 10 and scale 2, the
// near point 4 becomes 8, the far point 97 becomes 100 - 3 * 2 = 94, and in a stretched centre 50
// becomes (50 - 5) / 90 * 80 + 10 = 50.
bool MapAxis(float* p, const NineAxis& a, int32_t cell, int32_t mode)
{
    const float scaledCentre = a.size - a.farBorder / a.scale - a.nearBorder / a.scale;
    if (cell == 0) {
        *p *= a.scale;
        return true;
    }
    if (cell == 2) {
        *p = a.size - (a.size - *p) * a.scale;
        if (scaledCentre < 0)
            *p -= scaledCentre;
        return true;
    }
    const float centre = a.size - a.farBorder - a.nearBorder;
    // Tiled centres are measured in drawn pixels and n is the repeat hit. With size 100, borders
    // of 10 and scale 2, point 50 lies 90 into a centre of 80, so n is 1: repeat reads 10 into the
    // centre, mirror reads 80 - 10 = 70, and blank misses. The near border is added back at the
    // end.
    if (mode != NINESLICE_STRETCH) {
        *p = (*p - a.nearBorder / a.scale) * a.scale;
        const int32_t n = centre > 0 ? Sprite_ToInt(*p / centre) : 0;
        if (a.scale > 1 && n > 0) {
            if (mode == NINESLICE_BLANK)
                return false;
            if (mode == NINESLICE_REPEAT || mode == NINESLICE_MIRROR)
                *p -= float(n) * centre;
            if (mode == NINESLICE_MIRROR && (n & 1))
                *p = centre - *p;
        }
    } else {
        *p = scaledCentre > 0 ? (*p - a.nearBorder / a.scale) / scaledCentre * centre : 0;
    }
    *p += a.nearBorder;
    return true;
}

// The patch group of a cell: 0 left, 1 top, 2 right, 3 bottom, 4 centre; -1 for a corner.
int32_t GroupOf(int32_t column, int32_t row)
{
    // Indexed by row first and column second, the reverse of the parameter order.
    static const int8_t kGroups[3][3] = {{-1, 1, -1}, {0, 4, 2}, {-1, 3, -1}};
    return kGroups[row][column];
}

// A box edge mapped through the slices of a nine-slice sprite drawn at scale.
float MapEdge(float x, float nearBorder, float farBorder, float size, float scale)
{
    // Works in drawn pixels, where the borders keep their size and the centre takes the rest. With
    // size 100, borders of 10 and scale 2, the drawn centre is 180 wide: edge 5 stays 5, edge 50
    // becomes 40 / 80 * 180 + 10 = 100, and edge 95 becomes 5 + 180 + 10 = 195.
    const float scaled = size * scale;
    float first = std::min(nearBorder, scaled);
    float centre = scaled < nearBorder + farBorder ? 0 : scaled - (nearBorder + farBorder);
    if (nearBorder > scaled) {
        first = scaled;
        centre = 0;
    }
    if (x <= nearBorder) {
    } else if (x >= size - farBorder) {
        x = x - (size - farBorder) + centre + first;
    } else {
        const float source = size - farBorder - nearBorder;
        x = source > 0 ? (x - nearBorder) / source * centre + first : first;
    }
    // When both borders do not fit, the far one would reach past the drawn size: for a size of 100
    // drawn at 15 with borders of 10, edge 99 comes to 19 and is cut to 15.
    return std::min(x, scaled);
}

void Order(float* a, float* b)
{
    if (*a > *b)
        std::swap(*a, *b);
}

// Temporary CPU copies of a sprite's frames read back from their pages, up to the first that cannot be read.
class TemporaryBitmaps {
public:
    // Stopping at the first failure, instead of skipping it, keeps list index and frame number
    // equal. Later frames are simply absent, and FrameBitmaps::At answers null for them.
    explicit TemporaryBitmaps(const CSprite* sprite)
    {
        for (int32_t i = 0; i < sprite->numFrames; ++i) {
            CBitmap32* bitmap = sprite->GenerateBitmapDataForFrame(i);
            if (!bitmap)
                break;
            m_bitmaps.push_back(bitmap);
        }
    }
    ~TemporaryBitmaps()
    {
        for (CBitmap32* bitmap : m_bitmaps)
            delete bitmap;
    }
    // The destructor deletes the bitmaps, so a copy would delete them a second time.
    TemporaryBitmaps(const TemporaryBitmaps&) = delete;
    TemporaryBitmaps& operator=(const TemporaryBitmaps&) = delete;

    int32_t Count() const { return int32_t(m_bitmaps.size()); }
    CBitmap32* const* Bitmaps() { return m_bitmaps.data(); }

private:
    std::vector<CBitmap32*> m_bitmaps;
};

// The frame bitmaps a computation works on: the sprite's own, or temporary ones.
struct FrameBitmaps {
    // Borrowed, never freed here. When it points into a TemporaryBitmaps, that object has to
    // outlive this view.
    CBitmap32* const* bitmaps;
    int32_t count;

    // Only the upper end is checked, so the index must not be negative. A null result can also be
    // an empty slot within the count.
    const CBitmap32* At(int32_t i) const { return i < count ? bitmaps[i] : nullptr; }
};

// The smallest box around the pixels whose alpha (the top byte) exceeds the tolerance; false when there are none.
bool SolidBounds(const CBitmap32* bitmap, uint32_t tolerance, int32_t bounds[4])
{
    if (!bitmap || !bitmap->IsValid())
        return false;
    const uint32_t* pixels = bitmap->GetPixelBlock().pixels;
    const int32_t w = bitmap->GetWidth(), h = bitmap->GetHeight();
    bool found = false;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            // Alpha is compared in place, without a shift, so the tolerance must be on the same
            // scale: 0x10000000 rejects alpha 16 and accepts 17, while 0 accepts every alpha
            // except 0.
            if ((pixels[size_t(y) * size_t(w) + size_t(x)] & 0xFF000000u) <= tolerance)
                continue;
            if (!found) {
                bounds[0] = bounds[2] = x;
                bounds[1] = bounds[3] = y;
                found = true;
            }
            bounds[0] = std::min(bounds[0], x);
            bounds[1] = std::min(bounds[1], y);
            bounds[2] = std::max(bounds[2], x);
            bounds[3] = std::max(bounds[3], y);
        }
    }
    return found;
}

// One mask per frame over the sprite's box, cleared; false (and none) for masks past the size limit or memory.
bool AllocateMasks(CSprite* sprite)
{
    // An inverted box has negative dimensions, which count as 0 here. The limit applies to all
    // frames together: a box of 1024 by 1024 needs 128 * 1024 = 131072 bytes per mask, so 512
    // frames just fit and 513 are refused.
    const int64_t bytes = int64_t(std::max(sprite->MaskRows(), 0)) * std::max(sprite->MaskRowBytes(), 0);
    if (bytes * sprite->numFrames > kMaxMaskBytes) {
        g_DebugConsole.Output("Masks of %lld bytes for sprite %s refused\n", static_cast<long long>(bytes),
                              sprite->name ? sprite->name : "");
        return false;
    }
    sprite->masks = static_cast<SpriteMask*>(
        MemoryManager::Alloc(sizeof(SpriteMask) * uint64_t(sprite->numFrames), __FILE__, __LINE__, true));
    if (!sprite->masks)
        return false;
    // Count and ownership are set before any bits are allocated, because a failure in the loop
    // hands the partly filled array to FreeGeneratedMasks.
    sprite->maskCount = sprite->numFrames;
    sprite->ownsMasks = 1;
    for (int32_t i = 0; i < sprite->numFrames; ++i) {
        sprite->masks[i].byteSize = int32_t(bytes);
        // The extra byte keeps the request above zero for an empty box. It is not part of
        // byteSize, so the code that fills masks does not write it.
        sprite->masks[i].bits =
            static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(bytes) + 1, __FILE__, __LINE__, true));
        if (!sprite->masks[i].bits) {
            sprite->FreeGeneratedMasks();
            return false;
        }
    }
    return true;
}

// Column and row are relative to the box. With 3 bytes per row, column 10 of row 2 is byte 1 + 6 =
// 7, bit 0x20. Positions before the box or past the last byte are ignored, but a column beyond the
// row's own bytes would land in the next row, so callers must bound it.
void SetBit(SpriteMask* mask, int32_t rowBytes, int32_t column, int32_t row)
{
    const int64_t byte = int64_t(column / 8) + int64_t(row) * rowBytes;
    if (column >= 0 && row >= 0 && byte < mask->byteSize)
        mask->bits[byte] |= uint8_t(0x80 >> (column % 8));
}

} // namespace

void Sprite_SetBoxEdgesIncluded(bool included)
{
    g_boxEdgesIncluded = included;
}

// Both edges are inclusive, hence the 1: top 2 and bottom 9 make 8 rows. An inverted box can give
// zero or less, which AllocateMasks clamps.
int32_t CSprite::MaskRows() const
{
    return Sprite_ToInt(double(bbox.bottom) - double(bbox.top) + 1);
}

// Rounds up to whole bytes: left 0 and right 9 are 10 pixels, and (10 + 7) / 8 gives 2 bytes. The
// 64-bit step keeps adding 7 from overflowing at the largest int32.
int32_t CSprite::MaskRowBytes() const
{
    return int32_t((int64_t(Sprite_ToInt(double(bbox.right) - double(bbox.left) + 1)) + 7) / 8);
}

// Generated masks take precedence over the data file's. Frame numbers wrap, so frame 5 of 4 reads
// mask 1. Data masks lie end to end and their stride is computed from the current box, so the box
// must be the one they were made for. The result is null when the sprite has neither kind.
const uint8_t* CSprite::GetMask(int32_t frame) const
{
    if (masks)
        return maskPerFrame ? masks[Wrapped(frame, maskCount)].bits : masks[0].bits;
    if (!dataMasks || !maskPerFrame)
        return dataMasks;
    return dataMasks + int64_t(Wrapped(frame, dataMaskCount)) * MaskRows() * MaskRowBytes();
}

// Takes a point in the sprite's own image space, with the origin at the top left of the image. The
// scales matter only for nine-slice sprites, whose slices depend on the drawn size. Without a mask
// every point counts as solid, even one outside the box.
bool CSprite::MaskPointSet(float x, float y, const uint8_t* mask, float xScale, float yScale, bool floorPoint) const
{
    if (!mask)
        return true;
    // The mapping has to come before the box test, because box and mask are both in source image
    // pixels.
    if (NineSliceEnabled()) {
        const NineAxis across{float(nineSlice->left), float(nineSlice->right), float(width), std::fabs(xScale)};
        const NineAxis down{float(nineSlice->top), float(nineSlice->bottom), float(height), std::fabs(yScale)};
        const int32_t column = CellOf(x, across), row = CellOf(y, down);
        const int32_t group = GroupOf(column, row);
        // For a corner the stretch mode is only a filler: MapAxis returns for cells 0 and 2 before
        // it looks at the mode. An edge cell uses its mode along the one axis where it lies in the
        // centre.
        const int32_t mode = group >= 0 ? nineSlice->tilemode[group] : NINESLICE_STRETCH;
        if (mode == NINESLICE_HIDE)
            return false;
        if (!MapAxis(&x, across, column, mode) || !MapAxis(&y, down, row, mode))
            return false;
    }
    if (floorPoint) {
        x = std::floor(x);
        y = std::floor(y);
    }
    const int32_t px = Sprite_ToInt(x), py = Sprite_ToInt(y);
    // Rejecting points outside the box first keeps column and row from going negative and keeps
    // the read within the mask. With left 4, pixel 14 is column 10: byte 1 of its row, bit 0x20.
    if (float(px) < bbox.left || float(px) > bbox.right || float(py) < bbox.top || float(py) > bbox.bottom)
        return false;
    const int64_t column = int64_t(px) - Sprite_ToInt(bbox.left), row = int64_t(py) - Sprite_ToInt(bbox.top);
    return (mask[column / 8 + row * MaskRowBytes()] & (0x80 >> (column % 8))) != 0;
}

// Gives the box relative to the sprite's origin, scaled but not rotated. For a plain sprite with
// left 0, right 15 and x offset 4, scale 2 gives -8 to 24, and scale -2 mirrors that to -24 to 8.
SpriteRect* CSprite::GetScaledBBox(SpriteRect* out, float xScale, float yScale) const
{
    const float e = g_boxEdgesIncluded ? 1.0f : 0.0f;
    const float sx = std::fabs(xScale), sy = std::fabs(yScale);
    // The 1 turns the inclusive edges into exclusive ones, so that scaling covers the whole of the
    // last pixel.
    float left = bbox.left, top = bbox.top, right = bbox.right + 1, bottom = bbox.bottom + 1;
    if (!NineSliceEnabled()) {
        left = (left - float(xoffset)) * sx;
        right = (right - float(xoffset)) * sx;
        top = (top - float(yoffset)) * sy;
        bottom = (bottom - float(yoffset)) * sy;
    } else {
        const bool wholeImage = left == 0 && top == 0 && Sprite_ToInt(right) == Sprite_ToInt(float(width) - 1 + e) &&
                                Sprite_ToInt(bottom) == Sprite_ToInt(float(height) - 1 + e);
        if (wholeImage) {
            right *= sx;
            bottom *= sy;
        } else {
            const float l = float(nineSlice->left), r = float(nineSlice->right);
            const float t = float(nineSlice->top), b = float(nineSlice->bottom);
            left = MapEdge(left, l, r, float(width), sx);
            right = MapEdge(right, l, r, float(width), sx);
            top = MapEdge(top, t, b, float(height), sy);
            bottom = MapEdge(bottom, t, b, float(height), sy);
        }
        // The origin scales evenly with the sprite; it does not pass through the slices as the
        // edges do.
        left -= float(xoffset) * sx;
        right -= float(xoffset) * sx;
        top -= float(yoffset) * sy;
        bottom -= float(yoffset) * sy;
    }
    if (xScale < 0) {
        left = -left;
        right = -right;
    }
    if (yScale < 0) {
        top = -top;
        bottom = -bottom;
    }
    // Negating both edges leaves them in reverse order. They are sorted before e is subtracted, so
    // that it comes off the larger edge.
    Order(&left, &right);
    Order(&top, &bottom);
    *out = SpriteRect{left, top, right - e, bottom - e};
    return out;
}

// Works from the mode: a manual box is kept, a full-image or opaque sprite gets its whole image,
// and an automatic bitmap sprite goes on to join the opaque bounds of its frames. The earlier
// assignments therefore also serve as the fallback when no frame can be read.
void CSprite::ComputeBoundingBox()
{
    // Comes before the manual return so that the cull radius is updated in every mode.
    ComputeCullRadius();
    if (bboxMode == BBOX_MANUAL)
        return;
    if (!transparent || bboxMode == BBOX_FULL_IMAGE) {
        // A skeleton sprite measures its skeleton's setup pose, which only the skeletal animation can pose.
        const auto bounds = Sprite_SkeletonHooks().setupBounds;
        SpriteRect box{};
        if (kind != SPRITE_SKELETON)
            bbox = {0, 0, float(width) - 1, float(height) - 1};
        else if (skeleton && bounds && bounds(skeleton, &box))
            bbox = box;
    }
    if (numFrames <= 0)
        bbox = {0, 0, 0, 0};
    if (IsVector() || bboxMode != BBOX_AUTOMATIC || kind != SPRITE_BITMAP || numFrames <= 0)
        return;
    // Declared outside the branch because frameBitmaps points into it until the loop below is
    // done.
    std::unique_ptr<TemporaryBitmaps> temporary;
    FrameBitmaps frameBitmaps{bitmaps, bitmapCount};
    if (!HasBitmaps()) {
        temporary = std::make_unique<TemporaryBitmaps>(this);
        frameBitmaps = FrameBitmaps{temporary->Bitmaps(), temporary->Count()};
    }
    if (frameBitmaps.count <= 0)
        return;
    // Starts inverted, with left and top at the far edge and right and bottom at 0, so that the
    // first bounds replace it. Frames opaque over columns 4 to 10 and 6 to 20 join to 4 to 20.
    SpriteRect box{float(width) - 1, float(height) - 1, 0, 0};
    for (int32_t i = 0; i < frameBitmaps.count; ++i) {
        const CBitmap32* bitmap = frameBitmaps.At(i);
        if (!bitmap)
            continue;
        SpriteRect opaque;
        bitmap->GetOpaqueBounds(&opaque.left, &opaque.top, &opaque.right, &opaque.bottom);
        box.left = std::min(box.left, opaque.left);
        box.top = std::min(box.top, opaque.top);
        box.right = std::max(box.right, opaque.right);
        box.bottom = std::max(box.bottom, opaque.bottom);
    }
    bbox = box;
}

void CSprite::BuildFrameMask(const SpriteMask* previous, SpriteMask* mask, const CBitmap32* frame, int32_t shape,
                             uint32_t tolerance) const
{
    // Cleared first because the shape loop only sets bits, and a precise mask without a readable
    // frame writes none at all: it stays empty, or becomes a copy of previous.
    std::memset(mask->bits, 0, size_t(mask->byteSize));
    const int32_t rows = MaskRows(), rowBytes = MaskRowBytes();
    const int32_t left = Sprite_ToInt(bbox.left), top = Sprite_ToInt(bbox.top);
    if (shape == MASK_PRECISE && frame && frame->IsValid()) {
        const uint32_t* pixels = frame->GetPixelBlock().pixels;
        const int64_t pixelCount = int64_t(frame->GetWidth()) * frame->GetHeight();
        // Eight consecutive pixels per byte: bits past the box's right edge read the pixels that follow.
        for (int32_t i = 0; i < rows; ++i) {
            for (int32_t j = 0; j < rowBytes; ++j) {
                // The row stride is the sprite's width, not the bitmap's, so frames must be as
                // wide as the sprite. With width 32, left 3 and top 2, byte 1 of row 1 starts at
                // pixel 3 + 3 * 32 + 8 = 107. Spare bits past the right edge do no harm in
                // MaskPointSet, which rejects those columns beforehand.
                const int64_t p = int64_t(left) + (int64_t(i) + top) * width + 8 * int64_t(j);
                uint8_t byte = 0;
                for (int32_t k = 0; k < 8; ++k) {
                    if (p + k >= 0 && p + k < pixelCount && (pixels[p + k] & 0xFF000000u) > tolerance)
                        byte |= uint8_t(0x80 >> k);
                }
                const int64_t at = int64_t(i) * rowBytes + j;
                if (at < mask->byteSize)
                    mask->bits[at] = byte;
            }
        }
    } else if (shape == MASK_ELLIPSE || shape == MASK_DIAMOND) {
        // The extra half pixel makes the radius reach the outer side of the edge pixels. For
        // columns 0 to 9 the centre is 4.5 and the radius 5, so column 0 has dx -0.9 and can be
        // inside; with 4.5 it would be -1 and never pass. It also keeps the radius above zero for
        // a box one pixel wide.
        const float cx = (bbox.left + bbox.right) / 2, rx = cx - bbox.left + 0.5f;
        const float cy = (bbox.top + bbox.bottom) / 2, ry = cy - bbox.top + 0.5f;
        for (int32_t y = top; y <= Sprite_ToInt(bbox.bottom) && y < top + rows; ++y) {
            for (int32_t x = left; x <= Sprite_ToInt(bbox.right) && x < left + 8 * rowBytes; ++x) {
                const float dx = (float(x) - cx) / rx, dy = (float(y) - cy) / ry;
                const bool inside = shape == MASK_ELLIPSE ? dx * dx + dy * dy < 1 : std::fabs(dx) + std::fabs(dy) < 1;
                if (inside)
                    SetBit(mask, rowBytes, x - left, y - top);
            }
        }
    }
    if (previous) {
        for (int32_t i = 0; i < mask->byteSize && i < previous->byteSize; ++i)
            mask->bits[i] |= previous->bits[i];
    }
}

// Sets the box from the mode first and builds the masks second, since mask size and bit positions
// both derive from the box. The tolerance is an alpha in the top byte, as in SolidBounds, and
// affects the automatic box and precise masks only.
void CSprite::GenerateMasks(bool separateMasks, int32_t mode, const SpriteRect& manual, int32_t shape,
                            uint32_t tolerance)
{
    if (kind != SPRITE_BITMAP)
        return;
    FreeGeneratedMasks();
    // A sprite whose page entries belong to someone else loses its generated masks here but keeps
    // its mode and box.
    if (frames && !ownsEntries)
        return;
    std::unique_ptr<TemporaryBitmaps> temporary;
    FrameBitmaps frameBitmaps{bitmaps, bitmapCount};
    // A rectangle with a full-image or manual box looks at no pixels, so it is spared the readback
    // of its frames.
    if (!HasBitmaps() && !(mode != BBOX_AUTOMATIC && shape == MASK_RECTANGLE)) {
        temporary = std::make_unique<TemporaryBitmaps>(this);
        frameBitmaps = FrameBitmaps{temporary->Bitmaps(), temporary->Count()};
    }
    bboxMode = mode;
    if (mode == BBOX_FULL_IMAGE) {
        bbox = {0, 0, float(width) - 1, float(height) - 1};
    } else if (mode == BBOX_MANUAL) {
        bbox = manual;
        // Ellipses and diamonds are computed from the box alone and may reach past the image;
        // other shapes are held to it, so with width 32 a right edge of 40 becomes 31. The lower
        // limit of 0 on lastX and lastY keeps the clamp range valid for an empty image.
        if (shape != MASK_ELLIPSE && shape != MASK_DIAMOND) {
            const float lastX = std::max(float(width) - 1, 0.0f), lastY = std::max(float(height) - 1, 0.0f);
            bbox.left = std::clamp(bbox.left, 0.0f, lastX);
            bbox.right = std::clamp(bbox.right, 0.0f, lastX);
            bbox.top = std::clamp(bbox.top, 0.0f, lastY);
            bbox.bottom = std::clamp(bbox.bottom, 0.0f, lastY);
        }
    } else if (mode == BBOX_AUTOMATIC) {
        // If no frame has a pixel above the tolerance, these zeros stand, and with inclusive edges
        // they still describe a box of one pixel.
        int32_t box[4] = {0, 0, 0, 0};
        bool any = false;
        for (int32_t i = 0; i < numFrames; ++i) {
            int32_t frameBox[4];
            if (!SolidBounds(frameBitmaps.At(i), tolerance, frameBox))
                continue;
            // The first box found is copied whole; joined with the zeros instead, left and top
            // could never rise above 0.
            if (!any) {
                std::copy(frameBox, frameBox + 4, box);
                any = true;
            }
            box[0] = std::min(box[0], frameBox[0]);
            box[1] = std::min(box[1], frameBox[1]);
            box[2] = std::max(box[2], frameBox[2]);
            box[3] = std::max(box[3], frameBox[3]);
        }
        bbox = {float(box[0]), float(box[1]), float(box[2]), float(box[3])};
        // Entries the sprite made for whole frames are cut to each frame's visible pixels.
        if (ownsEntries && frames && !temporary) {
            for (int32_t i = 0; i < numFrames && i < framesLength; ++i) {
                TexturePageEntry* entry = frames[i];
                if (!entry)
                    continue;
                int32_t visible[4];
                // Uses tolerance 0 and not the caller's, so that faint pixels left out of the mask
                // are still drawn.
                if (SolidBounds(frameBitmaps.At(i), 0, visible)) {
                    entry->x = int16_t(entry->x + visible[0]);
                    entry->y = int16_t(entry->y + visible[1]);
                    entry->xOffset = int16_t(visible[0]);
                    entry->yOffset = int16_t(visible[1]);
                    entry->width = entry->cropWidth = int16_t(visible[2] - visible[0] + 1);
                    entry->height = entry->cropHeight = int16_t(visible[3] - visible[1] + 1);
                } else {
                    entry->xOffset = entry->yOffset = 0;
                    entry->cropWidth = entry->cropHeight = 1;
                }
            }
        }
    }
    // The box alone describes a rectangle, so no bits are needed.
    if (shape == MASK_RECTANGLE || numFrames <= 0)
        return;
    if (!AllocateMasks(this))
        return;
    // Frame 0 must be built first: without separate masks, each later frame is combined with its
    // finished bits.
    for (int32_t i = 0; i < numFrames; ++i)
        BuildFrameMask(separateMasks || i == 0 ? nullptr : &masks[0], &masks[i], frameBitmaps.At(i), shape,
                       tolerance);
}

// Builds one precise mask per frame at tolerance 0 over the box as it stands. Unlike GenerateMasks
// it changes neither box nor mode and reads no frames back, so it needs CPU copies already
// present. The old masks are freed before the checks, so a sprite that fails one ends up without
// generated masks.
void CSprite::GenerateDefaultMasks()
{
    FreeGeneratedMasks();
    if (collisionKind != COLLISION_PRECISE || !transparent || numFrames <= 0 || kind != SPRITE_BITMAP ||
        !HasBitmaps() || (frames && !ownsEntries))
        return;
    if (!AllocateMasks(this))
        return;
    for (int32_t i = 0; i < numFrames; ++i)
        BuildFrameMask(nullptr, &masks[i], i < bitmapCount ? bitmaps[i] : nullptr, MASK_PRECISE, 0);
}

// An unknown mode or the current one changes nothing. Switching to manual keeps the present box as
// the starting value, because ComputeBoundingBox leaves manual boxes alone.
void CSprite::SetBBoxMode(int32_t mode)
{
    if (mode < BBOX_AUTOMATIC || mode > BBOX_MANUAL || mode == bboxMode)
        return;
    bboxMode = mode;
    ComputeBoundingBox();
}

void CSprite::SetManualBBox(const SpriteRect& box)
{
    if (bboxMode != BBOX_MANUAL)
        return;
    // Compared before the box is overwritten. Generated masks are laid out by the box, so a
    // changed box needs them rebuilt, while an equal one spares the work.
    const bool changed =
        box.left != bbox.left || box.top != bbox.top || box.right != bbox.right || box.bottom != bbox.bottom;
    bbox = box;
    if (changed)
        GenerateDefaultMasks();
}

// Page entries take precedence: x offset 4 and width 10 give 4 to 14. If the sprite has entries
// but this frame's is missing, the result stays all zero and the bitmap is not consulted.
void CSprite::GetFrameBounds(int32_t frame, SpriteRect* out) const
{
    *out = SpriteRect{0, 0, 0, 0};
    if (frame < 0 || frame >= numFrames || IsVector())
        return;
    if (frames) {
        if (const TexturePageEntry* entry = FrameEntry(frame))
            *out = SpriteRect{float(entry->xOffset), float(entry->yOffset), float(entry->xOffset + entry->width),
                              float(entry->yOffset + entry->height)};
        return;
    }
    if (frame < bitmapCount && bitmaps[frame])
        bitmaps[frame]->GetOpaqueBounds(&out->left, &out->top, &out->right, &out->bottom);
}

// Tests whole-number points in the overlap of the rectangle and the ellipse's box, stopping at the
// first one inside. For a rectangle from 0 to 10 both ways and an ellipse from 8 to 20, the centre
// is 14 and the half size 6; point (10, 10) gives 0.44 + 0.44 = 0.89, a hit. The corners must come
// in ascending order.
bool Sprite_EllipseOverlapsRect(const SpriteRect& rect, float x1, float y1, float x2, float y2)
{
    const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    const float hw = (x2 - x1) / 2, hh = (y2 - y1) / 2;
    const int64_t xEnd = Sprite_ToInt(std::ceil(std::min(x2, rect.right)));
    const int64_t yEnd = Sprite_ToInt(std::ceil(std::min(y2, rect.bottom)));
    for (int64_t x = Sprite_ToInt(std::floor(std::max(x1, rect.left))); x <= xEnd; ++x) {
        for (int64_t y = Sprite_ToInt(std::floor(std::max(y1, rect.top))); y <= yEnd; ++y) {
            const float dx = (float(x) - cx) / hw, dy = (float(y) - cy) / hh;
            if (dx * dx + dy * dy <= 1)
                return true;
        }
    }
    return false;
}

bool Sprite_LineOverlapsRect(const SpriteRect& rect, float x1, float y1, float x2, float y2)
{
    // A segment of no length is handled apart, because the slope below would divide zero by zero.
    if (x1 == x2 && y1 == y2)
        return rect.left <= x1 && x1 < rect.right && rect.top <= y1 && y1 < rect.bottom;
    // Stepping along the longer axis moves the other coordinate by at most 1 per step, so the
    // samples leave no wide gaps. From (-5, 2) to (15, 12) against a rectangle from 0 to 10, the
    // slope is 0.5 and the walk starts at x = 0 with y = 2 + 5 * 0.5 = 4.5, a hit.
    if (std::fabs(x2 - x1) >= std::fabs(y2 - y1)) {
        const float slope = (y2 - y1) / (x2 - x1);
        const int64_t start = Sprite_ToInt(std::max(rect.left, x1)), end = Sprite_ToInt(std::min(rect.right, x2));
        float y = y1 + (float(start) - x1) * slope;
        for (int64_t x = start; x <= end; ++x, y += slope) {
            if (rect.left <= float(x) && float(x) <= rect.right && rect.top <= y && y <= rect.bottom)
                return true;
        }
        return false;
    }
    // Whole end points are swapped, which leaves the line the same and lets the walk run
    // downwards.
    if (y1 > y2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const float slope = (x2 - x1) / (y2 - y1);
    const int64_t start = Sprite_ToInt(std::max(rect.top, y1)), end = Sprite_ToInt(std::min(rect.bottom, y2));
    // The walk may begin at the rectangle's top instead of y1, so x is first moved along the line
    // to that row.
    float x = x1 + (float(start) - y1) * slope;
    for (int64_t y = start; y <= end; ++y, x += slope) {
        if (rect.left <= x && x <= rect.right && rect.top <= float(y) && float(y) <= rect.bottom)
            return true;
    }
    return false;
}
