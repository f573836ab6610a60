// What sprites ask of the skeletal animation, which stands above the graphic assets and installs these hooks with
// its own start-up. A hook left null answers that there is no skeleton: a kind-2 entry of the data file keeps no
// skeleton data (with the "Spine Error Detected" report), a ".json" file is tried as an image, and skeleton keys are
// missing from sprite_get_info. Main thread, except where a hook says otherwise.
#pragma once

#include <cstdint>

class CInstance;
class CSkeletonSprite;
class CSprite;
class ImageLoadRequest;
class ZZObjectBase;
struct SpriteRect;

// A data file's skeleton block as the sprite reader found it (every byte checked to lie in the file): the two
// scrambled texts back to back, their lengths, and the page words.
struct SkeletonBlockView {
    const uint8_t* texts; // JSON then atlas
    uint32_t jsonLength, atlasLength;
    uint32_t version;
    uint32_t pageWidth, pageHeight; // versions 0 and 1
    uint32_t pageCount;             // versions 2 and 3
    const uint8_t* pageRecords;     // versions 2 and 3: width, height, unused word per page
};

struct SpriteSkeletonHooks {
    // The skeleton data of a block (the sprite's frame entries are its atlas pages); null when none loads.
    CSkeletonSprite* (*loadFromData)(const SkeletonBlockView& block, const CSprite* sprite) = nullptr;
    // The skeleton data of a ".json" file read now, or, with a request id of 0 or more, started on that queued image
    // request (which then carries it); null when nothing loads or the load cannot start.
    CSkeletonSprite* (*loadFromFile)(const char* name, int32_t requestId) = nullptr;
    void (*free)(CSkeletonSprite* skeleton) = nullptr;
    // The setup pose's box (left, top, right, bottom, y down); false when no attachment gives a point.
    bool (*setupBounds)(CSkeletonSprite* skeleton, SpriteRect* box) = nullptr;
    // The length in frames of the first animation at the sprite's speed (layer sprite elements).
    int32_t (*animationFrames)(const CSprite* sprite) = nullptr;
    // The atlas page textures of a request that carries skeleton data, made when its load completes; false when the
    // request's skeleton data is not whole. The request then no longer carries it: *skeleton is the sprite's.
    bool (*finishRequest)(ImageLoadRequest* request, CSkeletonSprite** skeleton) = nullptr;
    // The atlas's page count, and page i's texture page id (-1 for none).
    int32_t (*atlasPageCount)(const CSkeletonSprite* skeleton) = nullptr;
    int32_t (*atlasPageTexture)(const CSkeletonSprite* skeleton, int32_t page) = nullptr;
    // Draws the skeleton sprite posed at the (unfloored) image; owner: the instance being drawn, whose own skeleton
    // animates (null: none).
    void (*draw)(const CSprite* sprite, float image, float x, float y, float xScale, float yScale, float angle,
                 uint32_t colour, float alpha, CInstance* owner) = nullptr;
    // The skeleton keys of sprite_get_info for a kind-2 sprite.
    void (*describe)(ZZObjectBase* info, const CSprite* sprite) = nullptr;
    // The skeletal animation's last error text, which the sprite reader rewrites with its own report.
    const char* (*lastError)() = nullptr;
    void (*setLastError)(const char* text) = nullptr;
};
void Sprite_SetSkeletonHooks(const SpriteSkeletonHooks& hooks);
const SpriteSkeletonHooks& Sprite_SkeletonHooks();

// A name longer than 4 characters ending in ".json" in any case: a skeleton file.
bool Sprite_IsSkeletonFile(const char* name);

// Makes the sprite a skeleton sprite of that data (the sprite's): 2147483647 frames, its size from the setup pose's
// bounds, the whole image as its box, rectangle collision.
void Sprite_InstallSkeleton(CSprite* sprite, CSkeletonSprite* skeleton);
