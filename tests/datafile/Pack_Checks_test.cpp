// Each check of datafile-build against one small fault in a copy of the game's own sources: the problem is reported
// as "file:line:col: error: ..." at the place written, the packer exits 1 and writes nothing.
#include "datafile/pack/Pack_Build.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using datafile::pack::PackOptions;

// One row is one edit and the one report expected from it. The test copies the game's folder,
// replaces find by replace in file, runs the packer and looks for message at the place that at
// describes. The fields point to string literals, so a row owns nothing. To cover a new check, add
// a row; the test body stays as it is.
struct FaultCase {
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    const char* file;    // the source edited, under the game's folder
    // The first match in the file is the one replaced, so the text has to be long enough to hit
    // the right entry first. "frames = 8" works for sprite 46 because its first occurrence in
    // sprites.toml belongs to that sprite, as the expected report shows; an earlier sprite with 8
    // frames would move the fault there.
    const char* find;    // replaced once ...
    // An empty string deletes the text found, as the rows for a missing instance or binding do.
    const char* replace; // ... by this
    // The marker is searched for in the source after the edit, so where it covers the edited text
    // it has to spell the new version. Its first match counts, so a marker may take in
    // neighbouring lines to be unique: "index = 1" followed by the name line picks the second
    // font. The file may differ from the edited one, as when a change in sprites.toml is reported
    // at requires.toml.
    const char* at;      // where the problem is reported: "file|marker", the marker's text with "^" at the column;
                         // "file|" for a problem of a whole file or folder (no line)
    const char* message; // part of the report's text
    // Handed to the packer as its werror option. The rows that set it still expect "error:" in the
    // report and exit code 1, like the others. Rows that leave it out get false.
    bool werror = false;
};

