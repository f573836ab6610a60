#include "audio/Audio_SoundChunks.h"
#include "shell/Runner_Form.h"

#include "assets/Assets_Startup.h"
#include "assets/EmbeddedTextures.h"
#include "assets/Font_Main.h"
#include "assets/Sprite_Table.h"
#include "assets/TagManager.h"
#include "assets/TextureGroups.h"
#include "assets/TexturePages.h"
#include "core/Code_Variable.h"
#include "core/Console.h"
#include "core/GC.h"
#include "core/GameHeader.h"
#include "core/Language.h"
#include "core/MemoryManager.h"
#include "core/Runtime_Error.h"
#include "core/Struct.h"
#include "core/Timing.h"
#include "core/Variable_BuiltIn.h"
#include "core/ZZObjectBase.h"
#include "data/LoadSave.h"
#include "extensions/Extension_Startup.h"
#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "objects/GameEnd.h"
#include "objects/Object_Startup.h"
#include "particles/Particle_Chunks.h"
#include "particles/Particle_Draw.h"
#include "render/Render_Startup.h"
#include "render/Shader.h"
#include "rooms/CBackground.h"
#include "rooms/EffectInfo.h"
#include "rooms/EffectsManager.h"
#include "rooms/Room_Assets.h"
#include "rooms/Room_Startup.h"
#include "script/Code_Function.h"
#include "script/Script_Error.h"
#include "script/Script_Main.h"
#include "script/VM_Buffer.h"
#include "script/Variable_BuiltIn_Rows.h"
#include "sequences/AnimCurve.h"
#include "sequences/Sequence_Load.h"
#include "shell/CommandLine.h"
#include "shell/Entry.h"
#include "shell/Options.h"
#include "shell/OptionsIni.h"
#include "shell/Runner_Builtins.h"
#include "shell/Runner_Code.h"
#include "debug/DebugInfo.h"
#include "shell/Window_Main.h"
#include "ui/UILayer.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr int kPathBytes = 4096;
constexpr uint32_t kContainerHeaderBytes = 8;
constexpr int kMessageBytes = 1024;
constexpr uint32_t kChunkHeaderBytes = 8;
// The container's sizes and offsets are 32-bit unsigned numbers: a data file may fill all of them.
constexpr uint32_t kLargestDataFile = 0xFFFFFFFE;

// What was kept from the image the passes read (a caller's buffer or the loaded file, GameData_SetImage).
struct LoaderState {
    uint8_t* loadedImage; // read by RunnerLoadGame; freed by GameData_Free unless embedded
    uint32_t loadedSize;
    bool embedded;        // the image lies inside the program (the link record's)
    char* optionsIniPath;
    uint32_t stringCount;
    const uint8_t* stringOffsets;
    uint32_t globalScriptCount;
    const uint8_t* globalScripts;
    uint32_t featureCount;
    const char** features;
    bool headerRead;    // by the header pass
    bool headerApplied; // by the chunk walk
};

LoaderState g_loader;

// Both passes need the container's header: a file of exactly L + 8 bytes.
bool SizeMatches(const uint8_t* image, uint32_t size)
{
    return uint64_t(GameData_U32(image + 4)) + kContainerHeaderBytes == size;
}

// A u32 count followed by that many u32 entries, kept in place.
bool ReadCountedList(const GameDataChunk& c, uint32_t* count, const uint8_t** list)
{
    if (!GameData_Require(c, 4, "a u32 count"))
        return false;
    uint32_t n = GameData_U32(c.body);
    if (!GameData_Require(c, 4 + 4 * uint64_t(n), "the list of u32 entries its count gives"))
        return false;
    *count = n;
    *list = c.body + 4;
    return true;
}

// --- Header pass

// A string-table entry's text for bytecode's string constants (0: none).
const char* StringText(uint32_t index)
{
    uint32_t at = GameData_U32(g_loader.stringOffsets + 4 * uint64_t(index));
    return at == 0 ? nullptr : reinterpret_cast<const char*>(GameData_Image() + at);
}

