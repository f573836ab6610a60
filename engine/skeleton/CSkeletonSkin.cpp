/*
 * Builds combined skins out of named parts and manages which skin a skeleton instance wears.
 * CreateSkin yields an object nobody wears yet; SetSkinObject counts the instance in through
 * AddUser, and DropSkinObject counts it out through ReleaseUser. SetSkin and SetSkinObject both
 * drop the worn object before putting on another skin, so an instance holds at most one use at a
 * time.
 */
#include "skeleton/CSkeletonSkin.h"

#include "core/Console.h"
#include "core/GC.h"
#include "skeleton/CSkeletonInstance.h"

// --- the skin object

CSkeletonSkin::CSkeletonSkin(spSkin* skin, const spSkeletonData* data)
    : ZZObjectBase(0, VALUE_UNSET), m_skin(skin), m_data(data)
{
    Register(OBJECT_KIND_SKELETON_SKIN);
}

// The argument is ignored and the base gets false. The object deletes itself, so it has to come
// from new, as in CreateSkin.
void CSkeletonSkin::Free(bool)
{
    ZZObjectBase::Free(false);
    delete this;
}

void CSkeletonSkin::FreeOnGCThread(bool, GCHandOver* handOver)
{
    ZZObjectBase::FreeOnGCThread(false, handOver);
    delete this;
}

void CSkeletonSkin::ClearWeakRefs()
{
    ZZObjectBase::ClearWeakRefs();
    // A skin that is not owned is only forgotten, not disposed.
    if (m_ownsSkin)
        spSkin_dispose(m_skin);
    m_skin = nullptr;
}

void CSkeletonSkin::AddUser()
{
    // The old count is tested: 0 to 1 registers the object, 1 to 2 does not.
    if (m_useCount++ == 0)
        GC_KeepAlive(this);
}

void CSkeletonSkin::ReleaseUser()
{
    // The first test keeps an unmatched release from taking the count below 0.
    if (m_useCount > 0 && --m_useCount == 0)
        ObjectContainer_Remove(this);
}

CSkeletonSkin* SkeletonSkin_FromValue(const RValue* value)
{
    if (value->Kind() != VALUE_OBJECT || !value->obj || value->obj->m_kind != OBJECT_KIND_SKELETON_SKIN)
        return nullptr;
    return static_cast<CSkeletonSkin*>(value->obj);
}

// --- skins of a skeleton instance

CSkeletonSkin* CSkeletonInstance::CreateSkin(const char* name, const std::vector<std::string>& skinNames) const
{
    spSkin* skin = spSkin_create(name);
    for (const std::string& skinName : skinNames) {
        // Without data every name counts as not found; such names are reported and skipped, so the
        // new skin may end up empty.
        const spSkin* part = m_data ? spSkeletonData_findSkin(m_data, skinName.c_str()) : nullptr;
        if (part)
            spSkin_addSkin(skin, part);
        else
            g_DebugConsole.Output("Skin %s not found in skeleton\n", skinName.c_str());
    }
    return new CSkeletonSkin(skin, m_data);
}

void CSkeletonInstance::DropSkinObject()
{
    if (!m_skinObject)
        return;
    // The skeleton lets go first, as the release may leave the skin open to collection.
    if (m_skeleton)
        spSkeleton_setSkin(m_skeleton, nullptr);
    // At the game's end the collector may have freed the object already: its slot tells.
    if (GC_HoldsObject(m_skinObject, m_skinSlot))
        m_skinObject->ReleaseUser();
    m_skinObject = nullptr;
    m_skinSlot = -1;
}

void CSkeletonInstance::SetSkin(const char* name)
{
    DropSkinObject();
    if (!m_skeleton)
        return;
    if (!name)
        name = m_data->defaultSkin ? m_data->defaultSkin->name.c_str() : nullptr;
    // After a skin object was dropped the skeleton has no skin, so the name is applied even if it
    // equals the dropped skin's.
    if (!name || (m_skeleton->skin && m_skeleton->skin->name == name))
        return;
    spSkeleton_setSkinByName(m_skeleton, name);
    spSkeleton_setSlotsToSetupPose(m_skeleton);
}

void CSkeletonInstance::SetSkinObject(CSkeletonSkin* skin)
{
    // Data is compared by pointer. A skin already worn returns here, keeping its count and the
    // slots' current state.
    if (!m_skeleton || !skin || skin->m_data != m_data || skin->m_skin == m_skeleton->skin)
        return;
    DropSkinObject();
    skin->AddUser();
    m_skinObject = skin;
    m_skinSlot = skin->m_slot;
    spSkeleton_setSkin(m_skeleton, skin->m_skin);
    spSkeleton_setSlotsToSetupPose(m_skeleton);
}

const char* CSkeletonInstance::GetSkinName() const
{
    return m_skeleton && m_skeleton->skin ? m_skeleton->skin->name.c_str() : "";
}

// The source's skin object is shared; a skin of the data is taken by name (the default one for a nameless skin).
void CSkeletonInstance::CopySkin(const CSkeletonInstance* source)
{
    if (source->m_skinObject) {
        SetSkinObject(source->m_skinObject);
        return;
    }
    const spSkin* skin = source->m_skeleton ? source->m_skeleton->skin : nullptr;
    const char* name = skin ? skin->name.c_str() : "";
    if (skin && !*name && m_data->defaultSkin)
        name = m_data->defaultSkin->name.c_str();
    const bool same = m_skeleton->skin && m_skeleton->skin->name == name;
    // A source without a skin leaves the name empty: this skeleton keeps its skin, but its slots
    // are still reset.
    if (*name && !same)
        spSkeleton_setSkinByName(m_skeleton, name);
    spSkeleton_setSlotsToSetupPose(m_skeleton);
}
