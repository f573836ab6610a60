/*
 * Turns buffer save and load calls into queued requests whose file work is done later, when the
 * poll runs. A save copies the buffer's bytes at the moment of the request; a load puts a hold on
 * the buffer and fills it when the file is read. While a group is open, script calls add nodes to
 * its pending list, and ending the group turns that list into one request with one id. The request
 * owns its nodes, and its default result step builds the map for the script and gives the load
 * holds back.
 */
#include "data/AsyncBuffer.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/Runtime_Error.h"
#include "data/Buffer_Manager.h"
#include "data/CDS_Map.h"
#include "data/LoadSave.h"
#include "script/Builtin_Args.h"
#include "script/Code_Function.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Declared ahead because code higher up uses them: the constructor installs the first two, and
// RequestLoad takes a hold and issues. The unnamed namespace blocks further down reopen this same
// namespace, so the definitions there match.
void AsyncSaveLoad_Perform(HTTP_REQ_CONTEXT* context);
int32_t AsyncSaveLoad_BuildResult(HTTP_REQ_CONTEXT* context, void* userValue, int32_t* mapId);
void AsyncBuffer_TakeHold(int32_t bufferId);

int32_t AsyncBuffer_Issue(bool isSave, AsyncSaveLoadNode* nodes, const char* groupName, AsyncProcessCallback process,
                          void* userValue, bool clearPending);

// Folder used when a caller passes a null group name. An empty name is different: it means no
// folder at all.
constexpr const char* kDefaultGroup = "default";

// A singly linked list of nodes in request order.
struct NodeList {
    AsyncSaveLoadNode* head = nullptr;
    AsyncSaveLoadNode* tail = nullptr;

    bool Empty() const { return head == nullptr; }
    // The first node becomes head; later ones hang on tail->next. The node's own next is not
    // touched, so it must arrive null and belong to no other list.
    void Append(AsyncSaveLoadNode* node)
    {
        (tail ? tail->next : head) = node;
        tail = node;
    }
    // The nodes, the list left empty.
    AsyncSaveLoadNode* Take()
    {
        AsyncSaveLoadNode* nodes = head;
        // Both ends must go: with a stale tail, the next Append would write into a node that now
        // belongs to someone else.
        head = tail = nullptr;
        return nodes;
    }
};

// What buffer_async_group_option stores. Nothing on this platform reads them but "accountindex", which a group's
// end resets, and "temprloc", which goes to the write allow-list at once.
struct GroupOptions {
    std::string subtitle;
    std::string slotTitle;
    std::string ps4TitleId, ps4Fingerprint, ps5TitleId, ps5Fingerprint;
    bool showDialog = false;
    bool ps5NoSpaceDialog = false;
    bool ps5RetrySaveWhenNoSpace = false;
    int32_t savePadIndex = 0;
    int32_t saveSlotSize = 0;
    int32_t vitaOutOfSpaceMessage = 0;
    int32_t accountIndex = -1;
    int32_t psCreateBackup = 0;
};

// The one group being collected. At most one of saves and loads holds nodes, because each request
// function refuses while the other list has any. The options outlive a group, except accountIndex.
struct GroupState {
    bool open = false;
    std::string name;
    NodeList saves;
    NodeList loads;
    GroupOptions options;
};

GroupState g_group;

void FreeNodes(AsyncSaveLoadNode* nodes)
{
    while (AsyncSaveLoadNode* node = nodes) {
        // The link is read before the node is deleted.
        nodes = node->next;
        MemoryManager::Free(node->fileName);
        MemoryManager::Free(node->data);
        delete node;
    }
}

int32_t CountNodes(const AsyncSaveLoadNode* nodes)
{
    int32_t count = 0;
    for (; nodes; nodes = nodes->next)
        ++count;
    return count;
}

