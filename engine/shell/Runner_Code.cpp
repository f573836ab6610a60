#include "shell/Runner_Code.h"

#include "core/Code_Variable.h"
#include "core/Console.h"
#include "core/GameData_Chunk.h"
#include "core/FileText.h"
#include "core/GameHeader.h"
#include "core/Timing.h"
#include "script/Code_Function.h"
#include "script/Opcode.h"
#include "script/Script_Error.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr uint32_t kSmallestVariableChunk = 32;
constexpr uint32_t kVariableCountsBytes = 12;
constexpr uint32_t kVariableRowBytes = 20;
constexpr uint32_t kRowBytes = 12; // older variable rows and every function row
constexpr int kMessageBytes = 1024;
constexpr uint32_t kKeptTopBits = 0xF8000000u;
constexpr uint32_t kIdBits = 0x07FFFFFFu;
constexpr uint16_t kPushRefOperand = 0xFFF5;
constexpr uint32_t kScriptAssetReference = 0x5000000;

// Where a chain's operand words sit and how they are patched.
struct ChainForm {
    uint32_t operandOffset; // from the occurrence to its operand word
    int distanceBits;       // 32: the whole word
    bool variable;          // the id goes into the low 27 bits, the top 5 bits stay
    bool pushRefMark;       // 0xFFF5 before the operand adds the script asset reference
};

constexpr ChainForm kVariableChain{4, 28, true, false};
constexpr ChainForm kOlderVariableChain{4, 29, true, false};
constexpr ChainForm kFunctionChain{0, 32, false, true};
constexpr ChainForm kOlderFunctionChain{4, 32, false, false};

// A row of either chunk: its name and chain, and where the chain's fields are.
struct CodeRow {
    uint32_t chainAt; // in the body: the occurrence count, then the first occurrence
    const char* name;
    uint32_t occurrences;
    uint32_t first;
};

// Rows keep their chain after the name (12-byte rows) or after the instance type and variable id (20-byte rows).
constexpr uint32_t kChainAfterName = 4;
constexpr uint32_t kChainAfterIds = 12;

void PutU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

int32_t SignExtend(uint32_t word, int bits)
{
    if (bits >= 32)
        return int32_t(word);
    uint32_t sign = 1u << (bits - 1);
    uint32_t low = word & ((sign << 1) - 1);
    return int32_t(low ^ sign) - int32_t(sign);
}

void ShowUnresolved(const char* format, const char* name)
{
    char text[kMessageBytes];
    std::snprintf(text, sizeof text, format, FileText_Escaped(name).c_str());
    // The loader has no catch site: the error is shown, and the failed load ends the process.
    Error_ShowUnhandled(text);
}

uint32_t PatchedWord(uint32_t word, int32_t id, const ChainForm& form, const uint8_t* operand)
{
    if (form.variable)
        return (word & kKeptTopBits) | (uint32_t(id) & kIdBits);
    // The instruction's own 16-bit operand is the low half of the word before.
    bool pushRef = form.pushRefMark && GameData_U16(operand - 4) == kPushRefOperand;
    return uint32_t(id) + (pushRef ? kScriptAssetReference : 0);
}

// The code chunk's body, where every chain runs, and which of its words a chain has patched: a word is patched
// once, so a chain can neither loop nor run into another's.
struct ChainArea {
    uint64_t start = 0; // of the body, in the image
    uint32_t words = 0;
    std::vector<bool> patched;
};

ChainArea g_area;

// The word index of an operand at that position of the image; false when it is no whole word of the body.
bool WordOfBody(int64_t position, uint32_t* word)
{
    int64_t from = position - int64_t(g_area.start);
    if (from < 0 || from % 4 != 0 || from / 4 >= int64_t(g_area.words))
        return false;
    *word = uint32_t(from / 4);
    return true;
}

