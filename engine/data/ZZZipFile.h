// Zip objects: zip_create makes one, zip_add_file lists files to put into it under chosen names, zip_save writes
// the archive without waiting and answers with one Save-Load event (subtype 72) whose map holds "id" (the id
// zip_save returned) and "status" (0, or -1 when anything failed: a source that could not be read or added, the
// archive not built or not written).
//
// A save loads every source through the asynchronous buffer loads (data/AsyncBuffer.h), builds the archive in
// memory with libzip on a job worker (libzip's default method for every entry), and writes it through an
// asynchronous buffer save, by the save area's rules. The object stays in the keep-alive container while it saves
// and holds no buffer between saves; every save starts with status 0. Entries cannot be added while it saves.
//
// Main thread, but for the build; a game that ends meanwhile drops the save.
#pragma once

#include "core/ZZObjectBase.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t OBJECT_KIND_ZIP = 28;

struct ZipEntry {
    std::string name;   // in the archive
    std::string source; // the file name to load
    int32_t extra = 0;  // zip_add_file's optional fourth argument, recorded only
    int32_t bufferId = -1;      // the buffer its load fills while a save runs
    std::vector<uint8_t> bytes; // the loaded content, until the build takes it
};

class ZZZipFile final : public ZZObjectBase {
public:
    // Registered with the collector (kind 28); level 0 to 9, recorded only.
    explicit ZZZipFile(int32_t level);
    ~ZZZipFile() override;

    void Free(bool keepMap) override;
    void FreeOnGCThread(bool keepMap, GCHandOver* handOver) override;

    int32_t m_requestId = -1; // the id of the last save (its first load's)
    int32_t m_level = 0;
    int32_t m_pendingLoads = 0;
    bool m_saving = false;
    std::string m_outputPath;
    int32_t m_status = 0;
    int64_t m_saveKey = 0; // the running save's entry in the table of saves, 0 when none
    std::vector<ZipEntry> m_entries;
};

// zip_create, zip_add_file and zip_save, in that order.
void Zip_RegisterBuiltins();