// The name is duplicated, so the caller's string need not outlive the call; FreeNodes gives the
// copy back. data is left for the caller to fill, which only a save does.
AsyncSaveLoadNode* NewNode(int32_t bufferId, const char* fileName, int32_t offset, int32_t size, void* userValue)
{
    auto* node = new AsyncSaveLoadNode;
    node->bufferId = bufferId;
    node->fileName = MemoryManager::StrDup(fileName ? fileName : "");
    node->offset = offset;
    node->size = size;
    node->userValue = userValue;
    return node;
}

// The context joins the queue while it is built: the lock keeps the poll from seeing it half made.
int32_t Queue(bool isSave, AsyncSaveLoadNode* nodes, const char* groupName, AsyncProcessCallback process,
              void* userValue)
{
    HttpMutexScope lock;
    auto* context = new ASYNC_SAVE_LOAD_REQ_CONTEXT(isSave, nodes, groupName, process, userValue);
    // The id is read while the lock is still held; the scope ends after the return value is made.
    return context->m_id;
}

// "/x", "\x", "C:/x", "C:\x" and "\\?\x" name a file wherever the group folder is.
bool IsAbsoluteName(const char* name)
{
    // The length test comes first so that name[2] is a real character. "C:x" has no slash after
    // the colon, so it counts as relative and goes into the group folder.
    const bool drive = std::strlen(name) > 2 && name[1] == ':' && (name[2] == '/' || name[2] == '\\');
    return drive || name[0] == '/' || name[0] == '\\' || std::strncmp(name, "\\\\?\\", 4) == 0;
}

// With group "default", "a.sav" becomes "default/a.sav", while "C:/a.sav" stays as it is.
std::string GroupFileName(const ASYNC_SAVE_LOAD_REQ_CONTEXT* context, const char* fileName)
{
    if (context->m_noFolder || IsAbsoluteName(fileName))
        return fileName;
    return std::string(context->m_pGroupName) + "/" + fileName;
}

bool SaveNode(const ASYNC_SAVE_LOAD_REQ_CONTEXT* context, const AsyncSaveLoadNode* node)
{
    // The size was clamped to zero or more when the save was requested, so the unsigned cast keeps
    // its value.
    return LoadSave_WriteSaveFile(GroupFileName(context, node->fileName).c_str(), node->data, uint32_t(node->size));
}

// The name's file from the save area when it is there, else from the bundle.
uint8_t* ReadEitherPlace(const char* name, uint32_t* size)
{
    // Once the save area has the file, the bundle is not tried, even if that read yields nothing.
    if (LoadSave_SaveFileExists(name))
        return LoadSave_ReadSaveFile(name, size);
    return LoadSave_ReadBundleFile(name, size);
}

// The file in the group folder, else the file name alone; a buffer that no longer exists is passed over.
bool LoadNode(const ASYNC_SAVE_LOAD_REQ_CONTEXT* context, const AsyncSaveLoadNode* node)
{
    const std::string inGroup = GroupFileName(context, node->fileName);
    uint32_t length = 0;
    uint8_t* bytes = ReadEitherPlace(inGroup.c_str(), &length);
    // For "a.dat" in group "default" the order is "default/a.dat" in the save area, then in the
    // bundle, then "a.dat" in both. When no folder was added the two names are equal and a second
    // try would only repeat the first.
    if (!bytes && inGroup != node->fileName)
        bytes = ReadEitherPlace(node->fileName, &length);
    if (!bytes)
        return false;
    // The buffer is looked up again by index because the request may run long after it was made.
    // If it is gone, the bytes are dropped and the load still counts as done.
    if (IBuffer* buffer = Buffer_Get(node->bufferId))
        IBuffer_CopyMemory(buffer, bytes, int32_t(length), 0, node->size, node->offset, true, false, false);
    MemoryManager::Free(bytes);
    return true;
}

// One hold per node: a buffer named by two nodes was held twice and is given back twice.
void ReleaseHolds(const AsyncSaveLoadNode* nodes)
{
    for (; nodes; nodes = nodes->next)
        AsyncBuffer_ReleaseHold(nodes->bufferId);
}

