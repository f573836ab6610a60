/*
 * Collects file names in a zip object and saves them as one archive in the background. zip_save
 * starts an asynchronous load per entry; SourceLoaded takes the bytes, and its last call hands
 * them to Build on a job worker, which makes the archive in memory. WriteArchive then requests the
 * save on the main thread, and ArchiveWritten ends it through FinishSave. These steps carry a key
 * instead of the object's address and look the object up in g_saves, since it may be freed in
 * between. Once m_status is -1 it stays so until the closing event.
 */
#include "data/ZZZipFile.h"

#include "core/Console.h"
#include "core/GC.h"
#include "core/JobManager.h"
#include "core/Runtime_Error.h"
#include "data/AsyncBuffer.h"
#include "data/Buffer_Manager.h"
#include "data/CDS_Map.h"
#include "script/Builtin_Args.h"
#include "script/Code_Function.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

constexpr size_t kReadPiece = 65536;
// Sources and the archive are named as scripts name any file: without the folder of a buffer group.
constexpr const char* kNoFolder = "";
// The largest int32_t, because WriteArchive hands the size to Buffer_Create as one.
constexpr size_t kLargestArchive = 0x7FFFFFFF;

// The saves under way by key. The table has its own lock: a zip object may be freed on the collector's thread.
struct ZipSaves {
    std::mutex lock;
    std::unordered_map<int64_t, ZZZipFile*> running;
    // Keys count up from 1, so an m_saveKey of 0 can mean that no save is running.
    int64_t nextKey = 1;
};

ZipSaves g_saves;

void* UserValue(const ZZZipFile* zip)
{
    return reinterpret_cast<void*>(intptr_t(zip->m_saveKey));
}

// Null once the save has ended or its object was destroyed. The lock is released on return, so
// using the pointer relies on StartSave keeping a saving object alive.
ZZZipFile* Saving(void* user)
{
    std::lock_guard<std::mutex> lock(g_saves.lock);
    auto found = g_saves.running.find(int64_t(intptr_t(user)));
    return found == g_saves.running.end() ? nullptr : found->second;
}

// The end of a save: its event, and the object may be collected again.
void FinishSave(ZZZipFile* zip)
{
    Async_PostMapEvent(DsMap_CreateFromPairs(2, "id", double(zip->m_requestId), nullptr, "status",
                                             double(zip->m_status), nullptr),
                       ASYNC_SAVE_LOAD);
    {
        std::lock_guard<std::mutex> lock(g_saves.lock);
        g_saves.running.erase(zip->m_saveKey);
    }
    zip->m_saveKey = 0;
    zip->m_saving = false;
    // Last, because the collector may take the object from here on and the lines above still write
    // to it.
    ObjectContainer_Remove(zip);
}

// --- the build, on a job worker: it owns copies of what it needs, the object may be gone when it ends

struct ZipBuild {
    int64_t key;
    std::string outputPath;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> entries;
    std::vector<uint8_t> archive;
    bool failed = false;
};

