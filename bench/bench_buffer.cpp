// Byte buffers through their built-ins, as scripts use them, against the library calls doing the same work on
// 16 MiB of game-like data (records of positions, ids, flags and names, as a saved game or a level file holds):
// buffer_compress against zlib's compress2 at the default level, buffer_decompress against uncompress,
// buffer_copy against memcpy, buffer_crc32 against zlib's crc32, buffer_md5 and buffer_sha1 against OpenSSL's
// EVP_Digest, and buffer_base64_encode against OpenSSL's EVP_EncodeBlock into a text of its own. Before any
// timing each pair's outputs are checked equal. Runs are repeated 7 times, interleaved; the table shows MB/s per
// side (bytes_per_second), and a table of time ratios (ours / peer, medians; below 1 means ours is faster)
// follows.
#include "BenchBuiltin.h"
#include "BenchRatios.h"
#include "BenchStartup.h"
#include "core/RValue.h"
#include "data/Buffer_Builtins.h"
#include "data/Buffer_Manager.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Times the buffer built-ins and their library peers on one shared input, after proving that both
// sides give equal results. The main function makes the data and its zlib-packed form once, copies
// each into an engine buffer, and hands the same vectors and buffer ids first to CheckSides and
// then to Register. Register only stores lambdas; they run later, inside RunSpecifiedBenchmarks,
// and refer to the vectors and the built-in table, so these have to outlive that call. The ratio
// table at the end finds its runs by name, which ties the strings in main to those in Register and
// RegisterDigests.
constexpr int32_t kDataBytes = 16 << 20;

// Packs a buffer handle as a script holds it: the reference type in the upper 32 bits, the id in
// the lower 32. The id passes through uint32_t because a negative one would otherwise be
// sign-extended and overwrite the type with ones.
RValue Ref(int32_t id)
{
    RValue v;
    RValue_InitUnset(&v);
    v.kind = VALUE_REF;
    v.v64 = int64_t(uint64_t(uint32_t(REFTYPE_BUFFER)) << 32 | uint32_t(id));
    return v;
}

struct Builtins {
    Builtin create{"buffer_create"};
    Builtin remove{"buffer_delete"};
    Builtin compress{"buffer_compress"};
    Builtin decompress{"buffer_decompress"};
    Builtin copy{"buffer_copy"};
    Builtin crc32{"buffer_crc32"};
    Builtin md5{"buffer_md5"};
    Builtin sha1{"buffer_sha1"};
    Builtin base64{"buffer_base64_encode"};
};

// Records as a game writes them: x, y as f32, an instance id, a flag word, a name from a small vocabulary.
std::vector<uint8_t> GameLikeData()
{
    // The names differ in length, so a record takes from 25 bytes (16 of fields, "obj_door" and
    // its terminator) to 34 ("obj_pickup_shells"), and the fields do not stay on a fixed alignment
    // or period.
    static const char* const kNames[] = {"obj_player", "obj_zombie", "obj_ghost", "obj_door", "obj_light_point",
                                         "obj_wall",   "obj_pickup_shells", "obj_trigger", "obj_boss"};
    // The fixed seed makes repeated runs of one build work on the same bytes, so their compression
    // times can be compared.
    std::mt19937 random(20);
    std::uniform_real_distribution<float> position(0.0f, 2048.0f);
    std::vector<uint8_t> bytes;
    bytes.reserve(kDataBytes);
    uint32_t id = 100000;
    auto put = [&bytes](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    };
    while (bytes.size() < size_t(kDataBytes)) {
        const float x = position(random), y = position(random);
        // Keeps five bits, a value from 0 to 31, so the other three bytes of the stored word are
        // zero.
        const uint32_t flags = random() & 0x1F;
        put(&x, 4);
        put(&y, 4);
        put(&id, 4);
        put(&flags, 4);
        const char* name = kNames[random() % std::size(kNames)];
        put(name, std::strlen(name) + 1);
        ++id;
    }
    // The loop stops only once the size is reached, so the last record may run past it; the cut
    // leaves exactly kDataBytes, the length the built-in calls pass.
    bytes.resize(kDataBytes);
    return bytes;
}

// A new grow buffer holding the bytes.
int32_t BufferOf(const std::vector<uint8_t>& bytes)
{
    const int32_t id = Buffer_Create(int32_t(bytes.size()), BUFFER_GROW, 1);
    IBuffer* buffer = Buffer_Get(id);
    std::memcpy(buffer->m_data, bytes.data(), bytes.size());
    // The bytes were copied straight into the storage, so the used size has to be set by hand;
    // BytesOf takes its length from it.
    buffer->m_usedSize = buffer->m_size;
    return id;
}

