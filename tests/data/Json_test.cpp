// JSON through its built-ins: values to text and back with the special texts, cycles, the filter and the reviver,
// the strict end and the nesting limit; maps and lists through json_encode and json_decode.
#include "FileTest.h"

#include "core/Code_Variable.h"
#include "core/RefArray.h"
#include "data/CDS_List.h"
#include "data/CDS_Map.h"
#include "data/Json_DataStructure.h"
#include "data/Json_Value.h"
#include "data/Json_Writer.h"
#include "script/Code_Method.h"
#include "script/Ref_Validity.h"

#include <json-c/json.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

// Gives the tests short ways to build values and to run the JSON built-ins, and puts back the
// global settings that some of them change.
class Json : public FileTest {
protected:
    // Strict end and asset lookups are shared by the whole process. Resetting them here also
    // covers a test that leaves early through a failed ASSERT, before its own reset.
    void TearDown() override
    {
        Json_SetStrictEnd(true);
        Ref_SetAssetLookups(nullptr, nullptr);
        FileTest::TearDown();
    }
    // Takes the value over and hands it to the built-in. A caller that needs it again, for a
    // second layout for instance, must make an RValue_Copy first.
    std::string Stringify(RValue value, bool pretty = false)
    {
        Do("json_stringify", std::move(value), Number(pretty ? 1 : 0));
        return TextResult();
    }
    // The result of json_parse, kept until the test ends.
    const RValue& Parse(const char* text)
    {
        Do("json_parse", String(text));
        return LastResult();
    }
    RValue Int64(int64_t number)
    {
        RValue v;
        RValue_InitInt64(&v, number);
        return v;
    }
    RValue Struct()
    {
        RValue v;
        RValue_NewStruct(&v);
        return v;
    }
    // Packs a reference as the reader and writer expect it: the type code in the upper 32 bits,
    // the index in the lower. Ref(0x2000002, 3) gives 0x0200000200000003. The casts through
    // uint32_t keep a negative index from spreading its sign bits over the code.
    RValue Ref(int32_t code, int32_t index)
    {
        RValue v;
        RValue_InitUnset(&v);
        v.kind = VALUE_REF;
        v.v64 = int64_t(uint64_t(uint32_t(code)) << 32 | uint32_t(index));
        return v;
    }
    // The map of a json_decode result; null for anything else.
    static CDS_Map* MapOf(const RValue& result)
    {
        return result.Kind() == VALUE_REF ? DsMap_Get(result.v32) : nullptr;
    }
    // Looks an entry up by a text key. The pointer refers into the map, so it is good only while
    // that entry stays there; a null map or a missing key gives null.
    static const RValue* Entry(CDS_Map* map, const char* key)
    {
        RValue k = String(key);
        const CDS_Map::Node* node = map ? map->Find(&k) : nullptr;
        RValue_Free(&k);
        return node ? map->Value(node) : nullptr;
    }
};

TEST_F(Json, ValuesPrintByTheirKind)
{
    RValue two = Struct();
    two.obj->AddReal("one", 1, 7);
    two.obj->AddReal("half", 0.5, 7);
    struct Case {
        const char* what;
        RValue value;
        // Null for the struct, whose two members may come in either order and are compared
        // separately below.
        const char* text;
    };
    // An int64 takes one of three forms by size. 2147483646 stays an integer, 2147483647 and 2^32
    // print as doubles, and 2^53 + 1, which a double cannot hold, goes into a text as hexadecimal:
    // 20000000000001. Negative ones use two's complement, so -(2^60) - 1 reads efffffffffffffff.
    // The sprite prints as -1 because no name lookup is set in this test.
    Case cases[] = {
        {"reals keep a fraction", Number(1), "1.0"},
        {"json-c's %.17g", Number(0.1), "0.10000000000000001"},
        {"an int32 has none", [] { RValue v; RValue_InitUnset(&v); v.kind = VALUE_INT32; v.v32 = 7; return v; }(), "7"},
        {"\"/\" is escaped", String("a/b"), "\"a\\/b\""},
        {"2^53 + 1 needs the i64 text", Int64((int64_t(1) << 53) + 1), "\"@i64@20000000000001$i64$\""},
        {"2^32 is a double", Int64(int64_t(1) << 32), "4294967296.0"},
        {"2147483647 is a double", Int64(2147483647), "2147483647.0"},
        {"2147483646 is an integer", Int64(2147483646), "2147483646"},
        {"a negative int64", Int64(-(int64_t(1) << 60) - 1), "\"@i64@efffffffffffffff$i64$\""},
        {"NaN", Number(std::nan("")), "\"@@nan$$\""},
        {"infinity", Number(std::numeric_limits<double>::infinity()), "\"@@infinity$$\""},
        {"-infinity", Number(-std::numeric_limits<double>::infinity()), "\"@@-infinity$$\""},
        {"undefined", Undefined(), "null"},
        {"a ds_map reference", Ref(0x2000002, 3), "\"@ref ds_map(3)\""},
        {"a buffer reference", Ref(0x8000001, 2), "\"@ref buffer(2)\""},
        {"an asset without a name", Ref(0x1000001, 9), "\"@ref sprite(-1)\""},
        {"a struct", std::move(two), nullptr},
    };
    for (Case& c : cases) {
        // Moves the value out of the row, so a row can be printed once.
        const std::string text = Stringify(std::move(c.value));
        if (c.text)
            EXPECT_EQ(text, c.text) << c.what;
        else
            EXPECT_TRUE(text == "{\"one\":1.0,\"half\":0.5}" || text == "{\"half\":0.5,\"one\":1.0}") << text;
    }
    RValue boolean;
    RValue_InitBool(&boolean, 1);
    EXPECT_EQ(Stringify(std::move(boolean)), "true");
    Do("json_stringify");
    EXPECT_EQ(error, "json_stringify expects a parameter");
}

