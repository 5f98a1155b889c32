#include "fractal/water_proportion.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "fractal/von_karman.hpp"
#include "support/stop.hpp"

namespace fractal {

namespace {

// Whether a standardised field varies: its standard deviation is 1, far
// from 0 (a field that does not vary is standardised to zeros).
bool varies(const support::CellArray<double>& z) {
  double squares = 0.0;
  for (std::size_t i = 0; i < z.size(); ++i) squares += z.data()[i] * z.data()[i];
  const double sd = std::sqrt(squares / static_cast<double>(z.size()));
  return std::isfinite(sd) && sd > 0.5;
}

}  // namespace

WaterProportion water_proportion(const FieldOptions& o) {
  check_field_options(o);
  // Correlation lengths in cells of side h = sample_length / ny.
  const double h = o.sample_length / o.ny;
  WaterProportion w{von_karman_field(o.nx, o.ny, o.corr_x / h, o.corr_y / h, o.hurst, o.seed), {}};
  // The standardised field of a sample of several cells has a standard
  // deviation of 1 unless it does not vary at all over the sample (its
  // variation lost to rounding, e.g. a correlation length of 1e307 m or
  // lengths 1e100 times apart): then no scaling gives the standard deviation
  // asked for. (A single cell takes the mean.)
  if (o.std_dev > 0.0 && w.phi.size() > 1 && !varies(w.phi)) {
    char text[320];
    std::snprintf(text, sizeof text,
                  "--corr-x = %g, --corr-y = %g (m): with these correlation lengths the field does not vary over "
                  "the sample (%d x %d cells of %g m): it would be constant, not of standard deviation %g",
                  o.corr_x, o.corr_y, o.nx, o.ny, h, o.std_dev);
    throw support::Failure{support::kStatusInput, text};
  }
  for (std::size_t i = 0; i < w.phi.size(); ++i) {
    double& v = w.phi.data()[i];
    v = o.mean + o.std_dev * v;
    if (v < o.min) {
      v = o.min;
      ++w.clipped.below;
    } else if (v > o.max) {
      v = o.max;
      ++w.clipped.above;
    }
  }
  return w;
}

FieldSummary summarize(const WaterProportion& w) {
  FieldSummary s;
  s.cells = w.phi.size();
  s.clipped = w.clipped;
  if (s.cells == 0) return s;
  const double* v = w.phi.data();
  s.min = *std::min_element(v, v + s.cells);
  s.max = *std::max_element(v, v + s.cells);
  double sum = 0.0;
  for (std::size_t i = 0; i < s.cells; ++i) sum += v[i];
  const double n = static_cast<double>(s.cells);
  s.mean = sum / n;
  double squares = 0.0;
  for (std::size_t i = 0; i < s.cells; ++i) squares += (v[i] - s.mean) * (v[i] - s.mean);
  s.std_dev = std::sqrt(squares / n);
  return s;
}

std::string summary_line(const FieldSummary& s, const FieldOptions& o) {
  const double n = s.cells > 0 ? static_cast<double>(s.cells) : 1.0;
  const double below = 100.0 * static_cast<double>(s.clipped.below) / n;
  const double above = 100.0 * static_cast<double>(s.clipped.above) / n;
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "%d x %d cells: mean %.6g, std %.6g, min %.6g, max %.6g, clipped %.3g %% (%.3g %% below %g, "
                "%.3g %% above %g)",
                o.nx, o.ny, s.mean, s.std_dev, s.min, s.max, below + above, below, o.min, above, o.max);
  return buf;
}

}  // namespace fractal
