#include "core/SHA1.h"

// The engine keeps its own context layout (callers own and inspect it, and its corrupted and computed states are
// its own); the rounds are libcrypto's, whose low-level context holds the same state.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <cstring>

namespace {

// The library's context of ours: the five words, the bit count and the bytes waiting for a whole block.
SHA_CTX Load(const SHA1Context* context)
{
    SHA_CTX library;
    library.h0 = context->intermediateHash[0];
    library.h1 = context->intermediateHash[1];
    library.h2 = context->intermediateHash[2];
    library.h3 = context->intermediateHash[3];
    library.h4 = context->intermediateHash[4];
    library.Nl = context->lengthLow;
    library.Nh = context->lengthHigh;
    library.num = unsigned(context->messageBlockIndex);
    std::memcpy(library.data, context->messageBlock, library.num);
    return library;
}

void Store(const SHA_CTX& library, SHA1Context* context)
{
    const uint32_t words[5] = {library.h0, library.h1, library.h2, library.h3, library.h4};
    std::memcpy(context->intermediateHash, words, sizeof words);
    context->lengthLow = library.Nl;
    context->lengthHigh = library.Nh;
    context->messageBlockIndex = int32_t(library.num);
    std::memcpy(context->messageBlock, library.data, library.num);
}

// True when count more bytes take the message to 2^64 bits or beyond.
bool Overflows(const SHA1Context* context, size_t count)
{
    const uint64_t bits = uint64_t(context->lengthHigh) << 32 | context->lengthLow;
    return count > (~uint64_t(0) - bits) / 8;
}

} // namespace

void SHA1_Reset(SHA1Context* context)
{
    *context = SHA1Context{{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u}, 0, 0, {}, 0, 0, 0};
}

void SHA1_Input(SHA1Context* context, const uint8_t* bytes, size_t count)
{
    if (count == 0)
        return;
    if (context->computed || context->corrupted || Overflows(context, count)) {
        context->corrupted = 1;
        return;
    }
    SHA_CTX library = Load(context);
    SHA1_Update(&library, bytes, count);
    Store(library, context);
}

int SHA1_Result(SHA1Context* context)
{
    if (context->corrupted)
        return 0;
    if (!context->computed) {
        SHA_CTX library = Load(context);
        uint8_t digest[SHA_DIGEST_LENGTH];
        SHA1_Final(digest, &library);
        Store(library, context);
        context->computed = 1;
    }
    return 1;
}

void SHA1_ToText(const SHA1Context* context, char text[41])
{
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 40; ++i)
        text[i] = kDigits[(context->intermediateHash[i / 8] >> (28 - 4 * (i % 8))) & 15];
    text[40] = '\0';
}