// Texts of every kind of value in the three layouts, byte for byte as json-c prints them: number forms, escapes,
// empty and nested containers, a map's members in its order with a repeated name keeping its first place and its
// last value, nested structures of a map, a map inside itself.
TEST_F(Json, TextsKeepJsonCsLayoutsByteForByte)
{
    // Builds an array value and frees the elements after appending them: the caller gives them up
    // and must not use them again.
    auto array = [](std::initializer_list<RValue*> elements) {
        RValue v;
        RValue_InitUnset(&v);
        v.kind = VALUE_ARRAY;
        v.arr = Array_Create();
        for (RValue* element : elements) {
            v.arr->Append(element);
            RValue_Free(element);
        }
        return v;
    };
    // Makes a struct with one member and frees the value it was given, in the same way as the
    // array helper.
    auto member = [this](const char* name, RValue value) {
        RValue v = Struct();
        v.obj->AddValue(name, &value, 7);
        RValue_Free(&value);
        return v;
    };
    // Starts as a real and is turned into an int32 by setting kind and payload by hand; it has to
    // print as -7, without a fraction.
    RValue int32 = Number(0);
    int32.kind = VALUE_INT32;
    int32.v32 = -7;
    // Picked for the number forms: the sign of -0.0 survives, 0.1 shows its 17 digits, and
    // 123456789012345678.0 becomes 1.2345678901234568e+17. 1e22 prints as 1e+22 with no ".0",
    // since the exponent already marks it as a real.
    RValue numbers[] = {Number(1), Number(0.1), Number(-0.0), Number(1e300), Number(1e-7), Number(123456789012345678.0),
                        Number(1e22), std::move(int32), Int64((int64_t(1) << 53) + 1), Int64(-5),
                        Int64(int64_t(1) << 32), Number(std::nan(""))};
    // Holds the characters with short escapes, two control characters without one, and bytes that
    // must pass unchanged: 0x7f and the two UTF-8 bytes of the accented letter.
    RValue texts[] = {String("esc \"\\/\b\f\n\r\t\x01\x1f\x7f caf\xC3\xA9"), String("")};
    RValue inner = Number(2);
    RValue innerArray = array({&inner});
    RValue one = Number(1);
    RValue nested = array({&one, &innerArray});
    RValue deepest = member("deep", String("x"));
    RValue truth;
    RValue_InitBool(&truth, 1);
    RValue pair = array({&truth, &deepest});
    RValue emptyArray = array({});
    RValue emptyStruct = Struct();
    RValue undefined = Undefined();
    RValue falsehood;
    RValue_InitBool(&falsehood, 0);
    RValue withMember = member("k", std::move(pair));
    RValue nestedTwice = array({&nested});
    RValue all = array({&numbers[0], &numbers[1], &numbers[2], &numbers[3], &numbers[4], &numbers[5], &numbers[6],
                        &numbers[7], &numbers[8], &numbers[9], &numbers[10], &numbers[11], &texts[0], &texts[1],
                        &falsehood, &undefined, &emptyArray, &emptyStruct, &nestedTwice, &withMember});
    // The first Stringify uses up "all", so a copy is kept to print the same value in the pretty
    // layout.
    RValue again;
    RValue_Copy(&again, &all);
    const std::string escaped = "\"esc \\\"\\\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f caf\xC3\xA9\"";
    EXPECT_EQ(Stringify(std::move(all)),
              "[1.0,0.10000000000000001,-0.0,1.0000000000000001e+300,9.9999999999999995e-08,1.2345678901234568e+17,"
              "1e+22,-7,\"@i64@20000000000001$i64$\",-5,4294967296.0,\"@@nan$$\"," + escaped +
                  ",\"\",false,null,[],{},[[1.0,[2.0]]],{\"k\":[true,{\"deep\":\"x\"}]}]");
    // The pretty layout indents by two spaces per level, puts no space after a colon and breaks
    // the line even inside empty containers.
    EXPECT_EQ(Stringify(std::move(again), true),
              "[\n  1.0,\n  0.10000000000000001,\n  -0.0,\n  1.0000000000000001e+300,\n  9.9999999999999995e-08,\n  "
              "1.2345678901234568e+17,\n  1e+22,\n  -7,\n  \"@i64@20000000000001$i64$\",\n  -5,\n  4294967296.0,\n  "
              "\"@@nan$$\",\n  " + escaped +
                  ",\n  \"\",\n  false,\n  null,\n  [\n  ],\n  {\n  },\n  [\n    [\n      1.0,\n      [\n        2.0\n"
                  "      ]\n    ]\n  ],\n  {\n    \"k\":[\n      true,\n      {\n        \"deep\":\"x\"\n      }\n    ]\n  "
                  "}\n]");

    const int32_t id = Json_DecodeToDsMap("{\"b\":\"two\",\"list\":[1,\"x\",{\"k\":2},[]],\"empty\":{},\"a\":null}", -1);
    ASSERT_GE(id, 0);
    {
        // Held while the map is changed directly, and released at the end of the block before
        // json_encode walks the map.
        DsMutexScope lock;
        CDS_Map* map = DsMap_Get(id);
        // Different map keys that give the same JSON name. The number 1 and the text "1" both
        // become "1", and 2.25 and 2.251 both become "2.25" because a real key keeps two decimals.
        // The text then shows "text" and 4.0, the values met last.
        RValue keys[] = {Number(1), String("1"), Number(2.25), Number(2.251), String("self")};
        RValue values[] = {String("number"), String("text"), Number(3), Number(4), Number(id)};
        // Without the mark this would be a plain number. With it the value stands for the map of
        // that id, here the map itself, so it prints as null.
        values[4].kind |= DS_MARK_MAP;
        for (size_t i = 0; i < std::size(keys); ++i) {
            map->Add(&keys[i], &values[i]);
            RValue_Free(&keys[i]);
            RValue_Free(&values[i]);
        }
    }
    // The order is the map's own, not that of the document or of the Add calls. The whole numbers
    // of the document were decoded as reals and print as 1.0 and 2.0.
    const std::string plain = "{\"b\":\"two\",\"1\":\"text\",\"empty\":{},\"2.25\":4.0,\"self\":null,\"a\":null,"
                              "\"list\":[1.0,\"x\",{\"k\":2.0},[]]}";
    Do("json_encode", Number(id));
    EXPECT_EQ(TextResult(), plain);
    Do("json_encode", Number(id), Number(1));
    EXPECT_EQ(TextResult(), "{\n  \"b\":\"two\",\n  \"1\":\"text\",\n  \"empty\":{\n  },\n  \"2.25\":4.0,\n  \"self\":null,"
                            "\n  \"a\":null,\n  \"list\":[\n    1.0,\n    \"x\",\n    {\n      \"k\":2.0\n    },\n    [\n    ]\n  ]\n}");
    char* text = nullptr;
    // The third layout, with spaces around members and elements. The text is handed to the caller,
    // who frees it through MemoryManager.
    Json_EncodeDsMap(id, &text);
    EXPECT_STREQ(text, "{ \"b\": \"two\", \"1\": \"text\", \"empty\": { }, \"2.25\": 4.0, \"self\": null, \"a\": null, "
                       "\"list\": [ 1.0, \"x\", { \"k\": 2.0 }, [ ] ] }");
    MemoryManager::Free(text);
    // A marked number is followed inside an array as well: json_stringify prints the map's members
    // in place of the id.
    RValue marked = Number(id);
    marked.kind |= DS_MARK_MAP;
    RValue inArray = array({&marked});
    EXPECT_EQ(Stringify(std::move(inArray)), "[" + plain + "]");
}

