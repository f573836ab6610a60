// Instances that collide, in a room of the event game: the sprite table's collision hooks installed, sprites made
// with hand-drawn masks, objects whose sprites are those. The trees, the queues, the sprites and the options are
// put back after each test.
#pragma once

#include "EventGame.h"

#include "assets/Assets_Startup.h"
#include "assets/Sprite_Table.h"
#include "objects/Collision_Hooks.h"
#include "objects/Collision_Trees.h"
#include "objects/RTree.h"
#include "support/MaskSprites.h"

#include <deque>
#include <set>
#include <string>
#include <vector>

class CollisionTest : public EventGameTest {
protected:
    void SetUp() override
    {
        EventGameTest::SetUp();
        m_savedSprites = Instance_SpriteHooks();
        Sprite_InstallHooks();
    }

    void TearDown() override
    {
        EventGameTest::TearDown();
        Collision_ResetTrees();
        Collision_DropTrees();
        if (Collision_ManagedExcluded())
            Collision_IncludeManagedInstances();
        Collision_SetAllInstancesMode(false);
        Collision_SetCompatibilityMode(false);
        Collision_SetAssetHooks(CollisionAssetHooks{});
        Instance_SetSpriteHooks(m_savedSprites);
        Sprite_FreeAll();
    }

    // A sprite of the rows' size with their mask (kind 1 precise, 0 rectangle, 2 rotated rectangle).
    int32_t MakeSprite(const std::vector<std::string>& rows, int32_t kind, int32_t frames = 1)
    {
        const std::vector<uint8_t>& mask = m_masks.emplace_back(MaskFromRows(rows));
        const int32_t index = Sprite_Create(nullptr);
        ShapeSprite(Sprite_Data(index), rows, &mask, kind, frames);
        return index;
    }

    // A solid square of that side.
    int32_t MakeSquare(int32_t side, int32_t kind)
    {
        return MakeSprite(std::vector<std::string>(size_t(side), std::string(size_t(side), '#')), kind);
    }

    // An object record with a sprite.
    static datafile::ObjectRecord WithSprite(const std::string& name, int32_t sprite,
                                             std::vector<datafile::ObjectEvent> events = {}, bool solid = false)
    {
        datafile::ObjectRecord record = ObjectNamed(name, -1, std::move(events));
        record.sprite = sprite;
        record.solid = solid;
        return record;
    }

    // The instances the tree of the space holds over the rectangle.
    static std::set<CInstance*> InTree(int32_t space, float x1, float y1, float x2, float y2)
    {
        std::set<CInstance*> found;
        const float min[2] = {x1, y1};
        const float max[2] = {x2, y2};
        Collision_TreeForSpace(space)->Query(
            min, max,
            [](CInstance* instance, void* context) {
                static_cast<std::set<CInstance*>*>(context)->insert(instance);
                return true;
            },
            &found);
        return found;
    }

    static std::vector<float> Box(const CInstance* instance)
    {
        return std::vector<float>(instance->i_bbox, instance->i_bbox + 4);
    }

    InstanceSpriteHooks m_savedSprites{};
    std::deque<std::vector<uint8_t>> m_masks;
};
