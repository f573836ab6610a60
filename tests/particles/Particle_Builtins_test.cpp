// The particle built-ins: quiet exists tests, bad references reported and stopped also while errors are suppressed,
// the truncated numbers of emitters, the time-unit and layer errors, refs as results, and the struct forms of
// systems (the info struct, particle_add with its kind and range errors and its rollback).
#include "ParticleFixture.h"

#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "core/Struct.h"
#include "core/ZZObjectBase.h"
#include "particles/Particle_Chunks.h"
#include "support/ScriptErrors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The upper 32 bits of a ref's 64-bit value hold its kind and the lower 32 its index, so `v64 >>
// 32` of a created type gives kTypeRef and `v32` gives its place in the table. Ref(kind, index)
// builds the same pair for arguments.
constexpr int32_t kTypeRef = 0x4000010, kSystemRef = 0x4000004, kEmitterRef = 0x4000008, kAssetRef = 0x100000B;
constexpr uint32_t kAttributes = 7;

// Builds the struct arguments of particle_add from the inside out: NewStruct and Put make one
// struct, Array and SystemStruct wrap the emitters, and Add runs the built-in. The results are
// checked either through the engine's own records or by walking the info struct with Key and Item.
class ParticleBuiltins : public ParticleTest {
protected:
    static ZZObjectBase* NewStruct()
    {
        ZZObjectBase* s = ZZObjectBase_Alloc(4);
        Struct_InitObject(s);
        return s;
    }
    // Array_FromReals with a count of 0 gives an empty array to append to, so an empty `items`
    // yields a real array of length 0 and not undefined.
    static RValue Array(std::vector<ZZObjectBase*> items)
    {
        RValue array;
        Array_FromReals(&array, 0);
        for (ZZObjectBase* item : items) {
            RValue v = Object(item);
            Array_AppendValue(&array, &v);
        }
        return array;
    }
    // Takes over the payload of `value` and frees it after AddValue, so a caller must not free it
    // again. A second Put with the same key replaces the value, which the error tests use to spoil
    // one key of an otherwise good struct.
    static void Put(ZZObjectBase* s, const char* key, RValue value)
    {
        s->AddValue(key, &value, kAttributes);
        RValue_Free(&value);
    }
    // An emitter struct of that name with a type struct of that shape, or none.
    static ZZObjectBase* EmitterStruct(const char* name, int32_t shape = -1)
    {
        ZZObjectBase* e = NewStruct();
        Put(e, "name", String(name));
        Put(e, "mode", Number(kEmitterBurst));
        // A number other than 0 matters for the info tests: an emitter with number 0 is listed
        // without its type.
        Put(e, "number", Number(1));
        // Any negative shape leaves the "parttype" key out altogether, which is a different case
        // from a key holding a wrong value.
        if (shape >= 0) {
            ZZObjectBase* type = NewStruct();
            Put(type, "shape", Number(shape));
            Put(e, "parttype", Object(type));
        }
        return e;
    }
    // Sets only "emitters"; the other keys of a system are optional, and a test that needs one
    // adds it with Put.
    static ZZObjectBase* SystemStruct(std::vector<ZZObjectBase*> emitters)
    {
        ZZObjectBase* s = NewStruct();
        Put(s, "emitters", Array(std::move(emitters)));
        return s;
    }
    // particle_add of the struct: the asset index, or -1 with the error in `error`.
    int32_t Add(ZZObjectBase* s)
    {
        Call("particle_add", Object(s));
        // Success is a ref to the new asset. Any other kind of result counts as failure, so -1
        // can't be confused with asset 0.
        return LastResult().Kind() == VALUE_REF ? LastResult().v32 : -1;
    }
    // Reads the names in slot order, the order in which the system holds its emitters.
    static std::vector<std::string> EmitterNames(int32_t system)
    {
        std::vector<std::string> names;
        for (const CParticleEmitter* e : ParticleSystem_Get(system)->emitters)
            names.push_back(e->name);
        return names;
    }
    // The pointer leads into the struct itself, so it is good only while that struct is held. The
    // tests dereference it unchecked and therefore ask only for keys that must exist.
    static const RValue* Key(const RValue& s, const char* key) { return s.obj->FindVarSlotByName(key); }
    static const RValue& Item(const RValue& array, int32_t i) { return array.arr->items[i]; }
};

