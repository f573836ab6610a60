#include "ui/flex/FlexBox.h"

#include <algorithm>
#include <memory>
#include <new>

namespace {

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

} // namespace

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
    FlexBox* box = new (std::nothrow) FlexBox;
    if (box && !box->m_style) {
        delete box;
        return nullptr;
    }
    if (box)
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
    delete box;
}

bool FlexBox_InsertChild(FlexBox* parent, FlexBox* child, int32_t index)
{
    if (child->parent || parent->measure || index < 0 || index > FlexBox_ChildCount(parent))
        return false;
    parent->children.insert(parent->children.begin() + index, child);
    child->parent = parent;
    return true;
}

void FlexBox_RemoveChild(FlexBox* parent, FlexBox* child)
{
    auto it = std::find(parent->children.begin(), parent->children.end(), child);
    if (it == parent->children.end())
        return;
    parent->children.erase(it);
    child->parent = nullptr;
}

void FlexBox_RemoveAllChildren(FlexBox* parent)
{
    for (FlexBox* child : parent->children)
        child->parent = nullptr;
    parent->children.clear();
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
