/*
 * Fills the table of addresses through which extension libraries call back into the runner. Some
 * entries are runner functions as they are; the others are the small adapters here, which supply
 * fixed arguments, reorder parameters, take a lock or check input. A library knows an entry by its
 * position alone, so the order in Extension_FillRunnerInterface and the signature of each function
 * form a binary contract. The message box comes from the hooks, which are set separately.
 */
#include "extensions/Extension_RunnerInterface.h"

#include "assets/Sprite_Dynamic.h"
#include "core/Base64.h"
#include "core/Code_Variable.h"
#include "core/Console.h"
#include "core/GameHeader.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "core/Struct.h"
#include "core/Timing.h"
#include "core/ZZObjectBase.h"
#include "data/Async_Requests.h"
#include "data/Buffer_Manager.h"
#include "data/CDS_List.h"
#include "data/CDS_Map.h"
#include "data/DS_Ids.h"
#include "data/LoadSave.h"
#include "extensions/Extension_Package.h"
#include "net/HTTP_Request.h"
#include "script/Builtin_Args.h"
#include "script/Code_Function.h"
#include "script/Script_Main.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

namespace {

// Zeroed at start, so ShowMessage answers 0 and shows nothing until hooks are set.
ExtensionRunnerHooks g_hooks{};
// Entry 54: a flag libraries read and the runner keeps false.
bool g_falseFlag = false;

// --- printing and errors

// One text formatted into 1024 bytes, on the debug console.
void Debug_ConsolePrintf(const char* format, ...)
{
    // A longer text is cut to 1023 bytes plus the terminator; PrintRelease measures first and
    // prints all of it.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Passed as an argument, not as the format, so a percent sign in the finished text is not
    // interpreted again.
    g_DebugConsole.Output("%s", text);
}

void PrintRelease(const char* format, ...)
{
    va_list args, measure;
    va_start(args, format);
    // An argument list can be walked only once. The copy serves the measuring pass and the
    // original the writing pass.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // A negative length means the format could not be processed; nothing is printed then. The
    // length excludes the terminator, hence the extra byte.
    if (length >= 0) {
        char* text = static_cast<char*>(Code_Alloc(uint64_t(length) + 1));
        std::vsnprintf(text, size_t(length) + 1, format, args);
        g_ReleaseConsole.Output("%s", text);
        Code_Free(text);
    }
    va_end(args);
}

void RaiseError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Runtime_ErrorV(format, args);
    va_end(args);
}

int32_t ShowMessage(const char* text)
{
    return g_hooks.messageBox ? g_hooks.messageBox(text) : 0;
}

void* Realloc(void* block, uint64_t size)
{
    return Code_ReAlloc(block, size);
}

// The copy belongs to the library, which must release it through the Code_Free entry because it
// comes from Code_Alloc. Null in gives null out.
char* DuplicateText(const char* text)
{
    if (!text)
        return nullptr;
    const size_t length = std::strlen(text) + 1;
    char* copy = static_cast<char*>(Code_Alloc(length));
    std::memcpy(copy, text, length);
    return copy;
}

// --- values

double ToReal(const RValue* value)
{
    return value->Kind() == VALUE_NUMBER ? value->val : RValue_ToReal(value);
}

int32_t HashValue(const RValue* value)
{
    // A hash with its top bit set comes out negative: 0xFFFFFFFF becomes -1.
    return int32_t(RValue_Hash32(value));
}

bool SetSlot(RValue* target, const RValue* value, ZZObjectBase* self, int32_t index)
{
    return RValue_SetToSlot(target, value, self, index);
}

int32_t ValueKind(const RValue* value)
{
    return int32_t(value->Kind());
}

void FreeValue(RValue* value)
{
    RValue_FreePayload(value);
    // Clearing the fields leaves no pointer to the released payload behind, so the library can
    // fill the value again.
    value->v64 = 0;
    value->flags = 0;
    value->kind = VALUE_UNDEFINED;
}

