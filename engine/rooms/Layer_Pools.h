// The free pools that every layer, layer element and tile-grid block comes from: during play none is allocated or
// freed one at a time. A pool is filled with its initial count when the layer system starts; an empty pool is
// refilled with its growth count of new records and the growth count doubles; the memory goes back only with the
// process.
// A record taken from a pool carries its kind's defaults; a record given back is reset to them, its owned parts
// freed. Sanitizer builds (TOVRICK_POOLS_OFF) allocate and delete each record, so that a use after the return is
// caught. Main thread only.
#pragma once

#include "rooms/CLayerElement.h"

#include <cstdint>

class CLayer;

// Fills the pools once (later calls do nothing).
void LayerPools_Init();

CLayer* LayerPool_New();
// The layer's owned parts must have been freed (CLayer::Free); it is reset here.
void LayerPool_Give(CLayer* layer);

// A fresh element of the kind (1..9); null for any other kind.
CLayerElement* LayerElementPool_New(uint32_t kind);
CLayerElement* LayerElementPool_NewSprite();
CLayerElement* LayerElementPool_NewParticle();
CLayerElement* LayerElementPool_NewSequence();
CLayerElement* LayerElementPool_NewText();
// Frees what the element owns (its clip rectangle, a background's record, a tile grid's source and blocks, a
// tilemap's cells and a text unless they lie in the data file image), resets it and puts it back in its kind's pool.
// The kind is the one the element was made as, whatever its type word says now.
void LayerElementPool_Give(CLayerElement* element);

// Frees a text an element owns: nothing for null or a text that lies in the data file image.
void LayerPool_FreeOwnedText(const char* text);

// A fresh block linked after the grid's last one.
TileGridBlock* TileGridBlockPool_Append(CLayerTileGridElement* grid);
void TileGridBlockPool_Give(TileGridBlock* block);

// The records a pool holds now, taken or free (the pools' own bookkeeping: tests see reuse through it).
int32_t LayerPool_FreeCount();
