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
    if (source == this)
        return;
    if (source->m_pProxy)
        DS_EnsureProxy(&m_pProxy, DS_TYPE_STACK, this);
    RValue* copies = DS_CopySlots(source->m_pItems, source->m_capacity, source->m_capacity, m_pProxy);
    if (!copies)
        return;
    DS_ReleaseSlots(m_pItems, m_count);
    MemoryManager::Free(m_pItems);
    m_pItems = copies;
    m_count = source->m_count;
    m_capacity = source->m_capacity;
}

char* CDS_Stack::WriteText() const
{
    DsTextWriter writer(DS_TEXT_STACK);
    writer.Int(m_count);
    for (int32_t i = 0; i < m_count; ++i)
        writer.Value(&m_pItems[i]);
    return writer.TakeText();
}

bool CDS_Stack::ReadText(const char* text, bool legacy)
{
    DsTextReader reader(text, DS_TEXT_STACK);
    int32_t form = reader.Form(legacy);
    int32_t count = form < 0 ? 0 : reader.Count(DsTextReader::ValueBytes(form));
    DsValueBlock values(count);
    if (form < 0 || !reader.Values(&values, form)) {
        if (reader.Damaged())
            reader.ReportDamage();
        return false;
    }
    Clear();
    if (!DS_GrowSlots(&m_pItems, &m_capacity, count, count))
        return false;
    for (int32_t i = 0; i < count; ++i)
        DS_StoreValue(&m_pProxy, DS_TYPE_STACK, this, &m_pItems[i], &values.Items()[i]);
    m_count = count;
    return true;
}

void CDS_Stack::MarkValues(ZZObjectBase* proxy) const
{
    for (int32_t i = 0; i < m_count; ++i)
        RValue_GCMark(&m_pItems[i], proxy);
}
