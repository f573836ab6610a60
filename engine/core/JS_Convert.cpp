/*
 * Turns a script value into a primitive, a number or text. Scalars and strings are converted
 * directly by the kind switches in JS_ToNumber and JS_ToString. Other objects go through
 * F_JS_ToPrimitive, which runs their valueOf or toString method, and the primitive that comes back
 * is fed to the same conversion again, so that recursion is one level deep. Because of those
 * methods, a conversion can run script code before it returns.
 */
#include "core/JS_Convert.h"

#include "core/JS_Object.h"
#include "core/Method_Call.h"
#include "core/RValue_Local.h"
#include "core/Runtime_Error.h"
#include "core/ScriptRef.h"
#include "core/ZZObjectBase.h"

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

int JS_OrdinaryToPrimitive(ZZObjectBase* object, RValue* out, int hint);

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Array, ptr, vectors, accessor and iterator: members "toString" and "valueOf" cannot be called as.
bool IsUncallableKind(uint32_t kind)
{
    switch (kind) {
    case VALUE_ARRAY:
    case VALUE_PTR:
    case VALUE_VEC3:
    case VALUE_VEC4:
    case VALUE_VEC44:
    case VALUE_ACCESSOR:
    case VALUE_ITERATOR:
        return true;
    default:
        return false;
    }
}

// number arrives by value, so it may come from the very value out points to: it is read before out
// is released.
void SetNumber(RValue* out, double number)
{
    RValue_Free(out);
    RValue_InitReal(out, number);
}

// One code point of UTF-8 at *at, which moves past it (a zero byte is not passed).
uint32_t NextCodePoint(const char** at)
{
    auto* p = reinterpret_cast<const unsigned char*>(*at);
    uint32_t c = p[0];
    // The lead byte tells how many continuation bytes follow and which of its own bits count. C2
    // A0 gives extra 1 and c 2, then 2 * 64 + 32 = 160, the no-break space, with used 2.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    c = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : extra == 1 ? c & 0x1F : c;
    int used = 1;
    // Stops at the first byte that is not a continuation byte, so a sequence cut short by the
    // terminating zero is not read past.
    for (int i = 1; i <= extra && (p[i] & 0xC0) == 0x80; ++i, ++used)
        c = (c << 6) | (p[i] & 0x3F);
    *at += c ? used : 0;
    return c;
}

const char* SkipWhiteSpace(const char* text)
{
    for (;;) {
        const char* next = text;
        uint32_t c = NextCodePoint(&next);
        if (!c || !Char_IsWhiteSpace(c))
            return text;
        text = next;
    }
}

bool StartsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// "0x" and hex digits; a first character that is not a hex digit gives NaN.
const char* ReadHex(const char* text, RValue* out, bool keepInt64)
{
    if (!Char_IsHexDigit(uint8_t(*text), 16)) {
        SetNumber(out, kNaN);
        return nullptr;
    }
    uint64_t value = 0;
    for (; Char_IsHexDigit(uint8_t(*text), 16); ++text) {
        char c = *text;
        uint32_t digit = c <= '9' ? uint32_t(c - '0') : uint32_t((c | 0x20) - 'a' + 10);
        value = value * 16 + digit;
    }
    RValue_Free(out);
    // "0xFFFFFFFF" still becomes a real, but "0x100000000" becomes an int64, so callers must
    // accept both kinds even without keepInt64.
    if (value > 0xFFFFFFFFull || keepInt64)
        RValue_InitInt64(out, int64_t(value));
    else
        RValue_InitReal(out, double(value));
    return text;
}

struct InfinityText {
    const char* text;
    double value;
};
const InfinityText kInfinities[] = {{"+Infinity", kInfinity}, {"-Infinity", -kInfinity}, {"Infinity", kInfinity}};