// The archive of the entries, in memory; false after the console line when it could not be made.
bool BuildArchive(ZipBuild* build)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = target ? zip_open_from_source(target, ZIP_TRUNCATE, &error) : nullptr;
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(target);
        g_ReleaseConsole.Output("Couldn't start creation of zip: %s\n", build->outputPath.c_str());
        return false;
    }
    // The archive holds one reference to the target and drops it in zip_close or zip_discard; this
    // second one keeps the written bytes readable afterwards.
    zip_source_keep(target);
    bool added = true;
    for (const auto& [name, bytes] : build->entries) {
        // libzip reads these bytes at zip_close and not here, and the final 0 leaves them owned by
        // the vector, so build->entries has to stay unchanged until then.
        zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        // A source belongs to the archive once zip_file_add succeeds and must be freed here when
        // it fails. A name already in the archive fails too, as ZIP_FL_OVERWRITE is not given, and
        // one such entry makes the whole build fail.
        if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(source);
            added = false;
        }
    }
    // A failed zip_close leaves the archive open, so it has to be discarded before the target is
    // released.
    if (zip_close(archive) < 0) {
        zip_discard(archive);
        zip_source_free(target);
        g_ReleaseConsole.Output("Couldn't finish creation of zip: %s\n", build->outputPath.c_str());
        return false;
    }
    // The written archive's size is known only once its bytes are read.
    bool read = zip_source_open(target) == 0;
    // Each turn grows the vector by a piece and trims it to what was read. An archive of 70000
    // bytes gives 65536, then 4464, then 0, which ends the loop at size 70000; a negative count or
    // a size over kLargestArchive clears read.
    for (zip_int64_t piece = 1; read && piece > 0;) {
        const size_t done = build->archive.size();
        build->archive.resize(done + kReadPiece);
        piece = zip_source_read(target, build->archive.data() + done, kReadPiece);
        build->archive.resize(done + size_t(std::max<zip_int64_t>(piece, 0)));
        read = piece >= 0 && build->archive.size() <= kLargestArchive;
    }
    zip_source_close(target);
    zip_source_free(target);
    return added && read;
}

int32_t ArchiveWritten(HTTP_REQ_CONTEXT* context, void* user, int32_t*)
{
    ZZZipFile* zip = Saving(user);
    if (!zip)
        return 0;
    if (static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(context)->m_fileStatus == 0) {
        g_ReleaseConsole.Output("Couldn't write file: %s\n", zip->m_outputPath.c_str());
        zip->m_status = -1;
    }
    FinishSave(zip);
    return 0;
}

// Main thread: the built archive goes to an asynchronous save (which copies its bytes).
void WriteArchive(void* user)
{
    auto* build = static_cast<ZipBuild*>(user);
    ZZZipFile* zip = Saving(reinterpret_cast<void*>(intptr_t(build->key)));
    if (zip && build->failed)
        zip->m_status = -1;
    if (zip && !build->failed) {
        const int32_t buffer = Buffer_Create(int32_t(build->archive.size()), BUFFER_FIXED, 1);
        if (IBuffer* target = Buffer_Get(buffer)) {
            std::memcpy(target->m_data, build->archive.data(), build->archive.size());
            target->m_usedSize = target->m_size;
        }
        const int32_t id = AsyncBuffer_RequestSave(buffer, zip->m_outputPath.c_str(), 0, -1, ArchiveWritten,
                                                   UserValue(zip), false, kNoFolder);
        Buffer_Delete(buffer);
        // From here ArchiveWritten ends the save; clearing zip keeps the code below from calling
        // FinishSave as well.
        if (id >= 0)
            zip = nullptr;
        else
            zip->m_status = -1;
    }
    if (zip)
        FinishSave(zip);
    delete build;
}

void Build(void* user)
{
    auto* build = static_cast<ZipBuild*>(user);
    build->failed = !BuildArchive(build);
    // The source bytes are not needed after zip_close, so they are released before the archive
    // waits for the main thread.
    build->entries.clear();
    JobManager* jobs = JobManager_Get();
    if (!jobs || jobs->AddJob(WriteArchive, nullptr, build, -1, nullptr, 0, true) < 0) {
        g_ReleaseConsole.Output("Unable to start job to write zip file %s\n", build->outputPath.c_str());
        delete build;
    }
}

