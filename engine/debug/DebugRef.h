// Debug references: small records that say where a value lives (a variable of an instance or struct, an element
// of an array, a member of a struct reached through another reference) and read or write it on demand. Scripts
// make them with ref_create; the overlay's controls read and write through them every frame they are drawn.
//
// A reference is a script value of kind ref with the ref type 0x4000002 ("dbgref"); its low 32 bits index the
// table. Records are never removed, so an index stays valid for the whole process; the objects they point at are
// held weakly (a CWeakRef kept alive and registered with its target), so a collected target reads as failing.
// Main thread only.
#pragma once

#include <cstdint>

class CWeakRef;
struct RValue;

constexpr int32_t kRefTypeDebugRef = 0x4000002;

struct DebugRef {
    DebugRef* parent;   // the reference whose value this one looks into
    DebugRef* indexRef; // a reference whose value, read as a 32-bit integer, is the index
    CWeakRef* target;   // only without a parent
    int32_t variable;
    int32_t index;      // INDEX_WHOLE_VALUE for the whole value
    char* name;         // owned; the default label of controls, the key of copy and paste
};

// Makes and adds a reference to a target's variable; the target is held weakly and kept alive for the process.
int32_t DebugRef_MakeVariable(class ZZObjectBase* target, int32_t variable, int32_t index, DebugRef* indexRef,
                              const char* name);
// The record at the index; null outside the table.
DebugRef* DebugRef_At(int32_t index);
int32_t DebugRef_Count();
int32_t DebugRef_Capacity();
// The value of a reference; false when the target is gone, a parent or index reference cannot be read, or the
// parent's value is not of the kind needed.
bool DebugRef_Get(const DebugRef* ref, RValue* out);
// Writes by the same road; false when it cannot be followed.
bool DebugRef_Set(const DebugRef* ref, const RValue* value);
// The table index of a debug reference value, -1 for any other value.
int32_t DebugRef_IndexOf(const RValue* value);

// ref_create's row of the graphics built-ins.
void F_RefCreate(RValue& result, class ZZObjectBase* self, class ZZObjectBase* other, int argc, RValue* args);
