#pragma once
// The statistics of an ensemble of random samples: each realization gives a
// curve of each quantity against frequency (one sample of a random curve),
// and the ensemble gives, per frequency and quantity, the mean, the standard
// deviation, the minimum and the maximum over the realizations.
#include <vector>

namespace ensemble {

// One quantity at one frequency over the realizations.
struct Spread {
  double mean = 0.0;
  double std_dev = 0.0;  // the sample standard deviation (divided by n - 1; 0 for one realization)
  double min = 0.0;
  double max = 0.0;
};

// The spread of `values` (at least one). A value that is not a finite number
// makes the mean and the standard deviation not finite numbers too.
Spread spread_of(const std::vector<double>& values);

// A quantity of one realization against frequency.
struct Curve {
  std::vector<double> frec;   // Hz
  std::vector<double> value;  // at frec[i]
};

// The curves of one realization, one per quantity, in the order of the quantities.
using RealizationCurves = std::vector<Curve>;

// Whether two realizations' curves have the same quantities at the same
// frequencies (as each quantity of one realization has: they come from the
// same sweep).
bool same_frequencies(const RealizationCurves& a, const RealizationCurves& b);

// Per frequency and quantity, the spread over the realizations.
struct EnsembleStatistics {
  std::vector<double> frec;                 // the frequencies of the first quantity
  std::vector<std::vector<Spread>> spread;  // [frequency][quantity]
  int realizations = 0;
};

// The statistics of realizations whose curves share their frequencies
// (same_frequencies; std::invalid_argument otherwise, or when there is none).
EnsembleStatistics ensemble_statistics(const std::vector<RealizationCurves>& realizations);

}  // namespace ensemble
