// Room definitions with their views' cameras and their layers: what each record version reads, the running copy's
// cameras and layers, rooms made by scripts, the built-ins over definitions and room_get_info.
#include "rooms/Room_Assets.h"

#include "core/ScriptRef.h"
#include "datafile/Chunk_ROOM.h"
#include "datafile/Chunk_STRG.h"
#include "objects/CInstance.h"
#include "rooms/CCameraManager.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_Manager.h"
#include "rooms/Room_Builtins.h"
#include "rooms/Room_Startup.h"
#include "script/Variable_RunState.h"
#include "support/BuiltinCaller.h"
#include "support/ChunkFixture.h"
#include "support/ConsoleCapture.h"
#include "support/GCTestGame.h"
#include "support/ObjectFixture.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace datafile;
using Rooms = std::vector<std::optional<RoomRecord>>;

// The other fields keep the record's defaults, so each test states just the settings it checks.
RoomRecord Named(const char* name)
{
    RoomRecord room;
    room.name = name;
    return room;
}

void LayerScript(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue*) {}

// The id list ties the layer to its instances: an instance record belongs to this layer when its
// own id stands in the list.
RoomLayerRecord InstancesLayer(int32_t id, std::vector<int32_t> instances)
{
    RoomLayerRecord layer;
    layer.id = id;
    layer.name = "Instances";
    layer.type = ROOM_LAYER_INSTANCES;
    layer.instances = std::move(instances);
    return layer;
}

// The fixture writes room records to a ROOM chunk, loads them as room definitions and calls the
// room built-ins by name through BuiltinCaller. The loaded definitions point into m_file, so those
// bytes have to stay in place until Room_FreeAll has run.
class RoomDefinitions : public testing::Test, public BuiltinCaller {
protected:
    void SetUp() override
    {
        // The function table is emptied first, so it starts from the room rows alone; Call then
        // finds the handlers by the names registered here.
        Function_Free();
        size_t count = 0;
        const BuiltinFunction* rows = Room_ResourceRows(&count);
        for (size_t i = 0; i < count; ++i)
            Function_Add(rows[i].name, rows[i].handler, rows[i].argc, 0);
        Layer_InitSystem();
    }
    void TearDown() override
    {
        // Rooms go before the image is dropped, because their texts lie in it. The function table
        // and the current room are global, and both are reset so that the next test does not start
        // with this one's.
        Room_FreeAll();
        m_objects.Free();
        GameData_SetImage(nullptr, 0);
        Function_Free();
        g_VariableRunState.currentRoom = -1;
    }

    // The rooms of an earlier load go first: their texts lie in the image being replaced.
    bool Load(const Rooms& rooms, std::vector<uint32_t> order = {0})
    {
        Room_FreeAll();
        Writer w;
        WriteROOM(w, rooms);
        WriteSTRG(w);
        m_file = w.Finish();
        // The order is moved into a member, so the bytes handed to Room_LoadOrder outlive this
        // call.
        m_order = std::move(order);
        // The pointer is cast to bytes, but the count is in entries: the default order {0} passes
        // 1, not 4. Only room 0 is in the order unless a test gives another.
        Room_LoadOrder(reinterpret_cast<const uint8_t*>(m_order.data()), uint32_t(m_order.size()));
        return Room_Load(ChunkOf(m_file, "ROOM"), 17);
    }

    // The value a room_get_info member holds, by a path of keys and array indices.
    static const RValue* Member(const RValue& value, const std::vector<std::string>& path)
    {
        // Each step goes one level down: {"layers", "0", "elements"} takes the member layers, its
        // item 0, then that item's member elements. An index past the end, a missing member or a
        // step into a plain value makes the pointer null, and the result is then null however many
        // steps are left. A step into an array has to be a number, since std::stoul throws on
        // other text.
        const RValue* at = &value;
        for (const std::string& step : path) {
            if (!at)
                return nullptr;
            if (at->Kind() == VALUE_ARRAY) {
                size_t i = std::stoul(step);
                at = i < size_t(at->arr->length) ? &at->arr->items[i] : nullptr;
            } else {
                at = at->Kind() == VALUE_OBJECT ? at->obj->FindVarSlotByName(step.c_str()) : nullptr;
            }
        }
        return at;
    }

    GCTestGame m_game;
    ObjectFixture m_objects;
    std::vector<uint8_t> m_file;
    std::vector<uint32_t> m_order;
};

// The same record, with one layer, is loaded under four version numbers. Version 1 gives a room
// with no layers even though the record was given one; 2, 3 and 4 give one layer.
TEST_F(RoomDefinitions, TheRecordVersionDecidesWhetherLayersAreRead)
{
    RoomRecord room = Named("rm_layers");
    room.layers = {InstancesLayer(3, {100001})};
    // Load frees the rooms of the previous round, so index 0 is the newly loaded room each time.
    for (int16_t version : {1, 2, 3, 4}) {
        room.version = version;
        ASSERT_TRUE(Load({room})) << version;
        EXPECT_EQ(Room_GetAsset(0)->m_layerCount, version >= 2 ? 1 : 0) << version;
    }
}

