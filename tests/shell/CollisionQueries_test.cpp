// The collision queries as scripts call them, in a started game: a room of rectangle, rotated-rectangle and precise
// sprites, a parent object whose child has instances, a tilemap whose tile set's collision image holds a solid and
// a triangular tile, and an instance on a layer of another collision space. Then position_destroy and
// position_change through whole frames, their events logged.
#include "FrameGame.h"

#include "core/RefArray.h"
#include "data/CDS_List.h"
#include "data/DS_Ids.h"
#include "objects/CInstance.h"
#include "objects/Instance_Create.h"
#include "rooms/CLayer.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_Manager.h"
#include "support/BuiltinCaller.h"
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

using framegame::At;
using framegame::Object;
using framegame::Row;

// The values are positions in `QueryGame`'s object list, so both must keep the same order.
enum Objects { OBJ_RECT, OBJ_ROTATED, OBJ_PRECISE, OBJ_PARENT, OBJ_CHILD };

// Type halves of a reference: `Make` puts them in the upper 32 bits of the value and `Describe`
// reads them back from there. The error texts print the type in decimal, so a buffer's 0x8000001
// appears as 134217729.
constexpr int32_t kRefInstance = 0x4000001;
constexpr int32_t kRefTilemap = 0x100000C;
constexpr int32_t kRefBuffer = 0x8000001;

// Masks of 16 rows, with `#` for a set pixel and `.` for a clear one. The second is set in columns
// 0 to 7 only, so a precise test and a box test disagree in columns 8 to 15.
const std::vector<std::string> kSolid16(16, std::string(16, '#'));
const std::vector<std::string> kLeftHalf16(16, std::string(8, '#') + std::string(8, '.'));

datafile::ObjectRecord WithSprite(datafile::ObjectRecord record, int32_t sprite, int32_t parent = -1)
{
    record.sprite = sprite;
    record.parent = parent;
    return record;
}

// A 4 x 4 map of 16-pixel tiles on a layer offset to (0, 300): solid at (0, 0), the triangle at (1, 0).
framegame::Game QueryGame()
{
    framegame::Game game;
    // Objects and the tile set name their sprites by position in this list: 0 for the rectangle, 1
    // rotated, 2 precise, and 3 for the strip of tiles.
    game.sprites = {framegame::MaskedSprite("spr_rect", 0, {kSolid16}),
                    framegame::MaskedSprite("spr_rotated", 2, {kSolid16}),
                    framegame::MaskedSprite("spr_precise", 1, {kLeftHalf16}),
                    framegame::MaskedSprite("spr_tiles", 1, {TileStripRows()})};
    datafile::BackgroundRecord tiles;
    tiles.name = "ts_walls";
    tiles.tileWidth = tiles.tileHeight = 16;
    tiles.columns = 3;
    tiles.framesPerTile = 1;
    tiles.tileCount = 3;
    tiles.frames = {0, 1, 2};
    tiles.sprite = 3;
    game.backgrounds = {tiles};
    // `obj_parent` has neither sprite nor instance of its own, so a hit by `OBJ_PARENT` can come
    // only through its child.
    game.objects = {WithSprite(Object("obj_rect", {}), 0), WithSprite(Object("obj_rotated", {}), 1),
                    WithSprite(Object("obj_precise", {}), 2), Object("obj_parent", {}),
                    WithSprite(Object("obj_child", {}), 0, OBJ_PARENT)};
    // The four instances stand 100 pixels apart with sprites 16 pixels wide, so a small shape
    // placed on one cannot reach a neighbour.
    datafile::RoomRecord room = framegame::Room(
        "rm_queries", {At(OBJ_RECT, 100001, 100, 100), At(OBJ_ROTATED, 100002, 200, 100),
                       At(OBJ_PRECISE, 100003, 300, 100), At(OBJ_CHILD, 100004, 400, 100)});
    // Element 1 is instance 100002, the rotated one. The turn makes a diamond from its square,
    // leaving empty corners in its bounding box.
    room.instances[1].angle = 45;
    datafile::RoomLayerRecord instances;
    instances.name = "instances";
    instances.id = 1;
    instances.type = datafile::ROOM_LAYER_INSTANCES;
    instances.instances = {100001, 100002, 100003, 100004};
    datafile::RoomLayerRecord map;
    map.name = "tiles";
    map.id = 2;
    map.type = datafile::ROOM_LAYER_TILEMAP;
    map.depth = 100;
    map.yoffset = 300;
    // Cells run row by row, so indices 0 and 1 are the first two columns of the top row. With the
    // layer's offset they cover x 0 to 16 and 16 to 32, both at y 300 to 316. Value 0 leaves a
    // cell empty.
    std::vector<uint32_t> cells(16, 0);
    cells[0] = 1;
    cells[1] = 2;
    map.tilemap = {0, 4, 4, datafile::TilemapCells_Encode(cells)};
    room.layers = {instances, map};
    game.rooms = {room};
    return game;
}

