/*
 * Checks how script text is cut into numbered lines and how a position or an offset leads back to
 * one of them. Two helpers copy results into standard containers, one for the whole table and one
 * for a single position. The last test also covers the search through sorted offset pairs.
 */
#include "script/DebugInfo_Lines.h"

#include "core/MemoryManager.h"
#include "script/VM_Buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::pair<int32_t, int32_t>> Rows(const char* text)
{
    const DebugLineTable* table = DebugInfo_BuildLineTable(text);
    std::vector<std::pair<int32_t, int32_t>> rows;
    // The bound is inclusive because the table has count + 1 rows: three lines give rows 0 to 3,
    // the last marking the end of the text.
    for (int32_t i = 0; i <= table->count; ++i)
        rows.emplace_back(table->rows[i].position, table->rows[i].line);
    return rows;
}

int32_t LineAt(const char* text, int32_t position, std::string* name = nullptr)
{
    int32_t pair[2] = {0, position};
    char* found = nullptr;
    int32_t line = DebugInfo_GetSourceLine(pair, text, name ? &found : nullptr);
    // The caller owns the name, so it is copied and then released; if there is none, *name keeps
    // its old value.
    if (found) {
        *name = found;
        MemoryManager::Free(found);
    }
    return line;
}

TEST(DebugLines, ThreeOneLetterLinesGiveTheirRows)
{
    static const char kText[] = "a\nb\nc";
    using Rows_ = std::vector<std::pair<int32_t, int32_t>>;
    EXPECT_EQ(Rows(kText), (Rows_{{0, 1}, {1, 2}, {3, 3}, {5, 3}}));
    EXPECT_EQ(LineAt(kText, 0), 1);
    EXPECT_EQ(LineAt(kText, 2), 2);
    EXPECT_EQ(LineAt(kText, 4), 3);
    EXPECT_EQ(LineAt(kText, 5), -1) << "the end of the text";
}

TEST(DebugLines, ALineDirectiveOneCharacterInNamesAndNumbersTheLines)
{
    static const char kDirective[] = "x\n #line foo 10\ny\nz";
    std::string name;
    // Position 3 is the '#'. The directive's own line already has number 10, so y at 16 is on 11
    // and z at 18 on 12.
    EXPECT_EQ(LineAt(kDirective, 3, &name), 10);
    EXPECT_EQ(name, "foo");
    EXPECT_EQ(LineAt(kDirective, 16), 11);
    EXPECT_EQ(LineAt(kDirective, 18), 12);
    static const char kAtColumnZero[] = "x\n#line foo 10\ny";
    name.clear();
    EXPECT_EQ(LineAt(kAtColumnZero, 3, &name), 2);
    EXPECT_EQ(name, "") << "a directive at the line's first character is ordinary text";
}

TEST(DebugLines, LineTextsAndOffsetLookups)
{
    static const char kText[] = "first\nsecond line\nthird";
    int32_t pair[2] = {0, 9};
    EXPECT_STREQ(DebugInfo_GetLineText(pair, kText), "second line");
    pair[1] = 400;
    EXPECT_STREQ(DebugInfo_GetLineText(pair, kText), "third") << "past the end: the last line";
    EXPECT_STREQ(DebugInfo_GetLineText(nullptr, kText), "<unknown source line>");
    std::string longLine(300, 'q');
    pair[1] = 3;
    EXPECT_EQ(std::string(DebugInfo_GetLineText(pair, longLine.c_str())).size(), 255u);

    // Pairs ascend by their first word. 12 lies between 8 and 20 and gives the pair at 8, while 20
    // matches exactly.
    uint32_t words[] = {0, 0, 8, 6, 20, 12};
    VMBuffer lines(words, 6, false);
    EXPECT_EQ(DebugInfo_FindLine(&lines, 12), reinterpret_cast<const int32_t*>(&words[2]));
    EXPECT_EQ(DebugInfo_FindLine(&lines, 20), reinterpret_cast<const int32_t*>(&words[4]));
    EXPECT_EQ(DebugInfo_FindLine(nullptr, 12), nullptr);
    uint32_t later[] = {8, 0};
    VMBuffer late(later, 2, false);
    EXPECT_EQ(DebugInfo_FindLine(&late, 4), nullptr) << "before the first pair";
}

} // namespace
