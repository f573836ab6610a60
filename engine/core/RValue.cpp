/*
 * Implements script values: making and releasing them, converting between kinds, parsing text into
 * numbers and producing their text form. Strings live in counted RefString records, whose length
 * field also carries a flag saying whether the record frees its text. Conversions switch on the
 * value's kind, send strings to the String_Parse functions and pass kinds they can't handle to a
 * shared error reporter. Text output appends to the caller's growable buffer and recurses through
 * arrays and objects, using a global visited set to stop cycles and a global depth to decide on
 * quoting. Set functions release the old content first, while Init functions and
 * RValue_SetConstString overwrite it, so those need a value that holds nothing.
 */
#include "core/RValue.h"

#include "core/Console.h"
#include "core/GC.h"
#include "core/Math_Util.h"
#include "core/MemoryManager.h"
#include "core/Method_Call.h"
#include "core/Property.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "core/ScriptRef.h"
#include "core/ZZObjectBase.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <strings.h>

namespace {

// The numeric forms of asset types that name runtime objects rather than assets.
constexpr uint32_t kAssetTypeInstance = 14;
constexpr uint32_t kAssetTypeParticleSystemInstance = 15;

// When true, String_ParseReal and String_ParseInt64 reject text left over after the number, so
// "12abc" fails; when false it reads as 12. String_ParseInt32 rejects leftovers in either mode.
bool g_strictParsing = true;

// --- string records

RefString* NewRecord()
{
    // Records come from MemoryManager because RefString_Destroy hands them back to
    // MemoryManager::Free.
    return static_cast<RefString*>(MemoryManager::Alloc(sizeof(RefString), __FILE__, __LINE__, true));
}

// The collectable object a value refers to, for the dropped-object hint.
ZZObjectBase* DroppableObject(const RValue* value)
{
    // An array is represented by its holder object, which may be null; kinds without a collectable
    // object give null, and the caller then sends no hint.
    switch (value->Kind()) {
    case VALUE_ARRAY:
        return value->arr ? value->arr->holder : nullptr;
    case VALUE_OBJECT:
    case VALUE_ACCESSOR:
        return value->obj;
    default:
        return nullptr;
    }
}

void ReleaseBeforeOverwrite(RValue* value)
{
    RValue_Free(value);
}

// --- numbers

// The low 32 bits of the 64-bit truncation: 4294967295.0 reads as -1, as colour values expect.
int32_t TruncateToInt32(double d)
{
    // Going through unsigned types makes the narrowing keep the low bits: 4294967301.0 (2^32 + 5)
    // becomes 5.
    return int32_t(uint32_t(uint64_t(Math_TruncateToInt64(d))));
}

const char* StringText(const RValue* value)
{
    return value->str ? value->str->text : nullptr;
}

// A string value read by the conversion's parser; a string with no text reads as zero.
template <typename T>
T ParseOrError(const RValue* value, bool (*parse)(const char*, T*), const char* target)
{
    // The parser is skipped for null text, so the value-initialised result is returned: 0, 0.0 or
    // false.
    const char* text = StringText(value);
    T result{};
    // If the error call returns, the caller gets whatever the parser left in result, for example
    // 12 for "12abc" in strict mode.
    if (text && !parse(text, &result))
        Runtime_Error("unable to convert string \"%s\" to %s", text, target);
    return result;
}

bool IsInstance(const ZZObjectBase* object)
{
    return object && object->m_kind == OBJECT_KIND_INSTANCE;
}

// --- names

const char* const kKindNames[] = {"number", "string", "array",   "ptr",      "vec3", "undefined",
                                  "struct", "int32",  "vec4",    "vec44",    "int64", "accessor",
                                  "null",   "bool",   "iterator", "ref"};

// Pairs the name of a reference type with its code, the number stored in the upper 32 bits of a
// ref value.
struct RefTypeRow {
    const char* name;
    int32_t code;
};

// Both lookups scan the rows in sequence, so their order carries no meaning, but names and codes
// must stay unique for RefType_FromName and RefType_GetName to be inverses.
const RefTypeRow kRefTypes[32] = {
    {"instance", 0x4000001},
    {"ds_list", 0x2000001},
    {"ds_map", 0x2000002},
    {"ds_grid", 0x2000004},
    {"ds_queue", 0x2000008},
    {"ds_stack", 0x2000010},
    {"ds_priority", 0x2000020},
    {"object", 0x1000000},
    {"sprite", 0x1000001},
    {"sound", 0x1000002},
    {"room", 0x1000003},
    {"path", 0x1000004},
    {"script", 0x1000005},
    {"font", 0x1000006},
    {"timeline", 0x1000007},
    {"shader", 0x1000008},
    {"sequence", 0x1000009},
    {"animcurve", 0x100000A},
    {"particle_system_resource", 0x100000B},
    {"dbgref", 0x4000002},
    {"particle_system_instance", 0x4000004},
    {"particle_emitter", 0x4000008},
    {"particle_type", 0x4000010},
    {"buffer", 0x8000001},
    {"vertex_buffer", 0x8000002},
    {"vertex_format", 0x8000003},
    {"surface", 0x8000004},
    {"time_source", 0x8000005},
    {"layer", 0x8000006},
    {"flexpanel", 0x8000007},
    {"tilemap", 0x100000C},
    {"tileset", 0x100000D},
};

// --- parsing

int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // 99 is above the bases used here (2, 10 and 16), so the digit loop stops at any other
    // character, including the terminating zero.
    return 99;
}

