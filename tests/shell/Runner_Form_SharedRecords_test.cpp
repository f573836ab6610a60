// Data files whose positions name one record more than once. A record read again at every naming multiplies what the
// lists inside it build (packages x files x functions), so each chunk reader meets a record once: the file is refused,
// naming the chunk, the word that names the record again and what was expected, before anything multiplies.
#include "ShellFixtures.h"

#include "datafile/Chunk_ACRV.h"
#include "datafile/Chunk_BGND.h"
#include "datafile/Chunk_CODE.h"
#include "datafile/Chunk_EXTN.h"
#include "datafile/Chunk_FEDS.h"
#include "datafile/Chunk_FONT.h"
#include "datafile/Chunk_OBJT.h"
#include "datafile/Chunk_PATH.h"
#include "datafile/Chunk_PSYS.h"
#include "datafile/Chunk_SEQN.h"
#include "datafile/Chunk_SHDR.h"
#include "datafile/Chunk_SPRT.h"
#include "datafile/Chunk_TAGS.h"
#include "datafile/Chunk_TGIN.h"
#include "datafile/Chunk_TMLN.h"
#include "datafile/Chunk_TPAG.h"
#include "datafile/Chunk_TXTR.h"
#include "datafile/Chunk_UILR.h"

#include <cstring>

