#include "data/Json_Reader.h"

#include "core/Code_Variable.h"
#include "core/RefArray.h"
#include "core/Struct.h"
#include "core/ZZObjectBase.h"
#include "data/CDS_List.h"
#include "data/CDS_Map.h"
#include "data/DS_Ids.h"
#include "data/Json_Value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

int32_t JsonMemberIds::Find(size_t place, const char* name)
{
    return Find(place, name, std::strlen(name));
}

int32_t JsonMemberIds::Find(size_t place, const char* name, size_t length)
{
    Entry& entry = m_entries[place % kEntries];
    if (entry.id >= 0 && entry.length == length && std::memcmp(entry.name, name, length) == 0)
        return entry.id;
    const int32_t id = Variable_FindOrAddSlot(std::string(name, length).c_str());
    if (length < sizeof entry.name) {
        std::memcpy(entry.name, name, length);
        entry.length = length;
        entry.id = id;
    }
    return id;
}

namespace {

// Deeper nesting goes to json-c, which knows its own limit and its error.
constexpr int kDeepestTree = 100;
// json-c reads longer integers as 64 bits or more, or clamps them.
constexpr size_t kLongestInteger = 18;
constexpr uint32_t kMemberAttributes = ATTR_ENUMERABLE | ATTR_CONFIGURABLE | ATTR_WRITABLE;

void InitUndefined(RValue* value)
{
    RValue_InitUnset(value);
    value->kind = VALUE_UNDEFINED;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

int HexValue(char c)
{
    if (IsDigit(c))
        return c - '0';
    c = char(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// A member name's bytes in the text (names with escapes are declined, so each is a span of the text).
struct NameSpan {
    const char* text;
    size_t length;

    bool operator==(const NameSpan& other) const
    {
        return length == other.length && std::memcmp(text, other.text, length) == 0;
    }
    bool operator<(const NameSpan& other) const
    {
        return length != other.length ? length < other.length : std::memcmp(text, other.text, length) < 0;
    }
};

// Whether a name comes twice among the names from first on.
bool HasRepeatedName(std::vector<NameSpan>& names, size_t first)
{
    const auto begin = names.begin() + std::ptrdiff_t(first);
    if (names.end() - begin <= 8) {
        for (auto a = begin; a != names.end(); ++a) {
            if (std::find(a + 1, names.end(), *a) != names.end())
                return true;
        }
        return false;
    }
    std::sort(begin, names.end());
    return std::adjacent_find(begin, names.end()) != names.end();
}

// What a build makes of the values: the target's types and its four steps.
// Values of scripts: objects are structs whose members take variable ids, arrays are arrays, booleans bools.
class StructTarget {
public:
    using Object = ZZObjectBase*;
    static constexpr int kDeepest = kDeepestTree;
    explicit StructTarget(JsonMemberIds* ids) : m_ids(ids) {}

    static void Bool(RValue* out, bool value) { RValue_InitBool(out, value ? 1 : 0); }
    static Object BeginObject(RValue* out)
    {
        ZZObjectBase* object = ZZObjectBase_Alloc(0);
        Struct_InitObject(object);
        object->m_pClassName = "___struct___";
        RValue_InitObject(out, object);
        return object;
    }
    static void EndObject(Object, RValue*) {}
    void AddMember(Object object, size_t place, const NameSpan& name, RValue* value)
    {
        const int32_t id = m_ids->Find(place, name.text, name.length);
        if (id >= 0)
            object->AddValueById(id, value, kMemberAttributes);
    }
    // Filled from the last element to the first, as the tree's conversion fills it.
    static void MakeArray(RValue* out, RValue* elements, size_t count)
    {
        RValue_InitUnset(out);
        out->kind = VALUE_ARRAY;
        out->arr = Array_Create();
        for (size_t i = count; i-- > 0;)
            Array_SetElement(out, &elements[i], nullptr, int32_t(i));
    }

private:
    JsonMemberIds* m_ids;
};

// Data structures: objects are maps and arrays lists, each given its id once it is filled (nested ones first, as
// the tree's conversion gives them), held as marked values; booleans are the reals 1 and 0. The caller holds
// "DsMutex".
class DsTarget {
public:
    using Object = CDS_Map*;
    // The structures' conversion parses with json-c's default depth: texts near it or past it go to json-c.
    static constexpr int kDeepest = 31;

    static void Bool(RValue* out, bool value) { RValue_InitReal(out, value ? 1 : 0); }
    static Object BeginObject(RValue*) { return new CDS_Map(); }
    static void EndObject(Object map, RValue* out)
    {
        RValue_InitReal(out, DsMap_AllocSlot(map));
        out->kind |= DS_MARK_MAP;
    }
    static void AddMember(Object map, size_t, const NameSpan& name, RValue* value)
    {
        RValue key;
        RValue_InitUnset(&key);
        if (char* text = RValue_SetSizedString(&key, int32_t(name.length)))
            std::memcpy(text, name.text, name.length);
        map->Add(&key, value);
        RValue_Free(&key);
    }
    static void MakeArray(RValue* out, RValue* elements, size_t count)
    {
        auto* list = new CDS_List();
        for (size_t i = 0; i < count; ++i)
            list->Add(&elements[i]);
        RValue_InitReal(out, DsList_AllocSlot(list));
        out->kind |= DS_MARK_LIST;
    }
};

// Every read function starts on the first byte of its token and leaves m_at past it; a false answer declines
// the whole text. Checking makes nothing: it reads the grammar and sees that no object names a member twice (a
// repeated name keeps its first place in json-c's tree but takes its last value, whose nested names would take
// their variable ids in another order). Building makes the values of a text a check took: a value handed in holds
// undefined and then holds something to release.
template <bool Build, typename Target>
class Reader {
public:
    Reader(const char* text, bool specials, Target target) : m_at(text), m_specials(specials), m_target(target) {}

    // objectOnly: an array at the top is declined too.
    bool Whole(RValue* result, bool objectOnly = false)
    {
        SkipSpace();
        if (*m_at != '{' && (*m_at != '[' || objectOnly))
            return false;
        if (!Value(result, 0))
            return false;
        SkipSpace();
        return *m_at == '\0';
    }

private:
    void SkipSpace()
    {
        while (IsSpace(*m_at))
            ++m_at;
    }

    // A token ends where white space, a separator, a closing bracket or the text's end begins.
    bool AtTokenEnd() const
    {
        const char c = *m_at;
        return IsSpace(c) || c == ',' || c == ']' || c == '}' || c == '\0';
    }

    bool Value(RValue* out, int depth)
    {
        switch (*m_at) {
        case '{':
            return depth < Target::kDeepest && Object(out, depth);
        case '[':
            return depth < Target::kDeepest && Array(out, depth);
        case '"':
            return StringValue(out);
        case 't':
            if constexpr (Build)
                Target::Bool(out, true);
            return Word("true");
        case 'f':
            if constexpr (Build)
                Target::Bool(out, false);
            return Word("false");
        case 'n':
            return Word("null");
        default:
            return Number(out);
        }
    }

    bool Word(const char* word)
    {
        const size_t length = std::strlen(word);
        if (std::strncmp(m_at, word, length) != 0)
            return false;
        m_at += length;
        return AtTokenEnd();
    }

    // Members are converted before their name is looked up, as json-c's tree is walked: new names take their ids
    // in the same order. A name waits on m_names while its value is read.
    bool Object(RValue* out, int depth)
    {
        typename Target::Object object{};
        if constexpr (Build)
            object = Target::BeginObject(out);
        const size_t firstName = m_names.size();
        ++m_at;
        SkipSpace();
        if (*m_at == '}') {
            ++m_at;
            if constexpr (Build)
                Target::EndObject(object, out);
            return true;
        }
        for (size_t place = 0;; ++place) {
            const char* name = nullptr;
            size_t length = 0;
            if (*m_at != '"' || !Text(&name, &length) || name == m_decoded.data())
                return false;
            m_names.push_back(NameSpan{name, length});
            SkipSpace();
            if (*m_at != ':')
                return false;
            ++m_at;
            SkipSpace();
            if (!Member(object, place, depth))
                return false;
            SkipSpace();
            if (*m_at == '}') {
                ++m_at;
                break;
            }
            if (*m_at != ',')
                return false;
            ++m_at;
            SkipSpace();
        }
        const bool repeated = !Build && HasRepeatedName(m_names, firstName);
        m_names.resize(firstName);
        if constexpr (Build)
            Target::EndObject(object, out);
        return !repeated;
    }

    // The value of the member whose name is the last on m_names, added to the object when building.
    bool Member(typename Target::Object object, size_t place, int depth)
    {
        if constexpr (!Build)
            return Value(nullptr, depth + 1);
        RValue value;
        InitUndefined(&value);
        Value(&value, depth + 1);
        m_target.AddMember(object, place, m_names.back(), &value);
        RValue_Free(&value);
        return true;
    }

    // Building, the elements wait on m_elements until the array is closed; the target then makes it.
    bool Array(RValue* out, int depth)
    {
        const size_t first = m_elements.size();
        ++m_at;
        SkipSpace();
        if (*m_at == ']') {
            ++m_at;
        } else {
            for (;;) {
                if constexpr (Build) {
                    RValue element;
                    InitUndefined(&element);
                    Value(&element, depth + 1);
                    m_elements.emplace_back(std::move(element));
                } else if (!Value(nullptr, depth + 1)) {
                    return false;
                }
                SkipSpace();
                if (*m_at == ']')
                    break;
                if (*m_at != ',')
                    return false;
                ++m_at;
                SkipSpace();
            }
            ++m_at;
        }
        if constexpr (Build) {
            Target::MakeArray(out, m_elements.data() + first, m_elements.size() - first);
            for (size_t i = first; i < m_elements.size(); ++i)
                RValue_Free(&m_elements[i]);
            m_elements.resize(first);
        }
        return true;
    }

    bool StringValue(RValue* out)
    {
        const char* text = nullptr;
        size_t length = 0;
        if (!Text(&text, &length) || length > size_t(INT32_MAX))
            return false;
        if constexpr (Build) {
            if (m_specials && length > 0 && text[0] == '@') {
                // The special texts are read from a terminated copy.
                if (text != m_decoded.data())
                    m_decoded.assign(text, length);
                Json_StringToValue(m_decoded.c_str(), true, out);
            } else if (char* copy = RValue_SetSizedString(out, int32_t(length))) {
                std::memcpy(copy, text, length);
            }
        }
        return true;
    }

    // The bytes of a string token: a span of the text itself when it has no escape, else m_decoded.
    bool Text(const char** text, size_t* length)
    {
        const char* start = ++m_at;
        for (;; ++m_at) {
            const auto c = static_cast<unsigned char>(*m_at);
            if (c == '"') {
                *text = start;
                *length = size_t(m_at - start);
                ++m_at;
                return true;
            }
            if (c == '\\')
                break;
            if (c < 0x20)
                return false;
        }
        m_decoded.assign(start, size_t(m_at - start));
        for (;;) {
            const auto c = static_cast<unsigned char>(*m_at);
            if (c == '"') {
                ++m_at;
                *text = m_decoded.data();
                *length = m_decoded.size();
                return true;
            }
            if (c < 0x20)
                return false;
            if (c != '\\') {
                m_decoded.push_back(char(c));
                ++m_at;
                continue;
            }
            if (!Escape())
                return false;
        }
    }

    // One escape onto m_decoded.
    bool Escape()
    {
        const char kind = m_at[1];
        m_at += 2;
        switch (kind) {
        case '"':
        case '\\':
        case '/':
            m_decoded.push_back(kind);
            return true;
        case 'b':
            m_decoded.push_back('\b');
            return true;
        case 'f':
            m_decoded.push_back('\f');
            return true;
        case 'n':
            m_decoded.push_back('\n');
            return true;
        case 'r':
            m_decoded.push_back('\r');
            return true;
        case 't':
            m_decoded.push_back('\t');
            return true;
        case 'u':
            return CodeUnit();
        default:
            return false;
        }
    }

    // The four hexadecimal digits of a \u escape, as UTF-8; surrogates and \u0000 go to json-c.
    bool CodeUnit()
    {
        uint32_t code = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = HexValue(m_at[i]);
            if (digit < 0)
                return false;
            code = code << 4 | uint32_t(digit);
        }
        m_at += 4;
        if (code == 0 || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        if (code < 0x80) {
            m_decoded.push_back(char(code));
        } else if (code < 0x800) {
            m_decoded.push_back(char(0xC0 | code >> 6));
            m_decoded.push_back(char(0x80 | (code & 0x3F)));
        } else {
            m_decoded.push_back(char(0xE0 | code >> 12));
            m_decoded.push_back(char(0x80 | ((code >> 6) & 0x3F)));
            m_decoded.push_back(char(0x80 | (code & 0x3F)));
        }
        return true;
    }

    // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
    bool Number(RValue* out)
    {
        const char* start = m_at;
        const bool negative = *m_at == '-';
        m_at += negative;
        if (*m_at == '0') {
            ++m_at;
        } else if (IsDigit(*m_at)) {
            while (IsDigit(*m_at))
                ++m_at;
        } else {
            return false;
        }
        const char* integerEnd = m_at;
        if (*m_at == '.' && !Digits(1))
            return false;
        if ((*m_at == 'e' || *m_at == 'E') && !Digits(m_at[1] == '+' || m_at[1] == '-' ? 2 : 1))
            return false;
        if (!AtTokenEnd())
            return false;
        if (m_at == integerEnd) {
            if (size_t(integerEnd - start) - negative > kLongestInteger)
                return false;
            if constexpr (!Build)
                return true;
            int64_t number = 0;
            for (const char* digit = start + negative; digit < integerEnd; ++digit)
                number = number * 10 + (*digit - '0');
            number = negative ? -number : number;
            if (number >= -2147483647 && number <= 2147483647)
                RValue_InitReal(out, double(number));
            else
                RValue_InitInt64(out, number);
            return true;
        }
        double number = 0;
        const auto [end, error] = std::from_chars(start, m_at, number);
        if (error != std::errc() || end != m_at || !std::isfinite(number))
            return false;
        if constexpr (Build)
            RValue_InitReal(out, number);
        return true;
    }

    // Past a sign or mark of skip bytes, one digit or more.
    bool Digits(int skip)
    {
        m_at += skip;
        if (!IsDigit(*m_at))
            return false;
        while (IsDigit(*m_at))
            ++m_at;
        return true;
    }

    const char* m_at;
    bool m_specials;
    Target m_target;
    std::string m_decoded;
    std::vector<NameSpan> m_names;
    std::vector<RValue> m_elements;
};

} // namespace

bool JsonReader_Read(const char* text, bool specials, JsonMemberIds* ids, RValue* result)
{
    RValue_Free(result);
    InitUndefined(result);
    if (!Reader<false, StructTarget>(text, specials, StructTarget(ids)).Whole(nullptr))
        return false;
    Reader<true, StructTarget>(text, specials, StructTarget(ids)).Whole(result);
    return true;
}

int32_t JsonReader_ReadDsMap(const char* text)
{
    if (!Reader<false, DsTarget>(text, true, DsTarget()).Whole(nullptr, true))
        return kJsonDeclined;
    RValue map;
    InitUndefined(&map);
    Reader<true, DsTarget>(text, true, DsTarget()).Whole(&map, true);
    return int32_t(map.val);
}
