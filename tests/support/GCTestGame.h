// A game as the collector sees it: a global object made as the data-file loader makes it (in generation 4, the
// keep-alive container stored in it), the collector thread on or off, and the end of the game as the shell runs
// it (a full collection, GC_Shutdown, GC_Reset). Objects left over by earlier tests die in the first collection.
#pragma once

#include "core/GC.h"
#include "core/RValue.h"
#include "core/RefArray.h"
#include "core/ScriptRef.h"
#include "core/Struct.h"
#include "core/ZZObjectBase.h"
#include "platform/os/Clock.h"

#include <atomic>

class GCTestGame {
public:
    explicit GCTestGame(bool thread = false)
    {
        GC_SetAllocGeneration(4);
        m_global = ZZObjectBase_Alloc(8);
        Struct_InitObject(m_global);
        GC_InitGlobalObject(m_global);
        GC_SetAllocGeneration(0);
        GC_SetThreadRequested(thread);
        if (thread)
            GC_StartThread();
        GC_CollectFull();
    }
    ~GCTestGame()
    {
        GC_CollectFull();
        GC_Shutdown();
        GC_Reset();
        GC_StopThread();
        GC_SetThreadRequested(true);
        OS_SetClockSource(nullptr);
    }
    GCTestGame(const GCTestGame&) = delete;
    GCTestGame& operator=(const GCTestGame&) = delete;

    ZZObjectBase* Global() const { return m_global; }

    // A clock that moves one microsecond per reading: a step's budget becomes a count of clock checks, the same
    // on every machine.
    static void UseCountingClock()
    {
        s_now.store(OS_ClockMicros());
        OS_SetClockSource([] { return s_now.fetch_add(1); });
    }

private:
    ZZObjectBase* m_global;
    static inline std::atomic<int64_t> s_now{0};
};

inline ZZObjectBase* NewTestStruct()
{
    ZZObjectBase* s = ZZObjectBase_Alloc(4);
    Struct_InitObject(s);
    return s;
}

inline void ArrayValue(RValue* value, RefArray* array)
{
    RValue_InitUnset(value);
    value->kind = VALUE_ARRAY;
    value->arr = array;
}

// A weak reference the keep-alive container holds: it tells whether its target still lives without keeping it.
inline CWeakRef* Watch(ZZObjectBase* target)
{
    auto* ref = new CWeakRef();
    ref->SetTarget(target);
    target->AddWeakRef(ref);
    GC_KeepAlive(ref);
    return ref;
}

inline void Unwatch(CWeakRef* ref)
{
    ObjectContainer_Remove(ref);
}
