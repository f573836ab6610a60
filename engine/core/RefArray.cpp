#include "core/RefArray.h"

#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/Property.h"
#include "core/Runtime_Error.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

ArrayIndexError g_ArrayIndexError = {false, 0, 0, 0, -1};
bool g_ArrayRefCounting = false;
int64_t g_ArrayCurrentOwner = 0;

namespace {

constexpr int32_t kWholeSource = 0x7FFFFFFF;

// Grows the element storage to exactly the capacity, new elements reading as the number 0.
bool SetCapacity(RefArray* array, int64_t capacity)
{
    if (capacity > INT32_MAX)
        return false;
    void* items = array->items;
    MemoryManager::ReAllocInPlace(&items, sizeof(RValue) * uint64_t(capacity), __FILE__, __LINE__);
    if (!items)
        return false;
    array->items = static_cast<RValue*>(items);
    array->capacity = int32_t(capacity);
    return true;
}

// Storage of exactly count elements for a record that has none, left for the caller to fill whole (no clearing).
bool AllocStorage(RefArray* array, int32_t count)
{
    void* items = MemoryManager::Alloc(sizeof(RValue) * uint64_t(count), __FILE__, __LINE__, false);
    if (!items)
        return false;
    array->items = static_cast<RValue*>(items);
    array->capacity = count;
    return true;
}

// Fills the fresh storage of an array with copies of count values: the bytes at once, then a reference for each
// element that holds one (a count, and the write barrier with the array's holder as the container). Elements of
// plain values cost only their bytes.
void CopyElements(RefArray* array, const RValue* from, int32_t count)
{
    RValue* const end = array->items + count;
    std::memcpy(static_cast<void*>(array->items), from, sizeof(RValue) * size_t(count));
    GCRootScope root(array->holder);
    for (RValue* element = array->items; element != end; ++element) {
        if (RValue_IsReferenceKind(element->kind))
            RValue_CopyRefPayload(element, element);
    }
}

// The storage for a write past the end at wanted - 1: half as large again, and at least wanted. Growing by a
// fraction of what is there keeps an array built by index linear in its length; only the length shows.
bool GrowStorage(RefArray* array, int64_t wanted)
{
    int64_t grown = int64_t(array->capacity) + array->capacity / 2;
    return SetCapacity(array, std::max(std::min<int64_t>(grown, INT32_MAX), wanted));
}

// GrowFor's reallocation. A value being stored from inside the old storage follows it.
[[gnu::noinline]] bool GrowStorageFor(RefArray* array, int64_t wanted, const RValue** value)
{
    RValue* old = array->items;
    bool inside = value && old && *value >= old && *value < old + array->capacity;
    ptrdiff_t offset = inside ? *value - old : 0;
    if (!GrowStorage(array, wanted))
        return false;
    if (inside)
        *value = array->items + offset;
    return true;
}

// Makes index an element: the length reaches it, the storage grows when short.
[[gnu::always_inline]] inline bool GrowFor(RefArray* array, int32_t index, const RValue** value)
{
    if (index < array->length)
        return true;
    int64_t wanted = int64_t(index) + 1;
    if (wanted > array->capacity && !GrowStorageFor(array, wanted, value))
        return false;
    array->length = int32_t(wanted);
    return true;
}

// The container a new array is stored into: the object being written (top of the temporary-root stack), else
// the given self, else the global object.
ZZObjectBase* WriteContainer(ZZObjectBase* self)
{
    if (ZZObjectBase* top = GC_RootTop())
        return top;
    return self ? self : GC_GetGlobalObject();
}

// The target's old content is released; it becomes a new empty array of the current owner.
RefArray* ReplaceWithNewArray(RValue* target, ZZObjectBase* container)
{
    RValue_Free(target);
    RefArray* array = Array_Create();
    if (!array) {
        target->kind = VALUE_UNDEFINED;
        return nullptr;
    }
    target->kind = VALUE_ARRAY;
    target->arr = array;
    array->owner = g_ArrayCurrentOwner;
    GC_WriteBarrier(container, array->holder);
    return array;
}

// Another owner's array that more than one value holds must be copied before this code writes it.
bool SharedWithOtherCode(const RefArray* array)
{
    return g_ArrayRefCounting && array->owner != g_ArrayCurrentOwner && array->refCount != 1;
}

RefArray* CopyOnWrite(RValue* target, RefArray* array, ZZObjectBase* container)
{
    RefArray* copy = Array_CreateFromSlice(array, g_ArrayCurrentOwner, 0, kWholeSource);
    if (!copy)
        return nullptr;
    target->arr = copy;
    GC_WriteBarrier(container, copy->holder);
    return copy;
}

void StampOwner(RValue* slot)
{
    if (g_ArrayRefCounting && slot->Kind() == VALUE_ARRAY && slot->arr && slot->arr->owner == 0)
        slot->arr->owner = g_ArrayCurrentOwner;
}

void FillIndexError(int32_t index, int32_t length)
{
    g_ArrayIndexError = ArrayIndexError{true, index, 0, length, -1};
}

// The indexed write shared by RValue_SetToSlot and Array_SetElement.
bool StoreElement(RefArray* array, const RValue* value, ZZObjectBase* self, int32_t index)
{
    if (array->owner == 0)
        array->owner = g_ArrayCurrentOwner;
    if (array->flags & ARRAY_IMMUTABLE)
        Runtime_Error("Unable to write to immutable array");
    if (index < 0) {
        FillIndexError(index, array->length);
        return false;
    }
    if (!GrowFor(array, index, &value))
        return false;
    RValue* element = &array->items[index];
    // A value that holds no reference, over an element that is no accessor, names no container to the collector.
    if (!RValue_IsReferenceKind(value->kind) && !RValue_HoldsAccessor(element)) {
        *element = *value;
        return true;
    }
    GCRootScope root(array->holder);
    RValue_SetSlotValue(element, value, self, index);
    return true;
}


// The result becomes a new array; its n elements are the caller's to fill. Null when there are none to fill.
RefArray* ResultArrayOfLength(RValue* result, int32_t n)
{
    RefArray* array = Array_Create();
    result->kind = VALUE_ARRAY;
    result->arr = array;
    if (!array || n <= 0 || !AllocStorage(array, n))
        return nullptr;
    array->length = n;
    return array;
}

} // namespace