// clang-format off
const FaultCase kCases[] = {
    // Parsing and schema
    {"TomlSyntax", "rooms/03_rm_menu.toml", "depth   = 1000", "depth   = 1000\ndepth   = 1000",
     "rooms/03_rm_menu.toml|depth   = 1000\ndepth   = ^1000", "cannot redefine existing integer 'depth'"},
    {"UnknownKeyNamesTheNearest", "sprites.toml", "frames = 8", "framez = 8",
     "sprites.toml|^framez", "unknown key \"framez\" (did you mean \"frames\"?)"},
    {"WrongType", "objects.toml", "visible = false", "visible = 0",
     "objects.toml|visible = ^0", "\"visible\" must be true or false"},
    {"OutOfRange", "sprites.toml", "frames = 8", "frames = 0",
     "sprites.toml|frames = ^0", "\"frames\" = 0 is out of range (1 to 1024)"},
    {"BadColour", "palette.toml", "\"#5A2E2A\"", "\"#5A2E2\"",
     "palette.toml|brick        = ^\"#5A2E2\"", "palette colour \"brick\" must be \"#RRGGBB\""},
    {"IndexIsNotPosition", "fonts.toml", "index  = 1", "index  = 2",
     "fonts.toml|index  = ^2", "index 2 differs from its position 1"},
    {"DuplicateName", "fonts.toml", "name   = \"fnt_hud\"", "name   = \"fnt_main\"",
     "fonts.toml|index  = 1\nname   = ^\"fnt_main\"", "duplicate name \"fnt_main\""},
    {"UnknownPainter", "sprites.toml", "gen = \"player_legs\"", "gen = \"player_legz\"",
     "sprites.toml|gen = ^\"player_legz\"", "painter \"player_legz\" is unknown (did you mean \"player_legs\"?)"},
    {"MissingFontFile", "fonts.toml", "Bold.ttf\"\nsize   = 20", "Boldest.ttf\"\nsize   = 20",
     "fonts.toml|file   = ^\"/usr/share/fonts/truetype/dejavu/DejaVuSans-Boldest.ttf\"", "is missing"},
    {"MissingShaderFile", "shaders.toml", "\"shaders/shadow.frag\"", "\"shaders/shadow.fragment\"",
     "shaders.toml|fragment   = ^\"shaders/shadow.fragment\"", "shader file \"shaders/shadow.fragment\" is missing"},
    {"ShaderWithoutVersionLine", "shaders/shadow.frag", "#version 330 core", "#version 300 es",
     "shaders.toml|fragment   = ^\"shaders/shadow.frag\"", "does not start with \"#version 330 core\""},
    {"UnknownVertexInput", "shaders.toml", "attributes = [\"in_Position\", \"in_TextureCoord\"]",
     "attributes = [\"in_Position\", \"in_TextureCord\"]", "shaders.toml|\"in_Position\", ^\"in_TextureCord\"",
     "attribute \"in_TextureCord\" is not a vertex input of the runner (did you mean \"in_TextureCoord\"?)"},
    // References
    {"UnresolvedName", "rooms/01_rm_corridor.toml", "obj = \"obj_lamp\", x = 400", "obj = \"obj_lamb\", x = 400",
     "rooms/01_rm_corridor.toml|obj = ^\"obj_lamb\"", "\"obj_lamb\" is not an object (did you mean \"obj_lamp\"?)"},
    {"ParentCycle", "objects.toml", "name = \"obj_boss\"\nparent = \"obj_zombie\"",
     "name = \"obj_boss\"\nparent = \"obj_boss\"", "objects.toml|parent = ^\"obj_boss\"", "comes back to obj_boss"},
    {"CollisionWithNoObject", "objects.toml", "Collision_obj_player", "Collision_obj_playr",
     "objects.toml|^Collision_obj_playr", "\"obj_playr\" is not an object (did you mean \"obj_player\"?)"},
    {"OriginOutsideTheSprite", "sprites.toml", "origin = [8, 8]", "origin = [80, 8]",
     "sprites.toml|^[[sprite]]\nindex = 15", "origin (80, 8) lies outside its 16 x 16 pixels"},
    {"CollisionSpriteFramesAreNotTiles", "tilesets.toml", "\"diag_ul\", \"diag_ur\"]", "\"diag_ul\", \"diag_ur\", \"brick\"]",
     "tilesets.toml|collision_sprite = ^\"spr_tile_masks\"", "has 17 frames for 18 tiles"},
    {"PlanIsNotTheRoomSize", "rooms/09_Room1.toml", "size  = [640, 384]", "size  = [640, 400]",
     "rooms/09_Room1.toml|plan  = ^'''", "the plan has 24 rows; 400 pixels make 25"},
    {"LegendCharacterNotInPlan", "rooms/09_Room1.toml", "{ \".\" = \"parquet\" }", "{ \".\" = \"parquet\", \"x\" = \"grass\" }",
     "rooms/09_Room1.toml|legend  = ^{ \".\" = \"parquet\", \"x\"", "legend character 'x' is not in the plan"},
    {"TileNotInTheTileSet", "rooms/09_Room1.toml", "{ \".\" = \"parquet\" }", "{ \".\" = \"parket\" }",
     "rooms/09_Room1.toml|legend  = ^{ \".\" = \"parket\" }", "tile \"parket\" is not a tile of ts_floor (did you mean \"parquet\"?)"},
    {"ParticleSpriteMissing", "particles.toml", "shape     = \"star\"", "shape     = \"star\"\nsprite    = \"spr_sparkle\"",
     "particles.toml|sprite    = ^\"spr_sparkle\"", "particle sprite \"spr_sparkle\" is not a sprite"},
    {"DeathTypeOutOfRange", "particles.toml", "shape     = \"star\"", "shape     = \"star\"\ndeath_type = 40",
     "particles.toml|^[emitter.particle]\nshape     = \"star\"", "death type 40 is not an emitter's particle type (0 to 11)"},
    {"SystemWithoutEmitters", "particles.toml", "emitters = [\"em_ghost_hit\"]", "emitters = []",
     "particles.toml|^[[system]]\nindex    = 5", "particle system ps_ghost_hit has no emitters"},
    {"SequenceKeyOutsideItsLength", "sequences.toml", "keys   = [[0, 300]]", "keys   = [[0, 400]]",
     "sequences.toml|^[[sequence.track]]\ntype   = \"graphic\"\nname   = \"screen\"", "key [0, 400] lies outside its 300 frames"},
    {"SequenceParameterUnknown", "sequences.toml", "param  = \"scale\"", "param  = \"scael\"",
     "sequences.toml|^[[sequence.track.param]]\nparam  = \"scael\"", "\"scael\" is not a parameter (did you mean \"scale\"?)"},
    {"SequenceParameterOfTheWrongKind", "sequences.toml", "keys   = [[0, 1.0], [359, 1.06]]", "keys   = [[0, \"#FFFFFFFF\"], [359, 1.06]]",
     "sequences.toml|keys   = [^[0, \"#FFFFFFFF\"]", "\"scale\" takes numbers"},
    {"SequenceSpriteMissing", "sequences.toml", "sprite = \"spr_cut_tv\"", "sprite = \"spr_cut_tvv\"",
     "sequences.toml|sprite = ^\"spr_cut_tvv\"", "\"spr_cut_tvv\" is not a sprite (did you mean \"spr_cut_tv\"?)"},
    {"FontLacksAStringsCharacter", "fonts.toml", "[1040, 1103], [1105, 1105]]\ncover  = \"strings\"\n\n",
     "[1040, 1102], [1105, 1105]]\ncover  = \"strings\"\n\n", "fonts.toml|^[[font]]\nindex  = 0",
     "font fnt_main lacks U+044F of string"},
    {"FrameLargerThanAPage", "game.toml", "texture_page = 2048", "texture_page = 512",
     "sprites.toml|^[[sprite]]\nindex = 27", "sprite spr_hit_overlay: a frame is larger than a texture page (512)"},
    // Code binding
    {"SymbolIsNotARow", "objects.toml", "\"tsl_Object_obj_boss_Step_0\"", "\"tsl_Object_obj_boss_Step_9\"",
     "objects.toml|Step_0 = ^\"tsl_Object_obj_boss_Step_9\"", "is not a row of the script table (did you mean \"tsl_Object_obj_boss_Step_0\"?)"},
    {"SymbolOfAnotherObject", "objects.toml", "Step_0 = \"tsl_Object_obj_door_cor_1_Step_0\"",
     "Step_0 = \"tsl_Object_obj_door_cor_2_Step_0\"", "objects.toml|Step_0 = ^\"tsl_Object_obj_door_cor_2_Step_0\"\n\n# obj_door_cor_2",
     "symbol belongs to obj_door_cor_2"},
    {"SymbolOfAnotherEvent", "objects.toml", "Step_0 = \"tsl_Object_obj_boss_Step_0\"", "Step_1 = \"tsl_Object_obj_boss_Step_0\"",
     "objects.toml|Step_1 = ^\"tsl_Object_obj_boss_Step_0\"", "symbol is the Step_0 event"},
    {"TwoKeysBindOneRow", "objects.toml", "Draw_64 = \"tsl_Object_obj_boss_Draw_64\"",
     "Draw_64 = \"tsl_Object_obj_boss_Draw_64\"\nOther_4 = \"tsl_Object_obj_boss_Draw_64\"",
     "objects.toml|Other_4 = ^\"tsl_Object_obj_boss_Draw_64\"", "row 89 is already bound"},
    {"ObjectRowBoundByNoObject", "objects.toml", "Draw_64 = \"tsl_Object_obj_boss_Draw_64\"\n", "",
     "objects.toml|", "object event \"tsl_Object_obj_boss_Draw_64\" (row 89) is bound by no object"},
    {"ObjectOrder", "objects.toml", "name = \"obj_boss\"", "name = \"obj_bosss\"",
     "objects.toml|^[[object]]\nindex = 4", "the code numbers obj_boss as object 4"},
    {"RoomCodeOfAnotherRoom", "rooms/01_rm_corridor.toml", "\"tsl_RoomCC_rm_corridor_3_PreCreate\"",
     "\"tsl_RoomCC_rm_hall_3_PreCreate\"", "rooms/01_rm_corridor.toml|pre_create = ^\"tsl_RoomCC_rm_hall_3_PreCreate\"",
     "is code of room rm_hall, placed in rm_corridor"},
    {"RoomCodeInTheWrongSlot", "rooms/01_rm_corridor.toml", "create = \"tsl_RoomCC_rm_corridor_4_Create\"",
     "pre_create = \"tsl_RoomCC_rm_corridor_4_Create\"", "rooms/01_rm_corridor.toml|pre_create = ^\"tsl_RoomCC_rm_corridor_4_Create\"",
     "is creation code: it goes in \"create\""},
    {"RoomCodePlacedTwice", "rooms/01_rm_corridor.toml", "\"tsl_RoomCC_rm_corridor_1_PreCreate\"",
     "\"tsl_RoomCC_rm_corridor_3_PreCreate\"", "rooms/01_rm_corridor.toml|x = 200, y = 120, pre_create = ^\"tsl_RoomCC",
     "\"tsl_RoomCC_rm_corridor_3_PreCreate\" is placed twice"},
    {"RoomCodePlacedNowhere", "rooms/01_rm_corridor.toml", ", pre_create = \"tsl_RoomCC_rm_corridor_1_PreCreate\"", "",
     "rooms|", "room code \"tsl_RoomCC_rm_corridor_1_PreCreate\" (row 47) is placed on no instance"},
    {"ScriptBoundToAnEvent", "objects.toml", "Create_0 = \"tsl_Object_obj_boss_Create_0\"",
     "Create_0 = \"tsl_Script_LightingSystem\"", "objects.toml|Create_0 = ^\"tsl_Script_LightingSystem\"",
     "a script function cannot be an object event"},
    {"GlobalScriptsNameAScript", "scripts.toml", "\"tsl_GlobalScript_use_tdmc\" ]",
     "\"tsl_GlobalScript_use_tdmc\", \"tsl_Script_LightingSystem\" ]", "scripts.toml|use_tdmc\", ^\"tsl_Script_LightingSystem\"",
     "is a script function, not file-level code"},
    {"GlobalScriptLeftOut", "scripts.toml", ", \"tsl_GlobalScript_use_tdmc\" ]", " ]",
     "scripts.toml|", "\"tsl_GlobalScript_use_tdmc\" is not in global_scripts", true},
    {"ConstructorIsNotAScript", "scripts.toml", "\"tsl_Script_AmbientLight\"]", "\"tsl_GlobalScript_Script6\"]",
     "scripts.toml|LightingSystem\", ^\"tsl_GlobalScript_Script6\"", "named constructor \"tsl_GlobalScript_Script6\" is not a tsl_Script_ row"},
    // The code's contract
    {"SpriteHasTooFewFrames", "sprites.toml", "frames = 8", "frames = 1",
     "requires.toml|^{ index = 46", "sprite 46 (spr_player_legs) has 1 frame; the code needs at least 2"},
    {"UniformTheCodeLooksUpIsMissing", "shaders/blur.frag", "    float u_blur_amount;\n", "",
     "shaders.toml|fragment   = ^\"shaders/blur.frag\"", "declares no uniform \"u_blur_amount\""},
    {"ParentTheCodeNeeds", "objects.toml", "parent = \"obj_manager\"", "parent = \"\"",
     "objects.toml|^[[object]]\nindex = 25", "obj_manager_cor has parent \"\"; the code needs obj_manager"},
    {"LoopedSoundIsNotMusic", "sounds.toml", "name  = \"mus_menu\"\ntype  = \"music\"", "name  = \"mus_menu\"\ntype  = \"sfx\"",
     "requires.toml|loop = ^[37", "sound 37 (mus_menu) is looped by the code: it must be music"},
    {"RoomTheCodeGoesTo", "requires.toml", "rooms = { count = 9 }", "rooms = { count = 11 }",
     "requires.toml|rooms = { count = ^11", "room 10 is missing"},
    {"ZombieBeforeThePlayer", "rooms/02_rm_hall.toml", "  { obj = \"obj_player\", x = 48, y = 320 },",
     "  { obj = \"obj_zombie\", x = 100, y = 320 },\n  { obj = \"obj_player\", x = 48, y = 320 },",
     "rooms/02_rm_hall.toml|^{ obj = \"obj_zombie\", x = 100", "obj_zombie is created before obj_player; it must come after"},
    {"ZombieWithoutAManager", "rooms/02_rm_hall.toml", "  { obj = \"obj_manager\", x = 0, y = 0 },\n", "",
     "rooms/02_rm_hall.toml|^{ obj = \"obj_zombie\", x = 600", "obj_zombie needs obj_manager in its room"},
    {"CorridorDoorsBeforeTheirManager", "rooms/01_rm_corridor.toml",
     "  { obj = \"obj_door_cor_2\", x = 904, y = 176, angle = 270 },\n", "",
     "rooms/01_rm_corridor.toml|^{ obj = \"obj_door_cor_1\"", "holds 0 obj_door_cor_2; 1 belong there"},
    {"TwoLightingOwners", "rooms/09_Room1.toml", "obj = \"obj_lighting_system\", x = 0, y = 0 }",
     "obj = \"obj_lighting_system\", x = 0, y = 0 },\n  { obj = \"obj_lighting_system\", x = 1, y = 0 }",
     "rooms/09_Room1.toml|^{ obj = \"obj_lighting_system\", x = 1", "holds 2 of obj_lighting_system's kind"},
    {"ExitWithoutPreCreateCode", "rooms/08_rm_street_3.toml", ", pre_create = \"tsl_RoomCC_rm_street_3_0_PreCreate\"", "",
     "rooms/08_rm_street_3.toml|^{ obj = \"obj_exit_triger\"", "obj_exit_triger needs pre_create code"},
    {"PersistentOutsideTheFirstRoom", "rooms/04_rm_outro.toml", "obj = \"obj_outro\", x = 0, y = 0 }",
     "obj = \"obj_outro\", x = 0, y = 0 },\n  { obj = \"obj_camera\", x = 0, y = 0 }",
     "rooms/04_rm_outro.toml|^{ obj = \"obj_camera\"", "persistent obj_camera is placed only in the first room (rm_menu)"},
    {"PlacedButMadeByTheCode", "rooms/04_rm_outro.toml", "obj = \"obj_outro\", x = 0, y = 0 }",
     "obj = \"obj_outro\", x = 0, y = 0 },\n  { obj = \"objCollisionTest\", x = 0, y = 0 }",
     "rooms/04_rm_outro.toml|^{ obj = \"objCollisionTest\"", "objCollisionTest is made by the code and is never placed"},
    {"DebugPanelWithoutDev", "rooms/09_Room1.toml", "obj = \"obj_lighting_system\", x = 0, y = 0 }",
     "obj = \"obj_lighting_system\", x = 0, y = 0 },\n  { obj = \"obj_debug\", x = 0, y = 0 }",
     "rooms/09_Room1.toml|^{ obj = \"obj_debug\"", "obj_debug is placed only with --dev"},
    {"FogZoneWithoutLighting", "rooms/04_rm_outro.toml", "obj = \"obj_outro\", x = 0, y = 0 }",
     "obj = \"obj_outro\", x = 0, y = 0 },\n  { obj = \"obj_fog_zone\", x = 0, y = 0 }",
     "rooms/04_rm_outro.toml|^{ obj = \"obj_fog_zone\"", "needs obj_lighting_system or obj_lighting_system_rm_start"},
    {"CrateOffTheBlockers", "rooms/06_rm_street_1.toml", "{ obj = \"obj_wall\", x = 520, y = 296 }",
     "{ obj = \"obj_wall\", x = 520, y = 280 }", "rooms/06_rm_street_1.toml|^{ obj = \"obj_wall\", x = 520",
     "obj_wall at (520, 280) does not stand on the tiles of \"Tiles_4\"", true},
    {"InstanceOutsideTheRoom", "rooms/06_rm_street_1.toml", "{ obj = \"obj_pickup_hp\", x = 300, y = 150 }",
     "{ obj = \"obj_pickup_hp\", x = 3000, y = 150 }", "rooms/06_rm_street_1.toml|^{ obj = \"obj_pickup_hp\", x = 3000",
     "obj_pickup_hp at (3000, 150) lies outside the room", true},
    {"RoomOpenToTheVoid", "rooms/01_rm_corridor.toml", "\n#.........SSS", "\n..........SSS",
     "rooms/01_rm_corridor.toml|^..........SSS", "room rm_corridor: obj_player walks out of the room at cell (0, 16): "
     "close the edge with tiles of \"Tiles_4\" or cover it with obj_exit_triger"},
    {"ExitCoveringPartOfTheOpenEdge", "rooms/06_rm_street_1.toml", "x = 1264, y = 128, scale = [1, 12]",
     "x = 1264, y = 112, scale = [1, 12]",
     "rooms/06_rm_street_1.toml|,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,^,\nQQQ",
     "obj_player walks out of the room at cell (79, 19):"},
    {"LitRoomWithoutShadowWalls", "rooms/09_Room1.toml", "name    = \"Tiles_Walls\"", "name    = \"Tiles_Shadow\"",
     "rooms/09_Room1.toml|^{ obj = \"obj_lighting_system\"", "needs a layer \"Tiles_Walls\" of tiles", true},
};
// clang-format on

