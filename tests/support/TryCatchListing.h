// A bytecode listing of try { body } catch (e) { return e }, with the catch at "caught": for the interpreter's
// tests and the seeds of its fuzz target. A body that throws nothing returns the text unthrown.
#pragma once

#include <string>

inline std::string TryCatchListing(const char* body, const char* unthrown)
{
    return std::string(R"(
    push.i -1
    conv.i.v
    push.i @caught
    conv.i.v
    call.i @@try_hook@@ 2
    popz.v
    )") + body + R"(
    call.i @@try_unhook@@ 0
    popz.v
    push.s ")" + unthrown + R"("
    ret.s
caught:
    call.i @@try_unhook@@ 0
    popz.v
    call.i @@finish_catch@@ 0
    popz.v
    ret.v
)";
}