// Accumulates digits of the base into value (modulo 2^64); returns how many were read.
int ReadDigits(const char*& p, int base, uint64_t& value)
{
    int n = 0;
    // For "1F" in base 16 the value goes 0, 1, then 1 * 16 + 15 = 31, and p ends on the first
    // character that isn't a digit of the base.
    for (; DigitValue(*p) < base; ++p, ++n)
        value = value * uint64_t(base) + uint64_t(DigitValue(*p));
    return n;
}

// After a run of underscores, reading goes on only at a character of this set (upper-case letters only for
// hexadecimal, as the game's data expects).
bool ContinuesAfterUnderscore(char c, int base)
{
    switch (base) {
    case 2:
        return c == '0' || c == '1';
    case 16:
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    default:
        return c >= '0' && c <= '9';
    }
}

// Reads further digit runs separated by underscore runs; each run extends the value as more digits.
void ReadUnderscoreRuns(const char*& p, int base, uint64_t& value)
{
    // "1_000" continues 1 with three more digits and gives 1000. The check covers just the
    // character after the underscores: "0xFF_1a" reads on to 0xFF1A, while "0xFF_ab" stops at the
    // "a".
    while (*p == '_') {
        while (*p == '_')
            ++p;
        // p has already moved past the underscores here, so "12_" ends at the terminator and
        // counts as fully read.
        if (!ContinuesAfterUnderscore(*p, base))
            return;
        ReadDigits(p, base, value);
    }
}

// The "0b" and "0x" forms; false when no digit follows the prefix.
bool ParsePrefixed(const char* text, uint64_t& value, const char*& end)
{
    // The caller must have checked HasRadixPrefix; anything but "b" in second place is taken as
    // hexadecimal.
    int base = text[1] == 'b' ? 2 : 16;
    const char* p = text + 2;
    value = 0;
    // At least one digit must follow the prefix directly, so "0x" and "0x_1" fail. Setting end
    // back to the start tells the caller that nothing was consumed.
    if (ReadDigits(p, base, value) == 0) {
        end = text;
        return false;
    }
    ReadUnderscoreRuns(p, base, value);
    end = p;
    return true;
}

bool HasRadixPrefix(const char* text)
{
    // Only lower-case prefix letters match. The second character is read only after the first
    // proved to be "0", so empty text is not read past its terminator.
    return text[0] == '0' && (text[1] == 'b' || text[1] == 'x');
}

// The integer forms shared by the 32- and 64-bit parsers: "0b", "0x", or decimal with underscore runs.
bool ParseUnsigned(const char* text, uint64_t& value, const char*& end)
{
    if (HasRadixPrefix(text))
        return ParsePrefixed(text, value, end);
    char* decimalEnd = nullptr;
    // strtoull skips leading white space and accepts a sign: "-5" yields 2^64 - 5, which the
    // signed casts in the callers turn back into -5.
    value = std::strtoull(text, &decimalEnd, 10);
    if (decimalEnd == text) {
        end = text;
        return false;
    }
    end = decimalEnd;
    // Underscore runs go on from where strtoull stopped, since it doesn't know them. For "3.7" the
    // value is 3 and end points at ".7", which the callers judge.
    ReadUnderscoreRuns(end, 10, value);
    return true;
}

bool IsSpaceSeparator(uint32_t c)
{
    // These are the Unicode space separators apart from 32 and 160, which Char_IsWhiteSpace tests
    // itself.
    return c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
}

// --- text form

// The caller's growable buffer.
struct TextOut {
    // Pointers to the caller's own variables, so a moved block and its new capacity are visible to
    // the caller after each append.
    char** write;
    char** start;
    int* capacity;

