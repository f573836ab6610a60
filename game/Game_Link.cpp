#include "Game_Link.h"

#include "Game_Functions.h"
#include "Game_Names.h"
#include "Tsl.h"
#include "script/Code_Main.h"

namespace {

// The size of the game's data as it shipped; the runner reads it only when the data is inside the program.
constexpr uint32_t kShippedDataSize = 59183016;

ScriptStackFrame* g_stackTraceHead = nullptr;

} // namespace

// Variable records start unbound (-1), function records at 0; the loader writes both at every load.
namespace vars {
#define TSL_VARIABLE(n, name) TSLNameRecord name{#name, -1};
#include "link/VariableNames.inc"
#undef TSL_VARIABLE
} // namespace vars

namespace fns {
#define TSL_FUNCTION(n, text, ident) TSLNameRecord ident{text, 0};
#include "link/FunctionNames.inc"
#undef TSL_FUNCTION
} // namespace fns

namespace {

TSLNameRecord* const g_variableTable[] = {
#define TSL_VARIABLE(n, name) &vars::name,
#include "link/VariableNames.inc"
#undef TSL_VARIABLE
    nullptr};

TSLNameRecord* const g_functionTable[] = {
#define TSL_FUNCTION(n, text, ident) &fns::ident,
#include "link/FunctionNames.inc"
#undef TSL_FUNCTION
    nullptr};

// A row's own record: named as its function (the symbol with "@" as "_40_"), 100000 plus the row until bound.
namespace rows {
#define TSL_ROW(n, symbol, function) TSLNameRecord function{#function, 100000 + n};
#include "link/ScriptTable.inc"
#undef TSL_ROW
} // namespace rows

const TSLScriptTableEntry g_scriptTable[] = {
#define TSL_ROW(n, symbol, function) {symbol, reinterpret_cast<TSLEntryFunction>(&::function), &rows::function},
#include "link/ScriptTable.inc"
#undef TSL_ROW
};

static_assert(sizeof(g_variableTable) / sizeof(g_variableTable[0]) == 477 + 1);
static_assert(sizeof(g_functionTable) / sizeof(g_functionTable[0]) == 230 + 1);
static_assert(sizeof(g_scriptTable) / sizeof(g_scriptTable[0]) == kGameScriptCount);

} // namespace

void LinkCompiledGame(CompiledGameDescriptor* record)
{
    record->embeddedData = nullptr;
    record->embeddedSize = kShippedDataSize;
    record->globalCount = kGameVariableNameCount;
    record->instanceCount = kGameVariableNameCount;
    record->scriptCount = kGameScriptCount;
    record->variables = g_variableTable;
    record->functions = g_functionTable;
    record->scripts = g_scriptTable;
    record->stackTraceHead = &g_stackTraceHead;
    Tsl_ForgetDirectRows();
}

const char* Game_RowSymbol(int row)
{
    return g_scriptTable[row].name;
}

const TSLNameRecord& Game_RowRecord(int row)
{
    return *g_scriptTable[row].record;
}
