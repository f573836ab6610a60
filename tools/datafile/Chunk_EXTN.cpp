/*
 * Writes extension packages as nested position lists: a package leads to its files and options,
 * and a file to its functions. A position is known only once the writer gets there, so Package and
 * File reserve zero words first and patch them as each child is placed. Option values pass through
 * Base64 before they become string references.
 */
#include "Chunk_EXTN.h"

namespace datafile {

namespace {

std::string Base64(const std::string& text)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < text.size(); i += 3) {
        // The cast to uint8_t keeps bytes from 0x80 up from sign-extending into the higher bits of
        // the group where char is signed.
        uint32_t group = uint32_t(uint8_t(text[i])) << 16;
        if (i + 1 < text.size())
            group |= uint32_t(uint8_t(text[i + 1])) << 8;
        if (i + 2 < text.size())
            group |= uint8_t(text[i + 2]);
        // A last group of n bytes yields n + 1 characters and the rest is padding: "M" makes the
        // group 0x4D0000 and comes out as "TQ==".
        for (size_t k = 0; k < 4; ++k)
            out += i + k <= text.size() ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

void Text(Writer& writer, const std::string& text)
{
    // This also covers an empty option value, whose Base64 form is empty too.
    if (text.empty())
        writer.U32(0);
    else
        writer.StringRef(text);
}

void Function(Writer& writer, const ExtensionFunctionEntry& function)
{
    Text(writer, function.name);
    writer.U32(function.id);
    writer.U32(function.callType);
    writer.U32(function.resultKind);
    Text(writer, function.symbol);
    writer.U32(uint32_t(function.argKinds.size()));
    for (uint32_t kind : function.argKinds)
        writer.U32(kind);
}

void File(Writer& writer, const ExtensionFileEntry& file)
{
    Text(writer, file.fileName);
    Text(writer, file.finalFunction);
    Text(writer, file.initFunction);
    writer.U32(file.kind);
    writer.U32(uint32_t(file.functions.size()));
    const uint32_t list = writer.Position();
    writer.Zeros(4 * file.functions.size());
    for (size_t k = 0; k < file.functions.size(); ++k) {
        writer.PatchU32(list + uint32_t(4 * k), writer.Position());
        Function(writer, file.functions[k]);
    }
}

void Option(Writer& writer, const ExtensionOptionEntry& option)
{
    Text(writer, option.name);
    Text(writer, Base64(option.value));
    writer.U32(option.kind);
}

void Package(Writer& writer, const ExtensionPackageEntry& package)
{
    Text(writer, package.keyName);
    Text(writer, package.name);
    Text(writer, package.version);
    Text(writer, package.extraText);
    // The first word is for the file list, the second for the option list. Both lists lie behind
    // these words, so their positions are patched in afterwards.
    const uint32_t lists = writer.Position();
    writer.Zeros(8);
    writer.PatchU32(lists, writer.Position());
    WriteSlots(writer, package.files, File);
    writer.PatchU32(lists + 4, writer.Position());
    WriteSlots(writer, package.options, Option);
}

} // namespace

void WriteEXTN(Writer& writer, const std::vector<std::optional<ExtensionPackageEntry>>& packages)
{
    writer.BeginChunk("EXTN");
    WriteSlots(writer, packages, Package);
    writer.EndChunk();
}

} // namespace datafile
