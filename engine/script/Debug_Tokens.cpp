/*
 * Issues 64-bit tokens for code blocks, objects and arrays and turns them back into pointers. One
 * registry holds numbered lists with reverse maps, so naming the same thing again gives the same
 * number until the registry is cleared. Lookups check the kind and the number's range, then
 * compare the stored pointer with the live blocks or ask the collector, before the pointer is
 * followed. Naming, by contrast, reads the object passed in, which must be live.
 */
#include "script/Debug_Tokens.h"

#include "core/GC.h"
#include "core/RefArray.h"
#include "core/ZZObjectBase.h"
#include "script/Code_Main.h"
#include "script/VM_Buffer.h"

#include <unordered_map>
#include <vector>

namespace {

// Kinds start at 1, so the token 0 matches none and can stand for nothing.
enum TokenKind : uint64_t { TOKEN_CODE = 1, TOKEN_OBJECT = 2, TOKEN_ARRAY = 3 };

constexpr int kKindShift = 56;
constexpr int kCodeShift = 32;
constexpr uint64_t kNumberMask = (uint64_t(1) << kKindShift) - 1;
// Leaves 24 bits for a block's number, which allows 16777215 blocks.
constexpr uint64_t kCodeNumberMask = (uint64_t(1) << (kKindShift - kCodeShift)) - 1;
// Objects named while the game runs on pile up; past this many the registry starts again (old tokens then answer
// "not found", which the debugger already handles for objects that died).
constexpr size_t kMaxObjectTokens = size_t(1) << 20;

struct ObjectEntry {
    ZZObjectBase* object;
    int32_t slot;
    TokenKind kind;
};

struct Registry {
    std::vector<const CCode*> codes; // by number - 1
    std::unordered_map<const CCode*, uint64_t> codeNumbers;
    std::vector<ObjectEntry> objects; // by number - 1
    std::unordered_map<const void*, uint64_t> objectNumbers; // keyed by object, array tokens by holder | 1
};

Registry& R()
{
    static auto* registry = new Registry();
    return *registry;
}

uint64_t Tag(TokenKind kind)
{
    return uint64_t(kind) << kKindShift;
}

bool IsLiveBlock(const CCode* code)
{
    // Compares addresses alone, so a pointer to a block already freed can be passed.
    for (const CCode* block = Code_FirstBlock(); block; block = block->m_pNext) {
        if (block == code)
            return true;
    }
    return false;
}

uint64_t ObjectToken(ZZObjectBase* object, TokenKind kind)
{
    if (!object || !GC_HoldsObject(object, object->m_slot))
        return 0;
    Registry& r = R();
    // Array tokens are keyed apart from the holder's own object token.
    const void* key = reinterpret_cast<const uint8_t*>(object) + (kind == TOKEN_ARRAY ? 1 : 0);
    // For a holder at 0x1000 the object key is 0x1000 and the array key 0x1001; alignment keeps an
    // object from having the odd address.
    auto found = r.objectNumbers.find(key);
    if (found != r.objectNumbers.end()) {
        ObjectEntry& entry = r.objects[found->second - 1];
        // The address may hold a newer object in a different slot, so the slot is brought up to
        // date.
        entry.slot = object->m_slot;
        return Tag(kind) | found->second;
    }
    // List and map are emptied together, because a number left in the map would index a missing
    // entry.
    if (r.objects.size() >= kMaxObjectTokens) {
        r.objects.clear();
        r.objectNumbers.clear();
    }
    r.objects.push_back({object, object->m_slot, kind});
    uint64_t number = r.objects.size();
    r.objectNumbers[key] = number;
    return Tag(kind) | number;
}

const ObjectEntry* FindEntry(uint64_t token, TokenKind kind)
{
    if ((token >> kKindShift) != kind)
        return nullptr;
    uint64_t number = token & kNumberMask;
    Registry& r = R();
    if (number == 0 || number > r.objects.size())
        return nullptr;
    const ObjectEntry& entry = r.objects[number - 1];
    // The collector is asked with the address and slot as they were recorded, without reading the
    // object here.
    if (entry.kind != kind || !GC_HoldsObject(entry.object, entry.slot))
        return nullptr;
    return &entry;
}

} // namespace

uint64_t Debug_TokenForCode(const CCode* code)
{
    if (!code || !code->m_pBytecode)
        return 0;
    Registry& r = R();
    auto found = r.codeNumbers.find(code);
    uint64_t number;
    if (found != r.codeNumbers.end()) {
        number = found->second;
    } else {
        if (r.codes.size() >= kCodeNumberMask)
            return 0;
        r.codes.push_back(code);
        number = r.codes.size();
        r.codeNumbers[code] = number;
    }
    // Block 3 becomes 0x0100000300000000; with 0x40 added by the debugger, Debug_FindCode reads
    // back block 3 and offset 0x40.
    return Tag(TOKEN_CODE) | (number << kCodeShift);
}

uint64_t Debug_TokenForObject(ZZObjectBase* object)
{
    return ObjectToken(object, TOKEN_OBJECT);
}

uint64_t Debug_TokenForArray(const RefArray* array)
{
    return array ? ObjectToken(array->holder, TOKEN_ARRAY) : 0;
}

CCode* Debug_FindCode(uint64_t token, uint32_t* offset)
{
    if ((token >> kKindShift) != TOKEN_CODE)
        return nullptr;
    uint64_t number = (token >> kCodeShift) & kCodeNumberMask;
    Registry& r = R();
    if (number == 0 || number > r.codes.size())
        return nullptr;
    const CCode* code = r.codes[number - 1];
    // The live test must come first, since reading m_pBytecode of a freed block would be invalid.
    if (!IsLiveBlock(code) || !code->m_pBytecode)
        return nullptr;
    if (offset)
        *offset = uint32_t(token);
    return const_cast<CCode*>(code);
}

ZZObjectBase* Debug_FindObject(uint64_t token)
{
    const ObjectEntry* entry = FindEntry(token, TOKEN_OBJECT);
    return entry ? entry->object : nullptr;
}

RefArray* Debug_FindArray(uint64_t token)
{
    const ObjectEntry* entry = FindEntry(token, TOKEN_ARRAY);
    // The holder's place may have gone to an object of another kind since.
    if (!entry || entry->object->m_kind != OBJECT_KIND_ARRAY)
        return nullptr;
    return static_cast<GCArrayThing*>(entry->object)->m_pArray;
}

void Debug_ForgetTokens()
{
    Registry& r = R();
    r.codes.clear();
    r.codeNumbers.clear();
    r.objects.clear();
    r.objectNumbers.clear();
}
