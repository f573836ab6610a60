#include "skeleton/Skeleton_Startup.h"

#include "assets/CSprite.h"
#include "assets/ImageLoadRequest.h"
#include "assets/Sprite_Skeleton.h"
#include "assets/Sprite_Table.h"
#include "core/MemoryManager.h"
#include "core/RefArray.h"
#include "core/Struct.h"
#include "core/ZZObjectBase.h"
#include "objects/Collision_Hooks.h"
#include "objects/Instance_Hooks.h"
#include "skeleton/CSkeletonInstance.h"
#include "skeleton/CSkeletonSprite.h"
#include "skeleton/Skeleton_Load.h"

#include <climits>
#include <cmath>
#include <memory>

namespace {

constexpr uint32_t kAttributes = 7;

// --- the kit's allocator

void* KitMalloc(size_t size, const char* file, int line)
{
    return MemoryManager::Alloc(size, file, line, false);
}

void* KitRealloc(void* p, size_t size)
{
    return MemoryManager::ReAlloc(p, size, __FILE__, __LINE__, false);
}

// --- sprites

CSkeletonSprite* LoadFromData(const SkeletonBlockView& block, const CSprite* sprite)
{
    auto skeleton = std::make_unique<CSkeletonSprite>();
    if (block.version <= 1)
        skeleton->LoadFromData(block.texts, block.jsonLength, block.atlasLength, block.pageWidth, block.pageHeight);
    else
        skeleton->LoadFromDataPaged(block.texts, block.jsonLength, block.atlasLength, block.pageCount,
                                    block.pageRecords, sprite);
    return skeleton->IsLoaded() ? skeleton.release() : nullptr;
}

// Read now: the loaded skeleton or null. Through a request: the request carries the skeleton from here on.
CSkeletonSprite* LoadFromFile(const char* name, int32_t requestId)
{
    auto skeleton = std::make_unique<CSkeletonSprite>();
    const bool started = skeleton->LoadFromFile(name, requestId);
    if (requestId >= 0)
        return started ? skeleton.release() : nullptr;
    return skeleton->IsLoaded() ? skeleton.release() : nullptr;
}

void FreeSkeleton(CSkeletonSprite* skeleton)
{
    delete skeleton;
}

// The box of the posed skeleton's attachments, each edge truncated as it is taken; false when none gives a point.
bool AttachmentBox(spSkeleton* skeleton, SpriteRect* box)
{
    spSkeleton_updateWorldTransform(skeleton);
    float left = 2147483648.0f, top = 2147483648.0f, right = -2147483648.0f, bottom = -2147483648.0f;
    bool any = false;
    std::vector<float> points;
    for (spSlot* slot : skeleton->slots) {
        points.clear();
        if (!slot->attachment)
            continue;
        if (slot->attachment->type == SP_ATTACHMENT_REGION) {
            points.resize(8);
            spRegionAttachment_computeWorldVertices(static_cast<spRegionAttachment*>(slot->attachment), slot->bone,
                                                    points.data(), 0, 2);
        } else if (slot->attachment->type == SP_ATTACHMENT_MESH) {
            auto* mesh = static_cast<spMeshAttachment*>(slot->attachment);
            points.resize(size_t(mesh->worldVerticesLength));
            spVertexAttachment_computeWorldVertices(mesh, slot, 0, mesh->worldVerticesLength, points.data(), 0, 2);
        }
        for (size_t i = 0; i + 1 < points.size(); i += 2) {
            left = std::trunc(std::min(left, points[i]));
            right = std::trunc(std::max(right, points[i]));
            top = std::trunc(std::min(top, points[i + 1]));
            bottom = std::trunc(std::max(bottom, points[i + 1]));
            any = true;
        }
    }
    if (!any)
        return false;
    // The kit's y axis points up unless it was told otherwise; the sprite's box is y down.
    *box = spBone_isYDown() ? SpriteRect{left, top, right, bottom} : SpriteRect{left, -bottom, right, -top};
    return true;
}

// The setup pose's box, trying every skin of the data in turn when the default one shows nothing.
bool SetupBounds(CSkeletonSprite* sprite, SpriteRect* box)
{
    CSkeletonInstance temporary(sprite);
    spSkeleton* skeleton = temporary.Skeleton();
    if (!skeleton)
        return false;
    spSkeleton_setToSetupPose(skeleton);
    if (AttachmentBox(skeleton, box))
        return true;
    for (spSkin* skin : sprite->data->skins) {
        spSkeleton_setSkin(skeleton, skin);
        spSkeleton_setSlotsToSetupPose(skeleton);
        if (AttachmentBox(skeleton, box))
            return true;
    }
    return false;
}

int32_t AnimationFrames(const CSprite* sprite)
{
    CSkeletonInstance temporary(sprite->skeleton);
    temporary.SetAnimation(nullptr, true, nullptr);
    return int32_t(temporary.GetTrackFrame(sprite, 0));
}

bool FinishRequest(ImageLoadRequest* request, CSkeletonSprite** result)
{
    SkeletonLoad* load = SkeletonLoad_Of(request);
    if (!load || !load->sprite || !load->sprite->CreatePageTextures(request) || !load->sprite->IsLoaded())
        return false;
    *result = load->sprite;
    load->sprite = nullptr;
    return true;
}

// --- sprite_get_info

void AddArray(ZZObjectBase* info, const char* key, RValue* array)
{
    info->AddValue(key, array, kAttributes);
    RValue_Free(array);
}

void AppendString(RValue* array, const char* text)
{
    RValue element;
    RValue_InitString(&element, text);
    Array_AppendValue(array, &element);
    RValue_Free(&element);
}

void AppendStruct(RValue* array, ZZObjectBase* object)
{
    RValue element;
    RValue_InitObject(&element, object);
    Array_AppendValue(array, &element);
}

RValue EmptyArray()
{
    RValue array;
    RValue_InitUnset(&array);
    Array_FromReals(&array, 0);
    return array;
}

ZZObjectBase* BoneInfo(const spBoneData* bone)
{
    ZZObjectBase* info = Struct_New();
    if (bone->parent) {
        info->AddString("parent", bone->parent->name.c_str(), kAttributes);
    } else {
        RValue undefined;
        RValue_InitUndefined(&undefined);
        info->AddValue("parent", &undefined, kAttributes);
    }
    info->AddString("name", bone->name.c_str(), kAttributes);
    const struct {
        const char* key;
        double value;
    } numbers[] = {{"index", double(bone->index)},   {"length", bone->length},   {"x", bone->x},
                   {"y", bone->y},                   {"rotation", bone->rotation}, {"scale_x", bone->scaleX},
                   {"scale_y", bone->scaleY},        {"shear_x", bone->shearX},  {"shear_y", bone->shearY},
                   {"transform_mode", double(bone->transformMode)}};
    for (const auto& number : numbers)
        info->AddReal(number.key, number.value, kAttributes);
    return info;
}

ZZObjectBase* SlotInfo(const CSkeletonSprite* skeleton, const spSlotData* slot)
{
    ZZObjectBase* info = Struct_New();
    info->AddString("name", slot->name.c_str(), kAttributes);
    info->AddReal("index", slot->index, kAttributes);
    info->AddString("bone", slot->boneData ? slot->boneData->name.c_str() : "(none)", kAttributes);
    info->AddString("attachment", slot->attachmentName.c_str(), kAttributes);
    const struct {
        const char* key;
        float value;
    } colours[] = {{"red", slot->color.r}, {"green", slot->color.g}, {"blue", slot->color.b},
                   {"alpha", slot->color.a}};
    for (const auto& colour : colours)
        info->AddReal(colour.key, colour.value, kAttributes);
    info->AddReal("blend_mode", slot->blendMode, kAttributes);
    if (slot->hasDarkColor) {
        const struct {
            const char* key;
            float value;
        } dark[] = {{"dark_red", slot->darkColor.r}, {"dark_green", slot->darkColor.g},
                    {"dark_blue", slot->darkColor.b}, {"dark_alpha", slot->darkColor.a}};
        for (const auto& colour : dark)
            info->AddReal(colour.key, colour.value, kAttributes);
    }
    RValue attachments = EmptyArray();
    for (const std::string& name : skeleton->GetSkinAttachments(slot->name.c_str()))
        AppendString(&attachments, name.c_str());
    AddArray(info, "attachments", &attachments);
    return info;
}

void Describe(ZZObjectBase* info, const CSprite* sprite)
{
    const CSkeletonSprite* skeleton = sprite->skeleton;
    const int32_t pages = skeleton->GetAtlasPageCount();
    info->AddReal("num_atlas", pages, kAttributes);
    if (pages == 0) {
        info->AddReal("atlas_textures", 0, kAttributes);
    } else {
        RValue textures = EmptyArray();
        for (int32_t i = 0; i < pages; ++i) {
            RValue element;
            RValue_InitReal(&element, skeleton->GetAtlasPageTexture(i));
            Array_AppendValue(&textures, &element);
        }
        AddArray(info, "atlas_textures", &textures);
    }
    info->AddBool("premultiplied", skeleton->premultiplied, kAttributes);
    const spSkeletonData* data = skeleton->data;
    if (!data)
        return;
    RValue animations = EmptyArray(), skins = EmptyArray(), bones = EmptyArray(), slots = EmptyArray();
    for (const spAnimation* animation : data->animations)
        AppendString(&animations, animation->name.c_str());
    for (const spSkin* skin : data->skins)
        AppendString(&skins, skin->name.c_str());
    for (const spBoneData* bone : data->bones)
        AppendStruct(&bones, BoneInfo(bone));
    for (const spSlotData* slot : data->slots)
        AppendStruct(&slots, SlotInfo(skeleton, slot));
    AddArray(info, "animation_names", &animations);
    AddArray(info, "skin_names", &skins);
    AddArray(info, "bones", &bones);
    AddArray(info, "slots", &slots);
}

// --- instances

const CSprite* SkeletonSprite(int32_t index)
{
    const CSprite* sprite = Sprite_Data(index);
    return sprite && sprite->kind == SPRITE_SKELETON && sprite->skeleton && sprite->skeleton->IsLoaded() ? sprite
                                                                                                        : nullptr;
}

CSkeletonInstance* MakeSkeleton(CInstance*, int32_t index)
{
    const CSprite* sprite = SkeletonSprite(index);
    return sprite ? new CSkeletonInstance(sprite->skeleton) : nullptr;
}

int32_t SkeletonFrameCount(CSkeletonInstance* skeleton, int32_t index)
{
    const CSprite* sprite = SkeletonSprite(index);
    if (!sprite || sprite->skeleton->data != skeleton->SkeletonData())
        return -1;
    // A duration times a speed lands a hair off a whole count: 10 frames must not read as 9.
    return int32_t(std::lround(std::min<double>(skeleton->GetTrackFrame(sprite, 0), INT32_MAX)));
}

void SetSkeletonFrame(CSkeletonInstance* skeleton, float frame)
{
    skeleton->m_lastFrame = frame;
}

CSkeletonInstance* CopySkeleton(CSkeletonInstance* skeleton)
{
    return (new CSkeletonInstance(nullptr))->CopyFrom(skeleton);
}

void DeleteSkeleton(CSkeletonInstance* skeleton)
{
    delete skeleton;
}

bool PoseSkeleton(CSkeletonInstance* skeleton, const SkeletonPose& pose, int32_t sprite)
{
    return skeleton->Update(pose.frame, pose.xScale, pose.yScale, pose.angle, nullptr, Sprite_Data(sprite));
}

bool SkeletonBox(CSkeletonInstance* skeleton, const SkeletonPose& pose, float box[4])
{
    return skeleton->GetBoundingBox(box, pose.frame, pose.x, pose.y, pose.xScale, pose.yScale, pose.angle);
}

bool SkeletonHitsShape(CSkeletonInstance* skeleton, const SkeletonPose& p, SkeletonShape shape, const float c[4])
{
    switch (shape) {
    case SKELETON_SHAPE_POINT:
        return skeleton->CollisionPoint(p.frame, p.x, p.y, p.xScale, p.yScale, p.angle, c[0], c[1]);
    case SKELETON_SHAPE_LINE:
        return skeleton->CollisionLine(p.frame, p.x, p.y, p.xScale, p.yScale, p.angle, c[0], c[1], c[2], c[3]);
    case SKELETON_SHAPE_RECTANGLE:
        return skeleton->CollisionRectangle(p.frame, p.x, p.y, p.xScale, p.yScale, p.angle, c[0], c[1], c[2], c[3]);
    case SKELETON_SHAPE_ELLIPSE:
        return skeleton->CollisionEllipse(p.frame, p.x, p.y, p.xScale, p.yScale, p.angle, c);
    }
    return false;
}

bool SkeletonHitsSkeleton(CSkeletonInstance* skeleton, const SkeletonPose& p, CSkeletonInstance* other,
                          const SkeletonPose& o)
{
    return skeleton->CollisionSkeleton(p.frame, p.x, p.y, p.xScale, p.yScale, p.angle, other, o.frame, o.x, o.y,
                                       o.xScale, o.yScale, o.angle);
}

bool SkeletonHitsSprite(CSkeletonInstance* skeleton, const SkeletonPose& p, const PreciseSubject& o)
{
    return skeleton->CollisionSprite(p.frame, p.x, p.y, p.xScale, p.yScale, p.angle,
                                     static_cast<const CSprite*>(o.sprite), o.box, o.frame, o.x, o.y, o.xScale,
                                     o.yScale, o.angle);
}

// The instance being drawn is the event owner for the draw, whose own skeleton then animates.
void DrawSprite(const CSprite* sprite, float image, float x, float y, float xScale, float yScale, float angle,
                uint32_t colour, float alpha, CInstance* owner)
{
    if (!sprite->skeleton->IsLoaded())
        return;
    CInstance* previous = Skeleton_EventOwner();
    Skeleton_SetEventOwner(owner);
    sprite->skeleton->Draw(image, x, y, xScale, yScale, angle, colour, alpha, sprite);
    Skeleton_SetEventOwner(previous);
}

} // namespace

