#include "core/Hash.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Hash = key: the tests choose each key's home slot.
struct SlotKeys {
    static uint32_t Hash(int32_t key) { return uint32_t(key); }
    static bool Equal(int32_t a, int32_t b) { return a == b; }
};
using SlotMap = CHashMap<int32_t, int32_t, SlotKeys>;

// The variable maps' hash.
struct VariableIdKeys {
    static uint32_t Hash(int32_t id) { return uint32_t(id) + 1; }
    static bool Equal(int32_t a, int32_t b) { return a == b; }
};

template <typename Map>
auto KeysInOrder(Map& map)
{
    std::vector<std::remove_cvref_t<decltype((*map.begin()).key)>> keys;
    for (auto [key, value] : map)
        keys.push_back(key);
    return keys;
}

// --- hash functions

TEST(HashFunctions, MurmurHash3OfTextMatchesReferenceVectors)
{
    const struct {
        const char* text;
        uint32_t hash;
    } cases[] = {{"", 0x00000000},
                 {"a", 0x3c2569b2},
                 {"hello", 0x248bfa47},
                 {"Hello, world!", 0xc0363e43},
                 {"The quick brown fox jumps over the lazy dog", 0x2e4ff723}};
    for (const auto& c : cases)
        EXPECT_EQ(Hash_CString(c.text), c.hash) << c.text;
    EXPECT_EQ(Hash_CString(nullptr), Hash_CString(""));
}

TEST(HashFunctions, MurmurHash3TakesASeed)
{
    const struct {
        const char* bytes;
        size_t length;
        uint32_t seed;
        uint32_t hash;
    } cases[] = {{"", 0, 1, 0x514E28B7},
                 {"", 0, 0xFFFFFFFF, 0x81F16F39},
                 {"\0\0\0\0", 4, 0, 0x2362F9DE},
                 {"\xFF\xFF\xFF\xFF", 4, 0, 0x76293B50},
                 {"\x21\x43\x65\x87", 4, 0x5082EDEE, 0x2362F9DE},
                 {"a", 1, 0x9747B28C, 0x7FA09EA6},
                 {"ab", 2, 0x9747B28C, 0x74875592},
                 {"abc", 3, 0x9747B28C, 0xC84A62DD},
                 {"abcd", 4, 0x9747B28C, 0xF0478627},
                 {"Hello, world!", 13, 0x9747B28C, 0x24884CBA}};
    for (const auto& c : cases)
        EXPECT_EQ(MurmurHash3_x86_32(c.bytes, c.length, c.seed), c.hash) << c.bytes << " seed " << c.seed;
    EXPECT_EQ(MurmurHash3_x86_32(nullptr, 8, 1), 0x514E28B7u) << "null bytes hash as none";
}

TEST(HashFunctions, IntegerPointerAndTextKeys)
{
    EXPECT_EQ(CHashMap_HashInt(0), 1u);
    EXPECT_EQ(CHashMap_HashInt(1), 0x9E3779B2u);
    EXPECT_EQ(CHashMap_HashInt(-1), 0x61C88650u);
    std::mt19937 rng(7);
    for (int i = 0; i < 1000; ++i) {
        uint32_t k = rng();
        EXPECT_EQ(CHashMap_HashInt(int32_t(k)), 1u - k * 0x61C8864Fu) << k;
    }
    EXPECT_EQ(CHashMap_HashPointer(reinterpret_cast<void*>(0x1000)), 0x40u * 7 + 1);
    EXPECT_EQ(CHashMap_HashPointer(reinterpret_cast<void*>(0x103F)), 0x40u * 7 + 1);

    char a[] = "name";
    char b[] = "name";
    EXPECT_TRUE(Hash_CStringEqual(a, b));
    EXPECT_FALSE(Hash_CStringEqual("name", "Name"));
    EXPECT_FALSE(Hash_CStringEqual("name", "nam"));
    EXPECT_FALSE(Hash_CStringEqual("name", nullptr));
    EXPECT_TRUE(Hash_CStringEqual(nullptr, nullptr));
}

// --- CHashMap against std::map

int g_removedCalls = 0;
int g_lastRemovedValue = 0;

template <typename K>
void CountRemoval(K*, int* value)
{
    ++g_removedCalls;
    g_lastRemovedValue = *value;
}

// Stored values are never negative: -1 stands for "absent".
int ValueOr(const int* value)
{
    return value ? *value : -1;
}

