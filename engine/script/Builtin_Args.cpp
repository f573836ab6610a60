/*
 * Turns the loosely typed arguments of a built-in into C++ values. The numeric readers pass
 * through ReadOrReport, which applies one NumericRules row and yields a Numeric holding either a
 * double or an int64, so narrowing to the wanted type comes last. The other readers choose by the
 * value's kind themselves, and the ref readers add a range or validity test to the index that
 * Arg_RefIndex gives. After a failed read the built-in goes on with the fallback if Runtime_Error
 * returns. Texts and methods made here lie in Nursery memory, so callers must neither free nor
 * keep them.
 */
#include "script/Builtin_Args.h"

#include "core/CRC32.h"
#include "core/Math_Util.h"
#include "core/MemoryManager.h"
#include "core/Nursery.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "core/ZZObjectBase.h"
#include "script/Code_Function.h"
#include "script/Code_Method.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

const char* CurrentName()
{
    return Function_GetName(Function_CurrentRow());
}

// Null counts as no instance, so callers pass object pointers unchecked.
bool IsInstance(const ZZObjectBase* object)
{
    return object && object->m_kind == OBJECT_KIND_INSTANCE;
}

// --- the script-object number conversion of a text that begins with a number

// Decodes the UTF-8 character at p (a stray byte counts as itself) and moves past it.
uint32_t NextCodePoint(const char*& p)
{
    auto lead = uint8_t(*p++);
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    // The mask keeps the payload bits of the lead byte: 0x3F >> 2 is 0x0F for a three-byte lead.
    // The bytes E2 80 83 thus give 0x2, then 0x80, then 0x2003.
    uint32_t c = extra == 0 ? lead : lead & (0x3Fu >> extra);
    // The terminating zero is no continuation byte, so a character cut short at the end of the
    // text does not carry p past the terminator.
    for (int i = 0; i < extra && (uint8_t(*p) & 0xC0) == 0x80; ++i)
        c = (c << 6) | (uint8_t(*p++) & 0x3F);
    return c;
}

bool OnlyWhiteSpaceFrom(const char* p)
{
    while (*p) {
        if (!Char_IsWhiteSpace(NextCodePoint(p)))
            return false;
    }
    return true;
}

uint64_t HexValue(char c)
{
    // Expects a hexadecimal digit. Setting bit 0x20 folds capitals to small letters: "F" becomes
    // "f", which gives 5 + 10 = 15.
    return c <= '9' ? uint64_t(c - '0') : uint64_t((c | 0x20) - 'a' + 10);
}

// A number kind, or int64 for a hexadecimal value that does not fit in 32 bits (or when keepInt64); NaN when
// anything but white space follows the number.
void ScriptNumberOf(const char* text, bool keepInt64, RValue* out)
{
    // Stands as the result for every path below that finds no clean number.
    RValue_InitReal(out, std::nan(""));
    // Handled before strtod, which also reads hexadecimal but only into a double, where values
    // above 2^53 lose low bits.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const char* p = text + 2;
        uint64_t value = 0;
        int digits = 0;
        // The arithmetic is unsigned, so with more than 16 significant digits the upper ones shift
        // out and the low 64 bits remain.
        for (; Char_IsHexDigit(uint8_t(*p), 16); ++p, ++digits)
            value = value * 16 + HexValue(*p);
        if (digits == 0 || !OnlyWhiteSpaceFrom(p))
            return;
        // 0xFFFFFFFF still becomes the real 4294967295.0, while 0x100000000 becomes an int64.
        // Sixteen digits F read as -1.
        if (keepInt64 || value > 0xFFFFFFFFu)
            RValue_InitInt64(out, int64_t(value));
        else
            RValue_InitReal(out, double(value));
        return;
    }
    char* end = nullptr;
    double value = std::strtod(text, &end);
    // end equals text when strtod converted nothing. "12 " gives 12, "12abc" keeps the NaN.
    if (end != text && OnlyWhiteSpaceFrom(end))
        RValue_InitReal(out, value);
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// --- the numeric readers' common part

struct Numeric {
    // The two forms stay apart because a double cannot hold every int64 beyond 2^53:
    // 9007199254740993 would turn into 9007199254740992.
    bool integral; // integer holds the value; otherwise real does
    double real;
    int64_t integer;
};

