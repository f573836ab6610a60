#include "kit/Kit.h"
#include <gtest/gtest.h>
TEST(KitBuild, Links) { EXPECT_EQ(spAtlas_create("", 0, "", nullptr), nullptr); }
