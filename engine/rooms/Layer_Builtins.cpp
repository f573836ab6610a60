/*
 * Enters the layer built-ins by running through a table of row sources, one per family, and gives
 * their handlers shared helpers. Layer_ArgLayer turns an argument into a layer, and
 * Layer_DestroyElement queues or deletes at once depending on whether the target room is the
 * running one. Layer_WrongCount asks for the running built-in's name, so it belongs inside a
 * handler.
 */
#include "rooms/Layer_Builtins.h"

#include "core/Runtime_Error.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_Manager.h"
#include "rooms/Room_Assets.h"
#include "script/Builtin_Args.h"

namespace {

constexpr int32_t kRefLayer = 0x8000006;

using RowSource = const BuiltinFunction* (*)(size_t* count);
const RowSource kFamilies[] = {LayerGeneral_BuiltinRows,    LayerText_BuiltinRows,   Tileset_BuiltinRows,
                               LayerBackground_BuiltinRows, LayerSprite_BuiltinRows, Tilemap_BuiltinRows,
                               LayerTile_BuiltinRows,       LayerParticle_BuiltinRows};

} // namespace

void Layer_RegisterBuiltins()
{
    for (RowSource family : kFamilies) {
        size_t count = 0;
        const BuiltinFunction* rows = family(&count);
        for (size_t i = 0; i < count; ++i)
            Function_Add(rows[i].name, rows[i].handler, rows[i].argc, 0);
    }
}

CLayer* Layer_ArgLayer(CRoom* room, RValue* args, int n)
{
    if (args[n].Kind() == VALUE_STRING)
        return Layer_FindByName(room, ZZGS(args, n));
    return Layer_FindById(room, Arg_GetRef(args, n, kRefLayer, 0, nullptr, true, false));
}

void Layer_DestroyElement(int32_t elementId)
{
    CRoom* room = Layer_GetTargetRoom();
    if (!room)
        return;
    if (room != Room_GetCurrent()) {
        Layer_DeleteElement(room, elementId, true, false, true);
        return;
    }
    // Queued, not deleted, because a script may call this from a draw event while WalkLayers still
    // needs the element's next pointer.
    if (CLayerElement* element = Layer_GetElement(room, elementId))
        Layer_QueueElementRemoval(element);
}

void Layer_WrongCount()
{
    Runtime_Error("%s() - wrong number of arguments", Function_GetName(Function_CurrentRow()));
}
