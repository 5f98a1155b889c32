#include "fractal/normal_source.hpp"

#include <cmath>

namespace fractal {

double NormalSource::uniform_pm1() {
  // The top 53 bits give a uniform u in [0, 1) with every value a multiple of
  // 2^-53; 2u - 1 is exact.
  const double u = static_cast<double>(engine_() >> 11) * 0x1.0p-53;
  return 2.0 * u - 1.0;
}

double NormalSource::next() {
  if (has_spare_) {
    has_spare_ = false;
    return spare_;
  }
  // A point uniform in the unit disc (rejecting the square's corners and the
  // centre) gives two independent normal deviates.
  double u = 0.0;
  double v = 0.0;
  double s = 0.0;
  do {
    u = uniform_pm1();
    v = uniform_pm1();
    s = u * u + v * v;
  } while (s >= 1.0 || s == 0.0);
  const double f = std::sqrt(-2.0 * std::log(s) / s);
  spare_ = v * f;
  has_spare_ = true;
  return u * f;
}

}  // namespace fractal
