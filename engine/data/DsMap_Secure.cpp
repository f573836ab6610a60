#include "data/DsMap_Secure.h"

#include "core/Base64.h"
#include "core/MemoryManager.h"
#include "core/SHA1.h"
#include "data/Buffer_Manager.h"
#include "data/DS_Ids.h"
#include "data/Json_DataStructure.h"
#include "data/LoadSave.h"
#include "platform/os/LargePages.h"
#include "platform/os/MachineId.h"
#include "script/Builtin_Args.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kTagLength = 80;
constexpr size_t kHmacBlock = 64;
constexpr size_t kDigestBytes = 20;
// The two halves of the tag are keyed with the machine id over these.
constexpr const char* kTagLabels[] = {"Tovrick secure map tag, first half", "Tovrick secure map tag, second half"};

std::vector<uint8_t> Digest(const std::vector<uint8_t>& first, const uint8_t* second, size_t secondLength,
                            SHA1Context* context)
{
    SHA1_Reset(context);
    SHA1_Input(context, first.data(), first.size());
    SHA1_Input(context, second, secondLength);
    SHA1_Result(context);
    std::vector<uint8_t> bytes(kDigestBytes);
    for (size_t i = 0; i < kDigestBytes; ++i)
        bytes[i] = uint8_t(context->intermediateHash[i / 4] >> (24 - 8 * (i % 4)));
    return bytes;
}

// HMAC-SHA1 (RFC 2104) of the label keyed with the key, as 40 hexadecimal digits.
std::string HmacText(const std::string& key, const char* label)
{
    SHA1Context context;
    std::vector<uint8_t> block(kHmacBlock, 0);
    if (key.size() > kHmacBlock)
        block = Digest({}, reinterpret_cast<const uint8_t*>(key.data()), key.size(), &context);
    else
        std::memcpy(block.data(), key.data(), key.size());
    block.resize(kHmacBlock, 0);
    std::vector<uint8_t> inner(kHmacBlock);
    std::vector<uint8_t> outer(kHmacBlock);
    for (size_t i = 0; i < kHmacBlock; ++i) {
        inner[i] = block[i] ^ 0x36;
        outer[i] = block[i] ^ 0x5C;
    }
    const std::vector<uint8_t> innerDigest =
        Digest(inner, reinterpret_cast<const uint8_t*>(label), std::strlen(label), &context);
    Digest(outer, innerDigest.data(), innerDigest.size(), &context);
    char text[41];
    SHA1_ToText(&context, text);
    return text;
}

// The tag, then the base64 text of the map's JSON text and its terminating zero.
std::string SecureText(int32_t mapId)
{
    char* json = nullptr;
    Json_EncodeDsMap(mapId, &json);
    const std::string text = json ? json : "{ }";
    MemoryManager::Free(json);
    const int32_t count = int32_t(text.size() + 1);
    std::vector<char> encoded(size_t(4 * ((count + 2) / 3) + 1));
    Base64_Encode(reinterpret_cast<const uint8_t*>(text.c_str()), count, encoded.data(), int32_t(encoded.size()));
    return DsMap_SecureTag() + encoded.data();
}

// Compares the whole tag, whatever differs first.
bool TagMatches(const uint8_t* tag)
{
    const std::string expected = DsMap_SecureTag();
    uint8_t difference = 0;
    for (size_t i = 0; i < kTagLength; ++i)
        difference |= uint8_t(tag[i] ^ uint8_t(expected[i])) | uint8_t(tag[i] == 0);
    return difference == 0;
}

// The map the base64 text after the tag holds; -1 when it holds none. The text (length bytes and a zero after them)
// lies in a block of the caller's own, freed after this: it is decoded in place (a group of four characters gives
// three bytes, written behind the next group), the bytes past the decoded ones go back to the system at once, and
// the decoded ones as the map is built from them.
int32_t MapFromBase64(uint8_t* base64, size_t length)
{
    const size_t written = size_t(Base64_Decode(reinterpret_cast<const char*>(base64),
                                                int32_t(std::min<size_t>(length, INT32_MAX)), base64, false));
    const size_t decoded = std::min(written, length);
    base64[decoded] = 0;
    OS_GiveBackPages(base64 + decoded + 1, length - decoded);
    return Json_DecodeOwnTextToDsMap(reinterpret_cast<char*>(base64));
}

int32_t MapArgument(RValue* args)
{
    return Arg_GetRef(args, 0, REFTYPE_DS_MAP, g_DsTables.maps.count,
                      reinterpret_cast<void* const*>(g_DsTables.maps.slots), false, false);
}

void ResultMap(RValue& result, int32_t id)
{
    RValue_Free(&result);
    DS_InitRef(&result, REFTYPE_DS_MAP, id);
}

} // namespace

std::string DsMap_SecureTag()
{
    const std::string id = OS_GetMachineId();
    return HmacText(id, kTagLabels[0]) + HmacText(id, kTagLabels[1]);
}

void F_DsMapSecureSave(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    RValue_InitReal(&result, 0);
    const int32_t map = MapArgument(args);
    const std::string text = SecureText(map);
    LoadSave_WriteSaveFile(ZZGS(args, 1), text.data(), uint32_t(text.size()));
}

void F_DsMapSecureSaveBuffer(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const int32_t map = MapArgument(args);
    RValue text;
    RValue_InitString(&text, SecureText(map).c_str());
    const int32_t written = Buffer_WriteById(ZZGI32(args, 1), BUFFER_TEXT, &text);
    RValue_Free(&text);
    RValue_InitReal(&result, written);
}

void F_DsMapSecureLoad(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    ResultMap(result, -1);
    uint32_t length = 0;
    uint8_t* bytes = LoadSave_ReadSaveFile(ZZGS(args, 0), &length);
    if (bytes && length >= kTagLength && TagMatches(bytes))
        ResultMap(result, MapFromBase64(bytes + kTagLength, length - kTagLength));
    MemoryManager::Free(bytes);
}

// Read from the buffer's position, which moves on by what is read.
void F_DsMapSecureLoadBuffer(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    ResultMap(result, -1);
    IBuffer* buffer = Buffer_Get(Arg_GetRefChecked(args, 0, REFTYPE_BUFFER, nullptr, false, false));
    if (!buffer || size_t(buffer->m_size) < kTagLength)
        return;
    uint8_t tag[kTagLength] = {};
    buffer->ReadBytes(tag, int32_t(kTagLength), 1);
    if (!TagMatches(tag))
        return;
    std::vector<uint8_t> rest(size_t(buffer->m_size) - kTagLength + 1, 0);
    const int32_t read = buffer->ReadBytes(rest.data(), int32_t(rest.size() - 1), 1);
    rest[size_t(std::max(read, 0))] = 0;
    ResultMap(result, MapFromBase64(rest.data(), size_t(std::max(read, 0))));
}
