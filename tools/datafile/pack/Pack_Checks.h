// The checks between the sources, in the order the packer runs them: references (every name resolved to its index,
// the shapes that must agree), code binding (every symbol against the script table), and the code's contract
// (requires.toml against the rooms, objects and assets). Each reports every problem it finds and keeps going.
#pragma once

#include "Pack_Diagnostics.h"
#include "Pack_Model.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace datafile::pack {

// Names of one asset kind and their indices.
struct NameIndex {
    std::map<std::string, int32_t> indices;
    std::vector<std::string> names;
    std::vector<bool> empty;

    template <class T>
    static NameIndex Of(const std::vector<T>& assets)
    {
        NameIndex index;
        for (const T& asset : assets) {
            if (!asset.name.empty()) {
                index.indices.emplace(asset.name, asset.index);
                index.names.push_back(asset.name);
            }
            index.empty.push_back(asset.empty);
        }
        return index;
    }
    int32_t Find(const std::string& name) const
    {
        const auto found = indices.find(name);
        return found == indices.end() ? -1 : found->second;
    }
};

// Gives the reference its index; reports "<role> "<name>" is not a <kind>" with the nearest name, or an empty slot.
bool Pack_ResolveRef(Diagnostics& diagnostics, NameRef& ref, const NameIndex& index, const std::string& role,
                     const std::string& kind);

// Names to indices and the shape checks between assets; turns room plans into tile cells.
void Pack_Resolve(Diagnostics& diagnostics, Sources& sources);
// Every symbol to its row, and the binding rules of events, room code, global scripts and constructors.
void Pack_CheckCodeBinding(Diagnostics& diagnostics, Sources& sources);
// Puts the development additions of game.toml's [dev] into the rooms (--dev), before ids are given.
void Pack_ApplyDev(Diagnostics& diagnostics, Sources& sources);
// Instance ids, 100001 upward over the rooms in index order, each room in creation order; the highest.
int32_t Pack_AssignInstanceIds(Sources& sources);
// requires.toml against everything else.
void Pack_CheckContract(Diagnostics& diagnostics, const Sources& sources, bool dev);

// A box in room pixels.
struct PixelBox {
    double left, top, right, bottom;
};

// The frame of the instance's collision sprite (its mask sprite when it has one) scaled from the origin, unturned;
// a negative scale puts right before left (bottom before top). False when the object has neither sprite.
bool Pack_InstanceSpriteBox(const Sources& sources, const InstanceSource& instance, PixelBox& box);

// The cells of the room's edge that an instance standing at (x, y) can walk to over the tile layer and that no
// instance of the exit families covers whole, in reading order; none when the layer cannot be judged (no cells, a
// collision sprite that cannot be painted, a start outside the room).
std::vector<std::array<int32_t, 2>> Pack_OpenEdgeCells(const Sources& sources, const RoomSource& room,
                                                       const LayerSource& tiles, double x, double y,
                                                       const std::vector<NameRef>& exits);

// A family test: the object is `family` or descends from it.
bool Pack_InFamily(const Sources& sources, int32_t object, int32_t family);

} // namespace datafile::pack
