#include "core/Base64.h"

#include "core/Runtime_Error.h"

#include <openssl/evp.h>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The alphabet position of each byte, -1 for a byte that ends the input.
struct DecodeTable {
    int8_t position[256];
    DecodeTable()
    {
        for (int8_t& p : position)
            p = -1;
        for (int i = 0; i < 64; ++i)
            position[uint8_t(kAlphabet[i])] = int8_t(i);
    }
};

int Position(char c)
{
    static const DecodeTable table;
    return table.position[uint8_t(c)];
}

// Writes bytes while fewer than the buffer's size were written.
struct Output {
    uint8_t* buffer;
    int32_t size;
    int32_t written = 0;

    void Put(uint32_t byte)
    {
        if (written < size)
            buffer[written++] = uint8_t(byte);
    }
};

// The bytes of a group of four positions; count is how many of them were read (2 to 4).
void PutGroup(Output& out, const int* p, int count)
{
    out.Put((p[0] << 2) + ((p[1] >> 4) & 3));
    if (count > 2)
        out.Put(((p[1] << 4) + ((p[2] >> 2) & 15)) & 0xFF);
    if (count > 3)
        out.Put(((p[2] << 6) + p[3]) & 0xFF);
}

} // namespace

void Base64_Encode(const uint8_t* bytes, int32_t count, char* buffer, int32_t bufferSize)
{
    int64_t n = count > 0 ? count : 0;
    int64_t encoded = (n + 2) / 3 * 4;
    // The terminator needs its byte too.
    if (encoded + 1 > bufferSize) {
        if (bufferSize > 0)
            buffer[0] = '\0';
        Runtime_Error("base64_encode:: error too small a buffer passed in to base64_encode, encoded size %d, buffer "
                      "size %d\n",
                      int32_t(encoded), bufferSize);
        return;
    }
    // libcrypto's block encoding is this one: the standard alphabet, "=" padding, a terminator.
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(buffer), bytes, int(n));
}

int32_t Base64_DecodedLength(const char* text)
{
    int64_t length = 0;
    while (text[length])
        ++length;
    int64_t g = (length + 3) / 4 * 4 - 4;
    int64_t tail = 0;
    if (g >= 0) {
        for (const char* p = text + g + 1; *p && *p != '=' && Position(*p) >= 0; ++p)
            ++tail;
    }
    return int32_t(3 * (g / 4) + tail);
}

int32_t Base64_Decode(const char* text, int32_t bufferSize, uint8_t* buffer, bool terminate)
{
    Output out{buffer, bufferSize > 0 ? bufferSize : 0};
    int group[4];
    int count = 0;
    for (const char* p = text; *p; ++p) {
        int position = Position(*p);
        if (position < 0)
            break;
        group[count++] = position;
        if (count == 4) {
            PutGroup(out, group, 4);
            count = 0;
        }
    }
    if (count >= 2) {
        for (int i = count; i < 4; ++i)
            group[i] = 0;
        PutGroup(out, group, count);
    }
    if (terminate && out.written < bufferSize - 1)
        buffer[out.written] = 0;
    return out.written;
}
