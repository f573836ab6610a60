/*
 * Maps a bytecode offset to a source line in two steps: DebugInfo_FindLine picks the pair for the
 * offset, and the pair's position, counted in characters, is then looked up in the text. The line
 * number comes from a binary search in a table built once per text and cached by address, while
 * the line's text is found by walking the source again. Both walks step by StepAt, so they count
 * characters alike.
 */
#include "script/DebugInfo_Lines.h"

#include "core/Hash.h"
#include "core/MemoryManager.h"
#include "core/UTF8.h"
#include "script/VM_Buffer.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kLineTextBytes = 256;
char g_lineText[kLineTextBytes];

// A text's line table by the text's address; made on first use and kept, with its tables, for the process.
using DebugLineTableCache = CHashMap<const char*, DebugLineTable*, CHashPointerKeys>;

DebugLineTableCache& LineTableCache()
{
    // The key is the text's address, not its content, so a text must stay in place unchanged while
    // it is looked up.
    static auto* cache = new DebugLineTableCache(8);
    return *cache;
}

// The byte length of the character at p, never past the end.
int32_t StepAt(const char* p, const char* end)
{
    // A length below 1 becomes 1 so that the walks advance, and a character cut off by the end
    // counts just the bytes left: a length of 3 with 2 bytes remaining steps 2.
    int32_t n = UTF8_CharLength(p);
    if (n < 1)
        n = 1;
    return int32_t(end - p) < n ? int32_t(end - p) : n;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

char* CopyName(const char* from, const char* to)
{
    auto* name = static_cast<char*>(MemoryManager::Alloc(uint64_t(to - from) + 1, __FILE__, __LINE__, false));
    std::memcpy(name, from, size_t(to - from));
    name[to - from] = 0;
    return name;
}

// A "#line <name> <number>" directive one character into the line that starts at p: the name and the number.
bool ReadDirective(const char* p, const char* end, char** name, int32_t* number)
{
    static const char kDirective[] = "#line ";
    if (end - p < 7 || std::strncmp(p + 1, kDirective, 6) != 0)
        return false;
    const char* from = p + 7;
    const char* to = from;
    while (to < end && !IsSpace(*to))
        ++to;
    *name = CopyName(from, to);
    while (to < end && (*to == ' ' || *to == '\t'))
        ++to;
    *number = std::atoi(std::string(to, size_t(std::min<int64_t>(end - to, 16))).c_str());
    return true;
}

DebugLineTable* Build(const char* text)
{
    const char* end = text + std::strlen(text);
    std::vector<DebugLineRow> rows{{0, 1, nullptr}};
    int32_t line = 1;
    const char* name = nullptr;
    int32_t k = 0;
    for (const char* p = text; p < end; p += StepAt(p, end), ++k) {
        if (*p != '\n')
            continue;
        char* directive = nullptr;
        int32_t number = 0;
        if (ReadDirective(p + 1, end, &directive, &number)) {
            name = directive;
            // One less, because the row below adds one: after a directive with the number 40, the
            // line it stands on is 40 and the next is 41.
            line = number - 1;
        }
        rows.push_back({k, line + 1, name});
        ++line;
    }
    rows.push_back({k, line, nullptr});
    auto* table = new DebugLineTable{int32_t(rows.size() - 1), int64_t(end - text), nullptr};
    table->rows = new DebugLineRow[rows.size()];
    std::copy(rows.begin(), rows.end(), table->rows);
    return table;
}

} // namespace

const DebugLineTable* DebugInfo_BuildLineTable(const char* text)
{
    if (!text)
        return nullptr;
    if (DebugLineTable** found = LineTableCache().Find(text))
        return *found;
    DebugLineTable* table = Build(text);
    LineTableCache().Insert(text, table);
    return table;
}

const int32_t* DebugInfo_FindLine(const VMBuffer* words, int32_t offset)
{
    if (!words || !words->m_pCode)
        return nullptr;
    const auto* pairs = reinterpret_cast<const int32_t*>(words->m_pCode);
    int32_t count = words->m_size / 8;
    const int32_t* found = nullptr;
    // The scan stops at the first larger offset, so offsets must increase: with 0, 8 and 20,
    // offset 12 finds the pair of 8.
    for (int32_t i = 0; i < count && pairs[2 * i] <= offset; ++i)
        found = &pairs[2 * i];
    return found;
}

int32_t DebugInfo_GetSourceLine(const int32_t* pair, const char* text, char** name)
{
    if (!pair || !text)
        return -1;
    const DebugLineTable* table = DebugInfo_BuildLineTable(text);
    int32_t position = pair[1];
    int32_t low = 0, high = table->count - 1;
    while (low <= high) {
        int32_t middle = low + (high - low) / 2;
        const DebugLineRow& row = table->rows[middle];
        if (position < row.position) {
            high = middle - 1;
        }
        else if (position < table->rows[middle + 1].position) {
            // Without a source name *name is left as it was, so the caller has to preset it to
            // tell the cases apart.
            if (row.name && name) {
                size_t length = std::strlen(row.name);
                *name = static_cast<char*>(MemoryManager::Alloc(length + 1, __FILE__, __LINE__, false));
                std::memcpy(*name, row.name, length + 1);
            }
            return row.line;
        }
        else
            low = middle + 1;
    }
    return -1;
}

const char* DebugInfo_GetLineText(const int32_t* pair, const char* text)
{
    if (!pair || !text)
        return "<unknown source line>";
    const char* end = text + std::strlen(text);
    int32_t n = 0;
    for (const char* p = text; p < end; p += StepAt(p, end))
        ++n;
    // A position past the end goes back to the last character: 9 in a text of 5 becomes 4.
    int32_t limit = n < pair[1] ? n - 1 : pair[1];
    const char* lineStart = text;
    const char* p = text;
    for (int32_t i = 0; i < limit && p < end; ++i) {
        bool newline = *p == '\n';
        p += StepAt(p, end);
        if (newline)
            lineStart = p;
    }
    int32_t written = 0;
    for (const char* q = lineStart; q < end && *q != '\n';) {
        int32_t step = StepAt(q, end);
        // Stops before a character that does not fit whole: with 254 bytes written, one of 2 bytes
        // is left out.
        if (written + step > kLineTextBytes - 1)
            break;
        std::memcpy(g_lineText + written, q, size_t(step));
        written += step;
        q += step;
    }
    g_lineText[written] = 0;
    return g_lineText;
}
