/*
 * Script handlers that hand requests to the collector and turn its answers into script values.
 * Each handler ignores self and other, reads its input from args and answers, when it has
 * something to say, through result. GC_RegisterBuiltins ties the handlers to the names scripts
 * call them by.
 */
#include "script/GC_Builtins.h"

#include "core/GC.h"
#include "core/RValue.h"
#include "core/RefArray.h"
#include "core/Struct.h"
#include "core/ZZObjectBase.h"
#include "script/Builtin_Args.h"
#include "script/Code_Function.h"

namespace {

void F_GCCollect(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    GC_RequestCollection();
}

void F_GCEnable(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    GC_SetAutomatic(ZZGB(args, 0));
}

void F_GCIsEnabled(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    result = GC_IsAutomatic() ? 1.0 : 0.0;
}

void F_GCTargetFrameTime(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    GC_SetTargetFrameTime(Arg_GetInt64(args, 0));
}

void F_GCGetTargetFrameTime(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    // The result may still own an earlier value, so it is released before the int64 is written
    // over it.
    RValue_Free(&result);
    RValue_InitInt64(&result, GC_GetTargetFrameTime());
}

void F_GCGetStats(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    // One snapshot feeds every member, so the numbers in a returned struct belong together.
    GCStats stats = GC_GetStats();
    ZZObjectBase* s = ZZObjectBase_Alloc(8);
    Struct_InitObject(s);
    RValue_Free(&result);
    // From here on the result refers to the struct; the members are then added through s.
    RValue_InitObject(&result, s);
    s->AddReal("objects_touched", stats.objectsTouched, 0);
    s->AddReal("objects_collected", stats.objectsCollected, 0);
    s->AddReal("traversal_time", double(stats.traversalTime), 0);
    s->AddReal("collection_time", stats.collectionTime, 0);
    s->AddReal("gc_frame", stats.gcFrame, 0);
    s->AddReal("generation_collected", stats.generationCollected, 0);
    s->AddReal("num_generations", GC_GENERATION_COUNT, 0);
    // The five counts are written out one by one, so a change of GC_GENERATION_COUNT needs the
    // argument list below changed with it.
    const int32_t* counts = stats.objectsInGeneration;
    RValue generations;
    RValue_InitUnset(&generations);
    Array_FromReals(&generations, GC_GENERATION_COUNT, double(counts[0]), double(counts[1]), double(counts[2]),
                    double(counts[3]), double(counts[4]));
    s->AddValue("num_objects_in_generation", &generations, 0);
    // The array was only needed to fill the member, and this local value has to be released by
    // hand.
    RValue_Free(&generations);
}

} // namespace

void GC_RegisterBuiltins()
{
    Function_Add("gc_collect", F_GCCollect, 0, 0);
    Function_Add("gc_enable", F_GCEnable, 1, 0);
    Function_Add("gc_is_enabled", F_GCIsEnabled, 0, 0);
    Function_Add("gc_target_frame_time", F_GCTargetFrameTime, 1, 0);
    Function_Add("gc_get_target_frame_time", F_GCGetTargetFrameTime, 1, 0);
    Function_Add("gc_get_stats", F_GCGetStats, 0, 0);
}
