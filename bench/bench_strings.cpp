// The string built-ins against plain peers doing the same work on the same texts of 1 KiB and 1 MiB (mixed
// ASCII and 2-, 3- and 4-byte characters): concatenation and string_replace_all and string_split against
// std::string, the character count and the character lookup by position against plain C byte loops. Before any
// timing each pair's results are checked equal; a table of time ratios (ours / peer, below 1 means ours is
// faster) follows the runs.
#include "BenchRatios.h"
#include "BenchStartup.h"
#include "core/GC.h"
#include "core/RValue.h"
#include "core/RValue_Local.h"
#include "core/RefArray.h"
#include "script/Code_Function.h"
#include "script/Function_Math.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

const size_t kSizes[] = {1024, 1024 * 1024};
// Iterations between two collections of the arrays the split results leave.
constexpr int64_t kCollectEvery = 64;
// An argument after the text that is the text again.
const char kTheText[] = "<the text>";

// Words of every character length, separated by commas and spaces, cut at a character boundary to the size.
std::string MakeText(size_t bytes)
{
    const char* words[] = {"harbor", "caf\xC3\xA9", "5\xE2\x82\xAC", "\xF0\x9F\x98\x80", "dusk", "na\xC3\xAFve"};
    std::string text;
    for (size_t i = 0; text.size() < bytes; ++i) {
        text += words[i % 6];
        text += i % 3 == 2 ? ", " : ",";
    }
    size_t end = bytes;
    while (end > 0 && (uint8_t(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

int64_t PlainLength(const std::string& text)
{
    int64_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text.c_str()); *p; ++p)
        n += (*p & 0xC0) != 0x80;
    return n;
}

// The character at a 1-based position, by counting the bytes that start characters.
std::string PlainCharAt(const std::string& text, int64_t position)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.c_str());
    for (int64_t n = 0; *p; ++p) {
        if ((*p & 0xC0) != 0x80 && ++n == position)
            break;
    }
    const unsigned char* end = *p ? p + 1 : p;
    while (*end && (*end & 0xC0) == 0x80)
        ++end;
    return std::string(p, end);
}

std::string StdReplaceAll(const std::string& text, const std::string& from, const std::string& to)
{
    std::string out;
    out.reserve(text.size());
    size_t copied = 0;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, copied)) {
        out.append(text, copied, at - copied);
        out += to;
        copied = at + from.size();
    }
    out.append(text, copied, std::string::npos);
    return out;
}

std::vector<std::string> StdSplit(const std::string& text, const std::string& delimiter)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t at = text.find(delimiter); at != std::string::npos; at = text.find(delimiter, start)) {
        pieces.emplace_back(text, start, at - start);
        start = at + delimiter.size();
    }
    pieces.emplace_back(text, start, std::string::npos);
    return pieces;
}

// The results in one comparable form: texts as they are, pieces joined by a unit separator, numbers in digits.
std::string Canonical(const std::string& s)
{
    return s;
}

std::string Canonical(const std::vector<std::string>& pieces)
{
    std::string joined;
    for (const std::string& piece : pieces)
        joined += piece + '\x1F';
    return joined;
}

std::string Canonical(int64_t n)
{
    return std::to_string(n);
}

std::string Canonical(const RValue& v)
{
    switch (v.Kind()) {
    case VALUE_STRING:
        return v.str && v.str->text ? v.str->text : "";
    case VALUE_NUMBER:
        return std::to_string(int64_t(v.val));
    case VALUE_ARRAY: {
        std::string joined;
        for (int32_t i = 0; v.arr && i < v.arr->length; ++i)
            joined += Canonical(v.arr->items[i]) + '\x1F';
        return joined;
    }
    default:
        return "<kind " + std::to_string(v.Kind()) + ">";
    }
}

// One operation on a text: the built-in with its arguments after the text, and the peer.
struct Case {
    const char* op;
    const char* peerName;
    const char* builtin;
    std::vector<std::string> textArgs; // string arguments after the text
    bool midPosition;                  // a last argument: the position of the middle character
    std::function<void(const std::string&)> peerTimed;
    std::function<std::string(const std::string&)> peerCanonical;
};

template <typename Peer>
Case MakeCase(const char* op, const char* peerName, const char* builtin, std::vector<std::string> textArgs,
              bool midPosition, Peer peer)
{
    return Case{op,
                peerName,
                builtin,
                std::move(textArgs),
                midPosition,
                [peer](const std::string& text) {
                    auto result = peer(text);
                    benchmark::DoNotOptimize(result);
                },
                [peer](const std::string& text) { return Canonical(peer(text)); }};
}

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    cases.push_back(MakeCase("concatenation", "std::string", "string_concat", {kTheText}, false,
                             [](const std::string& t) { return t + t; }));
    cases.push_back(MakeCase("string_replace_all", "std::string", "string_replace_all", {",", ";;"}, false,
                             [](const std::string& t) { return StdReplaceAll(t, ",", ";;"); }));
    cases.push_back(MakeCase("string_split", "std::string", "string_split", {","}, false,
                             [](const std::string& t) { return StdSplit(t, ","); }));
    cases.push_back(MakeCase("string_length", "plain C", "string_length", {}, false,
                             [](const std::string& t) { return PlainLength(t); }));
    cases.push_back(MakeCase("string_char_at (middle)", "plain C", "string_char_at", {}, true,
                             [](const std::string& t) { return PlainCharAt(t, PlainLength(t) / 2); }));
    return cases;
}

