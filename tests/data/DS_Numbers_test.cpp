// Lists and grids of plain numbers whose numbers cannot become values for want of memory: a call that needs values
// raises the memory manager's error and does nothing, the numbers stay as they were, and the process goes on. Run in
// a child whose address space is held just above what it has mapped, with errors shown rather than thrown (as
// before a game's names are loaded), so that the raise returns to the call.
#include "data/CDS_Grid.h"
#include "data/CDS_List.h"

#include "DsTest.h"
#include "script/Script_Error.h"
#include "support/ChildProcess.h"
#include "support/ConsoleCapture.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

// Room for the small allocations of a call and its report, far below what the structures' values take.
constexpr rlim_t kHeadroom = rlim_t(16) << 20;

// The soft address-space limit becomes what the process has mapped plus `more`; false when it cannot be read or set.
bool HoldAddressSpace(rlim_t more)
{
    FILE* statm = std::fopen("/proc/self/statm", "r");
    unsigned long long pages = 0;
    const bool read = statm && std::fscanf(statm, "%llu", &pages) == 1;
    if (statm)
        std::fclose(statm);
    rlimit limit{};
    if (!read || getrlimit(RLIMIT_AS, &limit) != 0)
        return false;
    limit.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + more;
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

// The C heap keeps blocks earlier tests gave back, and one of them could serve the values without the limit having a
// say: blocks of that size are taken (and kept) until the heap has none left. Bounded, as the limit stops it anyway.
void TakeFreeBlocksOf(uint64_t bytes)
{
    for (int i = 0; i < 64; ++i) {
        void* volatile taken = std::malloc(size_t(bytes)); // volatile: a compiler may drop an unused allocation
        if (!taken)
            return;
    }
}

void ReleaseAddressSpace()
{
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_AS, &limit);
}

class DsNumbersWithoutMemory : public DsTest {
protected:
    struct NeedsValues {
        const char* call;
        std::function<void()> run;
    };

    // In a child: each call, with the address space held, raises the report of the values' `bytes` and leaves the
    // structure as `kept` checks it; then, with memory back, the first call goes through without an error.
    void ExpectEachRefused(const std::vector<NeedsValues>& calls, uint64_t bytes, const std::function<void()>& kept)
    {
        const std::string report = "Memory allocation failed: Attempting to allocate " + std::to_string(bytes) + " bytes";
        const std::string ran = RunInChild([&] {
            Error_SetVariableNamesLoaded(false);
            if (!HoldAddressSpace(kHeadroom))
                _exit(kChildCannotRun);
            TakeFreeBlocksOf(bytes);
            for (const NeedsValues& c : calls) {
                Error_ClearAborting();
                ConsoleCapture console;
                c.run();
                EXPECT_NE(console.Text().find(report), std::string::npos) << c.call << ": " << console.Text();
                kept();
            }
            ReleaseAddressSpace();
            ConsoleCapture console;
            calls.front().run();
            EXPECT_EQ(console.Errors(), "");
        });
        if (ran == "cannot run")
            GTEST_SKIP() << "the address-space limit cannot be set here";
        EXPECT_EQ(ran, "passed");
    }
};

TEST_F(DsNumbersWithoutMemory, AGridKeepsItsNumbersWhenACallCannotHaveValues)
{
    if (kSanitized)
        GTEST_SKIP() << "the sanitizers' allocator ends the process when memory is refused";
    constexpr int32_t kSide = 2048;
    const RValue* grid = Make("ds_grid_create", {Num(kSide), Num(kSide)});
    const RValue* strings = Make("ds_grid_create", {Num(2), Num(2)});
    Call("ds_grid_set", {strings, Num(0), Num(0), Str("b")});
    Call("ds_grid_set", {grid, Num(0), Num(0), Num(1)});
    Call("ds_grid_set", {grid, Num(0), Num(1), Num(3)});
    Call("ds_grid_set", {grid, Num(kSide - 1), Num(kSide - 1), Num(2)});
    CDS_Grid* cells = g_DsTables.grids.Get(Id(*grid));
    const std::vector<NeedsValues> calls = {
        {"ds_grid_set", [&] { Call("ds_grid_set", {grid, Num(0), Num(0), Str("a")}); }},
        {"ds_grid_add", [&] { Call("ds_grid_add", {grid, Num(0), Num(0), Str("a")}); }},
        {"ds_grid_set_region", [&] { Call("ds_grid_set_region", {grid, Num(0), Num(0), Num(1), Num(1), Str("a")}); }},
        {"ds_grid_clear", [&] { Call("ds_grid_clear", {grid, Str("a")}); }},
        {"ds_grid_set_grid_region",
         [&] {
             Call("ds_grid_set_grid_region", {grid, strings, Num(0), Num(0), Num(1), Num(1), Num(0), Num(0)});
         }},
        {"ds_grid_sort", [&] { Call("ds_grid_sort", {grid, Num(0), Num(1)}); }},
    };
    ExpectEachRefused(calls, uint64_t(kSide) * kSide * sizeof(RValue), [&] {
        EXPECT_FALSE(cells->m_holdsValues);
        EXPECT_EQ(Number("ds_grid_get", {grid, Num(0), Num(0)}), 1);
        EXPECT_EQ(Number("ds_grid_get", {grid, Num(0), Num(1)}), 3);
        EXPECT_EQ(Number("ds_grid_get_sum", {grid, Num(0), Num(0), Num(kSide - 1), Num(kSide - 1)}), 6);
    });
}

TEST_F(DsNumbersWithoutMemory, AListKeepsItsNumbersWhenACallCannotHaveValues)
{
    if (kSanitized)
        GTEST_SKIP() << "the sanitizers' allocator ends the process when memory is refused";
    constexpr int32_t kCount = 1 << 22;
    const RValue* list = Make("ds_list_create");
    const RValue* strings = Make("ds_list_create");
    Call("ds_list_add", {strings, Str("b")});
    const std::string text = Text(Call("ds_list_write", {strings}));
    Call("ds_list_set", {list, Num(kCount - 1), Num(2)});
    Call("ds_list_set", {list, Num(0), Num(1)});
    CDS_List* elements = g_DsTables.lists.Get(Id(*list));
    const std::vector<NeedsValues> calls = {
        {"ds_list_add", [&] { Call("ds_list_add", {list, Str("a")}); }},
        {"ds_list_insert", [&] { Call("ds_list_insert", {list, Num(0), Str("a")}); }},
        {"ds_list_replace", [&] { Call("ds_list_replace", {list, Num(0), Str("a")}); }},
        {"ds_list_set", [&] { Call("ds_list_set", {list, Num(0), Str("a")}); }},
        {"ds_list_mark_as_map", [&] { EXPECT_EQ(Number("ds_list_mark_as_map", {list, Num(0)}), -1); }},
        {"ds_list_sort", [&] { Call("ds_list_sort", {list, Num(1)}); }},
        {"ds_list_copy", [&] { Call("ds_list_copy", {list, strings}); }},
        {"ds_list_read", [&] { Call("ds_list_read", {list, Str(text.c_str())}); }},
    };
    ExpectEachRefused(calls, uint64_t(elements->m_capacity) * sizeof(RValue), [&] {
        EXPECT_FALSE(elements->m_holdsValues);
        EXPECT_EQ(Number("ds_list_size", {list}), kCount);
        EXPECT_EQ(Number("ds_list_find_value", {list, Num(0)}), 1);
        EXPECT_EQ(Number("ds_list_find_value", {list, Num(kCount - 1)}), 2);
    });
}

} // namespace
