/*
 * Checks the SHA-1, MD5, CRC-32 and Base64 functions against fixed vectors and against what
 * OpenSSL and zlib compute for the same bytes. The text helpers take a message through a whole
 * context cycle, from reset through input and result to hex text, optionally in small pieces, so
 * that one expected value serves both ways of feeding. The last tests work on the contexts
 * directly, for the states a plain message does not reach: input after a result, an overflowing
 * length and the byte order of the digest.
 */
#include "core/Base64.h"
#include "core/CRC32.h"
#include "core/MD5.h"
#include "core/SHA1.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Returns the digest as lowercase hex. A pieceSize of 0 feeds the message in one call; otherwise
// the last piece is shortened to what is left, so 65 bytes in sevens are nine full pieces and one
// of 2. For an empty message the step may be 0, but the loop then never runs.
std::string Sha1Text(const std::string& message, size_t pieceSize = 0)
{
    SHA1Context context;
    SHA1_Reset(&context);
    const auto* bytes = reinterpret_cast<const uint8_t*>(message.data());
    size_t step = pieceSize ? pieceSize : message.size();
    for (size_t at = 0; at < message.size(); at += step)
        SHA1_Input(&context, bytes + at, std::min(step, message.size() - at));
    EXPECT_EQ(SHA1_Result(&context), 1);
    // Two hex digits for each of the 20 digest bytes, and the terminating null.
    char text[41];
    SHA1_ToText(&context, text);
    return text;
}

// Feeds pieces as Sha1Text does. MD5_Final has to come before MD5_ToText, since it completes the
// digest held in the context; the text is 32 digits and a null.
std::string Md5Text(const std::string& message, size_t pieceSize = 0)
{
    MD5Context context;
    MD5_Init(&context);
    const auto* bytes = reinterpret_cast<const uint8_t*>(message.data());
    size_t step = pieceSize ? pieceSize : message.size();
    for (size_t at = 0; at < message.size(); at += step)
        MD5_Update(&context, bytes + at, std::min(step, message.size() - at));
    MD5_Final(&context);
    char text[33];
    MD5_ToText(&context, text);
    return text;
}

