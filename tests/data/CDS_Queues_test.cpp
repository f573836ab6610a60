// Stacks, queues and priority queues: order, growth, queue compaction, priority ties and removal.
#include "data/CDS_Priority.h"
#include "data/CDS_Queue.h"
#include "data/CDS_Stack.h"

#include "DsTest.h"

namespace {

// Runs the stack, queue and priority-queue functions by name through Call and Number, then reads
// the CDS objects behind the ids for what the functions do not show: capacity, head and tail
// indexes, slot order. Make returns the reference that goes first in the later calls on that
// structure. Each copy is checked after its source was cleared, so the two must not share their
// entries.
class DsQueues : public DsTest {};

TEST_F(DsQueues, StackPushesInArgumentOrderAndGrowsBySixteen)
{
    const RValue* ref = Make("ds_stack_create");
    CDS_Stack* stack = g_DsTables.stacks.Get(Id(*ref));
    Call("ds_stack_push", {ref});
    // A push with no values succeeds and takes no memory; the array is first made when a value
    // arrives.
    EXPECT_EQ(stack->m_capacity, 0);
    Call("ds_stack_push", {ref, Num(1), Num(2), Num(3)});
    EXPECT_EQ(stack->m_capacity, 16);
    EXPECT_EQ(Number("ds_stack_top", {ref}), 3);
    for (double expected : {3, 2, 1})
        EXPECT_EQ(Number("ds_stack_pop", {ref}), expected);
    EXPECT_EQ(Call("ds_stack_pop", {ref}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Call("ds_stack_top", {ref}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Number("ds_stack_empty", {ref}), 1);
    for (int i = 0; i < 17; ++i)
        Call("ds_stack_push", {ref, Num(i)});
    // The 17th value does not fit in 16 slots, so the capacity goes on to 32.
    EXPECT_EQ(stack->m_capacity, 32);

    const RValue* copy = Make("ds_stack_create");
    Call("ds_stack_copy", {copy, ref});
    Call("ds_stack_clear", {ref});
    EXPECT_EQ(Number("ds_stack_size", {ref}), 0);
    // Clearing a stack also takes its capacity back to 0, while the copy keeps its 17 values with
    // 16 on top.
    EXPECT_EQ(stack->m_capacity, 0);
    EXPECT_EQ(Number("ds_stack_size", {copy}), 17);
    EXPECT_EQ(Number("ds_stack_pop", {copy}), 16);
}

TEST_F(DsQueues, TheTwentyFirstOfFortyDequeuesCompactsTheQueue)
{
    const RValue* ref = Make("ds_queue_create");
    CDS_Queue* queue = g_DsTables.queues.Get(Id(*ref));
    for (int i = 0; i < 40; ++i)
        Call("ds_queue_enqueue", {ref, Num(i)});
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(Number("ds_queue_head", {ref}), i);
        // The function answers the last value, 39 throughout, while m_tail is the index one past
        // it.
        EXPECT_EQ(Number("ds_queue_tail", {ref}), 39);
        EXPECT_EQ(Number("ds_queue_size", {ref}), 40 - i);
        EXPECT_EQ(Number("ds_queue_dequeue", {ref}), i);
        if (i == 19) {
            EXPECT_EQ(queue->m_head, 20); // 20 is above 16, but 40 / 2 is not below it
            EXPECT_EQ(queue->m_tail, 40);
        }
        // After the 21st dequeue the head would stand at 21, above both 16 and 40 / 2, so the 19
        // values left move to the front: head 0, tail 40 - 21 = 19. The remaining rounds show that
        // none was lost or reordered.
        if (i == 20) {
            EXPECT_EQ(queue->m_head, 0);
            EXPECT_EQ(queue->m_tail, 19);
        }
    }
    EXPECT_EQ(Call("ds_queue_dequeue", {ref}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Call("ds_queue_tail", {ref}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Number("ds_queue_empty", {ref}), 1);
}

TEST_F(DsQueues, AClearedQueueGrowsAgainFromItsKeptArray)
{
    const RValue* ref = Make("ds_queue_create");
    Call("ds_queue_enqueue", {ref, Str("a"), Str("b")});
    const RValue* copy = Make("ds_queue_create");
    Call("ds_queue_copy", {copy, ref});
    Call("ds_queue_clear", {ref});
    EXPECT_EQ(Number("ds_queue_size", {ref}), 0);
    // The new value must come out as the head, which holds only if the clear forgot "a" and "b".
    Call("ds_queue_enqueue", {ref, Str("c")});
    EXPECT_EQ(Show(Call("ds_queue_head", {ref})), "'c'");
    EXPECT_EQ(Show(Call("ds_queue_dequeue", {copy})), "'a'");
    EXPECT_EQ(Show(Call("ds_queue_tail", {copy})), "'b'");
}

TEST_F(DsQueues, PriorityTiesGoToTheLowestIndexAndRemovalMovesTheLastEntry)
{
    const RValue* ref = Make("ds_priority_create");
    Call("ds_priority_add", {ref, Str("a"), Num(5)});
    Call("ds_priority_add", {ref, Str("b"), Num(5)});
    Call("ds_priority_add", {ref, Str("c"), Num(1)});
    // "a" and "b" both have 5; "a" sits at index 0 and wins.
    EXPECT_EQ(Show(Call("ds_priority_find_max", {ref})), "'a'");
    EXPECT_EQ(Show(Call("ds_priority_find_min", {ref})), "'c'");
    Call("ds_priority_delete_value", {ref, Str("a")});
    CDS_Priority* queue = g_DsTables.priorities.Get(Id(*ref));
    // "a" left slot 0 and the last entry, "c", filled it. The order is now "c", "b", so later ties
    // go by slot and not by age.
    EXPECT_EQ(Show(queue->m_pValues[0]), "'c'");
    EXPECT_EQ(Show(Call("ds_priority_find_max", {ref})), "'b'");
    Call("ds_priority_change_priority", {ref, Str("c"), Num(9)});
    // Changing the priority of a value that is not there adds nothing: an entry with 99 would
    // otherwise come out of the delete_max below instead of "c" with 9.
    Call("ds_priority_change_priority", {ref, Str("absent"), Num(99)});
    EXPECT_EQ(Show(Call("ds_priority_delete_max", {ref})), "'c'");
    EXPECT_EQ(Number("ds_priority_find_priority", {ref, Str("b")}), 5);
    EXPECT_EQ(Call("ds_priority_find_priority", {ref, Str("c")}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Show(Call("ds_priority_delete_min", {ref})), "'b'");
    // On an empty queue the two deletes answer 0, while find_min answers undefined.
    EXPECT_EQ(Number("ds_priority_delete_min", {ref}), 0);
    EXPECT_EQ(Number("ds_priority_delete_max", {ref}), 0);
    EXPECT_EQ(Call("ds_priority_find_min", {ref}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Number("ds_priority_empty", {ref}), 1);
}

TEST_F(DsQueues, PriorityValuesMatchWithThePrecision)
{
    const RValue* ref = Make("ds_priority_create");
    Call("ds_priority_add", {ref, Num(1.0), Num(7)});
    // 1.005 is 0.005 away from 1.0: too far for the precision in force here, close enough once it
    // is 0.01.
    EXPECT_EQ(Call("ds_priority_find_priority", {ref, Num(1.005)}).Kind(), VALUE_UNDEFINED);
    Call("ds_set_precision", {Num(0.01)});
    EXPECT_EQ(Number("ds_priority_find_priority", {ref, Num(1.005)}), 7);
    // A priority that cannot be compared counts as the minimum, never as the maximum.
    Call("ds_priority_add", {ref, Str("nan"), Num(std::nan(""))});
    EXPECT_EQ(Show(Call("ds_priority_find_min", {ref})), "'nan'");
    EXPECT_EQ(Number("ds_priority_find_max", {ref}), 1);

    const RValue* copy = Make("ds_priority_create");
    Call("ds_priority_copy", {copy, ref});
    Call("ds_priority_clear", {ref});
    EXPECT_EQ(Number("ds_priority_size", {ref}), 0);
    EXPECT_EQ(Number("ds_priority_size", {copy}), 2);
}

} // namespace
