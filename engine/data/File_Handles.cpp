/*
 * Gives scripts numbered handles for binary and text files, held in two fixed tables with separate
 * numbering. Opening takes the lowest free slot, resolves the name to a path, opens the file and
 * stores both in the slot; later calls turn argument 0 back into that slot after a range check.
 * Closing goes through Release, which closes the file and frees the name, while the caller marks
 * the slot free. File_CloseHandles empties both tables with write-back, and File_ResetHandles
 * empties them after switching write-back off.
 */
#include "data/File_Handles.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/Runtime_Error.h"
#include "data/IBuffer.h"
#include "data/LoadSave.h"
#include "data/LoadSaveFile.h"
#include "script/Builtin_Args.h"
#include "script/Code_Function.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Slot 0 is never handed out, so each table offers 31 handles, 1 to 31.
constexpr int32_t kSlots = 32;
constexpr int32_t kPathBytes = 1024;

// One field tells both whether a text slot is taken and in which direction it works, so a single
// comparison in TextArg checks both.
enum TextMode : int32_t {
    TEXT_FREE = 0,
    TEXT_READING = 1,
    TEXT_WRITING = 2,
};

// Needs its own inUse flag because mode 0 already means an open file for reading.
struct BinarySlot {
    bool inUse = false;
    char* name = nullptr; // the resolved path
    int32_t mode = 0;     // as given to file_bin_open: 0 read, 1 write, 2 (or other) read and write
    LoadSaveFile* file = nullptr;
};

struct TextSlot {
    int32_t mode = TEXT_FREE;
    char* name = nullptr;
    LoadSaveFile* file = nullptr;
};

// A binary and a text file may hold the same handle number at once, as each family of calls looks
// in its own table.
BinarySlot g_binary[kSlots];
TextSlot g_text[kSlots];

// The slot's file closed (written back when writable) and its name freed; whether the write-back succeeded.
template <typename Slot>
bool Release(Slot& slot)
{
    // The pointers are nulled after the close, so a later Release of the same slot can't close the
    // file or free the name twice. The slot's inUse or mode is left for the caller to reset.
    const bool saved = LoadSave_FClose(slot.file);
    MemoryManager::Free(slot.name);
    slot.file = nullptr;
    slot.name = nullptr;
    return saved;
}

// The lowest free slot from 1, or 0 after "Cannot open another file (maximum exceeded).".
template <typename Slot, typename IsFree>
int32_t FreeSlot(Slot (&table)[kSlots], IsFree isFree)
{
    // Starting at 1 leaves 0 free to mean that no slot was found.
    for (int32_t handle = 1; handle < kSlots; ++handle) {
        if (isFree(table[handle]))
            return handle;
    }
    Runtime_Error("Cannot open another file (maximum exceeded).");
    return 0;
}

void ResultNumber(RValue& result, double number)
{
    // The old value is freed first because the open calls set result twice: -1 at the start, then
    // the handle.
    RValue_Free(&result);
    RValue_InitReal(&result, number);
}

void ResultText(RValue& result, const std::string& text)
{
    RValue_SetString(&result, text.c_str());
}

// --- binary files

// The binary slot of argument 0, or null after the message.
BinarySlot* BinaryArg(RValue* args, const char* message = "File is not opened.")
{
    const int32_t handle = ZZGI32(args, 0);
    // The range is tested before the table is indexed, so 0, -1 or 32 ends in the message without
    // touching g_binary.
    if (handle > 0 && handle < kSlots && g_binary[handle].inUse)
        return &g_binary[handle];
    Runtime_Error("%s", message);
    return nullptr;
}

void F_BinOpen(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // Set before anything can fail, so each early return below reports -1.
    ResultNumber(result, -1);
    const int32_t handle = FreeSlot(g_binary, [](const BinarySlot& s) { return !s.inUse; });
    if (handle == 0)
        return;
    const char* name = ZZGS(args, 0);
    const int32_t mode = ZZGI32(args, 1);
    BinarySlot& slot = g_binary[handle];
    // A free slot can still own a name: a failed open stores the path and returns with inUse
    // false. This frees that leftover before the new name is stored.
    Release(slot);
    char path[kPathBytes];
    // With true, a name that exists nowhere still resolves to its place in the save area, so that
    // a new file can be created there.
    File_ResolveForReading(path, kPathBytes, name, true);
    slot.name = MemoryManager::StrDup(path);
    // Opening for reading must not leave new folders behind.
    if (mode != 0)
        LoadSave_CreateFoldersForSaveFile(path);
    slot.file = LoadSave_FOpen(path, mode == 0 ? "rb" : mode == 1 ? "wb" : "rw");
    if (!slot.file) {
        g_ReleaseConsole.Output("Error opening binary file %s\n", name);
        return;
    }
    // Marked only once the file is open, so a failed open leaves the slot available to the next
    // call.
    slot.inUse = true;
    slot.mode = mode;
    ResultNumber(result, handle);
}