// The number at the start of the text; the position after it, or null when the result is already final (NaN).
const char* ReadNumber(const char* text, RValue* out, bool keepInt64)
{
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return ReadHex(text + 2, out, keepInt64);
    // The match is on a prefix: "Infinityx" stores infinity and leaves "x", which TextToNumber
    // then turns into NaN.
    for (const InfinityText& infinity : kInfinities) {
        if (StartsWith(text, infinity.text)) {
            SetNumber(out, infinity.value);
            return text + std::strlen(infinity.text);
        }
    }
    char c = *text;
    // strtod also accepts words such as "inf"; this test keeps unsigned ones from reaching it. A
    // lone "+" does get in, but strtod then returns end equal to text, and the unread "+" makes
    // the result NaN.
    if (c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9')) {
        char* end = nullptr;
        SetNumber(out, std::strtod(text, &end));
        return end;
    }
    SetNumber(out, kNaN);
    return nullptr;
}

// text must not belong to out, because ReadNumber releases out and the tail of the text is scanned
// after that.
void TextToNumber(RValue* out, const char* text, bool keepInt64)
{
    text = SkipWhiteSpace(text ? text : "");
    if (!*text) {
        SetNumber(out, 0);
        return;
    }
    const char* rest = ReadNumber(text, out, keepInt64);
    // "12 " stays 12, while "12px" is first stored as 12 and then replaced by NaN.
    if (rest && *SkipWhiteSpace(rest))
        SetNumber(out, kNaN);
}

void NumberText(RValue* out, double number)
{
    char text[256];
    if (std::isnan(number)) {
        std::strcpy(text, "NaN");
    } else if (std::isinf(number)) {
        std::strcpy(text, number > 0 ? "Infinity" : "-Infinity");
    } else if (number == 0) {
        std::strcpy(text, "0");
    } else {
        // to_chars writes no terminator, so one byte of the buffer is kept back for it.
        auto [end, error] = std::to_chars(text, text + sizeof text - 1, number);
        *end = 0;
    }
    RValue_SetString(out, text);
}

// The member's callable value run as the primitive's source; true when it gave a primitive in out.
bool TryMember(ZZObjectBase* object, const char* name, RValue* out)
{
    RValueLocal member;
    JS_GetProperty(object, &member.v, name);
    if (JS_IsAccessorPair(&member.v)) {
        RValueLocal pair;
        // The pair gets a holder of its own because member is reset to receive the getter's
        // result.
        pair.v = member.v;
        RValue_SetUndefined(&member.v);
        Accessor_CallGetter(object, &member.v, &pair.v);
    }
    uint32_t kind = member.v.Kind();
    if (IsUncallableKind(kind)) {
        Runtime_Error("unhandled type for JS_IsCallable %d", int(kind));
        return false;
    }
    if (kind != VALUE_OBJECT || !member.v.obj || !member.v.obj->IsMethod())
        return false;
    auto* method = static_cast<CScriptRef*>(member.v.obj);
    ZZObjectBase* self = method->m_boundSelf.Kind() == VALUE_OBJECT ? method->m_boundSelf.obj : object;
    RValueLocal result;
    // Undefined is a primitive kind, so a method that writes no result still counts as having
    // given a primitive.
    result.v.kind = VALUE_UNDEFINED;
    Method_Invoke(self, object, &result.v, method, 0, nullptr);
    if (!RValue_IsPrimitiveKind(result.v.Kind()))
        return false;
    // out is first touched here; after a false answer it keeps its old value, so the caller can
    // try another member with it.
    RValue_Free(out);
    RValue_Copy(out, &result.v);
    return true;
}

} // namespace

int F_JS_ToPrimitive(RValue* out, const RValue* value, int hint)
{
    uint32_t kind = value->Kind();
    if (RValue_IsPrimitiveKind(kind)) {
        *out = *value;
        return CONVERT_OK;
    }
    if (kind == VALUE_OBJECT && value->obj)
        return JS_OrdinaryToPrimitive(value->obj, out, hint);
    Runtime_Error("unhandled type for F_JS_ToPrimitive (%d)", int(kind));
    return CONVERT_FAILED;
}