// Copies the used part of a buffer. A null from Buffer_Get gives an empty vector, so a built-in
// that returned no buffer shows up in CheckSides as a mismatch.
std::vector<uint8_t> BytesOf(int32_t id)
{
    const IBuffer* buffer = Buffer_Get(id);
    return buffer ? std::vector<uint8_t>(buffer->m_data, buffer->m_data + buffer->m_usedSize) : std::vector<uint8_t>{};
}

std::vector<uint8_t> ZlibCompress(const std::vector<uint8_t>& bytes)
{
    // The length goes in as the capacity, here zlib's worst case for this input, and comes back as
    // the compressed size, to which the vector is then cut.
    uLongf length = compressBound(uLong(bytes.size()));
    std::vector<uint8_t> out(length);
    compress2(out.data(), &length, bytes.data(), uLong(bytes.size()), Z_DEFAULT_COMPRESSION);
    out.resize(length);
    return out;
}

// The size must be at least that of the unpacked data, since zlib does not store it in the stream
// and uncompress cannot enlarge its output.
std::vector<uint8_t> ZlibUncompress(const std::vector<uint8_t>& compressed, size_t size)
{
    uLongf length = uLongf(size);
    std::vector<uint8_t> out(size);
    uncompress(out.data(), &length, compressed.data(), uLong(compressed.size()));
    out.resize(length);
    return out;
}

// The zlib figure of the data, turned into the engine's register (no final inversion).
double ZlibCrc(const std::vector<uint8_t>& data)
{
    // The inversion undoes the one zlib applies last: for the text "123456789" zlib gives
    // 0xCBF43926 and this gives 0x340BC6D9. The cast comes first because zlib's result type can be
    // 64 bits wide, where inverting would also set the upper half. A double holds any 32-bit value
    // exactly.
    return double(~uint32_t(crc32_z(0, data.data(), data.size())));
}

std::string DigestText(const std::vector<uint8_t>& data, const EVP_MD* kind)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, kind, nullptr);
    std::string text;
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        // Two lower-case digits per byte with the leading zero kept, so 0x0a becomes "0a"; MD5's
        // 16 bytes give 32 characters and SHA-1's 20 give 40.
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        text += pair;
    }
    return text;
}

// The encoding in a new text of its own, as a caller of the library keeps it.
std::string EncodedText(const std::vector<uint8_t>& data)
{
    // Base64 writes four characters for each started group of three bytes, plus a terminator:
    // 16,777,216 bytes make 5,592,406 groups, so 22,369,624 characters and one more byte. The
    // string made below relies on that terminator for its length.
    auto* text = static_cast<unsigned char*>(std::malloc(4 * ((data.size() + 2) / 3) + 1));
    EVP_EncodeBlock(text, data.data(), int(data.size()));
    std::string copy(reinterpret_cast<char*>(text));
    std::free(text);
    return copy;
}

// A built-in's text result, released.
std::string TakeText(RValue&& result)
{
    // The text is copied before the value is freed. A result that is no string, or has no text,
    // becomes a marker that can equal neither a hex digest nor a base64 text, so the comparison
    // fails.
    std::string text = result.Kind() == VALUE_STRING && result.str->text ? result.str->text : "<no text>";
    RValue_Free(&result);
    return text;
}

// The built-in's result buffer, whose bytes are read and which is deleted.
std::vector<uint8_t> TakeResult(const Builtins& b, RValue result)
{
    // The bytes have to be copied out before buffer_delete releases their storage.
    std::vector<uint8_t> bytes = BytesOf(result.v32);
    b.remove.Call({Lent(result)});
    return bytes;
}

