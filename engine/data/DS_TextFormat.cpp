#include "data/DS_TextFormat.h"

#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/RefArray.h"
#include "script/Code_Function.h"
#include "script/Script_Error.h"
#include "core/Console.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Every value of the stream starts with its int32 kind number.
constexpr int64_t kSmallestValueBytes = 4;
// A legacy value is a kind, a real and a string length at the least.
constexpr int64_t kSmallestLegacyBytes = 16;

void InitUndefined(RValue* out)
{
    RValue_InitUndefined(out);
}

// The arrays on the way from the value being written down to the current one.
using ArrayPath = std::vector<const RefArray*>;

void WriteValue(SupportStream& stream, const RValue* value, ArrayPath& path)
{
    uint32_t kind = value->Kind();
    if (kind == VALUE_ARRAY) {
        const RefArray* array = value->arr;
        bool repeat = array && std::find(path.begin(), path.end(), array) != path.end();
        if (repeat || path.size() >= size_t(DS_TEXT_MAX_DEPTH)) {
            stream.WriteInt(VALUE_UNDEFINED);
            return;
        }
        int32_t count = array ? array->length : 0;
        stream.WriteInt(VALUE_ARRAY);
        stream.WriteInt(count);
        path.push_back(array);
        for (int32_t i = 0; i < count; ++i)
            WriteValue(stream, &array->items[i], path);
        path.pop_back();
        return;
    }
    stream.WriteInt(int32_t(kind));
    switch (kind) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
        stream.WriteReal(value->val);
        break;
    case VALUE_STRING:
        stream.WriteString(value->str ? value->str->text : nullptr);
        break;
    case VALUE_PTR:
    case VALUE_INT64:
    case VALUE_REF:
        stream.WriteInt64(value->v64);
        break;
    case VALUE_UNDEFINED:
        break;
    case VALUE_INT32:
        stream.WriteInt(value->v32);
        break;
    default:
        g_DebugConsole.Output("Attempting to WriteValue for unsupported type %d\n", int32_t(value->kind));
        break;
    }
}

// A new, empty array value of the given length (elements the number 0).
RefArray* InitArray(RValue* out, int32_t length)
{
    RValue_InitUnset(out);
    out->kind = VALUE_ARRAY;
    out->arr = Array_Create();
    Array_SetLength(out->arr, length);
    return out->arr;
}

} // namespace

// --- writing

DsTextWriter::DsTextWriter(DsTextKind kind)
{
    m_stream.WriteInt(int32_t(kind) * 100 + DS_FORM_CURRENT);
}

void DsTextWriter::Value(const RValue* value)
{
    ArrayPath path;
    WriteValue(m_stream, value, path);
}

// --- reading

DsTextReader::DsTextReader(const char* text, DsTextKind kind) : m_kind(kind)
{
    m_textLength = text ? int64_t(std::strlen(text)) : 0;
    m_empty = m_textLength == 0;
    m_scanned = m_stream.FromHex(text);
    m_header = m_stream.ReadInt32();
    // Where the scan met a character that is no digit (an odd last digit is only the end of the text).
    m_badCharacter = -1;
    if (m_scanned < m_textLength) {
        int64_t at = SupportStream_HexValue(text[m_scanned]) >= 0 ? m_scanned + 1 : m_scanned;
        if (at < m_textLength)
            m_badCharacter = at;
    }
}

int32_t DsTextReader::Form(bool legacy) const
{
    int64_t revision = int64_t(m_header) - int64_t(m_kind) * 100;
    if (Damaged() || revision < DS_FORM_FIRST || revision > DS_FORM_CURRENT)
        return -1;
    return legacy ? DS_FORM_LEGACY : int32_t(revision);
}

int64_t DsTextReader::ValueBytes(int32_t form)
{
    return form == DS_FORM_LEGACY ? kSmallestLegacyBytes : kSmallestValueBytes;
}

int32_t DsTextReader::Count(int64_t bytesEach)
{
    int32_t count = m_stream.ReadInt32();
    if (count < 0) {
        m_damaged = true;
        return 0;
    }
    // More items than the bytes left can hold: the text was cut.
    if (count > m_stream.BytesLeft() / bytesEach) {
        m_short = true;
        return 0;
    }
    return count;
}

void DsTextReader::Value(RValue* out, int32_t form)
{
    ReadFormValue(out, form, 0);
}

bool DsTextReader::Values(DsValueBlock* block, int32_t form)
{
    if (!block->Items())
        return false;
    for (int64_t i = 0; i < block->Count() && !Damaged(); ++i)
        ReadFormValue(&block->Items()[i], form, 0);
    return !Damaged();
}

