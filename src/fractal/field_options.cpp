/*
 * Checks a FieldOptions in a fixed order and throws a kStatusInput Failure naming the first option
 * that breaks a rule, with its value written by shortest_text. Because the order is fixed, min 0.5
 * with max 0.2 is reported as a bound error before the mean is looked at.
 */
#include "fractal/field_options.hpp"

#include <charconv>
#include <cmath>
#include <string>

#include "support/stop.hpp"

namespace fractal {

namespace {

// Messages read "option = value: why", e.g. "--hurst = 1.5: the Hurst exponent lies in (0, 1]".
[[noreturn]] void refuse(const std::string& option, double value, const std::string& why) {
  throw support::Failure{support::kStatusInput, option + " = " + shortest_text(value) + ": " + why};
}

}  // namespace

void check_field_options(const FieldOptions& o) {
  // The int nx is converted to double for the message, so -3 prints as "-3".
  if (o.nx < 1) refuse("--nx", o.nx, "the sample needs at least one cell along x");
  if (o.ny < 1) refuse("--ny", o.ny, "the sample needs at least one cell along y");
  const std::pair<const char*, double> lengths[] = {
      {"--length", o.sample_length}, {"--corr-x (or --corr)", o.corr_x}, {"--corr-y (or --corr)", o.corr_y}};
  for (const auto& [name, v] : lengths) {
    // !(v > 0.0) also catches NaN, and isfinite catches infinity.
    if (!(v > 0.0) || !std::isfinite(v)) refuse(name, v, "a length must be a positive number of metres");
  }
  if (!(o.std_dev >= 0.0) || !std::isfinite(o.std_dev))
    refuse("--std", o.std_dev, "a standard deviation cannot be negative");
  if (!(o.hurst > 0.0 && o.hurst <= 1.0)) refuse("--hurst", o.hurst, "the Hurst exponent lies in (0, 1]");
  if (!(o.min >= 0.0 && o.min <= 1.0)) refuse("--min", o.min, "a water proportion lies in [0, 1]");
  if (!(o.max >= 0.0 && o.max <= 1.0)) refuse("--max", o.max, "a water proportion lies in [0, 1]");
  if (!(o.min < o.max))
    refuse("--min", o.min, "the lower bound must be below the upper bound --max = " + shortest_text(o.max));
  if (!(o.mean >= o.min && o.mean <= o.max)) {
    refuse("--mean", o.mean,
           "the mean must lie within the bounds [" + shortest_text(o.min) + ", " + shortest_text(o.max) + "]");
  }
}

std::string shortest_text(double v) {
  char buf[64];
  // to_chars with no precision writes the shortest text that reads back as v. 64 characters are
  // enough for any double, and "?" covers a failure.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

}  // namespace fractal
