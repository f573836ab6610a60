// The names of a skeleton's animations, skins, bones and slots, and its slots as maps, appended to script lists.
#include "skeleton/CSkeletonSprite.h"

#include "data/CDS_List.h"
#include "data/CDS_Map.h"
#include "data/DS_Ids.h"
#include "kit/SkeletonKit.h"

namespace {

// Serves the four name lists alike: Named can be any kit type whose name member offers c_str().
template <typename Named>
void AppendNames(CDS_List* list, const KitVector<Named*>& items)
{
    // One lock covers the whole loop, so the names go in as a single run.
    DsMutexScope lock;
    for (const Named* item : items) {
        RValue name;
        RValue_InitString(&name, item->name.c_str());
        list->Add(&name);
        RValue_Free(&name);
    }
}

} // namespace

void Skeleton_AppendSlotMap(CDS_List* list, const spSlotData* slot, const char* attachment)
{
    // A slot without bone data still gets a "bone" entry, with an empty text.
    const char* bone = slot->boneData ? slot->boneData->name.c_str() : "";
    RValue id;
    // Each of the three entries is a key, a number and a text. The list receives only the new
    // map's id, as a real.
    RValue_InitReal(&id, DsMap_CreateFromPairs(3, "name", 0.0, slot->name.c_str(), "bone", 0.0, bone, "attachment",
                                               0.0, attachment ? attachment : "(none)"));
    DsMutexScope lock;
    list->Add(&id);
}

void CSkeletonSprite::ListAnimations(CDS_List* list) const
{
    // Without loaded data the list is left as it was.
    if (data)
        AppendNames(list, data->animations);
}

void CSkeletonSprite::ListSkins(CDS_List* list) const
{
    if (data)
        AppendNames(list, data->skins);
}

void CSkeletonSprite::ListBones(CDS_List* list) const
{
    if (data)
        AppendNames(list, data->bones);
}

void CSkeletonSprite::ListSlots(CDS_List* list) const
{
    if (data)
        AppendNames(list, data->slots);
}

void CSkeletonSprite::ListSlotData(CDS_List* list) const
{
    if (!data)
        return;
    // An empty attachment name is passed as null, which the map shows as "(none)".
    for (const spSlotData* slot : data->slots)
        Skeleton_AppendSlotMap(list, slot, slot->attachmentName.empty() ? nullptr : slot->attachmentName.c_str());
}