// Compiled games call built-ins by their place in the table, so the order is part of the contract.
TEST_F(ParticleBuiltins, TheEightyNamesAreRegisteredInTheirOrderWithTheirCounts)
{
    // The groups are appended in table order and add up as 18 + 12 + 4 + 4 + 19 + 6 + 12 + 5 = 80.
    // A new name put in the middle would shift the place of each name after it.
    std::vector<std::string> expected;
    const char* colours[] = {"1", "2", "3", "_mix", "_rgb", "_hsv"};
    for (const char* name : {"create", "destroy", "exists", "clear", "shape", "sprite", "subimage", "size", "size_x",
                             "size_y", "scale", "life", "step", "death", "speed", "direction", "orientation", "gravity"})
        expected.push_back(std::string("part_type_") + name);
    // All six "color" names come before the six "colour" names here, while the system and
    // particles groups keep the two spellings side by side.
    for (const char* spelling : {"color", "colour"}) {
        for (const char* c : colours)
            expected.push_back(std::string("part_type_") + spelling + c);
    }
    for (const char* name : {"alpha1", "alpha2", "alpha3", "blend"})
        expected.push_back(std::string("part_type_") + name);
    for (const char* name : {"add", "delete", "exists", "get_info"})
        expected.push_back(std::string("particle_") + name);
    for (const char* name : {"create", "destroy", "exists", "clear", "draw_order", "depth", "color", "colour",
                             "position", "angle", "automatic_update", "automatic_draw", "update", "drawit",
                             "create_layer", "get_layer", "layer", "global_space", "get_info"})
        expected.push_back(std::string("part_system_") + name);
    for (const char* name : {"create", "create_color", "create_colour", "burst", "clear", "count"})
        expected.push_back(std::string("part_particles_") + name);
    for (const char* name : {"create", "destroy", "destroy_all", "enable", "exists", "clear", "region", "burst",
                             "stream", "delay", "interval", "relative"})
        expected.push_back(std::string("part_emitter_") + name);
    for (const char* name : {"effect_create_below", "effect_create_above", "effect_create_layer",
                             "effect_create_depth", "effect_clear"})
        expected.push_back(name);
    ASSERT_EQ(expected.size(), 80u);

    // SetUp has registered the layer built-ins too, so the table is emptied first; only then do
    // the places start at 0 and the count equal 80.
    Function_Free();
    Particle_RegisterBuiltins();
    ASSERT_EQ(Function_Count(), 80);
    for (int32_t i = 0; i < 80; ++i) {
        const char* name = nullptr;
        BuiltinHandler handler = nullptr;
        int32_t argc = 0;
        Function_Get(i, &name, &handler, &argc);
        EXPECT_EQ(name, expected[size_t(i)]) << "place " << i;
        // particle_add counts its own arguments, to raise its own message.
        const std::string& n = expected[size_t(i)];
        const bool any = n == "part_system_create" || n == "part_system_create_layer" || n == "particle_add";
        // Comparing the two booleans checks both directions: the three names must have -1, and any
        // other name must have a fixed count.
        EXPECT_EQ(argc == -1, any) << name;
    }
    // The eight are system, emitter, the four bounds, shape and distribution, and the lookup by
    // name must lead to the same entry.
    int32_t id = 0;
    ASSERT_TRUE(Function_Find("part_emitter_region", &id));
    const char* name = nullptr;
    BuiltinHandler handler = nullptr;
    int32_t argc = 0;
    Function_Get(id, &name, &handler, &argc);
    EXPECT_EQ(argc, 8);
}

TEST_F(ParticleBuiltins, ExistsTestsReadAnyValueQuietly)
{
    const int32_t type = ParticleType_Create();
    // Destroyed at once, so its index was valid before and now stands for a stale reference.
    const int32_t gone = ParticleType_Create();
    ParticleType_Destroy(gone);
    EXPECT_EQ(Call("part_type_exists", Ref(kTypeRef, type)), 1);
    EXPECT_EQ(Call("part_type_exists", Number(type)), 1);
    // The last value carries the index of a live type but the kind of a system, so only the kind
    // check can turn it down. No system exists in this test, so part_system_exists has to answer 0
    // for each value as well.
    RValue anyValue[] = {Undefined(), Object(NewStruct()), Number(-1), Number(gone), String("abc"),
                         Ref(kSystemRef, type)};
    for (RValue& v : anyValue) {
        for (const char* name : {"part_type_exists", "part_system_exists"}) {
            EXPECT_EQ(CallWith(name, &v, 1), 0) << name << " of a " << RValue_KindName(&v);
            EXPECT_EQ(error, "") << name;
        }
    }
    RValue pair[] = {Undefined(), Number(0)};
    EXPECT_EQ(CallWith("part_emitter_exists", pair, 2), 0);
    // The result must be a real bool and not the number 0, hence the check of the kind next to the
    // value.
    Call("particle_exists", Undefined());
    EXPECT_EQ(LastResult().Kind(), VALUE_BOOL);
    EXPECT_EQ(LastResult().val, 0);
    // CallWith leaves its arguments alone, unlike the fixture's Call, so the values can be reused
    // in the loop and are freed once here.
    for (RValue& v : anyValue)
        RValue_Free(&v);
}

