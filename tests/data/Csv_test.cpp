// CSV files into grids of strings.
#include "BufferTest.h"

#include "core/MemoryManager.h"
#include "data/CDS_Grid.h"
#include "data/Csv.h"
#include "data/DS_Ids.h"
#include "support/ConsoleCapture.h"

#include <string>
#include <vector>

namespace {

// Puts small CSV files in place, loads them with Csv_LoadToGrid and compares the resulting grid
// cell by cell. The loader answers the id of a new grid, or -1 when it makes none. The last test
// goes through the load_csv function instead, where the same id comes back inside a reference.
class Csv : public BufferSandbox {
protected:
    void TearDown() override
    {
        // Tests leave their loaded grids behind. Without this release the live count of 0 and the
        // first id of 0 expected by other tests would depend on what ran before.
        DS_FreeAll();
        BufferSandbox::TearDown();
    }

    // The grid's rows, each cell as its text ("#0" for a cell that holds the number 0).
    static std::vector<std::vector<std::string>> Cells(int32_t id)
    {
        std::vector<std::vector<std::string>> rows;
        // An id without a grid gives no rows, because the loop below stops on a null grid.
        CDS_Grid* grid = g_DsTables.grids.Get(id);
        for (int32_t y = 0; grid && y < grid->m_height; ++y) {
            rows.emplace_back();
            for (int32_t x = 0; x < grid->m_width; ++x) {
                const RValue* cell = grid->Cell(x, y);
                // The mark tells a cell that no field reached, still the number 0, from an empty
                // field, which is an empty string.
                rows.back().push_back(cell->Kind() == VALUE_NUMBER && cell->val == 0 ? "#0" : Text(*cell));
            }
        }
        return rows;
    }

    // Copies by length, so a NUL inside the text stays in the file.
    static Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }
};

