// The value and variable instructions: pushes, stores, discarding, dup and swap, conversion, arithmetic and
// comparison, on the interpreter's typed stack.
#include "core/Code_Variable.h"
#include "core/GC.h"
#include "core/JS_Convert.h"
#include "core/JS_Object.h"
#include "core/Math_Util.h"
#include "core/MemoryManager.h"
#include "core/Property.h"
#include "core/RValue_Compare.h"
#include "core/RefArray.h"
#include "core/Variable_Access.h"
#include "core/Variable_BuiltIn.h"
#include "core/ZZObjectBase.h"
#include "script/Code_Constructor.h"
#include "script/Code_Function.h"
#include "script/Code_Main.h"
#include "script/Function_Internals.h"
#include "script/Instance_Target.h"
#include "script/Script_Error.h"
#include "script/Variable_Global.h"
#include "script/VM_Internal.h"
#include "script/VM_Verify.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

RValue Undefined()
{
    RValue value;
    RValue_InitUndefined(&value);
    return value;
}

// Unset is not the same as undefined here: PushVariable reports an unset result as a variable that
// was not set, while undefined is an ordinary value that can be pushed and stored.
RValue Unset()
{
    RValue value;
    RValue_InitUnset(&value);
    return value;
}

// A string slot on the stack holds the record's pointer itself, so pushed text needs a record of
// its own. Whoever takes the slot off gives that record back through ReleaseRecord or moves it
// into a value.
RefString* NewRecord(const char* text)
{
    auto* record = static_cast<RefString*>(MemoryManager::Alloc(sizeof(RefString), __FILE__, __LINE__, true));
    RefString_InitCopy(record, text);
    return record;
}

// Goes through c_str, so the text ends at its first zero byte even when the std::string is longer.
RefString* NewRecord(const std::string& text)
{
    return NewRecord(text.c_str());
}

// Wraps the bare pointer in a temporary string value so that RValue_Free does the release by the
// same rules as for any other string. A null record, which a string slot may hold, needs nothing.
void ReleaseRecord(RefString* record)
{
    if (!record)
        return;
    RValue value;
    value.str = record;
    value.flags = 0;
    value.kind = VALUE_STRING;
    RValue_Free(&value);
}

// What a stack slot of the type holds is given back: a string's record, a whole value's reference.
void ReleaseOperand(uint32_t type, const uint8_t* p)
{
    // Types other than these two are left alone: a number's slot owns nothing, so calling this on
    // it does no harm. The slot's bytes stay as they were, so the caller has to move past them and
    // not release them again.
    if (type == OPTYPE_S) {
        ReleaseRecord(VM_Read<RefString*>(p));
    }
    else if (type == OPTYPE_V) {
        RValue value;
        VM_LoadValue(&value, p);
        RValue_Free(&value);
    }
}

// A real toward zero as an int32 (wrapping past its range; NaN gives 0), never the undefined cast.
int32_t Truncate32(double d)
{
    // Converts to int64 first and keeps the low 32 bits: -1.9 gives -1, and 3000000000.0 gives
    // 3000000000 - 4294967296 = -1294967296.
    return int32_t(uint32_t(uint64_t(Math_TruncateToInt64(d))));
}

void VM_ThrowReferenceErrorF(const char* format, ...) __attribute__((format(printf, 1, 2)));
void VM_ThrowReferenceErrorF(const char* format, ...)
{
    // A text longer than the buffer is cut at 1023 characters; vsnprintf still ends it with a zero
    // byte.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    VM_ThrowReferenceError(text);
}

const char* TextOf(const RefString* record)
{
    // The result is never null, so callers can measure it, compare it or look at its first byte
    // without a check. A null record and a record with null text both read as the empty text.
    return record && record->text ? record->text : "";
}

// A string value that takes over the record's reference (a null record becomes an empty string).
void StringValue(RValue* out, RefString* record)
{
    if (!record) {
        RValue_InitString(out, "");
        return;
    }
    out->str = record;
    out->flags = 0;
    out->kind = VALUE_STRING;
}

} // namespace

// For .s and .v the slot's reference moves into out without being counted again, so the caller
// steps over the slot and must not release it as well. An int32 becomes a real (7 gives 7.0) while
// an int64 keeps its kind, and a type without a case gives undefined so that out is set on every
// path.
void VM_RawToValue(uint32_t type, const uint8_t* p, RValue* out)
{
    switch (type) {
    case OPTYPE_D:
        RValue_InitReal(out, VM_Read<double>(p));
        return;
    case OPTYPE_F:
        RValue_InitReal(out, double(VM_Read<float>(p)));
        return;
    case OPTYPE_I:
        RValue_InitReal(out, double(VM_Read<int32_t>(p)));
        return;
    case OPTYPE_L:
        RValue_InitInt64(out, VM_Read<int64_t>(p));
        return;
    case OPTYPE_B:
        RValue_InitBool(out, VM_Read<int32_t>(p) != 0);
        return;
    case OPTYPE_V:
        VM_LoadValue(out, p);
        return;
    case OPTYPE_S:
    case OPTYPE_DS:
        StringValue(out, VM_Read<RefString*>(p));
        return;
    default:
        RValue_InitUndefined(out);
        return;
    }
}

// --- string conversions of the instructions: on failure set *failed and, with raise, report
// "unable to convert string \"%s\" to bool" (float, int64) through Runtime_Error.

namespace {

bool VM_StringToBool(const char* text, bool raise, bool* failed)
{
    // The flag is set before the error is raised, and a failure returns false whatever the parse
    // left in truth. Without raise, the flag is the only sign of a failure.
    bool truth = false;
    *failed = !String_ParseBool(text ? text : "", &truth);
    if (*failed && raise)
        Runtime_Error("unable to convert string \"%s\" to bool", text ? text : "");
    return *failed ? false : truth;
}

double VM_StringToReal(const char* text, bool raise, bool* failed)
{
    // Returns whatever the parse left in number, so a caller must look at *failed to tell a parsed
    // 0 from a text that is no number.
    double number = 0.0;
    *failed = !String_ParseReal(text ? text : "", &number);
    if (*failed && raise)
        Runtime_Error("unable to convert string \"%s\" to float", text ? text : "");
    return number;
}

int64_t VM_StringToInt64(const char* text, bool raise, bool* failed)
{
    // Parses straight to int64 and not by way of a real, so large whole numbers keep their low
    // digits.
    int64_t number = 0;
    *failed = !String_ParseInt64(text ? text : "", &number);
    if (*failed && raise)
        Runtime_Error("unable to convert string \"%s\" to int64", text ? text : "");
    return number;
}

} // namespace

