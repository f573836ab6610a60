/*
 * Turns script texts and files into MD5, SHA-1 and base64 strings. Both digest types offer the
 * same Add and Text, so one set of templates serves both algorithms: a built-in gathers its bytes,
 * feeds them to a fresh digest and stores the text form as its result. The hash context lives in
 * that local digest, so calls share no state. Text finishes the context and has to be the last
 * call on a digest.
 */
#include "data/Digest_Builtins.h"

#include "core/Base64.h"
#include "core/MD5.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/SHA1.h"
#include "core/UTF8.h"
#include "data/LoadSave.h"
#include "script/Builtin_Args.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

namespace {

constexpr int kPathBytes = 1024;
constexpr size_t kFileChunk = 2048;

struct MD5Digest {
    MD5Context context;
    MD5Digest() { MD5_Init(&context); }
    void Add(const uint8_t* bytes, size_t count) { MD5_Update(&context, bytes, count); }
    // The 33 bytes hold 32 hexadecimal digits and the terminator. Since the context is finished
    // here, nothing may be added afterwards.
    std::string Text()
    {
        MD5_Final(&context);
        char text[33];
        MD5_ToText(&context, text);
        return text;
    }
};

struct SHA1Digest {
    SHA1Context context;
    SHA1Digest() { SHA1_Reset(&context); }
    void Add(const uint8_t* bytes, size_t count) { SHA1_Input(&context, bytes, count); }
    std::string Text()
    {
        SHA1_Result(&context);
        char text[41];
        SHA1_ToText(&context, text);
        return text;
    }
};

// A save-area file is read in chunks; a bundle file is loaded whole. "" when the file exists in neither, or cannot
// be read.
template <typename Digest>
std::string FileDigest(const char* name)
{
    Digest digest;
    char path[kPathBytes];
    if (LoadSave_SaveFileExists(name)) {
        if (LoadSave_SavePath(path, sizeof path, name) != 0)
            return std::string();
        FILE* file = File_OpenUtf8(path, "rb");
        if (!file)
            return std::string();
        uint8_t chunk[kFileChunk];
        size_t n;
        // Only the n bytes read count, as the last chunk may be short. An empty save file adds
        // nothing and yields the digest of zero bytes, not "".
        while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
            digest.Add(chunk, n);
        std::fclose(file);
        return digest.Text();
    }
    uint32_t size = 0;
    uint8_t* bytes = LoadSave_FileExists(name) ? LoadSave_ReadBundleFile(name, &size) : nullptr;
    if (!bytes)
        return std::string();
    digest.Add(bytes, size);
    // The loaded bytes belong to this function and are released once hashed.
    MemoryManager::Free(bytes);
    return digest.Text();
}

template <typename Digest>
std::string TextDigest(const uint8_t* bytes, size_t count)
{
    Digest digest;
    digest.Add(bytes, count);
    return digest.Text();
}

template <typename Digest>
void F_Utf8(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const char* text = ZZGS(args, 0);
    RValue_SetString(&result, TextDigest<Digest>(reinterpret_cast<const uint8_t*>(text), std::strlen(text)).c_str());
}

template <typename Digest>
void F_Unicode(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // "A" is hashed here as the two bytes 41 00, but by F_Utf8 as the single byte 41, so the two
    // forms differ even for plain ASCII.
    const std::vector<uint8_t> units = Digest_UnicodeBytes(ZZGS(args, 0));
    RValue_SetString(&result, TextDigest<Digest>(units.data(), units.size()).c_str());
}

template <typename Digest>
void F_File(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    RValue_SetString(&result, FileDigest<Digest>(ZZGS(args, 0)).c_str());
}

void F_Base64Encode(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const char* text = ZZGS(args, 0);
    const auto length = int32_t(std::strlen(text));
    // Each started group of 3 bytes becomes 4 characters: 5 bytes give 4 * (7 / 3) = 8, an empty
    // text gives 0.
    const int64_t encoded = 4 * ((int64_t(length) + 2) / 3);
    // Encoded straight into the result string.
    if (char* out = RValue_SetSizedString(&result, int32_t(encoded)))
        Base64_Encode(reinterpret_cast<const uint8_t*>(text), length, out, int32_t(encoded) + 1);
}

void F_Base64Decode(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const char* text = ZZGS(args, 0);
    // Three bytes for every 4 characters, plus 4 spare: 8 characters make a buffer of 10. The zero
    // fill terminates the text, which is then read as a C string, so decoded bytes after a zero do
    // not reach the result.
    std::vector<uint8_t> buffer(size_t(int64_t(std::strlen(text)) * 3 / 4 + 4), 0);
    Base64_Decode(text, int32_t(buffer.size()), buffer.data(), true);
    RValue_SetString(&result, reinterpret_cast<const char*>(buffer.data()));
}

const BuiltinFunction kRows[] = {
    {"base64_encode", F_Base64Encode, 1},
    {"base64_decode", F_Base64Decode, 1},
    {"md5_string_unicode", F_Unicode<MD5Digest>, 1},
    {"md5_string_utf8", F_Utf8<MD5Digest>, 1},
    {"md5_file", F_File<MD5Digest>, 1},
    {"sha1_string_unicode", F_Unicode<SHA1Digest>, 1},
    {"sha1_string_utf8", F_Utf8<SHA1Digest>, 1},
    {"sha1_file", F_File<SHA1Digest>, 1},
};

} // namespace

std::vector<uint8_t> Digest_UnicodeBytes(const char* text)
{
    std::vector<uint8_t> bytes;
    auto add = [&bytes](uint32_t unit) {
        bytes.push_back(uint8_t(unit));
        bytes.push_back(uint8_t(unit >> 8));
    };
    for (uint32_t c = UTF8_ReadChar(&text); c != 0; c = UTF8_ReadChar(&text)) {
        // The code point 0x1F600 becomes the units F600 and 0001, stored as the bytes 00 F6 01 00,
        // which is not a surrogate pair.
        add(c & 0xFFFF);
        if (c >= 0x10000)
            add(c >> 16);
    }
    return bytes;
}

const BuiltinFunction* Digest_BuiltinRows(size_t* count)
{
    *count = std::size(kRows);
    return kRows;
}
