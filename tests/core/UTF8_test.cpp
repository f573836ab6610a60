/*
 * Pins down how the UTF-8 helpers treat well-formed text, stray bytes and text cut short, with
 * expected values written out as bytes and code points. Encoding, decoding at a position and
 * reading with a moving pointer run over the same table, so the three must agree. Counting is
 * compared with a plain loop over random strings. The case-insensitive comparison depends on the
 * process's LC_CTYPE, so the fixture switches it and puts the old one back after the test.
 */
#include "core/UTF8.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <random>
#include <string>

namespace {

TEST(UTF8, LeadByteRule)
{
    // The cases fit three bit tests: below 0x80 gives 1, 0xF0 to 0xF7 gives 4, and otherwise bit
    // 0x20 picks 3 over 2. So the continuation byte 0x9F gives 2, while 0xA0 and 0xF8 give 3.
    const struct {
        uint8_t lead;
        int32_t length;
    } cases[] = {{0x00, 1}, {0x41, 1}, {0x7F, 1}, {0x80, 2}, {0x9F, 2}, {0xA0, 3}, {0xBF, 3}, {0xC3, 2},
                 {0xDF, 2}, {0xE2, 3}, {0xEF, 3}, {0xF0, 4}, {0xF7, 4}, {0xF8, 3}, {0xFF, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(UTF8_LeadLength(c.lead), c.length) << std::hex << int(c.lead);
}

TEST(UTF8, EncodeDecodeRoundTripAtEveryLengthBoundary)
{
    const struct {
        uint32_t c;
        const char* bytes;
    } cases[] = {
        {0x41, "A"},          {0x7F, "\x7F"},         {0x80, "\xC2\x80"},         {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},  {0x800, "\xE0\xA0\x80"}, {0x20AC, "\xE2\x82\xAC"},   {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},                {0x1F600, "\xF0\x9F\x98\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        char out[5] = {};
        int32_t n = UTF8_EncodeChar(out, c.c);
        EXPECT_EQ(std::string(out, size_t(n)), c.bytes) << std::hex << c.c;
        EXPECT_EQ(UTF8_DecodeAt(c.bytes), c.c);
        const char* p = c.bytes;
        EXPECT_EQ(UTF8_ReadChar(&p), c.c);
        EXPECT_EQ(p, c.bytes + std::strlen(c.bytes));
    }
    char buffer[8] = {};
    UTF8Writer writer{buffer};
    UTF8_WriteChar(&writer, 0xE9);
    UTF8_WriteChar(&writer, 'x');
    EXPECT_EQ(writer.cursor, buffer + 3);
    EXPECT_STREQ(buffer, "\xC3\xA9x");
}

TEST(UTF8, TruncatedCharacterStopsAtTheTerminator)
{
    const char text[] = "a\xE2\x82";
    const char* p = text + 1;
    EXPECT_EQ(UTF8_CharLength(p), 2);
    // 0xE2 announces three bytes and gives 2 << 12 = 0x2000, 0x82 adds 2 << 6 = 0x80, and the last
    // six bits stay 0.
    EXPECT_EQ(UTF8_ReadChar(&p), 0x2080u) << "the missing byte counts as 0";
    EXPECT_EQ(*p, '\0');
    EXPECT_EQ(UTF8_ReadChar(&p), 0u);
    EXPECT_EQ(p, text + 3) << "the terminator is not passed";
    int64_t stepped = 0;
    EXPECT_EQ(UTF8_Skip(text, 10, &stepped), text + 3);
    EXPECT_EQ(stepped, 2);
}

// The character count against a plain byte loop, at every alignment and length around the word size.
TEST(UTF8, LengthCountsNonContinuationBytes)
{
    EXPECT_EQ(UTF8_Length(""), 0);
    EXPECT_EQ(UTF8_Length("h\xC3\xA9"), 2);
    std::mt19937 rng(11);
    const char* pieces[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x80", " "};
    for (int length = 0; length < 40; ++length) {
        std::string text;
        int32_t expected = 0;
        for (int i = 0; i < length; ++i) {
            const char* piece = pieces[rng() % 6];
            text += piece;
            // A stray \x80 piece adds nothing to the expected count, so the test also covers text
            // that is not well formed.
            for (const char* b = piece; *b; ++b)
                expected += (uint8_t(*b) & 0xC0) != 0x80;
        }
        for (int offset = 0; offset < 8; ++offset) {
            std::string shifted = std::string(size_t(offset), 'x') + text;
            EXPECT_EQ(UTF8_Length(shifted.c_str() + offset), expected) << "length " << length << " offset " << offset;
        }
    }
}

TEST(UTF8, WhitespaceSet)
{
    for (uint32_t c : {9u, 13u, 32u, 0x85u, 0xA0u, 0x1680u, 0x180Eu, 0x2000u, 0x200Du, 0x2028u, 0x2029u, 0x202Fu,
                       0x205Fu, 0x2060u, 0x3000u, 0xFEFFu})
        EXPECT_TRUE(UTF8_IsWhitespace(c)) << std::hex << c;
    for (uint32_t c : {8u, 14u, uint32_t('a'), 0x84u, 0x200Eu, 0x2061u, 0xFEFEu})
        EXPECT_FALSE(UTF8_IsWhitespace(c)) << std::hex << c;
    EXPECT_TRUE(UTF8_IsWhitespaceAt("\xE3\x80\x80x"));
}

class UTF8Locale : public testing::Test {
protected:
    void SetUp() override
    {
        // setlocale returns a pointer to storage that a later call may overwrite, so the name is
        // copied into a string before the locale changes.
        m_saved = std::setlocale(LC_CTYPE, nullptr);
        ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    }
    void TearDown() override { std::setlocale(LC_CTYPE, m_saved.c_str()); }
    std::string m_saved;
};

TEST_F(UTF8Locale, ComparisonsByCodePoint)
{
    EXPECT_EQ(UTF8_CompareNoCase("Hello", "hELLO"), 0);
    EXPECT_EQ(UTF8_CompareNoCase("\xC3\x81", "\xC3\xA1"), 0) << "capital and small a with acute";
    EXPECT_EQ(UTF8_CompareNoCase("ab", "ac"), 'b' - 'c');
    // Folding decides whether the characters differ, not by how much: 'B' - 'a' is 66 - 97 = -31,
    // although 'b' sorts after 'a'. The sign is therefore no alphabetical order.
    EXPECT_EQ(UTF8_CompareNoCase("B", "a"), 'B' - 'a') << "the raw code points, not the lower-case ones";
    // The shorter string's terminator takes part as code point 0, which gives 0 - 98 here and 98
    // with the arguments swapped.
    EXPECT_EQ(UTF8_CompareNoCase("a", "ab"), -int32_t('b'));
    EXPECT_EQ(UTF8_CompareNoCase("ab", "a"), int32_t('b'));

    EXPECT_EQ(UTF8_CompareN("abcd", "abxd", 2), 0);
    EXPECT_EQ(UTF8_CompareN("abcd", "abxd", 3), 'c' - 'x');
    EXPECT_EQ(UTF8_CompareN("abc", "xbc", 0), 'a' - 'x') << "n <= 1 compares one character";
    EXPECT_EQ(UTF8_CompareN("\xE2\x82\xAC", "\xC3\xA9", 5), 0x20AC - 0xE9);
    EXPECT_EQ(UTF8_CompareN("ab", "ab", 10), 0);
}

TEST(UTF8, FindLastOfScansBackFromTheTerminator)
{
    const char path[] = "dir\\sub/f\xC3\xA9.txt";
    EXPECT_EQ(UTF8_FindLastOf(path, '/', '\\'), path + 7);
    EXPECT_EQ(UTF8_FindLastOf(path, '\\', 'q'), path + 3);
    // A search for 0 matches the terminator itself, so the result points at the end of the text
    // instead of being null.
    EXPECT_EQ(UTF8_FindLastOf(path, 0, '/'), path + std::strlen(path));
    EXPECT_EQ(UTF8_FindLastOf("abc", 'z', 'y'), nullptr);
    const char abc[] = "abc";
    EXPECT_EQ(UTF8_FindLastOf(abc, 'a', 'y'), abc) << "the first character is tried too";
}

} // namespace