// Reals of every magnitude, subnormals and whole numbers among them, print as json-c prints the same double.
TEST_F(Json, RealsPrintAsJsonCPrintsThem)
{
    // The fixed seed makes every run test the same numbers, so a failure can be repeated.
    std::mt19937_64 random(41);
    // The edges of the format: both zeros, the smallest subnormal, the smallest normal and the
    // largest finite double, and 9007199254740993, which is 2^53 + 1 and rounds to its even
    // neighbour.
    std::vector<double> reals = {0.0, -0.0, 1.0, -1.0, 0.1, 1e15, 1e16, 1e17, 1e21, 1e22, 1e23, 5e-324, 2.2250738585072014e-308,
                                 1.7976931348623157e308, 9007199254740993.0, 123456789.0, 0.000123, 100.0};
    for (int i = 0; i < 20000; ++i) {
        double real;
        const uint64_t bits = random();
        // Random bits taken as a double spread over all exponents, which a uniform range would not
        // do. NaN and the infinities are skipped, since JSON has no number for them.
        std::memcpy(&real, &bits, sizeof real);
        if (std::isfinite(real))
            reals.push_back(real);
        // A shift by 0 to 63 places gives whole numbers of widely differing lengths, from a few
        // digits up to 64 bits.
        reals.push_back(double(int64_t(random() >> (random() % 64))));
    }
    for (double real : reals) {
        JsonWriter writer(JsonLayout::Plain);
        writer.Double(real);
        json_object* tree = json_object_new_double(real);
        // json-c's text belongs to the tree, so the tree is released only after the comparison.
        // Flags of 0 ask for the plain layout.
        ASSERT_EQ(std::string(writer.Data(), writer.Size()), json_object_to_json_string_ext(tree, 0)) << real;
        json_object_put(tree);
    }
}