// The operand of occurrence k as a word of the code chunk's body not patched before (a function's push-ref test
// also reads the word before it); false after a report that names the row's chunk, the name and where.
bool CheckOperand(const GameDataChunk& c, const CodeRow& row, const ChainForm& form, uint32_t k, int64_t operand,
                  uint32_t* word)
{
    uint32_t before = 0;
    const char* problem = nullptr;
    if (!WordOfBody(operand, word) || (form.pushRefMark && !WordOfBody(operand - 4, &before)))
        problem = "with its operand on a word of the code chunk's body";
    else if (g_area.patched[*word])
        problem = "on a word no occurrence patched before";
    if (!problem)
        return true;
    GameData_LoadError(c, uint64_t(c.offset) + row.chainAt + 4, "occurrence %u of \"%s\" %s, found position %lld", k,
                       FileText_Escaped(row.name).c_str(), problem, static_cast<long long>(operand));
    return false;
}

// Follows the row's chain for its count of occurrences, patching each operand with the id. A chain stays inside
// the code chunk's body and patches each word once, so its count is bounded by the body's words.
bool PatchChain(const GameDataChunk& c, const CodeRow& row, int32_t id, const ChainForm& form)
{
    if (row.occurrences > g_area.words) {
        GameData_LoadError(c, uint64_t(c.offset) + row.chainAt, "at most %u occurrences of \"%s\" (the words of the "
                           "code chunk's body), found %u", g_area.words, FileText_Escaped(row.name).c_str(),
                           row.occurrences);
        return false;
    }
    uint8_t* image = GameData_Image();
    int64_t at = row.first;
    for (uint32_t k = 0; k < row.occurrences; ++k) {
        int64_t operand = at + form.operandOffset;
        uint32_t word = 0;
        if (!CheckOperand(c, row, form, k, operand, &word))
            return false;
        g_area.patched[word] = true;
        uint8_t* place = image + operand;
        uint32_t value = GameData_U32(place);
        PutU32(place, PatchedWord(value, id, form, place));
        at += SignExtend(value, form.distanceBits);
    }
    return true;
}

bool ReadRow(const GameDataChunk& c, uint32_t at, uint32_t chainOffset, CodeRow* row)
{
    row->chainAt = at + chainOffset;
    row->occurrences = GameData_U32(c.body + row->chainAt);
    row->first = GameData_U32(c.body + row->chainAt + 4);
    return GameData_ReadString(c, at, &row->name);
}

bool ResolveVariable(const GameDataChunk& c, const CodeRow& row, bool older, int32_t kind = 0, int32_t rowId = 0)
{
    int32_t id = older ? Variable_FindOrAddGlobalName(row.name) : Variable_RegisterFromCode(row.name, kind, rowId);
    if (id < 0) {
        ShowUnresolved("Error on load\nUnable to find variable %s\n", row.name);
        return false;
    }
    return PatchChain(c, row, id, older ? kOlderVariableChain : kVariableChain);
}

bool ResolveFunction(const GameDataChunk& c, const CodeRow& row, const ChainForm& form)
{
    int32_t id = -1;
    if (!row.name || !Function_Find(row.name, &id)) {
        ShowUnresolved("Error on load\nUnable to find function %s\n", row.name ? row.name : "");
        return false;
    }
    return PatchChain(c, row, id, form);
}

bool LoadOlderVariables(const GameDataChunk& c)
{
    Variable_SetCounts(0, 0, 0);
    Variable_InitTables(0, int32_t(c.length / kRowBytes));
    for (uint32_t at = 0; uint64_t(at) + kRowBytes <= c.length; at += kRowBytes) {
        CodeRow row;
        if (!ReadRow(c, at, kChainAfterName, &row))
            return false;
        if (!row.name) {
            GameData_LoadError(c, uint64_t(c.offset) + at, "the name of variable row %u", at / kRowBytes);
            return false;
        }
        if (!ResolveVariable(c, row, true))
            return false;
    }
    return true;
}

// --- the code chunk of older files: its instructions renumbered in place

constexpr uint32_t kOlderRecordBytes = 8; // name and length; the instructions follow
constexpr uint32_t kCompareSlot = 21;
constexpr uint32_t kOlderCompareBase = 16; // old compare opcodes 0x11..0x16 are the comparison kinds 1..6

