/*
 * Turns a tilemap's run-length groups into plain words: Tilemap_ExpandFromImage allocates the
 * array and measures the bytes left in the image, and Tilemap_DecompressCells walks the groups
 * within both limits.
 */
#include "rooms/Tilemap_Cells.h"

#include "core/Console.h"
#include "core/GameData_Chunk.h"
#include "core/MemoryManager.h"

int32_t Tilemap_DecompressCells(const uint8_t* source, size_t sourceBytes, uint32_t* destination, int32_t count,
                                size_t* consumed, bool quiet)
{
    size_t at = 0;
    int32_t produced = 0;
    while (produced < count && at < sourceBytes) {
        uint8_t control = source[at++];
        int32_t n = control & 0x7F;
        bool run = control & 0x80;
        if (run)
            ++n;
        // Control 0x83 repeats one word 4 times and takes 5 bytes in all; 0x03 copies 3 words and
        // takes 13.
        size_t words = run ? 1 : size_t(n);
        if (sourceBytes - at < words * 4)
            break;
        for (int32_t i = 0; i < n && produced < count; ++i) {
            if (destination)
                destination[produced] = GameData_U32(source + at + (run ? 0 : 4 * size_t(i)));
            ++produced;
        }
        // The whole group counts as read even when count was reached in the middle of it, so
        // consumed ends on a group boundary.
        at += words * 4;
    }
    if (consumed)
        *consumed = at;
    if (produced != count && !quiet)
        g_DebugConsole.Output("size mismatch got %d expected %d - sz=%d\n", produced, count, count - produced);
    return produced;
}

uint32_t* Tilemap_ExpandFromImage(const uint32_t* cells, int32_t count)
{
    if (count <= 0)
        return nullptr;
    auto* tiles = static_cast<uint32_t*>(MemoryManager::Alloc(uint64_t(count) * 4, __FILE__, __LINE__, true));
    auto* source = reinterpret_cast<const uint8_t*>(cells);
    size_t available = GameData_Image() + GameData_ImageSize() - source;
    Tilemap_DecompressCells(source, available, tiles, count);
    return tiles;
}
