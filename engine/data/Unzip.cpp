#include "data/Unzip.h"

#include "core/Console.h"
#include "core/JobManager.h"
#include "core/MemoryManager.h"
#include "core/Runtime_Error.h"
#include "data/AsyncBuffer.h"
#include "data/Buffer_Manager.h"
#include "data/CDS_Map.h"
#include "data/File_Handles.h"
#include "data/LoadSave.h"
#include "script/Builtin_Args.h"
#include "script/Code_Function.h"

#include <zip.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

int32_t Unzip_StartAsync(const char* archivePath, const char* destination);
int32_t Unzip_Extract(const char* archivePath, const char* destination);

constexpr int32_t kPathBytes = 1024;
constexpr zip_uint64_t kLargestEntry = 0x7FFFFFFF;
constexpr zip_uint64_t kReadPiece = 65536;

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// A part of an entry name that could lead elsewhere: "." and "..", a NUL, a drive letter.
bool IsUnsafePart(std::string_view part)
{
    const bool drive = part.size() >= 2 && std::isalpha(static_cast<unsigned char>(part[0])) && part[1] == ':';
    return part == "." || part == ".." || part.find('\0') != std::string_view::npos || drive;
}

bool IsSafeName(std::string_view name)
{
    if (name.empty() || IsSeparator(name[0]))
        return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !IsSeparator(name[end]))
            ++end;
        if (IsUnsafePart(name.substr(start, end - start)))
            return false;
        start = end + 1;
    }
    return true;
}

// The entry's bytes, read by index; false when it is larger than 0x7FFFFFFF bytes or gives fewer than it claims.
bool ReadEntry(zip_t* archive, zip_uint64_t index, zip_uint64_t size, std::vector<uint8_t>* bytes)
{
    if (size > kLargestEntry)
        return false;
    zip_file_t* entry = zip_fopen_index(archive, index, 0);
    if (!entry)
        return false;
    // The stated size is the archive's claim, which a few bytes can make two gigabytes: the bytes grow as they come.
    bytes->clear();
    zip_uint64_t read = 0;
    while (read < size) {
        bytes->resize(read + std::min(kReadPiece, size - read));
        const zip_int64_t piece = zip_fread(entry, bytes->data() + read, bytes->size() - read);
        if (piece <= 0)
            break;
        read += zip_uint64_t(piece);
    }
    bytes->resize(read);
    zip_fclose(entry);
    return read == size;
}

// Takes the entry of that index and size (above 0) for its target; false when it could not be taken (reported).
using EntryTake = bool (*)(const std::string& target, zip_t* archive, zip_uint64_t index, zip_uint64_t size,
                           void* user);

// What a walk did with the archive's entries.
struct WalkCount {
    int32_t entries = 0;
    int32_t refused = 0; // a name outside the destination
    int32_t failed = 0;  // not read, or not taken
};

// Every entry of the archive's bytes that passes the containment test and holds bytes, to take; false (after the
// console line) when the bytes are no archive.
bool WalkArchive(const uint8_t* bytes, uint32_t size, const char* archiveName, const std::string& destination,
                 EntryTake take, void* user, WalkCount* count)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes, size, 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(source);
        g_DebugConsole.Output("Unable to open %s for decompression\n", archiveName);
        return false;
    }
    const zip_int64_t entries = zip_get_num_entries(archive, 0);
    count->entries = int32_t(std::min<zip_int64_t>(entries, INT32_MAX));
    for (zip_int64_t i = 0; i < entries; ++i) {
        const char* name = zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        const std::string target = destination + "/" + (name ? name : "");
        if (!name || !Zip_IsEntryPathSafe(destination.c_str(), target.c_str())) {
            g_DebugConsole.Output("UNZIP: Suspicious zip entry file will be ignored: %s\n", target.c_str());
            ++count->refused;
            continue;
        }
        zip_stat_t stat;
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
            ++count->failed;
            continue;
        }
        if (stat.size != 0 && !take(target, archive, zip_uint64_t(i), stat.size, user))
            ++count->failed;
    }
    zip_discard(archive);
    return true;
}

