#include "Game_Strings.h"

#include "core/RValue.h"

namespace {

const char* const kTexts[] = {
#define TSL_STRING(n, symbol, text) text,
#include "link/Strings.inc"
#undef TSL_STRING
};
constexpr int kCount = int(sizeof(kTexts) / sizeof(kTexts[0]));
static_assert(kCount == 178);

struct GameStrings {
    RValue values[kCount];

    GameStrings()
    {
        for (int i = 0; i < kCount; ++i)
            RValue_SetConstString(&values[i], kTexts[i]);
    }
    ~GameStrings()
    {
        for (RValue& value : values)
            RValue_Free(&value);
    }
};

} // namespace

const RValue& Game_String(int n)
{
    // Made on first use rather than at static initialisation, so the memory manager is there to hold the records.
    static GameStrings strings;
    return strings.values[n];
}
