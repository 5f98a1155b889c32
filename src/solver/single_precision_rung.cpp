// The first rung with mixed precision: single-precision factors without
// pivoting, in half the memory of double-precision ones and faster, and the
// solution refined in double precision (refinement.hpp) beside the
// singularity probe (singularity_probe.hpp).
//
// Accepted when the refinement reaches the backward error a double-precision
// solve would have, the solution is finite and not dominated by a null mode,
// and the probe shows no null pivot. The refinement gains digits only while
// the condition number of the system stays well below the inverse of the
// single-precision rounding unit (about 1.7e7); beyond that the
// double-precision rungs take over.
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>

#include "solver/refinement.hpp"
#include "solver/rung.hpp"
#include "solver/singularity_probe.hpp"

namespace solver {
namespace {

class SinglePrecisionRung final : public Rung {
 public:
  SinglePrecisionRung(ReducedSystem& system, Engines& engines)
      : system_(system), engine_(engines.single_precision), other_(engines.double_precision) {}

  Strategy strategy() const override { return Strategy::Single; }

  MUMPS_INT analyse() override {
    ReducedSystem& s = system_;
    return analyse_pattern(engine_, s.symmetry.value, s.free.nr, s.entries, engine_.rounded(s.entries), s.order);
  }

  Step factorize(Outcome& out) override {
    other_.reset();  // one set of factors at a time
    if (engine_.mumps == nullptr) {
      const MUMPS_INT info = analyse();
      if (info < 0) {
        engine_.reset();
        set_failure(out, system_, Outcome::Status::OrderingFailed, info);
        return Step::next("solver: single-precision analysis failed (INFOG(1) = " + std::to_string(info) +
                          "); solving in double precision");
      }
    }
    factorize_values(engine_, engine_.rounded(system_.entries), Pivoting::None);
    Mumps<CMUMPS_STRUC_C>& m = *engine_.mumps;
    if (!clean(m)) {
      set_factorization_failure(out, system_, m);
      std::string note = "solver: single-precision factorization failed (INFOG(1) = " + std::to_string(m.infog(1)) +
                         ", null pivots " + std::to_string(m.infog(28)) + "); solving in double precision";
      engine_.reset();
      return Step::next(std::move(note));
    }
    report_factors(out, system_, "single", "no pivoting", m);
    return Step::done();
  }

  Step solve(const std::vector<cplx>& b, const std::vector<cplx>& load, std::vector<cplx>& z,
             Outcome& out) override {
    // The load and the probe: the solution for the probe must be free of a
    // null mode before factors without pivoting are trusted.
    Columns rhs{b, probe_vector(system_.free.nr)}, sol;
    const Refinement refined = refined_solutions(rhs, sol);
    if (accepted(refined, rhs, sol, load, z)) {
      if (std::getenv("ROCKFEM_STAGE_TIMES") != nullptr) {
        char text[100];
        std::snprintf(text, sizeof text, "solver: %d refinement steps, backward error %g", refined.steps,
                      refined.backward_error[0]);
        out.notes.emplace_back(text);
      }
      return Step::done();
    }
    set_rejection(out, system_, z, load);
    char text[200];
    std::snprintf(text, sizeof text,
                  "solver: the single-precision solution did not refine below a backward error of %.1e "
                  "(%.1e after %d steps) or is not sound; solving in double precision",
                  kRefinementTarget, refined.backward_error[0], refined.steps);
    return Step::next(text);
  }

 private:
  // The load to the backward error of a double-precision solve, the probe as
  // far as its test needs.
  static std::vector<double> targets() { return {kRefinementTarget, kProbeRefinementTarget}; }

  // The solutions of rhs from the single-precision factors, refined with the
  // residual of the double-precision matrix.
  Refinement refined_solutions(const Columns& rhs, Columns& sol) {
    Refinement refined;
    refined.backward_error.assign(2, std::numeric_limits<double>::infinity());
    if (solve_with(engine_, rhs, sol) < 0) return refined;
    const Triplets& t = system_.entries;
    auto residual = [&](const Columns& x, const ActiveColumns& active, Columns& r, std::vector<double>& omega) {
      residuals(t, rhs, x, r, omega, active);
    };
    // the corrections of the columns still refined, solved together
    auto correction = [&](const Columns& r, const ActiveColumns& active, Columns& dx) {
      Columns load, step;
      for (std::size_t c = 0; c < r.size(); ++c) {
        if (active[c] != 0) load.push_back(r[c]);
      }
      if (solve_with(engine_, load, step) < 0) return false;
      for (std::size_t c = 0, s = 0; c < r.size(); ++c) {
        if (active[c] != 0) dx[c].swap(step[s++]);
      }
      return true;
    };
    return refine(sol, residual, correction, targets());
  }

  // The acceptance test: refined to its targets, then (the solution placed
  // into z) finite and not dominated by a null mode, and the probe's
  // solution free of a null pivot.
  bool accepted(const Refinement& refined, const Columns& rhs, const Columns& sol, const std::vector<cplx>& load,
                std::vector<cplx>& z) const {
    if (!refined.reached(targets())) return false;
    place(system_, sol[0], z);
    return solution_flag(system_, z, load) == 0 && probe_sound(system_.entries.norm, sol[1], rhs[1]);
  }

  ReducedSystem& system_;
  Engine<CMUMPS_STRUC_C>& engine_;
  Engine<ZMUMPS_STRUC_C>& other_;
};

}  // namespace

std::unique_ptr<Rung> make_single_precision_rung(ReducedSystem& system, Engines& engines) {
  return std::make_unique<SinglePrecisionRung>(system, engines);
}

}  // namespace solver
