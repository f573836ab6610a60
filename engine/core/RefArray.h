// Array records: a script array is a garbage-collected holder (GCArrayThing, object kind 5) that owns one
// record of RValue elements; an array value points at the record, and the record points back at its holder.
//
// Reference counting (and with it copy-on-write) is on only when the game's options ask for it: then every
// value that holds an array counts one reference, and the record remembers the owner id of the code that first
// wrote it. Arrays belong to the main thread.
#pragma once

#include "core/RValue.h"
#include "core/ZZObjectBase.h"

#include <cstdint>

class GCArrayThing;

enum RefArrayFlags : int32_t {
    ARRAY_IMMUTABLE = 1,
    ARRAY_GROWABLE = 2, // capacity grows by 3/2 instead of to the exact length
};

struct RefArray {
    GCArrayThing* holder;
    RValue* items; // capacity values; null while the capacity is 0
    int64_t owner; // copy-on-write owner id, 0 for none yet
    int32_t refCount;
    int32_t flags;
    int32_t length;
    int32_t capacity;

    // Appends a copy of the value (the capacity becomes exactly the new length when short).
    void Append(const RValue* value);
};

class GCArrayThing final : public ZZObjectBase {
public:
    GCArrayThing(); // registered, without a record yet
    // Frees every element, the element storage and the record.
    ~GCArrayThing() override;

    void Mark(uint32_t* markBits, int32_t capacity) override;
    void Free(bool keepMap) override;
    // Strings and arrays among the elements are handed back to the main thread; the holder then waits for the
    // collector thread to delete it.
    void FreeOnGCThread(bool keepMap, GCHandOver* handOver) override;

    RefArray* m_pArray = nullptr;
};

// A new holder and an empty record (with reference counting on: count 1).
RefArray* Array_Create();
// Appends a copy to the array a value holds; nothing when the value holds none.
void Array_AppendValue(RValue* arrayValue, const RValue* value);
// The result (expected undefined, as built-in results are) becomes a new array of the n numbers.
void Array_FromReals(RValue* result, int32_t n, ...);

// The options flag that turns reference counting and copy-on-write on.
void Array_SetRefCounting(bool on);
bool Array_RefCounting();
// The owner id of the code that is running, for copy-on-write.
void Array_SetCurrentOwner(int64_t owner);
int64_t Array_GetCurrentOwner();