// Main thread, once per entry: its bytes are taken out of its buffer; after the last one the build starts.
int32_t SourceLoaded(HTTP_REQ_CONTEXT* context, void* user, int32_t*)
{
    auto* request = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(context);
    const int32_t buffer = request->m_pNodes ? request->m_pNodes->bufferId : -1;
    AsyncBuffer_ReleaseHold(buffer);
    ZZZipFile* zip = Saving(user);
    ZipEntry* entry = nullptr;
    for (size_t i = 0; zip && buffer >= 0 && i < zip->m_entries.size(); ++i) {
        if (zip->m_entries[i].bufferId == buffer)
            entry = &zip->m_entries[i];
    }
    const IBuffer* loaded = Buffer_Get(buffer);
    if (!zip) {
        g_ReleaseConsole.Output("Couldn't load file <unknown> to add to zip\n");
    } else if (request->m_fileStatus == 0) {
        g_ReleaseConsole.Output("Couldn't load file: %s to add to zip: %s\n", entry ? entry->source.c_str() : "",
                                zip->m_outputPath.c_str());
        zip->m_status = -1;
    } else if (!loaded || !entry) {
        g_ReleaseConsole.Output("Couldn't load file: %s, as buffer %d no longer exists\n",
                                entry ? entry->source.c_str() : "", buffer);
        zip->m_status = -1;
    } else {
        entry->bytes.assign(loaded->m_data, loaded->m_data + loaded->m_usedSize);
    }
    Buffer_Delete(buffer);
    if (entry)
        entry->bufferId = -1;
    // A failure does not end the save early: the other loads still have to arrive, so that one
    // event is posted at the end. With three sources and the second failing, the count goes 3, 2,
    // 1, 0, and the last call skips the build and goes to FinishSave with status -1.
    if (!zip || --zip->m_pendingLoads > 0)
        return 0;
    if (zip->m_status == 0) {
        auto* build = new ZipBuild{zip->m_saveKey, zip->m_outputPath, {}, {}, false};
        // Names are copied and bytes moved: the object keeps its entry list for another zip_save,
        // which loads the sources again.
        for (ZipEntry& e : zip->m_entries)
            build->entries.emplace_back(e.name, std::move(e.bytes));
        JobManager* jobs = JobManager_Get();
        if (jobs && jobs->AddJob(Build, nullptr, build, -1, nullptr, 0, false) >= 0)
            return 0;
        delete build;
        zip->m_status = -1;
    }
    FinishSave(zip);
    return 0;
}

// --- the built-ins

ZZZipFile* ZipArg(RValue* args, int n)
{
    const RValue& value = args[n];
    if (value.Kind() == VALUE_OBJECT && value.obj && value.obj->m_kind == OBJECT_KIND_ZIP)
        return static_cast<ZZZipFile*>(value.obj);
    return nullptr;
}

bool IsString(const RValue& value)
{
    return value.Kind() == VALUE_STRING;
}

void F_Create(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    int32_t level = argc > 0 ? ZZGI32(args, 0) : 0;
    // No argument means 0, and a level outside 0 to 9 is replaced, so 12 also becomes 0.
    if (level < 0 || level > 9) {
        g_ReleaseConsole.Output("zip_create() - compression level must be between 0 and 9 but specified value was %d "
                                "- reverting to default\n",
                                level);
        level = 0;
    }
    RValue_InitObject(&result, new ZZZipFile(level));
}

void F_AddFile(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    RValue_InitReal(&result, -1);
    if (argc < 3) {
        Runtime_Error("zip_add_file() - wrong number of arguments passed to function");
        return;
    }
    ZZZipFile* zip = ZipArg(args, 0);
    // The order of the tests matters: zip->m_saving is read only once zip is known not to be null.
    const char* message = !zip              ? "zip_add_file() - first argument should be zip file object"
                          : !IsString(args[1]) ? "zip_add_file() - second argument should be path to destination "
                                                 "location in zip file"
                          : !IsString(args[2]) ? "zip_add_file() - third argument should be path to source file"
                          : zip->m_saving      ? "zip_add_file() - can't add new file as specified zip file is "
                                                 "currently being saved"
                                               : nullptr;
    if (message) {
        Runtime_Error("%s", message);
        return;
    }
    // The source is only named here, so a file that can't be loaded shows up during zip_save.
    // Entries are refused during a save because SourceLoaded still walks the list.
    ZipEntry entry;
    entry.name = ZZGS(args, 1);
    entry.source = ZZGS(args, 2);
    entry.extra = argc > 3 ? ZZGI32(args, 3) : 0;
    zip->m_entries.push_back(std::move(entry));
    RValue_InitReal(&result, 0);
}

