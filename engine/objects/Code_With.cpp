/*
 * Gathers the instances a target names and steps self and other through them. WithList_Begin saves
 * both, sets up the first pass and answers the number of passes, 0 or -1; WithList_Next moves self
 * on until it returns false; WithList_End puts both back. Gathered instances are walked from last
 * to first, so what is added last is visited first.
 */
#include "objects/Code_With.h"

#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "objects/Instance_Lists.h"
#include "script/Script_Error.h"

#include <algorithm>
#include <vector>

namespace {

void WithList_Free(WithList* list);

// Targets that name no instances: their answer to Begin.
struct EmptyTarget {
    int32_t target;
    int32_t result;
};

// -8 answers 0 and the others -1, the answer also given for an undefined target and for -3 without
// a room.
const EmptyTarget kEmptyTargets[] = {{-4, -1}, {-5, -1}, {-7, -1}, {-8, 0}};

// The instances a target gathers, each once: adding one that is already in moves it to the end. An object's
// and a room's own lists name each instance once, so they are taken without the search; only the few pending
// instances are looked for.
class OrderedSet {
public:
    void AddUnique(CInstance* instance) { m_items.push_back(instance); }
    void Add(CInstance* instance)
    {
        // With a, b and c held, adding a gives b, c, a.
        auto at = std::find(m_items.begin(), m_items.end(), instance);
        if (at != m_items.end())
            m_items.erase(at);
        m_items.push_back(instance);
    }
    const std::vector<CInstance*>& Items() const { return m_items; }

private:
    std::vector<CInstance*> m_items;
};

void AddMatching(OrderedSet& set, const std::vector<CInstance*>& pending, int32_t objectIndex)
{
    for (CInstance* instance : pending) {
        if (instance->IsActive() && Object_IsOrDescendsFrom(instance->m_pObject, objectIndex))
            set.Add(instance);
    }
}

OrderedSet ObjectInstances(const CObject& object)
{
    OrderedSet set;
    for (CObjectInstanceNode* node = object.m_descendantInstances.m_pHead; node; node = node->m_pNext) {
        if (node->m_pInstance->IsActive())
            set.AddUnique(node->m_pInstance);
    }
    // Pending instances are added after the object's own list, so they are visited before the rest
    // of it; one found in several places is kept once.
    AddMatching(set, ChangedObjectList_Items(), object.m_index);
    AddMatching(set, ActivationChangeSet_Items(), object.m_index);
    return set;
}

OrderedSet RoomInstances(const CRoomInstances& room)
{
    OrderedSet set;
    for (CInstance* instance = room.m_Active.m_pFirst; instance; instance = instance->m_pNext) {
        if (instance->IsActive())
            set.AddUnique(instance);
    }
    return set;
}

// Makes the array [null, gathered...] and the last gathered self; returns how many there are.
int32_t TakeInstances(WithList* list, const OrderedSet& set, ZZObjectBase** self, ZZObjectBase** other)
{
    const std::vector<CInstance*>& items = set.Items();
    if (items.empty())
        return 0;
    uint64_t bytes = sizeof(ZZObjectBase*) * (items.size() + 1);
    list->instances = static_cast<ZZObjectBase**>(MemoryManager::Alloc(bytes, __FILE__, __LINE__, false));
    if (!list->instances)
        return 0;
    list->instances[0] = nullptr;
    std::copy(items.begin(), items.end(), list->instances + 1);
    // With a, b and c gathered the array is null, a, b, c and the cursor starts on c;
    // WithList_Next then gives b and a and stops at the null.
    list->cursor = list->instances + items.size();
    *self = *list->cursor;
    *other = list->savedSelf;
    return int32_t(items.size());
}

int32_t OnePass(ZZObjectBase* newSelf, ZZObjectBase** self, ZZObjectBase** other, const WithList* list)
{
    *self = newSelf;
    *other = list->savedSelf;
    // No array is made on this path, so the first WithList_Next returns false.
    return 1;
}

int32_t BeginNumber(WithList* list, int32_t v, ZZObjectBase** self, ZZObjectBase** other)
{
    // -9 is handled as -4 and so answers -1.
    if (v == -9)
        v = -4;
    for (const EmptyTarget& empty : kEmptyTargets) {
        if (v == empty.target)
            return empty.result;
    }
    if (v == -1 || v == -6)
        return OnePass(list->savedSelf, self, other, list);
    if (v == -2)
        return OnePass(list->savedOther, self, other, list);
    if (v == -3) {
        const CRoomInstances* room = Instance_CurrentRoom();
        return room ? TakeInstances(list, RoomInstances(*room), self, other) : -1;
    }
    if (v < 0)
        return 0;
    // Numbers below INSTANCE_FIRST_ID are object indices and take in instances of descendants too;
    // from there up, a number is the id of one instance.
    if (v < INSTANCE_FIRST_ID) {
        const CObject* object = Object_FindByIndex(v);
        return object ? TakeInstances(list, ObjectInstances(*object), self, other) : 0;
    }
    CInstance* instance = Instance_FindById(v);
    return instance && instance->IsActive() ? OnePass(instance, self, other, list) : 0;
}

} // namespace

WithList::~WithList()
{
    WithList_Free(this);
}

int32_t WithList_Begin(WithList* list, ZZObjectBase** self, ZZObjectBase** other, const RValue* target)
{
    // Saved first, because the passes set up below read savedSelf and savedOther. The list's array
    // must be null or left from an earlier Begin, as it is freed next.
    list->savedSelf = *self;
    list->savedOther = *other;
    WithList_Free(list);
    switch (target->Kind()) {
    case VALUE_NUMBER:
    case VALUE_STRING:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
    case VALUE_REF:
        return BeginNumber(list, RValue_ToInt32(target), self, other);
    case VALUE_UNDEFINED:
        return -1;
    case VALUE_OBJECT:
        return target->obj ? OnePass(target->obj, self, other, list) : 0;
    default:
        Runtime_Error("invalid with reference");
        return 0;
    }
}

bool WithList_Next(WithList* list, ZZObjectBase** self)
{
    // The second test keeps another call after the end from moving the cursor in front of the
    // array.
    if (!list->instances || list->cursor == list->instances)
        return false;
    --list->cursor;
    if (!*list->cursor)
        return false;
    *self = *list->cursor;
    return true;
}

void WithList_End(WithList* list, ZZObjectBase** self, ZZObjectBase** other)
{
    WithList_Free(list);
    *self = list->savedSelf;
    *other = list->savedOther;
}

namespace {

// Frees the instance array only.
void WithList_Free(WithList* list)
{
    MemoryManager::Free(list->instances);
    // With this null, WithList_Next reports the end and the destructor does not free the array a
    // second time.
    list->instances = nullptr;
    list->cursor = nullptr;
}

} // namespace
