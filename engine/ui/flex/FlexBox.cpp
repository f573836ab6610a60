#include "ui/flex/FlexBox.h"

#include "core/MemoryManager.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

namespace {

uint64_t g_shapeVersion = 0;

// Styles are handed out from blocks of their own; a freed one is kept for the next box.
union StyleSlot {
    StyleSlot() {}
    ~StyleSlot() {}
    FlexStyle style;
    StyleSlot* next;
};

constexpr size_t kStylesPerBlock = 256;

struct StylePool {
    std::vector<std::unique_ptr<StyleSlot[]>> blocks;
    StyleSlot* free = nullptr;
};

// Never destroyed: a box may outlive every other static.
StylePool& Pool()
{
    static StylePool* pool = new StylePool;
    return *pool;
}

// A default style, or null when no block could be had.
FlexStyle* TakeStyle()
{
    StylePool& pool = Pool();
    if (!pool.free) {
        std::unique_ptr<StyleSlot[]> block(new (std::nothrow) StyleSlot[kStylesPerBlock]);
        if (!block)
            return nullptr;
        for (size_t i = 0; i < kStylesPerBlock; ++i)
            block[i].next = i + 1 < kStylesPerBlock ? &block[i + 1] : nullptr;
        pool.free = &block[0];
        pool.blocks.push_back(std::move(block));
    }
    StyleSlot* slot = pool.free;
    pool.free = slot->next;
    return new (&slot->style) FlexStyle;
}

void GiveStyle(FlexStyle* style)
{
    if (!style)
        return;
    style->~FlexStyle();
    StyleSlot* slot = reinterpret_cast<StyleSlot*>(style);
    slot->next = Pool().free;
    Pool().free = slot;
}

// A place for a box; the box is made in it when taken and destroyed when given back.
union BoxSlot {
    BoxSlot() {}
    ~BoxSlot() {}
    FlexBox box;
};

// Memory cut in turn from regions of large pages, never given back; the rest of a region too small for the next cut
// is left unused.
struct LargePageRegion {
    char* next = nullptr;
    size_t left = 0;

    // Bytes starting at a multiple of alignment (a power of two up to 64); null when no region could be had.
    void* Cut(size_t bytes, size_t alignment)
    {
        const size_t skip = size_t(-reinterpret_cast<uintptr_t>(next)) & (alignment - 1);
        if (left >= skip + bytes) {
            next += skip;
            left -= skip;
        } else {
            next = static_cast<char*>(MemoryManager::AllocLargePages(MemoryManager::kLargePageBytes));
            left = next ? MemoryManager::kLargePageBytes : 0;
            if (!next)
                return nullptr;
        }
        void* cut = next;
        next += bytes;
        left -= bytes;
        return cut;
    }
};

constexpr uint32_t kBoxesPerBlock = 256;
constexpr uint32_t kWordsPerBlock = kBoxesPerBlock / 64;
constexpr size_t kBlockBytes = sizeof(BoxSlot) * kBoxesPerBlock;

struct BoxBlock {
    BoxSlot* slots;
    uint64_t free[kWordsPerBlock]; // a bit per slot, set while it is free
};

// Blocks are cut from regions of large pages, never given back: a large tree's boxes then cost few
// address-translation misses, where ordinary pages had its layout miss the translation of nearly every box.
struct BoxPool {
    std::vector<BoxBlock> blocks;
    size_t lowest = 0; // no block before it has a free slot
    LargePageRegion region;
};

// Never destroyed, as the styles.
BoxPool& Boxes()
{
    static BoxPool* pool = new BoxPool;
    return *pool;
}

bool AddBoxBlock(BoxPool& pool)
{
    auto* slots = static_cast<BoxSlot*>(pool.region.Cut(kBlockBytes, alignof(BoxSlot)));
    if (!slots)
        return false;
    BoxBlock block{slots, {}};
    std::fill(std::begin(block.free), std::end(block.free), ~uint64_t(0));
    pool.blocks.push_back(std::move(block));
    return true;
}

// The lowest free slot, taken; false when no block could be had.
bool TakeSlot(uint32_t* slot)
{
    BoxPool& pool = Boxes();
    for (;; ++pool.lowest) {
        if (pool.lowest == pool.blocks.size() && !AddBoxBlock(pool))
            return false;
        uint64_t* free = pool.blocks[pool.lowest].free;
        for (uint32_t w = 0; w < kWordsPerBlock; ++w) {
            if (free[w]) {
                const uint32_t bit = uint32_t(__builtin_ctzll(free[w]));
                free[w] &= free[w] - 1;
                *slot = uint32_t(pool.lowest) * kBoxesPerBlock + w * 64 + bit;
                return true;
            }
        }
    }
}

BoxSlot& SlotAt(uint32_t slot)
{
    return Boxes().blocks[slot / kBoxesPerBlock].slots[slot % kBoxesPerBlock];
}

void GiveSlot(uint32_t slot)
{
    BoxPool& pool = Boxes();
    const uint32_t block = slot / kBoxesPerBlock, index = slot % kBoxesPerBlock;
    pool.blocks[block].free[index / 64] |= uint64_t(1) << (index % 64);
    pool.lowest = std::min(pool.lowest, size_t(block));
}

// Children's lists by size class: a power of two of bytes, from 8 up to 64 KiB; larger ones take the heap.
constexpr uint32_t kListClasses = 14;
constexpr size_t kLargestList = size_t(8) << (kListClasses - 1);

struct FreeList {
    FreeList* next;
};

struct ListPool {
    FreeList* free[kListClasses] = {};
    LargePageRegion region;
};

// Never destroyed, as the boxes.
ListPool& Lists()
{
    static ListPool* pool = new ListPool;
    return *pool;
}

uint32_t ListClass(size_t bytes)
{
    return bytes <= 8 ? 0 : uint32_t(64 - __builtin_clzll(uint64_t(bytes - 1))) - 3;
}

} // namespace