TEST_F(ParticleBuiltins, BadReferencesAreReportedAndStopTheBuiltinAlsoWhileErrorsAreSuppressed)
{
    int32_t emitter = 0;
    const int32_t system = SystemWithEmitter(&emitter);
    // No type has been made, so the message gives 0 as the maximum. Messages count arguments from
    // 1, which makes the type argument 3.
    Call("part_emitter_burst", Ref(kSystemRef, system), Ref(kEmitterRef, emitter), Number(5), Number(4));
    EXPECT_EQ(error, "part_emitter_burst argument 3 invalid reference to (particle_type) - requested 5 max is 0");
    // The message names index 9, so this relies on the first system after the tables are set up
    // having index 0.
    Call("part_system_position", Number(system + 9), Number(1), Number(2));
    EXPECT_EQ(error, "part_system_position argument 1 invalid reference to (particle_system_instance) - requested 9");
    // System 0 exists, yet the ref is refused for its kind: an index that is valid in another
    // table doesn't help.
    Call("part_type_life", Ref(kSystemRef, 0), Number(1), Number(2));
    EXPECT_EQ(error, "part_type_life argument 1 incorrect type (particle_system_instance) expecting a particle_type");

    // The same bad burst again, now with errors suppressed: the call doesn't end in an error, so
    // the built-in itself has to return before it touches the system. The old setting is put back
    // afterwards.
    const bool was = Error_SetSuppressed(true);
    Call("part_emitter_burst", Ref(kSystemRef, system), Ref(kEmitterRef, emitter), Number(5), Number(4));
    Call("part_emitter_region", Ref(kSystemRef, system), Number(3), Number(0), Number(9), Number(0), Number(9),
         Number(0), Number(0));
    Error_SetSuppressed(was);
    Error_ClearPending();
    EXPECT_EQ(ParticleSystem_ParticleCount(system), 0) << "no dead particles of a missing type";
    // Setting the region of emitter 3, which doesn't exist, must not grow the emitter list to make
    // room for it.
    EXPECT_EQ(ParticleSystem_Get(system)->emitters.size(), 1u);
}

TEST_F(ParticleBuiltins, EmitterNumbersAreTruncatedAndTimeUnitsChecked)
{
    int32_t emitter = 0;
    const int32_t system = SystemWithEmitter(&emitter);
    const int32_t type = ParticleType_Create();
    // 2.9 is cut to 2, so one update adds two particles. Rounding would give three.
    Call("part_emitter_stream", Number(system), Number(emitter), Number(type), Number(2.9));
    ParticleSystem_Update(system);
    EXPECT_EQ(ParticleSystem_ParticleCount(system), 2);
    // 0.5 is cut to 0 and the burst adds nothing, so the count stays at 2.
    Call("part_emitter_burst", Number(system), Number(emitter), Number(type), Number(0.5));
    EXPECT_EQ(ParticleSystem_ParticleCount(system), 2);

    // Unit 2 is refused before anything is written, so the delay keeps its 0. The interval call
    // below passes the same range with unit 1, which is accepted, and 4 to 4 leaves no room for
    // chance.
    Call("part_emitter_delay", Number(system), Number(emitter), Number(4), Number(4), Number(2));
    EXPECT_EQ(error, "part_emitter_delay invalid argument 5 expecting a time source unit");
    EXPECT_EQ(Emitter(system, emitter)->delay, 0);
    Call("part_emitter_interval", Number(system), Number(emitter), Number(4), Number(4), Number(1));
    EXPECT_EQ(Emitter(system, emitter)->interval, 4);
}

