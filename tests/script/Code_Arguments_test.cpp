/*
 * Checks that an argument block holds its own copies, pads them with undefined up to the minimum
 * and gives them back when freed.
 */
#include "script/Code_Arguments.h"

#include "core/RValue.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

namespace {

TEST(ScriptArgs, TheBlockCopiesTheGivenValuesAndFillsUpToTheMinimumWithUndefined)
{
    RValue text;
    RValue_InitString(&text, "kept");
    RValue number = Number(4);
    RValue* given[] = {&text, &number};
    ScriptArgBlock block;
    ScriptArgs_Init(&block, 2, 4, given);
    ASSERT_EQ(block.count, 4);
    EXPECT_EQ(Text(block.args[0]), "kept");
    // The copy shares the string record, so its count rises from 1 to 2 until the block is freed.
    EXPECT_EQ(text.str->refCount, 2);
    ASSERT_EQ(block.args[1]->Kind(), VALUE_NUMBER);
    EXPECT_EQ(block.args[1]->val, 4);
    EXPECT_EQ(block.args[3]->Kind(), VALUE_UNDEFINED);
    *block.args[1] += 1;
    EXPECT_EQ(number.val, 4) << "the block holds copies";
    ScriptArgs_Free(&block);
    EXPECT_EQ(text.str->refCount, 1);
    EXPECT_EQ(block.args, nullptr);

    ScriptArgs_Init(&block, 2, 1, given);
    EXPECT_EQ(block.count, 2) << "more arguments than the minimum are all kept";
    ScriptArgs_Free(&block);
    RValue_Free(&text);
}

} // namespace