template <typename Oracle, typename Key>
int ValueOr(const Oracle& oracle, const Key& key)
{
    auto found = oracle.find(key);
    return found != oracle.end() ? found->second : -1;
}

// Random inserts, replacements and removals; after every step the map must agree with the oracle,
// including when the on-remove callback runs and what it is given.
template <typename K, typename Ident>
void CheckAgainstOracle(const std::vector<K>& keys, Ident ident)
{
    CHashMap<K, int> map;
    map.SetOnRemove(&CountRemoval<K>);
    std::map<decltype(ident(keys[0])), int> oracle;
    std::mt19937 rng(12345);
    g_removedCalls = 0;
    int expectedCalls = 0;
    for (int step = 0; step < 40000; ++step) {
        const K& key = keys[rng() % keys.size()];
        auto found = oracle.find(ident(key));
        bool present = found != oracle.end();
        int old = present ? found->second : 0;
        if (rng() % 10 < 6) {
            map.Insert(key, step);
            oracle[ident(key)] = step;
        } else {
            ASSERT_EQ(map.Remove(key), present) << step;
            oracle.erase(ident(key));
        }
        if (present) {
            ++expectedCalls;
            ASSERT_EQ(g_lastRemovedValue, old) << step;
        }
        ASSERT_EQ(g_removedCalls, expectedCalls) << step;
        ASSERT_EQ(map.Count(), int32_t(oracle.size())) << step;
        ASSERT_EQ(ValueOr(map.Find(key)), ValueOr(oracle, ident(key))) << step;

        if (step % 2000 == 1999) {
            std::map<decltype(ident(keys[0])), int> seen;
            for (auto [k, v] : map)
                ASSERT_TRUE(seen.emplace(ident(k), v).second) << "key seen twice at step " << step;
            ASSERT_EQ(seen, oracle) << step;
            for (const K& k : keys)
                ASSERT_EQ(ValueOr(map.Find(k)), ValueOr(oracle, ident(k))) << step;
        }
    }
    EXPECT_GT(map.Capacity(), 1024); // the run went through several doublings
}

TEST(CHashMap, IntKeysAgreeWithStdMap)
{
    std::vector<int32_t> keys = {0, 1, -1, INT_MIN, INT_MAX};
    std::mt19937 rng(1);
    while (keys.size() < 3000)
        keys.push_back(int32_t(rng()));
    CheckAgainstOracle(keys, [](int32_t k) { return k; });
}

TEST(CHashMap, PointerKeysAgreeWithStdMap)
{
    // Eight neighbouring addresses share one hash, so keys must be told apart by comparison.
    static char area[3000 * 8];
    std::vector<const void*> keys;
    for (int i = 0; i < 3000; ++i)
        keys.push_back(area + i * 8);
    CheckAgainstOracle(keys, [](const void* k) { return k; });
}

TEST(CHashMap, TextKeysAgreeWithStdMapComparingText)
{
    // Two copies of every text: a key is the same key whichever copy names it.
    static std::vector<std::string> copies[2];
    std::vector<const char*> keys;
    for (auto& copy : copies) {
        copy.clear();
        for (int i = 0; i < 1500; ++i)
            copy.push_back("var_" + std::to_string(i * 7919));
    }
    for (int i = 0; i < 1500; ++i) {
        keys.push_back(copies[0][i].c_str());
        keys.push_back(copies[1][i].c_str());
    }
    CheckAgainstOracle(keys, [](const char* k) { return std::string(k); });
}

// --- growth

TEST(CHashMap, DoublesWhenTheCountPassesSixTenthsBeforeAnInsertion)
{
    const struct {
        int32_t capacity;
        int inserts;
        int32_t capacityAfter;
    } cases[] = {{8, 5, 8}, {8, 6, 16}, {16, 10, 16}, {16, 11, 32}, {4, 3, 4}, {4, 4, 8}, {5, 4, 8}};
    for (const auto& c : cases) {
        CHashMap<int32_t, int> map(c.capacity);
        for (int i = 0; i < c.inserts; ++i)
            map.Insert(i * 1000, i);
        EXPECT_EQ(map.Capacity(), c.capacityAfter) << c.capacity << " after " << c.inserts;
        for (int i = 0; i < c.inserts; ++i)
            ASSERT_NE(map.Find(i * 1000), nullptr);
    }
}

