/*
 * Checks the Base64 encoder and decoder against fixed tables, plus two wide-text helpers. Round
 * trips go through Encode and Decode below, which supply the buffers and turn results into
 * strings. The buffer-limit tests call the library directly on arrays prefilled with a marker, so
 * an untouched byte can be told from a written one.
 */
#include "core/Base64.h"
#include "core/MemoryManager.h"
#include "core/WideText.h"
#include "support/RaisedErrors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Encode(const std::string& bytes)
{
    // Each started group of 3 bytes takes 4 characters, plus one for the terminator. The sum is
    // exact when one byte is left over: 4 bytes give 5 + 4 = 9, which is 8 characters and the
    // terminator.
    std::vector<char> buffer(bytes.size() * 4 / 3 + 4);
    Base64_Encode(reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()), buffer.data(),
                  int32_t(buffer.size()));
    return buffer.data();
}

// The decoded bytes, read up to the count the decoder reports.
std::string Decode(const char* text)
{
    std::vector<uint8_t> buffer(64, 0xEE);
    int32_t n = Base64_Decode(text, int32_t(buffer.size()), buffer.data(), false);
    return std::string(buffer.begin(), buffer.begin() + n);
}

TEST(Base64, EncodesWithPadding)
{
    const struct {
        const char* bytes;
        const char* text;
    } cases[] = {{"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xFF\xFE\x80", "//6A"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Encode(c.bytes), c.text) << c.bytes;
        EXPECT_EQ(Decode(c.text), c.bytes) << c.text;
    }
}

TEST(Base64, DecodingStopsAtTheFirstRefusedCharacter)
{
    // Leftover bits short of a whole byte are dropped: "YW Jj" stops at the space with 12 bits,
    // giving one byte, and "Y" has only 6, giving none.
    const struct {
        const char* text;
        const char* bytes;
    } cases[] = {
        {"YWJj", "abc"},       {"YW Jj", "a"},     {"YWJj=ZZZ", "abc"}, {"Y", ""},        {"YWI", "ab"},
        {"YWJj\nZGVm", "abc"}, {"YWJjZ", "abc"}, {"Zm9v\xC3\xA9", "foo"}, {"Zg", "f"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Decode(c.text), c.bytes) << c.text;
}

TEST(Base64, DecodedLength)
{
    // Missing padding does not change the result: "QUJDRA" and "QUJDRA==" both give 4. Empty text
    // gives -3, so the result is not always usable as a size.
    const struct {
        const char* text;
        int32_t length;
    } cases[] = {{"QUJD", 3}, {"QUI=", 2}, {"QQ==", 1}, {"QUJDRA", 4}, {"", -3}, {"QUJDRA==", 4}};
    for (const auto& c : cases)
        EXPECT_EQ(Base64_DecodedLength(c.text), c.length) << c.text;
}

TEST(Base64, TerminatorOnlyWhenFewerThanSizeMinusOneBytesWereWritten)
{
    const struct {
        const char* text;
        std::vector<uint8_t> expected; // the three bytes of the buffer afterwards (0xEE untouched)
    } cases[] = {
        {"YWJj", {'a', 'b', 'c'}},
        {"YWI=", {'a', 'b', 0xEE}},
        {"YQ==", {'a', 0, 0xEE}},
        {"YWJjZGVm", {'a', 'b', 'c'}}, // the rest is dropped, nothing written past the buffer
    };
    for (const auto& c : cases) {
        uint8_t buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        // With size 3 the limit is 2: "YQ==" writes one byte and gets a zero after it, while
        // "YWI=" writes two and gets none.
        Base64_Decode(c.text, 3, buffer, true);
        EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 3), c.expected) << c.text;
        EXPECT_EQ(buffer[3], 0xEE) << c.text;
    }
}

TEST(Base64, TooSmallEncodingBufferIsAnErrorAndWritesNothingPastIt)
{
    const uint8_t bytes[] = {'a', 'b', 'c', 'd'};
    char buffer[10];
    std::memset(buffer, 'x', sizeof buffer);
    std::string error = ScriptErrorOf([&] { Base64_Encode(bytes, 4, buffer, 8); });
    EXPECT_EQ(error, "base64_encode:: error too small a buffer passed in to base64_encode, encoded size 8, buffer "
                     "size 8\n")
        << "the terminator needs its own byte";
    // The refused call still leaves an empty string behind. The array is longer than the size of 8
    // passed in, so index 8 shows any overrun.
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[8], 'x');
    Base64_Encode(bytes, 4, buffer, 9);
    EXPECT_STREQ(buffer, "YWJjZA==");
}

TEST(WideText, LengthsAndLossyBytes)
{
    EXPECT_EQ(Utf32_Length(U""), 0);
    EXPECT_EQ(Utf32_Length(U"a\U0001F600b"), 3);
    // Only the low byte of each character is kept, so U+20AC becomes 0xAC.
    char* bytes = String_FromWideLossy(u"A\u00E9\u20AC");
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(bytes), std::string("A\xE9\xAC"));
    // The caller owns the returned text and releases it through MemoryManager.
    MemoryManager::Free(bytes);
    EXPECT_EQ(String_FromWideLossy(nullptr), nullptr);
}

} // namespace