std::string ReadText(const std::string& path)
{
    // Binary mode keeps the bytes as they are on disk, so the offsets found in the text agree with
    // the file the packer reads. A file that cannot be opened gives an empty string; the callers'
    // searches then find nothing.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The 1-based line and column of the marker's "^" in the text; {0, 0} when the marker is not there.
std::pair<int, int> Place(const std::string& text, std::string marker)
{
    // The caret marks a position and is not part of the source, so it is taken out before the
    // search. Every marker passed in needs one: without it, find gives npos and erase throws. Just
    // the first caret counts.
    const size_t caret = marker.find('^');
    marker.erase(caret, 1);
    const size_t found = text.find(marker);
    if (found == std::string::npos)
        return {0, 0};
    // Offset of the reported character itself: the start of the match plus the number of marker
    // characters before the caret.
    const size_t at = found + caret;
    // The search for the line's start begins one character before the place, because a newline at
    // the place itself ends that line and does not start it. At offset 0 there is nothing before,
    // and the test avoids the wrap-around of at - 1.
    const size_t lineStart = text.rfind('\n', at == 0 ? 0 : at - 1);
    const int line = 1 + int(std::count(text.begin(), text.begin() + long(at), '\n'));
    const int column = int(at - (lineStart == std::string::npos ? 0 : lineStart + 1)) + 1;
    return {line, column};
}

// What a run leaves to check: the exit code and all that was written to the error stream. Normal
// output is not kept.
struct RunResult {
    int code = 0;
    std::string err;
};

// Runs the packer inside the test process, with temporary files in place of stdout and stderr.
// That makes a run cheap enough to repeat for each row of the table and lets a debugger step into
// it; the last test of this file starts the real program instead.
RunResult RunPacker(const PackOptions& options)
{
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    RunResult result;
    result.code = datafile::pack::Pack_Run(options, out, err);
    // After writing, the stream stands at its end. Without going back to the start the loop below
    // would read nothing, and C requires a reposition between writing and reading one stream in
    // any case.
    std::rewind(err);
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, err)) > 0)
        result.err.append(buffer, n);
    // Closing a file from tmpfile also deletes it, so the text has to be copied into the result
    // before this.
    std::fclose(out);
    std::fclose(err);
    return result;
}