    void Append(const char* text, size_t n)
    {
        // The fill level is taken as an offset, because write has to be rebuilt from it when the
        // block moves. The extra byte in need is for the terminator.
        size_t used = size_t(*write - *start);
        size_t need = used + n + 1;
        if (!*start || need > size_t(*capacity)) {
            // Doubling keeps repeated small appends cheap, and need wins for a large one: with
            // capacity 64 and 60 bytes used, 10 more need 71 and grow it to 128, while 200 more
            // need 261 and get exactly that.
            size_t grown = std::max(size_t(*capacity) * 2, need);
            void* block = MemoryManager::ReAlloc(*start, grown, __FILE__, __LINE__, false);
            // On failure the caller's pointers are left as they were and this piece of text is
            // dropped.
            if (!block)
                return;
            *start = static_cast<char*>(block);
            *write = *start + used;
            *capacity = int(grown);
        }
        std::memcpy(*write, text, n);
        *write += n;
        **write = '\0';
    }
    void Append(const char* text) { Append(text, std::strlen(text)); }
    void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        char small[64];
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(small, sizeof small, format, args);
        va_end(args);
        if (n < 0)
            return;
        // vsnprintf returns the full length without the terminator, so 63 characters still fit the
        // local buffer and 64 take the allocated path.
        if (size_t(n) < sizeof small) {
            Append(small, size_t(n));
            return;
        }
        char* big = static_cast<char*>(MemoryManager::Alloc(uint64_t(n) + 1, __FILE__, __LINE__, false));
        // The first vsnprintf used up the argument list, so it has to be started again for the
        // second pass.
        va_start(args, format);
        std::vsnprintf(big, size_t(n) + 1, format, args);
        va_end(args);
        Append(big, size_t(n));
        MemoryManager::Free(big);
    }
    void AppendQuoted(const char* text)
    {
        Append("\"");
        Append(text);
        Append("\"");
    }
};

// Arrays and structs whose text is being produced, sorted by address, so that a cycle prints once.
struct VisitedSet {
    const void** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

