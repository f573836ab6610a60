#include "VMTest.h"
#include "support/TryCatchListing.h"

#include <gtest/gtest.h>

namespace {

using BytecodeTry = VMTest;

std::string TryCatch(const char* body)
{
    return TryCatchListing(body, "nothing thrown");
}

TEST_F(BytecodeTry, AThrowTwoCallsDeepIsCaughtOutside)
{
    DeclareScripts({"outer_call", "thrower"});
    AddScript("outer_call", "call.i thrower 0\npopz.v\npush.s \"not reached\"\nconv.s.v\ncall.i record 1\nexit");
    AddScript("thrower", "push.s \"boom\"\nconv.s.v\ncall.i @@throw@@ 1\npopz.v\nexit");
    LoadScripts();
    RValue result = Run(AddBlock("main", TryCatch("call.i outer_call 0\npopz.v")));
    EXPECT_EQ(TextOf(result), "boom");
    EXPECT_TRUE(s_recorded.empty());
    RValue_Free(&result);
    EXPECT_FALSE(Exception_IsUnwinding());
    EXPECT_EQ(VM_CurrentContext(), nullptr);
}

TEST_F(BytecodeTry, AFinallyRunsAndTheExceptionGoesOn)
{
    DeclareScripts({"with_finally"});
    AddScript("with_finally", R"(
        push.i @fin
        conv.i.v
        push.i -1
        conv.i.v
        call.i @@try_hook@@ 2
        popz.v
        push.s "boom"
        conv.s.v
        call.i @@throw@@ 1
        popz.v
        exit
    fin:
        popz.v
        call.i @@try_unhook@@ 0
        popz.v
        push.s "finally ran"
        conv.s.v
        call.i record 1
        popz.v
        call.i @@finish_finally@@ 0
        popz.v
        exit
    )");
    LoadScripts();
    RValue result = Run(AddBlock("main", TryCatch("call.i with_finally 0\npopz.v")));
    EXPECT_EQ(s_recorded, std::vector<std::string>{"finally ran"});
    EXPECT_EQ(TextOf(result), "boom");
    RValue_Free(&result);
}

TEST_F(BytecodeTry, ABuiltinsErrorInsideTryIsCaught)
{
    RValue result = RunListing(TryCatch("push.s \"bad argument\"\nconv.s.v\ncall.i fail 1\npopz.v"));
    ASSERT_EQ(result.Kind(), VALUE_OBJECT);
    EXPECT_EQ(TextOf(*result.obj->FindVarSlotByName("message")), "bad argument");
    EXPECT_STREQ(result.obj->m_pClassName, "DEDUDEvoruvuvu");
}

// Native code that pushed a root and was left by a script error before it popped it.
void FailHoldingARoot(RValue&, ZZObjectBase* self, ZZObjectBase*, int, RValue*)
{
    GC_PushRoot(self);
    GC_PushRoot(self);
    Runtime_ErrorText("failed with roots pushed");
}

TEST_F(BytecodeTry, TheCatchRunsAtTheRootDepthOfItsTry)
{
    Function_Add("fail_holding_a_root", FailHoldingARoot, 0, 0);
    DeclareScripts({"guarded"});
    AddScript("guarded", TryCatch("call.i fail_holding_a_root 0\npopz.v"));
    LoadScripts();
    const int32_t before = GC_RootDepth();
    RValue result = Run(AddBlock("main", "call.i guarded 0\nret.v"));
    ASSERT_EQ(result.Kind(), VALUE_OBJECT);
    EXPECT_EQ(TextOf(*result.obj->FindVarSlotByName("message")), "failed with roots pushed");
    EXPECT_EQ(GC_RootDepth(), before);
}

TEST_F(BytecodeTry, AnInterpreterErrorInsideTryIsCaught)
{
    RValue result = RunListing(TryCatch("push.i 1\npush.i 0\ndiv.i.i\npopz.i"));
    ASSERT_EQ(result.Kind(), VALUE_OBJECT);
    EXPECT_EQ(TextOf(*result.obj->FindVarSlotByName("message")), "DoDiv :: Divide by zero");
}

// A caught error drops the stack slots of the instruction that raised it, and a thrown value travels on its own
// reference: what the slots held is released, so the text is left with the one reference self keeps.
TEST_F(BytecodeTry, ACaughtErrorReleasesWhatTheFailingInstructionHeld)
{
    const char* bodies[] = {
        "push.v self.text\ncall.i fail 1\npopz.v",                   // a built-in's argument
        "push.v self.text\ncall.i @@throw@@ 1\npopz.v",              // the thrown value itself
        "push.v self.text\npush.d 1\nconv.d.v\nsub.v.v\npopz.v",    // an operand of arithmetic
        "push.v self.text\npush.d 1\nconv.d.v\nset.v.v lt\npopz.b", // an operand of an ordering
        "push.v self.text\nconv.v.d\npopz.d",                       // the string of a conversion
    };
    for (const char* body : bodies) {
        RValue text;
        RValue_InitString(&text, "not a number");
        m_self->AddValue("text", &text, 0);
        RValue_Free(&text);
        RValue result = RunListing(TryCatch(body));
        EXPECT_EQ(result.Kind(), body == bodies[1] ? VALUE_STRING : VALUE_OBJECT) << body;
        RValue_Free(&result);
        EXPECT_EQ(m_self->FindVarSlotByName("text")->str->refCount, 1) << body;
    }
}

// An error drops the whole stack down to where it is caught: what earlier instructions left below the failing
// one, in its own call and in the calls it leaves, is released whether a try catches it or it reaches the caller.
TEST_F(BytecodeTry, AnErrorReleasesWhatEarlierInstructionsLeftOnTheStack)
{
    const char* kDivideByZero = "push.i 1\npush.i 0\ndiv.i.i\npopz.i\n";
    DeclareScripts({"holds_and_fails", "fails"});
    AddScript("holds_and_fails", std::string("push.v self.text\npush.v self.text\n") + kDivideByZero + "popz.v\npopz.v\nexit.i");
    AddScript("fails", std::string(kDivideByZero) + "exit.i");
    LoadScripts();
    const char* bodies[] = {
        "push.v self.text\npushi 0\npush.v local.a[]\npopz.v\npopz.v",           // below an element read
        "push.v self.text\nconv.v.s\npush.v self.text\npush.i 1\npush.i 0\ndiv.i.i\npopz.i\npopz.v\npopz.s",
        "push.v self.text\ncall.i holds_and_fails 0\npopz.v\npopz.v",            // in the call left, and below it
        "push.v self.text\npush.v self.text\ncall.i fails 0\npopz.v\npopz.v\npopz.v",
    };
    for (bool caught : {true, false}) {
        for (const char* body : bodies) {
            RValue text;
            RValue_InitString(&text, "held");
            m_self->AddValue("text", &text, 0);
            RValue_Free(&text);
            if (caught) {
                RValue result = RunListing(TryCatch(body));
                EXPECT_EQ(result.Kind(), VALUE_OBJECT) << body;
                RValue_Free(&result);
            }
            else {
                EXPECT_FALSE(ErrorOf(body).empty()) << body;
            }
            EXPECT_EQ(m_self->FindVarSlotByName("text")->str->refCount, 1) << body << (caught ? " caught" : "");
        }
    }
}

// The instances of object 5 for the with-statements below, in their list order.
std::vector<ZZObjectBase*> g_withInstances;

void SetHeldText(ZZObjectBase* self)
{
    RValue text;
    RValue_InitString(&text, "held");
    self->AddValue("text", &text, 0);
    RValue_Free(&text);
}

// A with-statement's record lies between what the block held before it and what its body holds: an error in the
// body, on any pass over the instances (one more waiting in the record, a list, the last of a pair), drops the
// record and what lies on both sides of it, in the body's call and in the call the error leaves.
TEST_F(BytecodeTry, AnErrorInsideAWithReleasesWhatLiesOnBothSidesOfItsRecord)
{
    const char* kDivideByTag = "push.i 1\npush.v self.tag\nconv.v.i\ndiv.i.i\npopz.i\n";
    DeclareScripts({"divides_by_tag"});
    AddScript("divides_by_tag", std::string(kDivideByTag) + "exit.i");
    LoadScripts();
    Instance_SetTargetWalker([](int32_t target, InstanceTargetVisit visit, void* context) {
        for (ZZObjectBase* instance : g_withInstances) {
            if (target != 5 || !visit(instance, context))
                return;
        }
    });
    m_self->AddReal("tag", 0, 7);
    struct Case {
        int32_t target;
        std::vector<double> tags; // the pass over the instance tagged 0 fails; three or more run from the last
    };
    const Case cases[] = {{-1, {}}, {5, {0, 1}}, {5, {1, 0}}, {5, {1, 1, 0}}, {5, {0, 1, 1}}};
    const std::string failures[] = {kDivideByTag, "call.i divides_by_tag 0\npopz.v\n"};
    for (bool caught : {true, false}) {
        for (const Case& with : cases) {
            for (const std::string& failure : failures) {
                for (double tag : with.tags) {
                    ZZObjectBase* instance = NewTestStruct();
                    instance->AddReal("tag", tag, 7);
                    GC_KeepAlive(instance);
                    g_withInstances.push_back(instance);
                }
                SetHeldText(m_self);
                const std::string body = "push.v self.text\npushi " + std::to_string(with.target) +
                                         "\npushenv done\nbody:\npush.v other.text\n" + failure +
                                         "popz.v\ndone:\npopenv body\npopz.v";
                const std::string where = body + (caught ? " caught" : "") + " over " +
                                          std::to_string(with.tags.size()) + " instances";
                if (caught) {
                    RValue result = RunListing(TryCatch(body.c_str()));
                    EXPECT_EQ(result.Kind(), VALUE_OBJECT) << where;
                    RValue_Free(&result);
                }
                else {
                    EXPECT_EQ(ErrorOf(body), "DoDiv :: Divide by zero") << where;
                }
                EXPECT_EQ(m_self->FindVarSlotByName("text")->str->refCount, 1) << where;
                for (ZZObjectBase* instance : g_withInstances)
                    ObjectContainer_Remove(instance);
                g_withInstances.clear();
            }
        }
    }
}

// A return or an exit that leaves items below its value (a return out of a with-statement or a switch), or a path
// that runs off the block's end holding some, releases them with the call: in the outermost call and in a
// script's, by the quick return forms too.
TEST_F(BytecodeTry, AReturnAnExitOrTheBlocksEndReleasesWhatTheCallStillHolds)
{
    const char* bodies[] = {
        "push.v self.text\npush.d 1\nconv.d.v\nret.v",
        "push.v self.text\nconv.v.s\npush.v self.text\nexit",
        "push.v self.text\npush.d 1\nconv.d.v\npop.v.v local.a\npush.v local.a\nret.v",
        "push.v self.text\npush.d 1\nconv.d.v\npop.v.v local.a\npush.v local.a\npush.d 2\nconv.d.v\nadd.v.v\nret.v",
        "push.v self.text\npush.v self.text\nconv.v.s",
    };
    std::vector<std::string> scripts;
    for (size_t i = 0; i < std::size(bodies); ++i)
        scripts.push_back("holds_" + std::to_string(i));
    DeclareScripts(scripts);
    for (size_t i = 0; i < std::size(bodies); ++i)
        AddScript(scripts[i], bodies[i]);
    LoadScripts();
    for (size_t i = 0; i < std::size(bodies); ++i) {
        for (const std::string& listing : {std::string(bodies[i]), "call.i " + scripts[i] + " 0\nret.v"}) {
            SetHeldText(m_self);
            RValue result = RunListing(listing);
            RValue_Free(&result);
            EXPECT_EQ(m_self->FindVarSlotByName("text")->str->refCount, 1) << listing << " (" << bodies[i] << ")";
        }
    }
}

// An error while errors are suppressed ends its context where it is raised: what the context's calls held goes with
// it, as it goes when the error is thrown.
TEST_F(BytecodeTry, AnErrorThatEndsItsContextWhileErrorsAreSuppressedReleasesWhatTheContextHeld)
{
    const char* kDivideByZero = "push.i 1\npush.i 0\ndiv.i.i\npopz.i\n";
    DeclareScripts({"holds_and_fails"});
    AddScript("holds_and_fails", std::string("push.v self.text\n") + kDivideByZero + "popz.v\nexit.i");
    LoadScripts();
    const std::string bodies[] = {
        std::string("push.v self.text\npush.v self.text\n") + kDivideByZero + "popz.v\npopz.v",
        "push.v self.text\npush.v self.text\npush.d 1\nconv.d.v\nsub.v.v\npopz.v\npopz.v", // and an operand
        "push.v self.text\ncall.i holds_and_fails 0\npopz.v\npopz.v", // in the call it leaves, and below it
        std::string("push.v self.text\npushi -1\npushenv done\nbody:\npush.v other.text\n") + kDivideByZero +
            "popz.v\ndone:\npopenv body\npopz.v",
    };
    for (const std::string& body : bodies) {
        SetHeldText(m_self);
        const int32_t block = AddBlock("tsl_test", body);
        EXPECT_TRUE(RaisesWhileSuppressed([&] {
            RValue result = Run(block);
            RValue_Free(&result);
        })) << body;
        EXPECT_EQ(m_self->FindVarSlotByName("text")->str->refCount, 1) << body;
    }
}

TEST_F(BytecodeTry, AThrowNothingCatchesIsReported)
{
    EXPECT_EQ(ErrorOf("push.d 5\nconv.d.v\ncall.i @@throw@@ 1\npopz.v\nexit"),
              "Unable to find a handler for exception 5\n");
    EXPECT_EQ(VM_CurrentContext(), nullptr) << "the context left the list";
}

} // namespace