bool ReadStringList(const GameDataChunk& c)
{
    g_DebugConsole.Output("ID_STRG\n");
    uint32_t count;
    const uint8_t* offsets;
    if (!ReadCountedList(c, &count, &offsets))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = GameData_U32(offsets + 4 * i);
        if (at != 0 && !GameData_StringIsValid(at)) {
            GameData_LoadError(c, c.offset + 4 + 4 * uint64_t(i),
                               "string %u at an offset below %u with a NUL before the end of the file, found %u",
                               i, GameData_ImageSize(), at);
            return false;
        }
    }
    g_loader.stringCount = count;
    g_loader.stringOffsets = offsets;
    VM_SetStringTable(count, StringText);
    return true;
}

bool NoteCode(const GameDataChunk& c)
{
    // Blocks past the compiled game's script table run as bytecode from these entries.
    g_DebugConsole.Output("Code_Load()\n");
    return CODE_KeepEntries(c);
}

bool KeepVariables(const GameDataChunk& c)
{
    g_DebugConsole.Output("VARI_Load()\n");
    return VARI_Load(c);
}

// A file has one header chunk: a second would register every built-in and apply a header again.
bool FirstHeader(const GameDataChunk& c, bool* seen)
{
    if (!*seen) {
        *seen = true;
        return true;
    }
    GameData_LoadError(c, c.offset - kChunkHeaderBytes, "one header chunk, found a second (\"%s\")",
                       GameDataTagText(c.tag).text);
    return false;
}

bool ReadHeaderChunk(const GameDataChunk& c)
{
    if (!FirstHeader(c, &g_loader.headerRead))
        return false;
    g_DebugConsole.Output("Get Header Information\n");
    if (!GameHeader_Read(c, g_RunOptions.inAWindow))
        return false;
    // The save area is named after the project, under the folder the header's flag chooses.
    LoadSave_SetProjectName(GameHeader_Get().projectName);
    LoadSave_SetRoamingSaveArea(GameHeader_Get().flags & kHeaderRoamingSaveArea);
    g_DebugConsole.Output("InitTSLFunctions\n");
    Runner_RegisterBuiltins();
    return true;
}

bool ReadExtensions(const GameDataChunk& c)
{
    if (!Extension_Load(c))
        return false;
    Extension_Load_DLLs();
    return true;
}

struct PassEntry {
    uint32_t tag;
    GameDataChunkReader read;
};

const PassEntry kHeaderPass[] = {
    {GameData_Tag("STRG"), ReadStringList},
    {GameData_Tag("CODE"), NoteCode},
    {GameData_Tag("VARI"), KeepVariables},
    {GameData_Tag("GEN7"), ReadHeaderChunk},
    {GameData_Tag("GEN8"), ReadHeaderChunk},
    {GameData_Tag("GENL"), ReadHeaderChunk},
    {GameData_Tag("EXTN"), ReadExtensions},
};

// --- Chunk walk readers owned by the loader

bool ApplyHeader(const GameDataChunk& c)
{
    if (!FirstHeader(c, &g_loader.headerApplied) || !GameData_ApplyHeader(c, g_RunOptions.inAWindow))
        return false;
    Room_LoadOrder(GameHeader_Get().roomOrder, GameHeader_Get().roomOrderCount);
    g_InstanceCounters.lastId = int32_t(GameHeader_Get().lastInstanceId);
    return true;
}

bool NothingToRead(const GameDataChunk&)
{
    return true;
}

bool KeepGlobalScripts(const GameDataChunk& c)
{
    return ReadCountedList(c, &g_loader.globalScriptCount, &g_loader.globalScripts);
}