// A built-in call on one text, its argument values made once.
class BuiltinCall {
public:
    BuiltinCall(const Case& c, const std::string& text)
    {
        int32_t id = -1;
        Function_Find(c.builtin, &id);
        m_row = Function_GetRow(id);
        m_args.resize(1 + c.textArgs.size() + (c.midPosition ? 1 : 0));
        RValue_InitString(&m_args[0], text.c_str());
        for (size_t i = 0; i < c.textArgs.size(); ++i)
            RValue_InitString(&m_args[1 + i], c.textArgs[i] == kTheText ? text.c_str() : c.textArgs[i].c_str());
        if (c.midPosition)
            RValue_InitReal(&m_args.back(), double(PlainLength(text) / 2));
    }
    ~BuiltinCall()
    {
        for (RValue& arg : m_args)
            RValue_Free(&arg);
    }
    BuiltinCall(const BuiltinCall&) = delete;
    BuiltinCall& operator=(const BuiltinCall&) = delete;

    bool Found() const { return m_row != nullptr; }

    // Runs the built-in as compiled code runs it: the row current, the result undefined first. The previous
    // result's pieces are released first, as the peer's are when its result goes out of scope (the collector,
    // which frees arrays in a game, runs only outside the timing).
    void Run(RValueLocal& result)
    {
        Release(result);
        Function_SetCurrentRow(m_row);
        m_row->handler(result.v, nullptr, nullptr, int(m_args.size()), m_args.data());
        Function_SetCurrentRow(nullptr);
    }

    // The result let go of, its pieces first; undefined after.
    static void Release(RValueLocal& result)
    {
        if (result.v.Kind() == VALUE_ARRAY && result.v.arr)
            result.v.arr->holder->ReleaseElements();
        RValue_SetUndefined(&result.v);
    }

private:
    const BuiltinFunction* m_row = nullptr;
    std::vector<RValue> m_args;
};

std::string Label(const Case& c, const char* side, size_t size)
{
    return std::string(c.op) + "/" + side + "/" + (size >= 1024 * 1024 ? "1MiB" : "1KiB");
}

std::vector<BenchRatioReporter::Pair> RatioPairs(const std::vector<Case>& cases)
{
    std::vector<BenchRatioReporter::Pair> pairs;
    for (const Case& c : cases) {
        for (size_t size : kSizes)
            pairs.push_back({Label(c, "ours", size) + " / " + c.peerName, Label(c, "ours", size) + "/real_time",
                             Label(c, c.peerName, size) + "/real_time"});
    }
    return pairs;
}

} // namespace

int main(int argc, char** argv)
{
    Bench_StartProcess();
    Bench_MakeGlobalObject();
    GC_SetThreadRequested(false);
    Function_Math_Register();
    if (!Bench_InitComparing(argc, argv))
        return 1;
    const std::vector<Case> cases = Cases();
    std::map<size_t, std::string> texts;
    for (size_t size : kSizes)
        texts[size] = MakeText(size);

    // Both sides must give the same result before either is timed.
    for (const Case& c : cases) {
        for (size_t size : kSizes) {
            BuiltinCall call(c, texts[size]);
            RValueLocal result;
            if (!call.Found()) {
                std::fprintf(stderr, "%s is not registered\n", c.builtin);
                return 1;
            }
            call.Run(result);
            if (Canonical(result.v) != c.peerCanonical(texts[size])) {
                std::fprintf(stderr, "%s: the built-in and %s differ\n", Label(c, "ours", size).c_str(), c.peerName);
                return 1;
            }
        }
    }

    for (const Case& c : cases) {
        for (size_t size : kSizes) {
            const std::string& text = texts[size];
            benchmark::RegisterBenchmark(Label(c, "ours", size).c_str(), [&c, &text](benchmark::State& state) {
                BuiltinCall call(c, text);
                RValueLocal result;
                int64_t made = 0;
                for (auto _ : state) {
                    call.Run(result);
                    // The arrays made so far go as a game's collector would take them, outside the timing. No
                    // root holds the newest result, so it is let go of first: the collection frees its array.
                    if (++made % kCollectEvery == 0) {
                        state.PauseTiming();
                        BuiltinCall::Release(result);
                        GC_CollectFull();
                        state.ResumeTiming();
                    }
                }
                state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
            })->UseRealTime();
            benchmark::RegisterBenchmark(Label(c, c.peerName, size).c_str(), [&c, &text](benchmark::State& state) {
                for (auto _ : state)
                    c.peerTimed(text);
                state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
            })->UseRealTime();
        }
    }
    Bench_RunAndCompare(RatioPairs(cases));
    return 0;
}