// The standard vectors, and the lengths around the padding's block boundary (55, 56, 63, 64, 65 bytes).
const struct {
    // Padding adds at least one marker byte and an eight-byte length: 55 + 1 + 8 fills one 64-byte
    // block exactly, while 56 bytes need a second block.
    std::string message;
    const char* sha1;
    const char* md5;
} kVectors[] = {
    {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "c12252ceda8be8994d5fa0290a47231c1d16aae3", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
     "8215ef0796a20bcaaae116d3876c664a"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "50abf5706a150990a08b2c5ea40fa0e585554732", "57edf4a22be3c955ac49da2e2107b67a"},
    {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a", "ef1772b6dff9a122358552954ad0df65"},
    {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699", "3b0c8ac703f828b04c6c197006d17218"},
    {std::string(63, 'a'), "03f09f5b158a7a8cdad920bddc29b81c18a551f5", "b06521f39153d618550606be297466d5"},
    {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d", "014842d480b571495a4a0363793f7367"},
    {std::string(65, 'a'), "11655326c708d70319be2610e8a57d9a5b959d3b", "c743a45e0d2e6a95cb859adae0248435"},
    {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f", "7707d6ae4e027c70eea2a935c2296f21"},
};

TEST(Digest, StandardVectorsWholeAndInPieces)
{
    for (const auto& v : kVectors) {
        EXPECT_EQ(Sha1Text(v.message), v.sha1) << v.message.size() << " bytes";
        EXPECT_EQ(Md5Text(v.message), v.md5) << v.message.size() << " bytes";
        // 7 does not divide 64, so longer messages have pieces that straddle a block: after nine
        // pieces 63 bytes are in, and the tenth crosses the boundary.
        EXPECT_EQ(Sha1Text(v.message, 7), v.sha1) << v.message.size() << " bytes in pieces of 7";
        EXPECT_EQ(Md5Text(v.message, 7), v.md5) << v.message.size() << " bytes in pieces of 7";
    }
}

// The library sets length to the digest's size, 16 for MD5 and 20 for SHA-1. Each byte gives its
// high half first, so 0xd4 becomes "d4", matching the text of the helpers above.
std::string LibraryDigest(const std::string& message, const EVP_MD* kind)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(message.data(), message.size(), digest, &length, kind, nullptr);
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += kDigits[digest[i] >> 4];
        text += kDigits[digest[i] & 15];
    }
    return text;
}

std::string Base64Text(const std::string& message)
{
    // Four characters for every started group of three bytes, plus the null: 64 bytes make 22
    // groups, 88 characters and a buffer of 89. An empty message still gets one byte for the null.
    std::vector<char> buffer(4 * ((message.size() + 2) / 3) + 1);
    Base64_Encode(reinterpret_cast<const uint8_t*>(message.data()), int32_t(message.size()), buffer.data(),
                  int32_t(buffer.size()));
    return buffer.data();
}

// Random bytes around the block boundaries and a large message: each digest, whole and in pieces, is the
// library's own figure (the CRC its complement); base64 is libcrypto's encoding and decodes back.
TEST(Digest, RandomMessagesGiveTheLibraryFigures)
{
    // The fixed seed gives the same messages on every run, so a failure can be repeated.
    std::mt19937 random(41);
    // These sizes also cover each Base64 ending: 0 and 63 need no padding, 65 needs one '=', and
    // 1, 64 and 2^20 need two.
    for (size_t size : {size_t(0), size_t(1), size_t(63), size_t(64), size_t(65), size_t(1) << 20}) {
        std::string message(size, '\0');
        for (char& c : message)
            c = char(random());
        const auto* bytes = reinterpret_cast<const uint8_t*>(message.data());
        // zlib inverts its final value and CRC32_Update does not, so the complement undoes that
        // step. For no bytes zlib gives 0 and the expected figure is 0xFFFFFFFF.
        const uint32_t crc = ~uint32_t(crc32_z(0, bytes, size));
        EXPECT_EQ(CRC32_Update(bytes, size), crc) << size << " bytes";
        // An update over no bytes yields the starting value. As no final inversion is applied,
        // each result can be passed straight on to CRC32_Continue.
        uint32_t pieces = CRC32_Update(bytes, 0);
        for (size_t at = 0; at < size; at += 7)
            pieces = CRC32_Continue(pieces, bytes + at, std::min<size_t>(7, size - at));
        EXPECT_EQ(pieces, crc) << size << " bytes in pieces of 7";
        EXPECT_EQ(Md5Text(message), LibraryDigest(message, EVP_md5())) << size << " bytes";
        EXPECT_EQ(Md5Text(message, 7), LibraryDigest(message, EVP_md5())) << size << " bytes in pieces of 7";
        EXPECT_EQ(Sha1Text(message), LibraryDigest(message, EVP_sha1())) << size << " bytes";
        EXPECT_EQ(Sha1Text(message, 7), LibraryDigest(message, EVP_sha1())) << size << " bytes in pieces of 7";
        std::vector<unsigned char> library(4 * ((size + 2) / 3) + 1);
        EVP_EncodeBlock(library.data(), bytes, int(size));
        const std::string text = Base64Text(message);
        EXPECT_EQ(text, reinterpret_cast<const char*>(library.data())) << size << " bytes";
        // The spare byte keeps the buffer from being empty for size 0; it is left out of the
        // comparison below.
        std::vector<uint8_t> decoded(size + 1);
        EXPECT_EQ(Base64_Decode(text.c_str(), int32_t(decoded.size()), decoded.data(), false), int32_t(size));
        EXPECT_EQ(std::string(decoded.begin(), decoded.begin() + int64_t(size)), message) << size << " bytes";
    }
}

TEST(Digest, Sha1InputAfterTheResultCorruptsTheContext)
{
    SHA1Context context;
    SHA1_Reset(&context);
    const uint8_t abc[] = {'a', 'b', 'c'};
    SHA1_Input(&context, abc, 3);
    EXPECT_EQ(SHA1_Result(&context), 1);
    EXPECT_EQ(SHA1_Result(&context), 1) << "a second result of a computed context";
    SHA1_Input(&context, abc, 0);
    EXPECT_EQ(SHA1_Result(&context), 1) << "an empty input changes nothing";
    // A single byte after the result sets the corrupted flag, and from then on SHA1_Result answers
    // 0 instead of 1.
    SHA1_Input(&context, abc, 1);
    EXPECT_EQ(context.corrupted, 1);
    EXPECT_EQ(SHA1_Result(&context), 0);
}

TEST(Digest, Sha1MessageBeyondTwoToThe64BitsCorruptsTheContext)
{
    SHA1Context context;
    SHA1_Reset(&context);
    // The two words form a 64-bit count of bits, set by hand to 2^64 - 8, as no real message could
    // get there. One more byte adds 8 bits and wraps the count to 0.
    context.lengthLow = 0xFFFFFFF8u;
    context.lengthHigh = 0xFFFFFFFFu;
    const uint8_t byte = 1;
    SHA1_Input(&context, &byte, 1);
    EXPECT_EQ(SHA1_Result(&context), 0);
}

TEST(Digest, Md5DigestBytesAreTheStateWordsLittleEndian)
{
    MD5Context context;
    MD5_Init(&context);
    MD5_Final(&context);
    EXPECT_EQ(context.digest[0], 0xd4);
    EXPECT_EQ(context.digest[15], 0x7e);
    // The empty message's digest starts d4 1d 8c d9, so the first state word is 0xd98c1dd4 and its
    // low byte is the first digest byte. Big-endian output would have put d9 there.
    EXPECT_EQ(context.state[0] & 0xFF, 0xd4u);
}

} // namespace