bool KeepFeatures(const GameDataChunk& c)
{
    uint32_t count;
    const uint8_t* offsets;
    if (!ReadCountedList(c, &count, &offsets))
        return false;
    auto* names = static_cast<const char**>(MemoryManager::AllocArray(count ? count : 1, sizeof(const char*)));
    for (uint32_t i = 0; i < count; ++i) {
        if (!GameData_ReadString(c, 4 + 4 * i, &names[i])) {
            MemoryManager::Free(names);
            return false;
        }
    }
    MemoryManager::Free(g_loader.features);
    g_loader.features = names;
    g_loader.featureCount = count;
    return true;
}

// The embedded images; the particle shapes take theirs from them at once.
bool ReadEmbeddedImages(const GameDataChunk& c)
{
    if (!EmbeddedTextures_ReadChunk(c))
        return false;
    Particle_BindEmbeddedShapes();
    return true;
}

bool ReportNineSlice(const GameDataChunk&)
{
    g_DiagnosticsConsole.Output("Nine-slice resource type not handled yet\n");
    return true;
}

// Every tag the walk knows, with its reader. NothingToRead stands for a chunk the header pass has read already (STRG,
// VARI, EXTN) or one whose contents the runner does not use; a tag missing here fails the walk.
const PassEntry kChunkWalk[] = {
    {GameData_Tag("GEN8"), ApplyHeader},
    {GameData_Tag("OPTN"), Option_LoadChunk},
    {GameData_Tag("LANG"), Language_LoadChunk},
    {GameData_Tag("EXTN"), NothingToRead},
    {GameData_Tag("SOND"), Sound_LoadChunk},
    {GameData_Tag("AGRP"), AudioGroup_LoadChunk},
    {GameData_Tag("SPRT"), Sprite_Load},
    {GameData_Tag("BGND"), Background_LoadChunk},
    {GameData_Tag("PATH"), Path_Load},
    {GameData_Tag("SCPT"), Script_Load},
    {GameData_Tag("GLOB"), KeepGlobalScripts},
    {GameData_Tag("SHDR"), Shader_LoadChunk},
    {GameData_Tag("FONT"), Font_Load},
    {GameData_Tag("TMLN"), TimeLine_Load},
    {GameData_Tag("OBJT"), Object_LoadChunk},
    {GameData_Tag("FEDS"), Effects_Load},
    {GameData_Tag("ACRV"), AnimCurve_LoadChunk},
    {GameData_Tag("SEQN"), Sequence_LoadChunk},
    {GameData_Tag("TAGS"), Tags_Load},
    {GameData_Tag("ROOM"), Room_LoadChunk},
    {GameData_Tag("UILR"), tq::uilayer::UILayer_LoadChunk},
    {GameData_Tag("DAFL"), NothingToRead},
    {GameData_Tag("EMBI"), ReadEmbeddedImages},
    {GameData_Tag("TPAG"), TexturePageEntries_Load},
    {GameData_Tag("TGIN"), TextureGroups_ReadChunk},
    {GameData_Tag("TXTR"), TexturePages_Load},
    {GameData_Tag("CODE"), CODE_Load},
    {GameData_Tag("VARI"), NothingToRead},
    {GameData_Tag("FUNC"), FUNC_Load},
    {GameData_Tag("STRG"), NothingToRead},
    {GameData_Tag("AUDO"), AudioData_LoadChunk},
    {GameData_Tag("TQEN"), GameEnd_Load},
    {GameData_Tag("FEAT"), KeepFeatures},
    {GameData_Tag("PSEM"), ParticleEmitter_LoadChunk},
    {GameData_Tag("PSYS"), ParticleSystem_LoadChunk},
    {GameData_Tag("NINE"), ReportNineSlice},
    {GameData_Tag("HELP"), NothingToRead},
    {GameData_Tag("RASP"), NothingToRead},
    {GameData_Tag("PSPS"), NothingToRead},
    {GameData_Tag("STAT"), NothingToRead},
};

template <size_t N>
const PassEntry* FindEntry(const PassEntry (&table)[N], uint32_t tag)
{
    for (const PassEntry& entry : table) {
        if (entry.tag == tag)
            return &entry;
    }
    return nullptr;
}

