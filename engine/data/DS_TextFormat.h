// The data-structure text format: upper-case hexadecimal of a little-endian SupportStream that opens with a
// header number, hundreds the kind (1 stack, 2 queue, 3 list, 4 map, 5 priority queue, 6 grid) and units the
// revision (written 3; 1 and 2 are read).
//
// A value in the current form: an int32 kind number (the low 24 bits of the kind word: flags and nested marks
// are not written), then
//   number, bool         real
//   string               int32 byte length, then the bytes (no terminator)
//   array                int32 count, then each element as a value
//   ptr, int64, ref      int64 payload
//   undefined            nothing
//   int32                int32
//   any other kind       nothing ("Attempting to WriteValue for unsupported type %d\n" on the debug console)
// An array that holds itself has no finite form: where an array meets itself again, or nests deeper than
// DS_TEXT_MAX_DEPTH, the writer writes undefined.
//
// Reading: revision 2 stores arrays as rows (a single row flat), revision 1 likewise with every array two-level
// and only numbers, strings and arrays carrying payloads, and the legacy form that callers choose holds (kind,
// real, string) per value and reads back the string. A reader checks a whole text before a structure changes: a
// text whose fields run past its end, with counts its bytes cannot hold, or that stops being hexadecimal before
// it is whole is damaged and reported as a script error naming the built-in; trailing characters after a whole
// stream are ignored. Main thread only (reading makes arrays).
#pragma once

#include "core/RValue.h"
#include "data/DS_Slots.h"
#include "data/SupportStream.h"

#include <cstdint>

constexpr int32_t DS_TEXT_MAX_DEPTH = 256;

// The header hundreds of each kind.
enum DsTextKind : int32_t {
    DS_TEXT_STACK = 1,
    DS_TEXT_QUEUE = 2,
    DS_TEXT_LIST = 3,
    DS_TEXT_MAP = 4,
    DS_TEXT_PRIORITY = 5,
    DS_TEXT_GRID = 6,
};

enum DsValueForm : int32_t {
    DS_FORM_CURRENT = 3,
    DS_FORM_ROWS = 2,   // revision 02
    DS_FORM_FIRST = 1,  // revision 01
    DS_FORM_LEGACY = 0, // the caller's legacy flag
};

class DsValueBlock;

class DsTextWriter {
public:
    // Starts the stream with the kind's current header.
    explicit DsTextWriter(DsTextKind kind);
    void Int(int32_t value) { m_stream.WriteInt(value); }
    void Value(const RValue* value);
    // The hexadecimal text (freed with MemoryManager::Free).
    char* TakeText() const { return m_stream.ToHex(); }

private:
    SupportStream m_stream{0};
};

class DsTextReader {
public:
    DsTextReader(const char* text, DsTextKind kind);

    // The value form the text's header selects (the legacy flag wins), or -1 when the header is not one of the
    // kind's: the text is empty, of another kind, or damaged (Damaged() then tells).
    int32_t Form(bool legacy) const;
    int32_t Int() { return m_stream.ReadInt32(); }
    int64_t BytesLeft() const { return m_stream.BytesLeft(); }
    // A count of items that take at least bytesEach bytes each; a negative count damages the text, one the bytes
    // left cannot hold cuts it; both give 0.
    int32_t Count(int64_t bytesEach);
    // The fewest bytes a value of the form takes.
    static int64_t ValueBytes(int32_t form);
    // Reads one value in the form into out (whose old content is not released). Arrays are made as they are read.
    void Value(RValue* out, int32_t form);
    // Fills the block with values in the form, in order; false when the text is damaged.
    bool Values(DsValueBlock* block, int32_t form);
    // Marks the text damaged (a layout rule of the kind is broken), or cut short (its counts ask for more bytes
    // than it holds).
    void SetDamaged() { m_damaged = true; }
    void SetCut() { m_short = true; }
    // An empty text is never damaged: it holds no structure.
    bool Damaged() const { return !m_empty && (m_damaged || m_short || m_stream.RanShort()); }
    // Raises the script error that says how the text is damaged.
    void ReportDamage() const;

private:
    // A new array of count elements, each read by `read`, held as a temporary root while it fills.
    template <typename ReadElement>
    void FillArray(RValue* out, int32_t count, ReadElement read);
    void ReadArray(RValue* out, int32_t form, int32_t depth);
    void ReadRows(RValue* out, int32_t form, int32_t depth);
    void ReadFormValue(RValue* out, int32_t form, int32_t depth);

    SupportStream m_stream{0};
    int64_t m_textLength;
    int64_t m_scanned;
    int64_t m_badCharacter; // the first character that is no hexadecimal digit, -1 when the scan reached the end
    int32_t m_header;
    DsTextKind m_kind;
    bool m_empty;
    bool m_damaged = false;
    bool m_short = false;
};

// Values read from a text before they go into a structure, released with the block (the structure takes copies).
class DsValueBlock {
public:
    DsValueBlock() = default;
    ~DsValueBlock();
    // Room for count values, each the number 0 until read; false when memory ran out.
    bool Allocate(int64_t count);
    DsValueBlock(const DsValueBlock&) = delete;
    DsValueBlock& operator=(const DsValueBlock&) = delete;
    RValue* Items() { return m_items; }
    int64_t Count() const { return m_count; }

private:
    void Release();

    RValue* m_items = nullptr;
    int64_t m_count = 0;
};

enum DsTextRead : int32_t {
    DS_TEXT_READ = 0,
    DS_TEXT_OTHER = 1,   // empty, or of another kind: the structure stays as it is
    DS_TEXT_DAMAGED = 2, // reported as a script error
};

// The layout of lists, stacks, priority queues and maps: a count, then count × perCount values, read into the
// block in the text's value form.
DsTextRead DsText_ReadCounted(const char* text, DsTextKind kind, bool legacy, int32_t perCount,
                              DsValueBlock* values);

// Lists and stacks: the header, the count, then the values, `at(i)` giving the i-th.
template <typename At>
char* DsText_WriteCounted(DsTextKind kind, int32_t count, At at)
{
    DsTextWriter writer(kind);
    writer.Int(count);
    for (int32_t i = 0; i < count; ++i)
        writer.Value(at(i));
    return writer.TakeText();
}
// Reads such a text: once it is read whole, `clear` empties the structure and its array becomes exactly the
// values read, their number in *count. False as DsText_ReadCounted, or when memory ran out.
template <typename Clear>
bool DsText_ReadCountedInto(const char* text, DsTextKind kind, bool legacy, const DsSlots& slots, int32_t* count,
                            Clear clear)
{
    DsValueBlock values;
    if (DsText_ReadCounted(text, kind, legacy, 1, &values) != DS_TEXT_READ)
        return false;
    clear();
    if (!DS_FillExactly(slots, values.Items(), int32_t(values.Count())))
        return false;
    *count = int32_t(values.Count());
    return true;
}
