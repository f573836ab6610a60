/*
 * Hands out and takes back layers, layer elements and tile-grid blocks through typed free lists. A
 * request by kind number goes through RowFor to a row of kKinds, whose functions reach the
 * matching pool in the single Pools object. On return the row's freeOwned runs first, then its
 * give resets the record and puts it on the free list, so the next taker finds defaults. Layers
 * and blocks have pools of their own outside the kind table.
 */
#include "rooms/Layer_Pools.h"

#include "core/GameData_Chunk.h"
#include "core/MemoryManager.h"
#include "rooms/CLayer.h"

#include <vector>

namespace {

// A free list of records of one type. Blocks of records are made with new[] and kept until process exit.
template <typename T>
class RecordPool {
public:
    explicit RecordPool(int32_t initial) : m_growth(initial) {}
    ~RecordPool()
    {
        for (T* block : m_blocks)
            delete[] block;
    }
    // A copy would hold the same block pointers, and both destructors would delete them.
    RecordPool(const RecordPool&) = delete;
    RecordPool& operator=(const RecordPool&) = delete;

    void Fill()
    {
        if (m_blocks.empty())
            Grow();
    }

    // The record is not reset here: it carries defaults only because whoever gives one back resets
    // it first.
    T* Take()
    {
#ifdef TOVRICK_POOLS_OFF
        return new T;
#else
        if (m_free.empty())
            Grow();
        T* record = m_free.back();
        m_free.pop_back();
        return record;
#endif
    }

    // Takes a record already reset, and only once per Take: a second entry in the free list would
    // hand the same record to two owners.
    void Give(T* record)
    {
#ifdef TOVRICK_POOLS_OFF
        delete record;
#else
        m_free.push_back(record);
#endif
    }

    int32_t FreeCount() const { return int32_t(m_free.size()); }

private:
    // Adds a block and never moves the old ones, so pointers to taken records stay valid. A pool
    // starting at 32 grows by 32, 64, then 128 records, 224 in all.
    void Grow()
    {
        T* block = new T[size_t(m_growth)];
        m_blocks.push_back(block);
        // Pushed last to first, because Take pops from the back: block[0] is handed out first and
        // the rest follow in memory order.
        for (int32_t i = m_growth - 1; i >= 0; --i)
            m_free.push_back(&block[i]);
        m_growth *= 2;
    }

    int32_t m_growth;
    std::vector<T*> m_blocks;
    // Points into m_blocks, which own the memory; a taken record is in no list.
    std::vector<T*> m_free;
};

struct Pools {
    RecordPool<CLayer> layers{32};
    RecordPool<CLayerBackgroundElement> backgrounds{32};
    RecordPool<CLayerInstanceElement> instances{256};
    RecordPool<CLayerTileGridElement> tileGrids{32};
    RecordPool<CLayerSpriteElement> sprites{64};
    RecordPool<CLayerTilemapElement> tilemaps{32};
    RecordPool<CLayerParticleElement> particles{32};
    RecordPool<CLayerTileElement> tiles{1024};
    RecordPool<CLayerSequenceElement> sequences{32};
    RecordPool<CLayerTextElement> texts{32};
    RecordPool<TileGridBlock> blocks{32};
};

// Made on first use and never destroyed: rooms still standing while the process's statics are destroyed give their
// records back into it; the process's end returns the memory.
Pools& ThePools()
{
    static Pools* pools = new Pools;
    return *pools;
}

// --- what each kind owns

void FreeBackground(CLayerElement* e)
{
    delete static_cast<CLayerBackgroundElement*>(e)->data;
}

void FreeTileGrid(CLayerElement* e)
{
    auto* grid = static_cast<CLayerTileGridElement*>(e);
    if (grid->source) {
        // The records hang off the source, so they go before it.
        MemoryManager::Free(grid->source->records);
        delete grid->source;
    }
    for (TileGridBlock* block = grid->firstBlock; block;) {
        // Read before the block is given back, since the reset wipes its links.
        TileGridBlock* next = block->next;
        TileGridBlockPool_Give(block);
        block = next;
    }
}

void FreeTilemap(CLayerElement* e)
{
    uint32_t* tiles = static_cast<CLayerTilemapElement*>(e)->tiles;
    // Cells that still lie in the data file image were not allocated on their own and must not be
    // freed.
    if (tiles && !GameData_ContainsPointer(tiles))
        MemoryManager::Free(tiles);
}

void FreeText(CLayerElement* e)
{
    LayerPool_FreeOwnedText(static_cast<CLayerTextElement*>(e)->text);
}

void FreeNothing(CLayerElement*) {}

// The pool of a kind: new record, give back (reset first), free count.
template <typename T, RecordPool<T> Pools::*Pool>
struct KindPool {
    static CLayerElement* New() { return (ThePools().*Pool).Take(); }
    static void Give(CLayerElement* e)
    {
        // The cast holds only if the element really is a T, which the choice of row by kind
        // ensures. The reset also drops the pointers that freeOwned has just freed.
        auto* record = static_cast<T*>(e);
        *record = T{};
        (ThePools().*Pool).Give(record);
    }
    static int32_t FreeCount() { return (ThePools().*Pool).FreeCount(); }
    static void Fill() { (ThePools().*Pool).Fill(); }
};

struct KindRow {
    CLayerElement* (*make)();
    void (*freeOwned)(CLayerElement*);
    void (*give)(CLayerElement*);
    int32_t (*freeCount)();
    void (*fill)();
};

template <typename T, RecordPool<T> Pools::*Pool>
constexpr KindRow RowOf(void (*freeOwned)(CLayerElement*))
{
    using P = KindPool<T, Pool>;
    // The order must follow the fields of KindRow.
    return {P::New, freeOwned, P::Give, P::FreeCount, P::Fill};
}

// By kind - 1.
const KindRow kKinds[ELEMENT_KIND_COUNT] = {
    RowOf<CLayerBackgroundElement, &Pools::backgrounds>(FreeBackground),
    RowOf<CLayerInstanceElement, &Pools::instances>(FreeNothing),
    RowOf<CLayerTileGridElement, &Pools::tileGrids>(FreeTileGrid),
    RowOf<CLayerSpriteElement, &Pools::sprites>(FreeNothing),
    RowOf<CLayerTilemapElement, &Pools::tilemaps>(FreeTilemap),
    RowOf<CLayerParticleElement, &Pools::particles>(FreeNothing),
    RowOf<CLayerTileElement, &Pools::tiles>(FreeNothing),
    RowOf<CLayerSequenceElement, &Pools::sequences>(FreeNothing),
    RowOf<CLayerTextElement, &Pools::texts>(FreeText),
};

const KindRow* RowFor(uint32_t kind)
{
    // Kind 4 gives kKinds[3], the sprite row. The lower bound matters because kind 0 would wrap
    // around in the unsigned subtraction.
    return kind >= 1 && kind <= ELEMENT_KIND_COUNT ? &kKinds[kind - 1] : nullptr;
}

} // namespace