void SetRealArray(RValue* value, int32_t count, const double* numbers)
{
    Array_FromReals(value, 0);
    // With a count of 0 or less, numbers is never read and may be null.
    for (int32_t i = 0; i < count; ++i) {
        RValue number;
        RValue_InitReal(&number, numbers[i]);
        Array_AppendValue(value, &number);
    }
}

// -1 tells a value that is no array from an empty array, which gives 0.
int32_t RValue_ArrayLength(const RValue* value)
{
    return value->Kind() == VALUE_ARRAY && value->arr ? value->arr->length : -1;
}

// --- scripts, time, locks

void HttpGet(const char* url, AsyncProcessCallback process, AsyncCleanupCallback cleanup, void* userData)
{
    // The timeout is read for each request, so a changed setting applies from the next one on.
    HTTP_Get(url, process, cleanup, userData, HTTP_GetConnectTimeout());
}

void HttpPost(const char* url, const char* body, AsyncProcessCallback process, AsyncCleanupCallback cleanup,
              void* userData)
{
    HTTP_Post(url, body, process, cleanup, userData, HTTP_GetConnectTimeout());
}

void HttpRequest(const char* url, const char* method, const char* headers, const uint8_t* body,
                 AsyncProcessCallback process, AsyncCleanupCallback cleanup, void* userData, int32_t bodyLength)
{
    // The entry takes the body length last, while HTTP_Request wants it right after the body.
    // Swapping the parameters here would break the libraries that call the entry.
    HTTP_Request(url, method, headers, body, bodyLength, process, cleanup, userData, HTTP_GetConnectTimeout(), false);
}

// Made with new, so it has to go back through MutexDestroy and not through the Code_Free entry.
Mutex* MutexCreate(const char* name)
{
    return new Mutex(name);
}

void MutexDestroy(Mutex* mutex)
{
    delete mutex;
}

bool MutexLock(Mutex* mutex)
{
    return mutex->Lock();
}

void MutexUnlock(Mutex* mutex)
{
    mutex->Unlock();
}

// --- maps, lists and buffers

bool BufferCopyOut(int32_t id, void** block, int32_t* size)
{
    // Taken before the lookup and held until return, so finding the buffer and copying from it
    // happen under one lock.
    BufferFrameLock lock;
    IBuffer* buffer = Buffer_Get(id);
    // An unknown id leaves block and size untouched. A known but empty buffer answers true with
    // null and 0. A block that is handed out comes from Code_Alloc and is the library's to free.
    if (!buffer)
        return false;
    *block = nullptr;
    *size = 0;
    if (buffer->m_usedSize > 0 && buffer->m_data) {
        *block = Code_Alloc(uint64_t(buffer->m_usedSize));
        std::memcpy(*block, buffer->m_data, size_t(buffer->m_usedSize));
        *size = buffer->m_usedSize;
    }
    return true;
}

int32_t BufferWrite(int32_t id, int32_t offset, const uint8_t* source, int32_t size, bool grow, bool wrap)
{
    BufferFrameLock lock;
    IBuffer* buffer = Buffer_Get(id);
    // -1 marks an unknown buffer; any other answer is that of IBuffer_CopyMemory.
    if (!buffer)
        return -1;
    return IBuffer_CopyMemory(buffer, source, size, 0, size, offset, grow, wrap, false);
}

void MapAddList(int32_t mapId, const char* key, int32_t listId)
{
    DsMap_AddListByName(mapId, key, listId);
}

void MapAddValue(int32_t mapId, const char* key, const RValue* value)
{
    DsMutexScope lock;
    // A null key skips the lookup and so ends in the same return as an unknown map.
    CDS_Map* map = key ? DsMap_Get(mapId) : nullptr;
    if (!map)
        return;
    RValue name;
    RValue_InitUnset(&name);
    RValue_SetString(&name, key);
    map->Add(&name, value);
    RValue_Free(&name);
}

