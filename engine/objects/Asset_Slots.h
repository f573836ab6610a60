// The table of an asset kind that scripts can add to (paths, timelines): slots indexed by asset index, each empty or
// holding an owned asset with its name. Slots are never reused: deleting empties a slot and new assets are appended.
// Main thread only.
#pragma once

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