struct NumericRules {
    const char* expecting; // the tail of the error text
    bool acceptsInstance;
    bool acceptsMinus; // a text may begin with "-" and a digit
    // Affects hexadecimal texts only; a decimal text goes through double whatever the flag says.
    bool keepInt64;
};

bool StringNumeric(const RValue& v, const NumericRules& rules, Numeric* out)
{
    const char* text = v.str ? v.str->text : nullptr;
    // text[1] is read only after a "-" was found, so an empty text is not read past its
    // terminator. The first character decides: "0.5" is accepted, ".5" and " 5" are not.
    bool numberFirst = text && (IsDigit(text[0]) || (rules.acceptsMinus && text[0] == '-' && IsDigit(text[1])));
    if (!numberFirst)
        return false;
    RValue converted;
    ScriptNumberOf(text, rules.keepInt64, &converted);
    if (converted.Kind() == VALUE_INT64)
        *out = {true, 0, converted.v64};
    else
        *out = {false, converted.val, 0};
    // NaN counts as a successful read: "12abc" begins with a digit, so it gives NaN without a type
    // error.
    return true;
}

bool ReadNumeric(const RValue& v, const NumericRules& rules, Numeric* out)
{
    switch (v.Kind()) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
        *out = {false, v.val, 0};
        return true;
    case VALUE_STRING:
        return StringNumeric(v, rules, out);
    case VALUE_OBJECT:
        if (!rules.acceptsInstance || !IsInstance(v.obj))
            return false;
        *out = {true, 0, ZZObjectBase_InstanceId(v.obj)};
        return true;
    case VALUE_INT32:
    // A ref carries its type in the upper 32 bits (see Arg_RefIndex), so only the lower half is
    // taken as the number.
    case VALUE_REF:
        *out = {true, 0, v.v32};
        return true;
    case VALUE_INT64:
        *out = {true, 0, v.v64};
        return true;
    default:
        return false;
    }
}

void IncorrectType(RValue* args, int n, const char* expecting)
{
    Runtime_Error("%s argument %d incorrect type (%s) expecting a %s", CurrentName(), n + 1, RValue_KindName(&args[n]),
                  expecting);
}

// The numeric value, or a report and the fallback 0.
Numeric ReadOrReport(RValue* args, int n, const NumericRules& rules)
{
    Numeric value{};
    if (ReadNumeric(args[n], rules, &value))
        return value;
    IncorrectType(args, n, rules.expecting);
    // An integral zero converts to 0 in each reader's result type.
    return Numeric{true, 0, 0};
}

int64_t AsInt64(const Numeric& v)
{
    return v.integral ? v.integer : Math_TruncateToInt64(v.real);
}

// The low 32 bits: 4294967295.0 reads as -1, as colour values expect.
uint32_t Low32(const Numeric& v)
{
    // Passing through int64 avoids converting an out-of-range double straight to uint32_t, which
    // C++ leaves undefined: -1.0 becomes int64 -1 and then 0xFFFFFFFF.
    return uint32_t(uint64_t(AsInt64(v)));
}

double AsReal(const Numeric& v)
{
    return v.integral ? double(v.integer) : v.real;
}

// The flags stand in the order instance, minus, keepInt64. So "-5" is a type error under kReal but
// -5 under kFloat, and kReal alone refuses instances.
const NumericRules kReal{"Number (ZZGR)", false, false, false};
const NumericRules kFloat{"Number (ZZGF)", true, true, false};
const NumericRules kInt32{"Number (ZZGI32)", true, false, false};
const NumericRules kUInt32{"Number (ZZGU32)", true, false, false};
const NumericRules kInt64{"Number", true, false, true};

void* AddressOf(int64_t n)
{
    // intptr_t brings the number to pointer width with its sign, so -1 becomes the address with
    // all bits set.
    return reinterpret_cast<void*>(static_cast<intptr_t>(n));
}

// A text buffer of the memory manager, freed however the text form is left.
struct TextBuffer {
    char* start = nullptr;
    char* write = nullptr;
    int capacity = 0;
    // Frees whatever start points to at the end of the scope, since RValue_AppendText receives its
    // address and may replace the buffer.
    ~TextBuffer() { MemoryManager::Free(start); }
};

