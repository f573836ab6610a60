#include "data/Json_Reader.h"

#include "core/CRC32.h"
#include "core/Code_Variable.h"
#include "core/Hash.h"
#include "core/RefArray.h"
#include "core/Struct.h"
#include "core/ZZObjectBase.h"
#include "data/CDS_List.h"
#include "data/CDS_Map.h"
#include "data/DS_Ids.h"
#include "data/Json_Value.h"
#include "platform/os/LargePages.h"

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
    RValue_InitUndefined(value);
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
};

// A name as the check keeps it while its object is open: 64 bits of two hashes of its bytes. Two names alike in
// them are taken for the same name: such a text is declined, as one naming a member twice is (json-c reads it).
uint64_t Fingerprint(const char* text, size_t length)
{
    return uint64_t(CRC32_Update(text, length)) << 32 | MurmurHash3_x86_32(text, length, 0);
}

// The blocks of a vector that may grow to the size of a large text. Their pages go back to the system as a block is
// freed: the memory manager keeps a freed block for its next use, resident, and a check's names would otherwise
// stay in memory all through the build that follows it.
template <typename T>
struct GivingBackAllocator {
    using value_type = T;
    static constexpr size_t kGivenBackFrom = size_t(1) << 20;

    GivingBackAllocator() = default;
    template <typename U>
    explicit GivingBackAllocator(const GivingBackAllocator<U>&)
    {
    }
    T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
    void deallocate(T* block, size_t n)
    {
        if (n * sizeof(T) >= kGivenBackFrom)
            OS_GiveBackPages(block, n * sizeof(T));
        ::operator delete(block);
    }
    bool operator==(const GivingBackAllocator&) const { return true; }
};

using Fingerprints = std::vector<uint64_t, GivingBackAllocator<uint64_t>>;

// Whether a name comes twice among the names from first on (their fingerprints).
bool HasRepeatedName(Fingerprints& names, size_t first)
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

// What a build makes of the values: the target's types and its steps. The check tells the target of each object
// (ObjectMet as it begins, NameMet for each member, ObjectChecked once closed) in the order the build begins them;
// the build tells it how far it has read (Passed) after each member and element.
// Values of scripts: objects are structs whose members take variable ids, arrays are arrays, booleans bools.
class StructTarget {
public:
    using Object = ZZObjectBase*;
    using Array = size_t; // where its elements begin on m_elements
    using Name = NameSpan;
    static constexpr int kDeepest = kDeepestTree;
    explicit StructTarget(JsonMemberIds* ids) : m_ids(ids) {}

    static size_t ObjectMet() { return 0; }
    static void NameMet(size_t, const NameSpan&) {}
    static void ObjectChecked(size_t, size_t) {}
    static void Passed(const char*) {}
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
    // The name's variable id is found once its value is made.
    static Name MemberName(const NameSpan& name) { return name; }
    void AddMember(Object object, size_t place, const NameSpan& name, RValue* value)
    {
        const int32_t id = m_ids->Find(place, name.text, name.length);
        if (id >= 0)
            object->AddValueById(id, value, kMemberAttributes);
    }
    // The elements wait on m_elements until the array is closed.
    Array BeginArray() const { return m_elements.size(); }
    void AddElement(Array, RValue* value) { m_elements.emplace_back(std::move(*value)); }
    // Filled from the last element to the first, as the tree's conversion fills it.
    void EndArray(Array first, RValue* out)
    {
        RValue_InitUnset(out);
        out->kind = VALUE_ARRAY;
        out->arr = Array_Create();
        for (size_t i = m_elements.size(); i-- > first;)
            Array_SetElement(out, &m_elements[i], nullptr, int32_t(i - first));
        for (size_t i = first; i < m_elements.size(); ++i)
            RValue_Free(&m_elements[i]);
        m_elements.resize(first);
    }

private:
    JsonMemberIds* m_ids;
    std::vector<RValue> m_elements;
};

// Data structures: objects are maps and arrays lists, each given its id once it is filled (nested ones first, as
// the tree's conversion gives them), held as marked values; booleans are the reals 1 and 0. Values go into their
// structure as they are read, and a map's table is made once, at the size its members need. Given a text of its
// own (giveBackFrom, the text's start), the build gives the text's pages back to the system once read: nothing read
// is kept as a span of the text. The caller holds "DsMutex".
class DsTarget {
public:
    using Object = CDS_Map*;
    using Array = CDS_List*;
    using Name = RValue; // the key, made before the value is read
    // The structures' conversion parses with json-c's default depth: texts near it or past it go to json-c.
    static constexpr int kDeepest = 31;

    explicit DsTarget(const char* giveBackFrom = nullptr) : m_givenBackTo(giveBackFrom) {}

