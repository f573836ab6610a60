// Bytecode listings of try blocks for the interpreter's tests and the seeds of its fuzz target.
#pragma once

#include <string>

// The head of a try block without a finally, whose catch is at the label "caught".
inline constexpr const char* kTryCaughtHead = R"(
    push.i -1
    conv.i.v
    push.i @caught
    conv.i.v
    call.i @@try_hook@@ 2
    popz.v
)";

// try { body } catch (e) { return e }: a body that throws nothing returns the text unthrown.
inline std::string TryCatchListing(const char* body, const char* unthrown)
{
    return std::string(kTryCaughtHead) + "    " + body + R"(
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