namespace {

// ====================================================================================================== pushes

uint8_t* PushValue(uint8_t* sp, const RValue* value)
{
    // The stack grows toward lower addresses and a whole value takes 16 bytes. The caller must
    // have asked VM_NeedRoom for them or have just taken at least as many off. The value's
    // reference now belongs to the stack, so the caller must not free it.
    sp -= 16;
    VM_StoreValue(sp, value);
    return sp;
}

// The decoded variable reference of a push or pop.
struct VarRef {
    // The low bits of the operand, or -1 when the instruction has no operand.
    int32_t id;
    int32_t index; // INDEX_WHOLE_VALUE: the whole value
    // Negative numbers pick the special cases of ReadByScope and StoreByScope, such as -1 for self
    // and -2 for other. Numbers from 0 up go to the target hooks.
    int32_t scope;
    // On a read this lets a missing or non-array variable become an array; ReadLocal shows it for
    // locals.
    bool create;
};

// Pops the array index and the scope the reference asks for; false when the stack holds too little.
bool DecodeRef(uint32_t word, uint32_t ref, bool hasRef, uint8_t** sp, VMContext* c, VarRef* out)
{
    // Without an operand the fields keep these first settings, with the scope taken from the word,
    // and nothing is popped.
    out->id = hasRef ? int32_t(ref & kVarRefIdBits) : -1;
    out->create = hasRef && (ref & kVarRefCreate);
    out->index = INDEX_WHOLE_VALUE;
    out->scope = Opcode_Operand16(word);
    if (!hasRef)
        return true;
    bool popIndex = Opcode_RefTakesIndex(ref);
    bool popScope = !(ref & kVarRefScopeInWord);
    // The index and the scope are checked together before either is popped, so a stack that holds
    // too little is left with its pointer where it was.
    if (!VM_NeedHeld(c, *sp, (popIndex ? 4 : 0) + (popScope ? 4 : 0)))
        return false;
    // The index lies above the scope, so it has to come off first. With both present the scope is
    // read at sp + 4 of the original stack.
    if (popIndex) {
        out->index = VM_Read<int32_t>(*sp);
        *sp += 4;
    }
    if (popScope) {
        out->scope = VM_Read<int32_t>(*sp);
        *sp += 4;
    }
    // Added as unsigned numbers so that an odd scope off the stack wraps instead of overflowing a
    // signed int.
    if (ref & kVarRefInstanceScope)
        out->scope = int32_t(uint32_t(out->scope) + kInstanceScopeBase);
    return true;
}

const char* NameOfVariable(int32_t id)
{
    return Variable_GetName(id);
}

// The owner's name in the texts of missing variables.
const char* OwnerName(VMContext* c, int32_t scope, int32_t id)
{
    // Scope -2 is the one case where the text names other; the remaining scopes name self, even
    // when the variable was looked for elsewhere. The fixed text stands in when no hook is
    // installed.
    ZZObjectBase* object = scope == -2 ? c->other : c->self;
    const VMHooks& hooks = VM_Hooks();
    return hooks.ownerName ? hooks.ownerName(object, c->other, scope, id) : "<unknown_object>";
}

bool ReadFromObject(ZZObjectBase* object, const VarRef& r, RValue* out)
{
    // A null object counts as a read that worked and leaves out alone. PushVariable starts out as
    // unset, so the script then gets the text about a variable not set before reading, not the one
    // for a failed get.
    if (!object)
        return true;
    return Variable_GetFromObject(object, r.id, r.index, out, r.create);
}

bool ReadOnTarget(int32_t target, const VarRef& r, RValue* out)
{
    // With no hook installed the read fails, and PushVariable turns that into an error through
    // ReportFailedRead.
    const VMHooks& hooks = VM_Hooks();
    return hooks.getOnTarget && hooks.getOnTarget(target, r.id, r.index, out, r.create);
}

bool ReadLocal(VMContext* c, const VarRef& r, RValue* out)
{
    // Looked up without making it: a read of a local that does not exist fails here instead of
    // leaving a new one behind.
    RValue* slot = VM_OwnLocal(c, r.id, false);
    if (!slot)
        return false;
    // A reference that asks for creation is about to be used as an array, so a local of another
    // kind is replaced by an empty array before it is read.
    if (r.create && slot->Kind() != VALUE_ARRAY)
        Variable_MakeEmptyArray(c->locals, slot);
    return RValue_GetFromSlot(out, slot, c->locals, r.index, false, false);
}

bool ReadBuiltinOrGlobal(VMContext* c, const VarRef& r, RValue* out)
{
    // The id ranges are tried in this order: ids of globals first, then everything outside the
    // built-in range as self's own variable, and what is left as a built-in. StoreBuiltinOrGlobal
    // splits the ids by the same tests, so a change belongs in both.
    if (Variable_IsGlobalId(r.id))
        return Variable_Global_Get(r.id, r.index, out, r.create);
    if (r.id < Variable_BuiltIn_FirstGlobalId() || r.id >= VARIABLE_ID_BUILTIN_LIMIT)
        return ReadFromObject(c->self, r, out);
    return Variable_BuiltIn_Get(c->self, r.id, r.index, out);
}

bool ReadArgument(VMContext* c, const VarRef& r, RValue* out)
{
    // The id just after first is the argument array, whose index picks the argument; later ids
    // name one argument each. If first were 100, id 101 with index 3 and id 105 would both give
    // argument 3, but for id 105 the index picks an element inside it.
    int32_t first = Variable_BuiltIn_FirstGlobalId();
    int32_t number = r.id == first + 1 ? r.index : r.id - first - 2;
    int32_t index = r.id == first + 1 ? INDEX_WHOLE_VALUE : r.index;
    // An argument the caller did not pass reads as undefined and counts as a successful read,
    // whereas StoreArgument refuses the same number.
    if (number < 0 || number >= c->argCount) {
        *out = Undefined();
        return true;
    }
    return RValue_GetFromSlot(out, &c->args[number], c->self, index, false, false);
}

// Reports a bad target of scopes -9 and -10; true when the read should stop (the error was raised).
bool BadTarget(VMContext* c, const RValue& target, const VarRef& r, RValue* out)
{
    // When bad references are ignored the script goes on with undefined as the result of the read.
    if (VM_BadRefsIgnored()) {
        *out = Undefined();
        return true;
    }
    // The text is the same both ways; the kind of error differs, a reference error for an unset
    // target and a runtime error for the others.
    if (target.Kind() == VALUE_UNSET)
        VM_ThrowReferenceErrorF("Variable %s.%s(%d, %d) cannot be resolved.", "<unknown_object>",
                                NameOfVariable(r.id), r.id, r.index);
    else
        Runtime_Error("Variable %s.%s(%d, %d) cannot be resolved.", "<unknown_object>", NameOfVariable(r.id), r.id,
                      r.index);
    return true;
}

// Scope -9: the target value decides what is read.
bool ReadViaValue(VMContext* c, RValue& target, const VarRef& r, RValue* out, bool* stop)
{
    // Setting *stop tells PushVariable that the outcome is settled, by an error raised here or by
    // an ignored bad target, so it pushes out and adds no report of its own.
    switch (target.Kind()) {
    case VALUE_STRING:
        Runtime_Error("Unable to use string \"%s\" as struct", TextOf(target.str));
        *stop = true;
        return false;
    case VALUE_PTR:
    case VALUE_OBJECT: {
        ZZObjectBase* object = nullptr;
        // Success may still come with a null object; ReadFromObject then leaves out unset.
        if (VM_TargetObject(target, &object))
            return ReadFromObject(object, r, out);
        *stop = BadTarget(c, target, r, out);
        return true;
    }
    case VALUE_UNDEFINED:
    case VALUE_UNSET:
        *stop = BadTarget(c, target, r, out);
        return true;
    default: {
        // The remaining kinds are read as a number, and the first instance found for that number
        // is the one read, with self and other given to resolve special numbers.
        int32_t number = RValue_ToInt32(&target);
        ZZObjectBase* instance = Instance_GetFirst(c->self, c->other, number);
        if (!instance) {
            Runtime_Error("Unable to find instance for object index %d", number);
            *stop = true;
            return false;
        }
        return ReadFromObject(instance, r, out);
    }
    }
}

// Scope -10: an array read by number, an object's property by name.
bool ReadViaKey(VMContext* c, RValue& target, RValue& key, const VarRef& r, RValue* out, bool* stop)
{
    // The key is cut toward zero to an element number, so 2.9 reads element 2.
    if (target.Kind() == VALUE_ARRAY)
        return RValue_GetFromSlot(out, &target, c->self, Truncate32(RValue_ToReal(&key)), false, false);
    ZZObjectBase* object = nullptr;
    // A target that is no object is handled by its value alone; the key plays no part in that
    // read.
    if (!VM_TargetObject(target, &object))
        return ReadViaValue(c, target, r, out, stop);
    if (!object)
        return true;
    RValue name = Undefined();
    JS_ToString(&name, &key);
    JS_Get(object, out, name.Kind() == VALUE_STRING ? TextOf(name.str) : "");
    RValue_Free(&name);
    // A property that does not exist reads as undefined. Left unset, it would make PushVariable
    // raise an error.
    if (out->Kind() == VALUE_UNSET)
        *out = Undefined();
    return true;
}

// A value of a read: the failed-read texts by precedence.
void ReportFailedRead(VMContext* c, const VarRef& r)
{
    // PushVariable clears the flag before the read, so a pending index error belongs to this read.
    // It is looked at first because it carries the most exact cause: the index used and the length
    // it missed.
    if (g_ArrayIndexError.pending) {
        VM_Error(c, "Push :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)",
                 g_ArrayIndexError.index, g_ArrayIndexError.length, r.scope, NameOfVariable(r.id), r.id, r.index);
        return;
    }
    if (VM_Hooks().notFound && VM_Hooks().notFound()) {
        VM_Error(c, "Unable to find any instance for object index '%d' name '%s'", r.scope,
                 OwnerName(c, r.scope, r.id));
        return;
    }
    // For self on an instance the text shows the instance's id in place of the -1; other scopes
    // are shown as they are.
    bool instance = c->self && c->self->m_kind == OBJECT_KIND_INSTANCE;
    int32_t shown = r.scope == -1 && instance ? ZZObjectBase_InstanceId(c->self) : r.scope;
    VM_Error(c, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", shown, NameOfVariable(r.id), r.id, r.index);
}

// The value an argument scope names (id: depth in bits 8-15, index in bits 0-7). Depth 0: the running call's
// argument. Depth d: the locals' outer link followed d times, then the object in its slot 0, then the object in that
// one's slot 1 (the holder), whose slot index holds the value (made when a write asks). Null when a link or the
// value is missing.
RValue* ArgumentScopeSlot(VMContext* c, int32_t id, bool make, ZZObjectBase** holder = nullptr)
{
    // An id of 0x0203 gives depth 2 and index 3: the outer link is followed twice, then the
    // objects in slot 0 and slot 1, and slot 3 of the last one is the value.
    const int32_t depth = (id >> 8) & 0xFF, index = id & 0xFF;
    // The mask keeps the index between 0 and 255, so only the upper bound needs a test. This path
    // leaves *holder as it was, which tells StoreByScope that no object holds the slot.
    if (depth == 0)
        return index < c->argCount ? &c->args[index] : nullptr;
    ZZObjectBase* at = c->locals;
    for (int32_t i = 0; i < depth && at; ++i)
        at = VM_LocalsOuter(at);
    // A missing slot or one without an object sets at to null, and the next round and the check
    // below carry that through.
    for (int32_t slot : {0, 1}) {
        RValue* held = at ? at->FindOwnVarSlot(slot) : nullptr;
        at = held && held->Kind() == VALUE_OBJECT ? held->obj : nullptr;
    }
    if (!at)
        return nullptr;
    if (holder)
        *holder = at;
    return make ? at->GetOrAddOwnVarSlot(index) : at->FindOwnVarSlot(index);
}

bool ReadByScope(VMContext* c, const VarRef& r, RValue* out, RValue* target, RValue* key, bool* stop)
{
    // A false result means the read failed and gets reported. True with out still unset means
    // nothing was found, which PushVariable reports with a different text, except for scope -14.
    switch (r.scope) {
    case -1:
        return ReadFromObject(c->self, r, out);
    case -2:
        return ReadFromObject(c->other, r, out);
    // No instance: the read always fails. VM_GuardedVariable turns scopes it must not let through
    // into this one.
    case -4:
        return false;
    case -5:
        return Variable_Global_Get(r.id, r.index, out, r.create);
    case -6:
        return ReadBuiltinOrGlobal(c, r, out);
    case -7:
        return ReadLocal(c, r, out);
    case -8:
        // Ids from VARIABLE_ID_SLOT up are tried as a local of the running call before self. A
        // local that holds unset does not hide self's variable.
        if (RValue* slot = r.id >= VARIABLE_ID_SLOT ? VM_OwnLocal(c, r.id, true) : nullptr) {
            if (RValue_GetFromSlot(out, slot, c->locals, r.index, false, false) && out->Kind() != VALUE_UNSET)
                return true;
            // Whatever the first attempt left is freed and out set back to unset, so that
            // ReadFromObject starts from the state the other cases have.
            RValue_Free(out);
            *out = Unset();
        }
        return ReadFromObject(c->self, r, out);
    case -9:
        return ReadViaValue(c, *target, r, out, stop);
    case -10:
        return ReadViaKey(c, *target, *key, r, out, stop);
    case -13: {
        RValue* slot = ArgumentScopeSlot(c, r.id, false);
        if (!slot)
            return false;
        // Copied, not moved, because the variable keeps its value while the stack gets one of its
        // own.
        RValue_Copy(out, slot);
        return true;
    }
    // Succeeds without finding anything; PushVariable leaves this scope out of its check for
    // unset, so the unset value itself goes on the stack.
    case -14:
        return true;
    case -15:
        return ReadArgument(c, r, out);
    case -16: {
        // A call without a static struct fails the read instead of falling back to another scope.
        ZZObjectBase* statics = VM_StaticStructOf(c);
        return statics && ReadFromObject(statics, r, out);
    }
    default:
        return ReadOnTarget(r.scope, r, out);
    }
}

// The values a variable instruction took off the stack: released however the instruction ends, also when a script
// error unwinds it.
struct TakenOperands {
    // All three start as undefined so that the destructor can free them even when the instruction
    // ended before filling them.
    RValue value = Undefined();
    RValue target = Undefined();
    RValue key = Undefined();
    TakenOperands() = default;
    // Copying is forbidden because two copies would release the same references twice.
    TakenOperands(const TakenOperands&) = delete;
    TakenOperands& operator=(const TakenOperands&) = delete;
    ~TakenOperands()
    {
        RValue_Free(&value);
        RValue_Free(&target);
        RValue_Free(&key);
    }
};

// Takes the reference's index, scope, target and key off the stack, reads by scope and pushes one
// whole value. The errors come after the push, so past the decoding the stack has the same shape
// whether the read worked or not.
uint8_t* PushVariable(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    bool hasRef = (word & kOpcodeHasOperand) != 0;
    VarRef r;
    if (!DecodeRef(word, hasRef ? VM_Read<uint32_t>(operand) : 0, hasRef, &sp, c, &r))
        return sp;
    TakenOperands taken;
    RValue &target = taken.target, &key = taken.key;
    // These scopes take a target off the top and, for -10, a key from beneath it. The freed 16
    // bytes hold the result, so only the other scopes ask for room.
    if (r.scope == -9 || r.scope == -10) {
        if (!VM_NeedHeld(c, sp, r.scope == -9 ? 16 : 32))
            return sp;
        VM_LoadValue(&target, sp);
        sp += 16;
        if (r.scope == -9)
            VM_UseElementRef(&target);
        else {
            VM_LoadValue(&key, sp);
            sp += 16;
        }
    }
    else
        sp = VM_NeedRoom(sp, c, 16);
    RValue out = Unset();
    // Both marks are cleared right before the read, otherwise an earlier instruction's failure
    // could be reported as this one's.
    g_ArrayIndexError.pending = false;
    if (VM_Hooks().clearNotFound)
        VM_Hooks().clearNotFound();
    bool stop = false;
    bool read = ReadByScope(c, r, &out, &target, &key, &stop);
    // From here on the stack owns the value. The code below still looks at the kind in out, but
    // must not free it.
    sp = PushValue(sp, &out);
    if (stop)
        return sp;
    if (!read) {
        ReportFailedRead(c, r);
        return sp;
    }
    // Unset here means the lookup went through but no value was there, such as a null object or a
    // name never stored.
    if (out.Kind() == VALUE_UNSET && r.scope != -14)
        VM_Error(c, "Variable %s.%s(%d, %d) not set before reading it.", OwnerName(c, r.scope, r.id),
                 NameOfVariable(r.id), r.id, r.index);
    return sp;
}

} // namespace

uint8_t* DoPush(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    // Asks for the widest slot, a whole value, once for all the types; narrower pushes use only
    // part of it.
    sp = VM_NeedRoom(sp, c, 16);
    switch (Opcode_Type1(word)) {
    case OPTYPE_D:
    case OPTYPE_L:
        // Copied as bytes, because the operand sits in the instruction stream and need not be
        // aligned for an 8-byte read.
        sp -= 8;
        std::memcpy(sp, operand, 8);
        return sp;
    case OPTYPE_F:
    case OPTYPE_I:
    case OPTYPE_B:
        sp -= 4;
        std::memcpy(sp, operand, 4);
        return sp;
    case OPTYPE_E:
        sp -= 4;
        // The number is in the instruction word itself, so no operand is read, and it goes on the
        // stack as an int32.
        VM_Write<int32_t>(sp, Opcode_Operand16(word));
        return sp;
    case OPTYPE_S:
    case OPTYPE_DS: {
        // The operand is an index and not text: .s looks it up among the game's strings, the other
        // type in the buffer's debug strings, where an index past the count gives no text.
        uint32_t index = VM_Read<uint32_t>(operand);
        const char* text = Opcode_Type1(word) == OPTYPE_S ? VM_String(index)
                           : index < uint32_t(c->buffer->m_debugStringCount) ? c->buffer->m_pDebugStrings[index]
                                                                               : nullptr;
        sp -= 8;
        // The script may release or hand on what it pushed, so it gets a new record and never the
        // table's text. Without text the slot is null, which reads as an empty string later on.
        VM_Write<RefString*>(sp, text ? NewRecord(text) : nullptr);
        return sp;
    }
    case OPTYPE_V:
        return PushVariable(word, sp, operand, c);
    default:
        return sp;
    }
}

namespace {

int32_t OperandId(const uint8_t* operand)
{
    // Removes the flag bits that share the operand with the id.
    return int32_t(VM_Read<uint32_t>(operand) & kVarRefIdBits);
}

// push.l and push.g: the variable's own slot, copied; unset (and the text raised with the operand's id) without one.
uint8_t* PushOwnSlot(RValue* slot, uint8_t* sp, const uint8_t* operand, VMContext* c, const char* unsetText)
{
    // The copy gives the stack a reference of its own. As in PushVariable, the value is pushed
    // before the error is raised, so a missing variable still leaves 16 bytes on the stack.
    int32_t id = OperandId(operand);
    RValue out = Unset();
    if (slot)
        RValue_Copy(&out, slot);
    sp = PushValue(VM_NeedRoom(sp, c, 16), &out);
    if (out.Kind() == VALUE_UNSET)
        VM_Error(c, unsetText, NameOfVariable(id), id);
    return sp;
}

} // namespace

uint8_t* DoPushLocal(uint32_t, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    // The lookup must not make the local, or reading a misspelt name would leave one behind.
    return PushOwnSlot(VM_OwnLocal(c, OperandId(operand), false), sp, operand, c,
                       "local variable %s(%d) not set before reading it.");
}

uint8_t* DoPushGlobal(uint32_t, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    // Without a global object the slot is null, and the read ends in the same error as a missing
    // variable.
    ZZObjectBase* global = GC_GetGlobalObject();
    return PushOwnSlot(global ? global->FindOwnVarSlot(OperandId(operand)) : nullptr, sp, operand, c,
                       "global variable name '%s' index (%d) not set before reading it.");
}

uint8_t* DoPushBuiltin(uint32_t, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    int32_t id = int32_t(VM_Read<uint32_t>(operand) & kVarRefIdBits);
    // Checked before the id is used for the lookup. This path pushes nothing, unlike the other
    // failed pushes above.
    if (id >= Variable_BuiltIn_Count()) {
        VM_Error(c, "DoPushBuiltin :: variable index is out of range %d max is %d", id, Variable_BuiltIn_Count());
        return sp;
    }
    RValue out = Undefined();
    // Built-in variables get self only when it is an instance; for a struct or another kind of
    // object the getter receives null.
    ZZObjectBase* self = c->self && c->self->m_kind == OBJECT_KIND_INSTANCE ? c->self : nullptr;
    Variable_BuiltIn_Get(self, id, INDEX_WHOLE_VALUE, &out);
    return PushValue(VM_NeedRoom(sp, c, 16), &out);
}

uint8_t* DoPushShort(uint32_t word, uint8_t* sp, const uint8_t*, VMContext* c)
{
    // The whole push fits in the instruction word: 4 bytes of room and a 16-bit number widened to
    // int32.
    sp = VM_NeedRoom(sp, c, 4) - 4;
    VM_Write<int32_t>(sp, Opcode_Operand16(word));
    return sp;
}

// ====================================================================================================== stores

namespace {

// The value a store takes, from a raw slot of the type: false for the types a store refuses.
bool TakeStored(uint32_t type, const uint8_t* p, RValue* out, bool int64Kept)
{
    // Int32 and bool go through VM_RawToValue, so a stored 5 becomes the real 5.0. An int64 stays
    // whole only with int64Kept; otherwise it becomes a real, which is exact up to 2^53 in size:
    // 9007199254740993 turns into 9007199254740992.
    switch (type) {
    case OPTYPE_D:
    case OPTYPE_I:
    case OPTYPE_B:
    case OPTYPE_V:
    case OPTYPE_S:
        VM_RawToValue(type, p, out);
        return true;
    case OPTYPE_L:
        if (int64Kept)
            VM_RawToValue(type, p, out);
        else
            RValue_InitReal(out, double(VM_Read<int64_t>(p)));
        return true;
    default:
        return false;
    }
}

bool StoreIntoObject(ZZObjectBase* object, const VarRef& r, const RValue* value)
{
    // A store to a null object is dropped and counts as done, so no error follows.
    return !object || object->SetVariable(r.id, r.index, value);
}

// The running call's local a store writes (made when missing); null when the call has no locals. A property
// accessor lives in a locals object, whose getter and setter see it as their self.
RValue* OwnLocalToStore(VMContext* c, int32_t id, const RValue* value)
{
    // Asked for its effect and not its result: the locals object has to exist before the accessor
    // is stored, since the accessor's getter and setter will run against it.
    if (value->Kind() == VALUE_OBJECT && value->obj && value->obj->m_kind == OBJECT_KIND_PROPERTY)
        VM_RunningLocals(c);
    return VM_OwnLocal(c, id, true);
}

bool StoreLocal(VMContext* c, const VarRef& r, const RValue* value, bool remove, uint8_t** sp)
{
    // The delete form leaves the local in place and pushes 1 when it holds undefined, else 0.
    // DoPop has already made room for these 4 bytes.
    if (remove) {
        const RValue* slot = VM_OwnLocal(c, r.id, true);
        *sp -= 4;
        VM_Write<int32_t>(*sp, slot && slot->Kind() == VALUE_UNDEFINED ? 1 : 0);
        return true;
    }
    RValue* slot = OwnLocalToStore(c, r.id, value);
    // Without locals there is nowhere to write; the store is dropped and counts as done.
    if (!slot)
        return true;
    // Lives to the end of the function, so the locals object stays rooted for the whole write,
    // including one that has to grow an array.
    GCRootScope root(c->locals);
    return RValue_SetToSlot(slot, value, c->locals, r.index);
}

bool StoreBuiltinOrGlobal(VMContext* c, const VarRef& r, RValue* value)
{
    if (Variable_IsGlobalId(r.id)) {
        Variable_Global_Set(r.id, r.index, value);
        return true;
    }
    if (r.id >= Variable_BuiltIn_FirstGlobalId() && r.id < VARIABLE_ID_BUILTIN_LIMIT) {
        const BuiltinVariable* row = Variable_BuiltIn_Row(r.id);
        // A built-in without a setter raises its own error here. Returning true keeps
        // VM_ReportStore from adding a second one.
        if (!row || !row->setter) {
            Runtime_Error("unable to set built in variable %s\n", Variable_BuiltIn_GetName(r.id));
            return true;
        }
        return row->setter(c->self, r.index, value);
    }
    return StoreIntoObject(c->self, r, value);
}

bool StoreViaValue(VMContext* c, const RValue& target, const VarRef& r, const RValue* value)
{
    ZZObjectBase* object = nullptr;
    // Objects are settled first, including the case of a null object, whose store is dropped.
    if (VM_TargetObject(target, &object))
        return StoreIntoObject(object, r, value);
    switch (target.Kind()) {
    case VALUE_NUMBER:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
    case VALUE_REF: {
        const VMHooks& hooks = VM_Hooks();
        // Numbers as targets: -1 and -2 mean self and other, as the scopes of the same numbers do,
        // and the rest go to the hook. Without a hook the store fails and is reported.
        int32_t number = RValue_ToInt32(&target);
        if (number == -1)
            return StoreIntoObject(c->self, r, value);
        if (number == -2)
            return StoreIntoObject(c->other, r, value);
        return hooks.setOnTarget && hooks.setOnTarget(number, r.id, r.index, value);
    }
    default:
        if (!VM_BadRefsIgnored())
            Runtime_Error("Variable %s.%s(%d, %d) cannot be resolved.", "<unknown_object>", NameOfVariable(r.id),
                          r.id, r.index);
        return true;
    }
}

bool PutViaKey(VMContext* c, RValue& target, const RValue& key, const VarRef& r, const RValue* value, bool remove,
               bool* deleted)
{
    // In the delete form DoPop leaves value undefined, so this same write clears the element while
    // the array keeps its length. The key is cut toward zero as in ReadViaKey.
    if (target.Kind() == VALUE_ARRAY) {
        *deleted = remove;
        return RValue_SetToSlot(&target, value, c->self, Truncate32(RValue_ToReal(&key)));
    }
    ZZObjectBase* object = nullptr;
    // A null object is refused here as well, although VM_TargetObject accepted it, because there
    // is nothing to put the property on.
    if (!VM_TargetObject(target, &object) || !object) {
        if (!VM_BadRefsIgnored())
            Runtime_Error("Variable %s[%s](%d, %d) cannot be resolved.", "<unknown_object>", NameOfVariable(r.id),
                          r.id, r.index);
        return true;
    }
    RValue name = Undefined();
    // The name is freed before the error is raised, since the raise may unwind past the free at
    // the end.
    if (JS_ToString(&name, &key) != 0 || name.Kind() != VALUE_STRING) {
        RValue_Free(&name);
        Runtime_Error("could not convert array-style access key to a string");
        return true;
    }
    if (remove) {
        RValue result = Undefined();
        JS_DeleteProperty(object, &result, TextOf(name.str), false);
        *deleted = RValue_ToBool(&result);
        RValue_Free(&result);
    }
    else
        JS_PutProperty(object, value, TextOf(name.str), false);
    RValue_Free(&name);
    return true;
}

// The delete form answers on every path, so that the stack after it has one shape: whether something was deleted
// (an array's element is cleared).
bool StoreViaKey(VMContext* c, RValue& target, const RValue& key, const VarRef& r, const RValue* value, bool remove,
                 uint8_t** sp)
{
    // Starts as false so that the paths which return without deleting answer 0.
    bool deleted = false;
    bool stored = PutViaKey(c, target, key, r, value, remove, &deleted);
    if (remove) {
        *sp -= 4;
        VM_Write<int32_t>(*sp, deleted ? 1 : 0);
    }
    return stored;
}

bool StoreArgument(VMContext* c, const VarRef& r, const RValue* value)
{
    // Numbers the arguments exactly as ReadArgument does. A number outside the passed arguments
    // fails, and DoPop reports it as a set that did not work.
    int32_t first = Variable_BuiltIn_FirstGlobalId();
    int32_t number = r.id == first + 1 ? r.index : r.id - first - 2;
    int32_t index = r.id == first + 1 ? INDEX_WHOLE_VALUE : r.index;
    if (number < 0 || number >= c->argCount)
        return false;
    return RValue_SetToSlot(&c->args[number], value, c->self, index);
}

// False means the store failed and VM_ReportStore has to say so; cases that raise their own error
// return true to avoid a second one. The delete forms of scopes -7, -10 and -13 push a 4-byte
// answer through sp, which is why the pointer is passed by address.
bool StoreByScope(VMContext* c, const VarRef& r, RValue* value, RValue& target, const RValue& key, bool remove,
                  uint8_t** sp)
{
    switch (r.scope) {
    case -1:
        return StoreIntoObject(c->self, r, value);
    case -2:
        return StoreIntoObject(c->other, r, value);
    case -5:
        Variable_Global_Set(r.id, r.index, value);
        return true;
    case -6:
        return StoreBuiltinOrGlobal(c, r, value);
    case -7:
        return StoreLocal(c, r, value, remove, sp);
    case -8:
        // A global's id is stored globally even though the scope is not -5; other ids go to self.
        if (Variable_IsGlobalId(r.id)) {
            Variable_Global_Set(r.id, r.index, value);
            return true;
        }
        return StoreIntoObject(c->self, r, value);
    case -9:
        return StoreViaValue(c, target, r, value);
    case -10:
        return StoreViaKey(c, target, key, r, value, remove, sp);
    case -13: {
        // Arguments and captured values are not deleted: the answer is 0 and the value stays.
        if (remove) {
            *sp -= 4;
            VM_Write<int32_t>(*sp, 0);
            return true;
        }
        // Stays null at depth 0, where the slot is one of the call's arguments and no object has
        // to be named as its holder. The push and pop of the root below depend on the same test
        // and so stay balanced.
        ZZObjectBase* holder = nullptr;
        if (RValue* slot = ArgumentScopeSlot(c, r.id, true, &holder)) {
            // A captured value's copy names its holder to the write barrier through the temporary-root stack.
            if (holder)
                GC_PushRoot(holder);
            *slot = *value;
            if (holder)
                GC_PopRoot();
            return true;
        }
        Runtime_Error("Unable to find any instance for argument scope '%d / %d'", r.id & 0xFF, (r.id >> 8) & 0xFF);
        return true;
    }
    case -15:
        return StoreArgument(c, r, value);
    case -16: {
        ZZObjectBase* statics = VM_StaticStructOf(c);
        if (!statics)
            return false;
        GCRootScope root(statics);
        // An existing static is written straight into its slot; a name the struct does not have
        // yet goes through SetVariable.
        if (RValue* slot = statics->FindOwnVarSlot(r.id))
            return RValue_SetToSlot(slot, value, statics, r.index);
        return statics->SetVariable(r.id, r.index, value);
    }
    default:
        // Scopes from 0 up are targets for the hook. Negative scopes without a case, -4 among
        // them, raise the error below.
        if (r.scope >= 0) {
            const VMHooks& hooks = VM_Hooks();
            return hooks.setOnTarget && hooks.setOnTarget(r.scope, r.id, r.index, value);
        }
        VM_Error(c, "Pop :: Execution Error - Variable references invalid object (%d).%s", r.scope,
                 NameOfVariable(r.id));
        return true;
    }
}

// The stack shuffle of pop .e: the top item of the second type's size moves a bytes up, then b bytes are dropped.
uint8_t* Shuffle(uint32_t word, uint8_t* sp, VMContext* c)
{
    // With a 4-byte type, a byte of 2 and b byte of 0, the stack X A B of int32 items from the top
    // becomes A B X. With a b byte of 1, A is then dropped and B X remain.
    int32_t s = int32_t(Opcode_SlotSize(Opcode_Type2(word)));
    if (Opcode_Type2(word) == OPTYPE_E)
        s = 0;
    int32_t a = int32_t(int8_t(word & 0xFF)) * 4;
    int32_t b = int32_t(int8_t((word >> 8) & 0xFF)) * 4;
    // Both sizes are checked before a byte moves, so a refused shuffle leaves the stack as it was.
    if (a < 0 || !VM_NeedHeld(c, sp, int64_t(s) + a) || !VM_NeedHeld(c, sp, b)) {
        if (a < 0)
            VM_Error(c, "Pop :: Execution Error - Instruction malformed");
        return sp;
    }
    // Sixteen bytes fit a whole value. The item is moved bytewise, so references in it change
    // place without being counted.
    uint8_t saved[16];
    std::memcpy(saved, sp, size_t(s));
    // The source and target ranges overlap when a is larger than s, which memcpy does not allow.
    std::memmove(sp, sp + s, size_t(a));
    std::memcpy(sp + a, saved, size_t(s));
    return sp + b;
}

} // namespace

// The first type gives the order on the stack. In the .i form the value is on top, above the
// index, scope, target and key; in the .v form it lies below all of them and is read last. Reading
// in the wrong order would take the target's bytes for the value.
uint8_t* DoPop(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    uint32_t form = Opcode_Type1(word);
    if (form == OPTYPE_E)
        return Shuffle(word, sp, c);
    if (form != OPTYPE_I && form != OPTYPE_V) {
        VM_Error(c, "Pop :: Execution Error - Instruction malformed");
        return sp;
    }
    uint32_t type = Opcode_Type2(word);
    TakenOperands taken;
    RValue &value = taken.value, &target = taken.target, &key = taken.key;
    if (form == OPTYPE_I) {
        if (!VM_NeedHeld(c, sp, Opcode_SlotSize(type)))
            return sp;
        // Here an int64 is turned into a real, unlike the .v form further down, which keeps it.
        if (!TakeStored(type, sp, &value, false)) {
            VM_Error(c, "Pop :: Execution Engine");
            return sp;
        }
        sp += Opcode_SlotSize(type);
    }
    bool hasRef = (word & kOpcodeHasOperand) != 0;
    uint32_t ref = hasRef ? VM_Read<uint32_t>(operand) : 0;
    VarRef r;
    if (!DecodeRef(word, ref, hasRef, &sp, c, &r))
        return sp;
    // The target lies above the key. Both now belong to taken, which frees them on every return
    // below and when an error unwinds.
    if (r.scope == -9 || r.scope == -10) {
        if (!VM_NeedHeld(c, sp, r.scope == -9 ? 16 : 32))
            return sp;
        VM_LoadValue(&target, sp);
        sp += 16;
        if (r.scope == -10) {
            VM_LoadValue(&key, sp);
            sp += 16;
        }
    }
    bool remove = false;
    if (form == OPTYPE_V) {
        // The delete form has no value on the stack, so nothing is popped for it and value stays
        // undefined.
        if (type == OPTYPE_DELETE) {
            remove = true;
            // Deleting needs a name to delete: a target without a key, or with an unset key, is a
            // reference error.
            if (r.scope == -9 || (r.scope == -10 && key.Kind() == VALUE_UNSET)) {
                VM_ThrowReferenceErrorF("%s", "Cannot find variable to delete");
                return sp;
            }
        }
        else if (type == OPTYPE_NONE)
            value = Unset();
        else {
            if (!VM_NeedHeld(c, sp, Opcode_SlotSize(type)) || !TakeStored(type, sp, &value, true)) {
                // Tells the two failures of the test above apart: the type error is raised only
                // when the stack did hold enough bytes, since a stack that is too short is
                // VM_NeedHeld's to report.
                if (VM_Held(c, sp) >= int64_t(Opcode_SlotSize(type)))
                    VM_Error(c, "Pop :: Execution Engine");
                return sp;
            }
            sp += Opcode_SlotSize(type);
        }
    }
    if (ref & kVarRefCreate)
        value.flags &= ~uint32_t(ATTR_CONFIGURABLE);
    g_ArrayIndexError.pending = false;
    // Room for the delete form's answer, asked for here because StoreByScope moves the pointer
    // without a check of its own.
    sp = VM_NeedRoom(sp, c, 4);
    bool stored = StoreByScope(c, r, &value, target, key, remove, &sp);
    VM_ReportStore(c, r.scope, r.id, r.index, stored);
    return sp;
}

void VM_ReportStore(VMContext* c, int32_t scope, int32_t id, int32_t index, bool stored)
{
    // An index error is reported even when the store returned true, and takes the place of the
    // general text, which could not name the index.
    if (g_ArrayIndexError.pending)
        VM_Error(c, "Pop :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)",
                 g_ArrayIndexError.index, g_ArrayIndexError.length, scope, NameOfVariable(id), id, index);
    else if (!stored)
        VM_Error(c, "Pop :: Execution Error - Variable set failed %s - read only variable?", NameOfVariable(id));
}

uint8_t* VM_FastPopLocal(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    // The reference is decoded by hand here for a store of a whole value to a local, without the
    // choice of scope and type that DoPop makes.
    uint32_t ref = VM_Read<uint32_t>(operand);
    int32_t index = INDEX_WHOLE_VALUE;
    // The value's 16 bytes plus 4 each for an index and a scope on the stack: 24 with both, 16
    // with neither.
    int64_t need = 16 + ((ref & kVarRefWhole) ? 0 : 4) + ((ref & kVarRefScopeInWord) ? 0 : 4);
    if (!VM_NeedHeld(c, sp, need))
        return sp;
    if (!(ref & kVarRefWhole)) {
        index = VM_Read<int32_t>(sp);
        sp += 4;
    }
    // The scope is stepped over unread, because this handler always stores to a local.
    if (!(ref & kVarRefScopeInWord))
        sp += 4;
    (void)word;
    RValue value;
    VM_LoadValue(&value, sp);
    // When the call has no locals the value is just released. The slot takes what it needs from
    // value without emptying it, so the free below is needed either way.
    if (RValue* slot = OwnLocalToStore(c, int32_t(ref & kVarRefIdBits), &value)) {
        GCRootScope root(c->locals);
        RValue_SetToSlot(slot, &value, c->locals, index);
    }
    RValue_Free(&value);
    return sp + 16;
}

uint8_t* DoPopNull(uint32_t word, uint8_t* sp, const uint8_t*, VMContext* c)
{
    uint32_t type = Opcode_Type1(word);
    // Types from .ds up count as nothing on the stack, so for them the instruction changes
    // nothing.
    int64_t size = type >= OPTYPE_DS ? 0 : Opcode_SlotSize(type);
    if (!VM_NeedHeld(c, sp, size))
        return sp;
    if (type == OPTYPE_V) {
        RValue value;
        VM_LoadValue(&value, sp);
        // An expression that found no variable leaves unset on the stack, and discarding it is
        // where that is noticed. An unset value holds no reference, so it is stepped over without
        // a free.
        if (value.Kind() == VALUE_UNSET) {
            VM_ThrowReferenceErrorF("%s", "DoPopNull : Could not find variable");
            return sp + 16;
        }
        RValue_Free(&value);
    }
    else if (type == OPTYPE_S)
        ReleaseRecord(VM_Read<RefString*>(sp));
    return sp + size;
}

// A scope off the stack that the stack check could not follow: one that would take more items off the stack (a
// target, a key, or the delete form's answer) than the check allowed for acts as no instance.
uint8_t* VM_GuardedVariable(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    // Expects an operand whose scope is on the stack, since the scope's place is worked out below
    // without looking at the flag for it.
    const uint32_t ref = VM_Read<uint32_t>(operand);
    const bool pop = Opcode_Slot(word) == OP_POP;
    const bool deleteForm = pop && Opcode_Type1(word) == OPTYPE_V && Opcode_Type2(word) == OPTYPE_DELETE;
    // The offset of the scope from the top: pop.i has its value above it, and an index may follow.
    // With a double and an index this is 8 + 4 = 12.
    int64_t at = (pop && Opcode_Type1(word) == OPTYPE_I ? Opcode_SlotSize(Opcode_Type2(word)) : 0) +
                 (Opcode_RefTakesIndex(ref) ? 4 : 0);
    // A stack too short to hold the scope is passed on unchanged, for the handler's own check to
    // refuse.
    if (VM_Held(c, sp) >= at + 4) {
        const uint32_t base = (ref & kVarRefInstanceScope) ? kInstanceScopeBase : 0;
        const int32_t scope = int32_t(VM_Read<uint32_t>(sp + at) + base);
        // Scopes -9 and -10 take a target or key off the stack, and -7 and -13 push an answer in
        // the delete form only. These are the cases that would shift the stack against the checked
        // layout.
        bool takesMore = scope == -9 || scope == -10 || (deleteForm && (scope == -7 || scope == -13));
        // The base is subtracted because DecodeRef adds it again; after that the handler sees
        // exactly -4, for which a read fails and a store raises an error.
        if (takesMore)
            VM_Write<int32_t>(sp + at, int32_t(uint32_t(-4) - base));
    }
    // Runs the ordinary handler with the word unchanged, so apart from the replaced scope the
    // instruction behaves as usual.
    return g_VMOpcodeTable[Opcode_Slot(word)](word, sp, operand, c);
}

// ====================================================================================================== dup

uint8_t* DoDup(uint32_t word, uint8_t* sp, const uint8_t*, VMContext* c)
{
    uint32_t typeByte = (word >> 16) & 0xFF;
    // Bit 15 selects the swap mode, in which nothing is copied and the stack keeps its size. The
    // low 11 bits are the count and the next 4 the items under it: 0x9001 has count 1 and under 2,
    // which turns T A B from the top into A B T.
    if (word & 0x8000) {
        int32_t count = int32_t(word & 0x7FF);
        int32_t under = int32_t((word >> 11) & 0xF);
        int32_t item = typeByte == 0x02 ? 4 : (typeByte == 0x05 || typeByte == 0x0F) ? 16 : 0;
        // A plain type without a swap size raises the error; type bytes above 0x06 other than 0x0F
        // return without one.
        if (typeByte <= 0x06 && item == 0) {
            VM_Error(c, "Argument type %d currently unhandled by DoDup swap mode", int32_t(typeByte));
            return sp;
        }
        if (item == 0 || !VM_NeedHeld(c, sp, int64_t(count + under) * item))
            return sp;
        // 0x0F moves the under items on top below the count items; the others the reverse.
        int32_t topBytes = (typeByte == 0x0F ? under : count) * item;
        int32_t belowBytes = (typeByte == 0x0F ? count : under) * item;
        // A string serves as the buffer because the part can reach 2047 items of 16 bytes, too
        // much for a small fixed array. The bytes move as they are, so no reference count changes.
        std::string top(reinterpret_cast<char*>(sp), size_t(topBytes));
        std::memmove(sp, sp + topBytes, size_t(belowBytes));
        std::memcpy(sp + belowBytes, top.data(), size_t(topBytes));
        return sp;
    }
    // The word holds one less than the number of items, so 0 duplicates a single one.
    int32_t n = int32_t(word & 0x7FFF) + 1;
    int32_t item = (typeByte == 0x00 || typeByte == 0x03 || typeByte == 0x06) ? 8
                   : typeByte == 0x05                                        ? 16
                   : (typeByte == 0x01 || typeByte == 0x02 || typeByte == 0x04) ? 4
                                                                                : 0;
    int64_t bytes = int64_t(n) * item;
    if (item == 0 || !VM_NeedHeld(c, sp, bytes))
        return sp;
    // May return another pointer than it was given, so the place for the copy is worked out from
    // its result.
    sp = VM_NeedRoom(sp, c, bytes);
    uint8_t* copy = sp - bytes;
    std::memcpy(copy, sp, size_t(bytes));
    // After the plain byte copy both halves share the same references. Values get a counted copy
    // and strings a new record; without this, releasing both halves would release each reference
    // twice.
    for (int32_t i = 0; i < n && (typeByte == 0x05 || typeByte == 0x06); ++i) {
        if (typeByte == 0x05) {
            RValue value, duplicate;
            VM_LoadValue(&value, copy + 16 * i);
            RValue_Copy(&duplicate, &value);
            VM_StoreValue(copy + 16 * i, &duplicate);
        }
        else {
            RefString* record = VM_Read<RefString*>(copy + 8 * i);
            VM_Write<RefString*>(copy + 8 * i, record ? NewRecord(TextOf(record)) : nullptr);
        }
    }
    return copy;
}

// ====================================================================================================== arithmetic

namespace {

// An operand resolved by its type: a number of one of three widths, a string, a raw bool, or nothing usable.
enum class Num { Real, Int32, Int64, String, Bool };

// The kind says which field holds the operand, with i32 serving both Int32 and Bool; the fields
// not in use are zero. It can change on the way, as StringAsReal turns a string operand into a
// real.
struct Operand {
    Num kind;
    double real;
    int32_t i32;
    int64_t i64;
    RefString* string; // a string operand's record (the operand owns one reference)
    bool wasValue;     // it came from a whole value: the result is a whole value too
    int32_t bytes;     // its stack bytes
};

double RealOf(const Operand& o)
{
    // For numbers only: a string or raw bool would fall through to i64 and read as 0, so callers
    // test IsNumber first.
    return o.kind == Num::Real ? o.real : o.kind == Num::Int32 ? double(o.i32) : double(o.i64);
}

int64_t Int64Of(const Operand& o)
{
    // A real is cut toward zero, so -2.7 gives -2. As with RealOf, the operand must be a number.
    return o.kind == Num::Real ? Math_TruncateToInt64(o.real) : o.kind == Num::Int32 ? int64_t(o.i32) : o.i64;
}

bool IsNumber(const Operand& o)
{
    // A raw bool is left out on purpose of the test: adding or multiplying one ends in the
    // operation's error text, while And, Or and Xor look for it themselves before they get here.
    return o.kind == Num::Real || o.kind == Num::Int32 || o.kind == Num::Int64;
}

// The error texts of one operation: its name, and whether the top operand's texts say "::" in place of ":1:".
struct OpNames {
    const char* name;
    bool shiftTexts;
};

// Resolves the operand at p of the type; false after raising the operation's text (nth: 1 top, 2 second).
bool Resolve(VMContext* c, uint32_t type, const uint8_t* p, int nth, const OpNames& op, Operand* o)
{
    *o = Operand{Num::Real, 0.0, 0, 0, nullptr, false, int32_t(Opcode_SlotSize(type))};
    // Chooses the mark in the text that tells the top operand from the second one.
    const char* where = nth == 1 ? (op.shiftTexts ? "::" : ":1:") : ":2:";
    switch (type) {
    case OPTYPE_D: o->real = VM_Read<double>(p); return true;
    case OPTYPE_I: o->kind = Num::Int32; o->i32 = VM_Read<int32_t>(p); return true;
    case OPTYPE_L: o->kind = Num::Int64; o->i64 = VM_Read<int64_t>(p); return true;
    case OPTYPE_B: o->kind = Num::Bool; o->i32 = VM_Read<int32_t>(p); return true;
    case OPTYPE_S: o->kind = Num::String; o->string = VM_Read<RefString*>(p); return true;
    case OPTYPE_V: break;
    default:
        VM_Error(c, "%s :: Execution Error", op.name);
        return false;
    }
    // A string's reference moves from the slot into the operand, so on success Arithmetic releases
    // it through the operand and not through the slot. After a failure the slot still owns its
    // contents.
    RValue value;
    VM_LoadValue(&value, p);
    o->wasValue = true;
    switch (value.Kind()) {
    // A bool inside a whole value counts as a real through its val field; Num::Bool arises from
    // the raw .b type alone.
    case VALUE_NUMBER:
    case VALUE_BOOL: o->real = value.val; return true;
    case VALUE_INT32: o->kind = Num::Int32; o->i32 = value.v32; return true;
    case VALUE_INT64: o->kind = Num::Int64; o->i64 = value.v64; return true;
    case VALUE_STRING: o->kind = Num::String; o->string = value.str; return true;
    case VALUE_ARRAY: VM_Error(c, "%s %s illegal array use", op.name, where); return false;
    case VALUE_PTR: VM_Error(c, "%s %s illegal pointer use", op.name, where); return false;
    case VALUE_UNDEFINED: VM_Error(c, "%s %s undefined value", op.name, where); return false;
    default: VM_Error(c, "%s %s Malformed variable", op.name, where); return false;
    }
}

// A string operand parsed as a real for the operations that read strings as numbers; false after the texts.
bool StringAsReal(VMContext* c, Operand* o, const char* name)
{
    // The record is released only after the parse has worked. On a failure or a throw the operand
    // still owns it, and Arithmetic releases it there.
    if (o->kind != Num::String)
        return true;
    bool failed = false;
    double real = VM_StringToReal(TextOf(o->string), true, &failed);
    if (failed) {
        VM_Error(c, "%s :: Execution Engine - Cannot operate on string type", name);
        return false;
    }
    ReleaseRecord(o->string);
    o->string = nullptr;
    o->kind = Num::Real;
    o->real = real;
    return true;
}

// The numeric result kind of a pair: a real makes a real, two int32 an int32, otherwise int64.
Num Widest(const Operand& a, const Operand& b)
{
    if (a.kind == Num::Real || b.kind == Num::Real)
        return Num::Real;
    if (a.kind == Num::Int32 && b.kind == Num::Int32)
        return Num::Int32;
    return Num::Int64;
}

// A string result carries the one reference to its record, which WriteResult moves to the stack.
struct Result {
    Num kind;
    double real;
    int32_t i32;
    int64_t i64;
    RefString* string;
};

Result RealResult(double v) { return Result{Num::Real, v, 0, 0, nullptr}; }
Result Int32Result(int32_t v) { return Result{Num::Int32, 0.0, v, 0, nullptr}; }
Result Int64Result(int64_t v) { return Result{Num::Int64, 0.0, 0, v, nullptr}; }
// The truth is kept in i32 as well, since WriteResult writes a bool from that field.
Result BoolResult(bool v) { return Result{Num::Bool, v ? 1.0 : 0.0, v ? 1 : 0, 0, nullptr}; }
Result StringResult(RefString* v) { return Result{Num::String, 0.0, 0, 0, v}; }

// Writes the result over the two operands; a whole value when either was one.
uint8_t* WriteResult(uint8_t* sp, const Operand& top, const Operand& second, const Result& r)
{
    // The result is placed to end where the second operand ended, so the pointer moves by the
    // difference in size. Two int32 give sp + 8 - 4 = sp + 4; a value with an int32 gives sp + 20
    // - 16, also sp + 4.
    uint8_t* end = sp + top.bytes + second.bytes;
    if (top.wasValue || second.wasValue) {
        RValue value;
        switch (r.kind) {
        case Num::Real: RValue_InitReal(&value, r.real); break;
        case Num::Int32: RValue_InitInt32(&value, r.i32); break;
        case Num::Int64: RValue_InitInt64(&value, r.i64); break;
        case Num::Bool: RValue_InitBool(&value, r.i32); break;
        case Num::String: StringValue(&value, r.string); break;
        }
        VM_StoreValue(end - 16, &value);
        return end - 16;
    }
    switch (r.kind) {
    case Num::Real: VM_Write(end - 8, r.real); return end - 8;
    case Num::Int64: VM_Write(end - 8, r.i64); return end - 8;
    case Num::String: VM_Write(end - 8, r.string); return end - 8;
    default: VM_Write(end - 4, r.i32); return end - 4;
    }
}

using BinaryFn = bool (*)(VMContext* c, uint32_t word, Operand& second, Operand& top, Result* out);

bool Arithmetic(VMContext* c, uint32_t word, uint8_t** sp, const OpNames& op, BinaryFn fn)
{
    // The first type is the top of the stack and thus the right-hand operand. The operation
    // functions get the second one as a and the top as b: pushing 7, then 2, and subtracting gives
    // 7 - 2 = 5.
    uint32_t topType = Opcode_Type1(word), secondType = Opcode_Type2(word);
    int64_t need = int64_t(Opcode_SlotSize(topType)) + Opcode_SlotSize(secondType);
    if (!VM_NeedHeld(c, *sp, need))
        return false;
    Operand top{}, second{};
    Result result{};
    bool ok = false, topTaken = false, secondTaken = false;
    // The operands go however the operation ends (a failing instruction drops its own, a script error thrown out of
    // it too): a resolved one's record, an unresolved one's slot. Its own are those the stack check counts as its
    // operands: both of a pair it computes, else from the top up to a type it cannot read; an error's unwinding
    // releases what lies below them.
    uint32_t computed = 0;
    // Asks the same rule the stack check uses, so that both agree on which operands a failing
    // instruction gives up.
    const bool pair = VM_BinaryResultType(Opcode_Slot(word), topType, secondType, &computed);
    auto readable = [](uint32_t type) { return type <= OPTYPE_S && type != OPTYPE_F; };
    const bool ownsTop = pair || readable(topType), ownsSecond = pair || (ownsTop && readable(secondType));
    const uint8_t* secondAt = *sp + Opcode_SlotSize(topType);
    // Applies only to operands that were not resolved. A resolved one's string has already been
    // released through the operand, and releasing its slot too would be a second time.
    auto dropUnresolved = [&] {
        if (!topTaken && ownsTop)
            ReleaseOperand(topType, *sp);
        if (!secondTaken && ownsSecond)
            ReleaseOperand(secondType, secondAt);
    };
    try {
        // The second is resolved only when the top was, so of two unusable operands the top one's
        // error is raised.
        topTaken = Resolve(c, topType, *sp, 1, op, &top);
        secondTaken = topTaken && Resolve(c, secondType, secondAt, 2, op, &second);
        ok = secondTaken && fn(c, word, second, top, &result);
    } catch (...) {
        // Repeats the release of the normal path, because a script error thrown by a resolve or
        // the operation would otherwise skip it.
        ReleaseRecord(top.string);
        ReleaseRecord(second.string);
        dropUnresolved();
        throw;
    }
    // Released before the result is written over the slots. The result does not borrow from them:
    // a string result is a record of its own.
    ReleaseRecord(top.string);
    ReleaseRecord(second.string);
    if (!ok) {
        dropUnresolved();
        return false;
    }
    *sp = WriteResult(*sp, top, second, result);
    return true;
}

// The name and function are template arguments, so each operation gets its own handler without a
// call through a pointer chosen at run time. A failure needs no handling here, as sp is then left
// unmoved.
template <const OpNames& Op, BinaryFn Fn>
uint8_t* BinaryHandler(uint32_t word, uint8_t* sp, const uint8_t*, VMContext* c)
{
    Arithmetic(c, word, &sp, Op, Fn);
    return sp;
}

bool DefaultError(VMContext* c, const char* text)
{
    // The text is passed as an argument, so a percent sign in it would not be read as a format.
    // The false lets callers raise and return in one statement.
    VM_Error(c, "%s", text);
    return false;
}

// --- add

// The second's text followed by the top's (each up to its first zero byte) in a new record: one allocation, one copy.
RefString* Concatenated(const RefString* second, const RefString* top)
{
    // The second operand was pushed first, so its text comes first: pushing "ab" and then "cd"
    // gives "abcd".
    const char* x = TextOf(second);
    const char* y = TextOf(top);
    const size_t nx = std::strlen(x), ny = std::strlen(y);
    auto* record = static_cast<RefString*>(MemoryManager::Alloc(sizeof(RefString), __FILE__, __LINE__, true));
    RefString_InitSized(record, int32_t(nx + ny));
    if (record->text) {
        std::memcpy(record->text, x, nx);
        std::memcpy(record->text + nx, y, ny);
    }
    return record;
}

bool Add(VMContext* c, uint32_t, Operand& a, Operand& b, Result* out)
{
    // The operand a is the left-hand side and b the right-hand one, here and in the functions that
    // follow.
    if (IsNumber(a) && IsNumber(b)) {
        switch (Widest(a, b)) {
        case Num::Real: *out = RealResult(RealOf(a) + RealOf(b)); return true;
        // Added as unsigned because signed overflow is undefined; 2147483647 + 1 wraps to
        // -2147483648.
        case Num::Int32: *out = Int32Result(int32_t(uint32_t(a.i32) + uint32_t(b.i32))); return true;
        default: *out = Int64Result(int64_t(uint64_t(Int64Of(a)) + uint64_t(Int64Of(b)))); return true;
        }
    }
    if (a.kind == Num::String && b.kind == Num::String) {
        *out = StringResult(Concatenated(a.string, b.string));
        return true;
    }
    // Works only with the number on the left. A string on the left of a number reaches the error
    // at the end.
    if (IsNumber(a) && b.kind == Num::String) {
        bool failed = false;
        if (a.kind == Num::Real) {
            // The parsed text is cut to an int32 before it is added, so 1.5 + "2.7" gives 1.5 + 2
            // = 3.5.
            double parsed = VM_StringToReal(TextOf(b.string), true, &failed);
            *out = RealResult(a.real + double(Truncate32(parsed)));
            return !failed;
        }
        // A whole number on the left reads the text as an int64 and keeps its own width, so for an
        // int32 only the low 32 bits of the parsed number count.
        int64_t parsed = VM_StringToInt64(TextOf(b.string), true, &failed);
        if (a.kind == Num::Int32)
            *out = Int32Result(int32_t(uint32_t(a.i32) + uint32_t(parsed)));
        else
            *out = Int64Result(int64_t(uint64_t(a.i64) + uint64_t(parsed)));
        return !failed;
    }
    return DefaultError(c, "DoAdd :: Execution Error");
}

// --- sub, mul, div, rem, mod

bool Sub(VMContext* c, uint32_t, Operand& a, Operand& b, Result* out)
{
    // A string on either side becomes a real, which makes the result a real too: int32 7 minus "2"
    // gives 5.0.
    if (!StringAsReal(c, &a, "DoSub") || !StringAsReal(c, &b, "DoSub"))
        return false;
    if (!IsNumber(a) || !IsNumber(b))
        return DefaultError(c, "DoSub:: Execution Error");
    switch (Widest(a, b)) {
    case Num::Real: *out = RealResult(RealOf(a) - RealOf(b)); return true;
    case Num::Int32: *out = Int32Result(int32_t(uint32_t(a.i32) - uint32_t(b.i32))); return true;
    default: *out = Int64Result(int64_t(uint64_t(Int64Of(a)) - uint64_t(Int64Of(b)))); return true;
    }
}

// The text repeated count times, written once in place: the work follows the output, so an empty text repeats to
// nothing at once however large the count, and a result past the largest string fails as an allocation of its
// size fails (null then).
RefString* Repeated(VMContext* c, const RefString* piece, int64_t count)
{
    // One below the largest int32, which leaves room for the final zero byte while the length
    // still fits the int32 that RefString_InitSized takes.
    constexpr uint64_t kMaxStringBytes = 0x7FFFFFFEu;
    const char* text = TextOf(piece);
    const uint64_t length = std::strlen(text);
    // An empty text or a count of zero or less gives 0 repeats and so an empty string, not an
    // error.
    const uint64_t n = length > 0 && count > 0 ? uint64_t(count) : 0;
    // Compared by division, because length times n could overflow 64 bits. The max keeps an empty
    // text from dividing by zero. For a text of 2 bytes the largest count is 2147483646 / 2 =
    // 1073741823.
    if (n > kMaxStringBytes / std::max<uint64_t>(length, 1)) {
        // The size for the message is worked out in 128 bits and capped at what the format can
        // show; the 1 is for the final zero byte.
        const unsigned __int128 bytes = static_cast<unsigned __int128>(length) * n + 1;
        VM_Error(c, "Memory allocation failed: Attempting to allocate %llu bytes\n",
                 static_cast<unsigned long long>(std::min<unsigned __int128>(bytes, UINT64_MAX)));
        return nullptr;
    }
    const uint64_t total = length * n;
    auto* record = static_cast<RefString*>(MemoryManager::Alloc(sizeof(RefString), __FILE__, __LINE__, true));
    RefString_InitSized(record, int32_t(total));
    if (!record->text || total == 0)
        return record;
    std::memcpy(record->text, text, length);
    // Copies what is already written, doubling it as long as it fits. For "ab" five times the
    // total is 10, and done goes 2, 4, 8 and then 10 with a last step of 2, so the ranges never
    // overlap.
    for (uint64_t done = length; done < total;) {
        const uint64_t step = std::min(done, total - done);
        std::memcpy(record->text + done, record->text, step);
        done += step;
    }
    return record;
}

bool Mul(VMContext* c, uint32_t, Operand& a, Operand& b, Result* out)
{
    // A repeat needs the number on the left and the text on top: 3 times "ab" gives "ababab". An
    // int64 count and the reverse order are errors, and a real count is cut toward zero.
    if (b.kind == Num::String && (a.kind == Num::Real || a.kind == Num::Int32)) {
        RefString* text = Repeated(c, b.string, a.kind == Num::Real ? Math_TruncateToInt64(a.real) : a.i32);
        // The error has already been raised in Repeated, so none is added.
        if (!text)
            return false;
        *out = StringResult(text);
        return true;
    }
    if (!IsNumber(a) || !IsNumber(b))
        return DefaultError(c, "DoMul :: Execution Error");
    switch (Widest(a, b)) {
    case Num::Real: *out = RealResult(RealOf(a) * RealOf(b)); return true;
    case Num::Int32: *out = Int32Result(int32_t(uint32_t(a.i32) * uint32_t(b.i32))); return true;
    default: *out = Int64Result(int64_t(uint64_t(Int64Of(a)) * uint64_t(Int64Of(b)))); return true;
    }
}

// Integer quotient and remainder with the divisor -1 kept off the trapping instruction.
int64_t Quotient64(int64_t a, int64_t b) { return b == -1 ? int64_t(0 - uint64_t(a)) : a / b; }
int64_t Remainder64(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }
// The smallest int32 divided by -1 does not fit and would trap on common processors. Subtracting
// from 0 as unsigned wraps it back to itself, and a remainder by -1 is 0 for any number.
int32_t Quotient32(int32_t a, int32_t b) { return b == -1 ? int32_t(0 - uint32_t(a)) : a / b; }
int32_t Remainder32(int32_t a, int32_t b) { return b == -1 ? 0 : a % b; }

bool Div(VMContext* c, uint32_t, Operand& a, Operand& b, Result* out)
{
    if (!StringAsReal(c, &a, "DoDiv") || !StringAsReal(c, &b, "DoDiv"))
        return false;
    if (!IsNumber(a) || !IsNumber(b))
        return DefaultError(c, "DoDiv :: Execution Error");
    Num kind = Widest(a, b);
    // Reals are divided without a check for zero, so 1.0 / 0.0 gives infinity by floating-point
    // rules. The divide-by-zero error is for whole numbers, where the division would trap.
    if (kind == Num::Real) {
        *out = RealResult(RealOf(a) / RealOf(b));
        return true;
    }
    // Both kinds of integer are tested in int64, which holds each int32 exactly. 7 / 2 then gives
    // 3.
    if (Int64Of(b) == 0)
        return DefaultError(c, "DoDiv :: Divide by zero");
    *out = kind == Num::Int32 ? Int32Result(Quotient32(a.i32, b.i32)) : Int64Result(Quotient64(Int64Of(a), Int64Of(b)));
    return true;
}

// Gives the whole-number quotient, not what is left over; Mod does that.
bool Rem(VMContext* c, uint32_t, Operand& a, Operand& b, Result* out)
{
    if (!StringAsReal(c, &a, "DoRem") || !StringAsReal(c, &b, "DoRem"))
        return false;
    if (!IsNumber(a) || !IsNumber(b))
        return DefaultError(c, "DoRem :: Execution Error");
    Num kind = Widest(a, b);
    // Tested before the split by kind because reals are divided as integers as well: a divisor of
    // 0.5 is cut to 0 and raises the error.
    if (Int64Of(b) == 0)
        return DefaultError(c, "DoRem :: Divide by zero");
    // Both sides are cut first and divided after: 7.9 by 2.5 becomes 7 / 2 and gives 3.0, as a
    // real.
    if (kind == Num::Real)
        *out = RealResult(double(Quotient64(Int64Of(a), Int64Of(b))));
    else
        *out = kind == Num::Int32 ? Int32Result(Quotient32(a.i32, b.i32))
                                  : Int64Result(Quotient64(Int64Of(a), Int64Of(b)));
    return true;
}

bool Mod(VMContext* c, uint32_t, Operand& a, Operand& b, Result* out)
{
    if (!StringAsReal(c, &a, "DoMod") || !StringAsReal(c, &b, "DoMod"))
        return false;
    if (!IsNumber(a) || !IsNumber(b))
        return DefaultError(c, "DoMod :: Execution Error");
    Num kind = Widest(a, b);
    if (kind == Num::Real) {
        // A real divisor this close to zero counts as zero, on either side of it.
        if (std::fabs(RealOf(b)) < 1e-10)
            return DefaultError(c, "DoMod :: Divide by zero");
        *out = RealResult(Math_RealRemainder(RealOf(a), RealOf(b)));
        return true;
    }
    // The integer remainder takes the sign of the left side, as in C++: -7 by 3 gives -1.
    if (Int64Of(b) == 0)
        return DefaultError(c, "DoMod :: Divide by zero");
    *out = kind == Num::Int32 ? Int32Result(Remainder32(a.i32, b.i32))
                              : Int64Result(Remainder64(Int64Of(a), Int64Of(b)));
    return true;
}

// --- bitwise and shifts

template <int Which>
int64_t Bitwise(int64_t a, int64_t b)
{
    // Which is a template argument, so the choice is settled when the code is built: 0 and, 1 or,
    // 2 exclusive or. Logic relies on the same numbers when it singles out 2.
    return Which == 0 ? (a & b) : Which == 1 ? (a | b) : (a ^ b);
}

template <int Which>
bool Logic(VMContext* c, Operand& a, Operand& b, Result* out, const char* name, const char* fallback)
{
    // Two raw bools stay a bool and are compared as truths, so any nonzero number counts as 1.
    if (a.kind == Num::Bool && b.kind == Num::Bool) {
        *out = BoolResult(Bitwise<Which>(a.i32 != 0, b.i32 != 0) != 0);
        return true;
    }
    // And and or also take a real with a raw bool, the bool as 0 or 1.
    if (Which != 2 && (a.kind == Num::Bool || b.kind == Num::Bool)) {
        Operand& other = a.kind == Num::Bool ? b : a;
        Operand& flag = a.kind == Num::Bool ? a : b;
        // Only a real goes with a raw bool here. An integer or a string beside one fails the
        // IsNumber test further down and raises the fallback text.
        if (other.kind == Num::Real) {
            *out = RealResult(double(Bitwise<Which>(Math_TruncateToInt64(other.real), flag.i32 != 0)));
            return true;
        }
    }
    if (!StringAsReal(c, &a, name) || !StringAsReal(c, &b, name))
        return false;
    if (!IsNumber(a) || !IsNumber(b))
        return DefaultError(c, fallback);
    // Worked out in 64 bits whatever the operands are and narrowed afterwards: 6.7 and 3 gives 6 &
    // 3 = 2, returned as 2.0.
    int64_t v = Bitwise<Which>(Int64Of(a), Int64Of(b));
    // An int64 decides the result before a real does, the reverse of Widest, so an int64 with a
    // real gives an int64 here. ResultKind keeps the same order.
    if (a.kind == Num::Int64 || b.kind == Num::Int64)
        *out = Int64Result(v);
    else if (a.kind == Num::Real || b.kind == Num::Real)
        *out = RealResult(double(v));
    else
        *out = Int32Result(int32_t(v));
    return true;
}

bool And(VMContext* c, uint32_t, Operand& a, Operand& b, Result* out)
{
    return Logic<0>(c, a, b, out, "DoAnd", "DoAnd :: Execution Error");
}
bool Or(VMContext* c, uint32_t, Operand& a, Operand& b, Result* out)
{
    return Logic<1>(c, a, b, out, "DoOr", "DoOr :: Execution Error");
}
bool Xor(VMContext* c, uint32_t, Operand& a, Operand& b, Result* out)
{
    return Logic<2>(c, a, b, out, "DoXor", "DoXor :: Execution Error");
}

template <bool Left>
bool Shift(VMContext* c, uint32_t word, Operand& a, Operand& b, Result* out)
{
    const char* name = Left ? "DoShl" : "DoShr";
    if (!StringAsReal(c, &a, name) || !StringAsReal(c, &b, name))
        return false;
    if (!IsNumber(a) || !IsNumber(b))
        return DefaultError(c, Left ? "DoShl :: Execution Error" : "DoShr :: Execution Error");
    // Bit 15 of a right shift clears the sign bit of the result after the shift. Int32 -8 shifted
    // by 1 is -4, and without its sign bit 2147483644. Just that one bit is cleared, whatever the
    // count is.
    bool clearSign = !Left && (word & 0x8000);
    // Works in 32 bits only for an int32 shifted by a real or an int32; an int64 count makes the
    // whole shift 64 bits wide.
    bool narrow = a.kind == Num::Int32 && (b.kind == Num::Real || b.kind == Num::Int32);
    int64_t count = Int64Of(b);
    int64_t v;
    if (narrow) {
        // Keeps the count within the width, since shifting by the width or more is undefined: 33
        // shifts an int32 by 1. The wide branch does the same with 63.
        int32_t n = int32_t(count & 31);
        // The left shift is done unsigned so that bits can move into the sign without undefined
        // behaviour; the right shift stays signed and copies the sign down.
        int32_t r = Left ? int32_t(uint32_t(a.i32) << n) : (a.i32 >> n);
        v = clearSign ? (r & 0x7fffffff) : r;
    }
    else {
        int32_t n = int32_t(count & 63);
        int64_t r = Left ? int64_t(uint64_t(Int64Of(a)) << n) : (Int64Of(a) >> n);
        v = clearSign ? (r & 0x7fffffffffffffffll) : r;
    }
    // The result's kind does not follow the width used: an int32 shifted by a real is computed in
    // 32 bits and returned as a real.
    if (a.kind == Num::Real || b.kind == Num::Real)
        *out = RealResult(double(v));
    else if (a.kind == Num::Int32 && b.kind == Num::Int32)
        *out = Int32Result(int32_t(v));
    else
        *out = Int64Result(v);
    return true;
}

// These need static storage, because BinaryHandler takes them by reference as template arguments.
// Only the left shift uses the "::" form for its top operand's texts.
constexpr OpNames kAdd{"DoAdd", false}, kSub{"DoSub", false}, kMul{"DoMul", false}, kDiv{"DoDiv", false},
    kRem{"DoRem", false}, kMod{"DoMod", false}, kAnd{"DoAnd", false}, kOr{"DoOr", false}, kXor{"DoXor", false},
    kShl{"DoShl", true}, kShr{"DoShr", false};

} // namespace

uint8_t* DoAdd(uint32_t w, uint8_t* sp, const uint8_t* o, VMContext* c) { return BinaryHandler<kAdd, Add>(w, sp, o, c); }
uint8_t* DoSub(uint32_t w, uint8_t* sp, const uint8_t* o, VMContext* c) { return BinaryHandler<kSub, Sub>(w, sp, o, c); }
uint8_t* DoMul(uint32_t w, uint8_t* sp, const uint8_t* o, VMContext* c) { return BinaryHandler<kMul, Mul>(w, sp, o, c); }
uint8_t* DoDiv(uint32_t w, uint8_t* sp, const uint8_t* o, VMContext* c) { return BinaryHandler<kDiv, Div>(w, sp, o, c); }
uint8_t* DoRem(uint32_t w, uint8_t* sp, const uint8_t* o, VMContext* c) { return BinaryHandler<kRem, Rem>(w, sp, o, c); }
uint8_t* DoMod(uint32_t w, uint8_t* sp, const uint8_t* o, VMContext* c) { return BinaryHandler<kMod, Mod>(w, sp, o, c); }
uint8_t* DoAnd(uint32_t w, uint8_t* sp, const uint8_t* o, VMContext* c) { return BinaryHandler<kAnd, And>(w, sp, o, c); }
uint8_t* DoOr(uint32_t w, uint8_t* sp, const uint8_t* o, VMContext* c) { return BinaryHandler<kOr, Or>(w, sp, o, c); }
uint8_t* DoXor(uint32_t w, uint8_t* sp, const uint8_t* o, VMContext* c) { return BinaryHandler<kXor, Xor>(w, sp, o, c); }
uint8_t* DoShl(uint32_t w, uint8_t* sp, const uint8_t* o, VMContext* c)
{
    return BinaryHandler<kShl, Shift<true>>(w, sp, o, c);
}
uint8_t* DoShr(uint32_t w, uint8_t* sp, const uint8_t* o, VMContext* c)
{
    return BinaryHandler<kShr, Shift<false>>(w, sp, o, c);
}

// --- the result types the stack check expects, by the same rules as the operations above

namespace {

// Covers the types that Resolve reads from a raw slot. A whole value is false here too, because
// its kind is known only at run time; VM_BinaryResultType deals with it before calling.
bool KindOfType(uint32_t type, Num* kind)
{
    switch (type) {
    case OPTYPE_D: *kind = Num::Real; return true;
    case OPTYPE_I: *kind = Num::Int32; return true;
    case OPTYPE_L: *kind = Num::Int64; return true;
    case OPTYPE_B: *kind = Num::Bool; return true;
    case OPTYPE_S: *kind = Num::String; return true;
    default: return false;
    }
}

bool IsNumberKind(Num k)
{
    return k == Num::Real || k == Num::Int32 || k == Num::Int64;
}

Num WidestKind(Num a, Num b)
{
    // Has to give the same answer as Widest, or the checked stack layout would differ from the one
    // the instruction leaves.
    if (a == Num::Real || b == Num::Real)
        return Num::Real;
    return a == Num::Int32 && b == Num::Int32 ? Num::Int32 : Num::Int64;
}

// The operations that read a string as a real number.
Num Parsed(Num k)
{
    return k == Num::String ? Num::Real : k;
}

// Here too a is the second operand and b the top. Each case mirrors the function that does the
// work, so a change to the kinds Add, Mul, Logic or Shift return must be made here as well.
bool ResultKind(uint32_t slot, Num a, Num b, Num* out)
{
    switch (slot) {
    case OP_ADD:
        if (IsNumberKind(a) && IsNumberKind(b))
            *out = WidestKind(a, b);
        else if (a == Num::String && b == Num::String)
            *out = Num::String;
        else if (IsNumberKind(a) && b == Num::String)
            *out = a;
        else
            return false;
        return true;
    case OP_MUL:
        if (b == Num::String && (a == Num::Real || a == Num::Int32)) {
            *out = Num::String;
            return true;
        }
        if (!IsNumberKind(a) || !IsNumberKind(b))
            return false;
        *out = WidestKind(a, b);
        return true;
    case OP_SUB: case OP_DIV: case OP_REM: case OP_MOD:
        a = Parsed(a);
        b = Parsed(b);
        if (!IsNumberKind(a) || !IsNumberKind(b))
            return false;
        *out = WidestKind(a, b);
        return true;
    case OP_AND: case OP_OR: case OP_XOR:
        if (a == Num::Bool && b == Num::Bool) {
            *out = Num::Bool;
            return true;
        }
        // And and or with a raw bool and a real. This comes before the strings are treated as
        // reals, as in Logic, so a bool beside a string is refused.
        if (slot != OP_XOR && (a == Num::Bool || b == Num::Bool) && (a == Num::Real || b == Num::Real)) {
            *out = Num::Real;
            return true;
        }
        a = Parsed(a);
        b = Parsed(b);
        if (!IsNumberKind(a) || !IsNumberKind(b))
            return false;
        *out = (a == Num::Int64 || b == Num::Int64) ? Num::Int64 : (a == Num::Real || b == Num::Real) ? Num::Real : Num::Int32;
        return true;
    case OP_SHL: case OP_SHR:
        a = Parsed(a);
        b = Parsed(b);
        if (!IsNumberKind(a) || !IsNumberKind(b))
            return false;
        *out = (a == Num::Real || b == Num::Real) ? Num::Real : (a == Num::Int32 && b == Num::Int32) ? Num::Int32 : Num::Int64;
        return true;
    default:
        return false;
    }
}

} // namespace

bool VM_BinaryResultType(uint32_t slot, uint32_t topType, uint32_t secondType, uint32_t* result)
{
    const bool topValue = topType == OPTYPE_V, secondValue = secondType == OPTYPE_V;
    Num top = Num::Real, second = Num::Real, kind = Num::Real;
    if ((!topValue && !KindOfType(topType, &top)) || (!secondValue && !KindOfType(secondType, &second)))
        return false;
    // With a whole value on either side the result is a whole value, as in WriteResult, whatever
    // the value turns out to hold. So only the slot is checked: the range from OP_MUL to OP_SHR,
    // without the three in it that are not binary arithmetic.
    if (topValue || secondValue) {
        *result = OPTYPE_V;
        return slot >= OP_MUL && slot <= OP_SHR && slot != OP_NEG && slot != OP_NOT && slot != OP_SET;
    }
    // The order is turned round because ResultKind takes the second operand first.
    if (!ResultKind(slot, second, top, &kind))
        return false;
    // Indexed by Num, so its order must follow that enum: Real, Int32, Int64, String, Bool. Int32
    // is 1 and finds OPTYPE_I.
    constexpr uint32_t kTypeOfKind[] = {OPTYPE_D, OPTYPE_I, OPTYPE_L, OPTYPE_S, OPTYPE_B};
    *result = kTypeOfKind[int(kind)];
    return true;
}

// ====================================================================================================== unary

namespace {

// A string on top (.s or a string value) read as a real for neg and not; false after the texts.
bool ParseForUnary(VMContext* c, RefString* record, const char* name, double* out)
{
    // Leaves the record to the caller, which releases it only after a successful parse.
    bool failed = false;
    *out = VM_StringToReal(TextOf(record), true, &failed);
    if (failed)
        VM_Error(c, "%s :: Execution Engine - Cannot operate on string type", name);
    return !failed;
}

uint64_t SignFlipped(double v)
{
    // Flipping the top bit negates every double, zero included: 0.0 becomes -0.0, which 0 - v
    // would not give.
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return bits ^ 0x8000000000000000ull;
}

// The string on top becomes a whole real value (its slot widens from 8 to 16 bytes).
uint8_t* StringToRealValue(uint8_t* sp, RefString* record, double real)
{
    // The caller has already read the record's pointer and asked for 8 more bytes of room, since
    // the value written below covers the old slot and the 8 bytes under it.
    ReleaseRecord(record);
    RValue value;
    RValue_InitReal(&value, real);
    sp -= 8;
    VM_StoreValue(sp, &value);
    return sp;
}

} // namespace

// Works in place: the slot keeps its type and place, except that a raw string grows into a whole
// value.
uint8_t* DoNeg(uint32_t word, uint8_t* sp, const uint8_t*, VMContext* c)
{
    uint32_t type = Opcode_Type1(word);
    if (!VM_NeedHeld(c, sp, Opcode_SlotSize(type)))
        return sp;
    switch (type) {
    case OPTYPE_D: VM_Write(sp, SignFlipped(VM_Read<double>(sp))); return sp;
    case OPTYPE_F: VM_Write(sp, -VM_Read<float>(sp)); return sp;
    case OPTYPE_I:
    // Negated as unsigned so that the smallest int32 wraps to itself. A raw bool is treated as its
    // number, so 1 becomes -1.
    case OPTYPE_B: VM_Write(sp, int32_t(0 - uint32_t(VM_Read<int32_t>(sp)))); return sp;
    case OPTYPE_L: VM_Write(sp, int64_t(0 - uint64_t(VM_Read<int64_t>(sp)))); return sp;
    case OPTYPE_S: {
        double real = 0.0;
        RefString* record = VM_Read<RefString*>(sp);
        // After a failed parse the slot still holds the string and its reference.
        if (!ParseForUnary(c, record, "DoNeg", &real))
            return sp;
        return StringToRealValue(VM_NeedRoom(sp, c, 8), record, -real);
    }
    case OPTYPE_V: break;
    default: VM_Error(c, "DoNeg :: Execution Error"); return sp;
    }
    RValue value;
    VM_LoadValue(&value, sp);
    switch (value.Kind()) {
    case VALUE_NUMBER:
    case VALUE_BOOL: {
        // The payload alone changes; the kind and flags of the value are written back as they were
        // loaded.
        uint64_t bits = SignFlipped(value.val);
        std::memcpy(&value.val, &bits, 8);
        break;
    }
    case VALUE_INT32: value.v32 = int32_t(0 - uint32_t(value.v32)); break;
    case VALUE_INT64: value.v64 = int64_t(0 - uint64_t(value.v64)); break;
    case VALUE_STRING: {
        double real = 0.0;
        if (!ParseForUnary(c, value.str, "DoNeg", &real))
            return sp;
        // Gives the string back before its payload is overwritten by the real; afterwards its
        // pointer would be lost.
        RValue_Free(&value);
        RValue_InitReal(&value, -real);
        break;
    }
    case VALUE_ARRAY: VM_Error(c, "DoNeg :1: illegal array use"); return sp;
    case VALUE_PTR: VM_Error(c, "DoNeg :1: illegal pointer use"); return sp;
    case VALUE_UNDEFINED: VM_Error(c, "DoNeg :1: undefined value"); return sp;
    case VALUE_REF: VM_Error(c, "DoNeg :1: illegal reference use"); return sp;
    default: VM_Error(c, "DoNeg :1: Malformed variable"); return sp;
    }
    VM_StoreValue(sp, &value);
    return sp;
}

uint8_t* DoNot(uint32_t word, uint8_t* sp, const uint8_t*, VMContext* c)
{
    uint32_t type = Opcode_Type1(word);
    if (!VM_NeedHeld(c, sp, Opcode_SlotSize(type)))
        return sp;
    switch (type) {
    // A real is cut toward zero, inverted bit by bit and made a real again: 5.0 becomes -6.0.
    case OPTYPE_D: VM_Write(sp, double(~Math_TruncateToInt64(VM_Read<double>(sp)))); return sp;
    case OPTYPE_F: VM_Write(sp, float(~Truncate32(double(VM_Read<float>(sp))))); return sp;
    case OPTYPE_I: VM_Write(sp, ~VM_Read<int32_t>(sp)); return sp;
    case OPTYPE_L: VM_Write(sp, ~VM_Read<int64_t>(sp)); return sp;
    // The raw bool is the exception, a logical not: 0 becomes 1 and anything else 0.
    case OPTYPE_B: VM_Write<int32_t>(sp, VM_Read<int32_t>(sp) == 0 ? 1 : 0); return sp;
    case OPTYPE_S: {
        double real = 0.0;
        RefString* record = VM_Read<RefString*>(sp);
        if (!ParseForUnary(c, record, "DoNot", &real))
            return sp;
        return StringToRealValue(VM_NeedRoom(sp, c, 8), record, double(~Math_TruncateToInt64(real)));
    }
    case OPTYPE_V: break;
    default: VM_Error(c, "DoNot :: Execution Error"); return sp;
    }
    RValue value;
    VM_LoadValue(&value, sp);
    switch (value.Kind()) {
    case VALUE_NUMBER:
    // Inside a whole value a bool takes the same bitwise path as a real; the logical form is for
    // the raw type.
    case VALUE_BOOL: value.val = double(~Math_TruncateToInt64(value.val)); break;
    case VALUE_INT32: value.v32 = ~value.v32; break;
    case VALUE_INT64: value.v64 = ~value.v64; break;
    case VALUE_STRING: {
        double real = 0.0;
        if (!ParseForUnary(c, value.str, "DoNot", &real))
            return sp;
        // Freed first, as in DoNeg, because the new real takes the place of the string's pointer.
        RValue_Free(&value);
        RValue_InitReal(&value, double(~Math_TruncateToInt64(real)));
        break;
    }
    case VALUE_ARRAY: VM_Error(c, "DoNot :: illegal array use"); return sp;
    default: VM_Error(c, "DoNot :: Malformed variable"); return sp;
    }
    VM_StoreValue(sp, &value);
    return sp;
}

// ====================================================================================================== conversion

namespace {

// A conversion source, resolved: the type it counts as (a pointer as its own form) and its payload.
struct Source {
    // May differ from the instruction's type: a whole value is replaced by the type of what it
    // holds, so the code after ResolveSource never sees OPTYPE_V here.
    uint32_t type; // OPTYPE_D, F, I, L, B, S, or kPointer
    double real;
    float f32;
    int32_t i32;
    int64_t i64;
    RefString* string;
};
// Has to stay different from the type codes a source can have, since both are kept in the same
// field.
constexpr uint32_t kPointer = 16;

// The string is borrowed: its reference still belongs to the stack slot until ConvertGenerally
// moves or releases it. The destination matters only for undefined and null.
bool ResolveSource(VMContext* c, uint32_t type, uint32_t destination, const uint8_t* p, Source* s)
{
    *s = Source{type, 0.0, 0.0f, 0, 0, nullptr};
    switch (type) {
    case OPTYPE_D: s->real = VM_Read<double>(p); return true;
    case OPTYPE_F: s->f32 = VM_Read<float>(p); return true;
    case OPTYPE_I:
    case OPTYPE_B: s->i32 = VM_Read<int32_t>(p); return true;
    case OPTYPE_L: s->i64 = VM_Read<int64_t>(p); return true;
    case OPTYPE_S: s->string = VM_Read<RefString*>(p); return true;
    case OPTYPE_V: break;
    default: VM_Error(c, "DoConv :: Execution Error"); return false;
    }
    RValue value;
    VM_LoadValue(&value, p);
    switch (value.Kind()) {
    case VALUE_NUMBER:
    case VALUE_BOOL: s->type = OPTYPE_D; s->real = value.val; return true;
    case VALUE_STRING: s->type = OPTYPE_S; s->string = value.str; return true;
    // A reference value is converted by its 32-bit number, like an int32.
    case VALUE_INT32:
    case VALUE_REF: s->type = OPTYPE_I; s->i32 = value.v32; return true;
    case VALUE_INT64: s->type = OPTYPE_L; s->i64 = value.v64; return true;
    case VALUE_PTR:
    case VALUE_OBJECT: s->type = kPointer; s->i64 = value.v64; return true;
    case VALUE_ARRAY: VM_Error(c, "DoConv :1: illegal array use"); return false;
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        // Undefined and null convert to a bool and to nothing else; SourceBool then judges them by
        // the 32-bit payload copied here.
        if (destination == OPTYPE_B) {
            s->type = OPTYPE_B;
            s->i32 = value.v32;
            return true;
        }
        VM_Error(c, "DoConv :1: illegal undefined/null use");
        return false;
    case VALUE_UNSET: VM_Error(c, "DoConv :1: Could not find variable"); return false;
    default: VM_Error(c, "DoConv :1: Malformed variable"); return false;
    }
}

double SourceReal(const Source& s)
{
    switch (s.type) {
    case OPTYPE_D: return s.real;
    // A raw float loses its fraction on the way to a real: 2.75 gives 2.0. Into a whole value it
    // keeps it, as that case does not come through here.
    case OPTYPE_F: return double(Truncate32(s.f32));
    case OPTYPE_I: return double(s.i32);
    case OPTYPE_L: return double(s.i64);
    case OPTYPE_B: return s.i32 != 0 ? 1.0 : 0.0;
    // Reaches here for a pointer, whose bits are read as unsigned so that a high address does not
    // become a negative number.
    default: return double(uint64_t(s.i64));
    }
}

int64_t SourceInt64(const Source& s)
{
    // Strings are not handled, because they have been parsed into another type before this is
    // called.
    switch (s.type) {
    case OPTYPE_D: return Math_TruncateToInt64(s.real);
    case OPTYPE_F: return Math_TruncateToInt64(s.f32);
    case OPTYPE_I: return s.i32;
    case OPTYPE_B: return s.i32 != 0 ? 1 : 0;
    default: return s.i64;
    }
}

bool SourceBool(const Source& s)
{
    // Numbers are true only above a limit and not for being nonzero: 0.5 and -1 are false, 0.6 and
    // 1 are true. A raw bool or a pointer is true when any bit is set.
    switch (s.type) {
    case OPTYPE_D: return s.real > 0.5;
    case OPTYPE_F: return s.f32 > 0.5f;
    case OPTYPE_I: return s.i32 > 0;
    case OPTYPE_L: return s.i64 > 0;
    default: return s.i64 != 0 || s.i32 != 0;
    }
}

std::string SourceText(const Source& s)
{
    char text[64];
    switch (s.type) {
    // %g keeps six significant digits, so 1234567.0 becomes "1.23457e+06".
    case OPTYPE_D: std::snprintf(text, sizeof text, "%g", s.real); break;
    case OPTYPE_F: std::snprintf(text, sizeof text, "%g", double(s.f32)); break;
    case OPTYPE_I: std::snprintf(text, sizeof text, "%d", s.i32); break;
    case OPTYPE_B: return s.i32 != 0 ? "true" : "false";
    default: std::snprintf(text, sizeof text, "%lld", static_cast<long long>(s.i64)); break;
    }
    return text;
}

} // namespace

namespace {

// The conversions between a number or a bool and a whole value that code makes most (a flag stored, a condition
// read, an index taken), at once: the general resolution below gives the same for these kinds. False for others.
[[gnu::always_inline]] inline bool ConvertQuickly(uint32_t from, uint32_t to, uint8_t** sp)
{
    RValue value;
    if (to == OPTYPE_V && (from == OPTYPE_B || from == OPTYPE_D)) {
        // The source is read before the pointer moves. A bool grows from 4 to 16 bytes and a
        // double from 8 to 16, hence the 12 and the 8.
        if (from == OPTYPE_B)
            RValue_InitBool(&value, VM_Read<int32_t>(*sp) != 0);
        else
            RValue_InitReal(&value, VM_Read<double>(*sp));
        *sp -= from == OPTYPE_B ? 12 : 8;
        VM_StoreValue(*sp, &value);
        return true;
    }
    if (from != OPTYPE_V || (to != OPTYPE_B && to != OPTYPE_I && to != OPTYPE_D))
        return false;
    // Looks at the kind, 12 bytes into the value, without loading it. Only a number or a bool goes
    // on, so there is never a reference to release on this path.
    const uint32_t kind = VM_Read<uint32_t>(*sp + 12) & KIND_MASK;
    if (kind != VALUE_NUMBER && kind != VALUE_BOOL)
        return false;
    // Read out before the pointer moves, because the narrower result is written over the end of
    // the value's own 16 bytes.
    const double real = VM_Read<double>(*sp);
    if (to == OPTYPE_D) {
        *sp += 8;
        VM_Write(*sp, real);
        return true;
    }
    *sp += 12;
    const int32_t truncated = int32_t(uint32_t(uint64_t(Math_TruncateToInt64(real))));
    // The same limit as SourceBool: 0.5 is false and 0.6 is true, while an index is cut toward
    // zero, so 2.9 gives 2.
    VM_Write<int32_t>(*sp, to == OPTYPE_B ? (real > 0.5 ? 1 : 0) : truncated);
    return true;
}

// Every other conversion, its source on the stack.
[[gnu::noinline]] uint8_t* ConvertGenerally(uint32_t from, uint32_t to, uint8_t* sp, VMContext* c)
{
    int32_t fromBytes = int32_t(Opcode_SlotSize(from)), toBytes = int32_t(Opcode_SlotSize(to));
    // Refuses destinations that have no slot to write before the source is touched.
    if (toBytes == 0 || to == OPTYPE_DS || to == OPTYPE_E) {
        VM_Error(c, "DoConv :: Execution Error");
        return sp;
    }
    Source s;
    if (!ResolveSource(c, from, to, sp, &s))
        return sp;
    bool fromValue = from == OPTYPE_V;
    if (s.type == OPTYPE_S) {
        // A string converts through its parse, except into a string or a value, which keep it.
        if (to == OPTYPE_S || to == OPTYPE_V) {
            // The record moves from the slot into the value and its reference goes with it, so
            // nothing is copied or released. The slot grows from 8 to 16 bytes.
            if (to == OPTYPE_V && !fromValue) {
                RValue value;
                StringValue(&value, s.string);
                sp = sp + fromBytes - 16;
                VM_StoreValue(sp, &value);
                return sp;
            }
            // Loaded whole before the pointer moves. A value turned into a raw string leaves 8
            // bytes, and the record's reference passes to the new slot.
            if (fromValue) {
                RValue value;
                VM_LoadValue(&value, sp);
                sp = sp + fromBytes - toBytes;
                if (to == OPTYPE_V)
                    VM_StoreValue(sp, &value);
                else
                    VM_Write<RefString*>(sp, value.str);
                return sp;
            }
            return sp;
        }
        bool failed = false;
        // A parse that raises drops the string's slot: its record goes with the error.
        try {
            // After the parse the source takes the parsed type, and the numeric code below
            // finishes the conversion: "3.7" into an int32 is parsed as an int64 and then
            // narrowed, while into a float it goes by way of a double.
            if (to == OPTYPE_B) {
                s.i32 = VM_StringToBool(TextOf(s.string), true, &failed) ? 1 : 0;
                s.type = OPTYPE_B;
            }
            else if (to == OPTYPE_D || to == OPTYPE_F) {
                s.real = VM_StringToReal(TextOf(s.string), true, &failed);
                s.type = OPTYPE_D;
            }
            else {
                s.i64 = VM_StringToInt64(TextOf(s.string), true, &failed);
                s.type = OPTYPE_L;
            }
        } catch (...) {
            ReleaseRecord(s.string);
            throw;
        }
        ReleaseRecord(s.string);
        s.string = nullptr;
        // When the error returns to this point, the destination gets a slot of zero bytes, so the
        // stack still has the width the instruction promises.
        if (failed) {
            sp = sp + fromBytes - toBytes;
            std::memset(sp, 0, size_t(toBytes));
            return sp;
        }
    }
    if (s.type == kPointer && to == OPTYPE_L) {
        VM_Error(c, "DoConv :: Execution Error");
        return sp;
    }
    // The new slot ends where the old one did: a value into an int32 moves by 16 - 4 = 12, a
    // double into a value by 8 - 16 = -8. The source was copied into s before, so overwriting its
    // slot is harmless.
    sp = sp + fromBytes - toBytes;
    switch (to) {
    case OPTYPE_D: VM_Write(sp, s.type == OPTYPE_F ? double(Truncate32(s.f32)) : SourceReal(s)); return sp;
    case OPTYPE_F: VM_Write(sp, s.type == OPTYPE_F ? s.f32 : float(SourceReal(s))); return sp;
    // Keeps the low 32 bits of the int64, so 4294967297.0 gives 1.
    case OPTYPE_I: VM_Write(sp, int32_t(uint32_t(uint64_t(SourceInt64(s))))); return sp;
    case OPTYPE_L: VM_Write(sp, SourceInt64(s)); return sp;
    case OPTYPE_B: VM_Write<int32_t>(sp, SourceBool(s) ? 1 : 0); return sp;
    case OPTYPE_S: VM_Write(sp, NewRecord(SourceText(s))); return sp;
    default: {
        RValue value;
        // An int32 has no case and becomes a real inside the value, as in VM_FastConvIntToValue;
        // an int64 stays an int64 and a pointer is stored as one.
        switch (s.type) {
        case OPTYPE_L:
        case kPointer: RValue_InitInt64(&value, s.i64); break;
        case OPTYPE_B: RValue_InitBool(&value, s.i32 != 0); break;
        case OPTYPE_F: RValue_InitReal(&value, double(s.f32)); break;
        default: RValue_InitReal(&value, SourceReal(s)); break;
        }
        VM_StoreValue(sp, &value);
        return sp;
    }
    }
}

} // namespace

uint8_t* DoConv(uint32_t word, uint8_t* sp, const uint8_t*, VMContext* c)
{
    const uint32_t from = Opcode_Type1(word), to = Opcode_Type2(word);
    // The quick path moves sp itself when it handles the pair, so returning sp is right both for
    // that and for a stack that holds too little.
    if (!VM_NeedHeld(c, sp, Opcode_SlotSize(from)) || ConvertQuickly(from, to, &sp))
        return sp;
    return ConvertGenerally(from, to, sp, c);
}

uint8_t* VM_FastConvIntToValue(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    // A handler for this one pair of types, so the word is not decoded. The int32 becomes a real,
    // the same as the general path gives, and the slot grows from 4 to 16 bytes.
    if (!VM_NeedHeld(c, sp, 4))
        return sp;
    (void)word;
    (void)operand;
    RValue value;
    RValue_InitReal(&value, double(VM_Read<int32_t>(sp)));
    sp -= 12;
    VM_StoreValue(sp, &value);
    return sp;
}

// ====================================================================================================== comparison

namespace {

enum class Cmp { Real, Int, String, Pointer, Undefined, Bool };

// Its string is borrowed from the stack slot and must not be released through here; DoSet releases
// the slots once the comparison is over.
struct Compared {
    Cmp kind;
    double real;
    int64_t i64;
    RefString* string;
    bool isBoolValue; // a raw .b
    bool isArray;
    int32_t bytes;
};

bool ResolveCompared(VMContext* c, uint32_t type, const uint8_t* p, int nth, Compared* o)
{
    *o = Compared{Cmp::Real, 0.0, 0, nullptr, false, false, int32_t(Opcode_SlotSize(type))};
    switch (type) {
    case OPTYPE_D: o->real = VM_Read<double>(p); return true;
    // Both integer widths are widened to int64, so that a comparison needs a single integer form.
    case OPTYPE_I: o->kind = Cmp::Int; o->i64 = VM_Read<int32_t>(p); return true;
    case OPTYPE_L: o->kind = Cmp::Int; o->i64 = VM_Read<int64_t>(p); return true;
    case OPTYPE_B: o->kind = Cmp::Bool; o->i64 = VM_Read<int32_t>(p); o->isBoolValue = true; return true;
    case OPTYPE_S: o->kind = Cmp::String; o->string = VM_Read<RefString*>(p); return true;
    case OPTYPE_V: break;
    default: VM_Error(c, "DoSet :%d: Malformed variable", nth); return false;
    }
    RValue value;
    VM_LoadValue(&value, p);
    switch (value.Kind()) {
    case VALUE_NUMBER:
    case VALUE_BOOL: o->real = value.val; return true;
    case VALUE_STRING: o->kind = Cmp::String; o->string = value.str; return true;
    case VALUE_INT32:
    case VALUE_REF: o->kind = Cmp::Int; o->i64 = value.v32; return true;
    case VALUE_INT64: o->kind = Cmp::Int; o->i64 = value.v64; return true;
    case VALUE_PTR:
    case VALUE_OBJECT: o->kind = Cmp::Pointer; o->i64 = value.v64; return true;
    // An array counts as a pointer, so equality asks whether it is the same array and not whether
    // the elements match. The flag is there for Compare to refuse most orderings.
    case VALUE_ARRAY: o->kind = Cmp::Pointer; o->i64 = value.v64; o->isArray = true; return true;
    case VALUE_UNDEFINED: o->kind = Cmp::Undefined; o->i64 = value.v32; return true;
    default: VM_Error(c, "DoSet :%d: Malformed variable", nth); return false;
    }
}

bool IsNumeric(const Compared& o)
{
    // Raw bools count as numbers in comparisons, unlike in the arithmetic above.
    return o.kind == Cmp::Real || o.kind == Cmp::Int || o.kind == Cmp::Bool;
}

double NumberOf(const Compared& o)
{
    return o.kind == Cmp::Real ? o.real : double(o.i64);
}


// The kind numbers are 1 less, 2 less or equal, 3 equal, 4 not equal, 5 greater or equal, 6
// greater. The order is negative when the left side comes first, so order -1 is true for 1, 2 and
// 4.
bool ByOrder(int kind, int order)
{
    switch (kind) {
    case 1: return order < 0;
    case 2: return order <= 0;
    case 3: return order == 0;
    case 4: return order != 0;
    case 5: return order >= 0;
    case 6: return order > 0;
    default: return false;
    }
}

bool CompareNumbers(int kind, const Compared& a, const Compared& b)
{
    // When neither side is a real the integers are subtracted as such, which keeps differences
    // that a conversion of each side to a double would round away.
    if (a.kind != Cmp::Real && b.kind != Cmp::Real) {
        int64_t d = int64_t(uint64_t(a.i64) - uint64_t(b.i64));
        return VM_ByDifference(kind, double(d));
    }
    double x = NumberOf(a), y = NumberOf(b);
    // Infinity minus infinity is not a number, so two infinities of the same sign are given the
    // difference 0 and count as equal.
    if (std::isinf(x) && std::isinf(y) && (x > 0) == (y > 0))
        return VM_ByDifference(kind, 0.0);
    return VM_ByDifference(kind, x - y);
}

// A string against a number: parsed by the number's kind; a failed parse is an error for the orderings only.
bool CompareStringNumber(VMContext* c, int kind, const Compared& text, const Compared& number, bool textFirst,
                         bool* result)
{
    // Decides whether the parse may raise: asking whether a text equals a number is allowed for
    // any text, but ordering the two is not.
    bool ordering = kind != 3 && kind != 4;
    bool failed = false;
    // Starts as a copy of the number so that the kind is right for the comparison; only the
    // payload is replaced, and for a bool also the kind.
    Compared parsed = number;
    if (number.kind == Cmp::Real) {
        parsed.real = VM_StringToReal(TextOf(text.string), ordering, &failed);
    }
    else if (number.kind == Cmp::Bool) {
        parsed.kind = Cmp::Int;
        parsed.i64 = VM_StringToBool(TextOf(text.string), ordering, &failed) ? 1 : 0;
    }
    else
        parsed.i64 = VM_StringToInt64(TextOf(text.string), ordering, &failed);
    if (failed) {
        // A text that is no number is unlike every number: equal gives false and not equal gives
        // true. An ordering has already raised its error in the parse.
        if (ordering)
            return false;
        *result = kind == 4;
        return true;
    }
    *result = textFirst ? CompareNumbers(kind, parsed, number) : CompareNumbers(kind, number, parsed);
    (void)c;
    return true;
}

int CompareTexts(const RefString* a, const RefString* b)
{
    // Compared as unsigned bytes so that bytes from 0x80 up sort after plain letters. A text that
    // begins another comes first: "ab" against "abc" gives 0 - 99.
    const unsigned char* x = reinterpret_cast<const unsigned char*>(TextOf(a));
    const unsigned char* y = reinterpret_cast<const unsigned char*>(TextOf(b));
    while (*x && *x == *y) {
        ++x;
        ++y;
    }
    return int(*x) - int(*y);
}

// The comparison of two resolved operands into *result; false after raising (an ordering of an array, a string
// that does not parse as the number it is ordered against).
bool Compare(VMContext* c, int kind, const Compared& top, const Compared& second, bool* result)
{
    // The second operand is the left side of the comparison throughout. The branches go from the
    // special to the general, and a pair that none of them covers, such as a pointer with a
    // number, is simply not equal: true for kind 4 and false for the rest.
    bool equality = kind == 3 || kind == 4;
    bool ok = true;
    // An array may be ordered against another array or against undefined; against anything else an
    // ordering is an error.
    if ((top.isArray || second.isArray) && !equality && !(top.isArray && second.isArray) &&
        top.kind != Cmp::Undefined && second.kind != Cmp::Undefined) {
        VM_Error(c, "illegal array use");
        ok = false;
    }
    else if (IsNumeric(top) && IsNumeric(second))
        *result = CompareNumbers(kind, second, top);
    else if (second.kind == Cmp::String && IsNumeric(top))
        ok = CompareStringNumber(c, kind, second, top, true, result);
    else if (top.kind == Cmp::String && IsNumeric(second))
        ok = CompareStringNumber(c, kind, top, second, false, result);
    else if (top.kind == Cmp::String && second.kind == Cmp::String) {
        if (equality) {
            // Equal means the same record, or the same length and text, or both empty. The last
            // part makes a null record equal to an empty string, and the length is tested before
            // the texts to settle most unequal pairs early.
            bool same = top.string == second.string ||
                        (top.string && second.string && top.string->Length() == second.string->Length() &&
                         CompareTexts(second.string, top.string) == 0) ||
                        (TextOf(top.string)[0] == 0 && TextOf(second.string)[0] == 0);
            *result = kind == 3 ? same : !same;
        }
        else
            *result = ByOrder(kind, CompareTexts(second.string, top.string));
    }
    else if (top.kind == Cmp::Pointer && second.kind == Cmp::Pointer)
        *result = ByOrder(kind, second.i64 < top.i64 ? -1 : second.i64 > top.i64 ? 1 : 0);
    else if (top.kind == Cmp::Undefined && second.kind == Cmp::Undefined)
        *result = ByOrder(kind, int32_t(second.i64) == int32_t(top.i64) ? 0 : 1);
    else
        *result = kind == 4;
    return ok;
}

} // namespace

// Replaces two operands by one raw 4-byte bool, whatever their types were.
uint8_t* DoSet(uint32_t word, uint8_t* sp, const uint8_t*, VMContext* c)
{
    uint32_t topType = Opcode_Type1(word), secondType = Opcode_Type2(word);
    if (!VM_NeedHeld(c, sp, int64_t(Opcode_SlotSize(topType)) + Opcode_SlotSize(secondType)))
        return sp;
    // The comparison wanted is in bits 8 to 11 of the word: 0x0300 in that place gives 3, equal.
    int kind = int((word >> 8) & 0xF);
    Compared top, second;
    if (!ResolveCompared(c, topType, sp, 1, &top) || !ResolveCompared(c, secondType, sp + top.bytes, 2, &second))
        return sp;
    bool result = false;
    bool ok = false;
    // The operands go however the comparison ends: a script error thrown out of it drops their slots.
    try {
        ok = Compare(c, kind, top, second, &result);
    } catch (...) {
        ReleaseOperand(topType, sp);
        ReleaseOperand(secondType, sp + top.bytes);
        throw;
    }
    // Released only after the comparison, because the resolved operands borrowed their strings
    // from these slots.
    ReleaseOperand(topType, sp);
    ReleaseOperand(secondType, sp + top.bytes);
    uint8_t* end = sp + top.bytes + second.bytes;
    if (!ok) {
        // A comparison that failed without unwinding still leaves its bool, as false, so the stack
        // keeps the shape the next instruction expects.
        VM_Write<int32_t>(end - 4, 0);
        return end - 4;
    }
    VM_Write<int32_t>(end - 4, result ? 1 : 0);
    return end - 4;
}
