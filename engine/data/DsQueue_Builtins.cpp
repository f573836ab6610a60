// The ds_queue_* built-ins.
#include "data/CDS_Queue.h"
#include "data/DS_KindBuiltins.h"

namespace {

using Queue = DsKindBuiltins<CDS_Queue, &DsTables::queues, REFTYPE_DS_QUEUE>;

// The queue writes the removed value straight into result; when Queue::Arg gives null, result
// stays as it came in.
void F_QueueDequeue(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CDS_Queue* queue = Queue::Arg(args))
        queue->Dequeue(&result);
}

void F_QueueHead(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CDS_Queue* queue = Queue::Arg(args))
        queue->Head(&result);
}

void F_QueueTail(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CDS_Queue* queue = Queue::Arg(args))
        queue->Tail(&result);
}

// The two rows with -1 accept a varying number of arguments: enqueue passes the Enqueue method to
// AppendEach as a template argument, and read leaves its legacy argument to DS_LegacyArgument.
const BuiltinFunction kRows[] = {
    {"ds_queue_create", Queue::Create, 0},
    {"ds_queue_destroy", Queue::Destroy, 1},
    {"ds_queue_clear", Queue::Clear, 1},
    {"ds_queue_copy", Queue::Copy, 2},
    {"ds_queue_size", Queue::Size, 1},
    {"ds_queue_empty", Queue::Empty, 1},
    {"ds_queue_enqueue", Queue::AppendEach<&CDS_Queue::Enqueue>, -1},
    {"ds_queue_dequeue", F_QueueDequeue, 1},
    {"ds_queue_head", F_QueueHead, 1},
    {"ds_queue_tail", F_QueueTail, 1},
    {"ds_queue_write", Queue::Write, 1},
    {"ds_queue_read", Queue::Read<DS_LegacyArgument>, -1},
};

} // namespace

// kRows sits in an unnamed namespace, so the stack and priority tables can share its name, and
// this function is how it gets registered.
void DsQueue_RegisterBuiltins()
{
    DS_AddRows(kRows);
}