// The length is unknown beforehand, so the text is built in a heap buffer and then copied to
// Nursery memory. A failed allocation gives the literal "", so the result is not null.
const char* TextInScratch(const RValue* value)
{
    TextBuffer text;
    text.start = static_cast<char*>(MemoryManager::Alloc(16, __FILE__, __LINE__, true));
    text.write = text.start;
    text.capacity = text.start ? 16 : 0;
    RValue_AppendText(&text.write, &text.start, &text.capacity, value);
    char* scratch = text.start ? static_cast<char*>(Nursery_Alloc(uint64_t(text.capacity))) : nullptr;
    if (!scratch)
        return "";
    // write stands at the terminator: for "12" the difference is 2 and three bytes are copied.
    std::memcpy(scratch, text.start, size_t(text.write - text.start) + 1);
    return scratch;
}

} // namespace

double Arg_ReadReal(RValue* args, int n)
{
    return AsReal(ReadOrReport(args, n, kReal));
}

float Arg_ReadFloat(RValue* args, int n)
{
    return float(AsReal(ReadOrReport(args, n, kFloat)));
}

int32_t Arg_ReadInt32(RValue* args, int n)
{
    return int32_t(Low32(ReadOrReport(args, n, kInt32)));
}

uint32_t ZZGU32(RValue* args, int n)
{
    return Low32(ReadOrReport(args, n, kUInt32));
}

int64_t Arg_GetInt64(RValue* args, int n)
{
    return AsInt64(ReadOrReport(args, n, kInt64));
}

bool ZZGB(RValue* args, int n)
{
    const RValue& v = args[n];
    switch (v.Kind()) {
    case VALUE_NUMBER:
        // 0.5 itself, negative numbers and NaN are false.
        return v.val > 0.5;
    case VALUE_BOOL:
        return v.val != 0 || std::isnan(v.val);
    case VALUE_OBJECT:
    case VALUE_PTR:
        return v.ptr != nullptr;
    case VALUE_INT32:
    case VALUE_REF:
        // A ref with index 0 is false, as is a negative value.
        return v.v32 > 0;
    case VALUE_INT64:
        return v.v64 > 0;
    case VALUE_UNDEFINED:
        return false;
    default:
        IncorrectType(args, n, "Boolean (ZZGB)");
        return false;
    }
}

void* Arg_GetPtr(RValue* args, int n)
{
    const RValue& v = args[n];
    switch (v.Kind()) {
    case VALUE_NUMBER:
        return AddressOf(Math_TruncateToInt64(v.val));
    case VALUE_INT32:
    case VALUE_REF:
        return AddressOf(v.v32);
    case VALUE_INT64:
        return AddressOf(v.v64);
    case VALUE_PTR:
        return v.ptr;
    default:
        IncorrectType(args, n, "Number or Pointer");
        // The fallback is not null, so a null test does not detect a failed read.
        return AddressOf(-1);
    }
}

void* Arg_GetPtrStrict(RValue* args, int n)
{
    if (args[n].Kind() == VALUE_PTR)
        return args[n].ptr;
    IncorrectType(args, n, "Pointer");
    return nullptr;
}

const char* ZZGS(RValue* args, int n)
{
    const RValue& v = args[n];
    switch (v.Kind()) {
    case VALUE_STRING:
        // Points into the string record without a copy, so it is valid only while that record
        // keeps its text.
        return v.str && v.str->text ? v.str->text : "";
    case VALUE_NUMBER:
    case VALUE_ARRAY:
    case VALUE_PTR:
    case VALUE_UNDEFINED:
    case VALUE_OBJECT:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
    case VALUE_REF:
        return TextInScratch(&v);
    default:
        IncorrectType(args, n, "String (ZZGS)");
        return "";
    }
}

RefArray* Arg_GetArray(RValue* args, int n, bool forWriting)
{
    const RValue& v = args[n];
    if (v.Kind() != VALUE_ARRAY) {
        Runtime_Error("%s :: argument %d is not an array", CurrentName(), n);
        return nullptr;
    }
    if (forWriting && v.arr && (v.arr->flags & ARRAY_IMMUTABLE)) {
        Runtime_Error("%s :: argument %d cannot be an immutable array", CurrentName(), n);
        return nullptr;
    }
    // Null without a report when the array value has no record; callers must still test it.
    return v.arr;
}

