/*
 * Keeps a growable sequence of elements, with insertion, search, sorting, shuffling, copying and a
 * text form. The elements are either plain numbers in m_pNumbers or full values in m_pItems; both
 * forms share m_count and m_capacity, and m_holdsValues says which is in use. Adding and changing
 * elements stays with numbers while TakesAsNumber allows it and otherwise calls HoldValues first,
 * giving up when that fails. Shared slot helpers get at the array through Slots. The functions at
 * the end reach lists by id.
 */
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

// The slot helpers move numbers and values alike, bitwise.
template <typename T>
void MoveSlots(T* to, const T* from, int32_t count)
{
    // The ranges overlap when Insert and Delete shift elements by one place, which memmove allows
    // and memcpy would not.
    if (count > 0)
        std::memmove(static_cast<void*>(to), from, sizeof(T) * size_t(count));
}

template <typename T>
void ZeroSlots(T* slots, int32_t count)
{
    if (count > 0)
        std::memset(static_cast<void*>(slots), 0, sizeof(T) * size_t(count));
}

// The raw bytes are exchanged, so whatever a value owns moves along with its slot.
template <typename T>
void SwapSlots(T* a, T* b)
{
    T held;
    std::memcpy(static_cast<void*>(&held), a, sizeof(T));
    std::memcpy(static_cast<void*>(a), b, sizeof(T));
    std::memcpy(static_cast<void*>(b), &held, sizeof(T));
}

template <typename T>
void ShuffleSlots(T* slots, int32_t count)
{
    // The product is 64-bit, as eight swaps for each element can exceed 32 bits. A count of 0
    // gives no swaps and so no draw.
    int64_t swaps = int64_t(count) * kShuffleSwapsPerElement;
    for (int64_t i = 0; i < swaps; ++i) {
        uint32_t a = Random_IntBelow(count);
        uint32_t b = Random_IntBelow(count);
        SwapSlots(&slots[a], &slots[b]);
    }
}

// Whether a number matches the wanted one as the value comparison has it: equal within the precision, or the
// same infinity.
bool NumberMatches(double number, double wanted, double precision, bool infinite)
{
    // The second test is needed because infinity minus infinity is NaN, which fails the first one.
    // With a precision of 0.01, 2.995 matches 3.
    return std::fabs(number - wanted) <= precision || (infinite && number == wanted);
}

// The first of the numbers that matches the wanted one, else -1. A finite wanted number needs only the precision
// test, which keeps the common search one comparison an element.
int32_t FindNumber(const double* numbers, int32_t count, double wanted)
{
    const double precision = g_DsPrecision;
    if (std::isinf(wanted)) {
        for (int32_t i = 0; i < count; ++i) {
            if (NumberMatches(numbers[i], wanted, precision, true))
                return i;
        }
        return -1;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (std::fabs(numbers[i] - wanted) <= precision)
            return i;
    }
    return -1;
}

} // namespace

CDS_List::~CDS_List()
{
    // Clear empties the slots but keeps the arrays, so they are freed separately after it.
    Clear();
    MemoryManager::Free(m_pNumbers);
    MemoryManager::Free(m_pItems);
    DS_ReleaseProxy(&m_pProxy);
}

bool CDS_List::HoldValues()
{
    // All slots up to the capacity are converted, not just those in use, because m_capacity goes
    // on describing the new array.
    if (!m_holdsValues)
        m_holdsValues = DS_NumbersToValues(&m_pNumbers, &m_pItems, m_capacity);
    return m_holdsValues;
}

void CDS_List::Store(int32_t position, const RValue* value)
{
    DS_StoreValue(&m_pProxy, DS_TYPE_LIST, this, &m_pItems[position], value);
}

void CDS_List::Add(const RValue* value)
{
    const int64_t needed = int64_t(m_count) + 1;
    // Room is asked for in steps of an eighth of the capacity but at least 16: a capacity of 80
    // asks for 16 places beyond the count, one of 800 for 100.
    const int64_t wanted = int64_t(m_count) + std::max(m_capacity / 8, kSmallestAddGrowth);
    if (TakesAsNumber(value)) {
        if (DS_GrowSlots(&m_pNumbers, &m_capacity, needed, wanted))
            m_pNumbers[m_count++] = value->val;
        return;
    }
    if (!HoldValues() || !DS_GrowSlots(&m_pItems, &m_capacity, needed, wanted))
        return;
    // The slot becomes an element only after the value is in it, when the count is raised.
    Store(m_count, value);
    ++m_count;
}