// An argument as a test writes it.
struct Arg {
    // The kind decides which fields count: `number` for NUMBER, `type` and `id` for REF, `items`
    // for ARRAY. The rest are ignored by `Make`.
    enum Kind { NUMBER, REF, ARRAY } kind = NUMBER;
    double number = 0;
    int32_t type = 0, id = 0;
    std::vector<Arg> items;
};

Arg N(double number)
{
    return Arg{Arg::NUMBER, number, 0, 0, {}};
}

Arg RefArg(int32_t type, int32_t id)
{
    return Arg{Arg::REF, 0, type, id, {}};
}

// Items may themselves be references or arrays, since `Make` converts them by calling itself.
Arg Array(std::vector<Arg> items)
{
    return Arg{Arg::ARRAY, 0, 0, 0, std::move(items)};
}

CInstance* Instance(int32_t id)
{
    return Instance_FindById(id);
}

class CollisionQueries : public testing::Test {
protected:
    void SetUp() override
    {
        // The log is shared by the whole process, so it is reset before the engine starts and not
        // left with another test's entries.
        framegame::Reset();
        ASSERT_TRUE(m_engine.Start(framegame::Build(QueryGame()))) << m_engine.Log();
        CRoom* room = Room_GetCurrent();
        // The tilemap's element id is known only once the room exists, so it is read from the
        // layer instead of being written as a constant.
        m_tilemap = Layer_FindByName(room, "tiles")->firstElement->id;
        // An instance on this layer belongs to the view's collision space, while the room's four
        // belong to another. It stands at (500, 100), away from everything else, so a hit there
        // can only be this one.
        CLayer* ui = Layer_Create(room, 0, "ui", LAYER_SPACE_VIEW);
        m_otherSpace = Instance_CreateOnLayer(OBJ_RECT, 500, 100, ui->id, nullptr, nullptr)->m_id;
    }

    // The built-in's result; its script error in m_caller.error.
    const RValue& Call(const char* name, const std::vector<Arg>& args, ZZObjectBase* self = nullptr)
    {
        // These values only lend their arrays to the call. The owning handles sit in `m_arrays`
        // until the fixture ends, so dropping this vector releases nothing.
        std::vector<RValue> lent;
        for (const Arg& arg : args)
            lent.push_back(Make(arg));
        // Set on every call, null included, so a caller instance from an earlier call never
        // carries over.
        m_caller.self = self;
        m_caller.CallWith(name, lent.data(), int(lent.size()));
        return m_caller.LastResult();
    }

    // A single form's answer: "none", the instance id or "tilemap".
    std::string Found(const char* name, const std::vector<Arg>& args, ZZObjectBase* self = nullptr)
    {
        // An error text takes the place of the answer. A test that expects "none" therefore fails
        // with the message shown when the built-in raised an error, instead of passing on a stale
        // or empty result.
        const RValue& result = Call(name, args, self);
        if (!m_caller.error.empty())
            return m_caller.error;
        return Describe(result);
    }