    size_t ObjectMet()
    {
        m_objects.push_back(ObjectSize{});
        return m_objects.size() - 1;
    }
    void NameMet(size_t object, const NameSpan& name)
    {
        bool& textHomes = m_objects[object].textHomes;
        textHomes = textHomes && !DsMap_TextMayEqualOtherKinds(name.text, name.length);
    }
    void ObjectChecked(size_t object, size_t members) { m_objects[object].members = uint32_t(members); }
    void Passed(const char* at)
    {
        if (m_givenBackTo && size_t(at - m_givenBackTo) >= kGiveBackStep) {
            OS_GiveBackPages(const_cast<char*>(m_givenBackTo), size_t(at - m_givenBackTo));
            m_givenBackTo = at;
        }
    }
    static void Bool(RValue* out, bool value) { RValue_InitReal(out, value ? 1 : 0); }
    Object BeginObject(RValue*)
    {
        auto* map = new CDS_Map();
        if (m_nextObject < m_objects.size()) {
            const ObjectSize& size = m_objects[m_nextObject++];
            map->Reserve(size.members, size.textHomes);
        }
        return map;
    }
    static void EndObject(Object map, RValue* out)
    {
        RValue_InitReal(out, DsMap_AllocSlot(map));
        out->kind |= DS_MARK_MAP;
    }
    static Name MemberName(const NameSpan& name)
    {
        RValue key;
        RValue_InitUnset(&key);
        if (char* text = RValue_SetSizedString(&key, int32_t(name.length)))
            std::memcpy(text, name.text, name.length);
        return key;
    }
    static void AddMember(Object map, size_t, RValue& key, RValue* value)
    {
        map->Add(&key, value);
        RValue_Free(&key);
    }
    static Array BeginArray() { return new CDS_List(); }
    static void AddElement(Array list, RValue* value)
    {
        list->Add(value);
        RValue_Free(value);
    }
    static void EndArray(Array list, RValue* out)
    {
        RValue_InitReal(out, DsList_AllocSlot(list));
        out->kind |= DS_MARK_LIST;
    }

private:
    // Pages go back a few hundred at a time.
    static constexpr size_t kGiveBackStep = size_t(1) << 20;
    // An object as the check read it: its members, and whether a map of them places texts by their bytes.
    struct ObjectSize {
        uint32_t members = 0; // a text of 4 GiB holds fewer
        bool textHomes = true;
    };
    std::vector<ObjectSize> m_objects; // in the order the objects begin
    size_t m_nextObject = 0;           // the next object the build begins
    const char* m_givenBackTo;         // the text before it is given back; null: nothing is
};

// Every read function starts on the first byte of its token and leaves m_at past it; a false answer declines
// the whole text. Checking makes nothing: it reads the grammar, sees that no object names a member twice (a
// repeated name keeps its first place in json-c's tree but takes its last value, whose nested names would take
// their variable ids in another order) and tells the target what it met. Building makes the values of a text a check took: a value handed in holds
// undefined and then holds something to release.
template <bool Build, typename Target>
class Reader {
public:
    // The same target serves the check and then the build of a text.
    Reader(const char* text, bool specials, Target& target) : m_at(text), m_specials(specials), m_target(target) {}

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
    // in the same order. Checking, an object's names wait on m_names until it is closed.
    bool Object(RValue* out, int depth)
    {
        typename Target::Object object{};
        size_t met = 0; // checking: the object's number with the target
        if constexpr (Build)
            object = m_target.BeginObject(out);
        else
            met = m_target.ObjectMet();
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
            if constexpr (!Build) {
                m_names.push_back(Fingerprint(name, length));
                m_target.NameMet(met, NameSpan{name, length});
            }
            SkipSpace();
            if (*m_at != ':')
                return false;
            ++m_at;
            SkipSpace();
            if (!Member(object, place, NameSpan{name, length}, depth))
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
        if constexpr (Build) {
            Target::EndObject(object, out);
            return true;
        }
        m_target.ObjectChecked(met, m_names.size() - firstName);
        const bool repeated = HasRepeatedName(m_names, firstName);
        m_names.resize(firstName);
        return !repeated;
    }

    // The member's value, added to the object under its name when building.
    bool Member(typename Target::Object object, size_t place, const NameSpan& name, int depth)
    {
        if constexpr (!Build)
            return Value(nullptr, depth + 1);
        typename Target::Name key = m_target.MemberName(name);
        RValue value;
        InitUndefined(&value);
        Value(&value, depth + 1);
        m_target.AddMember(object, place, key, &value);
        RValue_Free(&value);
        m_target.Passed(m_at);
        return true;
    }

    // Building, each element goes to the target as it is read; the target makes the array when it is closed.
    bool Array(RValue* out, int depth)
    {
        [[maybe_unused]] typename Target::Array array{};
        if constexpr (Build)
            array = m_target.BeginArray();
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
                    m_target.AddElement(array, &element);
                    m_target.Passed(m_at);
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
        if constexpr (Build)
            m_target.EndArray(array, out);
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
    Target& m_target;
    std::string m_decoded;
    Fingerprints m_names; // checking: the fingerprints of the names of the objects open
};

// A text into a new map by the target: kJsonDeclined, or the map's id.
int32_t ReadDsMap(const char* text, DsTarget& target)
{
    if (!Reader<false, DsTarget>(text, true, target).Whole(nullptr, true))
        return kJsonDeclined;
    RValue map;
    InitUndefined(&map);
    Reader<true, DsTarget>(text, true, target).Whole(&map, true);
    return int32_t(map.val);
}

} // namespace

bool JsonReader_Read(const char* text, bool specials, JsonMemberIds* ids, RValue* result)
{
    RValue_Free(result);
    InitUndefined(result);
    StructTarget target(ids);
    if (!Reader<false, StructTarget>(text, specials, target).Whole(nullptr))
        return false;
    Reader<true, StructTarget>(text, specials, target).Whole(result);
    return true;
}

int32_t JsonReader_ReadDsMap(const char* text)
{
    DsTarget target;
    return ReadDsMap(text, target);
}

int32_t JsonReader_ReadDsMapGivingBack(char* text)
{
    DsTarget target(text);
    return ReadDsMap(text, target);
}