void F_BinRewrite(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    BinarySlot* slot = BinaryArg(args, "Trying to rewrite unopened file.");
    if (!slot)
        return;
    // The file is closed and opened again from the stored path under the same handle, so the
    // script's number stays valid. From here the mode is 1, and file_bin_read_byte refuses the
    // handle.
    LoadSave_FClose(slot->file);
    slot->file = LoadSave_FOpen(slot->name, "wb+");
    LoadSave_FSeek(slot->file, 0, BUFFER_SEEK_START);
    slot->mode = 1;
}

void F_BinClose(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    BinarySlot* slot = BinaryArg(args, "Trying to close unopened file.");
    if (!slot)
        return;
    // The script gets 1 when the write-back succeeded and 0 when it failed. Release comes first,
    // as the slot must not be given out while it still holds the file.
    ResultNumber(result, Release(*slot) ? 1 : 0);
    slot->inUse = false;
}

void F_BinPosition(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (BinarySlot* slot = BinaryArg(args))
        ResultNumber(result, LoadSave_FTell(slot->file));
}

void F_BinSize(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // The size is taken from the file's buffer in memory, not asked of the disk.
    if (BinarySlot* slot = BinaryArg(args))
        ResultNumber(result, slot->file->buffer->m_size);
}

void F_BinSeek(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (BinarySlot* slot = BinaryArg(args))
        LoadSave_FSeek(slot->file, ZZGI32(args, 1), BUFFER_SEEK_START);
}

void F_BinReadByte(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    BinarySlot* slot = BinaryArg(args);
    if (!slot)
        return;
    uint8_t byte = 0;
    // The mode is tested first, so a write-only file is refused without moving its position.
    // Reading at the end of the file gives a count other than 1 and ends in the same message.
    if ((slot->mode != 0 && slot->mode != 2) || LoadSave_FRead(&byte, 1, 1, slot->file) != 1) {
        Runtime_Error("Error reading byte.");
        return;
    }
    ResultNumber(result, byte);
}

void F_BinWriteByte(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    BinarySlot* slot = BinaryArg(args);
    // A write to a file opened for reading is skipped silently, whereas a read in the wrong mode
    // reports an error.
    if (!slot || (slot->mode != 1 && slot->mode != 2))
        return;
    // Only the low eight bits are kept: 300 is written as 44 and -1 as 255.
    const uint8_t byte = uint8_t(ZZGI32(args, 1));
    LoadSave_FWrite(&byte, 1, 1, slot->file);
}

// --- text files

int32_t FreeTextSlot()
{
    return FreeSlot(g_text, [](const TextSlot& s) { return s.mode == TEXT_FREE; });
}

// Takes the file into the slot in the mode; the handle, or -1 after the console line when there is no file.
int32_t OpenText(int32_t handle, const char* path, LoadSaveFile* file, int32_t mode)
{
    // The caller has already tried to open the file, so a failure is caught before the slot is
    // touched and the slot stays free.
    if (!file) {
        g_ReleaseConsole.Output("ERROR!!! :: Failed to open file: %s\n", path);
        return -1;
    }
    TextSlot& slot = g_text[handle];
    Release(slot);
    slot.name = MemoryManager::StrDup(path);
    slot.file = file;
    slot.mode = mode;
    return handle;
}

// The text slot of argument 0 in the mode, or null after the message.
TextSlot* TextArg(RValue* args, int32_t mode)
{
    const int32_t handle = ZZGI32(args, 0);
    // The callers ask for reading or writing, never for TEXT_FREE, so a free slot fails this test
    // just as one open in the other direction does.
    if (handle > 0 && handle < kSlots && g_text[handle].mode == mode)
        return &g_text[handle];
    Runtime_Error(mode == TEXT_READING ? "File is not opened for reading." : "File not opened for writing.");
    return nullptr;
}

// The text open built-ins: -1, or the handle open() gives for the lowest free slot.
template <typename Open>
void OpenTextHandle(RValue& result, Open open)
{
    ResultNumber(result, -1);
    // The slot is found before open runs, so a full table means that no file is opened or created.
    if (const int32_t handle = FreeTextSlot())
        ResultNumber(result, open(handle));
}