void MapAddBool(int32_t mapId, const char* key, bool value)
{
    DsMap_AddBool(mapId, key, value);
}

void MapDestroy(int32_t mapId)
{
    DestroyDsMap(mapId, false);
}

// The buffer is read without a test, here and in BufferData, so a library has to check the answer
// of the Buffer_Get entry first.
int32_t BufferPosition(const IBuffer* buffer)
{
    return buffer->m_position;
}

uint8_t* BufferData(const IBuffer* buffer)
{
    return buffer->m_data;
}

// --- files

bool BundlePath(char* out, int32_t size, const char* name)
{
    // Both a status of 0 and a non-empty path are needed. The order matters: out is looked at only
    // once the call has succeeded.
    return LoadSave_BundlePath(out, size, name) == 0 && out[0] != '\0';
}

bool SavePath(char* out, int32_t size, const char* name)
{
    return LoadSave_SavePath(out, size, name) == 0 && out[0] != '\0';
}

// Fits when the encoded text and its terminator do: out size / 4 - 1 groups of 4 at least.
bool Base64Encode(const uint8_t* data, int32_t length, char* out, int32_t outSize)
{
    // 3 bytes need one group: a size of 8 gives 8 / 4 - 1 = 1 and fits, while 7 gives 0 and is
    // refused, although 5 bytes would hold the text. The division rounds down, so the test errs
    // towards refusing.
    if (outSize < 4 || outSize / 4 - 1 < (length + 2) / 3)
        return false;
    Base64_Encode(data, length, out, outSize);
    return true;
}

void AllowDirectory(FileAllowEntry** list, const char* path)
{
    // A path already covered is not added again, so repeated calls do not grow the list. The list
    // goes by address because adding may change its head.
    if (!FileAllowList_HasPrefix(*list, path))
        FileAllowList_Add(list, path, true);
}

void AllowFile(FileAllowEntry** list, const char* path)
{
    // Files are tested with FileAllowList_Allows, directories above with the prefix test.
    if (!FileAllowList_Allows(*list, path))
        FileAllowList_Add(list, path, false);
}

void AllowDirForBundle(const char* path)
{
    AllowDirectory(&g_FileReadAllowList, path);
}

void AllowBundleFile(const char* path)
{
    AllowFile(&g_FileReadAllowList, path);
}

// The save entries work on the write list and the bundle entries on the read list; permission in
// one gives none in the other.
void AllowDirForSave(const char* path)
{
    AllowDirectory(&g_FileWriteAllowList, path);
}

void AllowSaveFile(const char* path)
{
    AllowFile(&g_FileWriteAllowList, path);
}

bool DirAllowedForBundle(const char* path)
{
    return FileAllowList_HasPrefix(g_FileReadAllowList, path);
}

bool SaveFileAllowed(const char* path)
{
    return FileAllowList_Allows(g_FileWriteAllowList, path);
}

// Adds without looking first, unlike AllowDirForBundle and AllowBundleFile, and lets the library
// say whether the path is a directory.
void AllowBundlePath(const char* path, bool directory)
{
    FileAllowList_Add(&g_FileReadAllowList, path, directory);
}

// --- structs

void StructCreate(RValue* value)
{
    ZZObjectBase* object = ZZObjectBase_Alloc(0);
    Struct_InitObject(object);
    RValue_InitObject(value, object);
}

// This and the other StructAdd entries, like StructGetMember, use obj without looking at the kind.
// The target must already hold a struct, such as one made by StructCreate or accepted by
// ArgStruct.
void StructAddBool(RValue* target, const char* name, bool value)
{
    target->obj->AddBool(name, value, 0);
}

void StructAddReal(RValue* target, const char* name, double value)
{
    target->obj->AddReal(name, value, 0);
}

void StructAddInt(RValue* target, const char* name, int32_t value)
{
    target->obj->AddInt(name, value, 0);
}

