/*
 * Passes the objects a target number designates to a visit callback, one at a time and without
 * building a list. Instance_GetFirst is a walk whose visitor keeps the first object and stops.
 */
#include "script/Instance_Target.h"

#include "core/GC.h"

namespace {

InstanceTargetWalker g_walker = nullptr;

} // namespace

void Instance_SetTargetWalker(InstanceTargetWalker walker)
{
    g_walker = walker;
}

void Instance_WalkTarget(int32_t target, ZZObjectBase* self, ZZObjectBase* other, InstanceTargetVisit visit,
                         void* context)
{
    ZZObjectBase* one = target == -1 ? self : target == -2 ? other : target == -5 ? GC_GetGlobalObject() : nullptr;
    // The target is tested again, not the pointer, so that a null self or other ends here and
    // never reaches the walker.
    if (target == -1 || target == -2 || target == -5) {
        if (one)
            visit(one, context);
        return;
    }
    if (g_walker)
        g_walker(target, visit, context);
}

ZZObjectBase* Instance_GetFirst(ZZObjectBase* self, ZZObjectBase* other, int32_t target)
{
    ZZObjectBase* first = nullptr;
    Instance_WalkTarget(
        target, self, other,
        [](ZZObjectBase* object, void* context) {
            *static_cast<ZZObjectBase**>(context) = object;
            // The lambda captures nothing, as a plain function pointer requires; its answer
            // travels through context.
            return false;
        },
        &first);
    return first;
}
