/*
 * Gives C-style file calls over a memory buffer: opening copies the whole file into it, reads,
 * writes and seeks act on that copy, and closing saves it when the file is writable. The calls
 * share one position, the buffer's own, so a read after a write goes on where the write stopped.
 * Apart from the close, calls that take a file use it without a null test, so check the result of
 * an open first.
 */
#include "data/LoadSaveFile.h"

#include "core/MemoryManager.h"
#include "data/IBuffer.h"
#include "data/LoadSave.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr uint8_t kByteOrderMark[] = {0xEF, 0xBB, 0xBF};

bool HasLetter(const char* mode, char letter)
{
    return std::strchr(mode, letter) != nullptr;
}

// A file whose grow buffer holds exactly the bytes.
LoadSaveFile* Holding(const uint8_t* bytes, uint32_t size)
{
    auto* file = new LoadSaveFile;
    file->buffer = size > 0 ? new Buffer_Standard(int32_t(size), BUFFER_GROW, 1) : new Buffer_Standard();
    if (size > 0)
        std::memcpy(file->buffer->m_data, bytes, size);
    // The bytes went in by memcpy, past the buffer's own write calls, so the used size is set by
    // hand.
    file->buffer->m_usedSize = file->buffer->m_size;
    return file;
}

// The file's bytes from the bundle, else the save area; null when neither has it (or it is too large to read).
uint8_t* ReadWhole(const char* path, uint32_t* size)
{
    // The save area is asked only when the bundle gives nothing, so a bundle file hides a saved
    // one of the same name.
    uint8_t* data = LoadSave_ReadBundleFile(path, size);
    return data ? data : LoadSave_ReadSaveFile(path, size);
}

} // namespace

LoadSaveFile* LoadSave_FOpen(const char* path, const char* mode)
{
    if (!path || !mode)
        return nullptr;
    const bool text = HasLetter(mode, 't');
    LoadSaveFile* file = nullptr;
    if (HasLetter(mode, 'r') || HasLetter(mode, 'a')) {
        uint32_t size = 0;
        if (uint8_t* data = ReadWhole(path, &size)) {
            file = Holding(data, size);
            MemoryManager::Free(data);
            // The mark is stepped over, not removed: the position starts at 3 and a write-back
            // still saves it. The size test keeps memcmp within the bytes.
            if (text && size > 2 && std::memcmp(file->buffer->m_data, kByteOrderMark, 3) == 0)
                file->buffer->Seek(BUFFER_SEEK_START, 3);
        }
    }
    if (HasLetter(mode, 'w') || HasLetter(mode, 'a') || HasLetter(mode, '+')) {
        if (file && HasLetter(mode, 'a'))
            file->buffer->Seek(BUFFER_SEEK_END, 0);
        // "w" starts empty here, and so do "a" and "r+" when no file was found, instead of
        // failing.
        if (!file)
            file = Holding(nullptr, 0);
        file->buffer->ExtendUsed(file->buffer->m_position);
        file->fileName = MemoryManager::StrDup(path);
        file->writeBack = 1;
    }
    if (file)
        file->textMode = text;
    return file;
}

LoadSaveFile* LoadSave_FOpenText(const char* text)
{
    return Holding(reinterpret_cast<const uint8_t*>(text), uint32_t(std::strlen(text)));
}

bool LoadSave_FClose(LoadSaveFile* file)
{
    if (!file)
        return false;
    // The save needs both the name and the buffer, so it comes before their release; a failed save
    // still frees the file.
    const bool saved = file->writeBack == 1 && file->fileName && file->buffer->Save(file->fileName, 0, -1);
    MemoryManager::Free(file->fileName);
    delete file->buffer;
    delete file;
    return saved;
}

int32_t LoadSave_FRead(void* memory, int32_t elementSize, int32_t count, LoadSaveFile* file)
{
    return file->buffer->ReadBytes(memory, count, elementSize);
}

int32_t LoadSave_FWrite(const void* memory, int32_t elementSize, int32_t count, LoadSaveFile* file)
{
    return file->buffer->WriteBytes(memory, count, elementSize);
}

int32_t LoadSave_FSeek(LoadSaveFile* file, int32_t offset, int32_t base)
{
    if (base < BUFFER_SEEK_START || base > BUFFER_SEEK_END)
        return file->buffer->m_position;
    return file->buffer->Seek(base, offset);
}

int32_t LoadSave_FTell(const LoadSaveFile* file)
{
    return file->buffer->m_position;
}

int32_t LoadSave_FGetC(LoadSaveFile* file)
{
    IBuffer* buffer = file->buffer;
    if (buffer->m_position >= buffer->m_size) {
        buffer->Seek(BUFFER_SEEK_RELATIVE, 1);
        return LOADSAVE_EOF;
    }
    // A byte 0xFF comes back as 255, so it cannot be mistaken for the end marker -1.
    return buffer->m_data[buffer->m_position++];
}

int32_t LoadSave_FPutText(LoadSaveFile* file, const char* text)
{
    std::string converted;
    for (size_t i = 0; text[i]; ++i) {
        // Looks back in the source text, not in the converted one: two line feeds in a row become
        // CR LF CR LF, while an existing CR LF passes unchanged.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            converted += '\r';
        converted += text[i];
    }
    if (converted.empty())
        return 0;
    return LoadSave_FWrite(converted.data(), 1, int32_t(converted.size()), file);
}

int32_t LoadSave_FReadReal(LoadSaveFile* file, RValue* result)
{
    IBuffer* buffer = file->buffer;
    while (buffer->m_position < buffer->m_size && std::isspace(buffer->m_data[buffer->m_position]))
        ++buffer->m_position;
    // A number holds no white space, so the text up to the next one is all strtod can take.
    int32_t end = buffer->m_position;
    while (end < buffer->m_size && !std::isspace(buffer->m_data[end]))
        ++end;
    // strtod needs a terminated text, which the buffer's bytes do not promise, so the token is
    // copied out.
    const std::string token(reinterpret_cast<const char*>(buffer->m_data) + std::min(buffer->m_position, end),
                            size_t(end - std::min(buffer->m_position, end)));
    char* stop = nullptr;
    const double number = std::strtod(token.c_str(), &stop);
    // For "12.5abc" strtod stops at the a: 4 characters are consumed and the next read starts
    // there. Without a number, stop stays at the start and this is 0.
    const int32_t consumed = int32_t(stop - token.c_str());
    // Releases the old content, so result must hold an initialised value on entry.
    RValue_Free(result);
    RValue_InitReal(result, consumed > 0 ? number : 0);
    buffer->m_position += consumed;
    return consumed;
}

bool LoadSave_FEof(const LoadSaveFile* file)
{
    return file->buffer->m_position >= file->buffer->m_size;
}

bool LoadSave_FEoln(const LoadSaveFile* file)
{
    // Must come first: at the end there is no byte to look at.
    if (LoadSave_FEof(file))
        return true;
    const uint8_t c = file->buffer->m_data[file->buffer->m_position];
    return c == '\r' || c == '\n';
}