void StructAddValue(RValue* target, const char* name, const RValue* value)
{
    target->obj->AddValue(name, value, 0);
}

void StructAddText(RValue* target, const char* name, const char* text)
{
    target->obj->AddString(name, text, 0);
}

void StructAddInt64(RValue* target, const char* name, int64_t value)
{
    target->obj->AddInt64(name, value, 0);
}

RValue* StructGetMember(RValue* target, const char* name)
{
    return target->obj->FindVarSlotByName(name);
}

// The names of the struct's variables in slot order, while fewer than *count were written; *count becomes the
// number written and the answer is the number of variables.
int32_t StructGetNames(RValue* target, const char** names, int32_t* count)
{
    const PropertyMap* map = target->obj ? target->obj->m_pVariables : nullptr;
    const int32_t capacity = *count;
    int32_t written = 0, total = 0;
    if (map) {
        for (auto [id, cell] : *map) {
            // Counting goes on after the array is full: with 5 variables and *count 2, two names
            // are written, *count stays 2 and the answer is 5. A library can thus ask with *count
            // 0 to learn the size, and names is not touched.
            if (written < capacity)
                names[written++] = Variable_GetName(id);
            ++total;
        }
    }
    *count = written;
    return total;
}

RValue* ArgStruct(RValue* args, int32_t n)
{
    if (args[n].Kind() == VALUE_OBJECT)
        return &args[n];
    // n counts from 0 and the message from 1. The built-in named is the one running now, so this
    // is meant to be called from inside a library function's own call.
    Runtime_Error("%s argument %d incorrect type (%s) expecting a struct (object)",
                  Function_GetName(Function_CurrentRow()), n + 1, RValue_KindName(&args[n]));
    return nullptr;
}

// --- the packages' options

void OptionValue(RValue* out, const char* package, const char* option)
{
    // An unknown package becomes index -1, which leaves out undefined, the same answer as for an
    // unknown option.
    Extension_GetOptionValue(Extension_FindPackage(package), option, out);
}

// The texts of entries 95 and 99 live until the same entry answers again.
const char* AsArgumentText(RValue* value, std::string* keep)
{
    *keep = ZZGS(value, 0);
    // The text is copied into keep before this release, since the pointer from ZZGS may lead into
    // the value itself.
    RValue_Free(value);
    return keep->c_str();
}

const char* OptionText(const char* package, const char* option)
{
    // Separate from the text in VersionText, so a version query leaves an option's text intact. A
    // second option query overwrites the first one's text, so a library needing both must copy the
    // first.
    static std::string text;
    RValue value;
    RValue_InitUndefined(&value);
    OptionValue(&value, package, option);
    return AsArgumentText(&value, &text);
}

double OptionReal(const char* package, const char* option)
{
    RValue value;
    RValue_InitReal(&value, 0.0);
    OptionValue(&value, package, option);
    // Only numbers and bools count. A text option holding "5" gives 0, as do an undefined value
    // and an unknown option, so 0 does not prove that the option exists.
    const double number = value.Kind() == VALUE_NUMBER || value.Kind() == VALUE_BOOL ? value.val : 0.0;
    RValue_Free(&value);
    return number;
}

const char* VersionText(const char* package)
{
    static std::string text;
    RValue value;
    RValue_InitUndefined(&value);
    Extension_GetVersion(Extension_FindPackage(package), &value);
    return AsArgumentText(&value, &text);
}

uint8_t HeaderFlag16()
{
    // The test is turned into 1 or 0 because bit 16 does not fit the 8-bit result: 0x10000 cut to
    // a byte would be 0.
    return (GameHeader_Get().flags & 0x10000u) != 0 ? 1 : 0;
}

template <typename F>
void* Entry(F* function)
{
    // The type is lost here and the library casts the address back on its own, so a changed
    // signature still compiles and fails only when a library calls it.
    return reinterpret_cast<void*>(function);
}

} // namespace

