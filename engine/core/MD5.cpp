#include "core/MD5.h"

// The engine keeps its own context layout (callers own and inspect it); the rounds are libcrypto's, whose
// low-level context holds the same state.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>

#include <cstring>

namespace {

// The library's context of ours: the four words, the bit count and the bytes waiting for a whole block.
MD5_CTX Load(const MD5Context* context)
{
    MD5_CTX library;
    library.A = context->state[0];
    library.B = context->state[1];
    library.C = context->state[2];
    library.D = context->state[3];
    library.Nl = context->count[0];
    library.Nh = context->count[1];
    library.num = (context->count[0] >> 3) & 63;
    std::memcpy(library.data, context->buffer, library.num);
    return library;
}

void Store(const MD5_CTX& library, MD5Context* context)
{
    context->state[0] = library.A;
    context->state[1] = library.B;
    context->state[2] = library.C;
    context->state[3] = library.D;
    context->count[0] = library.Nl;
    context->count[1] = library.Nh;
    std::memcpy(context->buffer, library.data, library.num);
}

} // namespace

void MD5_Init(MD5Context* context)
{
    *context = MD5Context{{0, 0}, {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u}, {}, {}};
}

void MD5_Update(MD5Context* context, const uint8_t* bytes, size_t count)
{
    if (count == 0)
        return;
    MD5_CTX library = Load(context);
    MD5_Update(&library, bytes, count);
    Store(library, context);
}

void MD5_Final(MD5Context* context)
{
    MD5_CTX library = Load(context);
    MD5_Final(context->digest, &library);
    Store(library, context);
}

void MD5_ToText(const MD5Context* context, char text[33])
{
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        text[i * 2] = kDigits[context->digest[i] >> 4];
        text[i * 2 + 1] = kDigits[context->digest[i] & 15];
    }
    text[32] = '\0';
}