// The chunk is written here and not through Load, because one offset has to be changed between
// writing and loading. The load must return false and the log must name both the chunk and the
// kind of record.
TEST_F(RoomDefinitions, ALayerRecordOutsideTheChunkFailsTheRoomsLoad)
{
    RoomRecord room = Named("rm_bad");
    room.layers = {InstancesLayer(3, {100001})};
    Writer w;
    WriteROOM(w, {room});
    WriteSTRG(w);
    m_file = w.Finish();
    // Offsets are followed from the start of the file: the first room's record offset is at 20,
    // and the offset of its layer list is at 0x5C in that record.
    uint32_t record = ReadU32(m_file, 20);
    uint32_t list = ReadU32(m_file, record + 0x5C);
    // The entry at list + 4 is the first layer's offset. Setting it to 8 points it near the start
    // of the file, ahead of the room data.
    WriteU32(m_file, list + 4, 8);
    ConsoleCapture log;
    EXPECT_FALSE(Room_Load(ChunkOf(m_file, "ROOM"), 17));
    EXPECT_NE(log.Text().find("chunk \"ROOM\""), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("a layer record"), std::string::npos) << log.Text();
}

// Follows a view's camera from the record to the definition, and from there to the clone in a
// running copy. The clone has to be a separate camera that starts with the same values and goes at
// the room's end, while the definition's camera stays for the next time the room is entered.
TEST_F(RoomDefinitions, EachViewHasACameraAndTheRunningCopyClonesThemOntoItsLayers)
{
    // An object is loaded so that CopyFrom has something to create the room's instance from.
    ASSERT_TRUE(m_objects.Load({ObjectNamed("obj_crate")}));
    RoomRecord room = Named("rm_views");
    room.views = {RoomView{}, RoomView{}};
    room.views[1].viewX = 40;
    room.views[1].viewWidth = 200;
    room.views[1].borderX = 12;
    room.instances = {RoomInstance{}};
    room.instances[0].id = 100001;
    // The layer lists 100001, the id given to the instance record above; that match puts the
    // instance on layer 5 later.
    room.layers = {InstancesLayer(5, {100001})};
    ASSERT_TRUE(Load({room}));
    const CRoom* asset = Room_GetAsset(0);
    CCamera* assetCamera = g_CameraManager.GetCamera(asset->m_views[1].cameraId);
    ASSERT_NE(assetCamera, nullptr);
    EXPECT_EQ(assetCamera->x, 40);
    EXPECT_EQ(assetCamera->width, 200);
    EXPECT_EQ(assetCamera->borderX, 12);
    EXPECT_EQ(asset->m_views[2].cameraId, -1) << "a view the record does not give has none";

    CRoom running;
    // The running copy is made current before it is filled. It is a local variable, so the current
    // room has to be set back to null before the test returns.
    Room_SetCurrent(&running);
    running.CopyFrom(asset, false, true, {});
    CCamera* clone = g_CameraManager.GetCamera(running.m_views[1].cameraId);
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, assetCamera);
    EXPECT_EQ(clone->roomView, 1);
    EXPECT_EQ(clone->x, 40);
    EXPECT_EQ(running.m_views[1].surfaceId, -1);
    CInstance* placed = Instance_FindById(100001);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->m_layerId, 5) << "on the layer whose element names its id";
    running.TeardownLayers();
    g_CameraManager.RoomEnd();
    // The view still holds the clone's id after RoomEnd; it is the manager that no longer finds a
    // camera under it.
    EXPECT_EQ(g_CameraManager.GetCamera(running.m_views[1].cameraId), nullptr) << "not kept past the room's end";
    EXPECT_EQ(g_CameraManager.GetCamera(asset->m_views[1].cameraId), assetCamera);
    running.Clear();
    Room_SetCurrent(nullptr);
}

