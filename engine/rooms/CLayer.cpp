/*
 * Manages what a layer owns: its name, effect description, script and effect values, and its
 * doubly linked element list. Values are stored through SetValue, which creates a collector proxy
 * when one is needed; the proxy then marks the layer's three values for the collector. Teardown
 * takes two steps in a fixed order: Free gives up the owned parts and the elements, then Reset
 * releases the three values and restores the defaults.
 */
#include "rooms/CLayer.h"

#include "core/GC.h"
#include "core/GameData_Chunk.h"
#include "core/MemoryManager.h"
#include "rooms/Layer_Pools.h"
#include "rooms/Script_Reference.h"

#include <cstring>

namespace {

void Layer_GCProxy_Release(Layer_GCProxy* proxy);

// -1 stands for no script, as only integers of 0 or more count as set.
void InitScript(RValue* value)
{
    RValue_InitReal(value, -1);
}

void InitUndefined(RValue* value)
{
    RValue_InitUndefined(value);
}

// 1 for the kinds the step animates (CLayer::animatedCount), whether or not the element waits for its removal.
int32_t Animated(const CLayerElement* element)
{
    // Masking the flag gives an element the same result when linked and unlinked, even if it was
    // marked for removal in between; otherwise animatedCount would drift.
    const uint32_t kind = element->type & ~ELEMENT_PENDING_REMOVAL;
    return kind == ELEMENT_BACKGROUND || kind == ELEMENT_SPRITE || kind == ELEMENT_TILEMAP ? 1 : 0;
}

// Only these kinds make SetValue create a proxy; a plain number, such as a script index, does not.
bool NeedsProxy(const RValue* value)
{
    uint32_t kind = value->Kind();
    return kind == VALUE_OBJECT || kind == VALUE_ARRAY || kind == VALUE_ACCESSOR;
}

// --- effect information

void FreeParamValues(LayerEffectParam& param)
{
    if (param.kind == EFFECT_PARAM_TEXTURE) {
        // Texture values are an array of separately owned texts, so each text is freed before the
        // array. The array can be null while count is positive, since CopyParam leaves it so when
        // the source has none.
        auto** texts = static_cast<char**>(param.values);
        for (int32_t i = 0; texts && i < param.count; ++i)
            MemoryManager::Free(texts[i]);
    }
    MemoryManager::Free(param.values);
    param.values = nullptr;
}

size_t ValueBytes(int32_t kind)
{
    switch (kind) {
    case EFFECT_PARAM_BOOL:
        return 1;
    case EFFECT_PARAM_TEXTURE:
        return sizeof(char*);
    default:
        return 4;
    }
}

// Expects a fresh target, because old contents are overwritten without being freed. The size is
// element size times count: 3 bools take 3 bytes, 4 floats take 16.
void CopyParam(LayerEffectParam& to, const LayerEffectParam& from)
{
    to.name = from.name ? MemoryManager::StrDup(from.name) : nullptr;
    to.kind = from.kind;
    to.count = from.count;
    if (from.count <= 0 || !from.values)
        return;
    size_t bytes = ValueBytes(from.kind) * size_t(from.count);
    to.values = MemoryManager::Alloc(bytes, __FILE__, __LINE__, true);
    if (from.kind != EFFECT_PARAM_TEXTURE) {
        std::memcpy(to.values, from.values, bytes);
        return;
    }
    // A byte copy would leave both parameters owning the same texts, and each would free them, so
    // every text is duplicated.
    auto* source = static_cast<char* const*>(from.values);
    auto** target = static_cast<char**>(to.values);
    for (int32_t i = 0; i < from.count; ++i)
        target[i] = source[i] ? MemoryManager::StrDup(source[i]) : nullptr;
}

} // namespace

LayerEffectInfo* LayerEffectInfo_Copy(const LayerEffectInfo* source)
{
    if (!source)
        return nullptr;
    auto* info = new LayerEffectInfo;
    info->effectType = source->effectType ? MemoryManager::StrDup(source->effectType) : nullptr;
    info->singleLayerOnly = source->singleLayerOnly;
    info->paramCount = source->paramCount;
    if (source->paramCount > 0) {
        info->params = new LayerEffectParam[size_t(source->paramCount)];
        for (int32_t i = 0; i < source->paramCount; ++i)
            CopyParam(info->params[i], source->params[i]);
    }
    return info;
}

namespace {

void LayerEffectInfo_Free(LayerEffectInfo* info)
{
    if (!info)
        return;
    // The texts inside the parameters go first, while the array that points to them still exists.
    for (int32_t i = 0; i < info->paramCount; ++i) {
        MemoryManager::Free(info->params[i].name);
        FreeParamValues(info->params[i]);
    }
    delete[] info->params;
    MemoryManager::Free(info->effectType);
    delete info;
}

} // namespace

// --- CLayer

CLayer::CLayer()
{
    InitScript(&beginScript);
    InitScript(&endScript);
    InitUndefined(&effect);
}

// Pooled layers hold no values that own anything; a layer in use at process exit is left as it is.
CLayer::~CLayer() = default;

