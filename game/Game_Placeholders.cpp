// Stand-ins for the rows that later work on the game fills in: each prints its symbol on the release console the
// first time it runs, so a run shows which parts of the game it reached.
#include "Game_Functions.h"
#include "Game_Link.h"
#include "core/Console.h"
#include "core/RValue.h"
#include "script/Code_Main.h"

namespace {

// The flag belongs to the caller: each function made by the macros below has its own static one,
// so the line appears once per row in a process, not once for all rows.
void ReportOnce(bool* reported, int32_t row)
{
    if (*reported)
        return;
    *reported = true;
    // The row indexes the script table without a range check, so the numbers in the list must be
    // rows of that table.
    g_ReleaseConsole.Output("%s runs as a placeholder\n", Game_RowSymbol(row));
}

} // namespace

// The parameters must match the declaration that the row's symbol selects. With the wrong macro
// this would define an overload, and the function the script table points to would stay undefined
// at link time.
#define TSL_PLACEHOLDER_EVENT(n, function)                                                                             \
    void function(ZZObjectBase*, ZZObjectBase*)                                                                        \
    {                                                                                                                  \
        static bool reported = false;                                                                                  \
        ReportOnce(&reported, n);                                                                              \
    }
// A script's caller reads the result, so it is set to undefined on each call, whether or not the
// line was printed.
#define TSL_PLACEHOLDER_SCRIPT(n, function)                                                                            \
    RValue* function(ZZObjectBase*, ZZObjectBase*, RValue* result, int, RValue**)                                      \
    {                                                                                                                  \
        static bool reported = false;                                                                                  \
        ReportOnce(&reported, n);                                                                              \
        RValue_InitUnset(result);                                                                                      \
        result->kind = VALUE_UNDEFINED;                                                                                \
        return result;                                                                                                 \
    }
#include "link/Placeholders.inc"
#undef TSL_PLACEHOLDER_EVENT
#undef TSL_PLACEHOLDER_SCRIPT