TEST_F(Csv, TextsBecomeGridsOfStrings)
{
    using Grid = std::vector<std::vector<std::string>>;
    // The first row fixes the width. With "a,b" on top it is 2, so the 3 of "1,2,3" is dropped and
    // the row "4" leaves its second cell at number 0. The last case passes its length of 9, since
    // the literal alone would stop at the NUL.
    const struct {
        const char* what;
        std::string text;
        Grid cells;
    } cases[] = {
        {"CR LF line ends", "a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
        {"blank lines make no rows; extra fields drop, missing ones stay", "a,b\n\n\n1,2,3\n4",
         {{"a", "b"}, {"1", "2"}, {"4", "#0"}}},
        {"a quoted comma", "\"x, y\",z", {{"x, y", "z"}}},
        {"doubled quotes", "\"\"\"hi\"\"\"", {{"\"hi\""}}},
        {"one quoted field a line", "\"a\"\n\"b\"\n", {{"a"}, {"b"}}},
        {"a quoted line feed", "\"a\nb\",c", {{"a\nb", "c"}}},
        {"quotes in the middle of fields", "ab\"c,d\"e,f", {{"abc,de", "f"}}},
        {"empty fields are strings", ",x,\r", {{"", "x", ""}}},
        {"a byte-order mark is skipped", "\xEF\xBB\xBF" "a,b\r\n1,2", {{"a", "b"}, {"1", "2"}}},
        {"the text ends at a NUL", std::string("a,b\n1\0,9\n", 9), {{"a", "b"}, {"1", "#0"}}},
    };
    for (const auto& c : cases) {
        PutBundle("table.csv", Of(c.text));
        const int32_t id = Csv_LoadToGrid("table.csv");
        // Stops here on -1, before the id is used for the comparison and the destroy.
        ASSERT_GE(id, 0) << c.what;
        EXPECT_EQ(Cells(id), c.cells) << c.what;
        g_DsTables.grids.Destroy(id);
    }
}

TEST_F(Csv, NoRowsNoGrid)
{
    PutBundle("blank.csv", Of("\r\n\n\r"));
    PutBundle("empty.csv", {});
    PutBundle("bom.csv", Of("\xEF\xBB\xBF"));
    for (const char* name : {"blank.csv", "empty.csv", "bom.csv", "missing.csv"})
        EXPECT_EQ(Csv_LoadToGrid(name), -1) << name;
    int32_t highest = 0, count = 0;
    // A load that answers -1 must not leave a grid behind either.
    EXPECT_EQ(DsGrid_CountLive(&highest, &count), 0);
}

// The first row sets every row's width: 15 KB of commas and short rows would ask for 25 million cells. A text makes
// no grid larger than it can account for, and a wide first row over short rows within that still loads.
TEST_F(Csv, AShortTextCannotAskForAGridFarLargerThanItself)
{
    auto wideOverShort = [](int columns, int rows) {
        // One comma fewer than columns gives a first row of that many empty fields. For 5001 x
        // 5001 the text has 5000 + 1 + 5000 * 2 = 15001 bytes, the size in the message below.
        std::string text(size_t(columns - 1), ',');
        text += "\n";
        for (int i = 1; i < rows; ++i)
            text += "x\n";
        return text;
    };
    PutBundle("hostile.csv", Of(wideOverShort(5001, 5001)));
    // 1000 x 1001 is 1001000 cells, just under the limit of 1048576.
    PutBundle("wide.csv", Of(wideOverShort(1000, 1001)));
    ConsoleCapture console;
    const int64_t peak = MemoryManager::HeapPeak();
    EXPECT_EQ(Csv_LoadToGrid("hostile.csv"), -1);
    // The peak keeps a passing allocation visible even after it is freed, so the size must be
    // refused before the memory for 25 million cells is asked for.
    EXPECT_LT(MemoryManager::HeapPeak(), peak + (int64_t(16) << 20));
    EXPECT_EQ(console.Text(), "load_csv: hostile.csv would need a grid of 5001 x 5001 cells for 15001 bytes of text "
                              "(at most 1048576 cells)\n");
    CDS_Grid* grid = g_DsTables.grids.Get(Csv_LoadToGrid("wide.csv"));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->m_width, 1000);
    EXPECT_EQ(grid->m_height, 1001);
    EXPECT_EQ(Text(*grid->Cell(0, 1000)), "x");
}

TEST_F(Csv, TheSaveAreaComesBeforeTheBundle)
{
    PutBundle("table.csv", Of("bundle"));
    PutSave("table.csv", Of("save"));
    EXPECT_EQ(Cells(Csv_LoadToGrid("table.csv")), (std::vector<std::vector<std::string>>{{"save"}}));
}

TEST_F(Csv, LoadCsvWantsAFileName)
{
    const BuiltinFunction& row = Csv_LoadCsvRow();
    EXPECT_STREQ(row.name, "load_csv");
    EXPECT_EQ(row.argc, 1);
    // Do calls by name, so the row has to be in the function table first.
    Function_Add(row.name, row.handler, row.argc, 0);
    PutBundle("table.csv", Of("a"));
    Do("load_csv", Number(3));
    EXPECT_EQ(error, "load_csv - parameter should be a filename");
    EXPECT_EQ(LastResult().Kind(), uint32_t(VALUE_REF));
    // The low 32 bits are the id: all ones is -1, no grid. A bad argument still leaves a reference
    // as the result, next to the error.
    EXPECT_EQ(uint64_t(LastResult().v64), 0x02000004FFFFFFFFull);
    Do("load_csv", String("table.csv"));
    EXPECT_EQ(uint64_t(LastResult().v64), 0x0200000400000000ull);
    Do("load_csv", String("missing.csv"));
    // A missing file is no script error; only the id of -1 tells the script.
    EXPECT_EQ(error, "");
    EXPECT_EQ(uint64_t(LastResult().v64), 0x02000004FFFFFFFFull);
}

} // namespace
