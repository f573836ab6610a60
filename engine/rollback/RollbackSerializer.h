// The saved state of a rollback frame and its writer.
//
// A state is only ever read back by this program, from memory, and is checked by the ring's checksum, so it carries
// no magic or version. Equal game states give equal bytes: instances go in the room's active-list order, variables by
// variable id, and shared objects get reference ids in the order they are first met.
//
// State (little-endian): u64 frame, s32 room, s32 N, N instance records, the previous-frame input block of all
// players, the 72-byte random state. The instance-id list travels beside it: s32 N, N s32 ids in record order.
// Instance record: u32 flags (0x400 and 0x8000 cleared), s32 object, s32 sprite, 3 f32 sequence position, previous
// position and direction, f32 image index, speed, x and y scale, angle, alpha, u32 blend, s32 mask, f32 depth, x, y,
// xstart, ystart, xprevious, yprevious, direction, speed, friction, gravity direction, gravity, hspeed, vspeed, the
// box (left, right, top, bottom), s32 persistent, 12 s32 alarms, s32 path present [+ the 13 path and timeline
// fields], s16 mouse-over, f32 last image number, s32 V, V variables (name string, value).
// Value: u32 kind word, then by kind: number and bool f64; string the text and a NUL; array a reference marker
// [+ s32 length and the elements]; ptr and int64 u64; undefined and null nothing; object (below); int32 s32; ref to an
// instance s32 (its position among the saved instances; an instance not saved makes the whole value the s32 5,
// undefined; with no instance saved, the id). A ref to anything but an instance (an asset) carries kRefAssetFlag in
// its kind word and its u64 payload, so it reads back as the same ref.
// Object: s32 null flag; s32 object kind; an instance: s32 id (-1 the instance being written) and s32 object; others a
// reference marker (u8: 0 new + s32 id, 1 seen + s32 id, 2 the instance being written, 3 new without id), then for a
// new one: a method's s32 function index, s32 bound flag [+ bound self value]; a curve's name, s32 channel count,
// s32 flag, its channels; a channel's name, s32 type, s32 iterations, s32 point count, its points; a point's 6 f32;
// then s32 V and the variables.
// Main thread only.
#pragma once

#include "core/MemoryManager.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

class CInstance;
class ZZObjectBase;
class PropertyMap;
struct RValue;

constexpr uint32_t kRefAssetFlag = 0x01000000;
constexpr int32_t kRandomStateBytes = 72;

enum ReferenceKind : uint8_t {
    REF_NEW = 0,
    REF_SEEN = 1,
    REF_SELF = 2,
    REF_NEW_WITHOUT_ID = 3,
};

// A growing little-endian byte block of the memory manager; it doubles when full, so a frame's save costs a few
// growths at most, and none when it starts with room for the state before it. The block can be handed out whole, so
// that a save need not copy its bytes into the block it returns.
class StateWriter {
public:
    StateWriter() = default;
    ~StateWriter() { MemoryManager::Free(m_block); }
    StateWriter(const StateWriter&) = delete;
    StateWriter& operator=(const StateWriter&) = delete;

    void U8(uint8_t v) { Put(v); }
    void S16(int16_t v) { Put(v); }
    void U32(uint32_t v) { Put(v); }
    void S32(int32_t v) { Put(v); }
    void F32(float v) { Put(v); }
    void F64(double v) { Put(v); }
    void U64(uint64_t v) { Put(v); }
    // The text and a NUL; a missing text is the one-character text 0x04.
    void String(const char* text)
    {
        static const char kMissing[] = {4, 0};
        const char* t = text ? text : kMissing;
        Raw(t, std::strlen(t) + 1);
    }
    void Raw(const void* bytes, size_t count) { std::memcpy(Extend(count), bytes, count); }
    // The next count bytes, for the caller to write.
    uint8_t* Extend(size_t count)
    {
        if (m_size + count > m_capacity)
            Grow(m_size + count);
        uint8_t* at = m_block + m_size;
        m_size += count;
        return at;
    }
    // Room for `bytes` in all, allocated now.
    void Reserve(size_t bytes)
    {
        if (bytes > m_capacity)
            Grow(bytes);
    }
    size_t Position() const { return m_size; }
    // The bytes the block holds behind those written.
    size_t Room() const { return m_capacity - m_size; }
    void PatchS32(size_t at, int32_t v) { std::memcpy(m_block + at, &v, 4); }
    // The bytes written (the block may hold more behind them).
    const uint8_t* Data() const { return m_block; }
    std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(m_block, m_block + m_size); }
    // The block, holding Position() bytes, is the caller's (MemoryManager::Free); the writer starts empty.
    uint8_t* Release()
    {
        Reserve(1);
        uint8_t* block = m_block;
        m_block = nullptr;
        m_capacity = m_size = 0;
        return block;
    }

