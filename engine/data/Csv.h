// CSV files into ds_grids of strings.
//
// The text is the file's bytes up to its end or first NUL, after a UTF-8 byte-order mark. A double quote outside a
// quoted section opens one wherever it stands; inside, two double quotes stand for one and a single one closes the
// section; commas and line ends inside a section belong to the field. Outside sections every run of CR and LF ends
// a row that has something in it, so blank lines make no rows; a last row without a line end counts. The first
// row's fields give the column count; later rows' extra fields are dropped and their missing ones leave the cells
// as a new grid has them. Every field becomes a string (no number conversion). A grid holds at most 8 cells per byte
// of text (any text up to 2^20 cells): a text that would need more makes no grid, with
// "load_csv: %s would need a grid of %lld x %lld cells for %lld bytes of text (at most %lld cells)\n" on the release
// console. Main thread only.
#pragma once

#include "script/Code_Function.h"

#include <cstdint>

// The file from the save area, else the bundle, into a new grid; its id, or -1 for a missing or empty file (or
// one without rows), with no grid made.
int32_t Csv_LoadToGrid(const char* name);

// load_csv(file name) -> ds_grid reference (index -1 when no grid was made); a non-string argument raises
// "load_csv - parameter should be a filename". The file built-ins register the row in their order.
const BuiltinFunction& Csv_LoadCsvRow();
