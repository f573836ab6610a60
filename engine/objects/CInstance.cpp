#include "objects/CInstance.h"

namespace {
// Shared by every instance, made with the first one.
ZZObjectBase* g_instancePrototype = nullptr;
} // namespace

CInstance::CInstance(int32_t id, int32_t countHint) : ZZObjectBase(countHint, VALUE_UNSET), m_id(id)
{
    Register(OBJECT_KIND_INSTANCE);
    SetupBuiltinClass(&g_instancePrototype, "[[Instance]]", "[[Instance]]", nullptr, 0);
}

void CInstance::Free(bool keepMap)
{
    ZZObjectBase::Free(false);
    delete this;
}

void CInstance::FreeOnGCThread(bool keepMap, GCHandOver* handOver)
{
    ZZObjectBase::FreeOnGCThread(false, handOver);
    delete this;
}
