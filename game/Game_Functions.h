// The game's compiled functions, one per row of the script table, declared with the signature their symbol asks
// for: object events, creation code and the like take (self, other); scripts, methods, constructors and file-level
// code take the script signature and return their result.
#pragma once

#include <cstring>

class ZZObjectBase;
struct RValue;

template <bool Script>
struct TslSignature {
    using type = void(ZZObjectBase* self, ZZObjectBase* other);
};
template <>
struct TslSignature<true> {
    using type = RValue*(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, RValue** args);
};

constexpr bool Tsl_StartsWith(const char* text, const char* prefix)
{
    for (; *prefix; ++text, ++prefix)
        if (*text != *prefix)
            return false;
    return true;
}

// The runner's rule for a row's signature.
constexpr bool Tsl_IsScriptSymbol(const char* symbol)
{
    return Tsl_StartsWith(symbol, "tsl_Script") || Tsl_StartsWith(symbol, "tsl_GlobalScript");
}

#define TSL_ROW(n, symbol, function) extern TslSignature<Tsl_IsScriptSymbol(symbol)>::type function;
#include "link/ScriptTable.inc"
#undef TSL_ROW