// Starts the load of every source; the id of the first load that started, -1 (no event) when none did.
int32_t StartSave(ZZZipFile* zip, const char* outputPath)
{
    zip->m_status = 0;
    zip->m_outputPath = outputPath;
    zip->m_saving = true;
    GC_KeepAlive(zip);
    {
        // The key must be registered before the first request, since UserValue passes it on and
        // SourceLoaded looks it up.
        std::lock_guard<std::mutex> lock(g_saves.lock);
        zip->m_saveKey = g_saves.nextKey++;
        g_saves.running[zip->m_saveKey] = zip;
    }
    // Starts at the full count and drops for each load that can't start, leaving the number of
    // callbacks to wait for: four entries with one refused request leave 3.
    zip->m_pendingLoads = int32_t(zip->m_entries.size());
    bool started = false;
    for (ZipEntry& entry : zip->m_entries) {
        entry.bytes.clear();
        entry.bufferId = Buffer_Create(0, BUFFER_GROW, 1);
        const int32_t id = AsyncBuffer_RequestLoad(entry.bufferId, entry.source.c_str(), 0, -1, SourceLoaded,
                                                   UserValue(zip), false, kNoFolder);
        if (id < 0) {
            --zip->m_pendingLoads;
            Buffer_Delete(entry.bufferId);
            entry.bufferId = -1;
        } else if (!started) {
            zip->m_requestId = id;
            started = true;
        }
    }
    // With an empty entry list, or when no load started, no callback will come, so the
    // registration is undone here as in FinishSave but without an event.
    if (started)
        return zip->m_requestId;
    {
        std::lock_guard<std::mutex> lock(g_saves.lock);
        g_saves.running.erase(zip->m_saveKey);
    }
    zip->m_saveKey = 0;
    zip->m_saving = false;
    ObjectContainer_Remove(zip);
    return -1;
}

void F_Save(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    RValue_InitReal(&result, -1);
    ZZZipFile* zip = argc == 2 ? ZipArg(args, 0) : nullptr;
    const char* message =
        Buffer_GroupIsOpen() ? "zip_save() not supported within buffer_async_group_begin()/buffer_async_group_end() "
                               "block"
        : argc != 2          ? "zip_save() - wrong number of arguments passed to function"
        : !zip               ? "zip_save() - first argument should be zip file object"
        : !IsString(args[1]) ? "zip_save() - second argument should be output path"
        : zip->m_saving      ? "zip_save() - can't trigger save as a save of the specified zip file is currently in "
                               "progress"
                             : nullptr;
    if (message) {
        Runtime_Error("%s", message);
        return;
    }
    RValue_InitReal(&result, StartSave(zip, ZZGS(args, 1)));
}

const BuiltinFunction kRows[] = {
    {"zip_create", F_Create, -1},
    {"zip_add_file", F_AddFile, 3},
    {"zip_save", F_Save, 2},
};

} // namespace

ZZZipFile::ZZZipFile(int32_t level) : ZZObjectBase(0, VALUE_UNSET), m_level(level)
{
    Register(OBJECT_KIND_ZIP);
}

// The entries' buffers exist only while a save runs, and a saving object is kept alive: it is freed with its
// game, whose buffers go with it.
ZZZipFile::~ZZZipFile()
{
    // FreeOnGCThread can bring this onto the collector's thread while the main thread uses the
    // table, hence the lock. A key of 0 has no entry to erase.
    std::lock_guard<std::mutex> lock(g_saves.lock);
    if (m_saveKey != 0)
        g_saves.running.erase(m_saveKey);
}

void ZZZipFile::Free(bool)
{
    // The base class does its part first; after the delete no member may be touched.
    ZZObjectBase::Free(false);
    delete this;
}

void ZZZipFile::FreeOnGCThread(bool, GCHandOver* handOver)
{
    ZZObjectBase::FreeOnGCThread(false, handOver);
    delete this;
}

void Zip_RegisterBuiltins()
{
    for (const BuiltinFunction& row : kRows)
        Function_Add(row.name, row.handler, row.argc, 0);
}
