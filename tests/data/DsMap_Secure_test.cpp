// Secure map files: the tag bound to this machine, then the base64 of the map's JSON text and its zero; round
// trips through a file and a buffer, and every damaged text loading as the map id -1.
#include "FileTest.h"

#include "core/Base64.h"
#include "core/MemoryManager.h"
#include "data/CDS_Map.h"
#include "data/DsMap_Secure.h"
#include "data/Function_Data_Structures.h"
#include "data/Json_DataStructure.h"
#include "script/Code_Function.h"
#include "support/ConsoleCapture.h"
#include "support/FullDisk.h"

#include <algorithm>

namespace {

class SecureMaps : public FileTest {
protected:
    void SetUp() override
    {
        FileTest::SetUp();
        DS_RegisterBuiltins();
        int32_t row = -1;
        if (!Function_Find("json_decode", &row))
            JsonDs_RegisterBuiltins();
    }
    // The map id of a map reference result; -99 for anything else.
    int32_t MapId() const
    {
        const RValue& result = const_cast<SecureMaps*>(this)->LastResult();
        const bool isMap = result.Kind() == VALUE_REF && int32_t(uint64_t(result.v64) >> 32) == REFTYPE_DS_MAP;
        return isMap ? result.v32 : -99;
    }
    std::string Json(int32_t map)
    {
        char* text = nullptr;
        Json_EncodeDsMap(map, &text);
        std::string json = text ? text : "<none>";
        MemoryManager::Free(text);
        return json;
    }
    static std::string Base64(const std::string& text)
    {
        std::vector<char> encoded(4 * (text.size() + 3) / 3 + 8);
        Base64_Encode(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()), encoded.data(),
                      int32_t(encoded.size()));
        return encoded.data();
    }
};

TEST_F(SecureMaps, AMapGoesThroughAFileAsTheTagAndTheBase64OfItsJson)
{
    const int32_t map = Json_DecodeToDsMap("{\"score\":12,\"name\":\"Ada\"}", -1);
    EXPECT_EQ(Do("ds_map_secure_save", Number(map), String("secure.dat")), 0);
    const std::string saved = TextOf(Saved("secure.dat"));
    const std::string tag = DsMap_SecureTag();
    ASSERT_EQ(tag.size(), 80u);
    EXPECT_TRUE(std::all_of(tag.begin(), tag.end(), [](char c) { return std::isdigit(c) || (c >= 'a' && c <= 'f'); }));
    EXPECT_EQ(saved, tag + Base64(Json(map) + std::string(1, '\0'))) << "the JSON text's zero is encoded too";

    Do("ds_map_secure_load", String("secure.dat"));
    ASSERT_GE(MapId(), 0);
    EXPECT_NE(MapId(), map);
    EXPECT_EQ(Json(MapId()), Json(map));

    const int32_t empty = Json_DecodeToDsMap("{}", -1);
    Do("ds_map_secure_save", Number(empty), String("empty.dat"));
    EXPECT_EQ(TextOf(Saved("empty.dat")), tag + Base64(std::string("{ }") + '\0'));
}

// The last save stays whole on a full disk and the failure is told; the result is 0 whatever happened.
TEST_F(SecureMaps, ASaveOnAFullDiskKeepsTheEarlierFileAndSaysWhy)
{
    Do("ds_map_secure_save", Number(Json_DecodeToDsMap("{\"level\":3}", -1)), String("progress.dat"));
    const Bytes earlier = Saved("progress.dat");
    ASSERT_GT(earlier.size(), 80u);
    const int32_t later = Json_DecodeToDsMap("{\"level\":4}", -1);
    ConsoleCapture console;
    {
        FullDisk full;
        EXPECT_EQ(Do("ds_map_secure_save", Number(later), String("progress.dat")), 0);
    }
    EXPECT_EQ(Saved("progress.dat"), earlier);
    EXPECT_NE(console.Text().find("Error! unable to write file '" + m_save + "progress.dat': File too large\n"),
              std::string::npos)
        << console.Text();
}

TEST_F(SecureMaps, AMapGoesThroughABufferReadFromItsPosition)
{
    const int32_t map = Json_DecodeToDsMap("{\"k\":[1,2]}", -1);
    const int32_t buffer = Buffer_Create(0, BUFFER_GROW, 1);
    EXPECT_EQ(Do("ds_map_secure_save_buffer", Number(map), Number(buffer)), 0);
    Do("ds_map_secure_load_buffer", BufferSandbox::Ref(buffer));
    EXPECT_EQ(MapId(), -1) << "the position stands after the text";
    Buffer_Get(buffer)->Seek(BUFFER_SEEK_START, 0);
    Do("ds_map_secure_load_buffer", BufferSandbox::Ref(buffer));
    ASSERT_GE(MapId(), 0);
    EXPECT_EQ(Json(MapId()), Json(map));
    Do("ds_map_secure_load_buffer", Number(77));
    EXPECT_EQ(MapId(), -1);
}

