#include "script/Function_String.h"

#include "core/GC.h"
#include "core/Method_Call.h"
#include "core/RValue.h"
#include "core/RValue_Local.h"
#include "core/RefArray.h"
#include "core/UTF8.h"
#include "script/Builtin_Args.h"
#include "script/Code_Function.h"
#include "script/Script_Error.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// string_format prints into the 256-byte buffer of the format built-in: longer output is cut at 255 bytes.
constexpr int64_t kFormatLimit = 255;
// Beyond this many decimals a double's exact expansion has only zeros left.
constexpr int32_t kExactDecimals = 1100;
constexpr uint32_t kMaxStringBytes = 0x7FFFFFFEu;

const char* Arg(RValue* args, int n)
{
    return ZZGS(args, n);
}

void SetResult(RValue& result, const std::string& text)
{
    String_SetResult(&result, text.data(), text.size());
}

void SetResult(RValue& result, const char* begin, const char* end)
{
    String_SetResult(&result, begin, size_t(end - begin));
}

// The character at a 1-based position (positions up to 1 give the first); the terminator past the last.
const char* CharAt(const char* text, int64_t position)
{
    return UTF8_Skip(text, position - 1);
}

// A double argument as a count or index: NaN gives 0, the rest is truncated toward zero and kept in range.
int64_t ToIndex(double d)
{
    if (std::isnan(d))
        return 0;
    return int64_t(std::clamp(d, -9.0e18, 9.0e18));
}

// Reports "Memory allocation failed" for a text the string records cannot hold; true when it fits.
bool FitsInString(int64_t bytes)
{
    if (bytes <= int64_t(kMaxStringBytes))
        return true;
    Runtime_Error("Memory allocation failed: Attempting to allocate %llu bytes\n",
                  static_cast<unsigned long long>(bytes + 1));
    return false;
}

// The result becomes a new string of n bytes for the caller to write; null (the result unchanged) when they do
// not fit in a string or memory ran out.
char* NewResult(RValue& result, size_t n)
{
    if (!FitsInString(int64_t(n)))
        return nullptr;
    return RValue_SetSizedString(&result, int32_t(n));
}

// The result becomes a new array of n elements (numbers 0 until written), owned by the running code and kept
// on the temporary-root stack while the caller fills it.
class ArrayResult {
public:
    ArrayResult(RValue& result, size_t n)
    {
        RValue_Free(&result);
        RValue_InitUnset(&result);
        result.kind = VALUE_ARRAY;
        result.arr = Array_Create();
        m_array = result.arr;
        if (!m_array)
            return;
        m_array->owner = Array_GetCurrentOwner();
        GC_PushRoot(m_array->holder);
        Array_SetLength(m_array, int32_t(n));
    }
    ~ArrayResult()
    {
        if (m_array)
            GC_PopRoot();
    }
    ArrayResult(const ArrayResult&) = delete;
    ArrayResult& operator=(const ArrayResult&) = delete;

    // The element to write; null past the length the array could take.
    RValue* At(size_t i) { return m_array && i < size_t(m_array->length) ? &m_array->items[i] : nullptr; }

private:
    RefArray* m_array = nullptr;
};

// The texts joined, with the separator (null: none) between them, written straight into the result.
void SetJoined(RValue& result, const std::vector<const char*>& texts, const char* separator)
{
    std::vector<size_t> lengths(texts.size());
    size_t separatorLength = separator ? std::strlen(separator) : 0;
    size_t total = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        lengths[i] = std::strlen(texts[i]);
        total += lengths[i] + (i > 0 ? separatorLength : 0);
    }
    char* out = NewResult(result, total);
    if (!out)
        return;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0 && separatorLength) {
            std::memcpy(out, separator, separatorLength);
            out += separatorLength;
        }
        std::memcpy(out, texts[i], lengths[i]);
        out += lengths[i];
    }
}

// --- characters and bytes

void F_StringLength(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    result = double(UTF8_Length(Arg(args, 0)));
}