// A refused load group: its holds go back and its nodes are freed before the error is raised.
bool RefuseMixedLoad(AsyncSaveLoadNode* nodes)
{
    const int32_t count = CountNodes(nodes);
    bool fromBundle = false;
    for (const AsyncSaveLoadNode* node = nodes; node; node = node->next) {
        g_ReleaseConsole.Output("LOAD: checking file %s\n", node->fileName);
        // One hit is enough, so the lookup stops after it while the names are still logged. The
        // second number in the summary line is therefore 0 or 1, not a real count.
        fromBundle = fromBundle || LoadSave_FileExists(node->fileName);
    }
    g_ReleaseConsole.Output("LOAD: numFiles %d, numBundleFiles %d\n", count, fromBundle ? 1 : 0);
    if (!fromBundle)
        return false;
    ReleaseHolds(nodes);
    FreeNodes(nodes);
    Runtime_Error("Do not mix buffer loads from bundle and savedata in one group.");
    return true;
}

void ResultNumber(RValue& result, double number)
{
    // The old value is released first, which lets a built-in set a default result and overwrite it
    // later.
    RValue_Free(&result);
    RValue_InitReal(&result, number);
}

int32_t BufferArgument(RValue* args)
{
    return Arg_GetRef(args, 0, REFTYPE_BUFFER, Buffer_Capacity(), nullptr, false, false);
}

// --- the built-ins

void F_SaveAsync(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // Arguments are buffer, file name, offset and size. The result is the request id, or -1 when
    // the save joined an open group or was refused.
    const int32_t id = AsyncBuffer_RequestSave(BufferArgument(args), ZZGS(args, 1), ZZGI32(args, 2),
                                               ZZGI32(args, 3), nullptr, nullptr, true, nullptr);
    ResultNumber(result, id);
}

void F_LoadAsync(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const int32_t id = AsyncBuffer_RequestLoad(BufferArgument(args), ZZGS(args, 1), ZZGI32(args, 2),
                                               ZZGI32(args, 3), nullptr, nullptr, true, nullptr);
    ResultNumber(result, id);
}

void F_GroupBegin(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (g_group.open) {
        Runtime_Error("only one buffer group at a time");
        return;
    }
    const char* name = ZZGS(args, 0);
    // The name becomes a folder in front of each relative file name, so separators are refused. An
    // empty name passes and gives a request without a folder.
    if (std::strpbrk(name, " \t\r\n\\/")) {
        Runtime_Error("Group name should not contain whitespace or slash characters.");
        return;
    }
    g_group.open = true;
    g_group.name = name;
}

// The group closes before its request is issued, so a refused load group does not stay open.
void F_GroupEnd(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    // Set before the checks, so each early return leaves -1.
    ResultNumber(result, -1);
    if (!g_group.open) {
        Runtime_Error("no matching buffer_group_begin");
        return;
    }
    if (g_group.loads.Empty() && g_group.saves.Empty()) {
        Runtime_Error("no content in group to save");
        return;
    }
    // Both lists being empty was ruled out above, so no loads means there are saves.
    const bool isSave = g_group.loads.Empty();
    AsyncSaveLoadNode* nodes = isSave ? g_group.saves.Take() : g_group.loads.Take();
    // Copied because the group's name is cleared before the request is made; the context then
    // duplicates it again for itself.
    const std::string name = g_group.name;
    g_group.open = false;
    g_group.name.clear();
    g_group.options.accountIndex = -1;
    // Saves go straight to the queue; only loads need the check against mixing bundle and save
    // files.
    const int32_t id = isSave ? Queue(true, nodes, name.c_str(), nullptr, nullptr)
                              : AsyncBuffer_Issue(false, nodes, name.c_str(), nullptr, nullptr, true);
    ResultNumber(result, id);
}

// --- buffer_async_group_option: the option's store and the result it gives

// The value is argument 1 of the built-in.
using OptionStore = void (*)(GroupOptions& options, RValue* args);

