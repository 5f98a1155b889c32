#pragma once
// A cell whose input leaves a coefficient undefined (division by a zero
// porosity, fraction, permeability or radius) must not run on to a normal end
// with meaningless results: the run ends with a Failure (status 3) naming the
// cell and the coefficient.
#include <initializer_list>
#include <string_view>

namespace rockphysics {

struct NamedCoef {
  std::string_view name;
  double value;
};

// Throws support::Failure{kStatusUndefinedCoef, ...} for the first coefficient
// of the list that is not a finite number; `inputs` names what to check in
// material m, e.g. "porosity, fractions and moduli".
void require_finite(std::initializer_list<NamedCoef> coefs, int j, int k, int m, std::string_view inputs);

}  // namespace rockphysics