    std::string Describe(const RValue& value) const
    {
        // Checked first, because the upper and lower halves of `v64` mean type and id only in a
        // reference. A plain number such as a count would otherwise be cut into nonsense.
        if (value.Kind() != VALUE_REF)
            return "not a reference";
        // The type is the upper half and `v32` the id. Type 0x4000001 with id 100004 gives
        // "100004", and the same type with -4 gives "none". A tilemap other than the fixture's
        // keeps its id in the text, so a wrong one shows in the failure.
        const auto type = int32_t(uint64_t(value.v64) >> 32);
        if (type == kRefTilemap)
            return value.v32 == m_tilemap ? "tilemap" : "tilemap " + std::to_string(value.v32);
        if (type != kRefInstance)
            return "type " + std::to_string(type);
        return value.v32 == -4 ? "none" : std::to_string(value.v32);
    }

    // The answers a list holds, described.
    std::vector<std::string> Entries(int32_t list) const
    {
        // The list must exist, as the pointer is used unchecked. Numbers get the prefix "n", so a
        // stored 42 reads "n42" and cannot be mistaken for an instance id.
        std::vector<std::string> entries;
        CDS_List* l = DsList_Get(list);
        for (int32_t i = 0; i < l->Size(); ++i) {
            const RValue* v = l->GetValue(i);
            entries.push_back(v->Kind() == VALUE_NUMBER ? "n" + std::to_string(int(v->val)) : Describe(*v));
        }
        return entries;
    }

    // Declared before the caller and the arrays, so it is destroyed after them: the array handles
    // are released while the engine still exists.
    EngineHarness m_engine{framegame::Link};
    BuiltinCaller m_caller;
    int32_t m_tilemap = -1;
    int32_t m_otherSpace = -1;

private:
    RValue Make(const Arg& arg)
    {
        RValue value;
        RValue_InitUnset(&value);
        if (arg.kind == Arg::NUMBER) {
            RValue_InitReal(&value, arg.number);
        } else if (arg.kind == Arg::REF) {
            // The id goes through `uint32_t` first. A negative id cast straight to 64 bits would
            // fill the upper half with ones and destroy the type.
            value.v64 = int64_t(uint64_t(uint32_t(arg.type)) << 32 | uint32_t(arg.id));
            value.kind = VALUE_REF;
        } else {
            // The handle in `m_arrays` owns the new array, and the value returned carries the same
            // pointer without a claim of its own.
            RValueLocal& array = m_arrays.emplace_back();
            array.v.kind = VALUE_ARRAY;
            array.v.arr = Array_Create();
            for (const Arg& item : arg.items) {
                // A nested array adds another handle to `m_arrays` here, while `array` is still in
                // use.
                RValue element = Make(item);
                array.v.arr->Append(&element);
            }
            value.arr = array.v.arr;
            value.kind = VALUE_ARRAY;
        }
        return value;
    }

    // A deque and not a vector: growing at the end leaves references to its elements valid, which
    // `Make` needs when an array holds another array. Handles pile up over a test and go with the
    // fixture.
    std::deque<RValueLocal> m_arrays;
};

// The shapes of one place: each built-in's leading numbers around the point (cx, cy), and its name.
struct Shape {
    const char* name;
    std::vector<double> around; // offsets from the point, as the built-in takes its numbers
};

// The shapes reach at most 6 pixels from their point, so each fits inside a 16-pixel sprite when
// placed near its middle.
const Shape kShapes[] = {
    {"collision_point", {0, 0}},
    {"collision_rectangle", {-2, -2, 2, 2}},
    {"collision_circle", {0, 0, 2}},
    {"collision_ellipse", {-2, -2, 2, 2}},
    {"collision_line", {-6, 0, 6, 0}},
};

std::vector<Arg> ShapeAt(const Shape& shape, double cx, double cy)
{
    // Even positions are x offsets and odd ones y offsets. For (404, 104) the rectangle becomes
    // 402, 102, 406, 106. The circle is the one shape with three numbers; its third is a radius
    // and stays 2, where adding cx would make it 406.
    std::vector<Arg> args;
    for (size_t i = 0; i < shape.around.size(); ++i) {
        const bool radius = shape.around.size() == 3 && i == 2;
        args.push_back(N(shape.around[i] + (radius ? 0 : (i % 2 == 0 ? cx : cy))));
    }
    return args;
}