namespace {

// Calls "toString" then "valueOf" (string hint, or a "Date" object without a number hint), else "valueOf" alone,
// and takes the first primitive a call gives. "valueOf" alone that gives nothing makes out NaN; the pair that
// gives nothing fails. A member that is an array, ptr, vector, accessor or iterator reports
// "unhandled type for JS_IsCallable %d".
int JS_OrdinaryToPrimitive(ZZObjectBase* object, RValue* out, int hint)
{
    bool isDate = object->m_pClassName && std::strcmp(object->m_pClassName, "Date") == 0;
    // hint is either a PrimitiveHint or a value kind. HINT_NONE counts as a number hint, so
    // JS_ToNumber on a "Date" object asks valueOf and not toString.
    bool numberHint = hint == HINT_NONE || hint == VALUE_INT32 || hint == VALUE_INT64;
    bool textFirst = hint == HINT_STRING || (!numberHint && isDate);
    if (!textFirst) {
        if (!TryMember(object, "valueOf", out))
            SetNumber(out, kNaN);
        // A missing valueOf therefore makes JS_ToNumber give NaN, not a failure; a null object
        // pointer does make it fail.
        return CONVERT_OK;
    }
    if (TryMember(object, "toString", out) || TryMember(object, "valueOf", out))
        return CONVERT_OK;
    return CONVERT_FAILED;
}

} // namespace

int JS_ToNumber(RValue* out, const RValue* value, bool keepInt64)
{
    switch (value->Kind()) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
        SetNumber(out, value->val);
        return CONVERT_OK;
    case VALUE_NULL:
    case VALUE_UNDEFINED:
        SetNumber(out, 0);
        return CONVERT_OK;
    case VALUE_INT32:
    case VALUE_REF:
        SetNumber(out, value->v32);
        return CONVERT_OK;
    case VALUE_INT64:
        // Above 2^53 the double may round: 9007199254740993 becomes 9007199254740992.
        SetNumber(out, double(value->v64));
        return CONVERT_OK;
    case VALUE_STRING:
        TextToNumber(out, value->str ? value->str->text : nullptr, keepInt64);
        return CONVERT_OK;
    case VALUE_OBJECT: {
        if (value->obj && value->obj->m_kind == OBJECT_KIND_INSTANCE) {
            SetNumber(out, ZZObjectBase_InstanceId(value->obj));
            return CONVERT_OK;
        }
        RValueLocal primitive;
        if (F_JS_ToPrimitive(&primitive.v, value, HINT_NONE) != CONVERT_OK)
            return CONVERT_FAILED;
        return JS_ToNumber(out, &primitive.v, keepInt64);
    }
    default:
        // CONVERT_OK does not prove that out was written, so callers should give out a defined
        // value beforehand.
        return CONVERT_OK;
    }
}

int JS_ToString(RValue* out, const RValue* value)
{
    switch (value->Kind()) {
    case VALUE_NUMBER:
        NumberText(out, value->val);
        return CONVERT_OK;
    case VALUE_INT32:
    case VALUE_REF:
        NumberText(out, value->v32);
        return CONVERT_OK;
    case VALUE_INT64: {
        char text[32];
        // Printed as an integer, not through NumberText, because a double cannot hold every int64
        // exactly.
        std::snprintf(text, sizeof text, "%" PRId64, value->v64);
        RValue_SetString(out, text);
        return CONVERT_OK;
    }
    case VALUE_STRING:
        RValue_SetString(out, value->str ? value->str->text : nullptr);
        return CONVERT_OK;
    case VALUE_UNDEFINED:
        RValue_SetString(out, "undefined");
        return CONVERT_OK;
    case VALUE_NULL:
        RValue_SetString(out, "null");
        return CONVERT_OK;
    case VALUE_BOOL:
        RValue_SetString(out, value->val != 0 ? "true" : "false");
        return CONVERT_OK;
    case VALUE_OBJECT: {
        RValueLocal primitive;
        if (F_JS_ToPrimitive(&primitive.v, value, HINT_STRING) != CONVERT_OK)
            return CONVERT_FAILED;
        return JS_ToString(out, &primitive.v);
    }
    default:
        RValue_SetString(out, "[[unknown]]");
        return CONVERT_OK;
    }
}