// Five loaded rooms take indices 0 to 4, so rooms made afterwards get 5, 6 and 7, and each is
// named from its own index. A duplicate follows the same rule and does not take its source's name.
// A source that does not exist gives -1 from Room_Duplicate and false from Room_Assign.
TEST_F(RoomDefinitions, RoomsMadeByScriptsAreNamedAfterTheirIndex)
{
    ASSERT_TRUE(Load(Rooms(5, Named("rm_base"))));
    EXPECT_EQ(Room_Add(), 5);
    EXPECT_EQ(Room_Add(), 6);
    EXPECT_STREQ(Room_GetName(5), "__newroom5");
    EXPECT_STREQ(Room_GetName(6), "__newroom6");
    EXPECT_EQ(Room_GetAsset(6)->m_speed, 30);
    EXPECT_EQ(Room_Duplicate(0), 7);
    EXPECT_STREQ(Room_GetName(7), "__newroom7");
    EXPECT_EQ(Room_Duplicate(42), -1);
    EXPECT_TRUE(Room_Assign(5, 0));
    EXPECT_STREQ(Room_GetName(5), "__newroom5") << "the target keeps its name";
    EXPECT_FALSE(Room_Assign(5, 42));
    // Load was given the default order {0}, and adding a room does not extend it.
    EXPECT_EQ(Room_Next(5), -1) << "not in the room order";
}

// Runs the built-ins against one definition and looks both at what they return and at the fields
// they change. A missing view gives zeros or -1, while a missing room given to room_assign raises
// a script error.
TEST_F(RoomDefinitions, TheBuiltInsReadAndChangeDefinitionsAndRefuseWhatIsMissing)
{
    RoomRecord room = Named("rm_edit");
    room.views = {RoomView{}};
    room.views[0].portX = 7;
    ASSERT_TRUE(Load({room}));
    EXPECT_EQ(Call("room_exists", {-1}), 0);
    EXPECT_EQ(error, "") << "room_exists takes any number";
    EXPECT_EQ(Call("room_exists", {0}), 1);
    Call("room_get_viewport", {0, 0});
    // The array is visible, x, y, width, height. Only portX was set, to 7; the 640 and 480 are the
    // record's defaults.
    EXPECT_EQ(ArrayNumbers(LastResult()), (std::vector<double>{0, 7, 0, 640, 480}));
    Call("room_get_viewport", {0, 8});
    // Views run from 0 to 7, so view 8 gives five zeros and not an error.
    EXPECT_EQ(ArrayNumbers(LastResult()), (std::vector<double>{0, 0, 0, 0, 0}));
    Call("room_set_width", {0, 333});
    EXPECT_EQ(Room_GetAsset(0)->m_width, 333);
    // The arguments are room, view, visible, x, y, width and height, so 70 ends up in wport of
    // view 1.
    Call("room_set_viewport", {0, 1, 1, 5, 6, 70, 80});
    EXPECT_EQ(Room_GetAsset(0)->m_views[1].wport, 70);
    EXPECT_EQ(Room_GetAsset(0)->m_views[1].visible, 1);
    EXPECT_EQ(Call("room_get_camera", {0, -1}), -1) << "a negative view is outside 0..7";
    Call("room_assign", {0, 5});
    EXPECT_NE(error.find("invalid reference to (room)"), std::string::npos) << error;
    Call("room_instance_add", {0, 1.9, 2, 0});
    const RValue& added = LastResult();
    EXPECT_EQ(added.Kind(), uint32_t(VALUE_REF));
    // The size is asserted before the first record is read, since indexing an empty list would be
    // undefined.
    ASSERT_EQ(Room_GetAsset(0)->m_instanceRecords.size(), 1u);
    const uint8_t* record = Room_GetAsset(0)->m_instanceRecords[0];
    // The record is raw bytes read as unsigned 32-bit values; the cast turns 0xFFFFFFFF back into
    // -1 for the code fields below.
    EXPECT_EQ(int32_t(GameData_U32(record)), 1) << "x truncated";
    EXPECT_EQ(int32_t(GameData_U32(record + 0x10)), -1) << "no creation code";
    EXPECT_EQ(int32_t(GameData_U32(record + 0x2C)), -1) << "no pre-create code";
    Call("room_instance_clear", {0});
    EXPECT_TRUE(Room_GetAsset(0)->m_instanceRecords.empty());
}

// Unlike the clones in a running copy, the cameras Room_Duplicate makes belong to a definition.
// RoomEnd must leave them, or the new room's view would name a camera that is gone.
TEST_F(RoomDefinitions, ADuplicatesViewCamerasOutliveRoomEnds)
{
    RoomRecord room = Named("rm_source");
    room.views = {RoomView{}};
    ASSERT_TRUE(Load({room}));
    Call("room_duplicate", {0});
    const CRoom* copy = Room_GetAsset(1);
    ASSERT_NE(copy, nullptr);
    int32_t camera = copy->m_views[0].cameraId;
    EXPECT_NE(camera, Room_GetAsset(0)->m_views[0].cameraId);
    g_CameraManager.RoomEnd();
    EXPECT_NE(g_CameraManager.GetCamera(camera), nullptr);
}

