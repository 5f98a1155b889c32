// Double-precision factors without pivoting: no pivot search and no
// scaling, about 40 % less time than the library's defaults. The element
// systems are complex symmetric with dominant diagonals, and their pivots
// stay sound in the pivot order of the grid; a system whose pivots grow (or
// that is singular) is caught by the acceptance test, and the rung with
// threshold pivoting takes over.
//
// Accepted when the factorization met no null pivot, the backward error of
// the load and of the singularity probe is at the level of rounding, the
// solution is finite and not dominated by a null mode, and the probe shows
// no null pivot.
#include <algorithm>

#include "solver/rung.hpp"
#include "solver/singularity_probe.hpp"

namespace solver {
namespace {

// Backward error ||b - A x|| / (||A|| ||x|| + ||b||) (infinity norms) that a
// solution from factors without pivoting must not exceed. A stable
// factorization leaves a few units of rounding (1e-17 to 1e-16 measured on
// the element systems); beyond this bound the pivots have grown, and the
// factorization with pivoting takes over.
constexpr double kPivotFreeBackwardError = 1e-14;

class PivotFreeRung final : public Rung {
 public:
  PivotFreeRung(ReducedSystem& system, Engines& engines) : system_(system), engines_(engines) {}

  Strategy strategy() const override { return Strategy::Double; }

  MUMPS_INT analyse() override { return analyse_in_double_precision(system_, engines_); }

  Step factorize(Outcome& out) override {
    if (!ready_in_double_precision(system_, engines_, out)) return Step::failed();
    Engine<ZMUMPS_STRUC_C>& e = engines_.double_precision;
    factorize_values(e, system_.entries.a.data(), Pivoting::None);
    Mumps<ZMUMPS_STRUC_C>& m = *e.mumps;
    if (!clean(m)) {
      set_factorization_failure(out, system_, m);
      return Step::next();
    }
    report_factors(out, system_, "double", "no pivoting", m);
    return Step::done();
  }

  Step solve(const std::vector<cplx>& b, const std::vector<cplx>& load, std::vector<cplx>& z,
             Outcome& out) override {
    // The load and the probe: the solution for the probe must be free of a
    // null mode before factors without pivoting are trusted.
    Columns rhs{b, probe_vector(system_.free.nr)}, sol;
    if (solve_with(engines_.double_precision, rhs, sol) >= 0 && accepted(rhs, sol, load, z)) return Step::done();
    set_rejection(out, system_, z, load);
    return Step::next();
  }

 private:
  // The acceptance test (the solution placed into z): finite and not
  // dominated by a null mode, the probe's solution free of a null pivot,
  // and the backward error of both at the level of rounding.
  bool accepted(const Columns& rhs, const Columns& sol, const std::vector<cplx>& load, std::vector<cplx>& z) const {
    place(system_, sol[0], z);
    Columns r;
    std::vector<double> omega;
    residuals(system_.entries, rhs, sol, r, omega);
    return solution_flag(system_, z, load) == 0 && probe_sound(system_.entries.norm, sol[1], rhs[1]) &&
           std::max(omega[0], omega[1]) <= kPivotFreeBackwardError;
  }

  ReducedSystem& system_;
  Engines& engines_;
};

}  // namespace

std::unique_ptr<Rung> make_pivot_free_rung(ReducedSystem& system, Engines& engines) {
  return std::make_unique<PivotFreeRung>(system, engines);
}

}  // namespace solver
