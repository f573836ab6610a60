// Reading the source folder into Sources: every file of the folder layout, each value checked against its schema
// (types, ranges, known keys, index = position, unique names). References stay names until the resolver runs.
#pragma once

#include "Pack_Diagnostics.h"
#include "Pack_Model.h"
#include "Pack_Toml.h"

#include <functional>
#include <string>

namespace datafile::pack {

// Parses every source under the folder. Problems go to the diagnostics; what could be read is kept.
void Pack_ParseSources(Diagnostics& diagnostics, const std::string& folder, Sources& out);

// The parts, one per file (Pack_Parse_*.cpp).
void Pack_ParsePalette(Diagnostics& diagnostics, const std::string& path, Sources& out);
void Pack_ParseGame(Diagnostics& diagnostics, const std::string& path, Sources& out);
void Pack_ParseScripts(Diagnostics& diagnostics, const std::string& path, Sources& out);
void Pack_ParseObjects(Diagnostics& diagnostics, const std::string& path, Sources& out);
void Pack_ParseSprites(Diagnostics& diagnostics, const std::string& path, Sources& out);
void Pack_ParseTilesets(Diagnostics& diagnostics, const std::string& path, Sources& out);
void Pack_ParseFonts(Diagnostics& diagnostics, const std::string& path, Sources& out);
void Pack_ParseShaders(Diagnostics& diagnostics, const std::string& path, Sources& out);
void Pack_ParseSounds(Diagnostics& diagnostics, const std::string& path, Sources& out);
void Pack_ParseParticles(Diagnostics& diagnostics, const std::string& path, Sources& out);
void Pack_ParseSequences(Diagnostics& diagnostics, const std::string& path, Sources& out);
void Pack_ParsePaths(Diagnostics& diagnostics, const std::string& path, Sources& out);
void Pack_ParseRoom(Diagnostics& diagnostics, const std::string& path, Sources& out);
void Pack_ParseRequires(Diagnostics& diagnostics, const std::string& path, Sources& out);

// An array of names `key`, each with the place it was written (empty when absent or malformed, reported).
std::vector<NameRef> Pack_ReadNameRefs(TableReader& reader, std::string_view key,
                                       TableReader::Need need = TableReader::Optional);

// Reads the entries of an array of tables `key` of the root: each with `index` (= its position), `name` (unique
// within the kind) and optional `empty`; parseOne reads the rest of a present entry.
template <class T>
void Pack_ParseAssetList(TableReader& root, std::string_view key, const std::string& kind, std::vector<T>& out,
                         const std::function<void(TableReader&, T&)>& parseOne,
                         const std::map<std::string, uint32_t>* palette = nullptr)
{
    std::map<std::string, Where> names;
    for (const toml::table* table : root.Tables(key)) {
        T item;
        item.where = Pack_WhereOf(*table);
        TableReader reader(root.Report(), *table, kind, palette);
        reader.Bool("empty", item.empty);
        const bool hasIndex = reader.Int("index", item.index, TableReader::Required, 0, 1 << 20);
        reader.Text("name", item.name, item.empty ? TableReader::Optional : TableReader::Required);
        reader.SetContext(kind + " " + (item.name.empty() ? "#" + std::to_string(item.index) : item.name));
        if (hasIndex && item.index != int32_t(out.size()))
            reader.Error(reader.At("index"), "index " + std::to_string(item.index) + " differs from its position " +
                                                 std::to_string(out.size()) + " (gaps need an entry with empty = true)");
        if (!item.name.empty()) {
            auto [at, fresh] = names.emplace(item.name, reader.At("name"));
            if (!fresh)
                reader.Error(reader.At("name"), "duplicate name \"" + item.name + "\" (first at line " +
                                                    std::to_string(at->second.line) + ")");
        }
        if (!item.empty)
            parseOne(reader, item);
        reader.Finish();
        out.push_back(std::move(item));
    }
}

} // namespace datafile::pack