// The current handler slot of each older one.
constexpr uint8_t kOlderSlots[32] = {0,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                     20, 21, 21, 21, 21, 21, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31};

uint32_t ConvertOlderInstruction(uint32_t word)
{
    uint32_t oldTop = word >> 24;
    uint32_t slot = kOlderSlots[oldTop & 0x1F];
    word = ((slot | (oldTop & 0xE0)) << 24) | (word & 0x00FFFFFF);
    if (slot == kCompareSlot)
        word = (word & ~0xFF00u) | (((oldTop - kOlderCompareBase) & 0xFF) << 8);
    return word;
}

// Converts every instruction of the block whose record lies at that body offset; false (reported) when the record
// or its instructions leave the chunk, or an instruction's operand runs past the block's end.
bool ConvertOlderBlock(const GameDataChunk& c, uint32_t block, uint32_t record)
{
    uint64_t at = uint64_t(record) - c.offset;
    if (record < c.offset || at + kOlderRecordBytes > c.length) {
        GameData_LoadError(c, uint64_t(c.offset) + 4 + 4 * uint64_t(block),
                           "code block %u's record of 8 bytes inside the chunk, found position %u", block, record);
        return false;
    }
    // Renumbering is done in place: a block named twice would be renumbered twice.
    if (!GameData_MeetRecord(c, record, uint64_t(c.offset) + 4 + 4 * uint64_t(block), "a code block's record"))
        return false;
    uint32_t length = GameData_U32(c.body + at + 4);
    uint64_t start = at + kOlderRecordBytes;
    if (start + length > c.length) {
        GameData_LoadError(c, uint64_t(c.offset) + at + 4,
                           "code block %u's %u bytes of instructions inside the chunk, %llu left", block, length,
                           static_cast<unsigned long long>(c.length - start));
        return false;
    }
    // The whole block is checked before any of it changes.
    for (uint64_t i = 0; i + 4 <= length;) {
        uint32_t size = Opcode_InstructionSize(GameData_U32(c.body + start + i));
        if (i + size > length) {
            GameData_LoadError(c, uint64_t(c.offset) + start + i,
                               "code block %u's instruction with its %u-byte operand inside the block's %u bytes",
                               block, size - 4, length);
            return false;
        }
        i += size;
    }
    for (uint64_t i = 0; i + 4 <= length;) {
        uint8_t* place = c.body + start + i;
        uint32_t word = GameData_U32(place);
        PutU32(place, ConvertOlderInstruction(word));
        i += Opcode_InstructionSize(word);
    }
    return true;
}

// --- the code chunk's entries, kept for the bytecode blocks

constexpr uint32_t kRecordBytes = 20;
constexpr uint32_t kInstructionsField = 12;

std::vector<CodeEntry> g_entries;

