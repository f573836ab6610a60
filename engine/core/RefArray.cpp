#include "core/RefArray.h"

#include "core/GC.h"
#include "core/MemoryManager.h"

#include <cstdarg>

namespace {

bool g_refCounting = false;
int64_t g_currentOwner = 0;

// Grows the element storage to exactly the capacity, new elements reading as the number 0.
bool SetCapacity(RefArray* array, int32_t capacity)
{
    void* items = array->items;
    MemoryManager::ReAllocInPlace(&items, sizeof(RValue) * uint64_t(capacity), __FILE__, __LINE__);
    if (!items)
        return false;
    array->items = static_cast<RValue*>(items);
    array->capacity = capacity;
    return true;
}

} // namespace

void RefArray::Append(const RValue* value)
{
    if (capacity < length + 1 && !SetCapacity(this, length + 1))
        return;
    RValue* element = &items[length++];
    RValue_Free(element);
    element->kind = VALUE_UNDEFINED;
    GC_PushRoot(holder);
    *element = *value;
    GC_PopRoots(1);
}

GCArrayThing::GCArrayThing() : ZZObjectBase(0, VALUE_UNSET)
{
    Register(OBJECT_KIND_ARRAY);
}

GCArrayThing::~GCArrayThing()
{
    if (!m_pArray)
        return;
    for (int32_t i = 0; i < m_pArray->length; ++i) {
        RValue_Free(&m_pArray->items[i]);
        m_pArray->items[i].kind = VALUE_UNDEFINED;
    }
    MemoryManager::Free(m_pArray->items);
    MemoryManager::Free(m_pArray);
    m_pArray = nullptr;
}

void GCArrayThing::Mark(uint32_t* markBits, int32_t capacity)
{
    if (!MarkBase(markBits, capacity) || !m_pArray)
        return;
    for (int32_t i = 0; i < m_pArray->length; ++i)
        RValue_GCMark(&m_pArray->items[i], this);
}

void GCArrayThing::Free(bool keepMap)
{
    ZZObjectBase::Free(false);
    delete this;
}

void GCArrayThing::FreeOnGCThread(bool keepMap, GCHandOver* handOver)
{
    if (m_pArray) {
        for (int32_t i = 0; i < m_pArray->length; ++i) {
            RValue* element = &m_pArray->items[i];
            uint32_t kind = element->Kind();
            if (kind == VALUE_STRING || kind == VALUE_ARRAY) {
                GC_HandOverRelease(handOver, element, false);
            } else {
                RValue_Free(element);
                element->kind = VALUE_UNDEFINED;
            }
        }
        m_pArray->length = 0;
    }
    ZZObjectBase::FreeOnGCThread(false, handOver);
    GC_HandOverArray(handOver, this);
}

RefArray* Array_Create()
{
    auto* array = static_cast<RefArray*>(MemoryManager::Alloc(sizeof(RefArray), __FILE__, __LINE__, true));
    if (!array)
        return nullptr;
    auto* holder = new GCArrayThing();
    array->holder = holder;
    holder->m_pArray = array;
    if (g_refCounting)
        array->refCount = 1;
    return array;
}

void Array_AppendValue(RValue* arrayValue, const RValue* value)
{
    if (arrayValue->Kind() == VALUE_ARRAY && arrayValue->arr)
        arrayValue->arr->Append(value);
}

void Array_FromReals(RValue* result, int32_t n, ...)
{
    RefArray* array = Array_Create();
    result->kind = VALUE_ARRAY;
    result->arr = array;
    if (!array || n <= 0 || !SetCapacity(array, n))
        return;
    array->length = n;
    va_list args;
    va_start(args, n);
    for (int32_t i = 0; i < n; ++i)
        RValue_InitReal(&array->items[i], va_arg(args, double));
    va_end(args);
}

void Array_SetRefCounting(bool on)
{
    g_refCounting = on;
}

bool Array_RefCounting()
{
    return g_refCounting;
}

void Array_SetCurrentOwner(int64_t owner)
{
    g_currentOwner = owner;
}

int64_t Array_GetCurrentOwner()
{
    return g_currentOwner;
}
