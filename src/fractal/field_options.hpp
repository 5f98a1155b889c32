#pragma once
// What defines a fractal water-proportion field: the grid, the one-point
// statistics, the correlation and the random seed.
#include <cstdint>
#include <string>

namespace fractal {

struct FieldOptions {
  int nx = 0;                 // cells along x
  int ny = 0;                 // cells along y
  double sample_length = 0;   // side of the sample along y, m; cell side h = sample_length / ny
  double mean = 0;            // mean water proportion (before clipping)
  double std_dev = 0;         // standard deviation of the water proportion (before clipping)
  double corr_x = 0;          // correlation length along x, m
  double corr_y = 0;          // correlation length along y, m
  double hurst = 0;           // Hurst exponent nu in (0, 1]; the field is self-affine with
                              // fractal dimension 3 - nu below the correlation length
  std::uint64_t seed = 1;     // seed of the white noise
  double min = 0;             // values below are clipped to min
  double max = 1;             // values above are clipped to max
};

// Refuses (Failure, status kStatusInput) options that define no field, with a
// message naming the option and its value: nx or ny below 1, a sample length
// or correlation length not positive, a negative standard deviation, a Hurst
// exponent outside (0, 1], bounds outside [0, 1] or min >= max, a mean
// outside [min, max], or any value that is not a finite number.
void check_field_options(const FieldOptions& o);

// The shortest text that reads back as v ("0.3", "1e-05"), for messages.
std::string shortest_text(double v);

}  // namespace fractal