// A 10 MiB document of records goes through json_parse and json_stringify and back: the text holds the same JSON,
// and a second pass gives the same bytes.
TEST_F(Json, ATenMebibyteDocumentRoundTrips)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> real(-1e6, 1e6);
    std::string document = "[";
    // Adds records until the text reaches 10 485 760 bytes, so the last one may run a little past
    // that.
    for (int id = 0; document.size() < (10u << 20); ++id) {
        const double x = real(random);
        const double step = real(random);
        const unsigned name = random() % 100;
        const bool on = random() % 2;
        char record[256];
        // The numbers all carry a fraction on purpose: json_parse makes a real of a small whole
        // number, which would print as 5.0, and json_object_equal takes that for another type than
        // 5. 18 significant digits bring x and step back exactly. The first record has no comma
        // before it.
        std::snprintf(record, sizeof record,
                      "%s{\"x\":%.17e,\"id\":%d.5,\"name\":\"obj_%u \\\"\\u00e9\",\"on\":%s,\"path\":[%.17e,-%u.25,null],"
                      "\"inner\":{\"k\":[]}}",
                      id ? "," : "", x, id, name, on ? "true" : "false", step, name);
        document += record;
    }
    document += "]";
    auto roundTrip = [this](const std::string& text) {
        RValue parsed;
        // Parse returns a reference to the kept result while Stringify takes its value over, so a
        // copy goes between them.
        RValue_Copy(&parsed, &Parse(text.c_str()));
        return Stringify(std::move(parsed));
    };
    const std::string once = roundTrip(document);
    json_object* original = json_tokener_parse(document.c_str());
    json_object* printed = json_tokener_parse(once.c_str());
    EXPECT_TRUE(original && printed && json_object_equal(original, printed));
    json_object_put(original);
    json_object_put(printed);
    EXPECT_EQ(roundTrip(once), once);
}

// The writer reserves room for a text as long as the last one: shorter, longer and equal texts after each other,
// one past the size whose room the memory manager keeps, each come whole.
TEST_F(Json, EachTextIsWholeWhateverTheLengthOfTheOneBefore)
{
    // Moves between lengths in both directions: a long text after a short one must grow the room,
    // a short one after a long one must not carry old bytes along. The 33 MiB text comes twice,
    // with a short one between.
    for (size_t length : {size_t(300000), size_t(2), size_t(300000), size_t(300100), size_t(299000), size_t(33) << 20,
                          size_t(10), size_t(33) << 20, size_t(0)}) {
        const std::string letters(length, 'x');
        const std::string text = Stringify(String(letters.c_str()));
        // The two extra bytes are the quotes; the letters need no escape.
        ASSERT_EQ(text.size(), length + 2) << length;
        // Compared inside EXPECT_TRUE, so that a mismatch does not print megabytes of text.
        EXPECT_TRUE(text == "\"" + letters + "\"") << length;
    }
}

TEST_F(Json, AContainerMetInsideItselfIsNull)
{
    RValue outer = Struct();
    // The struct becomes its own member. The writer has to notice that it is still inside this
    // struct, or it would not come to an end.
    outer.obj->AddObject("self", outer.obj, 7);
    EXPECT_EQ(Stringify(std::move(outer)), "{\"self\":null}");
    RValue list;
    RValue_InitUnset(&list);
    list.kind = VALUE_ARRAY;
    list.arr = Array_Create();
    RValue element = Number(1);
    list.arr->Append(&element);
    RValue inner;
    // The copy refers to the same array, so appending it makes the array its own second element. A
    // separate array would have printed as [1.0,[1.0]].
    RValue_Copy(&inner, &list);
    list.arr->Append(&inner);
    RValue_Free(&inner);
    EXPECT_EQ(Stringify(std::move(list)), "[1.0,null]");
}

TEST_F(Json, AssetReferencesGoByName)
{
    // Only type 1 with index 3 has a name, and only that name has an index. The second lookup is
    // not told the type, so the reader cannot rely on it alone to refuse a sound called
    // spr_player.
    Ref_SetAssetLookups(
        [](int32_t type, int32_t index) -> const char* { return type == 1 && index == 3 ? "spr_player" : nullptr; },
        [](const char* name) { return std::strcmp(name, "spr_player") == 0 ? 3 : -1; });
    EXPECT_EQ(Stringify(Ref(0x1000001, 3)), "\"@ref sprite(spr_player)\"");
    struct Case {
        const char* text;
        uint32_t kind;
        int64_t payload;
    };
    auto ref = [](int32_t code, int32_t index) { return int64_t(uint64_t(uint32_t(code)) << 32 | uint32_t(index)); };
    // A known type whose name or number does not lead to a live thing still gives a reference,
    // with index -1, or -4 for an instance. An unknown type or a missing bracket gives undefined.
    const Case cases[] = {
        {"\"@ref sprite(spr_player)\"", VALUE_REF, ref(0x1000001, 3)},
        {"\"@ref sprite(spr_gone)\"", VALUE_REF, ref(0x1000001, -1)},
        {"\"@ref sound(spr_player)\"", VALUE_REF, ref(0x1000002, -1)},
        {"\"@ref instance(100123)\"", VALUE_REF, ref(0x4000001, -4)},
        {"\"@ref ds_map(7)\"", VALUE_REF, ref(0x2000002, -1)},
        {"\"@ref nothing(1)\"", VALUE_UNDEFINED, 0},
        {"\"@ref sprite\"", VALUE_UNDEFINED, 0},
    };
    for (const Case& c : cases) {
        const RValue& value = Parse(c.text);
        EXPECT_EQ(value.Kind(), c.kind) << c.text;
        // The payload is compared for references only; an undefined value has none worth checking.
        if (c.kind == VALUE_REF) {
            EXPECT_EQ(value.v64, c.payload) << c.text;
        }
    }
}