    // The first index whose entry is above the pointer.
    int32_t UpperBound(const void* p) const
    {
        // Binary search over [lo, hi). With entries A < B < C, searching for B gives 2, so a
        // present pointer sits just before the returned index, and that index is also where a new
        // one is inserted.
        int32_t lo = 0;
        int32_t hi = count;
        while (lo < hi) {
            int32_t mid = (lo + hi) / 2;
            // std::less gives a total order even for pointers into unrelated blocks, which the
            // built-in comparison does not promise.
            if (std::less<const void*>()(p, items[mid]))
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    }
    bool Contains(const void* p) const
    {
        int32_t i = UpperBound(p);
        return i > 0 && items[i - 1] == p;
    }
    void Insert(const void* p)
    {
        if (count == capacity) {
            // Capacity goes 10, 15, 22, 33 and so on. The start value has to be set explicitly, as
            // 0 * 3 / 2 would stay 0.
            int32_t grown = capacity == 0 ? 10 : capacity * 3 / 2;
            void* block = MemoryManager::ReAlloc(items, sizeof(void*) * uint64_t(grown), __FILE__, __LINE__, false);
            if (!block)
                return;
            items = static_cast<const void**>(block);
            capacity = grown;
        }
        int32_t i = UpperBound(p);
        // Opening a gap at the insertion point keeps the array sorted, which UpperBound relies on.
        // Duplicates aren't filtered here, so callers check Contains first.
        std::memmove(&items[i + 1], &items[i], sizeof(void*) * size_t(count - i));
        items[i] = p;
        ++count;
    }
    void Remove(const void* p)
    {
        // UpperBound points one past a matching entry, hence the step back; -1 means that no entry
        // is at or below the pointer.
        int32_t i = UpperBound(p) - 1;
        if (i < 0 || items[i] != p) {
            g_DebugConsole.Output("This should not happen\n");
            return;
        }
        std::memmove(&items[i], &items[i + 1], sizeof(void*) * size_t(count - i - 1));
        --count;
    }
};

// Shared by nested text calls and by TextVisited_Enter and TextVisited_Leave, so a cycle is
// noticed even when it passes through a toString method that produces text itself.
VisitedSet g_visited;
// Above 0 while the text of an array or struct is produced: strings are then quoted.
int g_textDepth = 0;
// Turns an asset type number and index into a name; while it is null, refs print their index.
AssetNameLookup g_assetNameLookup = nullptr;

void AppendValue(TextOut& out, const RValue* value);

void AppendNumber(TextOut& out, double v)
{
    // NaN and infinities go first. The range test must precede the cast, because converting a
    // double outside the int64 range is undefined; 2^63 itself is excluded as it doesn't fit. So
    // 3.0 prints "3", 2.5 prints "2.50", and a whole number beyond the range falls through to the
    // two-decimal form.
    if (std::isnan(v))
        out.Append("NaN");
    else if (std::isinf(v))
        out.Append(v < 0 ? "-inf" : "inf");
    else if (v >= -9223372036854775808.0 && v < 9223372036854775808.0 && double(int64_t(v)) == v)
        out.AppendFormat("%lld", static_cast<long long>(v));
    else
        out.AppendFormat("%.2f", v);
}

// Prints the elements between "[ " and " ]" with bare commas: the string a and the number 1 give [
// "a",1 ]. The array is in the visited set only while its own text is produced, so one that occurs
// twice side by side prints twice, and only one nested in itself gives the warning. A null array
// gives the warning too.
void AppendArray(TextOut& out, RefArray* array)
{
    ++g_textDepth;
    if (!array || g_visited.Contains(array)) {
        out.AppendQuoted("Warning: recursive array found");
    } else {
        g_visited.Insert(array);
        out.Append("[ ");
        // The length and the items are read again at every step: a getter may change the array.
        for (int32_t i = 0; i < array->length; ++i) {
            if (i > 0)
                out.Append(",");
            RValue element;
            // Gives the temporary a defined state before the slot is read into it; it is released
            // again on each pass.
            RValue_InitUnset(&element);
            RValue_GetFromSlot(&element, &array->items[i], nullptr, INDEX_WHOLE_VALUE, false, false);
            AppendValue(out, &element);
            RValue_Free(&element);
        }
        out.Append(" ]");
        g_visited.Remove(array);
    }
    --g_textDepth;
}

// An object prints what its "toString" member (its own or inherited) returns.
void AppendObject(TextOut& out, ZZObjectBase* object)
{
    if (!object) {
        out.Append("null");
        return;
    }
    ++g_textDepth;
    if (g_visited.Contains(object)) {
        out.AppendQuoted("Warning: recursive struct found");
    } else {
        g_visited.Insert(object);
        RValue toString;
        RValue_InitUnset(&toString);
        if (RValue* slot = object->FindVarSlotByName("toString"))
            RValue_GetSlotValue(&toString, slot, object, INDEX_WHOLE_VALUE);
        // An object without a callable toString adds no text at all.
        if (toString.Kind() != VALUE_UNSET && JS_IsCallable(&toString)) {
            RValue result;
            // The result starts as undefined, so the kind test and the release below see a valid
            // value even if the method sets none.
            result.kind = VALUE_UNDEFINED;
            result.flags = 0;
            result.v64 = 0;
            int savedDepth = g_textDepth;
            // The method starts at depth 0, so strings it converts to text come out without quotes
            // even when this object sits inside an array. The saved depth is restored for the
            // elements that follow.
            g_textDepth = 0;
            Method_Call(object, &result, &toString, 0, nullptr);
            g_textDepth = savedDepth;
            // A result of another kind is discarded without conversion.
            if (result.Kind() == VALUE_STRING && StringText(&result))
                out.Append(StringText(&result));
            RValue_Free(&result);
        }
        RValue_Free(&toString);
        g_visited.Remove(object);
    }
    --g_textDepth;
}

void AppendRef(TextOut& out, const RValue* value)
{
    // The upper 32 bits hold the type code and the lower 32 the index. For code 0x1000001 and
    // index 5 the lookup is asked for type 1, index 5, and the text is "ref sprite" plus the name,
    // or "ref sprite 5" if there is no name.
    int32_t code = int32_t(uint64_t(value->v64) >> 32);
    int32_t index = value->v32;
    const char* typeName = RefType_GetName(code);
    // Only codes with top byte 1 are asset types known to the lookup; instances, data structures
    // and the like go straight to the numeric form.
    if ((uint32_t(code) >> 24) == 0x01 && index >= 0 && g_assetNameLookup) {
        const char* name = g_assetNameLookup(code & 0xFFFFFF, index);
        if (name && std::strcmp(name, "<undefined>") != 0) {
            out.AppendFormat("ref %s %s", typeName, name);
            return;
        }
    }
    out.AppendFormat("ref %s %d", typeName, index);
}

void AppendValue(TextOut& out, const RValue* value)
{
    switch (value->Kind()) {
    case VALUE_NUMBER:
        AppendNumber(out, value->val);
        break;
    case VALUE_STRING:
        // A string without text adds nothing, not even quotes.
        if (const char* text = StringText(value)) {
            if (g_textDepth > 0)
                out.AppendQuoted(text);
            else
                out.Append(text);
        }
        break;
    case VALUE_ARRAY:
        AppendArray(out, value->arr);
        break;
    case VALUE_PTR:
        if (value->ptr)
            out.AppendFormat("%p", value->ptr);
        else
            out.Append("null");
        break;
    case VALUE_UNDEFINED:
        out.Append("undefined");
        break;
    case VALUE_OBJECT:
        AppendObject(out, value->obj);
        break;
    case VALUE_INT32:
        out.AppendFormat("%d", value->v32);
        break;
    case VALUE_INT64:
        out.AppendFormat("%lld", static_cast<long long>(value->v64));
        break;
    case VALUE_BOOL:
        // NaN counts as true here, as does any other value than zero.
        out.Append(value->val != 0.0 || std::isnan(value->val) ? "1" : "0");
        break;
    case VALUE_REF:
        AppendRef(out, value);
        break;
    case VALUE_UNSET:
        Runtime_Error("STRING argument is unset");
        break;
    // Kinds not listed above add no text and raise no error.
    default:
        break;
    }
}

} // namespace

