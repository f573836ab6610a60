// Fuzzes the run-time readers of files and texts a game meets from outside, in a running game (headless, as fuzz_save
// starts it): the first byte of an input picks the reader, the rest are the file's bytes. Each reader is driven as a game
// drives it, through its built-ins where a game calls one, and what it made is let go before the next input. No
// input may crash a reader, hang it or make it allocate what the input cannot hold (the run's memory and time
// limits per input turn either into a crash).
#include "FuzzGame.h"

#include "assets/CFontTQ.h"
#include "assets/Font_Main.h"
#include "assets/Image_Formats.h"
#include "data/DsMap_Secure.h"
#include "input/InputRecorder.h"
#include "zzal/CompressedAudioStream.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string Text(const uint8_t* data, size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

// --- the readers

void Image(const uint8_t* data, size_t size)
{
    ImageHeader header;
    Image_ReadHeader(data, uint32_t(size), &header);
    for (bool scale : {false, true}) {
        ImagePixels image = Image_Decode(data, uint32_t(size), scale, !scale);
        Image_FreePixels(&image);
    }
}

// font_add, then what a game asks of the font: a line's width (every glyph and kerning pair of it), drawn, and the
// kerning lists of its glyphs (font_get_info lists them for every glyph, which for a map of tens of thousands of
// codes is legitimately long work under the sanitizers).
void Font(const uint8_t* data, size_t size)
{
    Fuzz_SaveFile("fuzz.ttf", data, size);
    FuzzValue name(std::string("fuzz.ttf")), points(12.0), no(0.0), first(0.0), last(255.0), font;
    Fuzz_Call("font_add", {&*name, &*points, &*no, &*no, &*first, &*last}, &font);
    CFontTQ* face = Font_Data(font->v32);
    if (!face)
        return;
    const char* const line = "AVA To ff\xE2\x96\xAF fi";
    FuzzValue text((std::string(line)));
    Fuzz_Call("draw_set_font", {&*font});
    Fuzz_Call("string_width", {&*text});
    Fuzz_Call("draw_text", {&*no, &*no, &*text});
    std::vector<FontKerning> pairs;
    for (const char* c = line; *c; ++c) {
        if (const FontGlyph* glyph = face->GetGlyph(uint8_t(*c), false))
            face->ListKerning(glyph, 4096, &pairs);
    }
    Fuzz_Call("font_delete", {&*font});
}

void Csv(const uint8_t* data, size_t size)
{
    Fuzz_SaveFile("fuzz.csv", data, size);
    FuzzValue name(std::string("fuzz.csv")), grid;
    Fuzz_Call("load_csv", {&*name}, &grid);
    Fuzz_Call("ds_grid_destroy", {&*grid});
}

void Ini(const uint8_t* data, size_t size)
{
    FuzzValue text(Text(data, size)), section(std::string("a")), key(std::string("b"));
    Fuzz_Call("ini_open_from_string", {&*text});
    Fuzz_Call("ini_read_string", {&*section, &*key, &*key});
    Fuzz_Call("ini_close", {});
}

// The structure kind from the first byte, the text from the rest; the legacy form for odd first bytes.
void DsRead(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    static const char* const kKinds[] = {"map", "list", "grid", "stack", "queue", "priority"};
    const std::string kind = kKinds[data[0] / 2 % 6];
    FuzzValue two(2.0), text(Text(data + 1, size - 1)), legacy(double(data[0] & 1)), id;
    if (kind == "grid")
        Fuzz_Call("ds_grid_create", {&*two, &*two}, &id);
    else
        Fuzz_Call(("ds_" + kind + "_create").c_str(), {}, &id);
    Fuzz_Call(("ds_" + kind + "_read").c_str(), {&*id, &*text, &*legacy});
    Fuzz_Call(("ds_" + kind + "_destroy").c_str(), {&*id});
}

// json_parse, and json_decode into maps and lists (which ds_map_destroy releases whole).
void Json(const uint8_t* data, size_t size)
{
    FuzzValue text(Text(data, size)), map;
    Fuzz_Call("json_parse", {&*text});
    Fuzz_Call("json_decode", {&*text}, &map);
    Fuzz_Call("ds_map_destroy", {&*map});
}