// Compares each built-in with its peer and stops at the first group that differs, naming it on
// stderr. Temporary buffers are deleted on the way, while source and compressed stay for the timed
// runs.
bool CheckSides(const Builtins& b, const std::vector<uint8_t>& data, int32_t source, int32_t compressed)
{
    // The streams are compared byte for byte, which is stricter than a round trip: the built-in
    // must use the same level and framing as compress2. The size of -1 has to cover the whole
    // buffer for them to match.
    const std::vector<uint8_t> ours = TakeResult(b, b.compress.Call({Ref(source), Number(0), Number(-1)}));
    const std::vector<uint8_t> theirs = ZlibCompress(data);
    if (ours != theirs) {
        std::fprintf(stderr, "buffer_compress and compress2 differ (%zu and %zu bytes)\n", ours.size(), theirs.size());
        return false;
    }
    const std::vector<uint8_t> back = TakeResult(b, b.decompress.Call({Ref(compressed)}));
    if (back != data || ZlibUncompress(theirs, data.size()) != data) {
        std::fprintf(stderr, "buffer_decompress and uncompress do not both give the data back\n");
        return false;
    }
    const int32_t destination = Buffer_Create(kDataBytes, BUFFER_FIXED, 1);
    b.copy.Call({Ref(source), Number(0), Number(kDataBytes), Ref(destination), Number(0)});
    std::vector<uint8_t> copied(data.size());
    std::memcpy(copied.data(), data.data(), data.size());
    // BytesOf goes by the used size, so this also requires buffer_copy to have marked the whole
    // destination as used.
    const bool same = BytesOf(destination) == copied;
    Buffer_Delete(destination);
    if (!same) {
        std::fprintf(stderr, "buffer_copy and memcpy differ\n");
        return false;
    }
    auto call = [source](const Builtin& builtin) { return builtin.Call({Ref(source), Number(0), Number(kDataBytes)}); };
    const RValue crc = call(b.crc32);
    // The kind is tested before the number is read, and the chain stops at the first difference,
    // so the later digests are then not computed.
    const bool digests = crc.Kind() == VALUE_NUMBER && crc.val == ZlibCrc(data) &&
                         TakeText(call(b.md5)) == DigestText(data, EVP_md5()) &&
                         TakeText(call(b.sha1)) == DigestText(data, EVP_sha1()) &&
                         TakeText(call(b.base64)) == EncodedText(data);
    if (!digests)
        std::fprintf(stderr, "buffer_crc32, buffer_md5, buffer_sha1 or buffer_base64_encode differs from its peer\n");
    return digests;
}

// The digest built-ins over the whole buffer, each against its library call; the results are released in the loop
// as a script drops them.
void RegisterDigests(const Builtins& b, const std::vector<uint8_t>& data, int32_t source)
{
    struct Digest {
        const char* op;
        const Builtin* ours;
        const char* peerName;
        std::function<void()> peer;
    };
    // This array ends with the function, before any benchmark runs. The lambdas registered below
    // therefore copy the built-in pointer and the peer function instead of referring to an entry.
    const Digest digests[] = {
        {"crc32", &b.crc32, "crc32_z", [&data] { benchmark::DoNotOptimize(crc32_z(0, data.data(), data.size())); }},
        {"md5", &b.md5, "EVP_Digest", [&data] {
             unsigned char digest[EVP_MAX_MD_SIZE];
             EVP_Digest(data.data(), data.size(), digest, nullptr, EVP_md5(), nullptr);
             benchmark::DoNotOptimize(digest);
         }},
        {"sha1", &b.sha1, "EVP_Digest", [&data] {
             unsigned char digest[EVP_MAX_MD_SIZE];
             EVP_Digest(data.data(), data.size(), digest, nullptr, EVP_sha1(), nullptr);
             benchmark::DoNotOptimize(digest);
         }},
        {"base64", &b.base64, "EVP_EncodeBlock", [&data] {
             // Allocation and release are inside the timed call, because the built-in also
             // produces a new text each time.
             auto* text = static_cast<unsigned char*>(std::malloc(4 * ((data.size() + 2) / 3) + 1));
             benchmark::DoNotOptimize(EVP_EncodeBlock(text, data.data(), int(data.size())));
             std::free(text);
         }},
    };
    for (const Digest& d : digests) {
        const Builtin* ours = d.ours;
        benchmark::RegisterBenchmark((std::string(d.op) + "/ours").c_str(), [ours, source](benchmark::State& s) {
            for (auto _ : s) {
                RValue result = ours->Call({Ref(source), Number(0), Number(kDataBytes)});
                RValue_Free(&result);
            }
            s.SetBytesProcessed(int64_t(s.iterations()) * kDataBytes);
        })->Unit(benchmark::kMillisecond)->UseRealTime();
        std::function<void()> peer = d.peer;
        benchmark::RegisterBenchmark((std::string(d.op) + "/" + d.peerName).c_str(), [peer](benchmark::State& s) {
            for (auto _ : s)
                peer();
            s.SetBytesProcessed(int64_t(s.iterations()) * kDataBytes);
        })->Unit(benchmark::kMillisecond)->UseRealTime();
    }
}

