/*
 * Stops the run at the first coefficient of a list that is not a finite number, with a message
 * naming the coefficient, the cell (j, k), the material and the inputs to check.
 */
#include "rockphysics/undefined_coef.hpp"

#include <cmath>
#include <string>

#include "support/stop.hpp"

namespace rockphysics {

void require_finite(std::initializer_list<NamedCoef> coefs, int j, int k, int m, std::string_view inputs) {
  for (const NamedCoef& c : coefs) {
    if (std::isfinite(c.value)) continue;
    // Tells a nan apart from an infinity and gives the infinity's sign; a value of -inf, for
    // example, yields "... is not a finite number (-inf): check ...".
    const char* what = std::isnan(c.value) ? "nan" : (c.value > 0 ? "inf" : "-inf");
    std::string msg = "coefficient ";
    msg += c.name;
    msg += " of cell (j=" + std::to_string(j) + ", k=" + std::to_string(k) + ") is not a finite number (";
    msg += what;
    msg += "): check ";
    msg += inputs;
    msg += " of material " + std::to_string(m);
    throw support::Failure{support::kStatusUndefinedCoef, msg};
  }
}

}  // namespace rockphysics