TEST_F(ParticleBuiltins, TypeSettersWriteTheirFields)
{
    Call("part_type_create");
    ASSERT_EQ(LastResult().Kind(), VALUE_REF);
    EXPECT_EQ(LastResult().v64 >> 32, kTypeRef);
    const int32_t type = LastResult().v32;
    const CParticleType* t = ParticleType_Get(type);
    Call("part_type_alpha2", Number(type), Number(1), Number(0));
    EXPECT_FLOAT_EQ(t->alpha2, 0.5f) << "mid-life alpha between the two";
    Call("part_type_shape", Number(type), Number(5));
    EXPECT_EQ(t->sprite, -1);
    // The six numbers differ, so finding 6 in the last slot shows that they are stored in argument
    // order.
    Call("part_type_colour_rgb", Number(type), Number(1), Number(2), Number(3), Number(4), Number(5), Number(6));
    EXPECT_EQ(t->color_mode, kColourRGB);
    EXPECT_EQ(t->colours[5], 6);
    // Four different numbers and a flag: the fourth number must land in the wiggle and the flag in
    // ang_relative.
    Call("part_type_orientation", Number(type), Number(1), Number(2), Number(3), Number(4), Number(1));
    EXPECT_TRUE(t->ang_relative);
    EXPECT_FLOAT_EQ(t->ang_wiggle, 4);
}

TEST_F(ParticleBuiltins, SystemsFromMissingAssetsAndLayersAreRefused)
{
    Call("part_system_create", Number(3));
    EXPECT_EQ(error, "part_system_create particle system resource 3 does not exist");
    Call("part_system_create_layer", String("Nope"));
    EXPECT_EQ(error, "part_system_create_layer invalid argument 1 layer name (Nope) does not exist");
    Call("part_system_create_layer", Number(77), Number(1));
    EXPECT_EQ(error, "part_system_create_layer invalid argument 1 layer ID (77) does not exist");
    // Checked after all three refusals: the asset or layer is looked up before a slot is taken, so
    // a failed call leaves the table empty.
    EXPECT_EQ(ParticleSystem_SlotCount(), 0);

    RoomLayer("Fx", 15);
    // The layer is called "Fx", so finding it as "fx" shows that the name lookup ignores case. The
    // second argument, 1, makes the system persistent, which is stored inverted as
    // destroyAtRoomEnd false.
    Call("part_system_create_layer", String("fx"), Number(1));
    ASSERT_EQ(LastResult().Kind(), VALUE_REF);
    EXPECT_EQ(LastResult().v64 >> 32, kSystemRef);
    EXPECT_FALSE(ParticleSystem_Get(LastResult().v32)->destroyAtRoomEnd);
    EXPECT_EQ(Call("part_system_get_layer", Number(LastResult().v32)), Layer_FindByName(&m_room, "Fx")->id);
}

