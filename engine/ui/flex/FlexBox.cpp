#include "ui/flex/FlexBox.h"

#include <algorithm>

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