// Reads and checks one entry; false after a report naming the chunk and the offset.
bool ReadEntry(const GameDataChunk& c, uint32_t block, uint32_t record, bool current, CodeEntry* entry)
{
    uint32_t recordBytes = current ? kRecordBytes : kOlderRecordBytes;
    uint64_t at = uint64_t(record) - c.offset;
    if (record < c.offset || at + recordBytes > c.length) {
        GameData_LoadError(c, uint64_t(c.offset) + 4 + 4 * uint64_t(block),
                           "code block %u's record of %u bytes inside the chunk, found position %u", block,
                           recordBytes, record);
        return false;
    }
    if (!GameData_ReadString(c, uint32_t(at), &entry->name))
        return false;
    uint32_t length = GameData_U32(c.body + at + 4);
    int64_t start = int64_t(at) + kOlderRecordBytes;
    entry->entryOffset = 0;
    if (current) {
        entry->localsCount = GameData_U16(c.body + at + 8);
        entry->argumentWord = GameData_U16(c.body + at + 10);
        start = int64_t(at) + kInstructionsField + int32_t(GameData_U32(c.body + at + kInstructionsField));
        entry->entryOffset = int32_t(GameData_U32(c.body + at + 16));
    }
    if (start < 0 || start > int64_t(c.length)) {
        GameData_LoadError(c, uint64_t(c.offset) + at + (current ? kInstructionsField : 4),
                           "code block %u's instructions inside the chunk, found position %lld", block,
                           static_cast<long long>(int64_t(c.offset) + start));
        return false;
    }
    if (start + int64_t(length) > int64_t(c.length)) {
        GameData_LoadError(c, uint64_t(c.offset) + at + 4,
                           "code block %u's %u bytes of instructions inside the chunk, %llu left", block, length,
                           static_cast<unsigned long long>(int64_t(c.length) - start));
        return false;
    }
    if (length % 4 != 0) {
        GameData_LoadError(c, uint64_t(c.offset) + at + 4, "code block %u's length in whole words, found %u", block,
                           length);
        return false;
    }
    if (entry->entryOffset < 0 || entry->entryOffset % 4 != 0 ||
        (length > 0 && uint32_t(entry->entryOffset) >= length) || (length == 0 && entry->entryOffset != 0)) {
        GameData_LoadError(c, uint64_t(c.offset) + at + 16,
                           "code block %u's entry offset on a word of its %u bytes, found %d", block, length,
                           entry->entryOffset);
        return false;
    }
    entry->code = c.body + start;
    entry->length = int32_t(length);
    return true;
}

} // namespace

bool CODE_KeepEntries(const GameDataChunk& c)
{
    g_entries.clear();
    Code_SetEntries(nullptr, 0);
    // An empty chunk holds no block.
    if (c.length == 0)
        return true;
    if (!GameData_Require(c, 4, "a u32 count of code blocks"))
        return false;
    uint32_t count = GameData_U32(c.body);
    if (!GameData_Require(c, 4 + 4 * uint64_t(count), "a u32 record position per code block"))
        return false;
    bool current = GameHeader_Get().currentCodeTables;
    std::vector<CodeEntry> entries(count);
    for (uint32_t block = 0; block < count; ++block) {
        if (!ReadEntry(c, block, GameData_U32(c.body + 4 + 4 * uint64_t(block)), current, &entries[block]))
            return false;
    }
    g_entries.swap(entries);
    Code_SetEntries(g_entries.data(), int32_t(g_entries.size()));
    return true;
}

void CODE_FreeEntries()
{
    Code_SetEntries(nullptr, 0);
    std::vector<CodeEntry>().swap(g_entries);
}

bool CODE_Load(const GameDataChunk& c)
{
    // Current files carry the current numbering: nothing to do (the compiled game runs, never the bytecode).
    if (GameHeader_Get().currentCodeTables)
        return true;
    if (!GameData_Require(c, 4, "a u32 count of code blocks"))
        return false;
    uint32_t count = GameData_U32(c.body);
    if (!GameData_Require(c, 4 + 4 * uint64_t(count), "a u32 record position per code block"))
        return false;
    for (uint32_t block = 0; block < count; ++block) {
        if (!ConvertOlderBlock(c, block, GameData_U32(c.body + 4 + 4 * uint64_t(block))))
            return false;
    }
    return true;
}

void CodeChains_SetArea(const GameDataChunk* code)
{
    g_area = ChainArea{};
    if (!code)
        return;
    g_area.start = code->offset;
    g_area.words = code->length / 4;
    g_area.patched.assign(g_area.words, false);
}