void F_StringByteLength(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    result = double(std::strlen(Arg(args, 0)));
}

void F_StringCharAt(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const char* at = CharAt(Arg(args, 0), ZZGI32(args, 1));
    String_SetResult(&result, at, size_t(UTF8_CharLength(at)));
}

void F_StringOrdAt(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    int64_t steps = std::max<int64_t>(int64_t(ZZGI32(args, 1)) - 1, 0);
    int64_t stepped = 0;
    const char* at = UTF8_Skip(Arg(args, 0), steps, &stepped);
    result = stepped < steps ? -1.0 : double(UTF8_DecodeAt(at));
}

// An empty text has no byte at the clamped position: it reads its terminator, 0.
// The position is kept within the text (its first byte for an empty one). Only the bytes up to the position are
// walked, not the whole text: a loop over a long text's bytes stays linear in what it reads.
void F_StringByteAt(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const char* text = Arg(args, 0);
    const size_t position = size_t(std::max<int32_t>(ZZGI32(args, 1), 1));
    const size_t within = strnlen(text, position);
    result = double(uint8_t(text[within < position ? std::max<size_t>(within, 1) - 1 : position - 1]));
}

void F_StringSetByteAt(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const char* text = Arg(args, 0);
    int64_t length = int64_t(std::strlen(text));
    int64_t position = ZZGI32(args, 1);
    uint8_t byte = uint8_t(ZZGI32(args, 2));
    if (position < 1 || position > length) {
        Runtime_Error("string_set_byte_at : index beyond end of string");
        return;
    }
    std::string copy(text, size_t(length));
    copy[size_t(position - 1)] = char(byte);
    // A zero byte ends the text there.
    String_SetResult(&result, copy.data(), byte ? copy.size() : size_t(position - 1));
}

// --- copying, inserting, deleting, repeating, replacing

void F_StringCopy(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const char* start = CharAt(Arg(args, 0), ZZGI32(args, 1));
    const char* end = UTF8_Skip(start, std::max(ZZGI32(args, 2), 0));
    SetResult(result, start, end);
}

void F_StringInsert(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const char* insert = Arg(args, 0);
    const char* text = Arg(args, 1);
    const char* at = CharAt(text, ZZGI32(args, 2));
    std::string out(text, at);
    out += insert;
    out += at;
    SetResult(result, out);
}

void F_StringDelete(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const char* text = Arg(args, 0);
    int64_t position = ZZGI32(args, 1);
    int64_t count = ZZGI32(args, 2);
    int64_t k = UTF8_Length(text);
    int64_t i = position > 0 ? position - 1 : position;
    if (i < -k || i >= k) {
        Runtime_Warning("string_delete :: index is not within the string bounds.\n");
        SetResult(result, text, text + std::strlen(text));
        return;
    }
    int64_t start = i >= 0 ? std::min(i, k - 1) : std::max(i + k, int64_t(0));
    int64_t first = start;
    int64_t n = 0;
    if (count >= 0) {
        n = std::min(count, k - start);
    } else {
        n = std::min(-count, start + 1);
        first = start - n + 1;
    }
    const char* cut = UTF8_Skip(text, first);
    const char* rest = UTF8_Skip(cut, n);
    std::string out(text, cut);
    out += rest;
    SetResult(result, out);
}

void F_StringRepeat(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const char* text = Arg(args, 0);
    const size_t length = std::strlen(text);
    // The work follows the output: an empty text repeats to nothing at once, however large the count.
    const size_t count = length > 0 ? size_t(std::max(ZZGI32(args, 1), 0)) : 0;
    if (!FitsInString(int64_t(length * count)))
        return;
    // Written once, in place: the text, then what is written so far copied after itself until the end.
    const size_t total = length * count;
    char* out = NewResult(result, total);
    if (!out || total == 0)
        return;
    std::memcpy(out, text, length);
    for (size_t done = length; done < total;) {
        const size_t step = std::min(done, total - done);
        std::memcpy(out + done, out, step);
        done += step;
    }
}

