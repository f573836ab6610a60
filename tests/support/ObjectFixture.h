// Object types for tests, loaded as the chunk walk loads them: an "OBJT" chunk written with tools/datafile and read by
// Object_Load. The file stays the image being read while the fixture lives; Free (and the destructor) empties the
// object table again.
#pragma once

#include "core/GameData_Chunk.h"
#include "datafile/Chunk_OBJT.h"
#include "datafile/Chunk_STRG.h"
#include "datafile/Writer.h"
#include "objects/CObject.h"
#include "support/ChunkFixture.h"

#include <optional>
#include <string>
#include <vector>

using ObjectSlots = std::vector<std::optional<datafile::ObjectRecord>>;

// A record with a name, a parent and events (type, subtype, code index).
inline datafile::ObjectRecord ObjectNamed(const std::string& name, int32_t parent = -1,
                                          std::vector<datafile::ObjectEvent> events = {})
{
    datafile::ObjectRecord record;
    record.name = name;
    record.parent = parent;
    record.events = std::move(events);
    return record;
}

// The file of an "OBJT" chunk (and its strings) at a format version.
inline std::vector<uint8_t> ObjectFile(const ObjectSlots& slots, uint8_t version = 17)
{
    datafile::Writer w;
    datafile::WriteOBJT(w, version, slots);
    datafile::WriteSTRG(w);
    return w.Finish();
}

class ObjectFixture {
public:
    ObjectFixture() = default;
    ~ObjectFixture() { Free(); }
    ObjectFixture(const ObjectFixture&) = delete;
    ObjectFixture& operator=(const ObjectFixture&) = delete;

    bool Load(const ObjectSlots& slots, uint8_t version = 17)
    {
        m_file = ObjectFile(slots, version);
        return Object_Load(ChunkOf(m_file, "OBJT"), version);
    }

    void Free()
    {
        Object_FreeAll();
        if (GameData_Image() == m_file.data())
            GameData_SetImage(nullptr, 0);
    }

    std::vector<uint8_t> m_file;
};
