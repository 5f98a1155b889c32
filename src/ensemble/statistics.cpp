/*
 * Reduces realizations to per-frequency statistics. ensemble_statistics checks that every
 * realization matches the first by same_frequencies, and that the first one's quantities share one
 * frequency list. Then, for each frequency and quantity, it gathers the realizations' values into
 * one vector for spread_of. spread_of gives the mean, sample standard deviation, minimum and
 * maximum.
 */
#include "ensemble/statistics.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace ensemble {

Spread spread_of(const std::vector<double>& values) {
  if (values.empty()) throw std::invalid_argument("the spread of no values");
  const double n = static_cast<double>(values.size());
  Spread s;
  double sum = 0.0;
  for (double v : values) sum += v;
  s.mean = sum / n;
  // two passes: the squares of the deviations from the mean, not the
  // difference of two large sums, which cancels for a narrow spread
  double squares = 0.0;
  for (double v : values) squares += (v - s.mean) * (v - s.mean);
  // Dividing by n - 1: values 1, 2, 3 give mean 2, squares 2 and standard deviation 1. A single
  // value gives 0.
  s.std_dev = values.size() > 1 ? std::sqrt(squares / (n - 1.0)) : 0.0;
  s.min = *std::min_element(values.begin(), values.end());
  s.max = *std::max_element(values.begin(), values.end());
  return s;
}

bool same_frequencies(const RealizationCurves& a, const RealizationCurves& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t q = 0; q < a.size(); ++q) {
    // Each curve must also hold one value per frequency, so value[f] below stays in range.
    if (a[q].frec != b[q].frec || a[q].value.size() != a[q].frec.size() || b[q].value.size() != b[q].frec.size())
      return false;
  }
  return true;
}

EnsembleStatistics ensemble_statistics(const std::vector<RealizationCurves>& realizations) {
  if (realizations.empty() || realizations.front().empty())
    throw std::invalid_argument("the statistics of no realization");
  const RealizationCurves& first = realizations.front();
  for (const RealizationCurves& r : realizations) {
    if (!same_frequencies(r, first)) throw std::invalid_argument("realizations with different frequencies");
  }
  EnsembleStatistics e;
  e.frec = first.front().frec;
  e.realizations = static_cast<int>(realizations.size());
  // Together with same_frequencies, this makes every curve of every realization share e.frec.
  for (const Curve& c : first) {
    if (c.frec != e.frec) throw std::invalid_argument("quantities with different frequencies");
  }
  // One buffer serves every frequency and quantity; each pass overwrites all its entries.
  std::vector<double> values(realizations.size());
  for (std::size_t f = 0; f < e.frec.size(); ++f) {
    std::vector<Spread> row;
    for (std::size_t q = 0; q < first.size(); ++q) {
      for (std::size_t r = 0; r < realizations.size(); ++r) values[r] = realizations[r][q].value[f];
      row.push_back(spread_of(values));
    }
    e.spread.push_back(std::move(row));
  }
  return e;
}

}  // namespace ensemble