// A loaded file gives the map json_decode makes of its text, nested maps and lists, booleans, special texts and
// numbers of every size included, whichever reader takes the text.
// Several MiB, most of it inside a nested object and a list, so that a load gives the text's pages back while the
// name of the member holding them is still to be stored.
std::string LargeText()
{
    std::string members;
    for (int i = 0; i < 40000; ++i)
        members += (i ? ", \"key" : "\"key") + std::to_string(i) + "\": \"value " + std::to_string(i) + "\"";
    std::string elements;
    for (int i = 0; i < 100000; ++i)
        elements += (i ? ", " : "") + std::to_string(i * 0.5);
    return "{\"outer\": {" + members + "}, \"list\": [" + elements + ", {\"n\": 1}], \"last\": 1}";
}

TEST_F(SecureMaps, ALoadedTextGivesTheMapJsonDecodeMakesOfIt)
{
    const std::string texts[] = {
        R"({"a": {"b": [1, 2.5, {"c": true}], "d": false}, "e": null, "f": "@@infinity$$", "g": [[], {}]})",
        R"({"big": 123456789012345678, "bigger": 1234567890123456789012, "small": -2147483648, "x": 1e300})",
        R"({"escaped \"name\"": "t\u00e9xt\n"})",
        R"({"deep": [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]})",
        R"({"twice": 1, "twice": 2, "after": [1]})",
        R"({ "k0": 0, "k1": "one" , "k2" : [ true ] })",
        R"({"name": 1, "2": "two", " 3.5": 3, "true": 4, "Infinity": 5, "ref 1": 6, "x": {"7": 7}})",
        LargeText(),
    };
    for (const std::string& text : texts) {
        PutSave("text.dat", BytesOf(DsMap_SecureTag() + Base64(text + '\0')));
        Do("ds_map_secure_load", String("text.dat"));
        const int32_t loaded = MapId();
        Do("json_decode", String(text.c_str()));
        EXPECT_TRUE(Json(loaded) == Json(MapId())) << text.substr(0, 100);
    }
}

// The map is read from the file's own bytes: at its peak a load holds the file and what it makes (the string and
// the map's copy of it), not copies of the text on the way.
TEST_F(SecureMaps, ALoadHoldsTheFileAndItsMapOnly)
{
    // More than any earlier peak of this program stood above what is held now, so the peak is the load's own.
    const size_t length = size_t(std::max<int64_t>(MemoryManager::HeapPeak() - MemoryManager::HeapBytes(), 0)) +
                          (8 << 20);
    const std::string file = DsMap_SecureTag() + Base64("{\"s\": \"" + std::string(length, 'x') + "\"}" + '\0');
    PutSave("large.dat", BytesOf(file));
    const int64_t before = MemoryManager::HeapBytes();
    Do("ds_map_secure_load", String("large.dat"));
    const int64_t peak = MemoryManager::HeapPeak() - before;
    ASSERT_GE(MapId(), 0);
    EXPECT_LT(peak, int64_t(file.size()) * 3);
}

TEST_F(SecureMaps, DamagedTextsLoadAsNoMap)
{
    const int32_t map = Json_DecodeToDsMap("{\"k\":1}", -1);
    Do("ds_map_secure_save", Number(map), String("good.dat"));
    const std::string good = TextOf(Saved("good.dat"));
    const std::string tag = DsMap_SecureTag();
    std::string changedTag = good;
    changedTag[17] = changedTag[17] == 'a' ? 'b' : 'a';
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"a changed tag", changedTag},
        {"79 bytes", good.substr(0, 79)},
        {"the tag alone", tag},
        {"bad base64", tag + "!!!!" + good.substr(84)},
        {"no JSON", tag + Base64(std::string("not json") + '\0')},
        {"JSON that is no object", tag + Base64(std::string("[1,2]") + '\0')},
    };
    for (const Case& c : cases) {
        PutSave("bad.dat", BytesOf(c.text));
        Do("ds_map_secure_load", String("bad.dat"));
        EXPECT_EQ(MapId(), -1) << c.what;
        EXPECT_EQ(error, "") << c.what;
    }
    Do("ds_map_secure_load", String("missing.dat"));
    EXPECT_EQ(MapId(), -1);
}

} // namespace