// --- assignment

void RValue_AssignUndefined(RValue* target, const RValue* source)
{
    const uint32_t flags = source->flags;
    const int64_t payload = source->v64;
    // The old object has to be found before the release and overwrite, since it is read from the
    // payload. The collector is told last, when target no longer refers to it.
    ZZObjectBase* dropped = DroppableObject(target);
    RValue_Free(target);
    target->flags = flags;
    target->kind = source->kind;
    target->v64 = payload;
    if (dropped)
        GC_NoteDroppedObject(dropped);
}

// --- making values

void RValue_InitAssetRef(RValue* value, uint32_t assetCode)
{
    // The top byte is the asset type and the low 24 bits the index: 0x01000005 becomes type
    // REFTYPE_ASSET + 1 with index 5. The two runtime object types map to their own codes instead.
    uint32_t assetType = assetCode >> 24;
    uint32_t index = assetCode & 0xFFFFFF;
    int32_t refType = assetType == kAssetTypeInstance                 ? REFTYPE_INSTANCE
                      : assetType == kAssetTypeParticleSystemInstance ? REFTYPE_PARTICLE_SYSTEM_INSTANCE
                                                                      : int32_t(REFTYPE_ASSET + assetType);
    value->v64 = int64_t((uint64_t(uint32_t(refType)) << 32) | index);
    value->kind = VALUE_REF;
}

// --- strings

void RValue_SetConstString(RValue* value, const char* text)
{
    RefString* record = NewRecord();
    record->text = const_cast<char*>(text);
    record->refCount = 1;
    record->length = int32_t(uint32_t(text ? std::strlen(text) : 0) | RefString::kNotOwned);
    value->str = record;
    value->flags = 0;
    value->kind = VALUE_STRING;
}

void RValue_SetString(RValue* value, const char* text)
{
    // The release comes before text is read, so text must not belong to the string this value
    // holds.
    ReleaseBeforeOverwrite(value);
    RValue_InitString(value, text);
}

void RValue_InitString(RValue* value, const char* text)
{
    RefString* record = NewRecord();
    RefString_InitCopy(record, text);
    value->str = record;
    value->flags = 0;
    value->kind = VALUE_STRING;
}

// Returns the new buffer of length + 1 bytes for the caller to fill; only the final terminator is
// written here. A negative length counts as 0, and the result is null if the allocation fails.
char* RValue_SetSizedString(RValue* value, int32_t length)
{
    ReleaseBeforeOverwrite(value);
    RefString* record = NewRecord();
    RefString_InitSized(record, length);
    value->str = record;
    value->flags = 0;
    value->kind = VALUE_STRING;
    return record->text;
}

// The record takes over text, which must therefore come from MemoryManager and not be freed by the
// caller. The length is stored unchecked, so it has to match the text and leave the kNotOwned bit
// clear.
void RValue_SetTakenString(RValue* value, char* text, int32_t length)
{
    ReleaseBeforeOverwrite(value);
    RefString* record = NewRecord();
    record->text = text;
    record->refCount = 1;
    record->length = length;
    value->str = record;
    value->flags = 0;
    value->kind = VALUE_STRING;
}

// The new record must not own the text: the given record still frees it when its own count ends.
void RValue_SetSharedString(RValue* value, const RefString* record)
{
    ReleaseBeforeOverwrite(value);
    RefString* shared = NewRecord();
    shared->text = record ? record->text : nullptr;
    shared->refCount = 1;
    // Length() gives the plain length of the source record, to which the flag is then added. Its
    // text has to outlive this value, because nothing here raises the source's reference count.
    shared->length = int32_t(uint32_t(record ? record->Length() : 0) | RefString::kNotOwned);
    value->str = shared;
    value->flags = 0;
    value->kind = VALUE_STRING;
}