// A namespace of its own: the test files of the folder are built as one.
namespace shared_records {

using datafile::ReadU32;
using datafile::Writer;
using datafile::WriteU32;
using Bytes = std::vector<uint8_t>;

class SharedRecords : public testing::Test {
protected:
    void TearDown() override { ReleaseGame(); }
};

// The body offset of the first chunk with the tag (0: none).
uint32_t BodyOf(const Bytes& file, const char* tag)
{
    for (uint32_t at = 8; at + 8 <= file.size(); at += 8 + ReadU32(file, at + 4)) {
        if (std::memcmp(&file[at], tag, 4) == 0)
            return at + 8;
    }
    return 0;
}

// The word at `from` copied over the word at `to` (absolute offsets).
void CopyWord(Bytes& file, uint32_t from, uint32_t to)
{
    WriteU32(file, to, ReadU32(file, from));
}

// The second position of the list at the body offset names the first one's record.
template <uint32_t kListAt>
void ShareFirstTwo(Bytes& file, uint32_t body)
{
    CopyWord(file, body + kListAt, body + kListAt + 4);
}

struct Case {
    const char* tag;
    void (*write)(Writer& w);
    void (*share)(Bytes& file, uint32_t body); // body: of the chunk with the tag
    const char* expected;
    uint8_t version = 17;
};

void Extensions(Writer& w)
{
    datafile::WriteEXTN(w, {datafile::ExtensionPackageEntry{}, datafile::ExtensionPackageEntry{}});
}

void Objects(Writer& w)
{
    datafile::WriteOBJT(w, 17, {datafile::ObjectRecord{}, datafile::ObjectRecord{}});
}

void Paths(Writer& w)
{
    datafile::WritePATH(w, {datafile::PathRecord{}, datafile::PathRecord{}});
}

void Timelines(Writer& w)
{
    datafile::WriteTMLN(w, {datafile::TimelineRecord{}, datafile::TimelineRecord{}});
}

void ParticleSystems(Writer& w)
{
    datafile::WritePSYS(w, {datafile::ParticleSystemEntry{}, datafile::ParticleSystemEntry{}});
}

void Backgrounds(Writer& w)
{
    datafile::WriteBGND(w, {datafile::BackgroundRecord{}, datafile::BackgroundRecord{}});
}

void Rooms(Writer& w)
{
    datafile::WriteROOM(w, {datafile::RoomRecord{}, datafile::RoomRecord{}});
}

void Effects(Writer& w)
{
    datafile::WriteFEDS(w, {{"a", "{}"}, {"b", "[]"}});
}

void Sprites(Writer& w)
{
    datafile::WriteSPRT(w, {datafile::SpriteEntry{}, datafile::SpriteEntry{}});
}

void Fonts(Writer& w)
{
    datafile::FontRecord font;
    font.glyphs = {datafile::FontGlyphRecord{}, datafile::FontGlyphRecord{}};
    datafile::WriteFONT(w, {font, datafile::FontRecord{}});
}

void Tags(Writer& w)
{
    datafile::WriteTAGS(w, {"t"}, {{1, 0, {"t"}}, {1, 1, {"t"}}});
}

void TextureGroups(Writer& w)
{
    datafile::WriteTGIN(w, {datafile::TextureGroupRecord{}, datafile::TextureGroupRecord{}});
}

void PageEntries(Writer& w)
{
    datafile::WriteTPAG(w, {datafile::PageEntry{}, datafile::PageEntry{}});
}

void Textures(Writer& w)
{
    datafile::TextureRecord record;
    record.image = {1, 2, 3, 4};
    datafile::WriteTXTR(w, {record, record});
}

void Sequences(Writer& w)
{
    datafile::WriteSEQN(w, {datafile::SequenceRecord{}, datafile::SequenceRecord{}});
}

void Curves(Writer& w)
{
    datafile::WriteACRV(w, {datafile::CurveRecord{}, datafile::CurveRecord{}});
}

void UILayers(Writer& w)
{
    datafile::WriteUILR(w, {datafile::UILRLayer{}, datafile::UILRLayer{}});
}

void Shaders(Writer& w)
{
    datafile::WriteSHDR(w, {datafile::ShaderEntry{}, datafile::ShaderEntry{}});
}

void OlderCode(Writer& w)
{
    datafile::WriteCODE(w, {{"a", {0x13000000}}, {"b", {0x13000000}}}, true);
}

Bytes Written(const Case& c)
{
    Writer w;
    datafile::Gen8 header;
    header.version = c.version;
    datafile::WriteGEN8(w, header);
    c.write(w);
    datafile::WriteSTRG(w);
    Bytes file = w.Finish();
    c.share(file, BodyOf(file, c.tag));
    return file;
}

TEST_F(SharedRecords, ARecordNamedByASecondPositionIsRefused)
{
    const Case cases[] = {
        {"EXTN", Extensions, ShareFirstTwo<4>, "an extension package record that no other position names"},
        {"OBJT", Objects, ShareFirstTwo<4>, "object 1's 84-byte record that no other position names"},
        {"PATH", Paths, ShareFirstTwo<4>, "a path record that no other position names"},
        {"TMLN", Timelines, ShareFirstTwo<4>, "a timeline record that no other position names"},
        {"PSYS", ParticleSystems, ShareFirstTwo<8>, "a particle system entry of 24 bytes that no other position"},
        {"BGND", Backgrounds, ShareFirstTwo<4>, "a background record that no other position names"},
        {"ROOM", Rooms, ShareFirstTwo<4>, "a room record that no other position names"},
        {"FEDS", Effects, ShareFirstTwo<8>, "a definition record that no other position names"},
        {"FEDS", Effects,
         [](Bytes& f, uint32_t body) { CopyWord(f, ReadU32(f, body + 8) + 4, ReadU32(f, body + 12) + 4); },
         "a definition text that no other position names"},
        {"SPRT", Sprites, ShareFirstTwo<4>, "a sprite entry that no other position names"},
        {"FONT", Fonts, ShareFirstTwo<4>, "a font record that no other position names"},
        {"FONT", Fonts,
         [](Bytes& f, uint32_t body) { CopyWord(f, ReadU32(f, body + 4) + 60, ReadU32(f, body + 4) + 64); },
         "a glyph that no other position names"},
        {"TAGS", Tags, ShareFirstTwo<16>, "an asset tag record that no other position names"},
        {"TGIN", TextureGroups, ShareFirstTwo<8>, "a group record that no other position names"},
        {"TGIN", TextureGroups,
         [](Bytes& f, uint32_t body) { CopyWord(f, ReadU32(f, body + 8) + 16, ReadU32(f, body + 8) + 20); },
         "a list that no other position names"},
        {"TPAG", PageEntries, ShareFirstTwo<4>, "a texture page entry that no other position names"},
        {"TXTR", Textures, ShareFirstTwo<4>, "a texture record that no other position names"},
        {"TXTR", Textures,
         [](Bytes& f, uint32_t body) { CopyWord(f, ReadU32(f, body + 4) + 24, ReadU32(f, body + 8) + 24); },
         "a texture image that no other position names"},
        {"SEQN", Sequences, ShareFirstTwo<8>, "a sequence record that no other position names"},
        {"ACRV", Curves, ShareFirstTwo<8>, "a curve entry that no other position names"},
        {"UILR", UILayers, ShareFirstTwo<4>, "a node that no other offset names"},
        {"SHDR", Shaders, ShareFirstTwo<4>, "a shader entry that no other position names"},
        {"CODE", OlderCode, ShareFirstTwo<4>, "a code block's record that no other position names", 14},
    };
    for (const Case& c : cases) {
        Bytes file = Written(c);
        LoadedFile r = LoadBothPasses(file);
        EXPECT_FALSE(r.header && r.walk) << c.tag << ": " << c.expected;
        EXPECT_NE(r.output.find(std::string("Data file error: chunk \"") + c.tag + "\" at offset "), std::string::npos)
            << c.tag << "\n" << r.output;
        EXPECT_NE(r.output.find(c.expected), std::string::npos) << c.tag << "\n" << r.output;
        ReleaseGame();
    }
}

// Both readers take the file with every record named once.
TEST_F(SharedRecords, TheSameRecordsNamedOnceEachLoad)
{
    for (const Case& c : {Case{"EXTN", Extensions, [](Bytes&, uint32_t) {}, ""},
                          Case{"OBJT", Objects, [](Bytes&, uint32_t) {}, ""}}) {
        Bytes file = Written(c);
        LoadedFile r = LoadBothPasses(file);
        EXPECT_TRUE(r.header && r.walk) << c.tag << "\n" << r.output;
        ReleaseGame();
    }
}

constexpr uint32_t kOuter = 16384; // positions of the outer list, all naming one record
constexpr uint32_t kInner = 64;    // positions of each inner list, all naming one record

// kOuter package positions naming one package, whose file list names one file kInner times, whose function list
// names one function kInner times: 2^26 functions out of 66 KB.
void HostileExtensions(Writer& w)
{
    w.BeginChunk("EXTN");
    const uint32_t package = w.Position() + 4 + 4 * kOuter;
    const uint32_t files = package + 24;
    const uint32_t file = files + 4 + 4 * kInner;
    const uint32_t function = file + 20 + 4 * kInner;
    const uint32_t options = function + 24;
    w.U32(kOuter);
    for (uint32_t i = 0; i < kOuter; ++i)
        w.U32(package);
    w.Zeros(16); // key name, name, version, extra text: none
    w.U32(files);
    w.U32(options);
    w.U32(kInner);
    for (uint32_t i = 0; i < kInner; ++i)
        w.U32(file);
    w.Zeros(12); // file name, final and init functions: none
    w.U32(1);    // kind
    w.U32(kInner);
    for (uint32_t i = 0; i < kInner; ++i)
        w.U32(function);
    for (uint32_t word : {0u, 1u, 12u, 2u, 0u, 0u}) // no name, id, call type, result kind, no symbol, no arguments
        w.U32(word);
    w.U32(0); // no options
    w.EndChunk();
}

// kOuter object positions naming one object, whose kInner event types name one list, which names one event kInner
// times: 2^26 events out of 66 KB.
void HostileObjects(Writer& w)
{
    w.BeginChunk("OBJT");
    const uint32_t object = w.Position() + 4 + 4 * kOuter;
    const uint32_t list = object + 84 + 4 + 4 * kInner;
    const uint32_t event = list + 4 + 4 * kInner;
    const uint32_t action = event + 12;
    w.U32(kOuter);
    for (uint32_t i = 0; i < kOuter; ++i)
        w.U32(object);
    // No name, sprite -1, visible, not managed, solid or persistent, depth 0, parent -1, mask -1, no physics.
    for (uint32_t word : {0u, ~0u, 1u, 0u, 0u, 0u, 0u, ~0u, ~0u})
        w.U32(word);
    w.Zeros(84 - 36);
    w.U32(kInner);
    for (uint32_t i = 0; i < kInner; ++i)
        w.U32(list);
    w.U32(kInner);
    for (uint32_t i = 0; i < kInner; ++i)
        w.U32(event);
    w.U32(0); // subtype
    w.U32(1); // one action
    w.U32(action);
    w.Zeros(32);
    w.I32(-1); // no code
    w.EndChunk();
}

// The files of the hostile bodies are refused at the second naming, before anything multiplies: the test would run
// out of memory otherwise.
TEST_F(SharedRecords, ListsThatNameOneRecordThousandsOfTimesAreRefusedAtTheSecondNaming)
{
    struct Hostile {
        const char* tag;
        void (*write)(Writer& w);
        const char* expected;
    };
    for (const Hostile& h : {Hostile{"EXTN", HostileExtensions, "an extension function record that no other"},
                             Hostile{"OBJT", HostileObjects, "event record 1 of type 0 of object 0 that no other"}}) {
        Writer w;
        datafile::WriteGEN8(w, datafile::Gen8{});
        h.write(w);
        datafile::WriteSTRG(w);
        Bytes file = w.Finish();
        ASSERT_GT(ReadU32(file, BodyOf(file, h.tag) - 4), 65536u) << h.tag;
        LoadedFile r = LoadBothPasses(file);
        EXPECT_FALSE(r.header && r.walk) << h.tag;
        EXPECT_NE(r.output.find(h.expected), std::string::npos) << h.tag << "\n" << r.output;
        ReleaseGame();
    }
}

} // namespace shared_records
