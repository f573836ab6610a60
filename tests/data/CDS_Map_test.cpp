// Maps: keys and their hashes, the bucket order of every walk, the add/set/replace family, arrays of keys and
// values, nested marks, and maps made by other threads.
#include "data/CDS_Map.h"

#include "DsTest.h"
#include "core/CRC32.h"
#include "core/MemoryManager.h"
#include "data/Json_DataStructure.h"
#include "script/Code_Function.h"
#include "support/ConsoleCapture.h"

#include <atomic>
#include <functional>
#include <random>
#include <thread>

namespace {

class DsMap : public DsTest {
protected:
    void SetUp() override
    {
        DsTest::SetUp();
        m_ref = Make("ds_map_create");
        m_map = g_DsTables.maps.Get(Id(*m_ref));
    }

    // The keys from ds_map_find_first through ds_map_find_next, as Show writes them.
    std::string KeysInOrder(const RValue* map)
    {
        std::string shown;
        const RValue* key = Make("ds_map_find_first", {map});
        for (int guard = 0; key->Kind() != VALUE_UNDEFINED && guard < 100; ++guard) {
            shown += (shown.empty() ? "" : " ") + Show(*key);
            key = Make("ds_map_find_next", {map, key});
        }
        return shown;
    }

    // What every reader of a map answers, in one text: both walks, the size, each key's look-ups and one missing key's,
    // the arrays of keys and values, the text form (unless it would show a nested structure's id) and JSON.
    std::string EveryReader(const RValue* map, const std::vector<const RValue*>& keys, bool textForm = true)
    {
        std::string shown = "size " + Show(Call("ds_map_size", {map})) + " empty " +
                            Show(Call("ds_map_empty", {map})) + "\nforward " + KeysInOrder(map) + "\nbackward";
        const RValue* key = Make("ds_map_find_last", {map});
        for (int guard = 0; key->Kind() != VALUE_UNDEFINED && guard < 100; ++guard) {
            shown += " " + Show(*key);
            key = Make("ds_map_find_previous", {map, key});
        }
        std::vector<const RValue*> asked = keys;
        asked.push_back(Str("missing"));
        for (const RValue* k : asked)
            shown += "\n" + Show(*k) + " " + Show(Call("ds_map_exists", {map, k})) + " " +
                     Show(Call("ds_map_find_value", {map, k})) + " list " + Show(Call("ds_map_is_list", {map, k})) +
                     " map " + Show(Call("ds_map_is_map", {map, k}));
        for (const char* toArray : {"ds_map_keys_to_array", "ds_map_values_to_array"}) {
            const RValue& items = Call(toArray, {map});
            shown += std::string("\n") + toArray;
            for (int32_t i = 0; items.Kind() == VALUE_ARRAY && i < items.arr->length; ++i)
                shown += " " + Show(items.arr->items[i]);
        }
        if (textForm)
            shown += "\n" + Show(Call("ds_map_write", {map}));
        shown += "\n" + Show(Call("json_encode", {map}));
        // A copy made from it (left alive: it holds the same nested structures).
        const RValue* copy = Make("ds_map_create");
        Call("ds_map_copy", {copy, map});
        shown += "\ncopy " + KeysInOrder(copy) + " " + Show(Call("json_encode", {copy}));
        return shown;
    }

    static void RegisterJson()
    {
        int32_t jsonRow = -1;
        if (!Function_Find("json_encode", &jsonRow))
            JsonDs_RegisterBuiltins();
    }