// One option: its exact, case-sensitive name, the function that stores the value, and the number
// the script gets back.
struct OptionRow {
    const char* name;
    OptionStore store;
    int32_t result;
};

// The field is a template argument, so each table row is a plain function pointer. A new option of
// a known kind needs only a field and a row.
template <std::string GroupOptions::*Field>
void StoreText(GroupOptions& options, RValue* args)
{
    options.*Field = ZZGS(args, 1);
}

template <bool GroupOptions::*Field>
void StoreBool(GroupOptions& options, RValue* args)
{
    options.*Field = ZZGB(args, 1);
}

// Reads the argument as an integer and tests it against zero, where StoreBool uses the boolean
// conversion.
template <bool GroupOptions::*Field>
void StoreNonZero(GroupOptions& options, RValue* args)
{
    options.*Field = ZZGI32(args, 1) != 0;
}

template <int32_t GroupOptions::*Field>
void StoreInt(GroupOptions& options, RValue* args)
{
    options.*Field = ZZGI32(args, 1);
}

void StoreTempLocation(GroupOptions&, RValue* args)
{
    FileAllowList_Add(&g_FileWriteAllowList, ZZGS(args, 1), true);
}

const OptionRow kOptions[] = {
    {"subtitle", StoreText<&GroupOptions::subtitle>, 1},
    {"ps4_titleid", StoreText<&GroupOptions::ps4TitleId>, 1},
    {"ps4_fingerprint", StoreText<&GroupOptions::ps4Fingerprint>, 1},
    {"ps5_titleid", StoreText<&GroupOptions::ps5TitleId>, 1},
    {"ps5_fingerprint", StoreText<&GroupOptions::ps5Fingerprint>, 1},
    {"slottitle", StoreText<&GroupOptions::slotTitle>, 1},
    {"showdialog", StoreBool<&GroupOptions::showDialog>, 1},
    {"temprloc", StoreTempLocation, 0},
    {"savepadindex", StoreInt<&GroupOptions::savePadIndex>, 0},
    {"saveslotsize", StoreInt<&GroupOptions::saveSlotSize>, 0},
    {"vita_outofspace_msg", StoreInt<&GroupOptions::vitaOutOfSpaceMessage>, 0},
    {"accountindex", StoreInt<&GroupOptions::accountIndex>, 0},
    {"ps_create_backup", StoreInt<&GroupOptions::psCreateBackup>, 0},
    {"ps5_nospace_dialog", StoreNonZero<&GroupOptions::ps5NoSpaceDialog>, 0},
    {"ps5_retrysavewhennospace", StoreNonZero<&GroupOptions::ps5RetrySaveWhenNoSpace>, 0},
};

void F_GroupOption(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // Stays the answer for an unknown option. No open group is required: values set beforehand are
    // kept for later.
    ResultNumber(result, 0);
    const char* option = ZZGS(args, 0);
    for (const OptionRow& row : kOptions) {
        if (std::strcmp(row.name, option) == 0) {
            row.store(g_group.options, args);
            ResultNumber(result, row.result);
            return;
        }
    }
    g_ReleaseConsole.Output("unknown option %s passed to F_BUFFER_Async_Group_Option\n", option);
}

const BuiltinFunction kRows[] = {
    {"buffer_save_async", F_SaveAsync, 4},
    {"buffer_load_async", F_LoadAsync, 4},
    {"buffer_async_group_begin", F_GroupBegin, 1},
    {"buffer_async_group_end", F_GroupEnd, 0},
    {"buffer_async_group_option", F_GroupOption, 2},
};

} // namespace

// --- the context

ASYNC_SAVE_LOAD_REQ_CONTEXT::ASYNC_SAVE_LOAD_REQ_CONTEXT(bool isSave, AsyncSaveLoadNode* nodes, const char* groupName,
                                                         AsyncProcessCallback process, void* userValue)
    : HTTP_REQ_CONTEXT(nullptr, 0, process ? process : AsyncSaveLoad_BuildResult, nullptr, userValue, true)
{
    m_pNodes = nodes;
    m_pGroupName = MemoryManager::StrDup(groupName ? groupName : "");
    m_isSave = isSave;
    m_noFolder = m_pGroupName[0] == '\0';
    m_poll = AsyncSaveLoad_Perform;
}