// Both lists are taken by value, so the shape's own arguments can be reused for the next target.
std::vector<Arg> With(std::vector<Arg> args, std::vector<Arg> more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The child is both the caller and the only instance under the shape. With `notMe` set, excluding
// it must leave nothing, even when it is named by its own id; without it, the caller counts as a
// hit like any other. Every target is tried with each of the five shapes.
TEST_F(CollisionQueries, EachShapeFindsItsTargetByAllObjectParentAndIdButNeverTheCallerWithNotMe)
{
    CInstance* child = Instance(100004);
    const struct {
        const char* target;
        Arg value;
        bool notMe;
        std::string found;
    } targets[] = {
        {"all", N(-3), false, "100004"},
        {"its object", N(OBJ_CHILD), false, "100004"},
        {"its object as a reference", RefArg(0x1000000, OBJ_CHILD), false, "100004"},
        {"its parent", N(OBJ_PARENT), false, "100004"},
        {"its id", N(100004), false, "100004"},
        {"its reference", RefArg(kRefInstance, 100004), false, "100004"},
        {"another object", N(OBJ_RECT), false, "none"},
        {"an object that does not exist", N(77), false, "none"},
        {"all, not me", N(-3), true, "none"},
        {"its own id, not me (alone under the shape)", N(100004), true, "none"},
    };
    for (const Shape& shape : kShapes) {
        for (const auto& t : targets) {
            // The three values after the shape's numbers are the target, the precise flag and the
            // not-me flag, in the order the built-ins take them.
            const std::vector<Arg> args = With(ShapeAt(shape, 404, 104), {t.value, N(1), N(t.notMe)});
            EXPECT_EQ(Found(shape.name, args, child), t.found) << shape.name << " by " << t.target;
        }
    }
}

TEST_F(CollisionQueries, RotatedAndPreciseSpritesAnswerByTheirShapes)
{
    // Turned by 45 degrees about (200, 100), the 16-pixel square has corners near (211, 89), (223,
    // 100), (211, 111) and (200, 100). At x 202 it is only about 2 pixels high on either side of y
    // 100, so (202, 90) lies in the box but outside the shape. The precise sprite starts at x 300:
    // 304 is its column 4, which is set, and 312 its column 12, which is clear.
    const struct {
        const char* what;
        double x, y;
        bool precise;
        std::string found;
    } cases[] = {
        {"the rotated rectangle's middle", 211, 100, false, "100002"},
        {"inside its box, outside the rectangle", 202, 90, false, "none"},
        {"the precise sprite's set half", 304, 108, true, "100003"},
        {"its clear half, precisely", 312, 108, true, "none"},
        {"its clear half, by the box", 312, 108, false, "100003"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Found("collision_point", {N(c.x), N(c.y), N(-3), N(c.precise), N(0)}), c.found) << c.what;
}

TEST_F(CollisionQueries, AnArrayOfTargetsAnswersWithTheFirstThatHitsAndATilemapWithItself)
{
    // This instance covers the same square as the solid tile, x 0 to 16 and y 300 to 316. Both
    // targets hit at (4, 304), and only their order in the array can decide the answer.
    const int32_t cover = Instance_CreateDepth(OBJ_RECT, 0, 300, 0, nullptr, nullptr)->m_id;
    const Arg tilemap = RefArg(kRefTilemap, m_tilemap);
    EXPECT_EQ(Found("collision_point", {N(4), N(304), Array({tilemap, N(OBJ_RECT)}), N(1), N(0)}), "tilemap");
    EXPECT_EQ(Found("collision_point", {N(4), N(304), Array({N(OBJ_RECT), tilemap}), N(1), N(0)}),
              std::to_string(cover));
    // A bare tilemap reference must work like one in an array. x 4 falls in the solid column 0,
    // while x 36 falls in column 2, which is empty.
    EXPECT_EQ(Found("collision_point", {N(4), N(304), tilemap, N(1), N(0)}), "tilemap");
    EXPECT_EQ(Found("collision_point", {N(36), N(304), tilemap, N(1), N(0)}), "none") << "an empty cell";
    // The box spans the last two columns of the triangle's tile and part of the empty cell beside
    // it, so a test by whole cells would wrongly report a hit.
    EXPECT_EQ(Found("collision_rectangle", {N(30), N(301), N(40), N(304), tilemap, N(1), N(0)}), "none")
        << "above the triangle's diagonal";
    // The line starts left of the map and ends inside the solid tile; a start outside the map must
    // not end the search.
    EXPECT_EQ(Found("collision_line", {N(-10), N(310), N(4), N(310), tilemap, N(1), N(0)}), "tilemap");
}

TEST_F(CollisionQueries, LinesAndRectanglesStayInTheCallersSpacePointsCirclesAndEllipsesDoNot)
{
    CInstance* roomSpace = Instance(100001);
    CInstance* otherSpace = Instance(m_otherSpace);
    for (const Shape& shape : kShapes) {
        // Names are compared as strings because `!=` on two `const char*` would compare addresses.
        const bool crosses = std::string(shape.name) != "collision_line" && shape.name != std::string("collision_rectangle");
        // (508, 108) is the middle of the instance in the view's space. Called from the room's
        // space, the line and the rectangle miss it and the other three find it. Called from the
        // instance itself, all five do, which shows that the miss comes from the space and not
        // from the position.
        const std::vector<Arg> args = With(ShapeAt(shape, 508, 108), {N(OBJ_RECT), N(0), N(0)});
        EXPECT_EQ(Found(shape.name, args, roomSpace), crosses ? std::to_string(m_otherSpace) : "none") << shape.name;
        EXPECT_EQ(Found(shape.name, args, otherSpace), std::to_string(m_otherSpace)) << shape.name << " from its space";
    }
}

TEST_F(CollisionQueries, AReferenceOfAnotherTypeRaisesTheFormsText)
{
    // Circles and ellipses share one text that names no function, unlike the other forms, which
    // name themselves. The number at its end is the buffer type 0x8000001 in decimal.
    const std::string circle = "Collision test being called with handle that isn't a tilemap, instance or object 134217729\n";
    const struct {
        const char* name;
        int32_t numbers;
        std::string error;
    } forms[] = {
        {"collision_point", 2, "collision_point being called with handle that isn't a tilemap, instance or object 134217729\n"},
        {"collision_point_list", 2,
         "collision_point_list being called with handle that isn't a tilemap, instance or object 134217729\n"},
        {"collision_rectangle", 4,
         "collision_rectangle being called with handle that isn't a tilemap, instance or object 134217729\n"},
        {"collision_rectangle_list", 4,
         "collision_rectangle_list being called with handle that isn't a tilemap, instance or object 134217729\n"},
        {"collision_circle", 3, circle},
        {"collision_circle_list", 3, circle},
        {"collision_ellipse", 4, circle},
        {"collision_ellipse_list", 4, circle},
        {"collision_line", 4, "collision_line being called with handle that isn't a tilemap, instance or object 134217729\n"},
        {"collision_line_list", 4,
         "collision_line_list being called with handle that isn't a tilemap, instance or object 134217729\n"},
    };
    const int32_t list = DsList_CreateId();
    for (const auto& f : forms) {
        // The shape's numbers are all 1, as only the target's type matters here.
        std::vector<Arg> args(size_t(f.numbers), N(1));
        // Arguments are first built for the list form, then cut to fit: five after the shape's
        // numbers for a list form, three for a single one. `collision_circle_list` thus gets 3 + 5
        // = 8 and `collision_point` 2 + 3 = 5.
        args = With(args, {RefArg(kRefBuffer, 0), N(0), N(0), N(list), N(0)});
        args.resize(size_t(f.numbers) + (std::string(f.name).ends_with("_list") ? 5 : 3));
        Call(f.name, args);
        EXPECT_EQ(m_caller.error, f.error) << f.name;
    }
    DsList_Destroy(list);
}

TEST_F(CollisionQueries, ListFormsAppendTheirHitsNearestFirstByPositionAndCountOnlyWhatTheyAdded)
{
    // Far by its position, near by its box: mirrored and stretched to the left.
    CInstance* far = Instance_CreateDepth(OBJ_RECT, 100, 100, 0, nullptr, nullptr);
    // The negative scale makes it reach left from x 100 to x 20, across the near one at 60 to 76.
    // Ordering by boxes would put it first; ordering by positions puts 60 before 100.
    far->SetImageXScale(-5);
    CInstance* near = Instance_CreateDepth(OBJ_RECT, 60, 100, 0, nullptr, nullptr);
    const int32_t list = DsList_CreateId();
    // An entry already in the list must stay in front, untouched by the sorting and left out of
    // the returned count: the list ends with three entries while the call answers 2.
    RValue kept;
    RValue_InitReal(&kept, 42);
    DsList_Get(list)->Add(&kept);
    Call("collision_rectangle_list", {N(0), N(100), N(80), N(116), N(OBJ_RECT), N(0), N(0), N(list), N(1)});
    EXPECT_EQ(Describe(m_caller.LastResult()), "not a reference");
    EXPECT_EQ(m_caller.LastResult().val, 2);
    EXPECT_EQ(Entries(list),
              (std::vector<std::string>{"n42", std::to_string(near->m_id), std::to_string(far->m_id)}));

    // The tilemap counts from its own position (the map's, without its layer's offset), not from the cells hit.
    DsList_Get(list)->Clear();
    // Created nearer first, at x 40 and x 90. The tilemap is hit too, through its solid cell at x
    // 0 to 16.
    const int32_t d = Instance_CreateDepth(OBJ_RECT, 40, 300, 0, nullptr, nullptr)->m_id;
    const int32_t c = Instance_CreateDepth(OBJ_RECT, 90, 300, 0, nullptr, nullptr)->m_id;
    // The tilemap stands first in the array, so its last place in the ordered answer can only come
    // from the sorting.
    const Arg targets = Array({RefArg(kRefTilemap, m_tilemap), N(OBJ_RECT)});
    Call("collision_rectangle_list", {N(0), N(300), N(100), N(316), targets, N(0), N(0), N(list), N(1)});
    EXPECT_EQ(m_caller.LastResult().val, 3);
    EXPECT_EQ(Entries(list), (std::vector<std::string>{std::to_string(d), std::to_string(c), "tilemap"}));
    // Cleared because list forms append, and the earlier three entries would still be there. The
    // same search then runs with the ordering flag at 0.
    DsList_Get(list)->Clear();
    Call("collision_rectangle_list", {N(0), N(300), N(100), N(316), targets, N(0), N(0), N(list), N(0)});
    const std::vector<std::string> found = Entries(list);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0], "tilemap") << "unordered: as the array's targets found them";

    // The id is used again after the list is gone: the call must raise an error, even at a place
    // where nothing would be hit.
    DsList_Destroy(list);
    Call("collision_point_list", {N(0), N(0), N(-3), N(0), N(0), N(list), N(0)});
    EXPECT_EQ(m_caller.error, "Data structure with index does not exist.");
}

