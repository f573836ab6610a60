/*
 * Pushes and pops at the end of one array, with the count as both the number of values and the
 * next free slot. Copying and both text directions are left to shared helpers, which work on the
 * members through Slots(). The proxy made by a push that needs one marks the values through
 * MarkValues until Clear drops it.
 */
#include "data/CDS_Stack.h"

#include "core/GC.h"
#include "core/MemoryManager.h"
#include "data/DS_GCProxy.h"
#include "data/DS_Ids.h"
#include "data/DS_Slots.h"
#include "data/DS_TextFormat.h"

namespace {

constexpr int32_t kGrowth = 16;

} // namespace

CDS_Stack::~CDS_Stack()
{
    Clear();
}

void CDS_Stack::Push(const RValue* value)
{
    if (!DS_GrowSlots(&m_pItems, &m_capacity, int64_t(m_count) + 1, int64_t(m_count) + kGrowth))
        return;
    DS_StoreValue(&m_pProxy, DS_TYPE_STACK, this, &m_pItems[m_count], value);
    ++m_count;
}

void CDS_Stack::Pop(RValue* out)
{
    if (m_count == 0) {
        DS_InitUndefined(out);
        return;
    }
    // Lowering the count first makes it the index of the old top: with 3 values, slot 2 moves out.
    --m_count;
    DS_MoveOut(&m_pItems[m_count], out);
}

void CDS_Stack::Top(RValue* out) const
{
    if (m_count == 0)
        DS_InitUndefined(out);
    else
        RValue_Copy(out, &m_pItems[m_count - 1]);
}

void CDS_Stack::Clear()
{
    DS_ReleaseSlots(m_pItems, m_count);
    MemoryManager::Free(m_pItems);
    m_pItems = nullptr;
    m_count = 0;
    m_capacity = 0;
    DS_ReleaseProxy(&m_pProxy);
}

void CDS_Stack::Copy(const CDS_Stack* source)
{
    // The first count is this stack's own slots to replace; the source's whole capacity is copied,
    // and its count is taken only on success.
    if (source != this && DS_ReplaceWithCopy(Slots(), m_count, source->m_pItems, source->m_capacity, source->m_pProxy))
        m_count = source->m_count;
}

char* CDS_Stack::WriteText() const
{
    return DsText_WriteCounted(DS_TEXT_STACK, m_count, [this](int32_t i) { return &m_pItems[i]; });
}

bool CDS_Stack::ReadText(const char* text, bool legacy)
{
    // Clear is handed over as a callback, so the helper empties the stack itself.
    return DsText_ReadCountedInto(text, DS_TEXT_STACK, legacy, Slots(), &m_count, [this] { Clear(); });
}

DsSlots CDS_Stack::Slots()
{
    return DsSlots{&m_pItems, &m_capacity, &m_pProxy, DS_TYPE_STACK, this};
}

void CDS_Stack::MarkValues(ZZObjectBase* proxy) const
{
    DS_MarkSlots(m_pItems, m_count, proxy);
}
