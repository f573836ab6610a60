/*
 * Keeps an unsorted priority queue in two parallel arrays, where slot i of one holds a value and
 * slot i of the other its priority. Adding appends a pair, and finding the minimum or maximum
 * scans the priorities and yields an index, or -1, which can then be passed on to change or remove
 * that entry. Removal reorders entries, so an index found earlier must not be reused after it.
 */
#include "data/CDS_Priority.h"

#include "core/GC.h"
#include "core/MemoryManager.h"
#include "data/DS_GCProxy.h"
#include "data/DS_Ids.h"
#include "data/DS_Slots.h"
#include "data/DS_TextFormat.h"

#include <cstring>

namespace {

constexpr int32_t kGrowth = 16;

} // namespace

CDS_Priority::~CDS_Priority()
{
    Clear();
}

void CDS_Priority::Add(const RValue* value, const RValue* priority)
{
    // Widened before adding, so a count at the int32 limit cannot overflow here.
    int64_t needed = int64_t(m_count) + 1;
    // The arrays grow separately and the count rises only after both stores, so a failed second
    // growth leaves the queue's contents unchanged. From 16 entries, 17 slots are needed and 32
    // requested.
    if (!DS_GrowSlots(&m_pValues, &m_valueCapacity, needed, int64_t(m_count) + kGrowth) ||
        !DS_GrowSlots(&m_pPriorities, &m_priorityCapacity, needed, int64_t(m_count) + kGrowth))
        return;
    DS_StoreValue(&m_pProxy, DS_TYPE_PRIORITY, this, &m_pValues[m_count], value);
    DS_StoreValue(&m_pProxy, DS_TYPE_PRIORITY, this, &m_pPriorities[m_count], priority);
    ++m_count;
}

int32_t CDS_Priority::FindValue(const RValue* value) const
{
    for (int32_t i = 0; i < m_count; ++i) {
        if (DS_Compare(&m_pValues[i], value) == 0)
            return i;
    }
    return -1;
}

void CDS_Priority::ChangePriority(int32_t index, const RValue* priority)
{
    if (index >= 0 && index < m_count)
        DS_StoreValue(&m_pProxy, DS_TYPE_PRIORITY, this, &m_pPriorities[index], priority);
}

int32_t CDS_Priority::FindExtreme(int32_t wantedSign) const
{
    if (m_count == 0)
        return -1;
    int32_t best = 0;
    for (int32_t i = 1; i < m_count; ++i) {
        int32_t c = DS_Compare(&m_pPriorities[i], &m_pPriorities[best]);
        // Strict comparison keeps the lowest index on ties: priorities 3, 7, 7 with a positive
        // sign give 1.
        if (wantedSign > 0 ? c > 0 : c < 0)
            best = i;
    }
    return best;
}

int32_t CDS_Priority::FindMin() const
{
    return FindExtreme(-1);
}

int32_t CDS_Priority::FindMax() const
{
    return FindExtreme(1);
}

void CDS_Priority::RemoveAt(int32_t index, RValue* out)
{
    if (index < 0 || index >= m_count)
        return;
    if (out)
        DS_MoveOut(&m_pValues[index], out);
    else
        DS_ReleaseSlots(&m_pValues[index], 1);
    DS_ReleaseSlots(&m_pPriorities[index], 1);
    // The last pair fills the hole, avoiding a shift. With five entries, removing index 1 moves
    // slot 4 into slot 1; removing index 4 moves nothing.
    int32_t last = --m_count;
    if (index != last) {
        DS_MoveOut(&m_pValues[last], &m_pValues[index]);
        DS_MoveOut(&m_pPriorities[last], &m_pPriorities[index]);
    }
}

void CDS_Priority::Clear()
{
    // Releases by capacity, not count, and must precede freeing the arrays that hold the slots.
    DS_ReleaseSlots(m_pValues, m_valueCapacity);
    DS_ReleaseSlots(m_pPriorities, m_priorityCapacity);
    MemoryManager::Free(m_pValues);
    MemoryManager::Free(m_pPriorities);
    m_pValues = nullptr;
    m_pPriorities = nullptr;
    m_count = 0;
    m_valueCapacity = 0;
    m_priorityCapacity = 0;
    DS_ReleaseProxy(&m_pProxy);
}

void CDS_Priority::Copy(const CDS_Priority* source)
{
    if (source == this)
        return;
    if (!DS_ReplaceWithCopy(ValueSlots(), m_valueCapacity, source->m_pValues, source->m_valueCapacity,
                            source->m_pProxy) ||
        !DS_ReplaceWithCopy(PrioritySlots(), m_priorityCapacity, source->m_pPriorities, source->m_priorityCapacity,
                            source->m_pProxy)) {
        // Out of memory half way: empty rather than values paired with the wrong priorities.
        Clear();
        return;
    }
    // Set only once both arrays are copied, since the count covers values and priorities alike.
    m_count = source->m_count;
}

char* CDS_Priority::WriteText() const
{
    DsTextWriter writer(DS_TEXT_PRIORITY);
    writer.Int(m_count);
    for (int32_t i = 0; i < m_count; ++i)
        writer.Value(&m_pPriorities[i]);
    for (int32_t i = 0; i < m_count; ++i)
        writer.Value(&m_pValues[i]);
    return writer.TakeText();
}

bool CDS_Priority::ReadText(const char* text, bool legacy)
{
    // The priorities come first, then the values.
    DsValueBlock read;
    if (DsText_ReadCounted(text, DS_TEXT_PRIORITY, legacy, 2, &read) != DS_TEXT_READ)
        return false;
    // Six items read make three pairs: items 0 to 2 are priorities, 3 to 5 values.
    int32_t count = int32_t(read.Count() / 2);
    // Old contents go only after parsing succeeds, so rejected text leaves the queue as it was,
    // while a failed fill leaves it empty.
    Clear();
    if (!DS_FillExactly(PrioritySlots(), read.Items(), count) ||
        !DS_FillExactly(ValueSlots(), read.Items() + count, count)) {
        Clear();
        return false;
    }
    m_count = count;
    return true;
}

DsSlots CDS_Priority::ValueSlots()
{
    return DsSlots{&m_pValues, &m_valueCapacity, &m_pProxy, DS_TYPE_PRIORITY, this};
}

DsSlots CDS_Priority::PrioritySlots()
{
    return DsSlots{&m_pPriorities, &m_priorityCapacity, &m_pProxy, DS_TYPE_PRIORITY, this};
}

void CDS_Priority::MarkValues(ZZObjectBase* proxy) const
{
    // Marking stops at the count, so spare capacity is not visited.
    DS_MarkSlots(m_pValues, m_count, proxy);
    DS_MarkSlots(m_pPriorities, m_count, proxy);
}