TEST_F(CollisionQueries, DistancesAreMeasuredBetweenBoxes)
{
    CInstance* rect = Instance(100001);
    // The caller is the only instance of `OBJ_ROTATED` and does not count as its own target, so
    // the answer is the value for nothing found, not 0.
    Call("distance_to_object", {N(OBJ_ROTATED)}, Instance(100002));
    EXPECT_EQ(m_caller.LastResult().val, 1000000) << "no other instance of its object";
    Call("distance_to_object", {N(OBJ_PRECISE)}, rect);
    // From the caller's right edge at 116 to the target's left edge at 300: 300 - 116 = 184. The
    // boxes share their rows, so there is no vertical part.
    EXPECT_EQ(m_caller.LastResult().val, 184);
    // The new instance begins exactly where the caller ends, at x 116. It must be made after the
    // 184 check, since the nearest instance decides the answer.
    Instance_CreateDepth(OBJ_PRECISE, 116, 110, 0, nullptr, nullptr);
    Call("distance_to_object", {N(OBJ_PRECISE)}, rect);
    EXPECT_EQ(m_caller.LastResult().val, 0) << "touching boxes";
    // (50, 108) is level with the box, 50 pixels left of its edge at 100. (119, 120) is off its
    // corner at (116, 116) by 3 and 4, which gives 5.
    Call("distance_to_point", {N(50), N(108)}, rect);
    EXPECT_EQ(m_caller.LastResult().val, 50);
    Call("distance_to_point", {N(119), N(120)}, rect);
    EXPECT_EQ(m_caller.LastResult().val, 5);

    // Without a caller there is no box to measure from, so both built-ins raise their own text.
    Call("distance_to_point", {N(0), N(0)});
    EXPECT_EQ(m_caller.error, "distance_to_point() can only be called from an instance\n");
    Call("distance_to_object", {N(-3)});
    EXPECT_EQ(m_caller.error, "distance_to_object() can only be called from an instance\n");
}

