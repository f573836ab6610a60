#include "objects/CInstance.h"

#include "core/RValue.h"
#include "core/StringBuilder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(InstanceText, AnInstancePrintsItsVariablesAsAStructDoes)
{
    auto* instance = new CInstance(0, 0, 100002, 0, false);
    instance->AddInt("hp", 3, 7);
    RValue v;
    RValue_InitObject(&v, instance);
    StringBuilder text;
    text.AppendValue(&v);
    EXPECT_EQ(std::string(text.Text()), "{ hp : 3 }");
}

} // namespace
