#include "run/stages.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "support/fortran_format.hpp"
#include "support/stop.hpp"

namespace driver {

using support::CellArray;
using support::list_line;

// The material map: every cell takes material 1 (whatever the layer stack
// gave it), the map files list it, and a number outside 1..nlayers stops the
// run.
void assign_material_map(const input::RunParameters& run, CellArray<int>& matnum, OutputFile& map_file,
                        OutputFile& gnu_file, std::ostream& out) {
  for (int k = 1; k <= run.ny; ++k) {
    for (int j = 1; j <= run.nx; ++j) {
      matnum(j, k) = 1;
      list_line(map_file.stream(), {matnum(j, k)});
      list_line(gnu_file.stream(), {j, k, matnum(j, k)});
      if (matnum(j, k) < 1 || matnum(j, k) > run.nlayers) {
        list_line(out, {"j,k, matnum(j,k) ", j, k, matnum(j, k)});
        map_file.flush();
        gnu_file.flush();
        throw support::Stop{222};
      }
    }
  }
}

// Frequency of cycle i of the logarithmic sweep; a one-frequency sweep is frec_min.
double sweep_frequency(int i, const input::RunParameters& run, double log_max, double log_min) {
  return sweep_frequency(i, run.nfrec, run.frec_min, log_max, log_min);
}

double sweep_frequency(int i, int points, double frec_min, double log_max, double log_min) {
  if (points == 1) return frec_min;
  const double step = static_cast<double>(static_cast<float>(i - 1)) * (log_max - log_min) /
                      static_cast<double>(static_cast<float>(points - 1));
  return std::pow(10.0, step + log_min);
}

// With inertia kept, the test measures the modulus of the sample only while
// the sample is much smaller than the wavelength: beyond a tenth of the fast
// P wavelength of cell (1,1) the result is a resonance of the sample, not a
// modulus. A warning on the error stream (the trace stays as it is), once.
void warn_if_not_quasi_static(const std::string& program, double sample_length, double frec,
                              const planewave::CellVelocities& waves, bool& warned) {
  const double fast = std::max({waves.vp[0], waves.vp[1], waves.vp[2]});
  const double wavelength = fast / frec;
  if (warned || !(sample_length > 0.1 * wavelength)) return;
  warned = true;
  char text[320];
  std::snprintf(text, sizeof text,
                "%s: warning: the sample (%.6g m) is not small beside the fast P wavelength of cell (1,1) at "
                "%.6g Hz (%.6g m): beyond a tenth of it the inertial test reports a resonance of the sample, "
                "not its modulus\n",
                program.c_str(), sample_length, frec, wavelength);
  std::cerr << text;
}

}  // namespace driver
