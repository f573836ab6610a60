// The interpreter's profiler scopes, seen through recording hooks: a bytecode call is a code scope, a built-in
// called from bytecode a built-in scope, and every scope opened is closed, on the error and exception paths too.
#include "core/Profiler_Scope.h"

#include "VMTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ScopeEvent {
    bool enter;
    uint32_t category;
    uint32_t id;
};

std::vector<ScopeEvent> g_scopes;

class ProfiledInterpreter : public VMTest {
protected:
    void SetUp() override
    {
        VMTest::SetUp();
        g_scopes.clear();
        m_saved = g_ProfilerHooks;
        Profiler_InstallHooks(ProfilerHooks{[](uint32_t category, uint32_t id) {
                                                g_scopes.push_back({true, category, id});
                                            },
                                            [] { g_scopes.push_back({false, 0, 0}); }});
        g_ProfilerActive = true;
    }
    void TearDown() override
    {
        g_ProfilerActive = false;
        Profiler_InstallHooks(m_saved);
        VMTest::TearDown();
    }

    // Every leave closes the latest open scope and none stays open; the enters of a category.
    static int32_t Balanced(uint32_t category, uint32_t id)
    {
        int32_t open = 0, count = 0;
        for (const ScopeEvent& e : g_scopes) {
            open += e.enter ? 1 : -1;
            EXPECT_GE(open, 0);
            count += e.enter && e.category == category && e.id == id ? 1 : 0;
        }
        EXPECT_EQ(open, 0) << "every scope closed";
        return count;
    }

    ProfilerHooks m_saved{};
};

// With locals and without (whose calls and returns need no locals object made or freed).
TEST_F(ProfiledInterpreter, EachBytecodeCallIsACodeScope)
{
    DeclareScripts({"fib"});
    int32_t main = AddBlock("main", "push.d 5\nconv.d.v\ncall.i fib 1\nret.v");
    for (int32_t locals : {4, 0}) {
        Script_Free();
        m_scriptCodes.clear();
        AddScript("fib", datafile::kFibonacciListing, 1, locals);
        LoadScripts();
        g_scopes.clear();
        RValue result = Run(main);
        EXPECT_EQ(result.val, 5);
        const uint32_t fib = uint32_t(Script_GetByIndex(0)->m_pCode->m_codeIndex);
        EXPECT_EQ(Balanced(PROFILE_CODE, fib), 15) << "fib(5) calls fib 15 times, with " << locals << " locals";
    }
}

TEST_F(ProfiledInterpreter, ScopesCloseWhenAnErrorOrAnExceptionLeavesThem)
{
    DeclareScripts({"thrower"});
    AddScript("thrower", "push.s \"boom\"\nconv.s.v\ncall.i fail 1\npopz.v\nexit");
    LoadScripts();
    int32_t main = AddBlock("tsl_main", "call.i thrower 0\npopz.v\nexit");
    EXPECT_ANY_THROW(Run(main));
    const auto fail = uint32_t(Function_FindBuiltinRow("fail"));
    EXPECT_EQ(Balanced(PROFILE_BUILTIN, fail), 1);
}

} // namespace
