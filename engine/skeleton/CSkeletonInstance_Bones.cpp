// Bone setup values and pose values of a skeleton instance, read into and written from script maps.
#include "skeleton/CSkeletonInstance.h"

#include "core/RValue.h"
#include "data/CDS_Map.h"
#include "data/DS_Ids.h"
#include "objects/CInstance.h"

#include <cmath>

namespace {

constexpr float kDegToRad = 3.14159265358979f / 180;
// A world point this close to the bone's on both axes is the bone's own: the map's local values apply.
constexpr float kSamePoint = 0.01f;

struct Point {
    float x, y;
};

// The number the map holds for the key; false when the key is absent.
bool Read(const CDS_Map* map, const char* key, float* out)
{
    RValue name;
    RValue_InitString(&name, key);
    const CDS_Map::Node* node = map->Find(&name);
    RValue_Free(&name);
    if (!node)
        return false;
    *out = float(RValue_ToReal(map->Value(node)));
    return true;
}

Point Turn(Point p, float degrees)
{
    const float c = std::cos(degrees * kDegToRad), s = std::sin(degrees * kDegToRad);
    return {c * p.x - s * p.y, s * p.x + c * p.y};
}

// The bone's world position in room coordinates: turned by minus the instance's angle, moved to its position.
Point RoomPosition(const CInstance* instance, const spBone* bone)
{
    const Point turned = Turn({bone->worldX, bone->worldY}, -instance->i_imageangle);
    return {turned.x + instance->i_x, turned.y + instance->i_y};
}

// The local position of a world point for the bone: in its parent's space, or for a root bone the skeleton's place
// and scale undone (the bone's own space would give the distance moved, not the place).
Point LocalPosition(const spBone* bone, Point world)
{
    Point local{0, 0};
    if (bone->parent) {
        spBone_worldToLocal(bone->parent, world.x, world.y, &local.x, &local.y);
        return local;
    }
    const spSkeleton* skeleton = bone->skeleton;
    const float xScale = skeleton->scaleX, yScale = spBone_isYDown() ? -skeleton->scaleY : skeleton->scaleY;
    if (xScale != 0)
        local.x = (world.x - skeleton->x) / xScale;
    if (yScale != 0)
        local.y = (world.y - skeleton->y) / yScale;
    return local;
}

} // namespace

bool CSkeletonInstance::GetBoneData(const char* name, int32_t mapId) const
{
    DsMutexScope lock;
    const spBone* bone = m_skeleton ? spSkeleton_findBone(m_skeleton, name) : nullptr;
    CDS_Map* map = DsMap_Get(mapId);
    if (!bone || !map)
        return false;
    const spBoneData* data = bone->data;
    map->Clear();
    const struct {
        const char* key;
        float value;
    } numbers[] = {{"length", data->length}, {"x", data->x},           {"y", data->y},
                   {"angle", data->rotation}, {"xscale", data->scaleX}, {"yscale", data->scaleY}};
    for (const auto& number : numbers)
        map->AddKeyValue(number.key, number.value, nullptr);
    map->AddKeyValue("parent", 0, data->parent ? data->parent->name.c_str() : "");
    return true;
}

bool CSkeletonInstance::SetBoneData(const char* name, int32_t mapId)
{
    DsMutexScope lock;
    const spBone* bone = m_skeleton ? spSkeleton_findBone(m_skeleton, name) : nullptr;
    const CDS_Map* map = DsMap_Get(mapId);
    if (!bone || !map)
        return false;
    spBoneData* data = bone->data;
    const struct {
        const char* key;
        float* value;
    } numbers[] = {{"length", &data->length}, {"x", &data->x},           {"y", &data->y},
                   {"angle", &data->rotation}, {"xscale", &data->scaleX}, {"yscale", &data->scaleY}};
    for (const auto& number : numbers)
        Read(map, number.key, number.value);
    return true;
}

bool CSkeletonInstance::GetBoneState(const CInstance* instance, const char* name, int32_t mapId) const
{
    DsMutexScope lock;
    const spBone* bone = m_skeleton ? spSkeleton_findBone(m_skeleton, name) : nullptr;
    CDS_Map* map = DsMap_Get(mapId);
    if (!bone || !map)
        return false;
    const Point room = RoomPosition(instance, bone);
    const float angle = instance->i_imageangle;
    map->Clear();
    const struct {
        const char* key;
        float value;
    } numbers[] = {{"x", bone->x},
                   {"y", bone->y},
                   {"angle", bone->rotation},
                   {"xscale", bone->scaleX},
                   {"yscale", bone->scaleY},
                   {"worldX", room.x},
                   {"worldY", room.y},
                   {"worldAngleX", spBone_getWorldRotationX(bone) - angle},
                   {"worldAngleY", spBone_getWorldRotationY(bone) - angle},
                   {"worldScaleX", spBone_getWorldScaleX(bone)},
                   {"worldScaleY", spBone_getWorldScaleY(bone)},
                   {"appliedAngle", bone->rotation}};
    for (const auto& number : numbers)
        map->AddKeyValue(number.key, number.value, nullptr);
    if (bone->parent)
        map->AddKeyValue("parent", 0, bone->parent->data->name.c_str());
    return true;
}

bool CSkeletonInstance::SetBoneState(const CInstance* instance, const char* name, int32_t mapId)
{
    DsMutexScope lock;
    spBone* bone = m_skeleton ? spSkeleton_findBone(m_skeleton, name) : nullptr;
    const CDS_Map* map = DsMap_Get(mapId);
    if (!bone || !map)
        return false;
    Read(map, "angle", &bone->rotation);
    Read(map, "xscale", &bone->scaleX);
    Read(map, "yscale", &bone->scaleY);
    Point room = RoomPosition(instance, bone);
    Read(map, "worldX", &room.x);
    Read(map, "worldY", &room.y);
    const Point world = Turn({room.x - instance->i_x, room.y - instance->i_y}, instance->i_imageangle);
    if (std::fabs(world.x - bone->worldX) < kSamePoint && std::fabs(world.y - bone->worldY) < kSamePoint) {
        Read(map, "x", &bone->x);
        Read(map, "y", &bone->y);
        return true;
    }
    const Point local = LocalPosition(bone, world);
    bone->x = local.x;
    bone->y = local.y;
    return true;
}
