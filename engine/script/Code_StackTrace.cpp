/*
 * Turns the linked list of running frames into text, once as a vector of strings and once as a
 * script array. Both walk from the current head, which is read through a slot pointer that can be
 * moved to another owner's head, and both leave the wording of a frame to FrameText.
 */
#include "script/Code_StackTrace.h"

#include "core/RValue.h"
#include "core/RefArray.h"
#include "script/Builtin_Args.h"
#include "script/Code_Function.h"

#include <cstdio>

namespace {

constexpr int32_t kDefaultCallstackDepth = 100;

ScriptStackFrame* g_ownHead = nullptr;

std::string FrameText(const ScriptStackFrame* frame, const char* lineFormat, int32_t lineOffset)
{
    const char* name = frame->name ? frame->name : "";
    if (frame->line < 0)
        return name;
    char line[32];
    std::snprintf(line, sizeof line, lineFormat, frame->line + lineOffset);
    return std::string(name) + line;
}

} // namespace

ScriptStackFrame** g_ScriptStackHeadSlot = &g_ownHead;

void ScriptStackFrame_SetHeadSlot(ScriptStackFrame** slot)
{
    // A null slot brings back the runner's own head, so readers can dereference the slot without a
    // test.
    g_ScriptStackHeadSlot = slot ? slot : &g_ownHead;
}

std::vector<std::string> ScriptStackFrame_Texts()
{
    std::vector<std::string> texts;
    for (const ScriptStackFrame* f = ScriptStackFrame_Head(); f; f = f->next)
        texts.push_back(FrameText(f, " (line %d)", 0));
    return texts;
}

void F_DebugGetCallstack(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    int32_t maximum = argc > 0 ? ZZGI32(args, 0) : kDefaultCallstackDepth;
    int32_t depth = 0;
    for (const ScriptStackFrame* f = ScriptStackFrame_Head(); f; f = f->next)
        ++depth;
    // Never more than the frames counted, so the loop below cannot run off the list. With 3 frames
    // a maximum of 2 gives 2, and a negative one gives 0, leaving just the final zero.
    int32_t n = depth < maximum ? depth : (maximum > 0 ? maximum : 0);
    RefArray* array = Array_Create();
    result.kind = VALUE_ARRAY;
    result.flags = 0;
    result.arr = array;
    if (!array)
        return;
    const ScriptStackFrame* f = ScriptStackFrame_Head();
    for (int32_t i = 0; i < n; ++i, f = f->next) {
        RValue text;
        RValue_InitString(&text, FrameText(f, ":%d", 1).c_str());
        array->Append(&text);
        RValue_Free(&text);
    }
    RValue zero;
    RValue_InitReal(&zero, 0);
    array->Append(&zero);
}

void StackTrace_RegisterBuiltins()
{
    Function_Add("debug_get_callstack", F_DebugGetCallstack, -1, 0);
}