void* FlexChildList_Take(size_t bytes)
{
    if (bytes > kLargestList)
        return ::operator new(bytes, std::nothrow);
    ListPool& pool = Lists();
    const uint32_t sizeClass = ListClass(bytes);
    if (FreeList* list = pool.free[sizeClass]) {
        pool.free[sizeClass] = list->next;
        return list;
    }
    const size_t classBytes = size_t(8) << sizeClass;
    // A list starts on a cache line when it fills one, so that none spans more lines than it needs.
    return pool.region.Cut(classBytes, std::min(classBytes, size_t(64)));
}

void FlexChildList_Give(void* list, size_t bytes)
{
    if (!list)
        return;
    if (bytes > kLargestList) {
        ::operator delete(list);
        return;
    }
    ListPool& pool = Lists();
    const uint32_t sizeClass = ListClass(bytes);
    FreeList* freed = static_cast<FreeList*>(list);
    freed->next = pool.free[sizeClass];
    pool.free[sizeClass] = freed;
}

FlexBox::FlexBox() : m_style(TakeStyle()) {}

FlexBox::~FlexBox()
{
    GiveStyle(m_style);
}

FlexValue FlexValue_Points(float value)
{
    return std::isnan(value) ? FlexValue{} : FlexValue{value, FLEX_UNIT_POINT};
}

FlexValue FlexValue_Percent(float value)
{
    return std::isnan(value) ? FlexValue{} : FlexValue{value, FLEX_UNIT_PERCENT};
}

FlexValue FlexValue_Auto()
{
    return FlexValue{NAN, FLEX_UNIT_AUTO};
}

FlexValue FlexValue_Undefined()
{
    return FlexValue{};
}

FlexBox* FlexBox_New(FlexBoxConfig* config)
{
    uint32_t slot;
    if (!TakeSlot(&slot))
        return nullptr;
    FlexBox* box = new (&SlotAt(slot).box) FlexBox;
    box->m_slot = slot;
    if (!box->m_style) {
        box->~FlexBox();
        GiveSlot(slot);
        return nullptr;
    }
    box->config = config;
    return box;
}

void FlexBox_Free(FlexBox* box)
{
    if (!box)
        return;
    if (box->parent)
        FlexBox_RemoveChild(box->parent, box);
    FlexBox_RemoveAllChildren(box);
    const uint32_t slot = box->m_slot;
    box->~FlexBox();
    GiveSlot(slot);
}

uint64_t FlexBox_ShapeVersion()
{
    return g_shapeVersion;
}

void FlexBox_SetMeasure(FlexBox* box, FlexMeasureFunc measure)
{
    if (box->measure == measure)
        return;
    box->measure = measure;
    ++g_shapeVersion;
}

bool FlexBox_InsertChild(FlexBox* parent, FlexBox* child, int32_t index)
{
    if (child->parent || parent->measure || index < 0 || index > FlexBox_ChildCount(parent))
        return false;
    parent->children.insert(parent->children.begin() + index, child);
    child->parent = parent;
    ++g_shapeVersion;
    return true;
}

void FlexBox_RemoveChild(FlexBox* parent, FlexBox* child)
{
    auto it = std::find(parent->children.begin(), parent->children.end(), child);
    if (it == parent->children.end())
        return;
    parent->children.erase(it);
    child->parent = nullptr;
    ++g_shapeVersion;
}

void FlexBox_RemoveAllChildren(FlexBox* parent)
{
    for (FlexBox* child : parent->children)
        child->parent = nullptr;
    parent->children.clear();
    ++g_shapeVersion;
}

int32_t FlexBox_ChildCount(const FlexBox* box)
{
    return int32_t(box->children.size());
}

FlexBox* FlexBox_GetChild(const FlexBox* box, int32_t index)
{
    return index >= 0 && index < FlexBox_ChildCount(box) ? box->children[size_t(index)] : nullptr;
}

float FlexBox_ResolvedGrow(const FlexBox* box)
{
    const FlexStyle& s = box->Style();
    if (!std::isnan(s.flexGrow))
        return s.flexGrow;
    return s.flex > 0 ? s.flex : 0.0f;
}

float FlexBox_ResolvedShrink(const FlexBox* box)
{
    const FlexStyle& s = box->Style();
    if (!std::isnan(s.flexShrink))
        return s.flexShrink;
    return s.flex < 0 ? -s.flex : 0.0f;
}
