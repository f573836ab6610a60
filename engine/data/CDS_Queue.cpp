/*
 * Keeps values in arrival order in one array: an enqueue writes at the tail, a dequeue takes from
 * the head, and the slots freed at the front are won back by an occasional move. Copying and
 * reading text reach the array, capacity and proxy through Slots(). Once a stored value needs a
 * proxy, the collector comes back through MarkValues until Clear releases that proxy.
 */
#include "data/CDS_Queue.h"

#include "core/GC.h"
#include "core/MemoryManager.h"
#include "data/DS_GCProxy.h"
#include "data/DS_Ids.h"
#include "data/DS_Slots.h"
#include "data/DS_TextFormat.h"

namespace {

constexpr int32_t kGrowth = 16;
// A dequeue moves the values back to the front once the head has passed this many slots and half the tail.
constexpr int32_t kCompactionHead = 16;

} // namespace

CDS_Queue::~CDS_Queue()
{
    Clear();
    MemoryManager::Free(m_pItems);
}

void CDS_Queue::Enqueue(const RValue* value)
{
    // The sums are 64-bit so that a tail near the int32 limit cannot wrap. With tail 16 and
    // capacity 16 this asks for at least 17 slots and suggests 32.
    if (!DS_GrowSlots(&m_pItems, &m_capacity, int64_t(m_tail) + 1, int64_t(m_tail) + kGrowth))
        return;
    DS_StoreValue(&m_pProxy, DS_TYPE_QUEUE, this, &m_pItems[m_tail], value);
    ++m_tail;
}

void CDS_Queue::Dequeue(RValue* out)
{
    if (m_head == m_tail) {
        DS_InitUndefined(out);
        return;
    }
    DS_MoveOut(&m_pItems[m_head], out);
    ++m_head;
    // With tail 40 the move waits for head 21 (20 < 21): 19 values go to slots 0 to 18 and the
    // tail becomes 19. The head then exceeds the number of values left, so source and target never
    // overlap.
    if (m_head > kCompactionHead && m_tail / 2 < m_head) {
        for (int32_t i = 0; i < m_tail - m_head; ++i)
            DS_MoveOut(&m_pItems[m_head + i], &m_pItems[i]);
        m_tail -= m_head;
        m_head = 0;
    }
}

void CDS_Queue::Head(RValue* out) const
{
    if (m_head == m_tail)
        DS_InitUndefined(out);
    else
        RValue_Copy(out, &m_pItems[m_head]);
}

void CDS_Queue::Tail(RValue* out) const
{
    if (m_head == m_tail)
        DS_InitUndefined(out);
    else
        RValue_Copy(out, &m_pItems[m_tail - 1]);
}

void CDS_Queue::Clear()
{
    DS_ReleaseSlots(m_pItems, m_capacity);
    for (int32_t i = 0; i < m_capacity; ++i)
        DS_InitUndefined(&m_pItems[i]);
    m_head = 0;
    m_tail = 0;
    // The array stays: the next enqueue grows it again from here.
    m_capacity = 0;
    DS_ReleaseProxy(&m_pProxy);
}

void CDS_Queue::Copy(const CDS_Queue* source)
{
    // All slots are copied, not just the live ones, so the source's head and tail fit unchanged.
    if (source == this || !DS_ReplaceWithCopy(Slots(), m_capacity, source->m_pItems, source->m_capacity,
                                              source->m_pProxy))
        return;
    m_head = source->m_head;
    m_tail = source->m_tail;
}

char* CDS_Queue::WriteText() const
{
    DsTextWriter writer(DS_TEXT_QUEUE);
    writer.Int(m_tail);
    writer.Int(m_head);
    writer.Int(m_capacity);
    for (int32_t i = 0; i < m_capacity; ++i)
        writer.Value(&m_pItems[i]);
    return writer.TakeText();
}

bool CDS_Queue::ReadText(const char* text, bool legacy)
{
    DsTextReader reader(text, DS_TEXT_QUEUE);
    int32_t form = reader.Form(legacy);
    int32_t tail = 0, head = 0, slots = 0;
    if (form >= 0) {
        tail = reader.Int();
        head = reader.Int();
        slots = reader.Count(DsTextReader::ValueBytes(form));
        // Later code indexes by these numbers unchecked, so head 3, tail 10 with 8 slots counts as
        // damage.
        if (head < 0 || head > tail || tail > slots)
            reader.SetDamaged();
    }
    DsValueBlock values;
    if (form < 0 || !values.Allocate(slots) || !reader.Values(&values, form)) {
        if (reader.Damaged())
            reader.ReportDamage();
        return false;
    }
    // The values are already parsed into their own block, so a damaged text has returned before
    // this point.
    Clear();
    if (!DS_FillExactly(Slots(), values.Items(), slots))
        return false;
    m_head = head;
    m_tail = tail;
    return true;
}

DsSlots CDS_Queue::Slots()
{
    return DsSlots{&m_pItems, &m_capacity, &m_pProxy, DS_TYPE_QUEUE, this};
}

void CDS_Queue::MarkValues(ZZObjectBase* proxy) const
{
    DS_MarkSlots(m_pItems + m_head, m_tail - m_head, proxy);
}