void Zip(const uint8_t* data, size_t size)
{
    Fuzz_SaveFile("fuzz.zip", data, size);
    FuzzValue archive(std::string("fuzz.zip")), folder(std::string("unzipped"));
    Fuzz_Call("zip_unzip", {&*archive, &*folder});
    char path[4096];
    LoadSave_SavePath(path, sizeof path, "unzipped");
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// Decodes until the stream ends or fails; one that stays ready without giving a frame hangs the input.
void Drain(CompressedAudioStream* stream)
{
    std::vector<uint8_t> memory(16384);
    while (stream->GetState() == CompressedAudioStream::kReady) {
        ZZOpenAL::StreamBlock block(memory.data(), memory.size(), -1);
        stream->Decode(&block);
    }
    ZZAL_Delete(stream);
}

void Wav(const uint8_t* data, size_t size)
{
    const std::string path = Fuzz_SaveFile("fuzz.wav", data, size);
    StreamInfo info;
    WavFileInfo(path.c_str(), &info);
    CompressedAudioStream* stream = WavFileStream_Create(path.c_str());
    stream->Open();
    Drain(stream);
}

void Ogg(const uint8_t* data, size_t size)
{
    StreamInfo info;
    VorbisMemoryInfo(data, uint32_t(size), &info);
    CompressedAudioStream* stream = VorbisMemoryStream_Create(data, uint32_t(size));
    stream->Open();
    Drain(stream);
    DecodeWhole_Free(DecodeWhole(data, uint32_t(size)));
}

// The frames a recording is played for: one without records plays on as long as the game runs.
constexpr int32_t kPlayedFrames = 256;

// An input recording as -playback and debug_input_playback read one. An even first byte: the rest is the recording
// before compression, compressed here as debug_input_save compresses (so that the fuzzing reaches the records); odd:
// the rest is the file as it is. A frame after the playback lets the game take its end event.
void Recording(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    FuzzValue name(std::string("fuzz.rec"));
    if (data[0] % 2 == 0) {
        Fuzz_SaveFile("fuzz.raw", data + 1, size - 1);
        FuzzValue raw(std::string("fuzz.raw")), loaded, compressed, start(0.0), length(double(size - 1));
        Fuzz_Call("buffer_load", {&*raw}, &loaded);
        Fuzz_Call("buffer_compress", {&*loaded, &*start, &*length}, &compressed);
        Fuzz_Call("buffer_save", {&*compressed, &*name});
        Fuzz_Call("buffer_delete", {&*compressed});
        Fuzz_Call("buffer_delete", {&*loaded});
    } else {
        Fuzz_SaveFile("fuzz.rec", data + 1, size - 1);
    }
    Fuzz_Call("debug_input_playback", {&*name});
    for (int32_t frame = 0; frame < kPlayedFrames && InputRecorder_Playing(); ++frame)
        InputRecorder_Frame();
    InputRecorder_Reset();
    EngineHarness::StepFrames(1);
}

// A compressed file as a game inflates one: buffer_load, then buffer_decompress.
void Compressed(const uint8_t* data, size_t size)
{
    Fuzz_SaveFile("fuzz.z", data, size);
    FuzzValue name(std::string("fuzz.z")), loaded, inflated;
    Fuzz_Call("buffer_load", {&*name}, &loaded);
    Fuzz_Call("buffer_decompress", {&*loaded}, &inflated);
    Fuzz_Call("buffer_delete", {&*inflated});
    Fuzz_Call("buffer_delete", {&*loaded});
}

// Base64 text into a new buffer, and into a 16-byte fixed buffer at the offset of the first byte, where the bytes
// need not fit.
void Base64(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    FuzzValue text(Text(data + 1, size - 1)), decoded, fixed, sixteen(16.0), kind(0.0), alignment(1.0);
    FuzzValue offset(double(data[0] % 24));
    Fuzz_Call("buffer_base64_decode", {&*text}, &decoded);
    Fuzz_Call("buffer_create", {&*sixteen, &*kind, &*alignment}, &fixed);
    Fuzz_Call("buffer_base64_decode_ext", {&*fixed, &*text, &*offset});
    Fuzz_Call("buffer_delete", {&*fixed});
    Fuzz_Call("buffer_delete", {&*decoded});
}

// A secure map as ds_map_secure_load reads its file and ds_map_secure_load_buffer its buffer. An even first byte:
// this machine's tag goes before the rest (so that the fuzzing reaches the text behind it); odd: the rest is the
// file as it is.
void SecureMap(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    const std::string bytes = (data[0] % 2 == 0 ? DsMap_SecureTag() : std::string()) + Text(data + 1, size - 1);
    Fuzz_SaveFile("fuzz.map", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    FuzzValue name(std::string("fuzz.map")), map, buffer, fromBuffer;
    Fuzz_Call("ds_map_secure_load", {&*name}, &map);
    Fuzz_Call("ds_map_destroy", {&*map});
    Fuzz_Call("buffer_load", {&*name}, &buffer);
    Fuzz_Call("ds_map_secure_load_buffer", {&*buffer}, &fromBuffer);
    Fuzz_Call("ds_map_destroy", {&*fromBuffer});
    Fuzz_Call("buffer_delete", {&*buffer});
}

// In the order of fuzz_seeds' selector bytes.
constexpr FuzzReader kReaders[] = {Image, Font, Csv, Ini, DsRead, Json, Zip, Wav, Ogg, Recording, Compressed, Base64,
                                   SecureMap};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz_StartGame(Fuzz_GameFile("FuzzReaders"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return Fuzz_RunPicked(kReaders, data, size);
}