TEST_F(CollisionQueries, PositionTestsTakeThePointPreciselyAndSelfAndOtherByTheirIds)
{
    CInstance* rect = Instance(100001);
    // Two arguments mean `position_empty`, three mean `position_meeting`. An error gives -1, which
    // neither built-in's 0 or 1 can match.
    const auto answer = [&](std::vector<Arg> args, ZZObjectBase* self) {
        const RValue& result = Call(args.size() == 2 ? "position_empty" : "position_meeting", args, self);
        return m_caller.error.empty() ? result.val : -1;
    };
    EXPECT_EQ(answer({N(304), N(108), N(OBJ_PRECISE)}, nullptr), 1);
    EXPECT_EQ(answer({N(312), N(108), N(OBJ_PRECISE)}, nullptr), 0) << "the clear half";
    // No `OBJ_RECT` instance is at (4, 308), so the hit must come from the second target, the
    // solid tile.
    EXPECT_EQ(answer({N(4), N(308), Array({N(OBJ_RECT), RefArg(kRefTilemap, m_tilemap)})}, nullptr), 1);
    EXPECT_EQ(answer({N(104), N(104), N(-1)}, rect), 1) << "self, the caller included";
    // Same point and target as before, but the caller now stands elsewhere. `rect` is still under
    // the point, so 0 shows that -1 means the caller alone.
    EXPECT_EQ(answer({N(104), N(104), N(-1)}, Instance(100002)), 0);
    EXPECT_EQ(answer({N(508), N(108), N(-3)}, rect), 1) << "every space";
    answer({N(104), N(104), RefArg(kRefBuffer, 0)}, rect);
    EXPECT_EQ(m_caller.error, "position_meeting being called with handle that isn't a tilemap, instance or object 134217729\n");

    // Here 1 means that nothing was found. Unlike `position_meeting`, this test stays in the
    // caller's space: the instance at (508, 108) is missed from the room's space and found from
    // its own.
    EXPECT_EQ(answer({N(104), N(104)}, rect), 0);
    EXPECT_EQ(answer({N(312), N(108)}, rect), 1) << "precisely";
    EXPECT_EQ(answer({N(508), N(108)}, rect), 1) << "another space";
    EXPECT_EQ(answer({N(508), N(108)}, Instance(m_otherSpace)), 0);
}