// Builds a room with a tile layer and an asset layer, then reads room_get_info's nested result by
// path. The values are picked to show conversions: a colour with its top bit set, an alpha between
// 0 and 1, and a cell value with a high bit.
TEST_F(RoomDefinitions, RoomInfoReportsSettingsViewsLayersElementsAndRecords)
{
    RoomRecord room = Named("rm_info");
    room.width = 320;
    room.instances = {RoomInstance{}};
    room.instances[0].id = 100004;
    room.instances[0].colour = 0x80FFFFFF;
    RoomLayerRecord tiles;
    tiles.id = 1;
    tiles.name = "tiles";
    tiles.type = ROOM_LAYER_TILEMAP;
    // The map is 3 by 2, so it needs six cells; the encoder packs them into the form the record
    // stores.
    tiles.tilemap = {0, 3, 2, TilemapCells_Encode(std::vector<uint32_t>(6, 0x20000005))};
    RoomLayerRecord assets;
    assets.id = 2;
    assets.name = "assets";
    TextRecordData text;
    text.text = "hello";
    text.lineSpacing = 3;
    text.paragraphSpacing = 9;
    TileRecordData tile;
    tile.colour = 0x80FFFFFF;
    SpriteRecordData sprite;
    sprite.colour = 0x80FFFFFF;
    assets.assets.texts = std::vector{text};
    assets.assets.tiles = std::vector{tile};
    assets.assets.sprites = std::vector{sprite};
    room.layers = {tiles, assets};
    ASSERT_TRUE(Load({room}));
    CLayer* scripted = Layer_FindById(Room_GetAsset(0), 2);
    Function_Add("test_layer_script", LayerScript, 0, 0);
    int32_t row = -1;
    // The row is looked up because room_get_info reports a layer's script as its place in the
    // function table, although the layer was given a method object.
    Function_Find("test_layer_script", &row);
    RValue method = Object(JS_NewFunctionObject(LayerScript, 0));
    ASSERT_TRUE(scripted->SetBeginScript(&method));

    // The zeros after the room index switch parts off: views and layers are then absent, not
    // empty, while plain settings such as width are still there.
    Call("room_get_info", {0, 0, 0, 0});
    EXPECT_EQ(Member(LastResult(), {"views"}), nullptr);
    EXPECT_EQ(Member(LastResult(), {"layers"}), nullptr);
    EXPECT_EQ(RValue_ToInt32(Member(LastResult(), {"width"})), 320);

    Call("room_get_info", {0});
    const RValue& info = LastResult();
    ASSERT_EQ(info.Kind(), uint32_t(VALUE_OBJECT));
    EXPECT_EQ(RValue_ToInt32(Member(info, {"creationCode"})), -1);
    EXPECT_EQ(Member(info, {"views"})->arr->length, 8);
    const RValue* cells = Member(info, {"layers", "0", "elements", "0", "tiles"});
    ASSERT_NE(cells, nullptr);
    ASSERT_EQ(cells->arr->length, 6);
    // A cell is an unsigned 32-bit value, and the 64-bit kind holds the whole of that range
    // without a sign change.
    EXPECT_EQ(cells->arr->items[5].Kind(), uint32_t(VALUE_INT64));
    EXPECT_EQ(cells->arr->items[5].v64, 0x20000005);
    EXPECT_EQ(RValue_ToInt32(Member(info, {"layers", "1", "beginScript"})), row);
    EXPECT_EQ(RValue_ToInt32(Member(info, {"layers", "1", "endScript"})), -1);
    const RValue* elements = Member(info, {"layers", "1", "elements"});
    ASSERT_EQ(elements->arr->length, 3) << "text, sprite, tile: the asset room's order";
    EXPECT_EQ(Member(*elements, {"0", "line_spacing"})->val, 3) << "the text stands first in the asset room";
    EXPECT_EQ(Member(*elements, {"0", "paragraph_spacing"})->val, 9);
    EXPECT_EQ(Member(*elements, {"1", "image_alpha"})->Kind(), uint32_t(VALUE_NUMBER)) << "a sprite's alpha is real";
    // The colour's top byte is the alpha: 0x80 is 128, and 128 / 255 is about 0.502. The same byte
    // on the tile below is cut to the whole number 0.
    EXPECT_NEAR(Member(*elements, {"1", "image_alpha"})->val, 128.0 / 255.0, 1e-6);
    EXPECT_EQ(Member(*elements, {"2", "image_alpha"})->Kind(), uint32_t(VALUE_INT32)) << "a tile's is truncated";
    EXPECT_EQ(Member(*elements, {"2", "image_alpha"})->v32, 0);
    EXPECT_EQ(RValue_ToInt32(Member(info, {"instances", "0", "creation_code"})), -1);
    // 0x80FFFFFF is above the largest signed 32-bit value, so it is compared as unsigned.
    EXPECT_EQ(uint32_t(RValue_ToInt32(Member(info, {"instances", "0", "colour"}))), 0x80FFFFFFu);
}

} // namespace
