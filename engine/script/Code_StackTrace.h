// The stack trace of compiled code: one frame per running compiled script function, innermost first.
//
// Every compiled script, method or constructor pushes a frame with its symbol name on entry, stores the line of
// each statement into it and pops it on every way out, normal return and exception alike. The compiled game owns
// the head of the list and announces it through its link record (Code_SetCompiledGame); until a game is linked
// the runner keeps a head of its own. Error texts, warnings and debug_get_callstack read the list. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RValue;
class ZZObjectBase;

struct ScriptStackFrame {
    ScriptStackFrame* next;
    const char* name; // not owned: a compiled symbol or a built-in's name
    int32_t line;     // the statement being run; -1 for a built-in's frame
};

// Where the head lives: the compiled game's slot, or null for the runner's own.
void ScriptStackFrame_SetHeadSlot(ScriptStackFrame** slot);
// The slot of the head: read inline by every built-in call.
extern ScriptStackFrame** g_ScriptStackHeadSlot;
inline ScriptStackFrame* ScriptStackFrame_Head()
{
    return *g_ScriptStackHeadSlot;
}
// Push: the frame gets the name and line 0 and becomes the head. Pop: the frame's next becomes the head.
inline void ScriptStackFrame_Push(ScriptStackFrame* frame, const char* name)
{
    frame->next = *g_ScriptStackHeadSlot;
    frame->name = name;
    frame->line = 0;
    *g_ScriptStackHeadSlot = frame;
}
inline void ScriptStackFrame_Pop(ScriptStackFrame* frame)
{
    *g_ScriptStackHeadSlot = frame->next;
}

// A compiled function's frame for the length of a scope: pushed when made, popped however the scope is left.
class ScriptFrameScope {
public:
    explicit ScriptFrameScope(const char* name) { ScriptStackFrame_Push(&m_frame, name); }
    ~ScriptFrameScope() { ScriptStackFrame_Pop(&m_frame); }
    ScriptFrameScope(const ScriptFrameScope&) = delete;
    ScriptFrameScope& operator=(const ScriptFrameScope&) = delete;

    void SetLine(int32_t line) { m_frame.line = line; }

private:
    ScriptStackFrame m_frame;
};

// The frames from the innermost outwards: the name when the line is negative, else "<name> (line <line>)".
std::vector<std::string> ScriptStackFrame_Texts();

// debug_get_callstack([maximum depth, 100 when not given]): an array of the innermost frames, each "<name>" (a
// built-in's frame) or "<name>:<line + 1>", followed by the number 0.
void F_DebugGetCallstack(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args);
// Registers debug_get_callstack (the "Misc.." group).
void StackTrace_RegisterBuiltins();