TEST(CHashMap, DoublesEarlyOnceAnInsertionProbedMoreThanSixteenSlots)
{
    // Capacity 64: grow threshold 38, early threshold 25. n keys share home slot 1, so the last
    // of them probes n - 1 slots; fillers in slots 40.. then bring the count to 26.
    const struct {
        int colliding;
        int32_t capacityAfter;
    } cases[] = {{17, 64}, {18, 128}};
    for (const auto& c : cases) {
        SlotMap map(64);
        for (int i = 0; i < c.colliding; ++i)
            map.Insert(1 + 64 * i, i);
        for (int key = 40; map.Count() < 26; ++key)
            map.Insert(key, key);
        EXPECT_EQ(map.Capacity(), 64);
        map.Insert(60, 60);
        EXPECT_EQ(map.Capacity(), c.capacityAfter) << c.colliding << " colliding keys";
        for (int i = 0; i < c.colliding; ++i)
            ASSERT_NE(map.Find(1 + 64 * i), nullptr);
    }
}

TEST(CHashMap, ReserveGrowsAtOnceToHoldTheCountAndNeverShrinks)
{
    const struct {
        int32_t capacity;
        int before; // keys inserted before the reserve
        int32_t count;
        int32_t capacityAfter;
    } cases[] = {{8, 0, 4, 8}, {8, 0, 5, 16}, {8, 0, 100, 256}, {256, 0, 10, 256}, {8, 4, 40, 128}, {64, 30, 10, 64}};
    for (const auto& c : cases) {
        CHashMap<int32_t, int> map(c.capacity);
        for (int i = 0; i < c.before; ++i)
            map.Insert(i * 1000, i);
        map.Reserve(c.count);
        EXPECT_EQ(map.Capacity(), c.capacityAfter) << c.capacity << " reserving " << c.count;
        for (int i = 0; i < c.before; ++i)
            ASSERT_NE(map.Find(i * 1000), nullptr);
        // The reserved count goes in without another doubling.
        for (int i = c.before; i < c.count; ++i)
            map.Insert(i * 1000, i);
        EXPECT_EQ(map.Capacity(), c.capacityAfter) << c.capacity << " filled to " << c.count;
    }
}

// --- replacement, removal, clearing

struct Seen {
    static inline int calls = 0;
    static inline const char* key = nullptr;
    static inline int value = 0;
};

TEST(CHashMap, ReplacingAKeyCallsOnRemoveOnceAndStoresTheNewKey)
{
    // The map of an earlier run called the callback for what it held at its end: the count starts here.
    Seen::calls = 0;
    CHashMap<const char*, int> map(8, [](const char** key, int* value) {
        ++Seen::calls;
        Seen::key = *key;
        Seen::value = *value;
    });
    char first[] = "speed";
    char second[] = "speed";
    EXPECT_FALSE(map.Insert(first, 1));
    EXPECT_FALSE(map.Insert("other", 2));
    EXPECT_TRUE(map.Insert(second, 3));
    EXPECT_EQ(Seen::calls, 1);
    EXPECT_EQ(Seen::key, first);
    EXPECT_EQ(Seen::value, 1);
    EXPECT_EQ(map.Count(), 2);
    ASSERT_NE(map.Find("speed"), nullptr);
    EXPECT_EQ(*map.Find("speed"), 3);
    // An owner that frees the old key in the callback must not find it still in the map.
    for (auto [key, value] : map)
        EXPECT_TRUE(value != 3 || key == second);

    EXPECT_FALSE(map.Remove("absent"));
    EXPECT_EQ(Seen::calls, 1);
    EXPECT_TRUE(map.Remove("speed"));
    EXPECT_EQ(Seen::calls, 2);
    EXPECT_EQ(Seen::key, second);
    EXPECT_EQ(map.Find("speed"), nullptr);

    map.Clear();
    EXPECT_EQ(Seen::calls, 3);
    EXPECT_EQ(map.Count(), 0);
    EXPECT_EQ(map.Find("other"), nullptr);
    EXPECT_EQ(map.Capacity(), 8);
    map.Insert("other", 4);
    EXPECT_EQ(*map.Find("other"), 4);
}

