#pragma once
// The table of an ensemble: per frequency, the mean, standard deviation,
// minimum and maximum over the realizations of each quantity, whitespace
// columns under '#' lines (numpy's loadtxt and gnuplot skip them), the last
// of which names the columns.
#include <ostream>
#include <string>
#include <vector>

#include "ensemble/statistics.hpp"
#include "experiment/profile.hpp"

namespace ensemble {

// What the comment lines above the columns say.
struct TableHeading {
  std::string program;
  std::string data_label;          // the data file, as the results tables name it
  std::vector<std::string> lines;  // further comment lines (the realizations, the failed ones)
};

// The names of the columns: frec(Hz), then per quantity mean_<name>,
// std_<name>, min_<name>, max_<name>.
std::vector<std::string> column_names(const std::vector<driver::EnsembleQuantity>& quantities);

// Writes the table (full precision, "%.17g").
void write_ensemble_table(std::ostream& out, const TableHeading& heading,
                          const std::vector<driver::EnsembleQuantity>& quantities, const EnsembleStatistics& e);

}  // namespace ensemble