template <bool All>
void F_StringReplace(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    SetResult(result, String_Replace(Arg(args, 0), Arg(args, 1), Arg(args, 2), All));
}

void F_StringConcat(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (argc < 1) {
        Runtime_Error("string_concat :: needs at least 1 argument to operate on");
        return;
    }
    if (argc == 1 && args[0].Kind() == VALUE_STRING) {
        result = args[0];
        return;
    }
    std::vector<const char*> texts(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i)
        texts[size_t(i)] = Arg(args, i);
    SetJoined(result, texts, nullptr);
}

void F_StringJoin(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    std::vector<const char*> texts;
    for (int i = 1; i < argc; ++i)
        texts.push_back(Arg(args, i));
    SetJoined(result, texts, argc >= 2 ? Arg(args, 0) : nullptr);
}

// The range of an array that string_concat_ext and string_join_ext take: (offset, length) arguments at
// rangeArg, negative offsets counting from the end, negative lengths walking backwards.
struct ArrayRange {
    int64_t start = 0;
    int64_t step = 1;
    int64_t count = 0;
};

// False after the out-of-range warning (the result then stays undefined).
bool ReadArrayRange(const char* name, const RefArray* array, int argc, RValue* args, int rangeArg, ArrayRange* range)
{
    int64_t c = array ? array->length : 0;
    double offset = argc > rangeArg ? ZZGR(args, rangeArg) : 0.0;
    double length = argc > rangeArg + 1 ? ZZGR(args, rangeArg + 1) : double(c);
    if (offset != 0 && (offset < double(-c) || offset >= double(c))) {
        Runtime_Warning("%s :: index is not within the array bounds.\n", name);
        return false;
    }
    if (c == 0)
        return true;
    int64_t at = ToIndex(offset);
    range->start = at >= 0 ? std::min(at, c - 1) : std::max(at + c, int64_t(0));
    range->step = length >= 0 ? 1 : -1;
    int64_t bound = length >= 0 ? c - range->start : range->start + 1;
    range->count = std::min(ToIndex(std::fabs(length)), bound);
    return true;
}

// The texts of the range's elements. An element's text may run script code (a struct's toString) that shortens
// the array: indices past its end are skipped.
std::vector<const char*> RangeTexts(RefArray* array, const ArrayRange& range)
{
    std::vector<const char*> texts;
    for (int64_t i = 0; array && i < range.count; ++i) {
        int64_t index = range.start + i * range.step;
        if (index >= 0 && index < array->length)
            texts.push_back(ZZGS(array->items, int(index)));
    }
    return texts;
}

void F_StringConcatExt(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Arg_Leading<1> leading(argc, args);
    args = leading.Values();
    RefArray* array = Arg_GetArray(args, 0, false);
    ArrayRange range;
    if (args[0].Kind() != VALUE_ARRAY || !ReadArrayRange("string_concat_ext", array, argc, args, 1, &range))
        return;
    SetJoined(result, RangeTexts(array, range), nullptr);
}

void F_StringJoinExt(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (argc < 2) {
        SetResult(result, std::string());
        return;
    }
    const char* delimiter = Arg(args, 0);
    RefArray* array = Arg_GetArray(args, 1, false);
    ArrayRange range;
    if (args[1].Kind() != VALUE_ARRAY || !ReadArrayRange("string_join_ext", array, argc, args, 2, &range))
        return;
    SetJoined(result, RangeTexts(array, range), delimiter);
}

// --- searching

// Calls visit(position) for each 1-based character position, from `from` on, at which substr starts (the
// terminator is no position), until visit returns false.
template <typename Visit>
void ForEachOccurrence(const char* text, const char* substr, int64_t from, Visit visit)
{
    size_t n = std::strlen(substr);
    const char* end = text + std::strlen(text);
    int64_t position = std::max<int64_t>(from, 1);
    int64_t stepped = 0;
    const char* p = UTF8_Skip(text, position - 1, &stepped);
    if (stepped < position - 1)
        return;
    for (; *p && size_t(end - p) >= n; p += UTF8_CharLength(p), ++position) {
        if (std::memcmp(p, substr, n) == 0 && !visit(position))
            return;
    }
}

