#include "script/Builtin_Order.h"

void BuiltinHandlers_Add(BuiltinHandlerMap* known, const BuiltinFunction* rows, size_t count)
{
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
        if (handler)
            Function_Add(row.name, handler, row.argc, 0);
    }
}
