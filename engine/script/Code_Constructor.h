// Constructors and static structs of compiled code.
//
// A compiled constructor fetches its static struct once (Script_GetStaticStruct with the id of its own name
// record), names it and the new struct after itself on its first construction (Struct_SetClassName), then calls
// Constructor_Enter, which refuses a call that does not come through new and makes the static struct the new
// struct's prototype. new and script_execute set the pending-new counter to 1 around the call they make.
// Static structs are kept alive until the game ends. Main thread only.
#pragma once

#include <cstdint>

class ZZObjectBase;

// The pending-new counter: its value before a change, so that the caller can restore it.
int32_t Constructor_GetPendingNew();
void Constructor_SetPendingNew(int32_t count);
// new and script_execute let one constructor run for the call they make: the counter is 1 for a C++ scope and
// the caller's count comes back however the scope is left.
class PendingNewScope {
public:
    PendingNewScope() : m_saved(Constructor_GetPendingNew()) { Constructor_SetPendingNew(1); }
    ~PendingNewScope() { Constructor_SetPendingNew(m_saved); }
    PendingNewScope(const PendingNewScope&) = delete;
    PendingNewScope& operator=(const PendingNewScope&) = delete;

private:
    int32_t m_saved;
};
// Takes one from the counter; at 0 raises "calling a constructor directly - constructors should only be called
// using new\n". Then self's prototype becomes the static struct.
void Constructor_Enter(ZZObjectBase* self, ZZObjectBase* staticStruct);
// Sets the class name once: later calls change nothing.
void Struct_SetClassName(ZZObjectBase* object, const char* name);

// The static struct of a function id: null below 100000; for 100000 + n the static struct of script n (class name
// the script's name), else of the code block whose code index is n (class name the block's name), made on first
// use; null when neither exists. An id keeps its struct until the game ends.
ZZObjectBase* Script_GetStaticStruct(int64_t id);
