/*
 * Lets scripts open links and the game's own files through a started program. The three built-ins
 * share UrlOpen, which decides whether the text is a file name or a link, resolves or filters it,
 * and passes the result to OpenURL. That function normalises the URL, makes the last checks and
 * calls the current spawner. Script errors are raised in UrlOpen, while a link that fails later is
 * reported on the console and by a result of 1.
 */
#include "shell/OpenURL.h"

#include "core/Console.h"
#include "core/RValue.h"
#include "core/Runtime_Error.h"
#include "data/LoadSave.h"
#include "platform/os/Spawn.h"
#include "script/Builtin_Args.h"
#include "shell/CommandLine.h"

#include <cctype>
#include <climits>
#include <iterator>

namespace {

// Declared early because UrlOpen calls it, while its body needs Url_Normalise and stands below
// that.
int32_t OpenURL(const char* url);

constexpr int kPathBytes = 1024;
const char kProtocolMissing[] =
    "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or included file.";
const char kProtocolRefused[] = "Requested URI protocol is not supported.";
// The protocols a script may open; files are opened only through the lookup of a plain name.
const char* const kAllowed[] = {"http:", "https:", "mailto:"};

UrlSpawner g_spawner = OS_SpawnDetached;

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    for (size_t i = 0; prefix[i]; ++i) {
        // The casts matter because tolower is undefined for negative values, which a signed char
        // gives for bytes above 0x7F.
        if (i >= text.size() || std::tolower(uint8_t(text[i])) != std::tolower(uint8_t(prefix[i])))
            return false;
    }
    return true;
}

bool Allowed(const std::string& url)
{
    for (const char* scheme : kAllowed) {
        if (StartsWithNoCase(url, scheme))
            return true;
    }
    return false;
}

bool HoldsControlCharacter(const std::string& url)
{
    for (char c : url) {
        // Without the cast, a signed char would make every UTF-8 byte from 0x80 up compare below
        // 0x20 and count as a control character.
        if (uint8_t(c) < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

// The save area's file of the name, else the bundle's; "" when neither exists.
std::string ResolveFile(const char* name)
{
    char path[kPathBytes];
    // A save file hides a bundled file of the same name. If its path cannot be built in the
    // buffer, the bundle is still tried.
    if (LoadSave_SaveFileExists(name) && LoadSave_SavePath(path, sizeof path, name) == 0)
        return path;
    if (LoadSave_FileExists(name) && LoadSave_BundlePath(path, sizeof path, name) == 0)
        return path;
    return std::string();
}

void UrlOpen(const char* builtin, RValue& result, int argc, RValue* args, bool exactlyOne)
{
    if (g_RunOptions.wallpaper) {
        Runtime_Error("Error :: %s invalid in a Live Wallpaper\n", builtin);
        return;
    }
    // From here on a failed check leaves a real 0 as the result; the wallpaper refusal above
    // returns without writing it.
    RValue_InitReal(&result, 0);
    if (exactlyOne ? argc != 1 : argc < 1) {
        Runtime_Error("Illegal argument count");
        return;
    }
    if (args[0].Kind() != VALUE_STRING) {
        Runtime_Error("Illegal argument type");
        return;
    }
    const std::string text = ZZGS(args, 0);
    const size_t colon = text.find(':');
    // A colon at index 1 is taken as a drive letter, so "C:\a.txt" is looked up as a file. A colon
    // at index 0 goes on to the protocol list and is refused.
    if (colon == std::string::npos || colon == 1) {
        const std::string path = ResolveFile(text.c_str());
        if (path.empty()) {
            Runtime_Error("%s", kProtocolMissing);
            return;
        }
        // The path gets its protocol here, after the lookup, so "file:" typed by a script never
        // passes the list below.
        RValue_InitReal(&result, OpenURL(("file://" + path).c_str()));
        return;
    }
    if (!Allowed(text)) {
        Runtime_Error("%s", kProtocolRefused);
        return;
    }
    RValue_InitReal(&result, OpenURL(text.c_str()));
}

void F_UrlOpen(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    UrlOpen("url_open", result, argc, args, true);
}

void F_UrlOpenExt(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    UrlOpen("url_open_ext", result, argc, args, false);
}

void F_UrlOpenFull(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    UrlOpen("url_open_full", result, argc, args, false);
}

// Only the first argument is read by UrlOpen; the further ones of the longer forms have no effect.
const BuiltinFunction kRows[] = {
    {"url_open", F_UrlOpen, 1},
    {"url_open_ext", F_UrlOpenExt, 2},
    {"url_open_full", F_UrlOpenFull, 3},
};

} // namespace

std::string Url_Normalise(const char* url)
{
    std::string text = url ? url : "";
    for (char& c : text) {
        if (c == '\\')
            c = '/';
    }
    // The part that keeps its slashes: the protocol, its "//", and the root of a file URL's empty host.
    size_t start = 0;
    const size_t colon = text.find(':');
    if (colon != std::string::npos) {
        start = colon + 1;
        if (text.compare(start, 2, "//") == 0)
            start += 2;
        if (StartsWithNoCase(text, "file:") && text.compare(start, 1, "/") == 0)
            start += 1;
    }
    std::string normal = text.substr(0, start);
    for (size_t i = start; i < text.size(); ++i) {
        // Compares with the output rather than the input, so a run of any length shrinks to one
        // slash, even when it begins right after the kept part.
        if (text[i] == '/' && !normal.empty() && normal.back() == '/')
            continue;
        normal += text[i];
    }
    return normal;
}

namespace {

// Opens the link with the user's program: 0 when it was started, 1 when not ("OpenURL: ShellExecute failed\n").
int32_t OpenURL(const char* url)
{
    const std::string normal = Url_Normalise(url);
    // Checked after normalising, on the exact text that is handed to the program.
    if (normal.empty() || normal[0] == '-' || HoldsControlCharacter(normal)) {
        g_ReleaseConsole.Output("OpenURL: the URL could be read as an option or holds a control character; it is "
                                "not opened.\n");
        return 1;
    }
    if (g_spawner({"xdg-open", normal}) != 0) {
        g_ReleaseConsole.Output("OpenURL: ShellExecute failed\n");
        return 1;
    }
    return 0;
}

} // namespace

void OpenURL_SetSpawner(UrlSpawner spawner)
{
    // A null spawner brings back the default, so g_spawner can be called without a test.
    g_spawner = spawner ? spawner : OS_SpawnDetached;
}

const BuiltinFunction* Url_BuiltinRows(size_t* count)
{
    *count = std::size(kRows);
    return kRows;
}