private:
    // A number's bytes, the copy of a known size made in place rather than through a call.
    template <typename T>
    void Put(T v)
    {
        if (m_size + sizeof v > m_capacity)
            Grow(m_size + sizeof v);
        std::memcpy(m_block + m_size, &v, sizeof v);
        m_size += sizeof v;
    }

    void Grow(size_t needed)
    {
        const size_t capacity = std::max({m_capacity * 2, needed, size_t(128)});
        void* grown = MemoryManager::ReAlloc(m_block, capacity, __FILE__, __LINE__, false);
        if (!grown)
            throw std::bad_alloc();
        m_block = static_cast<uint8_t*>(grown);
        m_capacity = capacity;
    }

    uint8_t* m_block = nullptr;
    size_t m_capacity = 0;
    size_t m_size = 0;
};

class RollbackSerializer {
public:
    // The saved list is the caller's and outlives the writer.
    explicit RollbackSerializer(const std::vector<CInstance*>& saved);

    void WriteInstance(StateWriter& out, CInstance* instance);
    void WriteValue(StateWriter& out, CInstance* self, const RValue* value);
    void WriteObject(StateWriter& out, CInstance* self, const RValue* value);
    // The variables that are set, by variable id; the count written.
    int32_t WriteVariables(StateWriter& out, CInstance* self, PropertyMap* variables);

private:
    // The marker of an object met before (REF_SEEN) or new (REF_NEW, with its new id), written.
    bool WriteReference(StateWriter& out, const void* identity);

    // A variable's name as String writes it (its NUL included), kept by position in a list: records of one object
    // name the same variables in the same order, and a name table look-up and a strlen cost more than a comparison.
    struct NameText {
        int32_t id = -1;
        const char* text = nullptr;
        size_t bytes = 0;
        // A name of up to 16 bytes, padded with zeros: copied whole, it is two moves instead of a call.
        uint8_t padded[16] = {};
    };
    const NameText& NameAt(int32_t id, size_t position)
    {
        if (position < m_names.size() && m_names[position].id == id)
            return m_names[position];
        return ReadNameAt(id, position);
    }
    // The name looked up in the name table and kept at the position.
    const NameText& ReadNameAt(int32_t id, size_t position);

    std::vector<std::pair<int32_t, const RValue*>> m_sorted; // reused by every variable map
    std::vector<NameText> m_names;
    int32_t m_nextRefId = 0;
    std::unordered_map<const void*, int32_t> m_refIds;
    // Instance id -> position in the saved list, made when the first instance ref is written: most states hold none.
    int32_t PositionOf(int32_t id);
    const std::vector<CInstance*>& m_saved;
    std::unordered_map<int32_t, int32_t> m_positions;
    bool m_anySaved;
};

// N and the records; the instance-id list (s32 N, the ids) into ids.
void Rollback_WriteInstances(StateWriter& out, std::vector<uint8_t>* ids);
// A lone value (player preferences): no instance.
void Rollback_WriteLoneValue(StateWriter& out, const RValue* value);
// A persistent managed instance holding a ref to an instance outside the saved set prints a warning naming the
// variable (the ref will read back undefined).
void Rollback_CheckPersistentReferences();