void Register(const Builtins& b, const std::vector<uint8_t>& data, const std::vector<uint8_t>& packed, int32_t source,
              int32_t compressed)
{
    // Both directions count uncompressed bytes, so the MB/s of compressing and decompressing refer
    // to the same 16 MiB.
    auto bytes = [](benchmark::State& s, size_t n) { s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(n)); };
    // Each result buffer is deleted within the iteration; otherwise every pass would leave another
    // one behind. Its creation and deletion are thus part of the measured time.
    benchmark::RegisterBenchmark("compress/buffer_compress", [&b, source, bytes, &data](benchmark::State& s) {
        for (auto _ : s)
            b.remove.Call({b.compress.Call({Ref(source), Number(0), Number(-1)})});
        bytes(s, data.size());
    })->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("compress/compress2", [&data, bytes](benchmark::State& s) {
        std::vector<uint8_t> out(compressBound(uLong(data.size())));
        for (auto _ : s) {
            // Set anew in each pass, since compress2 replaces the capacity with the compressed
            // size.
            uLongf length = uLongf(out.size());
            compress2(out.data(), &length, data.data(), uLong(data.size()), Z_DEFAULT_COMPRESSION);
            benchmark::DoNotOptimize(length);
        }
        bytes(s, data.size());
    })->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("decompress/buffer_decompress", [&b, compressed, bytes, &data](benchmark::State& s) {
        for (auto _ : s)
            b.remove.Call({b.decompress.Call({Ref(compressed)})});
        bytes(s, data.size());
    })->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("decompress/uncompress", [&packed, &data, bytes](benchmark::State& s) {
        std::vector<uint8_t> out(data.size());
        for (auto _ : s) {
            uLongf length = uLongf(out.size());
            uncompress(out.data(), &length, packed.data(), uLong(packed.size()));
            benchmark::DoNotOptimize(length);
        }
        bytes(s, data.size());
    })->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("copy/buffer_copy", [&b, source, bytes](benchmark::State& s) {
        // Made once per call of this function, outside the timed loop. The benchmark library may
        // call the function several times while it settles on an iteration count, so each call
        // also deletes its own destination.
        const int32_t destination = Buffer_Create(kDataBytes, BUFFER_FIXED, 1);
        for (auto _ : s)
            b.copy.Call({Ref(source), Number(0), Number(kDataBytes), Ref(destination), Number(0)});
        Buffer_Delete(destination);
        bytes(s, kDataBytes);
    })->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("copy/memcpy", [&data, bytes](benchmark::State& s) {
        std::vector<uint8_t> out(data.size());
        for (auto _ : s) {
            std::memcpy(out.data(), data.data(), data.size());
            benchmark::ClobberMemory();
        }
        bytes(s, data.size());
    })->Unit(benchmark::kMillisecond)->UseRealTime();
    RegisterDigests(b, data, source);
}

} // namespace

int main(int argc, char** argv)
{
    // The engine's start comes before the built-ins are registered, and both come before the table
    // below names them and the first buffer is created.
    Bench_StartProcess();
    Buffer_RegisterBuiltins();
    std::vector<char*> arguments = Bench_ComparingArguments(argc, argv);
    // Initialize removes the flags it knows and lowers the count, so whatever remains is an
    // argument nobody understands and ends the program.
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
        return 1;
    // The registered lambdas hold references to these three; static storage keeps them valid for
    // as long as the benchmark library keeps the lambdas.
    static const Builtins b;
    static const std::vector<uint8_t> data = GameLikeData();
    static const std::vector<uint8_t> packed = ZlibCompress(data);
    const int32_t source = BufferOf(data);
    const int32_t compressed = BufferOf(packed);
    if (!CheckSides(b, data, source, compressed))
        return 1;
    Register(b, data, packed, source, compressed);
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Each key is the registered name plus "/real_time", the suffix that UseRealTime adds;
    // renaming a benchmark means changing its key here too.
    reporter.PrintRatios({
        {"compress ratio: buffer_compress / compress2", "compress/buffer_compress/real_time", "compress/compress2/real_time"},
        {"decompress ratio: buffer_decompress / uncompress", "decompress/buffer_decompress/real_time",
         "decompress/uncompress/real_time"},
        {"copy ratio: buffer_copy / memcpy", "copy/buffer_copy/real_time", "copy/memcpy/real_time"},
        {"crc32 ratio: buffer_crc32 / crc32_z", "crc32/ours/real_time", "crc32/crc32_z/real_time"},
        {"md5 ratio: buffer_md5 / EVP_Digest", "md5/ours/real_time", "md5/EVP_Digest/real_time"},
        {"sha1 ratio: buffer_sha1 / EVP_Digest", "sha1/ours/real_time", "sha1/EVP_Digest/real_time"},
        {"base64 ratio: buffer_base64_encode / EVP_EncodeBlock", "base64/ours/real_time",
         "base64/EVP_EncodeBlock/real_time"},
    });
    benchmark::Shutdown();
    // Releases the source and compressed buffers, which the timed runs needed until now.
    Buffer_FreeAll();
    return 0;
}