void RefString_InitCopy(RefString* record, const char* text)
{
    record->refCount = 1;
    if (!text) {
        record->text = nullptr;
        record->length = 0;
        return;
    }
    size_t n = std::strlen(text);
    record->text = static_cast<char*>(MemoryManager::Alloc(n + 1, __FILE__, __LINE__, false));
    if (record->text)
        std::memcpy(record->text, text, n + 1);
    // If the copy could not be allocated, length 0 matches the null text.
    record->length = record->text ? int32_t(n) : 0;
}

void RefString_InitSized(RefString* record, int32_t length)
{
    int32_t n = length < 0 ? 0 : length;
    record->refCount = 1;
    record->text = static_cast<char*>(MemoryManager::Alloc(uint64_t(n) + 1, __FILE__, __LINE__, false));
    if (record->text)
        record->text[n] = '\0';
    record->length = record->text ? n : 0;
}

// --- copying and releasing

void RefString_Destroy(RefString* record)
{
    // The reference count isn't looked at, so this may run only when the last reference is gone.
    // The text has to go before the record that points to it.
    if (record->OwnsText())
        MemoryManager::Free(record->text);
    record->text = nullptr;
    record->length = 0;
    MemoryManager::Free(record);
}

void RValue_StoreBarrier(ZZObjectBase* stored)
{
    GC_WriteBarrierToRootTop(stored);
}

void RValue_StoreBarrier(RefArray* array)
{
    // The barrier is applied to the object holding the array; array itself must not be null, as it
    // is dereferenced.
    GC_WriteBarrierToRootTop(array->holder);
}

void RValue_FreePayload(RValue* value)
{
    switch (value->Kind()) {
    case VALUE_STRING:
    case VALUE_ARRAY:
        RValue_Free(value);
        break;
    case VALUE_PTR:
        // Only a pointer flagged as owned is deleted, and then as a CInstanceBase, so the flag may
        // be set only for such objects. Clearing ptr keeps a second call from deleting it again.
        if ((value->flags & FLAG_OWNS_POINTEE) && value->ptr) {
            delete static_cast<CInstanceBase*>(value->ptr);
            value->ptr = nullptr;
        }
        break;
    default:
        break;
    }
}

void RValue_AssignForExtension(RValue* target, const RValue* source)
{
    *target = *source;
}

// --- conversions
// What a conversion reports for a value it cannot convert: the text of the value's kind when the conversion has one
// for it, else its "incorrect type" text with the kind (its number, or for REAL its name).

namespace {

struct KindText {
    uint32_t kind;
    const char* text;
};

// One table per target type. The format in incorrectType must agree with namesTheKind: %s when
// true, %d when false, because ReportConversionError picks the argument by that flag.
struct ConversionErrors {
    KindText kinds[3]; // rows without text are unused
    const char* incorrectType;
    bool namesTheKind;
};

const ConversionErrors kToRealErrors{
    {{VALUE_UNSET, "REAL argument is unset"}}, "REAL argument incorrect type %s", true};
const ConversionErrors kToInt32Errors{{{VALUE_ARRAY, "I32 argument is array"},
                                       {VALUE_UNDEFINED, "I32 argument is undefined"},
                                       {VALUE_UNSET, "I32 argument is unset"}},
                                      "I32 argument incorrect type %d", false};
const ConversionErrors kToInt64Errors{{{VALUE_ARRAY, "INT64 argument is array"},
                                       {VALUE_UNDEFINED, "I64 argument is undefined"},
                                       {VALUE_UNSET, "I64 argument is unset"}},
                                      "I64 argument incorrect type %d", false};
const ConversionErrors kToBoolErrors{
    {{VALUE_ARRAY, "bool argument is array"}, {VALUE_UNSET, "bool argument is unset"}},
    "bool argument incorrect type %d", false};
const ConversionErrors kToPtrErrors{
    {{VALUE_UNDEFINED, "PTR argument is undefined"}, {VALUE_UNSET, "PTR argument is unset"}},
    "PTR argument incorrect type %d", false};

void ReportConversionError(const ConversionErrors& errors, const RValue* value)
{
    for (const KindText& row : errors.kinds) {
        // Rows left out of a table are zero-filled, and their null text keeps them from matching a
        // value whose kind is 0.
        if (row.text && row.kind == value->Kind()) {
            Runtime_ErrorText(row.text);
            return;
        }
    }
    if (errors.namesTheKind)
        Runtime_Error(errors.incorrectType, RValue_KindName(value));
    else
        Runtime_Error(errors.incorrectType, int(value->Kind()));
}

// What is left for a numeric conversion: an instance converts to its id, any other kind is reported.
int32_t InstanceIdOrReport(const RValue* value, const ConversionErrors& errors)
{
    if (value->Kind() == VALUE_OBJECT && IsInstance(value->obj))
        return ZZObjectBase_InstanceId(value->obj);
    ReportConversionError(errors, value);
    // Reached only if the report returns; the conversion then yields 0.
    return 0;
}

} // namespace