// Holds no state of its own; it ties the table's row type to the test. The instances run under
// EachCheck/PackChecks, with the row's name at the end, so a filter for plain PackChecks tests
// does not select them.
class PackChecks : public ::testing::TestWithParam<FaultCase> {};

TEST_P(PackChecks, ReportsTheFaultAtItsPlaceAndWritesNothing)
{
    const FaultCase& c = GetParam();
    TempFolder folder;
    const std::string source = folder.File("game");
    // Each case works on its own copy, so the game's sources stay as they are and the rows cannot
    // influence each other. The copy has to be recursive because rooms and shaders lie in
    // subfolders.
    fs::copy(TOVRICK_GAMEDATA_DIR, source, fs::copy_options::recursive);
    const std::string edited = source + "/" + c.file;
    std::string text = ReadText(edited);
    const size_t found = text.find(c.find);
    // Fails when the row has gone stale, that is, when the game's sources no longer hold the text
    // to replace. Without it, replace would throw out_of_range and the message would not say which
    // text is gone.
    ASSERT_NE(found, std::string::npos) << "the game's sources changed: \"" << c.find << "\" is not in " << c.file;
    text.replace(found, std::strlen(c.find), c.replace);
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before the packer opens it; a named stream would need an explicit close first.
    std::ofstream(edited, std::ios::binary | std::ios::trunc) << text;

    PackOptions options;
    options.source = source;
    options.output = folder.File("data.win");
    options.werror = c.werror;
    const RunResult result = RunPacker(options);
    EXPECT_EQ(result.code, 1) << result.err;
    EXPECT_FALSE(fs::exists(options.output));
    // The output's neighbour with ".tmp" must be absent as well, so a run that fails cannot leave
    // a half-written file beside the missing one.
    EXPECT_FALSE(fs::exists(options.output + ".tmp"));

    const std::string at = c.at;
    // Splits at the first "|", so a marker may contain further ones. "scripts.toml|" leaves an
    // empty marker, which stands for a problem without a line.
    const std::string reportedFile = at.substr(0, at.find('|')), marker = at.substr(at.find('|') + 1);
    std::string expected = source + "/" + reportedFile;
    if (!marker.empty()) {
        const auto [line, column] = Place(ReadText(source + "/" + reportedFile), marker);
        ASSERT_GT(line, 0) << "marker not found in " << reportedFile;
        expected += ":" + std::to_string(line) + ":" + std::to_string(column);
    }
    expected += ": error: ";
    bool reported = false;
    std::istringstream lines(result.err);
    // One output line has to satisfy both conditions: start with the expected place, since rfind
    // with position 0 tests just the beginning, and contain the message. Other lines are allowed,
    // because one fault can set off several checks.
    for (std::string line; std::getline(lines, line);)
        reported |= line.rfind(expected, 0) == 0 && line.find(c.message) != std::string::npos;
    EXPECT_TRUE(reported) << "expected a line starting \"" << expected << "\" with \"" << c.message << "\"; got:\n"
                          << result.err;
}