bool VARI_Load(const GameDataChunk& c)
{
    if (!GameHeader_Get().currentCodeTables)
        return LoadOlderVariables(c);
    if (c.length < kSmallestVariableChunk) {
        Variable_SetCounts(0, 0, 0);
        Variable_InitTables(0, 0);
        return true;
    }
    // The counts size tables and objects: none may ask for more than the chunk's rows can name.
    uint32_t rows = (c.length - kVariableCountsBytes) / kVariableRowBytes;
    auto bounded = [&c, rows](uint32_t at) { return int32_t(std::min(GameData_U32(c.body + at), rows)); };
    Variable_SetCounts(bounded(0), bounded(4), bounded(8));
    Variable_InitTables(Variable_GlobalCount(), int32_t(rows));
    for (uint32_t at = kVariableCountsBytes; uint64_t(at) + kVariableRowBytes <= c.length; at += kVariableRowBytes) {
        if (GameData_U32(c.body + at) == 0)
            break;
        CodeRow row;
        if (!ReadRow(c, at, kChainAfterIds, &row))
            return false;
        int32_t kind = int32_t(GameData_U32(c.body + at + 4));
        int32_t rowId = int32_t(GameData_U32(c.body + at + 8));
        if (!ResolveVariable(c, row, false, kind, rowId))
            return false;
    }
    return true;
}

bool FUNC_Load(const GameDataChunk& c)
{
    bool current = GameHeader_Get().currentCodeTables;
    uint64_t end = c.length;
    uint32_t first = 0;
    if (current) {
        if (!GameData_Require(c, 4, "a u32 count of functions"))
            return false;
        uint32_t count = GameData_U32(c.body);
        end = 4 + kRowBytes * uint64_t(count);
        if (!GameData_Require(c, end, "12 bytes per function row"))
            return false;
        first = 4;
    }
    for (uint64_t at = first; at + kRowBytes <= end; at += kRowBytes) {
        CodeRow row;
        if (!ReadRow(c, uint32_t(at), kChainAfterName, &row) ||
            !ResolveFunction(c, row, current ? kFunctionChain : kOlderFunctionChain))
            return false;
    }
    return true;
}

namespace {

GameLinkFunction g_linkFunction = nullptr;
CompiledGameDescriptor g_link{};
TSLNameRecord* const kNoRecords[] = {nullptr};

TSLNameRecord* const* RecordsOrNone(TSLNameRecord* const* records)
{
    return records ? records : kNoRecords;
}

int32_t Millis(int64_t from, int64_t to)
{
    return int32_t((to - from) / 1000);
}

int32_t ResolveFunctions()
{
    int32_t n = 0;
    for (TSLNameRecord* const* r = RecordsOrNone(g_link.functions); *r; ++r, ++n) {
        int32_t id = -1;
        Function_Find((*r)->name, &id);
        (*r)->id = id;
    }
    return n;
}

void ResolveScriptTable()
{
    for (int32_t i = 0; i < g_link.scriptCount; ++i) {
        const TSLScriptTableEntry& row = g_link.scripts[i];
        int32_t id = -1;
        if (row.record && Function_Find(row.name, &id) && id > 0)
            row.record->id = id;
    }
}

} // namespace

void Runner_SetGameLink(GameLinkFunction link)
{
    g_linkFunction = link;
}

const CompiledGameDescriptor& Link_Make()
{
    g_link = CompiledGameDescriptor{};
    if (g_linkFunction)
        g_linkFunction(&g_link);
    Code_SetCompiledGame(&g_link);
    return g_link;
}

void Link_RegisterGlobals()
{
    if (!g_linkFunction)
        return;
    Variable_LinkGlobals(RecordsOrNone(g_link.variables), g_link.globalCount, g_link.instanceCount);
}

void Link_Resolve()
{
    if (!g_linkFunction)
        return;
    int64_t start = Timing_GetTimeMicros();
    int32_t variables = Variable_LinkNames(RecordsOrNone(g_link.variables));
    int64_t functionsStart = Timing_GetTimeMicros();
    int32_t functions = ResolveFunctions();
    int64_t tableStart = Timing_GetTimeMicros();
    ResolveScriptTable();
    int64_t end = Timing_GetTimeMicros();
    g_ReleaseConsole.Output("ZZC lookup took %d (%d) (%d) (%d) ms with %d userfuncs %d patched funcs %d vars\n",
                            Millis(start, end), Millis(start, functionsStart), Millis(functionsStart, tableStart),
                            Millis(tableStart, end), g_link.scriptCount, functions, variables);
}

void Link_Free()
{
    Code_SetCompiledGame(nullptr);
    g_link = CompiledGameDescriptor{};
}