double RValue_ToReal(const RValue* value)
{
    switch (value->Kind()) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
        return value->val;
    case VALUE_STRING:
        return ParseOrError(value, String_ParseReal, "number");
    case VALUE_INT32:
    case VALUE_REF:
        // A ref converts to its index and loses its type code.
        return value->v32;
    case VALUE_INT64:
        // Integers beyond 2^53 in magnitude may be rounded, since a double has 53 bits of
        // precision.
        return double(value->v64);
    default:
        return InstanceIdOrReport(value, kToRealErrors);
    }
}

int32_t RValue_ToInt32(const RValue* value)
{
    switch (value->Kind()) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
        return TruncateToInt32(value->val);
    case VALUE_STRING:
        return ParseOrError(value, String_ParseInt32, "integer");
    case VALUE_PTR:
    case VALUE_INT32:
    case VALUE_REF:
    case VALUE_INT64:
        // Pointers and 64-bit integers keep only their 32-bit part, with no range check.
        return value->v32;
    default:
        return InstanceIdOrReport(value, kToInt32Errors);
    }
}

int64_t RValue_ToInt64(const RValue* value)
{
    switch (value->Kind()) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
        return Math_TruncateToInt64(value->val);
    case VALUE_STRING:
        return ParseOrError(value, String_ParseInt64, "int64");
    case VALUE_PTR:
    case VALUE_INT64:
        return value->v64;
    case VALUE_INT32:
    case VALUE_REF:
        // The 32-bit part is sign-extended, so an index of -1 stays -1, and a ref's type code
        // doesn't reach the result.
        return value->v32;
    default:
        return InstanceIdOrReport(value, kToInt64Errors);
    }
}

bool RValue_ToBool(const RValue* value)
{
    switch (value->Kind()) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
        // The threshold is 0.5 and not zero: 0.5, negative numbers and NaN are false, 0.51 is
        // true. Integers use > 0 instead, so -1 is false as well.
        return value->val > 0.5;
    case VALUE_STRING:
        return ParseOrError(value, String_ParseBool, "bool");
    case VALUE_PTR:
    case VALUE_OBJECT:
        // Objects share this case because obj and ptr name the same payload, so any object that
        // isn't null is true.
        return value->ptr != nullptr;
    case VALUE_UNDEFINED:
        return false;
    case VALUE_INT32:
    case VALUE_REF:
        return value->v32 > 0;
    case VALUE_INT64:
        return value->v64 > 0;
    default:
        break;
    }
    ReportConversionError(kToBoolErrors, value);
    return false;
}

void* RValue_ToPtr(const RValue* value)
{
    auto fromInteger = [](int64_t n) { return reinterpret_cast<void*>(static_cast<intptr_t>(n)); };
    switch (value->Kind()) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
        return fromInteger(Math_TruncateToInt64(value->val));
    case VALUE_STRING: {
        const char* text = StringText(value);
        // Text is read as hexadecimal with or without "0x", so "10" gives address 16. Reading
        // stops at the first other character without an error, whatever the strict setting.
        return text ? fromInteger(std::strtoll(text, nullptr, 16)) : nullptr;
    }
    case VALUE_ARRAY:
    case VALUE_PTR:
    case VALUE_OBJECT:
        return value->ptr;
    case VALUE_INT32:
    case VALUE_REF:
        return fromInteger(value->v32);
    case VALUE_INT64:
        return fromInteger(value->v64);
    default:
        break;
    }
    ReportConversionError(kToPtrErrors, value);
    return nullptr;
}

// --- names

const char* RValue_KindName(const RValue* value)
{
    uint32_t kind = value->Kind();
    // Methods are stored as objects, so they have to be told apart before the table lookup.
    if (kind == VALUE_OBJECT && value->obj && value->obj->m_kind == OBJECT_KIND_METHOD)
        return "method";
    // The kind number is the index into kKindNames, so that table must keep the order of the kind
    // constants; numbers past its end give "unknown".
    return kind < std::size(kKindNames) ? kKindNames[kind] : "unknown";
}

int32_t RefType_FromName(const char* name)
{
    if (!name)
        return -1;
    // Names are compared exactly, including case; a null or unknown name gives -1.
    for (const RefTypeRow& row : kRefTypes) {
        if (std::strcmp(row.name, name) == 0)
            return row.code;
    }
    return -1;
}

const char* RefType_GetName(int32_t code)
{
    for (const RefTypeRow& row : kRefTypes) {
        if (row.code == code)
            return row.name;
    }
    // The result is never null, so AppendRef can pass it straight to %s.
    return "unknown";
}

// --- text form

