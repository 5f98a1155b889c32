#pragma once
// The curves of one realization, read back from the tables its run wrote
// (whitespace columns under a '#' header line that names them, the first
// column the frequency), as the ensemble's quantities say.
#include <filesystem>
#include <string>
#include <vector>

#include "ensemble/statistics.hpp"
#include "experiment/profile.hpp"

namespace ensemble {

// The curve of each quantity from the tables in `folder`. The header is the
// last '#' line before the first row; a quantity's columns are found there
// by name. Throws support::Failure (kStatusInput) naming the file, and the
// line where there is one, when a table is missing, lacks a column, holds a
// row that is not numbers or of another length than its header, or when the
// quantities do not share their frequencies.
RealizationCurves read_realization(const std::filesystem::path& folder,
                                   const std::vector<driver::EnsembleQuantity>& quantities);

}  // namespace ensemble