ZZObjectBase* Arg_GetStruct(RValue* args, int n)
{
    const RValue& v = args[n];
    if (v.Kind() != VALUE_OBJECT) {
        Runtime_Error("%s argument %d incorrect type (%s) needs to be a struct", CurrentName(), n + 1,
                      RValue_KindName(&v));
        return nullptr;
    }
    if (IsInstance(v.obj)) {
        Runtime_Error("%s argument %d cannot be an instance", CurrentName(), n + 1);
        return nullptr;
    }
    // Also null, without a report, when the object value holds no object.
    return v.obj;
}

RValue* Arg_GetMethod(RValue* args, int n, ZZObjectBase* self, ZZObjectBase* other)
{
    RValue* v = &args[n];
    if (!RValue_IsCallable(v)) {
        Runtime_Error("%s :: argument %d is neither a method or a function", CurrentName(), n);
        return nullptr;
    }
    // The result is the argument's own cell, so it is borrowed from args and lives no longer than
    // they do.
    if (v->Kind() == VALUE_OBJECT)
        return v;
    auto* method = static_cast<RValue*>(Nursery_Alloc(sizeof(RValue)));
    if (!method)
        return nullptr;
    // Puts the raw Nursery cell into a defined state before Method_FromFunctionId receives it.
    RValue_InitUndefined(method);
    Method_FromFunctionId(method, RValue_ToInt32(v));
    return method;
}

int32_t Arg_RefIndex(RValue* args, int n, int32_t expectedType, bool quiet)
{
    const RValue& v = args[n];
    const char* actual = nullptr;
    switch (v.Kind()) {
    case VALUE_REF: {
        // A payload of 0x0000000300000007 is type 3, index 7.
        int32_t type = int32_t(uint64_t(v.v64) >> 32);
        if (type == expectedType)
            return v.v32;
        actual = RefType_GetName(type);
        break;
    }
    case VALUE_UNDEFINED:
    case VALUE_OBJECT:
        actual = RValue_KindName(&v);
        break;
    default:
        // Plain numbers carry no ref type, so 7.0 is taken as index 7 whatever type is expected.
        return ZZGI32(args, n);
    }
    if (!quiet)
        Runtime_Error("%s argument %d incorrect type (%s) expecting a %s", CurrentName(), n + 1, actual,
                      RefType_GetName(expectedType));
    return -1;
}

int32_t Arg_GetRef(RValue* args, int n, int32_t refType, int32_t maximum, void* const* table, bool skipCheck,
                   bool quiet)
{
    int32_t index = Arg_RefIndex(args, n, refType, quiet);
    if (skipCheck)
        return index;
    // The range tests come first, so table is read only at a valid index. quiet silences only
    // Arg_RefIndex: its -1 still fails here and is reported unless skipCheck is set.
    if (index < 0 || index >= maximum || (table && !table[index]))
        Runtime_Error("%s argument %d invalid reference to (%s) - requested %d max is %d", CurrentName(), n + 1,
                      RefType_GetName(refType), index, maximum);
    return index;
}

int32_t Arg_GetRefChecked(RValue* args, int n, int32_t refType, RefValidityTest test, bool skipCheck, bool quiet)
{
    int32_t index = Arg_RefIndex(args, n, refType, quiet);
    // The test also receives the -1 of a failed read, so it must cope with negative indices.
    if (!skipCheck && test && !test(index))
        Runtime_Error("%s argument %d invalid reference to (%s) - requested %d", CurrentName(), n + 1,
                      RefType_GetName(refType), index);
    return index;
}

bool Builtin_RequireInstanceSelf(ZZObjectBase* self)
{
    if (IsInstance(self))
        return true;
    Runtime_Error("%s() must be called in an instance context", CurrentName());
    return false;
}

uint32_t RValue_Hash32(const RValue* value)
{
    switch (value->Kind()) {
    case VALUE_NUMBER:
        return uint32_t(RValue_ToInt32(value));
    case VALUE_STRING:
        return value->str ? CRC32_UpdateText(value->str->text) : 0;
    case VALUE_ARRAY:
        // Follows the storage, not the contents: arrays with equal elements in separate storage
        // can differ, and new storage changes the hash.
        return value->arr ? uint32_t(reinterpret_cast<uintptr_t>(value->arr->items)) : 0;
    case VALUE_UNDEFINED:
        return 1;
    case VALUE_UNSET:
        Runtime_Error("HASH argument is unset");
        return 0;
    default:
        // Equal hashes do not prove equal values: a bool's payload is a double, and 1.0 has a zero
        // low half just like 0.0.
        return uint32_t(uint64_t(value->v64));
    }
}