ASYNC_SAVE_LOAD_REQ_CONTEXT::~ASYNC_SAVE_LOAD_REQ_CONTEXT()
{
    FreeNodes(m_pNodes);
    MemoryManager::Free(m_pGroupName);
}

// --- requests

int32_t AsyncBuffer_RequestSave(int32_t bufferId, const char* fileName, int32_t offset, int32_t size,
                                AsyncProcessCallback process, void* userValue, bool mayGroup, const char* groupName)
{
    // Only calls that may join the group are checked; one with mayGroup false is independent of
    // the pending lists.
    if (mayGroup && !g_group.loads.Empty()) {
        Runtime_Error("mixing async save and loads in the same group");
        return -1;
    }
    const IBuffer* buffer = Buffer_Get(bufferId);
    if (!buffer) {
        Runtime_Error("Illegal Buffer Index %d", bufferId);
        return -1;
    }
    const int32_t used = std::max(buffer->m_usedSize, 0);
    const int32_t from = std::clamp(offset, 0, used);
    // Cuts the range to the used bytes. With 10 used, offset 4 and size 20, 4 + 20 exceeds 10, so
    // 6 bytes are saved; size -1 also gives 6. The sum is made in 64 bits so that a huge size
    // cannot overflow it.
    const int32_t count = size < 0 || int64_t(from) + size > used ? used - from : size;
    AsyncSaveLoadNode* node = NewNode(bufferId, fileName, from, count, userValue);
    // The bytes are copied now, so later changes to the buffer do not reach the file and a save
    // needs no hold. The extra byte keeps the request above zero when there is nothing to save.
    node->data = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(count) + 1, __FILE__, __LINE__, false));
    if (count > 0 && buffer->m_data)
        std::memcpy(node->data, buffer->m_data + from, size_t(count));
    // A grouped node gets no id of its own, and process and groupName are not used: the group's
    // end supplies the name and the default result.
    if (mayGroup && g_group.open) {
        g_group.saves.Append(node);
        return -1;
    }
    return Queue(true, node, groupName ? groupName : kDefaultGroup, process, userValue);
}

int32_t AsyncBuffer_RequestLoad(int32_t bufferId, const char* fileName, int32_t offset, int32_t size,
                                AsyncProcessCallback process, void* userValue, bool mayGroup, const char* groupName)
{
    if (mayGroup && !g_group.saves.Empty()) {
        Runtime_Error("mixing async save and loads in the same group");
        return -1;
    }
    if (!Buffer_Get(bufferId)) {
        Runtime_Error("Illegal Buffer Index %d", bufferId);
        return -1;
    }
    // Taken before the request can reach the queue, so the hold is in place when the poll sees it.
    // Offset and size are stored unclamped, since the file's length is not known yet.
    AsyncBuffer_TakeHold(bufferId);
    AsyncSaveLoadNode* node = NewNode(bufferId, fileName, offset, size, userValue);
    if (mayGroup && g_group.open) {
        g_group.loads.Append(node);
        return -1;
    }
    return AsyncBuffer_Issue(false, node, groupName ? groupName : kDefaultGroup, process, userValue, mayGroup);
}

