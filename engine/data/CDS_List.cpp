#include "data/CDS_List.h"

#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/Random.h"
#include "data/DS_GCProxy.h"
#include "data/DS_Ids.h"
#include "data/DS_Slots.h"
#include "data/DS_Sort.h"
#include "data/DS_TextFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int32_t kInsertGrowth = 16;
constexpr int32_t kSmallestAddGrowth = 16;
constexpr int32_t kShuffleSwapsPerElement = 8;

void MoveSlots(RValue* to, const RValue* from, int32_t count)
{
    if (count > 0)
        std::memmove(static_cast<void*>(to), from, sizeof(RValue) * size_t(count));
}

void ZeroSlots(RValue* slots, int32_t count)
{
    if (count > 0)
        std::memset(static_cast<void*>(slots), 0, sizeof(RValue) * size_t(count));
}

void SwapSlots(RValue* a, RValue* b)
{
    RValue held;
    std::memcpy(static_cast<void*>(&held), a, sizeof(RValue));
    std::memcpy(static_cast<void*>(a), b, sizeof(RValue));
    std::memcpy(static_cast<void*>(b), &held, sizeof(RValue));
}

} // namespace

CDS_List::~CDS_List()
{
    Clear();
    MemoryManager::Free(m_pItems);
    DS_ReleaseProxy(&m_pProxy);
}

void CDS_List::Store(int32_t position, const RValue* value)
{
    DS_StoreValue(&m_pProxy, DS_TYPE_LIST, this, &m_pItems[position], value);
}

void CDS_List::Add(const RValue* value)
{
    if (!DS_GrowSlots(&m_pItems, &m_capacity, int64_t(m_count) + 1, int64_t(m_count) + std::max(m_capacity / 8, kSmallestAddGrowth)))
        return;
    Store(m_count, value);
    ++m_count;
}

void CDS_List::Insert(int32_t position, const RValue* value)
{
    if (position < 0 || position > m_count)
        return;
    if (!DS_GrowSlots(&m_pItems, &m_capacity, int64_t(m_count) + 1, int64_t(m_count) + kInsertGrowth))
        return;
    MoveSlots(&m_pItems[position + 1], &m_pItems[position], m_count - position);
    RValue_InitUnset(&m_pItems[position]);
    ++m_count;
    Store(position, value);
}

void CDS_List::Delete(int32_t position)
{
    if (position < 0 || position >= m_count)
        return;
    RValue_Free(&m_pItems[position]);
    MoveSlots(&m_pItems[position], &m_pItems[position + 1], m_count - position - 1);
    --m_count;
    ZeroSlots(&m_pItems[m_count], 1);
}

void CDS_List::Replace(int32_t position, const RValue* value)
{
    if (position >= 0 && position < m_count)
        Store(position, value);
}

void CDS_List::Set(int32_t position, const RValue* value, RValue* previous)
{
    if (position < 0)
        return;
    if (position >= m_count) {
        int64_t count = int64_t(position) + 1;
        // Reaching the capacity exactly also grows the array.
        if (count >= m_capacity && !DS_GrowSlots(&m_pItems, &m_capacity, count, count + kInsertGrowth))
            return;
        m_count = int32_t(count);
    }
    if (previous)
        RValue_Copy(previous, &m_pItems[position]);
    Store(position, value);
}

int32_t CDS_List::FindIndex(const RValue* value) const
{
    if (value->Kind() == VALUE_NUMBER) {
        // Numbers among numbers, as the value comparison has them: equal within the precision, or the same
        // infinity; every other element goes through the comparison itself.
        const double wanted = value->val;
        for (int32_t i = 0; i < m_count; ++i) {
            const RValue& item = m_pItems[i];
            if (item.Kind() != VALUE_NUMBER) {
                if (DS_Compare(&item, value) == 0)
                    return i;
            } else if (std::fabs(item.val - wanted) <= g_DsPrecision || (std::isinf(wanted) && item.val == wanted)) {
                return i;
            }
        }
        return -1;
    }
    for (int32_t i = 0; i < m_count; ++i) {
        if (DS_Compare(&m_pItems[i], value) == 0)
            return i;
    }
    return -1;
}

RValue* CDS_List::GetValue(int32_t position) const
{
    return position >= 0 && position < m_count ? &m_pItems[position] : nullptr;
}

void CDS_List::Clear()
{
    DsMutexScope lock;
    bool wasReleasing = m_releasing;
    m_releasing = true;
    RValue undefined;
    DS_InitUndefined(&undefined);
    for (int32_t i = 0; i < m_count; ++i) {
        RValue* item = &m_pItems[i];
        DS_DestroyNested(item);
        item->kind &= 0xFFFFu;
        *item = undefined;
    }
    ZeroSlots(m_pItems, m_capacity);
    m_count = 0;
    DS_ReleaseProxy(&m_pProxy);
    m_releasing = wasReleasing;
}

void CDS_List::Copy(const CDS_List* source)
{
    if (source != this && DS_ReplaceWithCopy(Slots(), m_count, source->m_pItems, source->m_capacity, source->m_pProxy))
        m_count = source->m_count;
}

void CDS_List::Sort(bool ascending)
{
    int32_t sign = ascending ? 1 : -1;
    RValue* items = m_pItems;
    std::vector<int32_t> order = DS_SortedOrder(m_count, [items, sign](int32_t a, int32_t b) {
        return DS_Compare(&items[a], &items[b]) * sign < 0;
    });
    DS_ApplyOrder(m_pItems, order);
}

void CDS_List::Shuffle()
{
    int64_t swaps = int64_t(m_count) * kShuffleSwapsPerElement;
    for (int64_t i = 0; i < swaps; ++i) {
        uint32_t a = Random_IntBelow(m_count);
        uint32_t b = Random_IntBelow(m_count);
        SwapSlots(&m_pItems[a], &m_pItems[b]);
    }
}

char* CDS_List::WriteText() const
{
    return DsText_WriteCounted(DS_TEXT_LIST, m_pItems, m_count);
}

bool CDS_List::ReadText(const char* text, bool legacy)
{
    // A list read from text is sized exactly.
    return DsText_ReadCountedInto(text, DS_TEXT_LIST, legacy, Slots(), &m_count, [this] { Clear(); });
}

DsSlots CDS_List::Slots()
{
    return DsSlots{&m_pItems, &m_capacity, &m_pProxy, DS_TYPE_LIST, this};
}

void CDS_List::MarkValues(ZZObjectBase* proxy) const
{
    DS_MarkSlots(m_pItems, m_count, proxy);
}

// --- the runner interface of native extensions

int32_t DsList_CreateId()
{
    DsMutexScope lock;
    return DsList_AllocSlot(new CDS_List());
}

void DsList_AddInt64(int32_t listId, int64_t value)
{
    if (CDS_List* list = DS_IdGet(listId, g_DsTables.lists, REFTYPE_DS_LIST)) {
        RValue item;
        RValue_InitInt64(&item, value);
        list->Add(&item);
    }
}

void DsList_AddMap(int32_t listId, int32_t mapId)
{
    DsMutexScope lock;
    CDS_List* list = g_DsTables.lists.Get(listId);
    if (!list)
        return;
    RValue item;
    RValue_InitReal(&item, mapId);
    int32_t position = list->m_count;
    list->Add(&item);
    if (list->m_count > position)
        list->m_pItems[position].kind |= DS_MARK_MAP;
}

void DsList_ClearById(int32_t listId)
{
    DsMutexScope lock;
    if (CDS_List* list = DS_IdGet(listId, g_DsTables.lists, REFTYPE_DS_LIST))
        list->Clear();
}