bool WalkOneChunk(const GameDataChunk& c)
{
    GameDataTagText tag(c.tag);
    g_DebugConsole.Output("Process Chunk: %s   %u  (%4.2fMB)\n", tag.text, c.length, c.length / 1048576.0);
    if (c.length == 0)
        return true;
    const PassEntry* entry = FindEntry(kChunkWalk, c.tag);
    if (!entry) {
        g_DiagnosticsConsole.Output("unknown Chunk %s:%d\n", tag.text, int32_t(c.tag));
        return false;
    }
    return entry->read(c);
}

// "<folder of the data file>/options.ini": the last forward slash, else the last backslash.
void KeepOptionsIniPath(const char* gameFile)
{
    g_DebugConsole.Output("ZZG Game launching. Game file: %s\n", gameFile);
    const char* separator = std::strrchr(gameFile, '/');
    if (!separator)
        separator = std::strrchr(gameFile, '\\');
    if (!separator)
        return;
    size_t folderBytes = size_t(separator - gameFile);
    constexpr char kIniName[] = "/options.ini";
    char* path = static_cast<char*>(MemoryManager::Alloc(folderBytes + sizeof kIniName, __FILE__, __LINE__, false));
    std::memcpy(path, gameFile, folderBytes);
    std::memcpy(path + folderBytes, kIniName, sizeof kIniName);
    MemoryManager::Free(g_loader.optionsIniPath);
    g_loader.optionsIniPath = path;
    g_DebugConsole.Output("Checking if INIFile exists at %s\n", path);
}

// The path the data file is read from: the bundle's when the file is there, else the save area's.
// False when the save area refuses the name.
bool ResolveGameFile(const char* given, char* path, bool* inBundle)
{
    LoadSave_SetGameFile(given);
    *inBundle = LoadSave_FileExists(given);
    if (*inBundle)
        return LoadSave_BundlePath(path, kPathBytes, given) == 0 && path[0];
    g_DebugConsole.Output("not in bundle\n");
    // Before the header names the project there is no save area to look in.
    return GetSavePrePend()[0] && LoadSave_SavePath(path, kPathBytes, given) == 0;
}

// "options.ini" beside the data file, when the bundle has it: the options take what they need of it (the save area
// and input take nothing).
void ReadOptionsIni()
{
    const char* path = g_loader.optionsIniPath;
    std::unique_ptr<OptionsIniFile> ini;
    if (path && LoadSave_FileExists(path)) {
        g_DebugConsole.Output("INIFile %s Exists, loading....\n", path);
        uint32_t size = 0;
        uint8_t* text = LoadSave_ReadBundleFile(path, &size);
        if (text)
            ini = std::make_unique<OptionsIniFile>(std::string(reinterpret_cast<const char*>(text), size));
        MemoryManager::Free(text);
    }
    LoadSave_InitFromIni(nullptr);
    Option_ReadIni(ini.get());
}

// The data file's name settled: its folders, "options.ini" beside it and its debug-information file.
void SetGameFile(const char* path)
{
    LoadSave_SetGameFile(path);
    Variable_InitProgramDirectory(path);
    KeepOptionsIniPath(path);
    ReadOptionsIni();
    DebugInfo_Load(path);
}

// Logs the read and keeps the image; without one the message box tells which file is missing.
bool KeepImage(const char* path, uint8_t* image, uint32_t size, int64_t start)
{
    if (image)
        g_DebugConsole.Output("Loaded File %s(%d)\n", path, int32_t(size));
    else
        g_ReleaseConsole.Output("FAILED to load File %s\n", path);
    g_ReleaseConsole.Output("Reading File %s took %d ms\n", path, int32_t((Timing_GetTimeMicros() - start) / 1000));
    if (!image) {
        char text[kMessageBytes];
        std::snprintf(text, sizeof text, "Unable to find game!!: %s", path);
        Window_MessageBox(text);
        return false;
    }
    if (!g_loader.embedded)
        MemoryManager::Free(g_loader.loadedImage);
    g_loader.loadedImage = image;
    g_loader.loadedSize = size;
    GameData_SetImage(image, size);
    return true;
}

