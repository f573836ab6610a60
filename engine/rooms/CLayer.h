// The layer record: what a room draws, in depth order. A layer has an id, a depth (larger is further back, drawn
// earlier), an offset and scroll speeds, a visibility switch, a draw space, begin and end scripts, a shader, an
// effect and its ordered list of elements (first = drawn first).
//
// Invariants:
//   - `name` is owned unless it lies in the data file image (GameData_ContainsPointer).
//   - The script and effect values are stored through the setters below, which make the layer's collector proxy
//     when the value is an object; the proxy marks the three values while the layer holds it, and is released to the
//     collector when the layer's owned parts are freed.
// Layers come from the layer pool (Layer_Pools.h) and go back to it reset. Main thread only.
#pragma once

#include "core/RValue.h"
#include "core/ZZObjectBase.h"
#include "rooms/CLayerElement.h"

#include <cstdint>

class Layer_GCProxy;

enum LayerSpace : int32_t {
    LAYER_SPACE_ROOM = 1, // a room layer
    LAYER_SPACE_VIEW = 2, // a UI layer drawn in view space
    LAYER_SPACE_GUI = 4,  // a UI layer drawn in GUI space
};

// The value kinds of an effect parameter.
enum LayerEffectParamKind : int32_t {
    EFFECT_PARAM_FLOAT = 1,
    EFFECT_PARAM_INT = 2,
    EFFECT_PARAM_BOOL = 3,
    EFFECT_PARAM_TEXTURE = 4,
};

struct LayerEffectParam {
    char* name = nullptr; // owned
    int32_t kind = EFFECT_PARAM_FLOAT;
    int32_t count = 0;
    // By kind: float, int32, uint8 or owned texts; owned.
    void* values = nullptr;
};

// The effect description a layer reads from the data file; owned by its layer.
struct LayerEffectInfo {
    char* effectType = nullptr; // owned
    int32_t paramCount = 0;
    LayerEffectParam* params = nullptr; // owned
    uint8_t singleLayerOnly = 1;        // 0: an effect layer
};

// A deep copy (every text and value array duplicated).
LayerEffectInfo* LayerEffectInfo_Copy(const LayerEffectInfo* source);

class CLayer {
public:
    CLayer();
    ~CLayer();
    CLayer(const CLayer&) = delete;
    CLayer& operator=(const CLayer&) = delete;

    // The defaults of a fresh layer (the owned parts must have been freed).
    void Reset();
    // Frees the name (unless in the data file image) and the effect information, releases the proxy to the
    // collector and empties the element list, handing each element back to its pool.
    void Free();

    // Tested as a script reference under "layer_script_begin" / "layer_script_end" ("%s :: invalid script
    // reference" and nothing stored otherwise), then stored as SetValue does. False when refused.
    bool SetBeginScript(const RValue* value);
    bool SetEndScript(const RValue* value);
    // A method, or a non-object value whose integer is 0 or more.
    bool HasBeginScript() const;
    bool HasEndScript() const;
    // Layer_SetEffect's store: no test.
    void SetEffect(const RValue* value);

    // --- drawing (Layer_Draw.cpp): a view-space layer (space 2) is drawn in its view's coordinates - the viewport
    // becomes the current view's port (scaled) and the current camera looks at (0, 0) and the view's size; End puts
    // the viewport and the camera's view back. Other layers: nothing.
    void BeginViewSpace();
    void EndViewSpace();

    // --- the element list
    // Links the element before `before` (null: last), or after `after` (null: first); the count grows.
    void LinkElementBefore(CLayerElement* element, CLayerElement* before);
    void LinkElementAfter(CLayerElement* element, CLayerElement* after);
    void UnlinkElement(CLayerElement* element);

    int32_t id = -1;
    int32_t depth = 0;
    float xoffset = 0, yoffset = 0;
    float hspeed = 0, vspeed = 0;
    uint8_t visible = 1;
    uint8_t deleting = 0; // CRoom::DeleteLayer is running on it
    int32_t savedPort[4] = {0, 0, 0, 0};     // viewport saved while a view-space layer draws
    float savedView[4] = {0, 0, 0, 0};       // camera view saved at the same time
    uint8_t dynamic = 0;                     // made for a depth by Layer_CreateDynamic
    int32_t space = LAYER_SPACE_ROOM;
    const char* name = nullptr;
    RValue beginScript;
    RValue endScript;
    uint8_t effectEnabled = 1;
    uint8_t effectToBeEnabled = 1;
    RValue effect;
    LayerEffectInfo* effectInfo = nullptr;
    int32_t shaderID = -1;
    int32_t effectParticleSystem = -1; // the particle system of the built-in effects made on this layer
    CLayerElement* firstElement = nullptr;
    CLayerElement* lastElement = nullptr;
    int32_t elementCount = 0;
    // The backgrounds, sprites and tilemaps among the elements, pending removal or not: the kinds a step animates.
    // A layer without them (instances only, say) is not walked for animation.
    int32_t animatedCount = 0;
    CLayer* next = nullptr; // towards the room's last layer
    CLayer* prev = nullptr;
    Layer_GCProxy* gcProxy = nullptr;

private:
    // The store protocol: the proxy for an object value, the proxy as the write's container, the old value released.
    void SetValue(RValue* field, const RValue* value);
};

// The layer's collector proxy (object kind 7): while its layer holds it, it keeps the layer's script and effect
// values reachable.
class Layer_GCProxy final : public ZZObjectBase {
public:
    explicit Layer_GCProxy(CLayer* layer);

    void Mark(uint32_t* markBits, int32_t capacity) override;
    void Free(bool keepMap) override;
    void FreeOnGCThread(bool keepMap, GCHandOver* handOver) override;

    CLayer* m_pLayer;
};