// --- position_destroy and position_change through frames

framegame::Game PositionGame(std::optional<uint64_t> optionFlags)
{
    // `optionFlags` is left unset for the tests in which `position_change` works and is 0 for the
    // one in which it is refused.
    framegame::Game game;
    game.optionFlags = optionFlags;
    game.sprites = {framegame::MaskedSprite("spr_rect", 0, {kSolid16})};
    game.objects = {
        WithSprite(Object("obj_from", {{1, 0, Row("destroy")}, {12, 0, Row("cleanup")}}), 0),
        WithSprite(Object("obj_to", {{14, 0, Row("precreate")}, {0, 0, Row("create")}}), 0),
    };
    // Sprites are 16 wide and the first three start at x 0, 4 and 8. The point (10, 5) is
    // therefore inside all three, (2, 5) inside 100001 alone, and (102, 5) inside 100004 alone.
    game.rooms = {framegame::Room("rm_position", {At(0, 100001, 0, 0), At(0, 100002, 4, 0), At(0, 100003, 8, 0),
                                                  At(0, 100004, 100, 0)})};
    return game;
}

class PositionBuiltins : public testing::Test {
protected:
    // The engine is not started here because each test first chooses its option flags.
    void SetUp() override { framegame::Reset(); }

    std::vector<std::string> Call(const char* name, std::vector<double> args)
    {
        // Clearing first drops the events of start-up and of earlier calls, so what is returned
        // was raised by this call alone.
        framegame::g_log.clear();
        m_caller.Call(name, std::move(args));
        return framegame::g_log;
    }