void CLayer::Reset()
{
    // The three values are released here, not in Free. The name, effect information, elements and
    // proxy are merely dropped below, so Free must have run first or they would leak.
    RValue_Free(&beginScript);
    RValue_Free(&endScript);
    RValue_Free(&effect);
    id = -1;
    depth = 0;
    xoffset = yoffset = hspeed = vspeed = 0;
    visible = 1;
    deleting = 0;
    std::memset(savedPort, 0, sizeof savedPort);
    std::memset(savedView, 0, sizeof savedView);
    dynamic = 0;
    space = LAYER_SPACE_ROOM;
    name = nullptr;
    InitScript(&beginScript);
    InitScript(&endScript);
    effectEnabled = effectToBeEnabled = 1;
    InitUndefined(&effect);
    effectInfo = nullptr;
    shaderID = -1;
    effectParticleSystem = -1;
    firstElement = lastElement = nullptr;
    elementCount = 0;
    animatedCount = 0;
    next = prev = nullptr;
    gcProxy = nullptr;
}

void CLayer::Free()
{
    // A name inside the data file image belongs to that image and must not be handed to the
    // allocator.
    if (name && !GameData_ContainsPointer(name))
        MemoryManager::Free(const_cast<char*>(name));
    name = nullptr;
    LayerEffectInfo_Free(effectInfo);
    effectInfo = nullptr;
    Layer_GCProxy_Release(gcProxy);
    gcProxy = nullptr;
    // UnlinkElement moves firstElement on, so the loop ends when the list is empty. Unlinking
    // comes before the pool gets the element, because it still reads the element's links and type.
    while (CLayerElement* element = firstElement) {
        UnlinkElement(element);
        LayerElementPool_Give(element);
    }
}

bool CLayer::SetBeginScript(const RValue* value)
{
    if (!ScriptValue_Check(value, "layer_script_begin"))
        return false;
    SetValue(&beginScript, value);
    return true;
}

bool CLayer::SetEndScript(const RValue* value)
{
    if (!ScriptValue_Check(value, "layer_script_end"))
        return false;
    SetValue(&endScript, value);
    return true;
}

bool CLayer::HasBeginScript() const
{
    return ScriptValue_IsSet(&beginScript);
}

bool CLayer::HasEndScript() const
{
    return ScriptValue_IsSet(&endScript);
}

void CLayer::SetEffect(const RValue* value)
{
    SetValue(&effect, value);
}

void CLayer::SetValue(RValue* field, const RValue* value)
{
    // One proxy serves all three values and, once made, stays until Free, even if a plain number
    // is stored later. It must exist before the write, which uses it as the container.
    if (NeedsProxy(value) && !gcProxy)
        gcProxy = new Layer_GCProxy(this);
    if (gcProxy)
        GC_PushRoot(gcProxy);
    *field = *value;
    // gcProxy does not change between push and pop, so the two tests agree and the root stack
    // stays balanced.
    if (gcProxy)
        GC_PopRoots(1);
}

// The element must not be in a list yet, and `before` must belong to this layer. With A and B
// linked, inserting X before B sets X's prev to A and gives A, X, B; a null `before` takes
// lastElement as prev and appends.
void CLayer::LinkElementBefore(CLayerElement* element, CLayerElement* before)
{
    element->next = before;
    element->prev = before ? before->prev : lastElement;
    if (element->prev)
        element->prev->next = element;
    else
        firstElement = element;
    if (before)
        before->prev = element;
    else
        lastElement = element;
    ++elementCount;
    animatedCount += Animated(element);
}

void CLayer::LinkElementAfter(CLayerElement* element, CLayerElement* after)
{
    // After the last element, next is null and the call appends. A null `after` passes
    // firstElement, which puts the element first, or makes it the only one in an empty list.
    LinkElementBefore(element, after ? after->next : firstElement);
}

// The element must be in this layer's list. One already unlinked has two null links and would be
// taken for the only element, clearing both ends of the list. The element itself is not freed.
void CLayer::UnlinkElement(CLayerElement* element)
{
    if (element->prev)
        element->prev->next = element->next;
    else
        firstElement = element->next;
    if (element->next)
        element->next->prev = element->prev;
    else
        lastElement = element->prev;
    element->next = element->prev = nullptr;
    --elementCount;
    animatedCount -= Animated(element);
}

// --- Layer_GCProxy

Layer_GCProxy::Layer_GCProxy(CLayer* layer) : ZZObjectBase(0, VALUE_UNSET), m_pLayer(layer)
{
    Register(OBJECT_KIND_CONTAINER);
    // Keeps the proxy from being collected until Layer_GCProxy_Release removes it from the
    // container.
    GC_KeepAlive(this);
}

void Layer_GCProxy::Mark(uint32_t* markBits, int32_t capacity)
{
    // A released proxy can still be marked before it is freed; it has no layer then, so there is
    // nothing further to mark.
    if (!MarkBase(markBits, capacity) || !m_pLayer)
        return;
    RValue_GCMark(&m_pLayer->beginScript, this);
    RValue_GCMark(&m_pLayer->endScript, this);
    RValue_GCMark(&m_pLayer->effect, this);
}

void Layer_GCProxy::Free(bool)
{
    ZZObjectBase::Free(false);
    // The proxy deletes itself, so nothing may touch it after the base class has finished.
    delete this;
}

void Layer_GCProxy::FreeOnGCThread(bool, GCHandOver* handOver)
{
    ZZObjectBase::FreeOnGCThread(false, handOver);
    delete this;
}

namespace {

// The proxy leaves its layer and the keep-alive container; the collector frees it later.
void Layer_GCProxy_Release(Layer_GCProxy* proxy)
{
    if (!proxy)
        return;
    // Cutting the link matters because the layer returns to its pool and may be reused while this
    // proxy still waits to be freed; Mark would otherwise reach the new user's values.
    proxy->m_pLayer = nullptr;
    ObjectContainer_Remove(proxy);
}

} // namespace
