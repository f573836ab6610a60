// The skin object scripts make with skeleton_skin_create: a kit skin combined at run time from skins of a skeleton's
// data, collected like any struct. Skeleton instances that wear it count as its users: the first puts it in the
// keep-alive container, the last to let go takes it out, so a worn skin is never collected. Its kit skin lends the
// attachments of the data's skins: only skeletons of that data wear it (another's slots and bones would not match
// them). Main thread only.
#pragma once

#include "core/ZZObjectBase.h"

#include <cstdint>

struct spSkin;
struct spSkeletonData;

constexpr int32_t OBJECT_KIND_SKELETON_SKIN = 23;

class CSkeletonSkin final : public ZZObjectBase {
public:
    // Registered with the collector (kind 23), owning the kit skin combined from skins of the data.
    CSkeletonSkin(spSkin* skin, const spSkeletonData* data);

    void Free(bool keepMap) override;
    void FreeOnGCThread(bool keepMap, GCHandOver* handOver) override;
    // Also disposes the kit skin: the collector calls it on the main thread before the object goes.
    void ClearWeakRefs() override;

    // A wearer more (into the keep-alive container at the first) or less (out of it after the last).
    void AddUser();
    void ReleaseUser();

    spSkin* m_skin = nullptr;
    const spSkeletonData* m_data = nullptr;
    bool m_ownsSkin = true;
    int32_t m_useCount = 0;
};

// The skin object a value holds (an object of kind 23), else null.
CSkeletonSkin* SkeletonSkin_FromValue(const RValue* value);
