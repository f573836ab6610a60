/*
 * Holds the change counter, the edit counter and the evaluation path that the sequence family
 * shares. Construction and Touch draw stamps from NextStamp, which moves both counters, while
 * SequenceEdit_Note moves the edit counter alone.
 */
#include "sequences/Sequence_Objects.h"

#include "core/GC.h"

#include <algorithm>
#include <vector>

namespace {

int32_t g_changeCounter = 1;
uint64_t g_editCounter = 1;
// Grows and never shrinks, so that a steady sequence allocates nothing for it per step.
std::vector<ZZObjectBase*> g_path;
int32_t g_pathCount = 0;

int32_t NextStamp()
{
    ++g_editCounter;
    // The stamp is the value before the increment: the first object gets 1 and the counter becomes
    // 2, so its first HasChangedSince refreshes it.
    return g_changeCounter++;
}

} // namespace

int32_t SequenceChangeCounter()
{
    return g_changeCounter;
}

uint64_t SequenceEditCounter()
{
    return g_editCounter;
}

void SequenceEdit_Note()
{
    ++g_editCounter;
}

CSequenceBaseClass::CSequenceBaseClass() : ZZObjectBase(0, VALUE_UNSET)
{
    Register(OBJECT_KIND_STRUCT);
    m_changeStamp = m_rebuildStamp = NextStamp();
}

void CSequenceBaseClass::Free(bool)
{
    ZZObjectBase::Free(false);
    delete this;
}

void CSequenceBaseClass::FreeOnGCThread(bool, GCHandOver* handOver)
{
    ZZObjectBase::FreeOnGCThread(false, handOver);
    delete this;
}

bool CSequenceBaseClass::HasChangedSince(int32_t stamp)
{
    if (m_rebuildStamp < g_changeCounter) {
        Refresh();
        // Read after Refresh, which may itself advance the counter through Touch.
        m_rebuildStamp = g_changeCounter;
    }
    return stamp < m_changeStamp;
}

void CSequenceBaseClass::Touch()
{
    m_changeStamp = NextStamp();
}

void SequencePath_Push(ZZObjectBase* object)
{
    if (size_t(g_pathCount) == g_path.size())
        g_path.resize(g_path.empty() ? 1 : g_path.size() * 2);
    g_path[size_t(g_pathCount++)] = object;
}

void SequencePath_Pop()
{
    if (g_pathCount > 0)
        --g_pathCount;
}

bool SequencePath_Contains(const ZZObjectBase* object)
{
    // The search stops at g_pathCount, since later slots can still hold popped pointers.
    return std::find(g_path.begin(), g_path.begin() + g_pathCount, object) != g_path.begin() + g_pathCount;
}

SequencePathKey SequencePath_Key()
{
    return SequencePathKey(g_path.begin(), g_path.begin() + g_pathCount);
}