void DsTextReader::ReadFormValue(RValue* out, int32_t form, int32_t depth)
{
    InitUndefined(out);
    int32_t kind = m_stream.ReadInt32();
    if (form == DS_FORM_LEGACY) {
        m_stream.ReadReal();
        char* text = m_stream.ReadString();
        RValue_InitString(out, text ? text : "");
        MemoryManager::Free(text);
        return;
    }
    switch (kind) {
    case VALUE_NUMBER:
        out->kind = VALUE_NUMBER;
        out->val = m_stream.ReadReal();
        return;
    case VALUE_STRING: {
        char* text = m_stream.ReadString();
        RValue_InitString(out, text ? text : "");
        MemoryManager::Free(text);
        return;
    }
    case VALUE_ARRAY:
        if (form == DS_FORM_CURRENT)
            ReadArray(out, form, depth);
        else
            ReadRows(out, form, depth);
        return;
    default:
        break;
    }
    // The first revision carries payloads for numbers, strings and arrays only.
    if (form == DS_FORM_FIRST)
        return;
    switch (kind) {
    case VALUE_BOOL:
        out->kind = VALUE_BOOL;
        out->val = m_stream.ReadReal();
        break;
    case VALUE_PTR:
    case VALUE_INT64:
    case VALUE_REF:
        out->kind = uint32_t(kind);
        out->v64 = m_stream.ReadInt64();
        break;
    case VALUE_INT32:
        out->kind = VALUE_INT32;
        out->v32 = m_stream.ReadInt32();
        break;
    case VALUE_UNDEFINED:
        break;
    default:
        g_DebugConsole.Output("Attempting to ReadValue for unsupported type %d\n", kind);
        break;
    }
}

template <typename ReadElement>
void DsTextReader::FillArray(RValue* out, int32_t count, ReadElement read)
{
    RefArray* array = InitArray(out, count);
    GCRootScope root(array->holder);
    for (int32_t i = 0; i < count && !Damaged(); ++i) {
        RValue item;
        read(&item);
        array->items[i] = item;
        RValue_Free(&item);
    }
}

// count, then count values.
void DsTextReader::ReadArray(RValue* out, int32_t form, int32_t depth)
{
    InitUndefined(out);
    int32_t count = Count(kSmallestValueBytes);
    if (depth >= DS_TEXT_MAX_DEPTH) {
        m_damaged = true;
        return;
    }
    FillArray(out, count, [&](RValue* item) { ReadFormValue(item, form, depth + 1); });
}

// The row form of the older revisions: a row count, then each row as a count and its values. The second revision
// keeps a single row flat; the first makes every array two-level.
void DsTextReader::ReadRows(RValue* out, int32_t form, int32_t depth)
{
    int32_t rows = Count(kSmallestValueBytes);
    if (depth >= DS_TEXT_MAX_DEPTH) {
        m_damaged = true;
        return;
    }
    if (rows == 1 && form == DS_FORM_ROWS) {
        // The row's own count follows; the row count was the one row.
        ReadArray(out, form, depth);
        return;
    }
    FillArray(out, rows, [&](RValue* row) { ReadArray(row, form, depth + 1); });
}

void DsTextReader::ReportDamage() const
{
    const char* name = Function_GetName(Function_CurrentRow());
    bool cut = m_short || m_stream.RanShort();
    if (cut && m_badCharacter >= 0)
        Runtime_Error("%s :: data structure text has a character that is not a hexadecimal digit at position %lld",
                      name, static_cast<long long>(m_badCharacter + 1));
    else if (cut)
        Runtime_Error("%s :: data structure text ends early, after %lld bytes", name,
                      static_cast<long long>(m_stream.m_capacity));
    else
        Runtime_Error("%s :: data structure text is damaged at byte %lld", name,
                      static_cast<long long>(m_stream.m_cursor));
}

// --- values held while a text is read

bool DsValueBlock::Allocate(int64_t count)
{
    Release();
    // Cleared memory reads as the number 0, so the block can be released however far it was filled.
    m_items = static_cast<RValue*>(MemoryManager::AllocArray(uint64_t(std::max<int64_t>(count, 1)), sizeof(RValue)));
    m_count = m_items ? count : 0;
    return m_items != nullptr;
}

DsValueBlock::~DsValueBlock()
{
    Release();
}

void DsValueBlock::Release()
{
    for (int64_t i = 0; i < m_count; ++i)
        RValue_Free(&m_items[i]);
    MemoryManager::Free(m_items);
    m_items = nullptr;
    m_count = 0;
}

DsTextRead DsText_ReadCounted(const char* text, DsTextKind kind, bool legacy, int32_t perCount,
                              DsValueBlock* values)
{
    DsTextReader reader(text, kind);
    int32_t form = reader.Form(legacy);
    int32_t count = form < 0 ? 0 : reader.Count(perCount * DsTextReader::ValueBytes(form));
    if (form >= 0 && values->Allocate(int64_t(count) * perCount) && reader.Values(values, form))
        return DS_TEXT_READ;
    if (!reader.Damaged())
        return DS_TEXT_OTHER;
    reader.ReportDamage();
    return DS_TEXT_DAMAGED;
}
