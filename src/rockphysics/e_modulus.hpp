#pragma once
#include <ostream>

#include "input/data_file.hpp"
#include "rockphysics/cell_checks.hpp"
#include "rockphysics/coefficients.hpp"

namespace rockphysics {

// Kuster-Toksoz moduli of a host (K_h, mu_h) with spherical inclusions
// (K_i, mu_i) at volume concentration c.
struct KtModuli {
  double K_kt;
  double mu_kt;
};
KtModuli kt(double K_h, double mu_h, double K_i, double mu_i, double c);

// First-cell trace lines that differ between the programs.
struct EModulusTrace {
  bool consolidation_lines;    // " coef. consolidacion (A.1) y (A.3)" block
  bool shaley_fraction_lines;  // "here in e-modulos key_model.eq.1" and the six fraction lines
  bool krief_moduli_lines;     // K_s1m, mu_s1m / K_s3m, mu_s3m lines around the Krief header
};

// Elastic coefficients of every cell (j outer, k inner). Stops with 45678,
// 555, 12345, 12346, 45687, 45688; a coefficient that is not finite ends the
// run with a Failure (status 3) naming the cell. The cells other than (1,1)
// with lambda1 <= 0 or lambda3 <= 0 are counted in `checks` when given.
void e_modulus(const input::RunParameters& run, const input::LayerTable& layers,
               const CellArray<int>& matnum, const CellArray<double>& phi, double omega0,
               const EModulusTrace& trace, std::ostream& out, ElasticCoefficients& elastic,
               CellChecks* checks = nullptr, const CellArray<char>* first_cells = nullptr);

}  // namespace rockphysics
