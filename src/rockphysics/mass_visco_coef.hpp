#pragma once
#include <ostream>

#include "input/data_file.hpp"
#include "rockphysics/cell_checks.hpp"
#include "rockphysics/coefficients.hpp"

namespace rockphysics {

// What differs between the programs in the mass and friction stage: how the
// friction coefficients are formed (physics), and which lines the trace of
// cell (1,1) holds and where (trace).
struct MassViscoVariant {
  enum class ShaleyFractions { SixLines, Record };
  enum class RadiiLines { BeforeHeader, None, AfterCoefficients };
  struct Physics {
    bool single_precision_radii;  // radii rounded to float and squared in float (printed so too)
    bool b11_adds_b13;            // b11 = f11 + b13 (else b11 = f11)
  } physics;
  struct Trace {
    bool entry_line;                  // "enters  mass_visco_coef  key_model "
    ShaleyFractions shaley_fractions; // shaley-sand fraction lines of cell (1,1)
    bool coef_b13_line;               // "coef_b13 " after the mass coefficients
    RadiiLines radii_lines;           // where the grain radii are printed (shaley sand)
    bool split_friction_lines;        // "coef_b12 " / "coef_b23 " instead of one line (shaley sand)
    bool friction_block_twice;        // friction block and control2 line written twice
    bool blank_after_control2;        // empty line after the control2 line
  } trace;
};

// Mass and friction coefficients of every cell (j outer, k inner); returns
// the volume fractions of the last cell visited, (nx, ny).
// Stops with 45678, 555, 99999, 99998; a coefficient that is not finite ends
// the run with a Failure (status 3) naming the cell.
// The cells other than (1,1) with control1 < 0 or control2 < 0 are counted
// in `checks` when given.
VolumeFractions mass_visco_coef(const input::RunParameters& run, const input::LayerTable& layers,
                                const CellArray<int>& matnum, const CellArray<double>& phi,
                                const MassViscoVariant& variant, std::ostream& out,
                                InertialCoefficients& inertial, CellChecks* checks = nullptr,
                                const CellArray<char>* first_cells = nullptr);

}  // namespace rockphysics
