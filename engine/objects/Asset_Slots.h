// The table of an asset kind that scripts can add to (paths, timelines): slots indexed by asset index, each empty or
// holding an owned asset with its name. Slots are never reused: deleting empties a slot and new assets are appended.
// Main thread only.
#pragma once

#include "core/GameData_Chunk.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

template <typename T>
class AssetSlots {
public:
    // Every slot empty, count slots.
    void Reset(size_t count = 0)
    {
        std::vector<std::unique_ptr<T>>(count).swap(m_assets);
        std::vector<std::string>(count).swap(m_names);
    }
    // The slot filled (made when empty); the asset.
    T* Put(int32_t index, std::string name)
    {
        std::unique_ptr<T>& slot = m_assets[size_t(index)];
        if (!slot)
            slot = std::make_unique<T>();
        m_names[size_t(index)] = std::move(name);
        return slot.get();
    }
    // A new empty asset at the end, named the prefix followed by its index; its index.
    int32_t Append(const char* prefix)
    {
        const int32_t index = Count();
        m_assets.push_back(std::make_unique<T>());
        m_names.push_back(prefix + std::to_string(index));
        return index;
    }
    bool Delete(int32_t index)
    {
        if (!Get(index))
            return false;
        m_assets[size_t(index)].reset();
        m_names[size_t(index)].clear();
        return true;
    }
    // A chunk of slots: u32 count N, N u32 absolute record positions (0 an empty slot); a record starts with its name
    // (a string reference) and is at least recordBytes long. Each record's asset is made under its name and handed to
    // read(asset, body offset of the record). The table is replaced only when every record was read; false (reported)
    // for anything outside the chunk or a record read refuses.
    template <typename Read>
    bool Load(const GameDataChunk& chunk, uint32_t recordBytes, const char* what, Read read)
    {
        Reset();
        const GameDataReader r{chunk};
        if (!r.Holds(0, 4, "the slot count"))
            return false;
        const uint32_t count = r.U32(0);
        if (!r.Holds(4, uint64_t(count) * 4, "the record positions"))
            return false;
        AssetSlots table;
        table.Reset(count);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t refAt = 4 + 4 * i;
            if (r.U32(refAt) == 0)
                continue;
            uint32_t at = 0;
            const char* name = nullptr;
            if (!r.Refers(refAt, recordBytes, what, &at) || !GameData_ReadString(chunk, at, &name) ||
                !read(table.Put(int32_t(i), name ? name : ""), at))
                return false;
        }
        *this = std::move(table);
        return true;
    }

    bool InRange(int32_t index) const { return index >= 0 && index < Count(); }
    T* Get(int32_t index) const { return InRange(index) ? m_assets[size_t(index)].get() : nullptr; }
    int32_t Count() const { return int32_t(m_assets.size()); }
    // The name, or "<undefined>" for an empty slot or an index out of range.
    const char* Name(int32_t index) const { return Get(index) ? m_names[size_t(index)].c_str() : "<undefined>"; }
    // The lowest filled slot of exactly that name, else -1.
    int32_t Find(const char* name) const
    {
        for (int32_t i = 0; name && i < Count(); ++i) {
            if (m_assets[size_t(i)] && m_names[size_t(i)] == name)
                return i;
        }
        return -1;
    }
    void Indices(std::vector<int32_t>& indices) const
    {
        for (int32_t i = 0; i < Count(); ++i) {
            if (m_assets[size_t(i)])
                indices.push_back(i);
        }
    }
    int32_t CountLive() const
    {
        std::vector<int32_t> indices;
        Indices(indices);
        return int32_t(indices.size());
    }

private:
    std::vector<std::unique_ptr<T>> m_assets;
    std::vector<std::string> m_names;
};