    EngineHarness m_engine{framegame::Link};
    BuiltinCaller m_caller;
};

TEST_F(PositionBuiltins, DestroyTakesAnInstanceDeactivatedThisStepNeverOneDeactivatedEarlierAndEachOnce)
{
    ASSERT_TRUE(m_engine.Start(framegame::Build(PositionGame(std::nullopt)))) << m_engine.Log();
    // The frame that follows applies this deactivation, taking the instance off the active list.
    // The second one below has had no such frame, so it is still there and gets destroyed.
    Instance(100001)->SetDeactivated(true);
    EngineHarness::StepFrames(1);
    Instance(100002)->SetDeactivated(true); // still on the room's active list until the deferred changes
    EXPECT_EQ(Call("position_destroy", {10, 5}),
              (std::vector<std::string>{"destroy@100002", "cleanup@100002", "destroy@100003", "cleanup@100003"}));
    EXPECT_FALSE(Instance(100001)->m_Instflags & INSTANCE_DESTROYED);
    // Destroyed instances still exist until a later purge, so a second call at the same point has
    // to pass over them and raise no event.
    EXPECT_TRUE(Call("position_destroy", {10, 5}).empty()) << "destroyed once";
    EXPECT_FALSE(Instance(100004)->m_Instflags & INSTANCE_DESTROYED);
}

TEST_F(PositionBuiltins, ChangeRunsTheOldObjectsEndsThenTheNewObjectsBeginnings)
{
    ASSERT_TRUE(m_engine.Start(framegame::Build(PositionGame(std::nullopt)))) << m_engine.Log();
    // The last two arguments are the new object and whether to run events. The old object's pair
    // comes first, then the new object's, under the same instance id.
    EXPECT_EQ(Call("position_change", {102, 5, 1, 1}),
              (std::vector<std::string>{"destroy@100004", "cleanup@100004", "precreate@100004", "create@100004"}));
    EXPECT_EQ(Instance(100004)->i_objectindex, 1);
    // Only the events are dropped by the 0; the object index still changes.
    EXPECT_TRUE(Call("position_change", {2, 5, 1, 0}).empty()) << "without events";
    EXPECT_EQ(Instance(100001)->i_objectindex, 1);
}

TEST_F(PositionBuiltins, ChangeIsRefusedWhileDeprecatedFunctionsAreNotAllowed)
{
    ASSERT_TRUE(m_engine.Start(framegame::Build(PositionGame(0)))) << m_engine.Log();
    // Refusal must come before any effect: no event runs, the error is set and the instance keeps
    // its object.
    EXPECT_TRUE(Call("position_change", {102, 5, 1, 1}).empty());
    EXPECT_EQ(m_caller.error, "Calling position_change when it is marked as deprecated");
    EXPECT_EQ(Instance(100004)->i_objectindex, 0);
}

} // namespace