namespace {

// Queues a request of the nodes (taken over) and returns its id. clearPending empties the group's pending lists
// first. A load of several files of which one is in the bundle is refused: its holds are given back, the nodes
// freed, "Do not mix buffer loads from bundle and savedata in one group." raised, -1.
int32_t AsyncBuffer_Issue(bool isSave, AsyncSaveLoadNode* nodes, const char* groupName, AsyncProcessCallback process,
                          void* userValue, bool clearPending)
{
    // Take only unlinks nodes and does not free them, so wanted nodes must be out of the lists
    // first. Both callers that pass true arrive with empty lists. A load with mayGroup false
    // passes false and leaves an open group's nodes alone.
    if (clearPending) {
        g_group.saves.Take();
        g_group.loads.Take();
    }
    if (!isSave) {
        // Only a load of two or more files is checked; a single file may come from the bundle.
        if (nodes && nodes->next) {
            if (RefuseMixedLoad(nodes))
                return -1;
        } else {
            g_ReleaseConsole.Output("LOAD: numFiles %d, numBundleFiles %d\n", CountNodes(nodes), 0);
        }
    }
    return Queue(isSave, nodes, groupName, process, userValue);
}

} // namespace

// --- the work and the result

namespace {

// The work of a request, once: every file is written or read; a file that cannot be written or found sets the
// status to 0. Then the request is finished.
void AsyncSaveLoad_Perform(HTTP_REQ_CONTEXT* base)
{
    auto* context = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(base);
    // A finished request is left alone, so a repeated poll does not do the file work twice.
    if (context->m_status != ASYNC_STATUS_PENDING)
        return;
    for (const AsyncSaveLoadNode* node = context->m_pNodes; node; node = node->next) {
        // A failure does not stop the loop: the remaining files are still handled, and one failed
        // file is enough to make the whole request's status 0.
        const bool done = context->m_isSave ? SaveNode(context, node) : LoadNode(context, node);
        if (!done)
            context->m_fileStatus = 0;
    }
    context->m_status = ASYNC_STATUS_FINISHED;
}

// The default result: a load gives its holds back; the map {"id", "status", "error"}; the subtype 72.
int32_t AsyncSaveLoad_BuildResult(HTTP_REQ_CONTEXT* base, void*, int32_t* mapId)
{
    auto* context = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(base);
    // Saves took no hold, so only loads give one back. This must happen while the context still
    // has its nodes.
    if (!context->m_isSave)
        ReleaseHolds(context->m_pNodes);
    *mapId = DsMap_CreateFromPairs(3, "id", double(context->m_id), nullptr, "status", double(context->m_fileStatus),
                                   nullptr, "error", 0.0, nullptr);
    return ASYNC_SAVE_LOAD;
}

} // namespace

bool Buffer_GroupIsOpen()
{
    return g_group.open;
}

namespace {

void AsyncBuffer_TakeHold(int32_t bufferId)
{
    if (IBuffer* buffer = Buffer_Get(bufferId))
        ++buffer->m_inUseCount;
}

} // namespace

// The counterpart of AsyncBuffer_TakeHold. A bad index or a vanished buffer is logged and
// otherwise ignored, so it can be called after the buffer is gone.
void AsyncBuffer_ReleaseHold(int32_t bufferId)
{
    if (bufferId < 0 || bufferId >= Buffer_Capacity()) {
        g_ReleaseConsole.Output("Attempting to dec buffer ref count on buffer with invalid index %d\n", bufferId);
        return;
    }
    IBuffer* buffer = Buffer_Get(bufferId);
    if (!buffer) {
        g_ReleaseConsole.Output("Attempting to dec buffer ref count on buffer that doesn't exist index: %d\n",
                                bufferId);
        return;
    }
    // A count below zero is logged but not put back to zero.
    if (--buffer->m_inUseCount < 0)
        g_ReleaseConsole.Output("Decrementing buffer ref count to less than zero\n");
}

void AsyncBuffer_RegisterBuiltins()
{
    for (const BuiltinFunction& row : kRows)
        Function_Replace(row.name, row.handler);
}

void AsyncBuffer_FreeAll()
{
    // The pending nodes are freed before the state is replaced, because assigning a new GroupState
    // would only overwrite the pointers. Requests already queued own their nodes and are not
    // touched.
    FreeNodes(g_group.saves.Take());
    FreeNodes(g_group.loads.Take());
    g_group = GroupState{};
}
