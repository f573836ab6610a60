// The reader of rollback states (the layout is RollbackSerializer.h's).
//
// A state comes from memory, but its reader still trusts nothing in it: every count and length is checked against the
// bytes left, reference ids and markers against what was read, nesting against a depth limit. Every read first walks
// the whole section without changing anything (the dry pass); only a section that walks cleanly is applied, so a bad
// state is refused whole with a message naming the offset, and the game is left as it was.
//
// Restoring (Rollback_ReadInstances) brings the managed instances of the current room back to the saved frame: those
// listed and alive are read into, missing ones are made again (under their listed id when it is free, so references
// to them hold), and managed instances the state does not list are destroyed with their Clean Up event only - except
// those whose deferred destruction waits for a frame at or before the current one. Reading detached makes throw-away
// instances in no room (the summary and the diff report). Main thread only.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

class CInstance;
class ZZObjectBase;
struct RValue;

class StateReader {
public:
    StateReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    size_t Position() const { return m_position; }
    size_t Left() const { return m_size - m_position; }
    bool Has(size_t count) const { return count <= Left(); }
    // Reads fail (and give 0) past the end; the caller tests Has first where a failure matters.
    template <typename T>
    T Get()
    {
        T value{};
        if (Has(sizeof(T))) {
            std::memcpy(&value, m_data + m_position, sizeof(T));
            m_position += sizeof(T);
        }
        return value;
    }
    // A NUL-terminated text inside the bytes left; false (nothing consumed) when there is no NUL.
    bool String(const char** text);
    const uint8_t* Raw(size_t count);
    // The bytes left start here.
    const uint8_t* Here() const { return m_data + m_position; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
};

class RollbackDeserializer {
public:
    // ids: the mapping list (empty: refs are kept as written). build false: the dry pass.
    RollbackDeserializer(std::vector<int32_t> ids, bool build);

    bool ReadInstance(StateReader& in, CInstance* instance, bool isNew);
    // slot null in the dry pass.
    bool ReadValue(StateReader& in, CInstance* self, ZZObjectBase* owner, RValue* slot, int32_t depth);
    bool ReadObject(StateReader& in, CInstance* self, ZZObjectBase* owner, RValue* slot, int32_t depth);
    // A number or bool value into the slot (null in the dry pass); false, nothing read, for any other value.
    bool ReadNumber(StateReader& in, RValue* slot);
    // The pending instance references filled in; "Couldn't find instance ..." for one that does not exist.
    void ResolvePendingInstances();

    // The first failure: what, and where.
    const std::string& Error() const { return m_error; }

private:
    bool Fail(const StateReader& in, const char* format, ...) __attribute__((format(printf, 3, 4)));
    bool ReadVariables(StateReader& in, CInstance* self, ZZObjectBase* target, int32_t depth);
    // Marker 0 or 3 (a new object the caller fills: *object set in the build pass), 1 or 2 (known: the slot filled).
    bool ReadReference(StateReader& in, CInstance* self, ZZObjectBase* owner, RValue* slot, int32_t kind,
                       ZZObjectBase** object, bool* isNew, int32_t depth);
    bool ReadCurveBody(StateReader& in, ZZObjectBase* curve);
    bool ReadChannelBody(StateReader& in, ZZObjectBase* channel);

    struct Pending {
        RValue* slot;
        int32_t id;
        int32_t objectIndex;
    };
    std::vector<int32_t> m_ids;
    bool m_build;
    std::unordered_map<int32_t, ZZObjectBase*> m_objects; // build pass: ref id -> object (an array's holder)
    std::unordered_map<int32_t, int32_t> m_kinds;         // both passes: ref id -> object kind
    std::vector<Pending> m_pending;
    // By position in a list: the name last read there (in the state's bytes, its NUL included) and its id.
    struct NameAtPosition {
        NameAtPosition() = default;
        NameAtPosition(const char* name, size_t count);
        // Whether the bytes at `at` (left of them) start with the name. A short name is compared a word at a time
        // where 16 bytes can be read.
        bool StartsAt(const uint8_t* at, size_t left) const
        {
            if (bytes > sizeof word || left < sizeof word)
                return std::memcmp(at, text, bytes) == 0;
            uint64_t here[2];
            std::memcpy(here, at, sizeof here);
            return ((here[0] ^ word[0]) & mask[0]) == 0 && ((here[1] ^ word[1]) & mask[1]) == 0;
        }

        const char* text = "";
        size_t bytes = 0;
        int32_t id = -1;
        // A name of up to 16 bytes, and the bytes of the words it fills.
        uint64_t word[2] = {0, 0};
        uint64_t mask[2] = {0, 0};
    };
    std::vector<NameAtPosition> m_names;
    // The common variable, read in one piece: the name met at this position before, holding a number or bool (into
    // the target's variable; nothing is written in the dry pass). False, nothing read, for any other.
    bool ReadKnownNumber(StateReader& in, size_t position, ZZObjectBase* target);
    // The variable name at a position of a variable list, read; null when it runs past the end.
    NameAtPosition* ReadName(StateReader& in, int32_t position);
    // Its id, looked up when first asked.
    int32_t VariableId(NameAtPosition* name);
    std::string m_error;
};

// The instance section at the reader (s32 N and the records) restored into the current room, once
// Rollback_CheckInstances has passed it with these ids (withList: the state came with its instance-id list); it is not
// walked again. False, with the message, when a record cannot be applied.
bool Rollback_ReadInstances(StateReader& in, bool withList, const std::vector<int32_t>& ids, std::string* error);
// The section read into new instances of no room, in record order.
bool Rollback_ReadDetachedInstances(StateReader& in, std::vector<CInstance*>* out, std::string* error);
// The instance-id list of a state (s32 N, N ids); empty for none. ok is false when the bytes do not match the count.
std::vector<int32_t> Rollback_ParseInstanceIds(const uint8_t* ids, int32_t idsSize, bool* ok);
// The whole section walked without a change; the reader ends behind it.
bool Rollback_CheckInstances(StateReader& in, const std::vector<int32_t>& ids, std::string* error);
// A lone value (player preferences) into the result; false (result undefined) for bytes that do not hold one.
bool Rollback_ReadLoneValue(const uint8_t* bytes, size_t size, RValue* result);