void F_TextOpenFromString(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    OpenTextHandle(result, [args](int32_t handle) {
        if (args[0].Kind() != VALUE_STRING) {
            g_ReleaseConsole.Output("ERROR!!! :: wrong type for filename\n");
            return -1;
        }
        // A string value without text behind it counts as an empty file.
        const char* text = args[0].str && args[0].str->text ? args[0].str->text : "";
        // "FileFromString" is no path to open; it fills the slot's name and the error line.
        return OpenText(handle, "FileFromString", LoadSave_FOpenText(text), TEXT_READING);
    });
}

void F_TextOpenRead(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    OpenTextHandle(result, [args](int32_t handle) {
        const char* name = ZZGS(args, 0);
        char path[kPathBytes];
        // With false, a missing file fails here instead of resolving to a save path, as it does in
        // F_BinOpen.
        if (File_ResolveForReading(path, kPathBytes, name, false) != 0) {
            g_ReleaseConsole.Output("ERROR!!! :: Failed to open file: %s\n", name);
            return -1;
        }
        return OpenText(handle, path, LoadSave_FOpen(path, "rt"), TEXT_READING);
    });
}

void F_TextOpenWrite(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    OpenTextHandle(result, [args](int32_t handle) {
        char path[kPathBytes];
        // Writing goes to the save area without looking at the bundle, so a bundle file of the
        // same name isn't changed.
        LoadSave_SavePath(path, kPathBytes, ZZGS(args, 0));
        LoadSave_CreateFoldersForSaveFile(path);
        return OpenText(handle, path, LoadSave_FOpen(path, "w"), TEXT_WRITING);
    });
}

// A bundle file is copied into the save area first, so that the append starts from its content.
void F_TextOpenAppend(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    OpenTextHandle(result, [args](int32_t handle) {
        const char* name = ZZGS(args, 0);
        char path[kPathBytes];
        LoadSave_SavePath(path, kPathBytes, name);
        char bundlePath[kPathBytes];
        // The copy is made just when the save area lacks the file and the bundle has it; a second
        // append finds the earlier save file and keeps its content.
        if (!LoadSave_SaveFileExists(name) && LoadSave_FileExists(name) &&
            LoadSave_BundlePath(bundlePath, kPathBytes, name) == 0) {
            LoadSaveFile* source = LoadSave_FOpen(bundlePath, "rb");
            LoadSaveFile* copy = LoadSave_FOpen(path, "wb");
            if (source && copy)
                LoadSave_FWrite(source->buffer->m_data, 1, source->buffer->m_size, copy);
            // The copy has to be closed before the append opens the same path, because closing is
            // what writes its bytes back.
            LoadSave_FClose(source);
            LoadSave_FClose(copy);
        }
        LoadSave_CreateFoldersForSaveFile(path);
        return OpenText(handle, path, LoadSave_FOpen(path, "a+"), TEXT_WRITING);
    });
}

void F_TextClose(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    ResultNumber(result, 0);
    const int32_t handle = ZZGI32(args, 0);
    if (handle <= 0 || handle >= kSlots) {
        Runtime_Error("Trying to close text file that has not been opened.");
        return;
    }
    TextSlot& slot = g_text[handle];
    // Closing a handle in range that isn't open gives 0 without a message; the message is for
    // numbers outside 1 to 31.
    if (slot.mode != TEXT_FREE)
        ResultNumber(result, Release(slot) ? 1 : 0);
    slot.mode = TEXT_FREE;
}

// Characters up to the line end, which stays unread; "" at the end of the file.
void F_TextReadString(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    TextSlot* slot = TextArg(args, TEXT_READING);
    if (!slot)
        return;
    std::string text;
    for (int32_t c = LoadSave_FGetC(slot->file); c != LOADSAVE_EOF; c = LoadSave_FGetC(slot->file)) {
        if (c == '\r' || c == '\n') {
            // Steps back over the line end just read. With "ab", a line feed and "cd", the first
            // call gives "ab" and further calls give "" until file_text_readln takes the line
            // feed.
            LoadSave_FSeek(slot->file, -1, BUFFER_SEEK_RELATIVE);
            break;
        }
        text += char(c);
    }
    ResultText(result, text);
}

// The rest of the line with its line end; "" at the end of the file.
void F_TextReadln(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    TextSlot* slot = TextArg(args, TEXT_READING);
    if (!slot)
        return;
    std::string text;
    for (int32_t c = LoadSave_FGetC(slot->file); c != LOADSAVE_EOF; c = LoadSave_FGetC(slot->file)) {
        text += char(c);
        // Only a line feed ends the line here. A carriage return is kept as an ordinary character,
        // so a line ending in both returns both.
        if (c == '\n')
            break;
    }
    ResultText(result, text);
}

void F_TextReadReal(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (TextSlot* slot = TextArg(args, TEXT_READING))
        LoadSave_FReadReal(slot->file, &result);
}