// --- the record and its holder

void RefArray::Append(const RValue* value)
{
    if (capacity < length + 1 && !GrowStorage(this, int64_t(length) + 1))
        return;
    RValue* element = &items[length++];
    RValue_SetUndefined(element);
    GCRootScope root(holder);
    *element = *value;
}

GCArrayThing::GCArrayThing() : ZZObjectBase(0, VALUE_UNSET)
{
    Register(OBJECT_KIND_ARRAY);
}

GCArrayThing::~GCArrayThing()
{
    if (!m_pArray)
        return;
    ReleaseElements();
    MemoryManager::Free(m_pArray->items);
    MemoryManager::Free(m_pArray);
    m_pArray = nullptr;
}

void GCArrayThing::ReleaseElements()
{
    if (!m_pArray)
        return;
    RValue* const end = m_pArray->items + m_pArray->length;
    for (RValue* element = m_pArray->items; element != end; ++element)
        RValue_Free(element);
    m_pArray->length = 0;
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
            if (kind == VALUE_STRING || kind == VALUE_ARRAY)
                GC_HandOverRelease(handOver, element);
            else
                RValue_Free(element);
            element->kind = VALUE_UNDEFINED;
        }
        m_pArray->length = 0;
    }
    ZZObjectBase::FreeOnGCThread(false, handOver);
    GC_HandOverArray(handOver, this);
}

// --- making arrays

RefArray* Array_Create()
{
    auto* array = static_cast<RefArray*>(MemoryManager::Alloc(sizeof(RefArray), __FILE__, __LINE__, true));
    if (!array)
        return nullptr;
    auto* holder = new GCArrayThing();
    array->holder = holder;
    holder->m_pArray = array;
    if (g_ArrayRefCounting)
        array->refCount = 1;
    return array;
}

RefArray* Array_CreateFromSlice(RefArray* source, int64_t owner, int32_t first, int32_t count)
{
    RefArray* array = Array_Create();
    if (!array)
        return nullptr;
    array->owner = owner;
    int32_t length = source ? source->length : 0;
    first = std::clamp(first, 0, length);
    count = std::clamp(count, 0, length - first);
    if (count > 0 && AllocStorage(array, count)) {
        array->length = count;
        CopyElements(array, source->items + first, count);
    }
    if (g_ArrayRefCounting && source)
        --source->refCount;
    return array;
}

void Array_FromReals(RValue* result, int32_t n, ...)
{
    RefArray* array = ResultArrayOfLength(result, n);
    if (!array)
        return;
    va_list args;
    va_start(args, n);
    for (int32_t i = 0; i < n; ++i)
        RValue_InitReal(&array->items[i], va_arg(args, double));
    va_end(args);
}

void Array_FromRealsOrStrings(RValue* result, int32_t n, ...)
{
    RefArray* array = ResultArrayOfLength(result, n);
    if (!array)
        return;
    va_list args;
    va_start(args, n);
    for (int32_t i = 0; i < n; ++i) {
        double number = va_arg(args, double);
        const char* text = va_arg(args, const char*);
        if (text)
            RValue_InitString(&array->items[i], text);
        else
            RValue_InitReal(&array->items[i], number);
    }
    va_end(args);
}