int64_t FirstOccurrence(const char* substr, const char* text, int64_t from)
{
    int64_t found = 0;
    ForEachOccurrence(text, substr, from, [&](int64_t position) {
        found = position;
        return false;
    });
    return found;
}

int64_t LastOccurrence(const char* substr, const char* text, int64_t upTo)
{
    int64_t found = 0;
    ForEachOccurrence(text, substr, 1, [&](int64_t position) {
        if (position > upTo)
            return false;
        found = position;
        return true;
    });
    return found;
}

void F_StringPos(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const char* substr = Arg(args, 0);
    const char* text = Arg(args, 1);
    result = *substr ? double(FirstOccurrence(substr, text, 1)) : 1.0;
}

void F_StringPosExt(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const char* substr = Arg(args, 0);
    const char* text = Arg(args, 1);
    int64_t start = ZZGI32(args, 2);
    result = start < 0 ? 0.0 : double(FirstOccurrence(substr, text, std::max<int64_t>(start, 1)));
}

void F_StringLastPos(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    result = double(LastOccurrence(Arg(args, 0), Arg(args, 1), INT64_MAX));
}

void F_StringLastPosExt(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const char* substr = Arg(args, 0);
    const char* text = Arg(args, 1);
    int64_t start = ZZGI32(args, 2);
    result = start <= 0 ? 0.0 : double(LastOccurrence(substr, text, start));
}

void F_StringCount(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    int64_t count = 0;
    ForEachOccurrence(Arg(args, 1), Arg(args, 0), 1, [&](int64_t) {
        ++count;
        return true;
    });
    result = double(count);
}

