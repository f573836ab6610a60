// What an image load request of a skeleton carries in its `skeleton` field while it loads: the skeleton sprite being
// built, the two texts as they arrive, and per atlas page its image path, its kit page, its file bytes and its
// decoded pixels. Touched only under the texture load manager's lock, by whoever found the request by id.
#pragma once

#include "assets/ImageLoadRequest.h"

#include <cstdint>
#include <string>
#include <vector>

class CSkeletonSprite;
struct spAtlasPage;

struct SkeletonLoadPage {
    std::string path;
    spAtlasPage* page = nullptr;
    uint8_t* data = nullptr; // memory manager blocks
    uint32_t length = 0;
    uint8_t* pixels = nullptr;
    int32_t width = 0, height = 0;
};

struct SkeletonLoad {
    SkeletonLoad() = default;
    // Frees the texts, the pages' bytes and pixels, and the skeleton sprite unless it was handed over.
    ~SkeletonLoad();
    SkeletonLoad(const SkeletonLoad&) = delete;
    SkeletonLoad& operator=(const SkeletonLoad&) = delete;

    CSkeletonSprite* sprite = nullptr;
    std::string folder;
    std::string stem; // the folder and base name, to which ".atlas" and ".json" are added
    uint8_t* atlasText = nullptr;
    uint32_t atlasLength = 0;
    uint8_t* jsonText = nullptr;
    uint32_t jsonLength = 0;
    std::vector<SkeletonLoadPage> pages;
};

// The request's load, or null when it carries none.
inline SkeletonLoad* SkeletonLoad_Of(ImageLoadRequest* request)
{
    return static_cast<SkeletonLoad*>(request->skeleton);
}

// --- the request's atlas steps (ImageLoadRequest_SetSkeletonHooks)
// State 2: reads every recorded page image, then 3 and a job that waits for the reads (4 or 6 after it).
void Skeleton_ReadAtlasPages(ImageLoadRequest* request);
// State 4: decodes every page image on the job system, then 5 and a job that sets 6 once they all ended.
void Skeleton_DecodeAtlasPages(ImageLoadRequest* request);
// Frees the request's load (the skeleton sprite with it unless the sprite took it over).
void Skeleton_FreeLoad(ImageLoadRequest* request, bool succeeded);