void ReportUnread(const std::string& target)
{
    g_DebugConsole.Output("UNZIP: Failed to read compressed file entry %s\n", target.c_str());
}

// The entry goes to its file a piece at a time as it is inflated, whole or not at all: an entry of any size costs
// one piece of memory.
bool WriteNow(const std::string& target, zip_t* archive, zip_uint64_t index, zip_uint64_t size, void*)
{
    zip_file_t* entry = size <= kLargestEntry ? zip_fopen_index(archive, index, 0) : nullptr;
    if (!entry) {
        ReportUnread(target);
        return false;
    }
    LoadSaveFileWriter file;
    bool written = file.Begin(target.c_str());
    std::vector<uint8_t> piece(size_t(std::min(kReadPiece, size)));
    zip_uint64_t read = 0;
    while (written && read < size) {
        const zip_int64_t got = zip_fread(entry, piece.data(), std::min<zip_uint64_t>(piece.size(), size - read));
        if (got <= 0)
            break;
        written = file.Write(piece.data(), size_t(got));
        read += zip_uint64_t(got);
    }
    zip_fclose(entry);
    // An entry that gives fewer bytes than it claims leaves no file.
    if (written && read != size) {
        ReportUnread(target);
        return false;
    }
    if (!file.Commit()) {
        g_DebugConsole.Output("UNZIP: Failed to write compressed file entry :o\n");
        return false;
    }
    return true;
}

// --- the asynchronous form: load, unpack on a worker, write each file, one event

struct UnzipFile {
    std::string target;
    std::vector<uint8_t> bytes;
};

std::atomic<int32_t> g_liveJobs{0};

struct UnzipJob {
    UnzipJob() { ++g_liveJobs; }
    ~UnzipJob() { --g_liveJobs; }
    UnzipJob(const UnzipJob&) = delete;
    UnzipJob& operator=(const UnzipJob&) = delete;

    int64_t key = 0; // its entry in the table
    int32_t requestId = -1;
    std::string archive;
    std::string destination;
    std::vector<uint8_t> archiveBytes;
    std::vector<UnzipFile> files;
    int32_t status = 0;
    int32_t pendingWrites = 0;
};

using JobHandle = std::shared_ptr<UnzipJob>;

// Every extraction from its start to its event, by key; the job system and the requests carry only the key, so a
// job they drop (a game's or the process's end) leaves nothing behind. A worker holds the job while it unpacks;
// the end of a game empties the table, and a job then still on a worker goes when the worker lets go of it. Keys are
// never used twice, so a key that outlived its game finds nothing. The table is reached from workers: "UnzipJobs".
struct UnzipJobs {
    std::mutex lock;
    std::unordered_map<int64_t, JobHandle> running;
    int64_t nextKey = 1;
};

UnzipJobs g_jobs;

void* UserValue(const UnzipJob* job)
{
    return reinterpret_cast<void*>(intptr_t(job->key));
}

JobHandle Running(void* user)
{
    std::lock_guard<std::mutex> held(g_jobs.lock);
    auto found = g_jobs.running.find(int64_t(intptr_t(user)));
    return found == g_jobs.running.end() ? nullptr : found->second;
}

// The event of the request (any thread); the job leaves the table.
void Finish(const JobHandle& job)
{
    Async_PostMapEvent(DsMap_CreateFromPairs(2, "id", double(job->requestId), nullptr, "status", double(job->status),
                                             nullptr),
                       ASYNC_SAVE_LOAD);
    std::lock_guard<std::mutex> held(g_jobs.lock);
    g_jobs.running.erase(job->key);
}

int32_t FileWritten(HTTP_REQ_CONTEXT* context, void* user, int32_t*)
{
    auto* request = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(context);
    JobHandle job = Running(user);
    if (!job)
        return 0;
    if (request->m_fileStatus == 0) {
        g_DebugConsole.Output("Couldn't write file: %s\n", request->m_pNodes ? request->m_pNodes->fileName : "");
        job->status = -1;
    }
    if (--job->pendingWrites == 0)
        Finish(job);
    return 0;
}

