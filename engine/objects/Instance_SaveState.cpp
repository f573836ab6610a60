/*
 * Writes an instance out as a flat run of values and fills an instance from such a run. The values
 * carry no names or tags, so SaveState and LoadState, and WriteBlock and ReadBlock below them,
 * must list the same fields in the same order and width; a field added to one side alone shifts
 * everything after it. The path and timeline block is optional and follows a flag. The own
 * variables come last, as a count and then an id and a value each. The reader's ok flag carries a
 * failure through to LoadState's result.
 */
#include "objects/CInstance.h"

#include "core/PropertyMap.h"
#include "core/RValue.h"
#include "data/IBuffer.h"
#include "data/RValue_Buffer.h"
#include "data/SavedValues.h"

namespace {

// The least a variable takes: its id and a kind word.
constexpr int32_t kVariableBytes = 8;
// Flags that say which of the runner's lists hold the instance: the instance's own, not the record's, since a
// fresh instance is in none of them until its room puts it there.
constexpr uint32_t kKeptFlags =
    INSTANCE_ON_LAYER | INSTANCE_IN_COLLISION_TREE | INSTANCE_OBJECT_CHANGED | INSTANCE_IN_DEACTIVATED_LIST;

// The order here is the one ReadBlock's calls follow, one setter for each value.
void WriteBlock(SavedWriter& w, const PathTimelineBlock& b)
{
    w.S32(b.i_pathindex);
    for (float f : {b.i_pathposition, b.i_pathpositionprevious, b.i_pathspeed, b.i_pathscale, b.i_pathorientation})
        w.F32(f);
    w.S32(b.i_pathend);
    w.F32(b.i_pathxstart);
    w.F32(b.i_pathystart);
    w.S32(b.i_timelineindex);
    for (float f : {b.i_timelineprevposition, b.i_timelineposition, b.i_timelinespeed})
        w.F32(f);
}

void ReadBlock(SavedReader& r, CInstance* i)
{
    i->SetPathIndex(r.S32());
    i->SetPathPosition(r.F32());
    i->SetPathPositionPrevious(r.F32());
    i->SetPathSpeed(r.F32());
    i->SetPathScale(r.F32());
    i->SetPathOrientation(r.F32());
    i->SetPathEndAction(r.S32());
    i->SetPathXStart(r.F32());
    i->SetPathYStart(r.F32());
    i->SetTimelineIndex(r.S32());
    i->SetTimelinePrevPosition(r.F32());
    i->SetTimelinePosition(r.F32());
    i->SetTimelineSpeed(r.F32());
}

void SetFlag(uint32_t& flags, uint32_t bit, bool on)
{
    flags = on ? flags | bit : flags & ~bit;
}

// Reads one id and value pair. The slot is asked for only once the value has been read whole, so a
// broken value adds no variable to the instance.
bool ReadVariable(SavedReader& r, CInstance* instance)
{
    int32_t id = r.S32();
    if (!r.ok)
        return false;
    RValue value;
    RValue_InitUndefined(&value);
    bool whole = RValue_FromBuffer(&value, r.buffer);
    RValue* cell = whole ? instance->GetOrAddOwnVarSlot(id) : nullptr;
    if (!cell) {
        RValue_Free(&value);
        return false;
    }
    // Assigning the whole value overwrites the cell's flags as well, so they are kept aside and
    // put back: the record supplies the value, the slot keeps its own attributes.
    uint32_t attributes = cell->flags;
    // The form keeps an object's kind without the object: a reference to nothing is no value to hand to scripts.
    if (value.Kind() == VALUE_OBJECT || value.Kind() == VALUE_ACCESSOR) {
        RValue_InitUndefined(&value);
    }
    *cell = value;
    cell->flags = attributes;
    RValue_Free(&value);
    return true;
}

} // namespace

void CInstance::SaveState(IBuffer* buffer)
{
    // Comes before the four i_bbox sides are written, so that the record holds them as this call
    // leaves them.
    EnsureBoundingBox();
    SavedWriter w{buffer};
    w.S32(m_id);
    w.U32(m_Instflags);
    w.S32(i_objectindex);
    w.S32(i_spriteindex);
    for (float f : {i_imageindex, i_imagespeed, i_imagescalex, i_imagescaley, i_imageangle, i_imagealpha})
        w.F32(f);
    w.U32(i_imageblend);
    w.S32(i_maskindex);
    for (float f : {i_depth, i_x, i_y, i_xstart, i_ystart, i_xprevious, i_yprevious, i_direction, i_speed, i_friction,
                    i_gravitydir, i_gravity, i_hspeed, i_vspeed, i_bbox[0], i_bbox[2], i_bbox[1], i_bbox[3]})
        w.F32(f);
    w.Flag(m_Instflags & INSTANCE_PERSISTENT);
    w.Flag(m_Instflags & INSTANCE_VISIBLE);
    for (int32_t alarm : timer)
        w.S32(alarm);
    w.Flag(pPath != nullptr);
    if (pPath)
        WriteBlock(w, *pPath);
    w.S32(m_layerId);
    // The count is written even without a variable map, as 0, because the reader expects it in
    // each record.
    w.S32(m_pVariables ? m_pVariables->Count() : 0);
    if (!m_pVariables)
        return;
    for (auto [id, cell] : *m_pVariables) {
        w.S32(id);
        RValue_ToBuffer(cell, buffer);
    }
}

// Fills the instance in place as it reads, so a false result leaves the values taken up to then in
// the instance.
bool CInstance::LoadState(IBuffer* buffer, bool joinLists)
{
    SavedReader r{buffer};
    m_id = r.S32();
    uint32_t flags = r.U32();
    // Bits outside the mask come from the record and bits inside it from the instance: an instance
    // that is in no collision tree stays marked so, even if the record was saved from one that
    // was.
    m_Instflags = (flags & ~kKeptFlags) | (m_Instflags & kKeptFlags);
    // Whether to join the lists is decided by the record's deactivated bit. The fields read below
    // come after this call, so the record's values replace whatever it set for them.
    SetObject(r.S32(), joinLists && !(flags & INSTANCE_DEACTIVATED));
    i_lastImageNumber = -1;
    i_spriteindex = r.S32();
    for (float* f : {&i_imageindex, &i_imagespeed, &i_imagescalex, &i_imagescaley, &i_imageangle, &i_imagealpha})
        *f = r.F32();
    i_imageblend = r.U32();
    i_maskindex = r.S32();
    for (float* f : {&i_depth, &i_x, &i_y, &i_xstart, &i_ystart, &i_xprevious, &i_yprevious, &i_direction, &i_speed,
                     &i_friction, &i_gravitydir, &i_gravity, &i_hspeed, &i_vspeed, &i_bbox[0], &i_bbox[2], &i_bbox[1],
                     &i_bbox[3]})
        *f = r.F32();
    // Both bits were already in the flags word; setting them again after SetObject gives the
    // record the last word.
    SetFlag(m_Instflags, INSTANCE_PERSISTENT, r.Flag());
    SetFlag(m_Instflags, INSTANCE_VISIBLE, r.Flag());
    for (int32_t& alarm : timer)
        alarm = r.S32();
    if (r.Flag())
        ReadBlock(r, this);
    m_layerId = r.S32();
    int32_t count = r.Count(kVariableBytes);
    // Stops at the first variable that fails, since without tags the start of the next one can't
    // be found.
    for (int32_t v = 0; v < count && r.ok; ++v)
        r.ok = ReadVariable(r, this);
    UpdateSimpleDrawFlag();
    return r.ok;
}