void CDS_List::Insert(int32_t position, const RValue* value)
{
    // A position equal to the count is allowed and appends. Inserting 9 at 1 into 5, 6, 7 gives 5,
    // 9, 6, 7.
    if (position < 0 || position > m_count)
        return;
    const int64_t needed = int64_t(m_count) + 1;
    const int64_t wanted = int64_t(m_count) + kInsertGrowth;
    if (TakesAsNumber(value)) {
        if (!DS_GrowSlots(&m_pNumbers, &m_capacity, needed, wanted))
            return;
        MoveSlots(&m_pNumbers[position + 1], &m_pNumbers[position], m_count - position);
        m_pNumbers[position] = value->val;
        ++m_count;
        return;
    }
    if (!HoldValues() || !DS_GrowSlots(&m_pItems, &m_capacity, needed, wanted))
        return;
    MoveSlots(&m_pItems[position + 1], &m_pItems[position], m_count - position);
    // After the shift this slot still holds the same bytes as its right neighbour. It is reset
    // without a release, since the content now belongs to the neighbour.
    RValue_InitUnset(&m_pItems[position]);
    ++m_count;
    Store(position, value);
}

void CDS_List::Delete(int32_t position)
{
    if (position < 0 || position >= m_count)
        return;
    if (!m_holdsValues) {
        MoveSlots(&m_pNumbers[position], &m_pNumbers[position + 1], m_count - position - 1);
        --m_count;
        // Vacated slots are zeroed because Set can later take them in as elements without writing
        // to them.
        m_pNumbers[m_count] = 0;
        return;
    }
    RValue_Free(&m_pItems[position]);
    MoveSlots(&m_pItems[position], &m_pItems[position + 1], m_count - position - 1);
    --m_count;
    // The last slot still has the bytes of the element that moved down, so it is zeroed and not
    // freed, which would release that element's content.
    ZeroSlots(&m_pItems[m_count], 1);
}

void CDS_List::Replace(int32_t position, const RValue* value)
{
    if (position < 0 || position >= m_count)
        return;
    if (TakesAsNumber(value)) {
        m_pNumbers[position] = value->val;
        return;
    }
    if (HoldValues())
        Store(position, value);
}

void CDS_List::Set(int32_t position, const RValue* value, RValue* previous)
{
    if (position < 0)
        return;
    const bool number = TakesAsNumber(value);
    if (!number && !HoldValues())
        return;
    if (position >= m_count) {
        // Setting position 20 in a list of 5 elements and capacity 32 raises the count to 21, and
        // slots 5 to 19 become elements as they are. The sum is 64-bit, so the highest position
        // does not overflow.
        int64_t count = int64_t(position) + 1;
        // Reaching the capacity exactly also grows the array.
        if (count >= m_capacity && !(number ? DS_GrowSlots(&m_pNumbers, &m_capacity, count, count + kInsertGrowth)
                                            : DS_GrowSlots(&m_pItems, &m_capacity, count, count + kInsertGrowth)))
            return;
        m_count = int32_t(count);
    }
    if (number) {
        // The old element must be handed out before it is overwritten. For a position that was
        // just added, this is what the fresh slot held.
        if (previous)
            RValue_InitReal(previous, m_pNumbers[position]);
        m_pNumbers[position] = value->val;
        return;
    }
    if (previous)
        RValue_Copy(previous, &m_pItems[position]);
    Store(position, value);
}

