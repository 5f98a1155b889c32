#include "input/porosity.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "support/fortran_read.hpp"
#include "support/stop.hpp"

namespace input {

void porosity(int nx, int ny, const support::LayerArray<double>& half_values, int model,
              support::CellArray<double>& phi, const std::string& fractal_path) {
  if (model == 0) {
    // Layered sample: lower half (rounded down, so an odd middle row belongs
    // to the upper half) takes value 1, the rest value 2.
    const int half = ny / 2;
    for (int k = 1; k <= ny; ++k) {
      const double value = k <= half ? half_values(1) : half_values(2);
      for (int j = 1; j <= nx; ++j) phi(j, k) = value;
    }
  } else if (model == 1) {
    // Fractal sample: one value per line, bottom row first, each row left to
    // right (the order of the element numbers).
    errno = 0;
    std::ifstream file(fractal_path);
    if (!file) {
      const int err = errno;
      throw support::Failure{support::kStatusInput,
                             fractal_path + ": cannot open for reading (" +
                                 (err != 0 ? std::strerror(err) : "unknown error") + ")"};
    }
    support::LineSource src(file, fractal_path);
    for (int k = 1; k <= ny; ++k) {
      for (int j = 1; j <= nx; ++j) {
        phi(j, k) = support::read_real_field(
            src, 12, 4, "porosity of cell (" + std::to_string(j) + "," + std::to_string(k) + ")");
      }
    }
  }
  // Any other model: the field is left as it was.
}

}  // namespace input
