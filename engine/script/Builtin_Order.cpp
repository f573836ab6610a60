/*
 * Registers built-ins in a prescribed order by first capturing the rows that the registrars add,
 * then matching handlers to the ordered names.
 */
#include "script/Builtin_Order.h"

#include <unordered_set>

void BuiltinHandlers_Add(BuiltinHandlerMap* known, const BuiltinFunction* rows, size_t count)
{
    // The map's keys are views, so the names in rows must outlive it.
    for (size_t i = 0; i < count; ++i)
        (*known)[rows[i].name] = rows[i].handler;
}

void Function_AddInOrder(const BuiltinFunction* order, size_t count, const BuiltinHandlerMap& known)
{
    for (size_t i = 0; i < count; ++i) {
        const BuiltinFunction& row = order[i];
        BuiltinHandler handler = row.handler;
        if (!handler) {
            auto found = known.find(row.name);
            handler = found != known.end() ? found->second : nullptr;
        }
        // A skipped name takes no row, so the rows after it move up by one.
        if (handler)
            Function_Add(row.name, handler, row.argc, 0);
    }
}

std::vector<BuiltinFunction> BuiltinRows_Collect(const BuiltinRegistrar* registrars, size_t count)
{
    std::vector<BuiltinFunction> rows;
    Function_CaptureRows(&rows);
    for (size_t i = 0; i < count; ++i)
        registrars[i]();
    // Capturing must end before rows leaves this function, or later additions would still be
    // directed to it.
    Function_CaptureRows(nullptr);
    return rows;
}

void Function_AddInOrderThenRest(const BuiltinFunction* order, size_t count, const std::vector<BuiltinFunction>& rows)
{
    BuiltinHandlerMap known;
    BuiltinHandlers_Add(&known, rows.data(), rows.size());
    Function_AddInOrder(order, count, known);
    std::unordered_set<std::string_view> ordered;
    for (size_t i = 0; i < count; ++i)
        ordered.insert(order[i].name);
    for (const BuiltinFunction& row : rows) {
        // Names in the order are left out here even if they got no handler above.
        if (!ordered.count(row.name))
            Function_Add(row.name, row.handler, row.argc, 0);
    }
}