void LayerPools_Init()
{
    Pools& pools = ThePools();
    pools.layers.Fill();
    pools.blocks.Fill();
    for (const KindRow& row : kKinds)
        row.fill();
}

CLayer* LayerPool_New()
{
    return ThePools().layers.Take();
}

void LayerPool_Give(CLayer* layer)
{
    layer->Reset();
    ThePools().layers.Give(layer);
}

CLayerElement* LayerElementPool_New(uint32_t kind)
{
    const KindRow* row = RowFor(kind);
    return row ? row->make() : nullptr;
}

CLayerElement* LayerElementPool_NewSprite()
{
    return LayerElementPool_New(ELEMENT_SPRITE);
}

CLayerElement* LayerElementPool_NewParticle()
{
    return LayerElementPool_New(ELEMENT_PARTICLE);
}

CLayerElement* LayerElementPool_NewSequence()
{
    return LayerElementPool_New(ELEMENT_SEQUENCE);
}

CLayerElement* LayerElementPool_NewText()
{
    return LayerElementPool_New(ELEMENT_TEXT);
}

void LayerElementPool_Give(CLayerElement* element)
{
    // The pending-removal flag is masked off so that an element waiting for removal still finds
    // its row. A null element or an unknown kind is left untouched.
    const KindRow* row = element ? RowFor(element->type & ~ELEMENT_PENDING_REMOVAL) : nullptr;
    if (!row)
        return;
    // Everything owned is freed before give, whose reset would lose the pointers.
    MemoryManager::Free(element->clipRect);
    row->freeOwned(element);
    row->give(element);
}

TileGridBlock* TileGridBlockPool_Append(CLayerTileGridElement* grid)
{
    // The new block's next stays at its default, the null that ends the walk in FreeTileGrid.
    TileGridBlock* block = ThePools().blocks.Take();
    block->prev = grid->lastBlock;
    if (grid->lastBlock)
        grid->lastBlock->next = block;
    else
        grid->firstBlock = block;
    grid->lastBlock = block;
    ++grid->blockCount;
    return block;
}

// Does not unlink the block or lower the grid's blockCount; the caller must be done with the
// chain, as FreeTileGrid is.
void TileGridBlockPool_Give(TileGridBlock* block)
{
    *block = TileGridBlock{};
    ThePools().blocks.Give(block);
}

int32_t LayerPool_FreeCount()
{
    // Counts the free list alone: 32 after the first fill, 31 once one layer is taken.
    return ThePools().layers.FreeCount();
}

void LayerPool_FreeOwnedText(const char* text)
{
    if (text && !GameData_ContainsPointer(text))
        MemoryManager::Free(const_cast<char*>(text));
}