int32_t CDS_List::FindIndex(const RValue* value) const
{
    if (!m_holdsValues) {
        if (value->Kind() == VALUE_NUMBER)
            return FindNumber(m_pNumbers, m_count, value->val);
        // A value of another kind can still equal a number by the general comparison, so each
        // element is tried.
        for (int32_t i = 0; i < m_count; ++i) {
            if (DS_CompareNumber(m_pNumbers[i], value) == 0)
                return i;
        }
        return -1;
    }
    if (value->Kind() == VALUE_NUMBER) {
        // Numbers among numbers, as the value comparison has them: equal within the precision, or the same
        // infinity; every other element goes through the comparison itself.
        const double wanted = value->val;
        for (int32_t i = 0; i < m_count; ++i) {
            const RValue& item = m_pItems[i];
            if (item.Kind() != VALUE_NUMBER) {
                if (DS_Compare(&item, value) == 0)
                    return i;
            } else if (NumberMatches(item.val, wanted, g_DsPrecision, std::isinf(wanted))) {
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

RValue* CDS_List::GetValue(int32_t position)
{
    // The position is tested first, so a bad one does not convert the list. The pointer leads into
    // the array and must not be kept across calls that may replace it.
    return position >= 0 && position < m_count && HoldValues() ? &m_pItems[position] : nullptr;
}

void CDS_List::Clear()
{
    // DsList_ClearById already holds this lock when it calls Clear, so it has to be one that a
    // thread can take again.
    DsMutexScope lock;
    if (!m_holdsValues) {
        ZeroSlots(m_pNumbers, m_capacity);
        m_count = 0;
        DS_ReleaseProxy(&m_pProxy);
        return;
    }
    // The earlier state is restored at the end instead of false, so a Clear running inside another
    // leaves the outer one's flag raised.
    bool wasReleasing = m_releasing;
    m_releasing = true;
    RValue undefined;
    DS_InitUndefined(&undefined);
    for (int32_t i = 0; i < m_count; ++i) {
        RValue* item = &m_pItems[i];
        // Nested structures are dealt with while the kind still has its upper bits; these are then
        // cleared before the element is overwritten.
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
    // Replacing a list with itself would release the elements that are to be copied.
    if (source == this)
        return;
    if (!source->m_holdsValues) {
        CopyNumbers(source);
        return;
    }
    // The count is taken over only when the copy succeeded.
    if (HoldValues() && DS_ReplaceWithCopy(Slots(), m_count, source->m_pItems, source->m_capacity, source->m_pProxy))
        m_count = source->m_count;
}

// The source's numbers, with its capacity, replace what this list holds (its values released as plain values).
void CDS_List::CopyNumbers(const CDS_List* source)
{
    // At least one slot is requested, so a source without capacity does not ask for an empty
    // array; null is treated as failure below.
    const uint64_t slots = uint64_t(std::max(source->m_capacity, 1));
    auto* copies = static_cast<double*>(MemoryManager::AllocArray(slots, sizeof(double)));
    if (!copies)
        return;
    MoveSlots(copies, source->m_pNumbers, source->m_capacity);
    // The copy already exists at this point, so running out of memory above leaves the list
    // unchanged.
    if (m_holdsValues)
        DS_ReleaseSlots(m_pItems, m_count);
    MemoryManager::Free(m_pItems);
    MemoryManager::Free(m_pNumbers);
    m_pItems = nullptr;
    m_pNumbers = copies;
    m_holdsValues = false;
    m_capacity = source->m_capacity;
    m_count = source->m_count;
}

void CDS_List::Sort(bool ascending)
{
    if (!HoldValues())
        return;
    int32_t sign = ascending ? 1 : -1;
    RValue* items = m_pItems;
    // Positions are sorted while the elements stay put, and DS_ApplyOrder moves them afterwards.
    // Sorting 3, 1, 2 upwards gives the order 1, 2, 0.
    std::vector<int32_t> order = DS_SortedOrder(m_count, [items, sign](int32_t a, int32_t b) {
        return DS_Compare(&items[a], &items[b]) * sign < 0;
    });
    DS_ApplyOrder(m_pItems, order);
}

void CDS_List::Shuffle()
{
    if (m_holdsValues)
        ShuffleSlots(m_pItems, m_count);
    else
        ShuffleSlots(m_pNumbers, m_count);
}

// Element by element as read: a list of numbers is written without making its values.
char* CDS_List::WriteText() const
{
    // One temporary serves the whole list and is reused from element to element.
    RValue held;
    return DsText_WriteCounted(DS_TEXT_LIST, m_count, [this, &held](int32_t i) { return ValueAt(i, &held); });
}

// Reading fills value slots, so a list of numbers is converted first, and a failed conversion ends
// the read with false.
bool CDS_List::ReadText(const char* text, bool legacy)
{
    // A list read from text is sized exactly.
    return HoldValues() && DsText_ReadCountedInto(text, DS_TEXT_LIST, legacy, Slots(), &m_count, [this] { Clear(); });
}

// Holds the addresses of this list's own members, so helpers can replace the array and capacity in
// place. The count is not part of it and has to be updated by the caller.
DsSlots CDS_List::Slots()
{
    return DsSlots{&m_pItems, &m_capacity, &m_pProxy, DS_TYPE_LIST, this};
}

void CDS_List::MarkValues(ZZObjectBase* proxy) const
{
    // A list of numbers refers to nothing that would need marking.
    if (m_holdsValues)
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
        // The value is made as a 64-bit integer, not a real, which could not represent 2^53 + 1
        // exactly.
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
    // The mark is part of the element's kind, for which an array of plain numbers has no room.
    item.kind |= DS_MARK_MAP;
    list->Add(&item);
}

void DsList_ClearById(int32_t listId)
{
    DsMutexScope lock;
    if (CDS_List* list = DS_IdGet(listId, g_DsTables.lists, REFTYPE_DS_LIST))
        list->Clear();
}