// The hooks are copied, so the caller's struct need not outlive the call.
void Extension_SetRunnerHooks(const ExtensionRunnerHooks& hooks)
{
    g_hooks = hooks;
}

void Extension_FillRunnerInterface(ZZRunnerInterface* table)
{
    // Positions count from 0 and must not shift: inserting or removing an entry moves all later
    // ones. Entry 54 is the address of a flag, not a function. StructAddInt stands at both 78 and
    // 89, and each position has to stay filled.
    void* const entries[] = {
        Entry(Debug_ConsolePrintf), Entry(PrintRelease), Entry(ShowMessage), Entry(RaiseError),
        Entry(Code_Alloc), Entry(Realloc), Entry(Code_Free), Entry(DuplicateText),
        Entry(ZZGB), Entry(ZZGF), Entry(ZZGR), Entry(ZZGI32),
        Entry(ZZGU32), Entry(Arg_GetInt64), Entry(Arg_GetPtrStrict), Entry(Arg_GetPtr),
        Entry(ZZGS), Entry(RValue_ToBool), Entry(ToReal), Entry(RValue_ToPtr),
        Entry(RValue_ToInt64), Entry(RValue_ToInt32), Entry(HashValue), Entry(SetSlot),
        Entry(RValue_GetFromSlot), Entry(RValue_AssignForExtension), Entry(ValueKind), Entry(FreeValue),
        Entry(RValue_SetString), Entry(SetRealArray), Entry(Script_FindByName), Entry(Script_Execute),
        Entry(Function_Find), Entry(HttpGet), Entry(HttpPost), Entry(HttpRequest),
        Entry(Sprite_AddDownloadComplete), Entry(Sprite_AddDownloadCleanup), Entry(Sprite_CreateDownloadRequest),
        Entry(Timing_GetTimeMicros),
        Entry(Timing_Sleep), Entry(MutexCreate), Entry(MutexDestroy), Entry(MutexLock),
        Entry(MutexUnlock), Entry(Async_PostMapEvent), Entry(Async_PostBufferEvent), Entry(DsMap_CreateFromPairs),
        Entry(DsMap_AddReal), Entry(DsMap_AddString), Entry(DsMap_AddInt64), Entry(BufferCopyOut),
        Entry(BufferWrite), Entry(Buffer_Create), &g_falseFlag, Async_RequestIdCounter(),
        Entry(DsList_CreateId), Entry(MapAddList), Entry(DsList_AddMap), Entry(DsMap_ClearById),
        Entry(DsList_ClearById), Entry(LoadSave_FileExists), Entry(BundlePath), Entry(LoadSave_SaveFileExists),
        Entry(SavePath), Entry(Base64Encode), Entry(DsList_AddInt64), Entry(AllowDirForBundle),
        Entry(AllowBundleFile), Entry(AllowDirForSave), Entry(AllowSaveFile), Entry(RValue_KindName),
        Entry(MapAddBool), Entry(MapAddValue), Entry(MapDestroy), Entry(StructCreate),
        Entry(StructAddBool), Entry(StructAddReal), Entry(StructAddInt), Entry(StructAddValue),
        Entry(StructAddText), Entry(DirAllowedForBundle), Entry(SaveFileAllowed), Entry(AllowBundlePath),
        Entry(Directory_Exists), Entry(Buffer_Get), Entry(BufferPosition), Entry(BufferData),
        Entry(GetSavePrePend), Entry(StructAddInt), Entry(StructAddInt64), Entry(StructGetMember),
        Entry(StructGetNames), Entry(ArgStruct), Entry(OptionValue), Entry(OptionText),
        Entry(OptionReal), Entry(HeaderFlag16), Entry(RValue_ArrayLength), Entry(VersionText),
    };
    // Catches a missing or extra entry when compiling, but not two entries swapped.
    static_assert(std::size(entries) == kRunnerInterfaceEntries);
    std::memcpy(table->entries, entries, sizeof entries);
}