void Skeleton_InstallHooks()
{
    _spSetDebugMalloc(KitMalloc);
    _spSetFree(MemoryManager::Free);
    _spSetRealloc(KitRealloc);
    spAtlas_setTextureHooks(_spAtlasPage_createTexture, _spAtlasPage_disposeTexture);

    SpriteSkeletonHooks sprites;
    sprites.loadFromData = LoadFromData;
    sprites.loadFromFile = LoadFromFile;
    sprites.free = FreeSkeleton;
    sprites.setupBounds = SetupBounds;
    sprites.animationFrames = AnimationFrames;
    sprites.finishRequest = FinishRequest;
    sprites.atlasPageCount = [](const CSkeletonSprite* skeleton) { return skeleton->GetAtlasPageCount(); };
    sprites.atlasPageTexture = [](const CSkeletonSprite* skeleton, int32_t page) {
        return skeleton->GetAtlasPageTexture(page);
    };
    sprites.describe = Describe;
    sprites.draw = DrawSprite;
    sprites.lastError = Skeleton_LastError;
    sprites.setLastError = Skeleton_SetLastError;
    Sprite_SetSkeletonHooks(sprites);

    ImageLoadRequest_SetSkeletonHooks({Skeleton_ReadAtlasPages, Skeleton_DecodeAtlasPages, Skeleton_FreeLoad});

    Instance_SetSkeletonHooks({MakeSkeleton, SkeletonFrameCount, SetSkeletonFrame, CopySkeleton, DeleteSkeleton});

    CollisionSkeletonHooks collisions{};
    collisions.update = PoseSkeleton;
    collisions.setCurrentOwner = Skeleton_SetEventOwner;
    collisions.boundingBox = SkeletonBox;
    collisions.collidesShape = SkeletonHitsShape;
    collisions.collidesSkeleton = SkeletonHitsSkeleton;
    collisions.collidesSprite = SkeletonHitsSprite;
    Collision_SetSkeletonHooks(collisions);
}
