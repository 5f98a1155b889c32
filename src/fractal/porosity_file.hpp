#pragma once
// Writing a water-proportion field in the layout the programs read from
// "porosity.frac" in the fractal model: one value per line, line
// n = (k-1)*nx + j holding cell (j, k), so the bottom row comes first and
// each row runs left to right.
//
// The programs read each line with (e12.4): a real in columns 1-12, four
// implied decimals when it has neither a decimal point nor an exponent. Each
// value is written F12.10 ("0.2500000000"): twelve columns, always with a
// decimal point, so it reads back as written, to 5e-11 for any value in
// [0, 1].
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "support/cell_array.hpp"

namespace fractal {

// Writes the field to `path` whole or not at all: the lines go to a
// temporary file in the same directory, renamed to `path` only once complete,
// so an existing file is never left half-overwritten. Throws Failure
// (kStatusFile) naming the file when it cannot be written. Values must lie in
// [0, 1] (a water proportion); others would not fit the 12 columns.
void write_porosity_file(const std::string& path, const support::CellArray<double>& phi);

// Writes the field as a cell-properties table ("# j k phi_layer_m", a row per
// cell, k outer) and, with `permeability` (K0, N), a column
// capa_1_0 = K0 (phi / mean)^N. Whole or not at all, as the porosity file.
void write_cell_properties(const std::string& path, const support::CellArray<double>& phi, double mean,
                           const std::optional<std::pair<double, double>>& permeability);

// Writes a text file whole or not at all, in the same way: `next` appends the
// next lines to its argument and returns false when there are none left.
void write_whole(const std::string& path, const std::function<bool(std::string& chunk)>& next);

}  // namespace fractal