TEST(CHashMap, RemovingFromTheMiddleOfAProbeRunShiftsTheDisplacedEntriesBack)
{
    // Slots: 1:1  2:17  3:33 (all home 1)  4:3 (home 3)  5:5  6:6 (at home).
    SlotMap map(16);
    for (int key : {1, 17, 33, 3, 5, 6})
        map.Insert(key, key * 10);
    ASSERT_EQ(KeysInOrder(map), (std::vector<int32_t>{1, 17, 33, 3, 5, 6}));

    EXPECT_TRUE(map.Remove(17));
    // 33 and 3 move back one slot; 5 is at home and stays, leaving slot 4 empty.
    for (int key : {1, 33, 3, 5, 6}) {
        ASSERT_NE(map.Find(key), nullptr) << key;
        EXPECT_EQ(*map.Find(key), key * 10);
    }
    EXPECT_EQ(map.Find(17), nullptr);
    map.Insert(4, 40);
    EXPECT_EQ(KeysInOrder(map), (std::vector<int32_t>{1, 33, 3, 4, 5, 6}));

    // Removing at the end of a run and at a wrapped run.
    SlotMap wrapped(16);
    for (int key : {15, 31, 47, 0})
        wrapped.Insert(key, key);
    EXPECT_TRUE(wrapped.Remove(15));
    for (int key : {31, 47, 0})
        EXPECT_NE(wrapped.Find(key), nullptr) << key;
    EXPECT_EQ(KeysInOrder(wrapped), (std::vector<int32_t>{47, 0, 31}));
}

TEST(CHashMap, KeyWhoseHashReadsAsEmptyIsStillKept)
{
    SlotMap map;
    map.Insert(0, 100); // hash 0 would mark an empty entry
    map.Insert(INT_MIN, 200); // so would bit 31 alone
    map.Insert(1, 300);
    EXPECT_EQ(map.Count(), 3);
    EXPECT_EQ(*map.Find(0), 100);
    EXPECT_EQ(*map.Find(INT_MIN), 200);
    EXPECT_EQ(*map.Find(1), 300);
    EXPECT_TRUE(map.Remove(0));
    EXPECT_EQ(map.Find(0), nullptr);
    EXPECT_EQ(*map.Find(INT_MIN), 200);
    EXPECT_EQ(*map.Find(1), 300);
}

TEST(CHashMap, IntKeysWhoseHashReadsAsEmptyAreFoundPastAnotherKeyAtTheirHome)
{
    // The two int keys whose hash is 0 with bit 31 cleared are stored with hash 1: their home is slot 1, not
    // slot 0 where their raw hash points. Key 15's home is slot 0 and key 16's slot 1 (capacity 16), so the
    // two keys sit in slots 2 and 3, past a resident at its own home.
    const int32_t zeroHash = -244002641;
    const int32_t bit31Hash = 1903481007;
    ASSERT_EQ(CHashMap_HashInt(zeroHash), 0u);
    ASSERT_EQ(CHashMap_HashInt(bit31Hash), 0x80000000u);
    CHashMap<int32_t, int32_t> map(16);
    for (int32_t key : {15, 16, zeroHash, bit31Hash})
        map.Insert(key, key / 2);
    ASSERT_EQ(KeysInOrder(map), (std::vector<int32_t>{15, 16, zeroHash, bit31Hash}));
    for (int32_t key : {15, 16, zeroHash, bit31Hash}) {
        ASSERT_NE(map.Find(key), nullptr) << key;
        EXPECT_EQ(*map.Find(key), key / 2);
    }
    EXPECT_EQ(map.Find(0), nullptr);
    EXPECT_EQ(map.Find(32), nullptr);
    EXPECT_TRUE(map.Remove(16));
    EXPECT_EQ(KeysInOrder(map), (std::vector<int32_t>{15, zeroHash, bit31Hash}));
    EXPECT_EQ(*map.Find(bit31Hash), bit31Hash / 2);
}

TEST(CHashMap, FindByHashTakesTheFirstEntryWithTheSameHash)
{
    SlotMap map;
    map.Insert(5, 50);
    // 5 | bit 31 has the same 31-bit hash as 5.
    const int32_t twin = int32_t(5u | 0x80000000u);
    EXPECT_EQ(map.Find(twin), nullptr);
    ASSERT_NE(map.FindByHash(twin), nullptr);
    EXPECT_EQ(*map.FindByHash(twin), 50);
    EXPECT_EQ(map.FindByHash(6), nullptr);
    // Insertion compares keys: the twin is a second entry.
    map.Insert(twin, 60);
    EXPECT_EQ(map.Count(), 2);
    EXPECT_EQ(*map.Find(twin), 60);
    EXPECT_EQ(*map.FindByHash(twin), 50);
}

TEST(CHashMap, FreshMapFindsNothingAndIteratesNothing)
{
    CHashMap<int32_t, int> map;
    EXPECT_EQ(map.Capacity(), 8);
    EXPECT_EQ(map.Find(3), nullptr);
    EXPECT_FALSE(map.Remove(3));
    map.Clear();
    EXPECT_TRUE(KeysInOrder(map).empty());
}