// The data file inside the program: its name is the program's, its image is used where the game keeps it.
bool LoadEmbeddedImage(const CompiledGameDescriptor& link)
{
    SetGameFile(Program_GetPath());
    int64_t start = Timing_GetTimeMicros();
    bool kept = KeepImage(Program_GetPath(), link.embeddedData, link.embeddedSize, start);
    g_loader.embedded = true;
    return kept;
}

// --- Chunk walk, around the chunks

void EmptyAssetTables()
{
    Sprite_FreeAll();
    Background_FreeAll();
    Path_FreeAll();
    Script_Init();
    Font_InitFreeType();
    TimeLine_Init();
    Object_InitTable();
    Room_FreeAll();
    g_EffectsManager.ClearInfos();
    Option_Reset();
    GR_SupportList_Reset();
    // A new data file: the UI layers of the last one and their kept chunk go.
    tq::uilayer::UILayer_FreeAll();
    tq::uilayer::UILayer_ForgetChunk();
}

// The global object: room for every global and instance variable, the root struct prototype above it, the
// keep-alive container inside it; the collector roots everything in it.
void MakeGlobalObject()
{
    int32_t hint = std::max(Variable_GlobalCount(), Variable_InstanceCount());
    ZZObjectBase* global = ZZObjectBase_Alloc(hint, VALUE_UNSET, OBJECT_KIND_STRUCT);
    global->m_pPrototype = JS_InitPrototypes();
    GC_WriteBarrier(global, global->m_pPrototype);
    GC_InitGlobalObject(global);
    GC_StartThread();
}

// The code tables' chains run through the code chunk's body, wherever it lies in the file: it is found before the
// header pass reads them. False (reported) when the container is broken.
bool KeepCodeArea(uint8_t* image, uint32_t size)
{
    GameDataChunk code{};
    bool found = false;
    bool whole = GameData_WalkContainer(image, size, [&](const GameDataChunk& c) {
        if (!found && c.tag == GameData_Tag("CODE")) {
            code = c;
            found = true;
        }
    });
    CodeChains_SetArea(found ? &code : nullptr);
    return whole;
}

// A size mismatch was reported by the header pass; no chunk is walked then.
bool WalkAllChunks(uint8_t* image, uint32_t size)
{
    if (!GameData_ContainerHeaderFits(size) || !SizeMatches(image, size))
        return false;
    g_loader.headerApplied = false;
    bool ok = true;
    bool whole = GameData_WalkContainer(image, size, [&ok](const GameDataChunk& c) {
        if (!WalkOneChunk(c))
            ok = false;
    });
    return whole && ok;
}

} // namespace

bool RunnerLoadGame(const char* gameFile)
{
    const char* given = gameFile;
    g_DebugConsole.Output("RunnerLoadGame: %s\n", given ? given : "");
    const CompiledGameDescriptor& link = Link_Make();
    if (link.embeddedData)
        return LoadEmbeddedImage(link);
    // No data file and no file dialog to choose one: the choice counts as cancelled, and the user learns what is
    // missing.
    if (!given || !given[0]) {
        char text[kMessageBytes];
        if (given)
            std::snprintf(text, sizeof text, "-game names no file: give the game's data file after it (-game FILE)");
        else
            std::snprintf(text, sizeof text,
                          "No game to run: name the game's data file with -game FILE, or put data.win beside the "
                          "program (%s)",
                          Program_GetPath());
        Window_MessageBox(text);
        return false;
    }

    char path[kPathBytes];
    bool inBundle = false;
    bool resolved = ResolveGameFile(given, path, &inBundle);
    if (!resolved)
        std::snprintf(path, sizeof path, "%s", given);
    g_DebugConsole.Output("RunnerLoadGame() - %s\n", path);
    SetGameFile(path);
    int64_t start = Timing_GetTimeMicros();
    uint32_t size = 0;
    uint8_t* image = !resolved ? nullptr
                     : inBundle ? LoadSave_ReadBundleFile(path, &size, kLargestDataFile)
                                : LoadSave_ReadSaveFile(path, &size, kLargestDataFile);
    return KeepImage(path, image, size, start);
}