    const RValue* m_ref = nullptr;
    CDS_Map* m_map = nullptr;
};

TEST_F(DsMap, KeysHashWithTheCrcRegisterOverTheirBytes)
{
    const struct {
        const RValue* key;
        uint32_t hash;
    } cases[] = {
        {Str("a"), 0x174841BC}, {Str("b"), 0x8E411006}, {Str("c"), 0xF9462090}, {Num(2), 0xEC016106},
        {Str(""), 0xFFFFFFFF},  {Undef(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DsMap_HashKey(c.key), c.hash) << Show(*c.key);
    // The integer kinds and bools hash as their number.
    for (const RValue* one : {Kind(VALUE_INT32, 1), Kind(VALUE_INT64, 1)})
        EXPECT_EQ(DsMap_HashKey(one), DsMap_HashKey(Num(1)));
    RValue yes;
    RValue_InitBool(&yes, 1);
    EXPECT_EQ(DsMap_HashKey(&yes), DsMap_HashKey(Num(1)));
}

TEST_F(DsMap, OneTwoThreeKindsOfOneAreOneKeyButTheStringIsAnother)
{
    RValue yes;
    RValue_InitBool(&yes, 1);
    EXPECT_EQ(Number("ds_map_add", {m_ref, Kind(VALUE_INT32, 1), Str("int")}), 1);
    EXPECT_EQ(Number("ds_map_add", {m_ref, Num(1), Str("number")}), 0);
    EXPECT_EQ(Number("ds_map_add", {m_ref, &yes, Str("bool")}), 0);
    EXPECT_EQ(Number("ds_map_add", {m_ref, Str("1"), Str("string")}), 1);
    EXPECT_EQ(Show(Call("ds_map_find_value", {m_ref, Num(1)})), "'int'");
    EXPECT_EQ(Number("ds_map_size", {m_ref}), 2);
    // Set replaces the stored key with the equal key of another kind.
    Call("ds_map_set", {m_ref, Num(1), Str("set")});
    EXPECT_EQ(CDS_Map::KeyHold(m_map->Find(Num(1)))->Kind(), uint32_t(VALUE_NUMBER));
}

TEST_F(DsMap, AddKeepsSetOverwritesReplaceAddsWhenAbsent)
{
    EXPECT_EQ(Number("ds_map_add", {m_ref, Str("k"), Num(1)}), 1);
    EXPECT_EQ(Number("ds_map_add", {m_ref, Str("k"), Num(2)}), 0);
    EXPECT_EQ(Number("ds_map_find_value", {m_ref, Str("k")}), 1);
    Call("ds_map_set", {m_ref, Str("k"), Num(3)});
    EXPECT_EQ(Number("ds_map_find_value", {m_ref, Str("k")}), 3);
    EXPECT_EQ(Number("ds_map_replace", {m_ref, Str("new"), Num(4)}), 0);
    EXPECT_EQ(Number("ds_map_replace", {m_ref, Str("new"), Num(5)}), 1);
    EXPECT_EQ(Number("ds_map_find_value", {m_ref, Str("new")}), 5);
    EXPECT_EQ(Number("ds_map_set_post", {m_ref, Str("post"), Num(6)}), 6);
    EXPECT_EQ(Number("ds_map_set_post", {m_ref, Str("post"), Num(7)}), 6);
    EXPECT_EQ(Number("ds_map_set_pre", {m_ref, Str("post"), Num(8)}), 8);
    Call("ds_map_delete", {m_ref, Str("k")});
    Call("ds_map_delete", {m_ref, Str("absent")});
    EXPECT_EQ(Number("ds_map_exists", {m_ref, Str("k")}), 0);
    EXPECT_EQ(Number("ds_map_exists", {m_ref, Str("post")}), 1);
    EXPECT_EQ(Call("ds_map_find_value", {m_ref, Str("k")}).Kind(), VALUE_UNDEFINED);
}

// A value found is a copy with its own reference: a text stays when the map that held it goes.
TEST_F(DsMap, AFoundTextValueOutlivesItsMap)
{
    const RValue* text = Str("kept text");
    Call("ds_map_add", {m_ref, Str("k"), text});
    const int32_t held = text->str->refCount; // this test's value and the map's
    const RValue& found = Call("ds_map_find_value", {m_ref, Str("k")});
    ASSERT_EQ(found.Kind(), VALUE_STRING);
    EXPECT_EQ(found.str->refCount, held + 1);
    Call("ds_map_destroy", {m_ref});
    EXPECT_EQ(found.str->refCount, held);
    EXPECT_EQ(Show(found), "'kept text'");
}

TEST_F(DsMap, SetRefusesKeysThatCannotBeKeysButAddTakesThem)
{
    Call("ds_map_set", {m_ref, Undef(), Num(1)});
    EXPECT_EQ(m_map->Find(Undef())->hash, 0u);
    for (uint32_t kind : {VALUE_NULL, VALUE_VEC3, VALUE_ACCESSOR, VALUE_ITERATOR, VALUE_UNSET}) {
        Call("ds_map_set", {m_ref, Kind(kind, 8), Num(1)});
        EXPECT_EQ(error, "Illegal key type for ds_map") << kind;
    }
    EXPECT_EQ(Number("ds_map_add", {m_ref, Kind(VALUE_VEC3, 8), Num(2)}), 1);
    EXPECT_EQ(Number("ds_map_size", {m_ref}), 2);
}

TEST_F(DsMap, EveryWalkFollowsTheBuckets)
{
    for (const char* key : {"a", "b", "c"})
        Call("ds_map_add", {m_ref, Str(key), Num(0)});
    EXPECT_EQ(KeysInOrder(m_ref), "'b' 'c' 'a'"); // buckets 6, 144, 188
    EXPECT_EQ(Show(Call("ds_map_find_last", {m_ref})), "'a'");
    EXPECT_EQ(Show(Call("ds_map_find_previous", {m_ref, Str("a")})), "'c'");
    EXPECT_EQ(Call("ds_map_find_previous", {m_ref, Str("b")}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Call("ds_map_find_next", {m_ref, Str("a")}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Call("ds_map_find_next", {m_ref, Str("z")}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Call("ds_map_find_previous", {m_ref, Str("z")}).Kind(), VALUE_UNDEFINED);

    // 2.0 shares bucket 6 with "b": within a bucket the order is the order of adding.
    const RValue* before = Make("ds_map_create");
    Call("ds_map_add", {before, Num(2), Num(0)});
    Call("ds_map_add", {before, Str("b"), Num(0)});
    Call("ds_map_add", {m_ref, Num(2), Num(0)});
    EXPECT_EQ(KeysInOrder(before), "2 'b'");
    EXPECT_EQ(KeysInOrder(m_ref), "'b' 2 'c' 'a'");

    // The arrays of keys and values and the copy walk the same way.
    const RValue& keys = Call("ds_map_keys_to_array", {m_ref});
    ASSERT_EQ(keys.Kind(), VALUE_ARRAY);
    std::string shown;
    for (int32_t i = 0; i < keys.arr->length; ++i)
        shown += Show(keys.arr->items[i]) + " ";
    EXPECT_EQ(shown, "'b' 2 'c' 'a' ");
    const RValue* copy = Make("ds_map_create", {Num(1)}); // one bucket: the copy's order is its adding order
    Call("ds_map_copy", {copy, m_ref});
    EXPECT_EQ(KeysInOrder(copy), "'b' 2 'c' 'a'");
}

TEST_F(DsMap, FindPreviousMatchesAnEqualKeyWhateverItsHashButFindNextNeedsTheHash)
{
    for (const char* key : {"a", "b", "c"})
        Call("ds_map_add", {m_ref, Str(key), Num(0)});
    Call("ds_map_add", {m_ref, Num(7), Num(0)});
    std::vector<std::string> order;
    for (const CDS_Map::Node* node = m_map->FindFirst(); node; node = m_map->Next(node))
        order.push_back(Show(*CDS_Map::KeyHold(node)));
    size_t at = size_t(std::find(order.begin(), order.end(), "7") - order.begin());
    ASSERT_LT(at, order.size());
    // The string "7" hashes elsewhere but compares equal to the number 7.
    const RValue& previous = Call("ds_map_find_previous", {m_ref, Str("7")});
    EXPECT_EQ(Show(previous), at == 0 ? "undefined" : order[at - 1]);
    EXPECT_EQ(Call("ds_map_find_next", {m_ref, Str("7")}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Show(Call("ds_map_find_next", {m_ref, Num(7)})), at + 1 < order.size() ? order[at + 1] : "undefined");
}

TEST_F(DsMap, KeysAndValuesGoAfterAGivenArray)
{
    const RValue& empty = Call("ds_map_values_to_array", {m_ref});
    ASSERT_EQ(empty.Kind(), VALUE_ARRAY);
    EXPECT_EQ(empty.arr->length, 0);
    Call("ds_map_add", {m_ref, Str("a"), Num(10)});
    Call("ds_map_add", {m_ref, Str("b"), Num(20)});
    const RValue* given = Arr({Num(1), Num(2), Num(3), Num(4), Num(5)});
    const RValue& values = Call("ds_map_values_to_array", {m_ref, given});
    ASSERT_EQ(values.Kind(), VALUE_ARRAY);
    ASSERT_EQ(values.arr->length, 7);
    EXPECT_EQ(values.arr->items[4].val, 5);
    EXPECT_EQ(values.arr->items[5].val, 20);
    EXPECT_EQ(values.arr->items[6].val, 10);
    Call("ds_map_keys_to_array", {m_ref, Num(1)});
    EXPECT_EQ(error, "expected array got number\n");
}

TEST_F(DsMap, NestedMapsAndListsBelongToTheirEntry)
{
    const RValue* list = Make("ds_list_create");
    const RValue* kept = Make("ds_list_create");
    const RValue* inner = Make("ds_map_create");
    EXPECT_EQ(Number("ds_map_add_list", {m_ref, Str("list"), list}), 1);
    Call("ds_map_add_list", {m_ref, Str("kept"), kept});
    EXPECT_EQ(Number("ds_map_add_map", {m_ref, Str("self"), m_ref}), 1); // a map may hold itself
    Call("ds_map_replace_map", {m_ref, Str("inner"), inner});
    EXPECT_EQ(Number("ds_map_is_list", {m_ref, Str("list")}), 1);
    EXPECT_EQ(Number("ds_map_is_map", {m_ref, Str("list")}), 0);
    EXPECT_EQ(Call("ds_map_is_map", {m_ref, Str("absent")}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Call("ds_map_find_value", {m_ref, Str("inner")}).kind, uint32_t(VALUE_REF)); // the mark stays behind

    Call("ds_map_replace_map", {m_ref, Str("x"), m_ref});
    EXPECT_EQ(error, "Unable to use same map for replace");
    Call("ds_map_replace_map", {m_ref, Str("x"), Num(40)});
    EXPECT_EQ(error, "Invalid map index for value");
    Call("ds_map_replace_list", {m_ref, Str("x"), Num(40)});
    EXPECT_EQ(error, "Invalid list index for value");
    Call("ds_map_add_list", {m_ref, Str("x"), Num(40)});
    EXPECT_NE(error.find("invalid reference to (ds_list)"), std::string::npos);

    Call("ds_map_delete", {m_ref, Str("kept")});
    Call("ds_map_clear", {m_ref});
    EXPECT_EQ(Number("ds_exists", {kept, Num(2)}), 1);
    EXPECT_EQ(Number("ds_exists", {list, Num(2)}), 0);
    EXPECT_EQ(Number("ds_exists", {inner, Num(1)}), 0);
    EXPECT_EQ(Number("ds_exists", {m_ref, Num(1)}), 1); // its own mark does not destroy the map being cleared
    Call("ds_map_add_map", {m_ref, Str("self"), m_ref});
    Call("ds_map_destroy", {m_ref});
    EXPECT_EQ(Number("ds_exists", {m_ref, Num(1)}), 0);
}

TEST_F(DsMap, DestroyWarnsForAFreeIdAndCreateTakesABucketCount)
{
    ConsoleCapture console;
    Call("ds_map_destroy", {m_ref});
    Call("ds_map_destroy", {m_ref});
    EXPECT_NE(console.Text().find("ds_map_destroy::Attempting to destroy a dsmap that is already null at index 0\n"),
              std::string::npos);
    const struct {
        double asked;
        int32_t mask;
    } counts[] = {{16, 15}, {3, 2}, {0, 255}, {-4, 255}};
    for (const auto& c : counts) {
        const RValue* map = Make("ds_map_create", {Num(c.asked)});
        EXPECT_EQ(g_DsTables.maps.Get(Id(*map))->m_mask, c.mask) << c.asked;
        Call("ds_map_set", {map, Num(c.asked), Num(1)});
        EXPECT_EQ(Number("ds_map_find_value", {map, Num(c.asked)}), 1);
    }
    DestroyDsMap(40, false);
    EXPECT_EQ(console.Text().find("DestroyDsMap"), std::string::npos); // the debug console stays silent
}

TEST_F(DsMap, OperationsForOtherSubsystemsCheckTheirId)
{
    int32_t id = Id(*m_ref);
    EXPECT_TRUE(DsMap_AddBool(id, "b", true));
    EXPECT_TRUE(DsMap_AddBool(id, "b", false)); // present: nothing changes, still true
    EXPECT_FALSE(DsMap_AddBool(id, nullptr, true));
    EXPECT_FALSE(DsMap_AddRealChecked(77, "r", 1));
    EXPECT_TRUE(DsMap_AddString(id, "s", "text"));
    EXPECT_FALSE(DsMap_AddString(id, "s", "again"));
    EXPECT_FALSE(DsMap_AddString(77, "s", "text")); // a free id answers false where it would have crashed
    EXPECT_TRUE(DsMap_AddInt64(id, "i", 5));
    const RValue* one = Num(1);
    EXPECT_EQ(ScriptErrorOf([one] { DsMap_AddPair(77, one, one); }), "Data structure with index 77, does not exist");
    const RValue* list = Make("ds_list_create");
    EXPECT_TRUE(DsMap_AddListByName(id, "list", Id(*list)));
    EXPECT_EQ(Number("ds_map_is_list", {m_ref, Str("list")}), 1);
    EXPECT_EQ(Show(Call("ds_map_find_value", {m_ref, Str("s")})), "'text'");
    EXPECT_EQ(Number("ds_map_find_value", {m_ref, Str("b")}), 1);
    DsMap_ClearById(id);
    EXPECT_EQ(Number("ds_exists", {list, Num(2)}), 0);
}

TEST_F(DsMap, LookupsAndOrderStayRightOnceMapsOutgrowTheirBuckets)
{
    // A reference model: the live keys in adding order; the map's order is bucket by bucket, each in that order.
    for (double buckets : {1.0, 256.0}) {
        SCOPED_TRACE(buckets);
        const RValue* ref = Make("ds_map_create", {Num(buckets)});
        CDS_Map* map = g_DsTables.maps.Get(Id(*ref));
        std::vector<double> live;
        uint32_t state = 12345;
        for (int step = 0; step < 6000; ++step) {
            state = state * 1103515245u + 12345u;
            double key = double((state >> 8) % 1500);
            if ((state >> 4) % 4 == 0) {
                Call("ds_map_delete", {ref, Num(key)});
                live.erase(std::remove(live.begin(), live.end(), key), live.end());
            } else if (Number("ds_map_add", {ref, Kind(VALUE_INT32, int64_t(key)), Num(key * 2)}) == 1) {
                live.push_back(key);
            }
        }
        ASSERT_EQ(map->Size(), int32_t(live.size()));
        for (double key = 0; key < 1500; ++key) {
            bool present = std::find(live.begin(), live.end(), key) != live.end();
            const RValue& found = Call("ds_map_find_value", {ref, Num(key)});
            ASSERT_EQ(found.Kind() == VALUE_NUMBER, present) << key;
            if (present) {
                EXPECT_EQ(found.val, key * 2);
            }
        }
        auto bucket = [map](double key) {
            RValue v;
            RValue_InitReal(&v, key);
            return DsMap_HashKey(&v) & uint32_t(map->m_mask);
        };
        std::stable_sort(live.begin(), live.end(), [&](double a, double b) { return bucket(a) < bucket(b); });
        std::vector<double> walked;
        for (const CDS_Map::Node* node = map->FindFirst(); node; node = map->Next(node))
            walked.push_back(RValue_ToReal(CDS_Map::KeyHold(node).Get()));
        EXPECT_EQ(walked, live);
        // Keys that are never equal (NaN) each take a node of one hash, and no lookup finds them.
        for (int i = 0; i < 600; ++i)
            Call("ds_map_add", {ref, Num(std::nan("")), Num(i)});
        EXPECT_EQ(map->Size(), int32_t(live.size()) + 600);
        EXPECT_EQ(Number("ds_map_exists", {ref, Num(std::nan(""))}), 0);
        EXPECT_EQ(Number("ds_map_find_value", {ref, Num(live.front())}), live.front() * 2);
    }
}

// A map made from a shape is the map its keys added in order make: the same walk, the same look-ups, and the same
// answers to what is done to it after, also when two keys share a bucket or a key is a long text or a number.
TEST_F(DsMap, AMapOfAShapeIsTheMapItsKeysAddedInOrderMake)
{
    const RValue* sharing[2] = {nullptr, nullptr};
    std::vector<uint32_t> bucketOf;
    for (int i = 0; !sharing[1]; ++i) {
        const RValue* key = Str(("k" + std::to_string(i)).c_str());
        const uint32_t bucket = DsMap_HashKey(key) & 255;
        auto seen = std::find(bucketOf.begin(), bucketOf.end(), bucket);
        if (seen != bucketOf.end()) {
            sharing[0] = Str(("k" + std::to_string(seen - bucketOf.begin())).c_str());
            sharing[1] = key;
        }
        bucketOf.push_back(bucket);
    }
    const std::vector<std::vector<const RValue*>> keySets = {
        {Str("type"), Str("id"), Str("size"), Str("buffer"), Str("ip"), Str("port"), Str("server"),
         Str("message_type")},
        {sharing[0], Str("a key longer than sixteen bytes"), sharing[1], Num(2.5)},
        {Str("only")},
    };
    for (const auto& keys : keySets) {
        SCOPED_TRACE(Show(*keys[0]));
        std::vector<CDS_Map::Probe> probes;
        for (const RValue* key : keys)
            probes.emplace_back(key);
        std::vector<const CDS_Map::Probe*> probeList;
        for (const CDS_Map::Probe& probe : probes)
            probeList.push_back(&probe);
        const CDS_MapShape shape(probeList.data(), int32_t(probeList.size()));
        std::vector<RValue> values(keys.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            const RValue* value = i == 1 ? Str("text") : i == 2 ? Arr({Num(1)}) : Num(double(i) * 3);
            std::memcpy(static_cast<void*>(&values[i]), value, sizeof(RValue));
        }
        const RValue* added = Make("ds_map_create");
        for (size_t i = 0; i < keys.size(); ++i)
            Call("ds_map_add", {added, keys[i], &values[i]});
        RValue shaped;
        DS_InitRef(&shaped, REFTYPE_DS_MAP, DsMap_AllocSlot(shape.Make(values.data())));

        auto same = [&](const char* after) {
            SCOPED_TRACE(after);
            EXPECT_EQ(KeysInOrder(&shaped), KeysInOrder(added));
            EXPECT_EQ(Number("ds_map_size", {&shaped}), Number("ds_map_size", {added}));
            for (const RValue* key : keys) {
                const std::string found = Show(Call("ds_map_find_value", {&shaped, key}));
                EXPECT_EQ(found, Show(Call("ds_map_find_value", {added, key})));
            }
        };
        same("made");
        // Enough adds that the table grows.
        for (const RValue* map : {added, static_cast<const RValue*>(&shaped)}) {
            Call("ds_map_delete", {map, keys[0]});
            for (int i = 0; i < 20; ++i)
                Call("ds_map_add", {map, Str(("later" + std::to_string(i)).c_str()), Num(i)});
        }
        same("a delete and adds");
        EXPECT_EQ(Number("ds_map_find_value", {&shaped, Str("later19")}), 19);
        const std::string order = KeysInOrder(added);
        Call("ds_map_destroy", {&shaped});
        EXPECT_EQ(KeysInOrder(added), order) << "the keys the maps shared stay with the map left";
    }
}

// A map made from a shape answers every reader as the map its keys' adds make, before and after each kind of write;
// the shape's keys outlive every map made from it, however it was changed and destroyed.
TEST_F(DsMap, AMapOfAShapeAnswersEveryReaderAsAddsDoAndLeavesTheShapesKeysWhole)
{
    RegisterJson();
    const std::vector<const RValue*> keys = {Str("type"), Str("id"), Str("a key longer than sixteen bytes"),
                                             Num(2.5), Str("ip")};
    std::vector<CDS_Map::Probe> probes(keys.begin(), keys.end());
    std::vector<const CDS_Map::Probe*> probeList;
    for (const CDS_Map::Probe& probe : probes)
        probeList.push_back(&probe);
    const CDS_MapShape shape(probeList.data(), int32_t(probeList.size()));
    const std::vector<const RValue*> values = {Num(3), Num(7), Str("long"), Str("text"), Str("127.0.0.1")};
    std::vector<RValue> lent(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        std::memcpy(static_cast<void*>(&lent[i]), values[i], sizeof(RValue));

    const RValue* other = Make("ds_map_create");
    Call("ds_map_add", {other, Str("from the copy"), Num(1)});
    const struct {
        const char* name;
        std::function<void(const RValue*)> write;
        bool nested = false; // the maps then hold two lists, whose ids differ
    } writes[] = {
        {"none", [](const RValue*) {}},
        {"add", [&](const RValue* m) { Call("ds_map_add", {m, Str("later"), Num(1)}); }},
        {"set of a key held", [&](const RValue* m) { Call("ds_map_set", {m, Str("id"), Num(8)}); }},
        {"set of an equal key", [&](const RValue* m) { Call("ds_map_set", {m, Kind(VALUE_INT32, 0), Num(8)}); }},
        {"replace", [&](const RValue* m) { Call("ds_map_replace", {m, Str("type"), Str("new")}); }},
        {"delete", [&](const RValue* m) { Call("ds_map_delete", {m, Str("type")}); }},
        {"clear", [&](const RValue* m) { Call("ds_map_clear", {m}); }},
        {"copy into", [&](const RValue* m) { Call("ds_map_copy", {m, other}); }},
        {"read", [&](const RValue* m) { Call("ds_map_read", {m, &Call("ds_map_write", {other})}); }},
        {"nested list", [&](const RValue* m) { Call("ds_map_add_list", {m, Str("list"), Make("ds_list_create")}); },
         true},
        {"twenty adds", [&](const RValue* m) {
             for (int i = 0; i < 20; ++i)
                 Call("ds_map_add", {m, Str(("later" + std::to_string(i)).c_str()), Num(i)});
         }},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.name);
        const RValue* added = Make("ds_map_create");
        for (size_t i = 0; i < keys.size(); ++i)
            Call("ds_map_add", {added, keys[i], values[i]});
        RValue shaped;
        DS_InitRef(&shaped, REFTYPE_DS_MAP, DsMap_AllocSlot(shape.Make(lent.data())));
        EXPECT_EQ(EveryReader(&shaped, keys), EveryReader(added, keys));
        w.write(added);
        w.write(&shaped);
        EXPECT_EQ(EveryReader(&shaped, keys, !w.nested), EveryReader(added, keys, !w.nested));
        EXPECT_EQ(error, "");
        Call("ds_map_destroy", {&shaped});
        Call("ds_map_destroy", {added});
        // With no reader's result holding a key or value, a map of the shape written and destroyed leaves each
        // key's and value's count as it found it.
        std::vector<const RValue*> strings = keys;
        strings.insert(strings.end(), values.begin(), values.end());
        std::vector<int32_t> counts;
        for (const RValue* string : strings)
            counts.push_back(string->Kind() == VALUE_STRING ? string->str->refCount : 0);
        DS_InitRef(&shaped, REFTYPE_DS_MAP, DsMap_AllocSlot(shape.Make(lent.data())));
        w.write(&shaped);
        Call("ds_map_destroy", {&shaped});
        for (size_t i = 0; i < strings.size(); ++i) {
            if (strings[i]->Kind() == VALUE_STRING) {
                EXPECT_EQ(strings[i]->str->refCount, counts[i]) << Show(*strings[i]);
            }
        }
    }
}

// The collector keeps what a map made from a shape holds, as long as the map holds it, written to or not.
TEST_F(DsMap, AMapOfAShapeKeepsTheObjectsItsValuesHold)
{
    const RValue* keys[] = {Str("type"), Str("held")};
    const CDS_Map::Probe probes[] = {CDS_Map::Probe(keys[0]), CDS_Map::Probe(keys[1])};
    const CDS_Map::Probe* probeList[] = {&probes[0], &probes[1]};
    const CDS_MapShape shape(probeList, 2);
    for (const bool written : {false, true}) {
        SCOPED_TRACE(written ? "written" : "not written");
        ZZObjectBase* held = NewTestStruct();
        CWeakRef* watch = Watch(held);
        RValue values[2];
        RValue_InitReal(&values[0], 1);
        std::memcpy(static_cast<void*>(&values[1]), Obj(held), sizeof(RValue));
        RValue shaped;
        DS_InitRef(&shaped, REFTYPE_DS_MAP, DsMap_AllocSlot(shape.Make(values)));
        if (written)
            Call("ds_map_add", {&shaped, Str("later"), Num(2)});
        GC_CollectFull();
        GC_CollectFull();
        EXPECT_NE(watch->m_pTarget, nullptr);
        EXPECT_EQ(Call("ds_map_find_value", {&shaped, keys[1]}).Kind(), VALUE_OBJECT);
        Call("ds_map_destroy", {&shaped});
        GC_CollectFull();
        EXPECT_EQ(watch->m_pTarget, nullptr);
        Unwatch(watch);
    }
}

// Destroyed before it is first written, a map made from a shape lets go of what its values hold: a counted array's
// count is back where it was (strings are counted with every reader above).
TEST_F(DsMap, AMapOfAShapeDestroyedUnwrittenLetsGoOfAnArrayItHolds)
{
    struct Counting {
        const bool was = Array_RefCounting();
        Counting() { Array_SetRefCounting(true); }
        ~Counting() { Array_SetRefCounting(was); }
    } counting;
    const RValue* keys[] = {Str("type"), Str("list")};
    const CDS_Map::Probe probes[] = {CDS_Map::Probe(keys[0]), CDS_Map::Probe(keys[1])};
    const CDS_Map::Probe* probeList[] = {&probes[0], &probes[1]};
    const CDS_MapShape shape(probeList, 2);
    const RValue* array = Arr({Num(1)});
    const int32_t before = array->arr->refCount;
    RValue values[2];
    RValue_InitReal(&values[0], 1);
    std::memcpy(static_cast<void*>(&values[1]), array, sizeof(RValue));
    RValue shaped;
    DS_InitRef(&shaped, REFTYPE_DS_MAP, DsMap_AllocSlot(shape.Make(values)));
    EXPECT_EQ(array->arr->refCount, before + 1);
    Call("ds_map_destroy", {&shaped});
    EXPECT_EQ(array->arr->refCount, before);
}

// Emptied maps hand their bucket arrays and tables on (to the same map, or to the next one made): nothing of the
// entries they held may show in what comes after, however few or many there were.
TEST_F(DsMap, AMapEmptiedOrDestroyedLeavesNothingToTheNextEntries)
{
    for (const int entries : {3, 40, 300}) {
        for (const bool destroy : {false, true}) {
            SCOPED_TRACE(std::to_string(entries) + (destroy ? " destroyed" : " cleared"));
            const RValue* before = Make("ds_map_create");
            for (int i = 0; i < entries; ++i)
                Call("ds_map_add", {before, Str(("old" + std::to_string(i)).c_str()), Num(i)});
            Call(destroy ? "ds_map_destroy" : "ds_map_clear", {before});
            const RValue* after = destroy ? Make("ds_map_create") : before;
            Call("ds_map_add", {after, Str("a"), Num(1)});
            Call("ds_map_add", {after, Str("b"), Num(2)});
            EXPECT_EQ(KeysInOrder(after), "'b' 'a'");
            EXPECT_EQ(Number("ds_map_size", {after}), 2);
            EXPECT_EQ(Call("ds_map_find_value", {after, Str("old0")}).Kind(), VALUE_UNDEFINED);
            Call("ds_map_destroy", {after});
        }
    }
}

TEST_F(DsMap, TextKeysOfEveryLengthAreFoundByTheirTextNotTheirRecord)
{
    // Lengths on both sides of the copy a node keeps of a short text, and keys that share their first 16 bytes.
    const std::string pattern = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGH";
    for (size_t n = 0; n <= 40; ++n)
        Call("ds_map_add", {m_ref, Str(pattern.substr(0, n).c_str()), Num(double(n))});
    EXPECT_EQ(Number("ds_map_size", {m_ref}), 41);
    for (size_t n = 1; n <= 40; n += 2)
        Call("ds_map_delete", {m_ref, Str(pattern.substr(0, n).c_str())});
    for (size_t n = 0; n <= 40; ++n) {
        // A record of its own each time: equal texts are one key.
        const RValue& found = Call("ds_map_find_value", {m_ref, Str(pattern.substr(0, n).c_str())});
        if (n % 2 == 0)
            EXPECT_EQ(found.val, double(n)) << n;
        else
            EXPECT_EQ(found.Kind(), VALUE_UNDEFINED) << n;
        std::string other = pattern.substr(0, n);
        if (n > 0) {
            other.back() = '!';
            EXPECT_EQ(Call("ds_map_find_value", {m_ref, Str(other.c_str())}).Kind(), VALUE_UNDEFINED) << other;
        }
    }
    EXPECT_EQ(Number("ds_map_size", {m_ref}), 21);
}

// Text keys that no value of another kind can equal are placed by their bytes; a key of another kind, or a text
// one may equal, places every node by its hash again. Look-ups and the walk's order are the same on both sides of
// the change, and before it a number finds no text.
TEST_F(DsMap, TextKeysStayFoundAndInOrderWhenAKeyOfAnotherKindJoinsThem)
{
    RValue yes;
    RValue_InitBool(&yes, 1);
    const RValue* joining[] = {Num(7), Kind(VALUE_INT32, 7), &yes, Str("7"), Str(" -1"), Str("TRUE"), Str("nan"),
                               Str("ref 3"), Str(".5")};
    for (const RValue* joiner : joining) {
        SCOPED_TRACE(Show(*joiner));
        const RValue* ref = Make("ds_map_create", {Num(4)});
        CDS_Map* map = g_DsTables.maps.Get(Id(*ref));
        std::vector<std::string> texts;
        for (int i = 0; i < 300; ++i)
            texts.push_back((i % 7 == 0 ? "a key longer than sixteen bytes " : "t") + std::to_string(i));
        for (size_t i = 0; i < texts.size(); ++i)
            Call("ds_map_add", {ref, Str(texts[i].c_str()), Num(double(i))});
        for (size_t i = 0; i < texts.size(); i += 3)
            Call("ds_map_delete", {ref, Str(texts[i].c_str())});
        auto walk = [map] {
            std::string shown;
            for (const CDS_Map::Node* node = map->FindFirst(); node; node = map->Next(node))
                shown += Show(*CDS_Map::KeyHold(node)) + " ";
            return shown;
        };
        auto allFound = [&] {
            for (size_t i = 0; i < texts.size(); ++i) {
                const RValue& found = Call("ds_map_find_value", {ref, Str(texts[i].c_str())});
                if (i % 3 == 0 ? found.Kind() != VALUE_UNDEFINED : found.val != double(i))
                    return texts[i];
            }
            return std::string();
        };
        EXPECT_EQ(allFound(), "");
        const RValue* others[] = {Num(7), Kind(VALUE_INT32, 7), &yes, Str("7"), Undef()};
        for (const RValue* other : others)
            EXPECT_EQ(Number("ds_map_exists", {ref, other}), 0) << Show(*other);
        const std::string before = walk();
        Call("ds_map_add", {ref, joiner, Str("joined")});
        EXPECT_EQ(Show(Call("ds_map_find_value", {ref, joiner})), "'joined'");
        EXPECT_EQ(allFound(), "");
        std::string after = walk();
        const std::string shownJoiner = Show(*joiner) + " ";
        after.erase(after.find(shownJoiner), shownJoiner.size());
        EXPECT_EQ(after, before);
        EXPECT_EQ(Number("ds_map_size", {ref}), 201);
        // Emptied, it places texts by their bytes again.
        Call("ds_map_clear", {ref});
        Call("ds_map_add", {ref, Str("t1"), Num(1)});
        EXPECT_EQ(Number("ds_map_find_value", {ref, Str("t1")}), 1);
        EXPECT_EQ(Number("ds_map_exists", {ref, joiner}), 0);
        Call("ds_map_destroy", {ref});
    }
}

// A map big enough that its table lies on large pages of its own: every key stays found and the walk keeps its
// order as the table grows, is made afresh at its size when a number joins, loses keys and is emptied; the table's
// bytes are given back when it empties.
TEST_F(DsMap, ABigMapKeepsItsKeysAndOrderAndGivesItsTableBack)
{
    constexpr int kKeys = 40000;
    const RValue* ref = Make("ds_map_create");
    CDS_Map* map = g_DsTables.maps.Get(Id(*ref));
    std::vector<std::string> texts;
    for (int i = 0; i < kKeys; ++i)
        texts.push_back((i % 5 == 0 ? "a key longer than sixteen bytes " : "k") + std::to_string(i));
    for (int i = 0; i < kKeys; ++i)
        Call("ds_map_add", {ref, Str(texts[size_t(i)].c_str()), Num(i)});
    for (int i = 0; i < kKeys; i += 3)
        Call("ds_map_delete", {ref, Str(texts[size_t(i)].c_str())});
    // The model: the live keys in adding order, stably sorted by bucket.
    std::vector<std::string> live;
    for (int i = 0; i < kKeys; ++i) {
        if (i % 3 != 0)
            live.push_back(texts[size_t(i)]);
    }
    auto bucket = [map](const std::string& text) {
        RValueLocal key;
        RValue_SetString(&key.v, text.c_str());
        return DsMap_HashKey(&key.v) & uint32_t(map->m_mask);
    };
    std::stable_sort(live.begin(), live.end(),
                     [&](const std::string& a, const std::string& b) { return bucket(a) < bucket(b); });
    auto firstWrong = [&] {
        for (int i = 0; i < kKeys; ++i) {
            const RValue& found = Call("ds_map_find_value", {ref, Str(texts[size_t(i)].c_str())});
            if (i % 3 == 0 ? found.Kind() != VALUE_UNDEFINED : found.val != double(i))
                return texts[size_t(i)];
        }
        return std::string();
    };
    auto walk = [map] {
        std::vector<std::string> walked;
        for (const CDS_Map::Node* node = map->FindFirst(); node; node = map->Next(node)) {
            const CDS_Map::KeyHold key(node);
            if (key->Kind() == VALUE_STRING)
                walked.push_back(key->str->text);
        }
        return walked;
    };
    EXPECT_EQ(firstWrong(), "");
    EXPECT_TRUE(walk() == live);
    Call("ds_map_add", {ref, Num(7), Num(-1)});
    EXPECT_EQ(firstWrong(), "");
    EXPECT_TRUE(walk() == live);
    EXPECT_EQ(Number("ds_map_find_value", {ref, Num(7)}), -1);
    // At most half the table is in use: emptying gives back at least two nodes' bytes a key.
    const int64_t full = MemoryManager::HeapBytes();
    Call("ds_map_clear", {ref});
    EXPECT_GE(full - MemoryManager::HeapBytes(), int64_t(live.size() + 1) * 2 * int64_t(sizeof(CDS_Map::Node)));
    Call("ds_map_add", {ref, Str(texts[1].c_str()), Num(1)});
    EXPECT_EQ(Number("ds_map_find_value", {ref, Str(texts[1].c_str())}), 1);
    EXPECT_EQ(Number("ds_map_size", {ref}), 1);
}

// The prefix followed by four bytes that bring the key hash (the CRC register) to the target: the register after
// four bytes is a fixed invertible map of the register xored with them, so they are that map undone on the target,
// xored with the prefix's register. Longer prefixes (more blanks) until no byte is zero.
std::string TextOfHash(std::string prefix, uint32_t target)
{
    uint32_t undone = target;
    for (int bit = 0; bit < 32; ++bit)
        undone = undone & 0x80000000u ? (undone ^ 0xEDB88320u) << 1 | 1u : undone << 1;
    for (;; prefix += ' ') {
        const uint32_t forced = undone ^ CRC32_Update(prefix.data(), prefix.size());
        std::string text = prefix;
        for (int i = 0; i < 4; ++i)
            text.push_back(char(forced >> (8 * i)));
        if (text.find('\0') == std::string::npos)
            return text;
    }
}

// A text that reads as a number (parsing that is not strict stops at the number's end) and has that number's hash
// is the number's key, whichever of the two came first; and a text key read as a bool is a bool's.
TEST_F(DsMap, ATextThatReadsAsANumberUnderItsHashIsThatNumbersKey)
{
    struct Lenient {
        Lenient() { String_SetStrictParsing(false); }
        ~Lenient() { String_SetStrictParsing(true); }
    } lenient;
    RValue yes;
    RValue_InitBool(&yes, 1);
    const struct {
        const char* prefix;
        const RValue* number;
    } cases[] = {{"7 ", Num(7)}, {" \t-2.5 ", Num(-2.5)}, {"1 ", &yes}};
    for (const auto& c : cases) {
        const std::string text = TextOfHash(c.prefix, DsMap_HashKey(c.number));
        SCOPED_TRACE(c.prefix);
        ASSERT_EQ(DsMap_HashKey(Str(text.c_str())), DsMap_HashKey(c.number));
        const RValue* textFirst = Make("ds_map_create");
        Call("ds_map_add", {textFirst, Str("name"), Num(0)});
        Call("ds_map_add", {textFirst, Str(text.c_str()), Num(1)});
        EXPECT_EQ(Number("ds_map_find_value", {textFirst, c.number}), 1);
        EXPECT_EQ(Number("ds_map_add", {textFirst, c.number, Num(2)}), 0);
        const RValue* numberFirst = Make("ds_map_create");
        Call("ds_map_add", {numberFirst, c.number, Num(3)});
        EXPECT_EQ(Number("ds_map_find_value", {numberFirst, Str(text.c_str())}), 3);
        EXPECT_EQ(Number("ds_map_size", {numberFirst}), 1);
    }
}

TEST_F(DsMap, AKeyMadeFromBytesIsItsTextUpToItsFirstZero)
{
    // A string made from bytes counts them all, but its text ends at the first zero: that text is the key.
    Call("ds_map_add", {m_ref, Str("abc"), Num(1)});
    Call("ds_map_add", {m_ref, Str("abcdefgh"), Num(2)});
    Call("ds_map_add", {m_ref, Str("abcdefghijk"), Num(3)});
    const struct {
        std::string bytes;
        double value;
    } cases[] = {
        {std::string("abc\0zzzzzzzz", 12), 1},
        {std::string("abc\0", 4), 1},
        {std::string("abc\0\0\0\0\0", 8), 1},
        {std::string("abcdefgh\0\0\0\0", 12), 2},
        {std::string("abcdefgh\0zzz", 12), 2},
        {std::string("abcdefghijk\0zzzz", 16), 3},
        {std::string("abcdefghijk\0zzzzzzzzzzzzzzzzzz", 30), 3},
        {std::string("abcdefghijk", 11), 3},
    };
    for (const auto& c : cases) {
        RValueLocal key;
        std::memcpy(RValue_SetSizedString(&key.v, int32_t(c.bytes.size())), c.bytes.data(), c.bytes.size());
        EXPECT_EQ(Number("ds_map_find_value", {m_ref, &key.v}), c.value) << c.bytes.size();
        EXPECT_EQ(Number("ds_map_exists", {m_ref, &key.v}), 1) << c.bytes.size();
    }
}

// Stored as keys, such strings are the same keys: found by their text and by their bytes, not added twice, and
// given back as the very strings they were, whether the map places its texts by their bytes or by their hash.
TEST_F(DsMap, AKeyMadeFromBytesIsStoredAsItsTextUpToItsFirstZeroAndGivenBackWhole)
{
    const std::string bytes[] = {std::string("abc\0zz", 6), std::string("abcdefghijklmnop\0z", 18),
                                 std::string("x\0", 2)};
    for (bool byHash : {false, true}) {
        SCOPED_TRACE(byHash ? "placed by hash" : "placed by bytes");
        const RValue* ref = Make("ds_map_create");
        if (byHash)
            Call("ds_map_add", {ref, Num(1), Num(0)});
        for (size_t i = 0; i < std::size(bytes); ++i) {
            RValueLocal key;
            std::memcpy(RValue_SetSizedString(&key.v, int32_t(bytes[i].size())), bytes[i].data(), bytes[i].size());
            Call("ds_map_add", {ref, &key.v, Num(double(i + 10))});
            Call("ds_map_add", {ref, Str(("other" + std::to_string(i)).c_str()), Num(double(i))});
        }
        for (size_t i = 0; i < std::size(bytes); ++i) {
            const std::string text = bytes[i].c_str();
            EXPECT_EQ(Number("ds_map_find_value", {ref, Str(text.c_str())}), double(i + 10)) << text;
            EXPECT_EQ(Number("ds_map_add", {ref, Str(text.c_str()), Num(-1)}), 0) << text;
            EXPECT_EQ(Number("ds_map_find_value", {ref, Str(("other" + std::to_string(i)).c_str())}), double(i));
        }
        EXPECT_EQ(Number("ds_map_size", {ref}), byHash ? 7 : 6);
        std::vector<std::string> given;
        const RValue* key = Make("ds_map_find_first", {ref});
        for (int guard = 0; key->Kind() != VALUE_UNDEFINED && guard < 10; ++guard) {
            if (key->Kind() == VALUE_STRING && key->str->Length() != int32_t(std::strlen(key->str->text)))
                given.emplace_back(key->str->text, size_t(key->str->Length()));
            key = Make("ds_map_find_next", {ref, key});
        }
        std::sort(given.begin(), given.end());
        EXPECT_EQ(given, std::vector<std::string>({bytes[0], bytes[1], bytes[2]}));
        Call("ds_map_delete", {ref, Str("abc")});
        EXPECT_EQ(Call("ds_map_find_value", {ref, Str("abc")}).Kind(), VALUE_UNDEFINED);
        EXPECT_EQ(Number("ds_map_find_value", {ref, Str("x")}), 12);
    }
}

// A map that JSON makes is sized to its members at once (a table that need not be a power of two); taken apart
// and grown by a script, it answers and walks as the map the same adds and deletes make.
TEST_F(DsMap, AMapSizedForItsMembersAnswersAsTheMapAddsMake)
{
    RegisterJson();
    constexpr int kKeys = 1500;
    std::string json = "{";
    const RValue* added = Make("ds_map_create");
    for (int i = 0; i < kKeys; ++i) {
        const std::string key = (i % 7 == 0 ? "a member name past sixteen bytes " : "k") + std::to_string(i);
        json += (i ? ",\"" : "\"") + key + "\":" + std::to_string(i);
        Call("ds_map_add", {added, Str(key.c_str()), Num(i)});
    }
    json += "}";
    const int32_t id = Json_DecodeToDsMap(json.c_str(), -1);
    ASSERT_GE(id, 0);
    RValue sized;
    DS_InitRef(&sized, REFTYPE_DS_MAP, id);
    auto key = [](int i) { return (i % 7 == 0 ? "a member name past sixteen bytes " : "k") + std::to_string(i); };
    std::mt19937 random(7);
    for (int step = 0; step < 6000; ++step) {
        const int i = int(random() % (2 * kKeys));
        for (const RValue* map : {static_cast<const RValue*>(&sized), added}) {
            if (step % 3 == 0)
                Call("ds_map_delete", {map, Str(key(i).c_str())});
            else
                Call("ds_map_set", {map, Str(key(i).c_str()), Num(step)});
        }
    }
    auto everything = [&](const RValue* map) {
        std::string shown = Show(Call("ds_map_size", {map})) + "\n";
        for (int i = 0; i < 2 * kKeys; ++i)
            shown += Show(Call("ds_map_find_value", {map, Str(key(i).c_str())})) + " ";
        const RValue& keys = Call("ds_map_keys_to_array", {map});
        for (int32_t i = 0; keys.Kind() == VALUE_ARRAY && i < keys.arr->length; ++i)
            shown += Show(keys.arr->items[i]) + " ";
        return shown + Show(Call("json_encode", {map}));
    };
    EXPECT_EQ(everything(&sized), everything(added));
}

TEST_F(DsMap, PairsMakeAMapKeepingTheFirstOfARepeatedKey)
{
    int32_t id = DsMap_CreateFromPairs(3, "id", 4.0, nullptr, "status", 0.0, "done", "id", 5.0, nullptr);
    const RValue* map = Num(id);
    EXPECT_EQ(Number("ds_map_size", {map}), 2);
    EXPECT_EQ(Number("ds_map_find_value", {map, Str("id")}), 4);
    EXPECT_EQ(Show(Call("ds_map_find_value", {map, Str("status")})), "'done'");
}

// A thread keeps the blocks of the maps it lets go for its next ones, and gives them back when it ends (the
// sanitizer build reports any left behind).
TEST_F(DsMap, WorkersThatMakeAndDestroyMapsEndWithTheirKeptBlocksFreed)
{
    for (int round = 0; round < 2; ++round) {
        std::vector<double> seen;
        std::thread worker([&seen, round] {
            for (int i = 0; i < 20; ++i) {
                const int32_t id = DsMap_CreateFromPairs(1, "id", double(round * 100 + i), nullptr);
                RValue key;
                RValue_InitString(&key, "id");
                {
                    DsMutexScope lock;
                    const CDS_Map* map = DsMap_Get(id);
                    seen.push_back(map->Value(map->Find(&key))->val);
                }
                RValue_Free(&key);
                DsMap_Destroy(id);
            }
        });
        worker.join();
        ASSERT_EQ(seen.size(), 20u);
        EXPECT_EQ(seen.front(), round * 100);
        EXPECT_EQ(seen.back(), round * 100 + 19);
    }
}

TEST_F(DsMap, PairsFromAWorkerWhileTheMainThreadUsesMaps)
{
    constexpr int kMaps = 300;
    std::vector<int32_t> made(kMaps, -1);
    std::atomic<bool> started{false};
    std::thread worker([&] {
        started = true;
        for (int i = 0; i < kMaps; ++i)
            made[size_t(i)] = DsMap_CreateFromPairs(2, "id", double(i), nullptr, "text", 0.0, "worker");
    });
    while (!started) {
    }
    // Meanwhile the main thread makes, fills and destroys maps of its own.
    for (int i = 0; i < kMaps; ++i) {
        const RValue* map = Make("ds_map_create");
        Call("ds_map_add", {map, Str("main"), Num(i)});
        EXPECT_EQ(Number("ds_map_find_value", {map, Str("main")}), i);
        if (i % 2)
            Call("ds_map_destroy", {map});
    }
    worker.join();
    std::vector<int32_t> sorted = made;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()); // every id its own
    for (int i = 0; i < kMaps; ++i) {
        const RValue* map = Num(made[size_t(i)]);
        EXPECT_EQ(Number("ds_map_find_value", {map, Str("id")}), i);
        EXPECT_EQ(Show(Call("ds_map_find_value", {map, Str("text")})), "'worker'");
        EXPECT_EQ(Call("ds_map_find_value", {map, Str("main")}).Kind(), VALUE_UNDEFINED);
    }
}

} // namespace