void Array_AppendValue(RValue* arrayValue, const RValue* value)
{
    if (arrayValue->Kind() == VALUE_ARRAY && arrayValue->arr)
        arrayValue->arr->Append(value);
}

bool Array_SetLength(RefArray* array, int32_t length)
{
    length = std::max(length, 0);
    for (int32_t i = length; i < array->length; ++i)
        RValue_SetUndefined(&array->items[i]);
    if (length > array->capacity && !SetCapacity(array, length))
        return true;
    array->length = length;
    return true;
}

// --- element access

RValue* RValue_ArrayLValue(RValue* value, int32_t index)
{
    RefArray* array = value->Kind() == VALUE_ARRAY ? value->arr : nullptr;
    if (!array)
        array = ReplaceWithNewArray(value, WriteContainer(nullptr));
    else if (SharedWithOtherCode(array))
        array = CopyOnWrite(value, array, WriteContainer(nullptr));
    if (!array)
        return nullptr;
    if (array->flags & ARRAY_IMMUTABLE)
        Runtime_Error("Unable to write to immutable array");
    if (!GrowFor(array, index, nullptr) || index < 0)
        return nullptr;
    return &array->items[index];
}

RValue* RValue::operator[](int32_t index)
{
    if (Kind() != VALUE_ARRAY) {
        Runtime_Error("trying to index variable that is not an array");
        return this;
    }
    int32_t length = arr ? arr->length : 0;
    if (index < 0 || index >= length) {
        Runtime_Error("index out of bounds request %d maximum size is %d", index, length);
        return nullptr;
    }
    return &arr->items[index];
}

RValue* RValue::ArrayElementRef(int32_t index)
{
    RValue* element = RValue_ArrayLValue(this, index);
    GC_PushRoot(Kind() == VALUE_ARRAY && arr ? arr->holder : nullptr);
    return element;
}

RValue* RValue_ArrayElementPtr(const RValue* value, int32_t index)
{
    if (value->Kind() == VALUE_UNSET) {
        Runtime_Error("ARRAY argument is unset");
        return nullptr;
    }
    if (value->Kind() != VALUE_ARRAY || !value->arr || index < 0 || index >= value->arr->length)
        return nullptr;
    return &value->arr->items[index];
}

bool RValue_GetFromSlot(RValue* out, RValue* slot, ZZObjectBase* self, int32_t index, bool writeMode, bool grow)
{
    if (index == INDEX_WHOLE_VALUE) {
        StampOwner(slot);
        RValue_GetSlotValue(out, slot, self, INDEX_WHOLE_VALUE);
        return true;
    }
    if (slot->Kind() != VALUE_ARRAY) {
        if (!writeMode) {
            if (!RValue_HoldsAccessor(slot))
                Runtime_Error("trying to index a variable which is not an array");
            RValue_GetSlotValue(out, slot, self, index);
            return true;
        }
        ReplaceWithNewArray(slot, WriteContainer(self));
    }
    RefArray* array = slot->Kind() == VALUE_ARRAY ? slot->arr : nullptr;
    if (array && array->owner == 0)
        array->owner = g_ArrayCurrentOwner;
    if (array && index >= 0 && writeMode && grow) {
        GrowFor(array, index, nullptr);
        if (g_ArrayRefCounting && array->owner != g_ArrayCurrentOwner)
            array = CopyOnWrite(slot, array, WriteContainer(self));
    }
    if (array && index >= 0 && index < array->length) {
        RValue* element = &array->items[index];
        if (!writeMode) {
            RValue_GetSlotValue(out, element, self, INDEX_WHOLE_VALUE);
            return true;
        }
        if (element->Kind() != VALUE_ARRAY)
            ReplaceWithNewArray(element, array->holder);
        RValue_Free(out);
        out->ptr = element;
        out->flags = 0;
        out->kind = VALUE_PTR;
        return true;
    }
    FillIndexError(index, array ? array->length : 0);
    *out = 0.0;
    return false;
}

bool RValue_SetToSlotInGeneral(RValue* slot, const RValue* value, ZZObjectBase* self, int32_t index)
{
    if (index == INDEX_WHOLE_VALUE || RValue_HoldsAccessor(slot)) {
        RValue_SetSlotValue(slot, value, self, index);
        return true;
    }
    RefArray* array = slot->Kind() == VALUE_ARRAY ? slot->arr : nullptr;
    if (!array)
        array = ReplaceWithNewArray(slot, WriteContainer(self));
    else if (SharedWithOtherCode(array))
        array = CopyOnWrite(slot, array, WriteContainer(self));
    return array && StoreElement(array, value, self, index);
}

bool Array_SetElement(RValue* arrayValue, const RValue* value, ZZObjectBase* self, int32_t index)
{
    if (arrayValue->Kind() != VALUE_ARRAY || !arrayValue->arr)
        return false;
    return StoreElement(arrayValue->arr, value, self, index);
}

