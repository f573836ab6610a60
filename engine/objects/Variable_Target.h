// The Variable_* family: variable access through targets - the instances, structs and the global object a target
// number or value names, read and written with the access on one object (core/Variable_Access.h).
//
// Targets: -1 self, -2 other, -3 all active instances of the current room, -4 none, -5 global, 0 to 99999 an
// object index (its active instances and those of its descendants), 100000 and above an instance id. An
// instance looked up by id is gone when destroyed or inactive (flags 0x100001). A target that named no instance
// sets the not-found flag. Reports go through Runtime_Error. Main thread only.
#pragma once

#include <cstdint>

class ZZObjectBase;
struct RValue;

// --- reading
// Targets -3, object indices and instance ids; any other target finds nothing. Sets the not-found flag when
// nothing matched.
bool Variable_GetOnTarget(int32_t target, int32_t id, int32_t index, RValue* out, bool create);
// As Variable_GetOnTarget, also for -5 (the global object) and -4 (out undefined); an instance id that names no
// live instance succeeds and leaves out alone. A failure reports, by precedence:
//   "Variable Index [%d] out of range [%d] - %d.%d(%d,%d)"  index, length, target, id, id, array index
//   "Unable to find any instance for object index '%d' name '%s'"  target, its object's name
//   "Variable Get %d (%d, %d)"  target (-1 shown as the object index of the current self when it is an instance),
//                               id, array index
bool Variable_GetOnTargetChecked(int32_t target, int32_t id, int32_t index, RValue* out, bool create);
// Variable_GetOnTarget with the reports of Variable_GetOnTargetChecked.
bool Variable_ReportGetError(int32_t target, int32_t id, int32_t index, RValue* out);
// Reads through a value: a number-like target (number, int32, int64, bool, ref) is read with the reports, -1
// meaning self and -2 other, and the answer is 0; an object value answers Variable_GetFromObject's result
// (1 or 0) with no report; any other value answers its kind word and reads nothing.
uint32_t Variable_GetViaValue(const RValue* target, int32_t id, int32_t index, RValue* out, ZZObjectBase* self,
                              ZZObjectBase* other);
// An object value reads with Variable_GetFromObject and reports a failure (the index text, the instance text, or
// "Unable to get variable %s from object %p\n"); any other value is made a target number for
// Variable_GetOnTargetChecked.
bool Variable_GetViaValueChecked(const RValue* target, int32_t id, int32_t index, RValue* out, bool create);

// --- writing (ZZObjectBase::SetVariable writes one object)
// -3 every active instance of the room (false without a room); an object index every active instance of it and
// of its descendants; an instance id the live instance. Nothing found reports "Unable to find any instance for
// object index '%d'" (with " name '%s'" for an object index). Other negative targets: false.
bool Variable_SetOnTarget(int32_t target, int32_t id, int32_t index, const RValue* value);
// Number-like values as a target number; object values through ZZObjectBase::SetVariable; others false.
bool Variable_SetViaValue(const RValue* target, int32_t id, int32_t index, const RValue* value);
// The own variable of each instance the target names, made when absent: no built-in variables, no managed-object
// checks, nothing reported. True for -3, object indices and instance ids whatever they found.
bool Variable_SetOnTargetDirect(int32_t target, int32_t id, int32_t index, const RValue* value);
bool Variable_SetViaValueDirect(const RValue* target, int32_t id, int32_t index, const RValue* value);

// --- errors
// The owner's name in error texts: the first instance of the target (-6 and -8 mean global for a global id,
// else self) gives its object type's name; an accessor "accessor", a method "function", another object its class
// name without "tsl_Script_" ("___struct___" gives "struct"). "<unknown_object>", with the not-found flag set,
// when nothing is found.
const char* Variable_OwnerNameForError(ZZObjectBase* object, ZZObjectBase* other, int32_t target, int32_t id);
bool Variable_NotFound();
void Variable_ClearNotFound();
