/*
 * Serialises the variable table in one of two row layouts, picked by olderLayout. Neither layout
 * stores the row count.
 */
#include "Chunk_VARI.h"

namespace datafile {

namespace {

// Must equal what CurrentRow writes, five 4-byte fields, since the closing row is made from it.
constexpr size_t kRowBytes = 20;

void CurrentRow(Writer& writer, const VariableRow& row)
{
    writer.StringRef(row.name);
    writer.I32(row.instanceType);
    writer.I32(row.variableId);
    writer.U32(row.occurrences);
    writer.U32(row.firstOccurrence);
}

void OlderRow(Writer& writer, const VariableRow& row)
{
    writer.StringRef(row.name);
    writer.U32(row.occurrences);
    writer.U32(row.firstOccurrence);
}

} // namespace

void WriteVARI(Writer& writer, const Variables& v)
{
    writer.BeginChunk("VARI");
    // Older rows drop the instance type and variable id, and this path leaves before the three
    // counts.
    if (v.olderLayout) {
        for (const VariableRow& row : v.rows)
            OlderRow(writer, row);
        writer.EndChunk();
        return;
    }
    writer.U32(v.globalCount);
    writer.U32(v.instanceCount);
    writer.U32(v.localsCount);
    for (const VariableRow& row : v.rows)
        CurrentRow(writer, row);
    writer.Zeros(kRowBytes);
    writer.EndChunk();
}

} // namespace datafile