// Main thread: one asynchronous save per unpacked file (its bytes are copied by the request).
void WriteFiles(void* user)
{
    JobHandle job = Running(user);
    if (!job)
        return;
    std::vector<UnzipFile> files = std::move(job->files);
    job->pendingWrites = int32_t(files.size()) + 1; // the walk's own hold, given back below
    for (UnzipFile& file : files) {
        const int32_t buffer = Buffer_Create(int32_t(file.bytes.size()), BUFFER_FIXED, 1);
        if (IBuffer* target = Buffer_Get(buffer)) {
            std::memcpy(target->m_data, file.bytes.data(), file.bytes.size());
            target->m_usedSize = target->m_size;
        }
        const int32_t id =
            AsyncBuffer_RequestSave(buffer, file.target.c_str(), 0, -1, FileWritten, UserValue(job.get()), false, "");
        Buffer_Delete(buffer);
        if (id < 0) {
            job->status = -1;
            --job->pendingWrites;
        }
    }
    if (--job->pendingWrites == 0)
        Finish(job);
}

bool TakeFile(const std::string& target, zip_t* archive, zip_uint64_t index, zip_uint64_t size, void* user)
{
    std::vector<uint8_t> bytes;
    if (!ReadEntry(archive, index, size, &bytes)) {
        ReportUnread(target);
        return false;
    }
    static_cast<UnzipJob*>(user)->files.push_back({target, std::move(bytes)});
    return true;
}

// A job worker: the archive unpacked into memory; the writes go back to the main thread.
void Extract(void* user)
{
    JobHandle job = Running(user);
    if (!job)
        return;
    WalkCount count;
    if (!WalkArchive(job->archiveBytes.data(), uint32_t(job->archiveBytes.size()), job->archive.c_str(),
                     job->destination, TakeFile, job.get(), &count) ||
        count.failed > 0)
        job->status = -1;
    job->archiveBytes = std::vector<uint8_t>();
    JobManager* jobs = JobManager_Get();
    if (!jobs || jobs->AddJob(WriteFiles, nullptr, user, -1, nullptr, 0, true) < 0) {
        g_DebugConsole.Output("Unable to start job to write files from zip %s\n", job->archive.c_str());
        job->status = -1;
        Finish(job);
    }
}

// The archive's load is answered: its bytes go to a worker, or the request ends with status -1.
int32_t ArchiveLoaded(HTTP_REQ_CONTEXT* context, void* user, int32_t*)
{
    auto* request = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(context);
    const int32_t buffer = request->m_pNodes ? request->m_pNodes->bufferId : -1;
    AsyncBuffer_ReleaseHold(buffer);
    JobHandle job = Running(user);
    const IBuffer* loaded = Buffer_Get(buffer);
    if (job && request->m_fileStatus > 0 && loaded) {
        job->archiveBytes.assign(loaded->m_data, loaded->m_data + loaded->m_usedSize);
        Buffer_Delete(buffer);
        JobManager* jobs = JobManager_Get();
        if (jobs && jobs->AddJob(Extract, nullptr, user, -1, nullptr, 0, false) >= 0)
            return 0;
    } else if (job && request->m_fileStatus > 0) {
        g_DebugConsole.Output("Couldn't load zip file: %s, as buffer %d no longer exists\n", job->archive.c_str(),
                              buffer);
    } else if (job) {
        g_DebugConsole.Output("Couldn't load zip file: %s\n", job->archive.c_str());
    }
    Buffer_Delete(buffer);
    if (job) {
        job->status = -1;
        Finish(job);
    }
    return 0;
}

// The archive name for reading and the destination in the save area, as the two built-ins resolve them; false
// (after the sandbox's refusal) when the destination is refused.
bool ResolveArguments(RValue* args, char* archive, char* destination)
{
    File_ResolveForReading(archive, kPathBytes, ZZGS(args, 0), true);
    return LoadSave_SavePath(destination, kPathBytes, ZZGS(args, 1)) == 0;
}

