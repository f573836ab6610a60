// Extension packages: the "EXTN" chunk read into packages, their files, the functions each file offers and the
// packages' options, kept for the life of the process; lookups by package name, function name and function id;
// option values decoded from their base64 text; and the extension_* built-ins that query packages.
//
// Every offset and count of the chunk is checked against the chunk before it is followed: a record that does not
// lie inside the chunk, or a list longer than the chunk can hold, fails the load with the chunk and the offset
// named. Texts are copied; an absent text reads as the empty text. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct GameDataChunk;
struct RValue;

// How an option's decoded text is read.
enum ExtensionOptionKind : int32_t { kOptionBool = 0, kOptionNumber = 1, kOptionText = 2 };
// Argument and result kinds of a function; every kind other than text is a number.
constexpr int32_t kExtensionKindText = 1;
constexpr int32_t kExtensionMaxArgs = 16;

struct CExtensionFunction {
    std::string name, symbol;
    int32_t callType = 0;
    int32_t id = 0;
    int32_t argCount = -1;
    int32_t argKinds[kExtensionMaxArgs] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    int32_t resultKind = 2;
};

struct CExtensionFile {
    std::string fileName, initFunction, finalFunction;
    int32_t kind = 0;
    std::vector<std::unique_ptr<CExtensionFunction>> functions;
};

struct CExtensionOption {
    std::string name, value; // value stays base64
    int32_t kind = kOptionBool;
};

struct CExtensionPackage {
    CExtensionPackage(); // keyName "temp" and one draw of the game's generator below 999
    std::string name, version, keyName, extraText;
    std::vector<std::unique_ptr<CExtensionFile>> files;
    std::vector<std::unique_ptr<CExtensionOption>> options;
};

// Reads the chunk; false (reported) fails the load and leaves the packages as they were.
bool Extension_Load(const GameDataChunk& chunk);
// The packages in chunk order; empty slots are null.
const std::vector<std::unique_ptr<CExtensionPackage>>& Extension_Packages();
// Forgets every package (a new game file, tests); the objects themselves live on for the process.
void Extension_ClearPackages();

// Index of the first package of that name, -1 when none.
int32_t Extension_FindPackage(const char* name);
// The id of the first function, in walk order, whose symbol or name is the text; -1 when none.
int32_t Extension_Function_Find(const char* text);
// The name of the function of that id, preferring a package whose function has a name; null when none has the id.
const char* Extension_Function_GetName(int32_t id);

// The queries: out becomes the answer, or undefined for a bad index (and an unknown option).
void Extension_GetVersion(int32_t package, RValue* out);
void Extension_GetOptionValue(int32_t package, const char* option, RValue* out);

// The extension_* rows, for the misc group.
void Extension_RegisterPackageBuiltins();