TEST_F(Json, TextsParseIntoValuesWithTheSpecialsDecoded)
{
    EXPECT_TRUE(std::isnan(Parse("\"@@nan$$\"").val));
    EXPECT_EQ(Parse("\"@@-infinity$$\"").val, -std::numeric_limits<double>::infinity());
    // The digits are hexadecimal: 20000000000001 is 2^53 + 1, which would lose its last bit as a
    // double.
    EXPECT_EQ(Parse("\"@i64@20000000000001$i64$\"").v64, (int64_t(1) << 53) + 1);
    EXPECT_EQ(Text(Parse("\"@i64@xyz$i64$\"")), "@i64@xyz$i64$") << "no valid int64 text: a string";
    // A whole number outside the int32 range becomes an int64, while 2147483647 below still
    // becomes a real.
    EXPECT_EQ(Parse("4294967296").Kind(), VALUE_INT64);
    EXPECT_EQ(Parse("2147483647").Kind(), VALUE_NUMBER);
    EXPECT_EQ(Parse("true").Kind(), VALUE_BOOL);
    EXPECT_EQ(Parse("null").Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(error, "");
    // The third argument turns the special texts off. The second is the place of the reviver, and
    // undefined means there is none.
    Do("json_parse", String("\"@@nan$$\""), Undefined(), Number(1));
    EXPECT_EQ(Text(LastResult()), "@@nan$$") << "specials off";

    const RValue& array = Parse("[1, \"two\", [3]]");
    ASSERT_EQ(array.Kind(), VALUE_ARRAY);
    EXPECT_EQ(array.arr->length, 3);
    EXPECT_EQ(Text(array.arr->items[1]), "two");
    // A string that happens to hold JSON is still a string: it is quoted and escaped, not parsed.
    // The struct of the same text follows.
    EXPECT_EQ(Stringify(String("{\"a\":{\"b\":[true,null]}}")), "\"{\\\"a\\\":{\\\"b\\\":[true,null]}}\"");
    Do("json_parse", String("{\"a\":{\"b\":[true,null]}}"));
    RValue parsed;
    RValue_Copy(&parsed, &LastResult());
    EXPECT_EQ(Stringify(std::move(parsed)), "{\"a\":{\"b\":[true,null]}}");
}

TEST_F(Json, TheEndOfTheTextAndTheNestingAreChecked)
{
    Parse("{\"a\":1} \r\n\t");
    EXPECT_EQ(error, "") << "trailing white space is allowed";
    Parse("{\"a\":1} x");
    EXPECT_EQ(error, "JSON parse error : extra characters at the end of JSON");
    // The tokenizer counts the closing NUL as parsed after a comment that runs to the end: nothing past it is read.
    EXPECT_EQ(Parse("[1]/////").Kind(), VALUE_ARRAY);
    EXPECT_EQ(error, "");
    // With the check off, parsing stops after the first value and the rest of the text is ignored.
    // The setting is global, so it is switched back before the next error is tested.
    Json_SetStrictEnd(false);
    EXPECT_EQ(Parse("[2] x").Kind(), VALUE_ARRAY);
    EXPECT_EQ(error, "");
    Json_SetStrictEnd(true);
    Parse("[1,");
    EXPECT_EQ(error, "JSON parse error : unexpected end of data");
    // 128 nested arrays are the deepest that pass; one more pair of brackets below fails.
    const std::string deepest = std::string(128, '[') + std::string(128, ']');
    Parse(deepest.c_str());
    EXPECT_EQ(error, "") << "128 levels";
    const std::string deeper = std::string(129, '[') + std::string(129, ']');
    Parse(deeper.c_str());
    EXPECT_EQ(error, "JSON parse error : nesting too deep");
    Do("json_parse", Number(1));
    EXPECT_EQ(error, "json_parse : expects a string argument");

    RValue value;
    RValue_InitUnset(&value);
    // Called directly, the parser reports failure by its return value and keeps the bare message,
    // without the prefix "JSON parse error : " that the built-in adds.
    EXPECT_FALSE(Json_Parse("{", &value));
    EXPECT_EQ(Json_LastError(), "unexpected end of data");
    // The same value can be used again after a failed parse; once filled, it is the caller's to
    // free.
    EXPECT_TRUE(Json_Parse("[1]", &value));
    EXPECT_EQ(value.Kind(), VALUE_ARRAY);
    RValue_Free(&value);
}

// The reviver sees what it revives: key and value, members before their container, elements last to first.
std::vector<std::string> g_revived;

// Numbers come back ten times as large, which shows that the answer replaces the parsed value and
// not just that the call was made. Other kinds are passed on as copies.
RValue* Reviver(ZZObjectBase*, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    g_revived.push_back(Text(*args[0]));
    if (args[1]->Kind() == VALUE_NUMBER)
        RValue_InitReal(result, args[1]->val * 10);
    else
        RValue_Copy(result, args[1]);
    return result;
}

// The filter turns strings into their length.
RValue* Filter(ZZObjectBase*, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    // Logs into the same list as the reviver, so a test clears it before it switches from one to
    // the other.
    g_revived.push_back(Text(*args[0]));
    if (args[1]->Kind() == VALUE_STRING)
        RValue_InitReal(result, double(args[1]->str->length));
    else
        RValue_Copy(result, args[1]);
    return result;
}

TEST_F(Json, TheReviverAndTheFilterTakeEachValueWithItsKey)
{
    g_revived.clear();
    RValue reviver;
    RValue_InitUnset(&reviver);
    RValue_NewMethod(&reviver, Reviver, nullptr);
    Do("json_parse", String("{\"a\":[1,2],\"b\":3}"), std::move(reviver));
    // From the inside out: elements 1 and 0, then their array "a", then "b", and last the whole
    // value under the empty key.
    EXPECT_EQ(g_revived, (std::vector<std::string>{"1", "0", "a", "b", ""}));
    RValue parsed;
    // Kept for the end of the test, since the calls in between produce results of their own.
    RValue_Copy(&parsed, &LastResult());

    g_revived.clear();
    RValue filter;
    RValue_InitUnset(&filter);
    RValue_NewMethod(&filter, Filter, nullptr);
    RValue words;
    RValue_InitUnset(&words);
    words.kind = VALUE_ARRAY;
    words.arr = Array_Create();
    RValue word = String("four");
    words.arr->Append(&word);
    RValue_Free(&word);
    Do("json_stringify", std::move(words), Number(0), std::move(filter));
    EXPECT_EQ(TextResult(), "[4.0]");
    // The filter goes the other way from the reviver: the outermost value under the empty key
    // first, then the element. It has to, because what it answers for a container is what gets
    // walked.
    EXPECT_EQ(g_revived, (std::vector<std::string>{"", "0"}));
    const std::string revived = Stringify(std::move(parsed));
    // The numbers 1, 2 and 3 became 10, 20 and 30; the order of the struct's members is left open.
    EXPECT_TRUE(revived == "{\"a\":[10.0,20.0],\"b\":30.0}" || revived == "{\"b\":30.0,\"a\":[10.0,20.0]}")
        << revived;
}

TEST_F(Json, AStructGivesItsOwnMembersThenItsPrototypesButNoMethods)
{
    RValue prototype = Struct();
    prototype.obj->AddReal("shared", 1, 7);
    prototype.obj->AddReal("both", 2, 7);
    RValue child = Struct();
    child.obj->m_pPrototype = prototype.obj;
    // The prototype is set by writing the pointer directly, so the garbage collector has to be
    // told of the new link from child to prototype.
    GC_WriteBarrier(child.obj, prototype.obj);
    // Present in both structs: the child's 3 must hide the prototype's 2, and the name must come
    // once.
    child.obj->AddReal("both", 3, 7);
    RValue method;
    RValue_InitUnset(&method);
    RValue_NewMethod(&method, Reviver, nullptr);
    // Stored like any other member, but it must be missing from both texts below.
    child.obj->AddValue("act", &method, 7);
    RValue_Free(&method);
    RValue childCopy;
    RValue_Copy(&childCopy, &child);
    EXPECT_EQ(Stringify(std::move(child)), "{\"both\":3.0,\"shared\":1.0}");
    EXPECT_EQ(Stringify(std::move(childCopy), true), "{\n  \"both\":3.0,\n  \"shared\":1.0\n}");
    RValue_Free(&prototype);
}

TEST_F(Json, DecodeMakesAMapAndWrapsWhatIsNoObject)
{
    // Every kind of member in one object. The special text becomes a real NaN here too, and the
    // nested array becomes a list of its own.
    Do("json_decode", String("{\"n\":1,\"t\":true,\"f\":false,\"x\":\"@@nan$$\",\"o\":[{\"k\":2}],\"z\":null}"));
    CDS_Map* map = MapOf(LastResult());
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(Entry(map, "t")->val, 1) << "booleans become 1 and 0";
    EXPECT_EQ(Entry(map, "t")->Kind(), VALUE_NUMBER);
    EXPECT_EQ(Entry(map, "f")->val, 0);
    EXPECT_TRUE(std::isnan(Entry(map, "x")->val));
    EXPECT_EQ(Entry(map, "z")->Kind(), VALUE_UNDEFINED);
    const RValue* list = Entry(map, "o");
    ASSERT_TRUE(list && (list->kind & DS_MARK_LIST));
    // A nested list is held as a number with a mark: the number is the list's id in the global
    // table, and the mark tells it from an ordinary real.
    CDS_List* nested = g_DsTables.lists.Get(int32_t(list->val));
    ASSERT_TRUE(nested && nested->Size() == 1);
    EXPECT_TRUE(nested->GetValue(0)->kind & DS_MARK_MAP) << "an object in an array: a map in the list";

    struct Case {
        RValue argument;
        const char* what;
        uint32_t kind;
    };
    // Anything but an object is put into a new map under "default". An array becomes a marked list
    // id, a number stays a number, and text that does not parse is kept as text. The JSON text
    // null is treated like the latter, and an argument that is no string is stored as it is.
    Case cases[] = {
        {String("[1,2]"), "an array", VALUE_NUMBER | DS_MARK_LIST},
        {String("12.5"), "a number", VALUE_NUMBER},
        {String("not json"), "text that is no JSON", VALUE_STRING},
        {String("null"), "null", VALUE_STRING},
        {Number(4), "no string", VALUE_NUMBER},
    };
    for (Case& c : cases) {
        Do("json_decode", std::move(c.argument));
        const RValue* wrapped = Entry(MapOf(LastResult()), "default");
        ASSERT_NE(wrapped, nullptr) << c.what;
        // Compares the raw kind with its mark bits, so the list mark must be there for the array
        // and absent for 12.5.
        EXPECT_EQ(wrapped->kind, c.kind) << c.what;
    }
    Do("json_decode", String("not json"));
    EXPECT_EQ(Text(*Entry(MapOf(LastResult()), "default")), "not json");
}

TEST_F(Json, EncodePrintsMapsWithTheirNestedStructures)
{
    const int32_t id = Json_DecodeToDsMap("{\"list\":[1,\"a\"],\"map\":{\"k\":true}}", -1);
    ASSERT_GE(id, 0);
    {
        DsMutexScope lock;
        // A number as key: it has to appear as the name "5".
        RValue key = Number(5);
        RValue value = String("five");
        DsMap_Get(id)->Add(&key, &value);
        RValue_Free(&value);
    }
    Do("json_encode", Number(id));
    json_object* printed = json_tokener_parse(TextResult().c_str());
    // Compared as parsed JSON because the map decides the order. The numbers are written as 1.0
    // since json-c tells integers from doubles, and true has become 1 on the way into the map.
    json_object* expected = json_tokener_parse("{\"list\":[1.0,\"a\"],\"map\":{\"k\":1.0},\"5\":\"five\"}");
    EXPECT_TRUE(printed && json_object_equal(printed, expected)) << TextResult();
    json_object_put(printed);
    json_object_put(expected);
    Do("json_encode", Number(id), Number(1));
    EXPECT_NE(TextResult().find("\n  \""), std::string::npos) << "json-c's pretty layout";
    // No map has this id, and the answer is an empty text, not an error.
    Do("json_encode", Number(99));
    EXPECT_EQ(TextResult(), "");
    char* text = nullptr;
    Json_EncodeDsMap(id, &text);
    EXPECT_NE(std::string(text).find("\"5\": \"five\""), std::string::npos) << "json-c's spaced layout";
    MemoryManager::Free(text);
    EXPECT_EQ(Json_DecodeToDsMap("[1]", -1), -1) << "no object";
    // Given an existing id, the members are added to that map and the answer is still -1. Success
    // shows in the new entry, not in the return value.
    EXPECT_EQ(Json_DecodeToDsMap("{\"added\":1}", id), -1);
    EXPECT_NE(Entry(DsMap_Get(id), "added"), nullptr);
}

// Gives back what it is handed: a parse with it goes through json-c's tree, one without it may be read directly.
RValue* SameValue(ZZObjectBase*, ZZObjectBase*, RValue* result, int, RValue** args)
{
    RValue_Copy(result, args[1]);
    return result;
}

TEST_F(Json, TextsParseAlikeWithAndWithoutAReviver)
{
    struct Case {
        const char* text;
        bool specialsOff;
    };
    // There are no expected results: json-c's way through its tree is the measure for the direct
    // one. The rows cover the limits of whole numbers, reals too large or too small, escapes,
    // repeated names and broken texts, where the error message has to agree as well.
    const Case cases[] = {
        {"{\"a\":1,\"b\":[1,2.5,-0,1e3,-1.5E-2,0.1],\"c\":{\"d\":true,\"e\":false,\"f\":null}}", false},
        {"[123456789012345678,-123456789012345678,2147483647,2147483648,-2147483647,-2147483648]", false},
        {"[1234567890123456789,1e400,1e-400,0.0000000000000000000000001]", false},
        {" \r\n\t[\"\\u00e9\\u4e2d\\n\\t\\\"\\\\\\/\", \"caf\u00c3\u00a9\"] \n", false},
        {"[\"@@nan$$\",\"@@infinity$$\",\"@i64@20000000000001$i64$\",\"@ref ds_map(3)\",\"@\"]", false},
        {"[\"@@nan$$\",\"@i64@20000000000001$i64$\"]", true},
        {"[{},[],[[]],{\"x\":{}},[{\"y\":[{}]}]]", false},
        {"{\"a\":1,\"b\":{\"c\":2},\"a\":[3]}", false},
        {"{\"\\u0061\":1,\"b\":2}", false},
        {"[\"a\\u0000b\",\"\\ud83d\\ude00\"]", false},
        {"[1,2,]", false},
        {"{\"a\":01}", false},
        {"[tru]", false},
        {"[1] [2]", false},
        {"{\"a\" 1}", false},
        {"[\"open", false},
        {"[1.]", false},
        {"[-]", false},
        {"/* note */ [1]", false},
    };
    for (const Case& c : cases) {
        Do("json_parse", String(c.text), Undefined(), Number(c.specialsOff));
        // Saved before the second parse, which sets the error anew.
        const std::string directError = error;
        RValue direct;
        RValue_Copy(&direct, &LastResult());
        RValue reviver;
        RValue_InitUnset(&reviver);
        RValue_NewMethod(&reviver, SameValue, nullptr);
        Do("json_parse", String(c.text), std::move(reviver), Number(c.specialsOff));
        EXPECT_EQ(directError, error) << c.text;
        RValue throughTree;
        RValue_Copy(&throughTree, &LastResult());
        // Checked beside the text because different kinds can print alike: 2^32 gives 4294967296.0
        // both as an int64 and as a real.
        EXPECT_EQ(direct.Kind(), throughTree.Kind()) << c.text;
        EXPECT_EQ(Stringify(std::move(direct)), Stringify(std::move(throughTree))) << c.text;
    }
}

TEST_F(Json, ATextThatFailsToParseNamesNoVariable)
{
    // Member names become variable names only when the whole text is taken, as with json-c's tree.
    Parse("{\"json_unparsed_first\":1,\"b\":[2,}");
    EXPECT_NE(error, "");
    // A negative slot means the name is unknown. The name must not be used elsewhere in this
    // program, or the check would fail for another reason.
    EXPECT_LT(Variable_FindSlot("json_unparsed_first"), 0);
    // A repeated name keeps its first place and its last value; the value it loses is never converted.
    const RValue& parsed = Parse("{\"a\":{\"json_dropped_inner\":1},\"b\":2,\"a\":3}");
    EXPECT_EQ(error, "");
    RValue copy;
    RValue_Copy(&copy, &parsed);
    const std::string text = Stringify(std::move(copy));
    EXPECT_TRUE(text == "{\"a\":3.0,\"b\":2.0}" || text == "{\"b\":2.0,\"a\":3.0}") << text;
    EXPECT_LT(Variable_FindSlot("json_dropped_inner"), 0);
}

// A filter that changes the map json_encode is writing: at "b" it takes "b" out and adds enough keys for the map
// to make its table afresh; for the outermost value it encodes the map.
int32_t g_changedMap = -1;
// The text of the json_encode call made inside the filter, kept here because the filter's own
// result does not carry it.
std::string g_encoded;

// Runs at two depths. json_stringify calls it with the empty key, and it starts json_encode; the
// filter stays in force during that call and is entered again for the map's members, among them
// "b".
RValue* ChangingFilter(ZZObjectBase*, ZZObjectBase*, RValue* result, int, RValue** args)
{
    // The result is filled before anything else, so it does not depend on the entry that is
    // deleted below.
    RValue_Copy(result, args[1]);
    const std::string key = Text(*args[0]);
    if (key.empty()) {
        int32_t id = -1;
        Function_Find("json_encode", &id);
        RValue map;
        RValue_InitReal(&map, g_changedMap);
        RValue text;
        RValue_InitUndefined(&text);
        // Calls the built-in's handler straight from the function table, with the map id as its
        // one argument. The answer goes into a local value, which is freed once its text is
        // copied.
        Function_GetRow(id)->handler(text, nullptr, nullptr, 1, &map);
        g_encoded = Text(text);
        RValue_Free(&text);
    } else if (key == "b") {
        DsMutexScope lock;
        CDS_Map* map = DsMap_Get(g_changedMap);
        RValue b = String("b");
        map->Delete(&b);
        RValue_Free(&b);
        // A hundred new keys, k0 to k99, force the table to be rebuilt while json_encode is still
        // walking it, so a position remembered from the old table no longer fits.
        for (int i = 0; i < 100; ++i) {
            RValue added = String(("k" + std::to_string(i)).c_str());
            RValue value = Number(i);
            map->Add(&added, &value);
            RValue_Free(&added);
        }
    }
    return result;
}

TEST_F(Json, AMapChangedByAFilterWhileItIsEncodedStillGivesItsText)
{
    g_changedMap = Json_DecodeToDsMap("{\"a\":1,\"b\":2,\"c\":3}", -1); // walked as b, c, a
    ASSERT_GE(g_changedMap, 0);
    g_encoded.clear();
    RValue filter;
    RValue_InitUnset(&filter);
    RValue_NewMethod(&filter, ChangingFilter, nullptr);
    // The value to print does not matter; it is there to get the filter called once with the empty
    // key.
    Do("json_stringify", Number(0), Number(0), std::move(filter));
    json_object* printed = json_tokener_parse(g_encoded.c_str());
    ASSERT_TRUE(printed && json_object_get_type(printed) == json_type_object) << g_encoded;
    json_object* member = nullptr;
    // The member was already being written when its filter call removed it, so it belongs in the
    // text although the map no longer has it.
    EXPECT_TRUE(json_object_object_get_ex(printed, "b", &member)) << "written before the filter took it out";
    for (const char* kept : {"c", "a"})
        EXPECT_TRUE(json_object_object_get_ex(printed, kept, &member)) << kept << " in " << g_encoded;
    // Whatever else was written is in the map as written.
    CDS_Map* map = DsMap_Get(g_changedMap);
    json_object_object_foreach(printed, name, value)
    {
        if (std::strcmp(name, "b") != 0) {
            // Which of the added keys were reached is left open, but those in the text must have
            // the map's value. "b" is skipped because the map has lost it.
            const RValue* entry = Entry(map, name);
            EXPECT_TRUE(entry && entry->val == json_object_get_double(value)) << name;
        }
    }
    json_object_put(printed);
}

} // namespace
