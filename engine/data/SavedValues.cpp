/*
 * Reads and writes the single fields of a saved game, passing numbers through a script value
 * because the buffer's typed operations take one. Failure is sticky: once a read clears ok, later
 * numbers and counts come back as 0, so a caller can read a whole record and test ok once at the
 * end.
 */
#include "data/SavedValues.h"

#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "data/IBuffer.h"

#include <cstring>

namespace {

double ReadNumber(SavedReader& r, int32_t type)
{
    RValue value;
    RValue_InitUnset(&value);
    if (r.buffer->Read(type, &value) != BUFFER_OK)
        r.ok = false;
    // Tests the shared flag, not just this read, so a number read after an earlier failure is 0
    // too.
    double number = r.ok ? RValue_ToReal(&value) : 0;
    RValue_Free(&value);
    return number;
}

void WriteNumber(IBuffer* buffer, int32_t type, double number)
{
    RValue value;
    RValue_InitReal(&value, number);
    buffer->Write(type, &value);
}

} // namespace

int32_t SavedReader::S32()
{
    return int32_t(ReadNumber(*this, BUFFER_S32));
}

uint32_t SavedReader::U32()
{
    // Goes through int64_t because converting a negative double straight to an unsigned type is
    // undefined; this way -1 wraps to 4294967295.
    return uint32_t(int64_t(ReadNumber(*this, BUFFER_U32)));
}

float SavedReader::F32()
{
    return float(ReadNumber(*this, BUFFER_F32));
}

double SavedReader::F64()
{
    return ReadNumber(*this, BUFFER_F64);
}

char* SavedReader::String()
{
    char* text = buffer->ReadString();
    // A text that ran to the end without its NUL leaves the position past the end.
    if (!text || buffer->m_position > buffer->m_size) {
        ok = false;
        MemoryManager::Free(text);
        return nullptr;
    }
    // Null with ok still true means that no text was stored; the null above comes with ok false.
    if (std::strcmp(text, "\x04") == 0) {
        MemoryManager::Free(text);
        return nullptr;
    }
    return text;
}

std::string SavedReader::Text()
{
    char* text = String();
    std::string result = text ? text : "";
    MemoryManager::Free(text);
    return result;
}

int32_t SavedReader::Count(int32_t minimumBytes)
{
    int32_t count = S32();
    // The product is taken in 64 bits: a count of 1000000000 with 8 bytes each would overflow 32
    // and could pass the test.
    if (!ok || count < 0 || int64_t(count) * minimumBytes > buffer->BytesLeft()) {
        ok = false;
        return 0;
    }
    return count;
}

void SavedWriter::S32(int32_t value)
{
    WriteNumber(buffer, BUFFER_S32, value);
}

void SavedWriter::U32(uint32_t value)
{
    WriteNumber(buffer, BUFFER_U32, value);
}

void SavedWriter::F32(float value)
{
    WriteNumber(buffer, BUFFER_F32, value);
}

void SavedWriter::F64(double value)
{
    WriteNumber(buffer, BUFFER_F64, value);
}

void SavedWriter::Script(const RValue& value)
{
    S32(value.Kind() == VALUE_OBJECT ? -1 : RValue_ToInt32(&value));
}

void SavedWriter::Text(const char* text)
{
    buffer->WriteString(text);
}