// --- slot order, which scripts see

TEST(CHashMap, IterationOrderOfAFixedKeySetIsTheSlotOrder)
{
    CHashMap<int32_t, int> ints;
    for (int k = 1; k <= 20; ++k)
        ints.Insert(k, k);
    EXPECT_EQ(ints.Capacity(), 32);
    EXPECT_EQ(KeysInOrder(ints),
              (std::vector<int32_t>{15, 17, 2, 19, 4, 6, 8, 10, 12, 14, 16, 1, 18, 3, 20, 5, 7, 9, 11, 13}));

    CHashMap<int32_t, int, VariableIdKeys> variables;
    for (int i : {7, 3, 12, 0, 25, 9, 4, 18, 1, 30})
        variables.Insert(100000 + i, i);
    EXPECT_EQ(variables.Capacity(), 16);
    EXPECT_EQ(KeysInOrder(variables), (std::vector<int32_t>{100000, 100001, 100018, 100003, 100004, 100007,
                                                            100025, 100009, 100012, 100030}));

    CHashMap<const char*, int> names;
    for (const char* name : {"x", "y", "speed", "direction", "hp", "name", "visible", "image_index", "alpha", "target"})
        names.Insert(name, 0);
    std::vector<std::string> order;
    for (auto [key, value] : names)
        order.emplace_back(key);
    EXPECT_EQ(order, (std::vector<std::string>{"name", "speed", "image_index", "y", "target", "visible", "x",
                                               "direction", "hp", "alpha"}));
}

// --- ChainedHash

TEST(ChainedHash, KeysOfOneBucketAreFoundRemovedAndAppendedAtTheTail)
{
    int values[6] = {};
    ChainedHash<int> table;
    EXPECT_EQ(table.BucketCount(), 512);
    EXPECT_EQ(table.Find(5), nullptr);
    EXPECT_EQ(table.Remove(5), nullptr);

    // 5, 517 and -507 all land in bucket 5.
    ASSERT_TRUE(table.Insert(5, &values[0]));
    ASSERT_TRUE(table.Insert(517, &values[1]));
    ASSERT_TRUE(table.Insert(-507, &values[2]));
    ASSERT_TRUE(table.Insert(6, &values[3]));
    EXPECT_EQ(table.Count(), 4);
    EXPECT_EQ(table.Find(5), &values[0]);
    EXPECT_EQ(table.Find(517), &values[1]);
    EXPECT_EQ(table.Find(-507), &values[2]);
    EXPECT_EQ(table.Find(6), &values[3]);
    EXPECT_EQ(table.Find(1029), nullptr);

    EXPECT_EQ(table.Remove(517), &values[1]); // middle of the chain
    EXPECT_EQ(table.Find(5), &values[0]);
    EXPECT_EQ(table.Find(-507), &values[2]);
    EXPECT_EQ(table.Remove(5), &values[0]);   // head
    EXPECT_EQ(table.Remove(-507), &values[2]); // tail, now the last
    EXPECT_EQ(table.Count(), 1);
    ASSERT_TRUE(table.Insert(517, &values[4])); // into the emptied bucket
    EXPECT_EQ(table.Find(517), &values[4]);

    // The same key twice: lookups and removal take the earlier node first.
    ASSERT_TRUE(table.Insert(9, &values[0]));
    ASSERT_TRUE(table.Insert(9, &values[5]));
    EXPECT_EQ(table.Find(9), &values[0]);
    EXPECT_EQ(table.Remove(9), &values[0]);
    EXPECT_EQ(table.Find(9), &values[5]);

    table.Clear();
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(table.Find(6), nullptr);
    ASSERT_TRUE(table.Insert(6, &values[3]));
    EXPECT_EQ(table.Find(6), &values[3]);
}

TEST(ChainedHash, BucketCountIsRoundedUpToAPowerOfTwo)
{
    EXPECT_EQ(ChainedHash<int>(128).BucketCount(), 128);
    EXPECT_EQ(ChainedHash<int>(100).BucketCount(), 128);
    EXPECT_EQ(ChainedHash<int>(0).BucketCount(), 1);
    ChainedHash<int> one(1);
    int a = 1, b = 2;
    one.Insert(-3, &a);
    one.Insert(7, &b);
    EXPECT_EQ(one.Find(-3), &a);
    EXPECT_EQ(one.Find(7), &b);
}

} // namespace
