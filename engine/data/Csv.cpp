#include "data/Csv.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/Runtime_Error.h"
#include "data/CDS_Grid.h"
#include "data/DS_Ids.h"
#include "data/LoadSave.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The cells a grid may have: at most so many per byte of text, and any text this many. The first row sets the width
// of every row, so a short text with many commas in its first row and many short rows would otherwise ask for
// memory far beyond its size (15 KB for 25 million cells).
constexpr int64_t kCellsPerTextByte = 8;
constexpr int64_t kCellsAnyText = int64_t(1) << 20;

// One walk over the text, outside and inside quoted sections; both passes (counting, then splitting) take it.
// The sink hears each field's character, each field's end (at a comma) and each row's end.
template <typename Sink>
void Walk(const char* text, Sink& sink)
{
    bool quoted = false;
    bool rowHasContent = false;
    for (const char* c = text; *c; ++c) {
        if (quoted) {
            if (*c != '"')
                sink.Character(*c);
            else if (c[1] == '"')
                sink.Character(*c++);
            else
                quoted = false;
            continue;
        }
        switch (*c) {
        case '"':
            quoted = true;
            rowHasContent = true;
            break;
        case '\r':
        case '\n':
            if (rowHasContent)
                sink.RowEnd();
            rowHasContent = false;
            break;
        case ',':
            sink.FieldEnd();
            rowHasContent = true;
            break;
        default:
            sink.Character(*c);
            rowHasContent = true;
            break;
        }
    }
    if (rowHasContent)
        sink.RowEnd();
}

struct Counter {
    int64_t rows = 0;
    int64_t columns = 1;
    void Character(char) {}
    void FieldEnd()
    {
        if (rows == 0)
            ++columns;
    }
    void RowEnd() { ++rows; }
};

struct Splitter {
    explicit Splitter(int32_t id) : grid(id) {}
    int32_t grid;
    int32_t row = 0;
    int32_t column = 0;
    std::string field;
    void Character(char c) { field.push_back(c); }
    void FieldEnd()
    {
        DsGrid_SetCellString(grid, column++, row, field.c_str());
        field.clear();
    }
    void RowEnd()
    {
        FieldEnd();
        ++row;
        column = 0;
    }
};

uint8_t* ReadWhole(const char* name, uint32_t* length)
{
    if (LoadSave_SaveFileExists(name))
        return LoadSave_ReadSaveFile(name, length);
    if (LoadSave_FileExists(name))
        return LoadSave_ReadBundleFile(name, length);
    return nullptr;
}

void F_LoadCsv(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    DS_InitRef(&result, REFTYPE_DS_GRID, -1);
    if (args[0].Kind() != VALUE_STRING) {
        Runtime_Error("load_csv - parameter should be a filename");
        return;
    }
    DS_InitRef(&result, REFTYPE_DS_GRID, Csv_LoadToGrid(args[0].str ? args[0].str->text : nullptr));
}

const BuiltinFunction kLoadCsv = {"load_csv", F_LoadCsv, 1};

} // namespace

int32_t Csv_LoadToGrid(const char* name)
{
    uint32_t length = 0;
    uint8_t* file = name ? ReadWhole(name, &length) : nullptr;
    if (!file)
        return -1;
    // The reader leaves a NUL after the bytes, so the text ends at the file's end or at its first NUL.
    const char* text = reinterpret_cast<const char*>(file);
    if (length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0)
        text += 3;
    Counter counter;
    Walk(text, counter);
    const int64_t cellCount = counter.columns * counter.rows;
    const int64_t textBytes = int64_t(std::strlen(text));
    const int64_t largest = std::min<int64_t>(INT32_MAX, std::max(kCellsAnyText, kCellsPerTextByte * textBytes));
    if (cellCount > largest) {
        g_ReleaseConsole.Output("load_csv: %s would need a grid of %lld x %lld cells for %lld bytes of text (at most "
                                "%lld cells)\n",
                                name, (long long)counter.columns, (long long)counter.rows, (long long)textBytes,
                                (long long)largest);
        counter.rows = 0;
    }
    int32_t id = -1;
    if (counter.rows > 0) {
        RValue grid;
        DsGrid_CreateId(int32_t(counter.columns), int32_t(counter.rows), &grid);
        id = grid.v32;
        const CDS_Grid* cells = g_DsTables.grids.Get(id);
        if (cells && (cells->m_width != counter.columns || cells->m_height != counter.rows)) {
            g_DsTables.grids.Destroy(id);
            id = -1;
        }
    }
    if (id >= 0) {
        Splitter splitter(id);
        Walk(text, splitter);
    }
    MemoryManager::Free(file);
    return id;
}

const BuiltinFunction& Csv_LoadCsvRow()
{
    return kLoadCsv;
}