void F_StringStartsWith(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const char* text = Arg(args, 0);
    const char* prefix = Arg(args, 1);
    result = std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

void F_StringEndsWith(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const char* text = Arg(args, 0);
    const char* suffix = Arg(args, 1);
    size_t length = std::strlen(text);
    size_t n = std::strlen(suffix);
    result = n <= length && std::memcmp(text + length - n, suffix, n) == 0;
}

// --- case, filters and white space

template <uint32_t (*Map)(uint32_t)>
void F_StringCase(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const char* p = Arg(args, 0);
    std::string out;
    out.reserve(std::strlen(p));
    char encoded[4];
    while (*p) {
        uint32_t c = UTF8_ReadChar(&p);
        out.append(encoded, size_t(UTF8_EncodeChar(encoded, Map(c))));
    }
    SetResult(result, out);
}

bool IsAsciiDigit(uint8_t b)
{
    return b >= '0' && b <= '9';
}

bool IsAsciiLetter(uint8_t b)
{
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

bool IsAsciiLetterOrDigit(uint8_t b)
{
    return IsAsciiDigit(b) || IsAsciiLetter(b);
}

// Keeps the characters whose first byte passes the test: the runner's UTF-8 locale classifies only ASCII
// letters and digits, so every multi-byte character is dropped.
template <bool (*Keep)(uint8_t)>
void F_StringFilter(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const char* p = Arg(args, 0);
    std::string out;
    while (*p) {
        int32_t n = UTF8_CharLength(p);
        if (Keep(uint8_t(*p)))
            out.append(p, size_t(n));
        p += n;
    }
    SetResult(result, out);
}

void F_StringHashToNewline(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const char* p = Arg(args, 0);
    std::string out;
    out.reserve(std::strlen(p));
    bool afterBackslash = false;
    while (*p) {
        int32_t n = UTF8_CharLength(p);
        if (*p == '#') {
            if (afterBackslash)
                out.back() = '#';
            else
                out += "\r\n";
            afterBackslash = false;
        } else {
            out.append(p, size_t(n));
            afterBackslash = *p == '\\';
        }
        p += n;
    }
    SetResult(result, out);
}

// The three trimming built-ins: which ends they cut and their error texts.
struct TrimForm {
    bool front;
    bool back;
    const char* arrayError;
    const char* countError;
};

const TrimForm kTrim{true, true, "string_trim :: argument1 should be an array of strings",
                     "string_trim :: function expects either 1 or 2 arguments"};
const TrimForm kTrimStart{true, false, "string_trim_start :: argument1 should be an array of strings",
                          "string_trim_start:: function expects either 1 or 2 arguments"};
const TrimForm kTrimEnd{false, true, "string_trim_end :: argument1 should be an array of strings",
                        "string_trim_end :: function expects either 1 or 2 arguments"};

void TrimWhitespace(const TrimForm& form, const char*& start, const char*& end)
{
    if (form.front) {
        while (start < end && UTF8_IsWhitespaceAt(start))
            start += UTF8_CharLength(start);
    }
    if (form.back) {
        const char* keptEnd = start;
        for (const char* p = start; p < end; p += UTF8_CharLength(p)) {
            if (!UTF8_IsWhitespaceAt(p))
                keptEnd = p + UTF8_CharLength(p);
        }
        end = keptEnd;
    }
}

// The length of the first of the strings (in order) found at the front (or back) of [start, end); 0 for none.
// An empty string would match forever: it never counts.
size_t MatchingCut(const std::vector<std::string>& cuts, const char* start, const char* end, bool atFront)
{
    for (const std::string& cut : cuts) {
        size_t n = cut.size();
        if (n == 0 || size_t(end - start) < n)
            continue;
        if (std::memcmp(atFront ? start : end - n, cut.data(), n) == 0)
            return n;
    }
    return 0;
}

// Removes the given strings from the ends, each pass trying them again from the first.
void TrimStrings(const TrimForm& form, const std::vector<std::string>& cuts, const char*& start, const char*& end)
{
    while (size_t n = form.front ? MatchingCut(cuts, start, end, true) : 0)
        start += n;
    while (size_t n = form.back ? MatchingCut(cuts, start, end, false) : 0)
        end -= n;
}

template <const TrimForm& Form>
void F_StringTrim(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (argc != 1 && argc != 2) {
        Runtime_Error("%s", Form.countError);
        return;
    }
    const char* start = Arg(args, 0);
    const char* end = start + std::strlen(start);
    if (argc == 1) {
        TrimWhitespace(Form, start, end);
        SetResult(result, start, end);
        return;
    }
    RefArray* array = Arg_GetArray(args, 1, false);
    if (!array && args[1].Kind() != VALUE_ARRAY)
        return;
    std::vector<std::string> cuts;
    for (int32_t i = 0; array && i < array->length; ++i) {
        const RValue& item = array->items[i];
        if (item.Kind() != VALUE_STRING) {
            Runtime_Error("%s", Form.arrayError);
            return;
        }
        cuts.emplace_back(item.str && item.str->text ? item.str->text : "");
    }
    TrimStrings(Form, cuts, start, end);
    SetResult(result, start, end);
}

// --- splitting

struct SplitOptions {
    bool removeEmpty;
    double maxSplits;
};

SplitOptions ReadSplitOptions(int argc, RValue* args)
{
    return {argc > 2 ? ZZGB(args, 2) : false, argc > 3 ? ZZGR(args, 3) : 2147483647.0};
}

// Splits at the delimiters that match (the first found at each position, tried in order): pieces go into the
// result, the empty ones unless removeEmpty; the scan stops once maxSplits splits were made or no delimiter
// fits in the rest of the text.
void SplitInto(RValue& result, const char* text, const std::vector<std::string>& delimiters,
               const SplitOptions& options)
{
    struct Piece {
        const char* begin;
        const char* end;
    };
    std::vector<Piece> pieces;
    auto addPiece = [&](const char* begin, const char* end) {
        if (begin != end || !options.removeEmpty)
            pieces.push_back({begin, end});
    };
    const char* end = text + std::strlen(text);
    const char* pieceStart = text;
    double splits = 0;
    for (const char* p = text; p < end;) {
        size_t left = size_t(end - p);
        bool fits = false;
        size_t matched = 0;
        for (const std::string& delimiter : delimiters) {
            if (delimiter.empty() || delimiter.size() > left)
                continue;
            fits = true;
            if (std::memcmp(p, delimiter.data(), delimiter.size()) == 0) {
                matched = delimiter.size();
                break;
            }
        }
        if (!fits)
            break;
        if (matched) {
            addPiece(pieceStart, p);
            p += matched;
            pieceStart = p;
            ++splits;
        } else {
            p += UTF8_CharLength(p);
        }
        if (splits >= options.maxSplits)
            break;
    }
    addPiece(pieceStart, end);
    ArrayResult out(result, pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (RValue* element = out.At(i))
            String_SetResult(element, pieces[i].begin, size_t(pieces[i].end - pieces[i].begin));
    }
}

// With no splits allowed or an empty delimiter the result holds argument 0 itself.
void SplitWhole(RValue& result, RValue* args)
{
    ArrayResult out(result, 1);
    if (RValue* element = out.At(0))
        *element = args[0];
}

void F_StringSplit(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Arg_Leading<2> leading(argc, args);
    args = leading.Values();
    const char* text = Arg(args, 0);
    const char* delimiter = Arg(args, 1);
    SplitOptions options = ReadSplitOptions(argc, args);
    if (options.maxSplits <= 0 || !*delimiter) {
        SplitWhole(result, args);
        return;
    }
    SplitInto(result, text, {delimiter}, options);
}

void F_StringSplitExt(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Arg_Leading<2> leading(argc, args);
    args = leading.Values();
    const char* text = Arg(args, 0);
    RefArray* array = Arg_GetArray(args, 1, false);
    if (args[1].Kind() != VALUE_ARRAY)
        return;
    SplitOptions options = ReadSplitOptions(argc, args);
    if (options.maxSplits <= 0) {
        SplitWhole(result, args);
        return;
    }
    std::vector<std::string> delimiters;
    for (int32_t i = 0; array && i < array->length; ++i)
        delimiters.emplace_back(ZZGS(array->items, i));
    SplitInto(result, text, delimiters, options);
}

// --- formatting and visiting

// The fixed-point text C prints with width total + decimals (+ 1 with decimals) and the given precision, cut at
// the format buffer's size. Only the visible part is produced: huge widths or precisions cost nothing.
std::string FormatFixed(double x, int64_t total, int64_t decimals)
{
    int64_t width = total + decimals + (decimals > 0 ? 1 : 0);
    int32_t precision = int32_t(std::min<int64_t>(decimals, kExactDecimals));
    int needed = std::snprintf(nullptr, 0, "%.*f", precision, x);
    std::string digits(size_t(needed), '\0');
    // The terminator goes into the string's own terminator slot.
    std::snprintf(digits.data(), digits.size() + 1, "%.*f", precision, x);
    int64_t zeros = std::isfinite(x) ? decimals - precision : 0;
    int64_t padding = std::max<int64_t>(width - (int64_t(digits.size()) + zeros), 0);
    std::string out(size_t(std::min(padding, kFormatLimit)), ' ');
    out += digits;
    if (int64_t(out.size()) < kFormatLimit)
        out.append(size_t(std::min(zeros, kFormatLimit - int64_t(out.size()))), '0');
    if (int64_t(out.size()) > kFormatLimit)
        out.resize(size_t(kFormatLimit));
    return out;
}

void F_StringFormat(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (args[0].Kind() == VALUE_STRING) {
        result = args[0];
        return;
    }
    double x = ZZGR(args, 0);
    int64_t total = std::max(ZZGI32(args, 1), 0);
    int64_t decimals = std::max(ZZGI32(args, 2), 0);
    SetResult(result, FormatFixed(x, total, decimals));
}

void F_StringExt(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (args[0].Kind() != VALUE_STRING) {
        Runtime_Error("string_ext :: argument 0 is not a string");
        return;
    }
    RefArray* array = Arg_GetArray(args, 1, false);
    if (args[1].Kind() != VALUE_ARRAY)
        return;
    std::vector<const char*> texts;
    for (int32_t i = 0; array && i < array->length; ++i)
        texts.push_back(ZZGS(array->items, i));
    SetResult(result, String_FormatPlaceholders(Arg(args, 0), texts.data(), int32_t(texts.size()), true));
}

// The arguments (character, position) and the result of one call of string_foreach's callable, released
// however the call ends.
struct CallArguments {
    RValue args[2];
    RValue result;
    CallArguments()
    {
        for (RValue* v : {&args[0], &args[1], &result}) {
            RValue_InitUndefined(v);
        }
    }
    ~CallArguments()
    {
        for (RValue* v : {&args[0], &args[1], &result})
            RValue_Free(v);
    }
    CallArguments(const CallArguments&) = delete;
    CallArguments& operator=(const CallArguments&) = delete;
};

void F_StringForeach(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    Arg_Leading<2> leading(argc, args);
    args = leading.Values();
    // The callable may overwrite the variable the text came from: the text is held meanwhile.
    RValueLocal held(&args[0]);
    const char* text = Arg(args, 0);
    RValue* callable = Arg_GetMethod(args, 1, self, other);
    if (!callable)
        return;
    std::vector<const char*> chars;
    for (const char* p = text; *p; p += UTF8_CharLength(p))
        chars.push_back(p);
    int64_t k = int64_t(chars.size());
    double position = argc > 2 ? ZZGR(args, 2) : 1.0;
    double length = argc > 3 ? ZZGR(args, 3) : double(k);
    int64_t c = ToIndex(position);
    if (c > 0)
        --c;
    if (c < -k || c >= k) {
        Runtime_Warning("string_foreach :: index is not within the string bounds.\n");
        return;
    }
    int64_t start = c >= 0 ? std::min(c, k - 1) : std::max(c + k, int64_t(0));
    int64_t step = length >= 0 ? 1 : -1;
    int64_t count = std::min(ToIndex(std::fabs(length)), length >= 0 ? k - start : start + 1);
    for (int64_t i = 0; i < count; ++i) {
        int64_t index = start + i * step;
        CallArguments call;
        const char* at = chars[size_t(index)];
        String_SetResult(&call.args[0], at, size_t(UTF8_CharLength(at)));
        RValue_InitReal(&call.args[1], double(index + 1));
        Method_CallWithOther(self, other, &call.result, callable, 2, call.args);
    }
}

struct Registration {
    const char* name;
    BuiltinHandler handler;
    int32_t argc;
};

const Registration kStringBuiltins[] = {
    {"string_length", F_StringLength, 1},
    {"string_byte_length", F_StringByteLength, 1},
    {"string_char_at", F_StringCharAt, 2},
    {"string_ord_at", F_StringOrdAt, 2},
    {"string_byte_at", F_StringByteAt, 2},
    {"string_set_byte_at", F_StringSetByteAt, 3},
    {"string_copy", F_StringCopy, 3},
    {"string_insert", F_StringInsert, 3},
    {"string_delete", F_StringDelete, 3},
    {"string_repeat", F_StringRepeat, 2},
    {"string_replace", F_StringReplace<false>, 3},
    {"string_replace_all", F_StringReplace<true>, 3},
    {"string_concat", F_StringConcat, -1},
    {"string_concat_ext", F_StringConcatExt, -1},
    {"string_join", F_StringJoin, -1},
    {"string_join_ext", F_StringJoinExt, -1},
    {"string_pos", F_StringPos, 2},
    {"string_pos_ext", F_StringPosExt, 3},
    {"string_last_pos", F_StringLastPos, 2},
    {"string_last_pos_ext", F_StringLastPosExt, 3},
    {"string_count", F_StringCount, 2},
    {"string_starts_with", F_StringStartsWith, 2},
    {"string_ends_with", F_StringEndsWith, 2},
    {"string_lower", F_StringCase<UTF8_ToLower>, 1},
    {"string_upper", F_StringCase<UTF8_ToUpper>, 1},
    {"string_digits", F_StringFilter<IsAsciiDigit>, 1},
    {"string_letters", F_StringFilter<IsAsciiLetter>, 1},
    {"string_lettersdigits", F_StringFilter<IsAsciiLetterOrDigit>, 1},
    {"string_hash_to_newline", F_StringHashToNewline, 1},
    {"string_trim", F_StringTrim<kTrim>, -1},
    {"string_trim_start", F_StringTrim<kTrimStart>, -1},
    {"string_trim_end", F_StringTrim<kTrimEnd>, -1},
    {"string_split", F_StringSplit, -1},
    {"string_split_ext", F_StringSplitExt, -1},
    {"string_format", F_StringFormat, 3},
    {"string_ext", F_StringExt, 2},
    {"string_foreach", F_StringForeach, -1},
};

// Placeholder texts "{0}", "{1}", ...: made once, as far as any call has needed them.
std::vector<std::string> g_placeholders;

void ExtendPlaceholders(int32_t n)
{
    while (int32_t(g_placeholders.size()) < n)
        g_placeholders.push_back("{" + std::to_string(g_placeholders.size()) + "}");
}

// The length of the placeholder of the lowest number below n that the text starts with, or 0.
size_t MatchPlaceholder(const char* p, int32_t n, int32_t* which)
{
    for (int32_t j = 0; j < n; ++j) {
        const std::string& placeholder = g_placeholders[size_t(j)];
        if (std::strncmp(p, placeholder.c_str(), placeholder.size()) == 0) {
            *which = j;
            return placeholder.size();
        }
    }
    return 0;
}

} // namespace

void Function_String_Register()
{
    for (const Registration& row : kStringBuiltins)
        Function_Add(row.name, row.handler, row.argc, 0);
}

std::string String_FormatPlaceholders(const char* format, const char* const* texts, int32_t n, bool escapes)
{
    if (!format)
        return std::string();
    if (n <= 0)
        return format;
    ExtendPlaceholders(n);
    std::string out;
    out.reserve(143);
    const char* pending = format;
    const char* p = format;
    while (*p) {
        if (p == format || *p == '{' || *p == '}') {
            int32_t which = 0;
            if (size_t length = MatchPlaceholder(p, n, &which)) {
                out.append(pending, p);
                out += texts[which] ? texts[which] : "";
                p += length;
                pending = p;
                continue;
            }
            if (escapes && (*p == '{' || *p == '}') && p[1] == *p) {
                out.append(pending, p);
                out += *p;
                p += 2;
                pending = p;
                continue;
            }
        }
        p += UTF8_CharLength(p);
    }
    out.append(pending, p);
    return out;
}

std::string String_Replace(const char* str, const char* substr, const char* newstr, bool all)
{
    size_t n = std::strlen(substr);
    size_t length = std::strlen(str);
    if (n == 0)
        return std::string(str, length);
    std::string out;
    out.reserve(length);
    const char* end = str + length;
    const char* copied = str;
    const char* p = str;
    while (size_t(end - p) >= n) {
        if (std::memcmp(p, substr, n) == 0) {
            out.append(copied, p);
            out += newstr;
            p += n;
            copied = p;
            if (!all)
                break;
            continue;
        }
        p += UTF8_CharLength(p);
        while (*p && *p != *substr)
            p += UTF8_CharLength(p);
    }
    out.append(copied, end);
    return out;
}

void String_SetResult(RValue* result, const char* bytes, size_t n)
{
    char* text = NewResult(*result, n);
    if (text && n)
        std::memcpy(text, bytes, n);
}