bool GameData_ReadHeader(uint8_t* image, uint32_t size)
{
    GameData_SetImage(image, size);
    CodeChains_SetArea(nullptr);
    if (!image || !GameData_ContainerHeaderFits(size))
        return false;
    if (!SizeMatches(image, size)) {
        Runtime_Error("Error attempting to load wad file with unexpected size %d szFORM %d\n", int32_t(size),
                      int32_t(GameData_U32(image + 4)));
        return false;
    }
    if (!KeepCodeArea(image, size))
        return false;
    g_loader.headerRead = false;
    bool ok = true;
    bool whole = GameData_WalkContainer(image, size, [&ok](const GameDataChunk& c) {
        // An empty chunk holds nothing to read, whatever its tag.
        const PassEntry* entry = ok && c.length > 0 ? FindEntry(kHeaderPass, c.tag) : nullptr;
        if (entry && !entry->read(c))
            ok = false;
    });
    return whole && ok;
}

bool LoadGameData()
{
    g_DebugConsole.Output("LoadGameData()\n");
    return GameData_ProcessChunks(g_loader.loadedImage, g_loader.loadedSize);
}

bool GameData_ProcessChunks(uint8_t* image, uint32_t size)
{
    g_DebugConsole.Output("initialise everything! %p, %u\n", static_cast<void*>(image), size);
    GameData_SetImage(image, size);
    EmptyAssetTables();
    bool firstLoad = GC_GetGlobalObject() == nullptr;
    if (firstLoad)
        Link_RegisterGlobals();
    // What the chunks make lives as long as the game: it starts in the oldest generation.
    GC_SetAllocGeneration(GC_GENERATION_COUNT - 1);
    if (firstLoad)
        MakeGlobalObject();
    bool ok = image && WalkAllChunks(image, size);
    // A game without a variable chunk, or with an empty one, has bound all the names it has: its script errors are
    // thrown like any game's, not shown as if raised before the names existed.
    if (ok)
        Error_SetVariableNamesLoaded(true);
    // The fallback texture, the font shaders and the link record follow the walk whatever it found.
    if (image) {
        GR_Texture_FindFallback();
        Font_InitSDFShaders();
        Link_Resolve();
    }
    GC_SetAllocGeneration(0);
    return ok;
}

void GameData_Free()
{
    if (!g_loader.embedded)
        MemoryManager::Free(g_loader.loadedImage);
    MemoryManager::Free(g_loader.optionsIniPath);
    MemoryManager::Free(g_loader.features);
    g_loader = LoaderState{};
    // Nothing reads the freed image any more.
    GameData_SetImage(nullptr, 0);
    CodeChains_SetArea(nullptr);
    CODE_FreeEntries();
    VM_SetStringTable(0, nullptr);
    GameEnd_Free();
    DebugInfo_Free();
    Language_Free();
    Option_Free();
    GameHeader_Free();
    Link_Free();
}

uint32_t GameData_StringCount()
{
    return g_loader.stringCount;
}

const char* GameData_String(uint32_t index)
{
    if (index >= g_loader.stringCount)
        return nullptr;
    uint32_t at = GameData_U32(g_loader.stringOffsets + 4 * uint64_t(index));
    return at ? reinterpret_cast<const char*>(GameData_Image() + at) : nullptr;
}

uint32_t GameData_GlobalScriptCount()
{
    return g_loader.globalScriptCount;
}

const uint8_t* GameData_GlobalScripts()
{
    return g_loader.globalScripts;
}

uint32_t GameData_FeatureCount()
{
    return g_loader.featureCount;
}

const char* GameData_Feature(uint32_t index)
{
    return index < g_loader.featureCount ? g_loader.features[index] : nullptr;
}