namespace {

// The block's line table: offset 0 at source position 0 (line 1), offset 8 at position 6 (line 2).
const uint32_t kLines[] = {0, 0, 8, 6};
const char kSource[] = "x = 1\ny = 1 div 0";

bool FakeDebugLines(int32_t, const uint32_t** words, int32_t* count, const char** source)
{
    *words = kLines;
    *count = 4;
    *source = kSource;
    return true;
}

TEST_F(BytecodeTry, AnErrorNamesTheBlockAndItsSourceLine)
{
    auto LongMessageOf = [this](const std::string& listing, std::string* script) -> std::string {
        int32_t index = AddBlock("tsl_lines", listing);
        try {
            RValue result = Run(index);
            RValue_Free(&result);
        } catch (const DEDUDEvoruvuvu& e) {
            *script = e.Member("script");
            return e.LongMessage();
        }
        return "";
    };
    std::string script;
    std::string plain = LongMessageOf("push.i 1\npush.i 0\ndiv.i.i\nexit", &script);
    EXPECT_EQ(plain.substr(plain.size() - 13), "at tsl_lines\n") << plain;
    EXPECT_EQ(script, "tsl_lines");
    Code_SetDebugLookup(FakeDebugLines);
    std::string lined = LongMessageOf("push.i 1\npush.i 0\ndiv.i.i\nexit", &script);
    Code_SetDebugLookup(nullptr);
    EXPECT_NE(lined.find("DoDiv :: Divide by zero\n at tsl_lines (line 2) - y = 1 div 0\n"), std::string::npos)
        << lined;
}

} // namespace