void F_TextEof(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (TextSlot* slot = TextArg(args, TEXT_READING))
        ResultNumber(result, LoadSave_FEof(slot->file) ? 1 : 0);
}

void F_TextEoln(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (TextSlot* slot = TextArg(args, TEXT_READING))
        ResultNumber(result, LoadSave_FEoln(slot->file) ? 1 : 0);
}

void F_TextWriteString(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (TextSlot* slot = TextArg(args, TEXT_WRITING))
        LoadSave_FPutText(slot->file, ZZGS(args, 1));
}

void F_TextWriteReal(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    TextSlot* slot = TextArg(args, TEXT_WRITING);
    if (!slot)
        return;
    char number[1024];
    // %g keeps six significant digits, so 3.14159265 becomes "3.14159" and 1234567 becomes
    // "1.23457e+06". The trailing space keeps numbers written one after another apart.
    std::snprintf(number, sizeof number, "%g ", ZZGR(args, 1));
    LoadSave_FPutText(slot->file, number);
}

void F_TextWriteln(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (TextSlot* slot = TextArg(args, TEXT_WRITING))
        LoadSave_FPutText(slot->file, "\n");
}

const BuiltinFunction kRows[] = {
    {"file_bin_open", F_BinOpen, 2},
    {"file_bin_rewrite", F_BinRewrite, 1},
    {"file_bin_close", F_BinClose, 1},
    {"file_bin_position", F_BinPosition, 1},
    {"file_bin_size", F_BinSize, 1},
    {"file_bin_seek", F_BinSeek, 2},
    {"file_bin_read_byte", F_BinReadByte, 1},
    {"file_bin_write_byte", F_BinWriteByte, 2},
    {"file_text_open_from_string", F_TextOpenFromString, 1},
    {"file_text_open_read", F_TextOpenRead, 1},
    {"file_text_open_write", F_TextOpenWrite, 1},
    {"file_text_open_append", F_TextOpenAppend, 1},
    {"file_text_close", F_TextClose, 1},
    {"file_text_read_string", F_TextReadString, 1},
    {"file_text_read_real", F_TextReadReal, 1},
    {"file_text_readln", F_TextReadln, 1},
    {"file_text_eof", F_TextEof, 1},
    {"file_text_eoln", F_TextEoln, 1},
    {"file_text_write_string", F_TextWriteString, 2},
    {"file_text_write_real", F_TextWriteReal, 2},
    {"file_text_writeln", F_TextWriteln, 1},
};

} // namespace

// An existing save file wins over a bundle file of the same name, so a game reads back its own
// changed copy. Next comes the bundle, then, if orSavePath is set, the save path of a file that
// needn't exist. Otherwise result is emptied and -1 returned.
int32_t File_ResolveForReading(char* result, int32_t size, const char* name, bool orSavePath)
{
    // At least one byte is reserved, so the buffer is a valid empty string even for a size of 0.
    std::string savePath(size_t(std::max(size, 1)), '\0');
    const bool saveAllowed = LoadSave_SavePath(savePath.data(), size, name) == 0;
    const bool inSaveArea = saveAllowed && File_Exists(savePath.c_str());
    // An empty bundle path counts as a miss even if the call succeeded; whatever it left in result
    // is overwritten below.
    if (!inSaveArea && LoadSave_FileExists(name) && LoadSave_BundlePath(result, size, name) == 0 && result[0])
        return 0;
    if (inSaveArea || (orSavePath && saveAllowed)) {
        std::snprintf(result, size_t(size), "%s", savePath.c_str());
        return 0;
    }
    if (size > 0)
        result[0] = '\0';
    return -1;
}

void File_ResetHandles()
{
    auto drop = [](auto& slot) {
        // Must come before Release, whose close would otherwise write the contents back. This is
        // what sets a reset apart from File_CloseHandles.
        if (slot.file)
            slot.file->writeBack = 0;
        Release(slot);
    };
    // Goes over slots that aren't in use too, which also frees a name left by a failed binary
    // open.
    for (BinarySlot& slot : g_binary) {
        drop(slot);
        slot.inUse = false;
    }
    for (TextSlot& slot : g_text) {
        drop(slot);
        slot.mode = TEXT_FREE;
    }
}

void File_RegisterHandleBuiltins()
{
    for (const BuiltinFunction& row : kRows)
        Function_Add(row.name, row.handler, row.argc, 0);
}

// Text files are written back too: a text file open for writing at the end of a game keeps what was written.
void File_CloseHandles()
{
    // The write-back results are dropped here, as no script call is waiting for them.
    for (BinarySlot& slot : g_binary) {
        Release(slot);
        slot.inUse = false;
    }
    for (TextSlot& slot : g_text) {
        Release(slot);
        slot.mode = TEXT_FREE;
    }
}