void RValue_AppendText(char** write, char** start, int* capacity, const RValue* value)
{
    TextOut out{write, start, capacity};
    AppendValue(out, value);
}

void RValue_AppendMemberText(char** write, char** start, int* capacity, const RValue* value)
{
    TextOut out{write, start, capacity};
    // The raised depth makes a string print in quotes, as it does inside an array, although the
    // caller writes the surrounding container itself.
    ++g_textDepth;
    AppendValue(out, value);
    --g_textDepth;
}

void RValue_SetAssetNameLookup(AssetNameLookup lookup)
{
    g_assetNameLookup = lookup;
}

bool TextVisited_Enter(const void* container)
{
    // False means that the container's text is already being produced, and the caller must then
    // skip both its members and TextVisited_Leave. Calling Leave anyway would remove the entry of
    // the outer call.
    if (g_visited.Contains(container))
        return false;
    g_visited.Insert(container);
    return true;
}

void TextVisited_Leave(const void* container)
{
    g_visited.Remove(container);
}

// --- parsing

void String_SetStrictParsing(bool strict)
{
    // Applies to every later parse until it is changed again.
    g_strictParsing = strict;
}

// "0b" and "0x" read unsigned digit runs; otherwise a decimal floating-point number, or "ref " and a number
// (the text of a ref value).
bool String_ParseReal(const char* text, double* out)
{
    const char* end = text;
    if (HasRadixPrefix(text)) {
        uint64_t value = 0;
        // On a prefix without digits the value is still 0, so out is set to 0 before the failure
        // is returned.
        bool ok = ParsePrefixed(text, value, end);
        *out = double(value);
        if (!ok)
            return false;
    } else {
        char* decimalEnd = nullptr;
        *out = std::strtod(text, &decimalEnd);
        if (decimalEnd == text) {
            // "ref " is tried only after the plain number failed: "ref 12" reads as 12.
            if (std::strncmp(text, "ref ", 4) == 0)
                *out = std::strtod(text + 4, &decimalEnd);
            // Nothing was read if the end is still at the start, or just after "ref " when no
            // number follows it.
            if (decimalEnd == text || decimalEnd == text + 4) {
                *out = 0;
                return false;
            }
        }
        end = decimalEnd;
    }
    return !g_strictParsing || *end == '\0';
}

bool String_ParseInt64(const char* text, int64_t* out)
{
    uint64_t value = 0;
    const char* end = text;
    bool ok = ParseUnsigned(text, value, end);
    *out = int64_t(value);
    // The value is written even on failure, so callers must go by the result and not by out.
    return ok && (!g_strictParsing || *end == '\0');
}

bool String_ParseInt32(const char* text, int32_t* out)
{
    uint64_t value = 0;
    const char* end = text;
    // Parsed at 64 bits and then cut to the low 32, so "0xFFFFFFFF" gives -1 and "4294967301"
    // gives 5.
    bool ok = ParseUnsigned(text, value, end);
    *out = int32_t(uint32_t(value));
    return ok && *end == '\0';
}

bool String_ParseBool(const char* text, bool* out)
{
    double number = 0;
    // Numbers are tried before the words, so "1" is true and "0.5" is false. Strict parsing
    // matters here too: "1x" fails when it is on and is true when it is off.
    if (String_ParseReal(text, &number)) {
        *out = number > 0.5;
        return true;
    }
    if (strcasecmp(text, "true") == 0) {
        *out = true;
        return true;
    }
    if (strcasecmp(text, "false") == 0) {
        *out = false;
        return true;
    }
    // out is left untouched here, unlike in the numeric parsers.
    return false;
}

int32_t String_BoundedLength(const char* text, int32_t limit)
{
    // At most limit bytes are read, so text needs no terminator within them; a limit of 0 or less
    // returns without touching text.
    return limit <= 0 ? 0 : int32_t(strnlen(text, size_t(limit)));
}

// n is the number of digits allowed, counted from 0: with 8 only "0" to "7" pass, with 16 the
// letters pass in either case. A larger n acts as 16, and 0 or less accepts nothing.
bool Char_IsHexDigit(uint32_t c, int n)
{
    static const char kLower[] = "0123456789abcdef";
    static const char kUpper[] = "0123456789ABCDEF";
    for (int i = 0; i < n && i < 16; ++i) {
        if (c == uint32_t(kLower[i]) || c == uint32_t(kUpper[i]))
            return true;
    }
    return false;
}

bool Char_IsWhiteSpace(uint32_t c)
{
    // Besides the space, this takes tab to carriage return (9 to 13), the no-break space (160) and
    // the line separator (8232).
    return c == 32 || (c >= 9 && c <= 13) || c == 160 || c == 8232 || (c > 160 && IsSpaceSeparator(c));
}