void F_Unzip(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    char archive[kPathBytes];
    char destination[kPathBytes];
    const bool allowed = ResolveArguments(args, archive, destination);
    RValue_InitReal(&result, allowed ? Unzip_Extract(archive, destination) : 0);
}

void F_UnzipAsync(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    char archive[kPathBytes];
    char destination[kPathBytes];
    const bool allowed = ResolveArguments(args, archive, destination);
    RValue_InitReal(&result, allowed ? Unzip_StartAsync(archive, destination) : -1);
}

const BuiltinFunction kRows[] = {
    {"zip_unzip", F_Unzip, 2},
    {"zip_unzip_async", F_UnzipAsync, 2},
};

} // namespace

bool Zip_IsEntryPathSafe(const char* folder, const char* target)
{
    const size_t length = std::strlen(folder);
    if (std::strlen(target) <= length || !IsSeparator(target[length]))
        return false;
    for (size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(folder[i])) != std::tolower(static_cast<unsigned char>(target[i])))
            return false;
    }
    return IsSafeName(target + length + 1);
}

namespace {

// Unpacks the archive (a resolved path) into the destination folder (a save-area path); the number of entries
// in the archive, skipped ones included, or 0 (after "Unable to open %s for decompression\n") when it cannot be
// read as an archive, and 0 when every entry was refused or failed (none reached the disk).
int32_t Unzip_Extract(const char* archivePath, const char* destination)
{
    uint32_t size = 0;
    uint8_t* bytes = archivePath && archivePath[0] ? LoadSave_ReadFile(archivePath, &size) : nullptr;
    if (!bytes) {
        g_DebugConsole.Output("Unable to open %s for decompression\n", archivePath ? archivePath : "");
        return 0;
    }
    WalkCount count;
    WalkArchive(bytes, size, archivePath, destination ? destination : "", WriteNow, nullptr, &count);
    MemoryManager::Free(bytes);
    // An archive none of whose entries reached the disk unpacked nothing.
    return count.entries > 0 && count.refused + count.failed == count.entries ? 0 : count.entries;
}

// Starts the asynchronous form; its request id, or -1. Inside a buffer group it raises "zip_unzip_async() not
// supported within buffer_async_group_begin()/buffer_async_group_end() block" and gives -1. An archive with
// nothing to write ends with status 0 once it is unpacked.
int32_t Unzip_StartAsync(const char* archivePath, const char* destination)
{
    if (Buffer_GroupIsOpen()) {
        Runtime_Error("zip_unzip_async() not supported within buffer_async_group_begin()/buffer_async_group_end() "
                      "block");
        return -1;
    }
    auto job = std::make_shared<UnzipJob>();
    job->key = g_jobs.nextKey++;
    job->archive = archivePath ? archivePath : "";
    job->destination = destination ? destination : "";
    {
        std::lock_guard<std::mutex> held(g_jobs.lock);
        g_jobs.running[job->key] = job;
    }
    const int32_t buffer = Buffer_Create(0, BUFFER_GROW, 1);
    // The paths are resolved already: no group folder.
    const int32_t id = AsyncBuffer_RequestLoad(buffer, job->archive.c_str(), 0, -1, ArchiveLoaded,
                                               UserValue(job.get()), false, "");
    if (id < 0) {
        Buffer_Delete(buffer);
        std::lock_guard<std::mutex> held(g_jobs.lock);
        g_jobs.running.erase(job->key);
        return -1;
    }
    job->requestId = id;
    return id;
}

} // namespace

void Unzip_RegisterBuiltins()
{
    for (const BuiltinFunction& row : kRows)
        Function_Add(row.name, row.handler, row.argc, 0);
}

void Unzip_FreeAll()
{
    std::lock_guard<std::mutex> held(g_jobs.lock);
    g_jobs.running.clear();
}

int32_t Unzip_LiveJobs()
{
    return g_liveJobs.load();
}