// Names each instance after its row, so a failure or a filter shows TomlSyntax where GoogleTest
// would otherwise use the row's number.
INSTANTIATE_TEST_SUITE_P(EachCheck, PackChecks, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST(PackChecks, EveryProblemOfOneRunIsPrinted)
{
    TempFolder folder;
    const std::string source = folder.File("game");
    fs::copy(TOVRICK_GAMEDATA_DIR, source, fs::copy_options::recursive);
    // Puts one fault into each of two files in the same copy. The character after the slash tells
    // them apart: "s" for sprites.toml, "r" for the room file.
    for (const char* file : {"/sprites.toml", "/rooms/02_rm_hall.toml"}) {
        std::string text = ReadText(source + file);
        const std::string from = file[1] == 's' ? "frames = 8" : "obj = \"obj_ghost\"";
        // Turns a frame count into one out of range and swaps two letters of an object's name. If
        // a source no longer holds the text, find gives npos and replace throws, which fails the
        // test.
        text.replace(text.find(from), from.size(), file[1] == 's' ? "frames = 0" : "obj = \"obj_ghots\"");
        std::ofstream(source + file, std::ios::binary | std::ios::trunc) << text;
    }
    PackOptions options;
    options.source = source;
    options.output = folder.File("data.win");
    const RunResult result = RunPacker(options);
    EXPECT_EQ(result.code, 1);
    // The first problem is a value out of range, the second a name that does not resolve. Seeing
    // both shows that the packer goes on past a faulty value and still checks the references in
    // other files.
    EXPECT_NE(result.err.find("sprites.toml:"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("\"obj_ghots\" is not an object (did you mean \"obj_ghost\"?)"), std::string::npos)
        << result.err;
}

TEST(PackChecks, AWrongCommandLineExitsWithTwo)
{
    // The cases in turn: no paths, one path, one path too many, an unknown option, and an option
    // without its value. Code 2 keeps a wrong command line apart from code 1, a fault in the
    // sources.
    const std::vector<std::vector<const char*>> commands = {
        {"datafile-build"},
        {"datafile-build", "src"},
        {"datafile-build", "src", "out", "extra"},
        {"datafile-build", "src", "out", "--fast"},
        {"datafile-build", "src", "out", "--first-room"},
    };
    for (const auto& command : commands) {
        // Options are fresh for each command, so what one line sets cannot carry over into the
        // next. The messages go to a temporary file to keep them out of the test's own output.
        PackOptions options;
        FILE* err = std::tmpfile();
        EXPECT_EQ(datafile::pack::Pack_ParseArguments(int(command.size()), command.data(), options, err), 2)
            << command.size() << " words";
        std::fclose(err);
    }
    PackOptions options;
    // The accepted counterpart of the lines above: the same two paths, a switch that stands alone
    // and one that takes the next word as its value. It shows that the refusals are not a parser
    // that refuses everything.
    const std::vector<const char*> good = {"datafile-build", "src", "out", "--dev", "--first-room", "rm_hall"};
    EXPECT_EQ(datafile::pack::Pack_ParseArguments(int(good.size()), good.data(), options, stderr), 0);
    EXPECT_TRUE(options.dev);
    EXPECT_EQ(options.firstRoom, "rm_hall");
}

// The program itself: its exit codes, and --list's time of each stage even when a check fails.
TEST(PackChecks, TheProgramExitsOneOnAFaultAndTwoOnAWrongCommandLine)
{
    TempFolder folder;
    const std::string source = folder.File("game");
    fs::copy(TOVRICK_GAMEDATA_DIR, source, fs::copy_options::recursive);
    // The fault for the first run below: a whole source file is gone, so the report has a file
    // name but no line or column.
    fs::remove(source + "/requires.toml");
    // Starts the built program through the shell, which splits the arguments at spaces, so the
    // paths must not contain any. 2>&1 merges both streams, because the checks look for reports
    // and stage times in one text. The output is appended to what the string already holds.
    const auto run = [](const std::string& arguments, std::string* output) {
        FILE* pipe = popen((std::string(TOVRICK_DATAFILE_BUILD) + " " + arguments + " 2>&1").c_str(), "r");
        char buffer[4096];
        size_t n = 0;
        // Reads to the end of the pipe before pclose, so the program can finish writing however
        // much it prints.
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output->append(buffer, n);
        const int status = pclose(pipe);
        // The shell's status has to be unpacked to get the exit code. A program ended by a signal
        // gives -1, which matches neither 1 nor 2 and so fails the check.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::string output;
    EXPECT_EQ(run(source + " " + folder.File("data.win") + " --list", &output), 1);
    EXPECT_NE(output.find("requires.toml: error: cannot read the file"), std::string::npos) << output;
    // These stages have to be listed although requires.toml could not be read, so the times are
    // printed on the failing path as well. The space after each name keeps a longer stage name
    // from matching.
    for (const char* stage : {"stage read ", "stage check ", "stage fonts "})
        EXPECT_NE(output.find(stage), std::string::npos) << stage << "\n" << output;
    EXPECT_FALSE(fs::exists(folder.File("data.win")));
    // Needed because run appends: otherwise the usage text would be searched for in the output of
    // both runs together.
    output.clear();
    // The source folder still lacks requires.toml, yet the code is 2: a wrong command line decides
    // the result ahead of any fault in the sources.
    EXPECT_EQ(run(source + " " + folder.File("data.win") + " --fast", &output), 2);
    EXPECT_NE(output.find("usage: datafile-build SRC_DIR OUT_FILE"), std::string::npos) << output;
}

} // namespace