TEST_F(ParticleBuiltins, AddingTheInfoOfAnAssetReversesItsEmitters)
{
    // Adding keeps the order of the struct, creating a system takes the list last first, and the
    // info lists the emitters in the system's order. Each trip through info and add therefore
    // flips the order once: systems come out as B, A, then A, B, then B, A.
    const int32_t asset = Add(SystemStruct({EmitterStruct("A", 3), EmitterStruct("B")}));
    ASSERT_GE(asset, 0) << error;
    EXPECT_EQ(EmitterNames(ParticleSystem_CreateFromAsset(asset, -1, true, nullptr, -1)),
              (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(ParticleEmitterAsset_Get(ParticleSystemAsset_Get(asset)->emitterList[1])->parttype, 0)
        << "no type named: type 0";

    Call("particle_get_info", Ref(kAssetRef, asset));
    // The next Call replaces LastResult, so the info is copied to outlive it and is freed at the
    // end of the test.
    RValue info;
    RValue_Copy(&info, &LastResult());
    const int32_t again = Add(info.obj);
    EXPECT_EQ(EmitterNames(ParticleSystem_CreateFromAsset(again, -1, true, nullptr, -1)),
              (std::vector<std::string>{"A", "B"}));
    Call("particle_get_info", Ref(kAssetRef, again));
    const int32_t twice = Add(LastResult().obj);
    EXPECT_EQ(EmitterNames(ParticleSystem_CreateFromAsset(twice, -1, true, nullptr, -1)),
              (std::vector<std::string>{"B", "A"}));
    // Item 1 is emitter A, because the info lists B first; A is the one that was given shape 3.
    const RValue* shape = Key(*Key(Item(*Key(info, "emitters"), 1), "parttype"), "shape");
    EXPECT_EQ(shape->val, 3) << "the type travelled along";
    RValue_Free(&info);
}

TEST_F(ParticleBuiltins, AnEmitterOrTypeErrorFreesTheNewAssetAndLeavesItsSlotEmpty)
{
    // The first emitter is good and the second fails, so by then an emitter and a type have
    // already been made and must be undone. The path in the message counts emitters from 0, unlike
    // argument numbers.
    ZZObjectBase* wrongMode = EmitterStruct("B");
    Put(wrongMode, "mode", Number(2));
    EXPECT_EQ(Add(SystemStruct({EmitterStruct("A", 1), wrongMode})), -1);
    EXPECT_EQ(error, "particle_add emitters[1].mode invalid value (2) needs to be a valid particle emitter mode constant");
    // The slot taken for the asset isn't given back: the count stays 1 while slot 0 reports that
    // nothing exists there.
    EXPECT_EQ(ParticleSystemAsset_Count(), 1);
    EXPECT_FALSE(ParticleSystemAsset_Exists(0));
    EXPECT_EQ(ParticleEmitterAsset_Get(0), nullptr) << "the first emitter went with its asset";
    int32_t last = 0, size = 0;
    EXPECT_EQ(ParticleType_CountLive(&last, &size), 0) << "and its type";

    // The kind is checked and not just the value: 5 would be a fine origin as a real, but as an
    // int64 it is refused.
    ZZObjectBase* int64Origin = SystemStruct({});
    RValue big;
    RValue_InitInt64(&big, 5);
    Put(int64Origin, "xorigin", std::move(big));
    EXPECT_EQ(Add(int64Origin), -1);
    EXPECT_EQ(error, "particle_add xorigin invalid type (int64) needs to be a number");

    ZZObjectBase* badShape = EmitterStruct("C", 14);
    EXPECT_EQ(Add(SystemStruct({badShape})), -1);
    EXPECT_EQ(error,
              "particle_add emitters[0].parttype.shape invalid value (14) needs to be a valid particle shape constant");
    ZZObjectBase* badRef = EmitterStruct("D");
    // Here "parttype" may be a struct or a ref; a ref of the wrong kind is turned down for its
    // kind, whatever its index.
    Put(badRef, "parttype", Ref(kSystemRef, 0));
    EXPECT_EQ(Add(SystemStruct({badRef})), -1);
    EXPECT_EQ(error, "particle_add emitters[0].parttype invalid type (ref) needs to be a particle type ref");
    // The handler is reached even with no arguments, because particle_add is registered with a
    // count of -1 and checks the count itself.
    Call("particle_add");
    EXPECT_EQ(error, "particle_add: Illegal argument count expected 1 got 0");
}

TEST_F(ParticleBuiltins, TheInfoOfARunningSystemListsEverySlotAndDropsTypesOfSilentEmitters)
{
    const int32_t asset = Add(SystemStruct({EmitterStruct("A", 2)}));
    const int32_t system = ParticleSystem_CreateFromAsset(asset, -1, true, nullptr, -1);
    // The new emitter takes slot 1 while slot 0 is still in use. Destroying slot 0 afterwards
    // leaves a gap at the front, and the info must still list both slots so that positions match
    // emitter indices.
    ParticleEmitter_Create(system);
    ParticleEmitter_Destroy(system, 0);
    Call("part_system_get_info", Ref(kSystemRef, system));
    const RValue* emitters = Key(LastResult(), "emitters");
    ASSERT_EQ(emitters->arr->length, 2);
    EXPECT_EQ(Text(Key(Item(*emitters, 0), "name")), "") << "destroyed: no name";
    EXPECT_EQ(Key(Item(*emitters, 1), "parttype")->Kind(), VALUE_UNDEFINED) << "number 0";
    EXPECT_EQ(Key(Item(*emitters, 1), "ind")->v32, 1);
    EXPECT_EQ(Text(Key(LastResult(), "name")), "") << "an asset without a name";
    // The asset's name is read when the info is asked for, so changing the record now shows up for
    // the system that was made before.
    ParticleSystemAsset_Get(asset)->named = true;
    ParticleSystemAsset_Get(asset)->name = "ps_named";
    Call("particle_get_info", Ref(kSystemRef, system));
    EXPECT_EQ(Text(Key(LastResult(), "name")), "ps_named");
    EXPECT_EQ(Key(Item(*Key(LastResult(), "emitters"), 0), "parttype")->Kind(), VALUE_OBJECT);
}

} // namespace
