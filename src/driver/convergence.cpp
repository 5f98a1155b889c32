/*
 * Keeps the refinement levels of one sample in a map keyed by K and builds each level the first
 * time it is asked for: the refined grid and coefficients, the numbering, the Yale pattern, and a
 * solver using the grid's pivot order. solve assembles a level at the cycle's omega, analyses only
 * that level's first system, and frees the matrix before solving. converge_cycle reads each
 * solution and compares it with the previous level, then asks fits before doubling K.
 * report_convergence turns the resulting ConvergedCycle into trace lines and, when needed, a
 * warning.
 */
#include "driver/convergence.hpp"

#include <climits>
#include <cstdio>
#include <fstream>
#include <string>

#include "driver/memory_budget.hpp"
#include "fem/boundary_conditions.hpp"
#include "fem/grid_ordering.hpp"
#include "support/fortran_format.hpp"

namespace driver {
namespace {

// The bounds on nx and ny are tested first, so the casts to int for stored_entries cannot wrap.
// With both at most INT_MAX / 8, the product nx * ny stays well inside long long for
// integer_slots.
bool indexable(long long nx, long long ny) {
  return nx <= INT_MAX / 8 && ny <= INT_MAX / 8 && fem::stored_entries(static_cast<int>(nx), static_cast<int>(ny)) <= INT_MAX &&
         solver::integer_slots(nx * ny) <= INT_MAX;
}

}  // namespace

RefinementLadder::RefinementLadder(const rockphysics::ElasticCoefficients& elastic,
                                   const rockphysics::InertialCoefficients& inertial, int nx, int ny, double h,
                                   const fem::ElementVariant& element, bool mixed_precision)
    : elastic_(elastic), inertial_(inertial), nx_(nx), ny_(ny), h_(h), element_(element),
      mixed_precision_(mixed_precision) {}

bool RefinementLadder::fits(int refine) const {
  if (levels_.count(refine) != 0) return true;
  const long long fx = static_cast<long long>(nx_) * refine;
  const long long fy = static_cast<long long>(ny_) * refine;
  if (!indexable(fx, fy)) return false;
  // The levels held are in memory already: the free memory and the address
  // space left are what remains beside them, so only the new level counts.
  const double needed = solver::estimated_peak_bytes(fx * fy);
  const double available = memory_budget().bytes();
  // A budget of zero or less is taken as unknown and never refuses a level; only a positive budget
  // below the estimate does.
  return !(available > 0.0 && needed > available);
}

RefinementLevel& RefinementLadder::level(int refine) {
  auto it = levels_.find(refine);
  if (it != levels_.end()) return it->second;
  // std::map keeps references to its elements valid across later insertions, so the reference
  // returned here survives the building of other levels. The pattern is built from the numbered
  // xnod, and the pivot order from the refined grid's sizes, hence this order of steps.
  RefinementLevel& l = levels_[refine];
  l.grid = grid_level(nx_, ny_, h_, refine);
  l.elastic = refine_cells(elastic_, refine);
  l.inertial = refine_cells(inertial_, refine);
  l.xnod = fem::DofMap(l.grid.nx, l.grid.ny);
  fem::global_numbering(l.grid.nx, l.grid.ny, l.xnod);
  l.pattern = fem::build_yale_pattern(l.xnod);
  l.sparse = solver::make_solver(
      {.pivot_order = fem::grid_pivot_order(l.grid.nx, l.grid.ny), .mixed_precision = mixed_precision_});
  return l;
}

solver::Outcome RefinementLadder::solve(int refine, double omega, std::vector<std::complex<double>>& z) {
  RefinementLevel& l = level(refine);
  fem::YaleSystem system;
  fem::assemble_global_system(omega, l.grid.h, l.xnod, l.pattern, l.elastic, l.inertial, element_, system);
  if (!l.analysed) {
    // A failed analysis leaves analysed false, so the next solve of this level tries again.
    const solver::Outcome a = l.sparse->analyse(system, fem::prescribed_unknowns(l.xnod, element_.test));
    if (a.status != solver::Outcome::Status::Ok) return a;
    l.analysed = true;
  }
  const solver::Outcome f = l.sparse->factorize(system);
  if (f.status != solver::Outcome::Status::Ok) return f;
  // The solve needs only the right-hand side: the matrix goes before it.
  decltype(system.ia)().swap(system.ia);
  decltype(system.ja)().swap(system.ja);
  decltype(system.avec)().swap(system.avec);
  return l.sparse->solve(system, z);
}

solver::Outcome converge_cycle(RefinementLadder& ladder, double omega, int start, int max_refine, double tol,
                               const std::function<MainReading(const RefinementLevel&,
                                                               const std::vector<std::complex<double>>&)>& read,
                               std::vector<std::complex<double>>& z, ConvergedCycle& result) {
  // Reset so that readings and flags of an earlier cycle never carry over.
  result = ConvergedCycle{};
  int refine = start;
  for (;;) {
    const solver::Outcome o = ladder.solve(refine, omega, z);
    if (o.status != solver::Outcome::Status::Ok) return o;
    const MainReading r = read(ladder.level(refine), z);
    result.refine = refine;
    result.readings.emplace_back(refine, r);
    // With one reading only, both changes keep the NaN of the reset, and the loop goes on to the
    // next level.
    if (result.readings.size() >= 2) {
      const MainReading& c = result.readings[result.readings.size() - 2].second;
      result.modulus_change =
          relative_change_complex(c.modulus.real(), c.modulus.imag(), r.modulus.real(), r.modulus.imag());
      result.qinv_change = relative_change(c.qinv, r.qinv);
      // A NaN change compares false, so it never counts as reached.
      if (result.modulus_change < tol && result.qinv_change < tol) {
        result.reached = true;
        return o;
      }
    }
    // Doubled in long long so the comparison cannot wrap. E.g. start 3 with max_refine 16 solves K
    // = 3, 6, 12; next = 24 then ends the cycle at K = 12 with capped_by_memory left false.
    const long long next = 2LL * refine;
    if (next > max_refine) return o;
    if (!ladder.fits(static_cast<int>(next))) {
      result.capped_by_memory = true;
      return o;
    }
    refine = static_cast<int>(next);
  }
}

MainReading main_reading(const Profile& profile, const CycleSummary& summary) {
  // The shear trace reads cmu and every other trace reads mstar of deltavol1; both take qinv_fe.
  if (profile.modulus_trace == ModulusTrace::Shear) return {summary.shear.cmu, summary.shear.qinv_fe};
  return {summary.deltavol1.mstar, summary.deltavol1.qinv_fe};
}

void report_convergence(const std::string& program, double frec, double tol, int max_refine,
                        const ConvergedCycle& c, std::ostream& out, std::ostream& err) {
  for (const auto& [refine, r] : c.readings) {
    support::list_line(out, {"refine K, modulus (Re, Im), 1000/Q ", refine, r.modulus.real(), r.modulus.imag(),
                             r.qinv});
  }
  support::list_line(out, {"refine K reached, estimated relative error of the modulus, of 1000/Q ", c.refine,
                           c.modulus_change, c.qinv_change});
  if (c.reached) return;
  char text[400];
  const char* cause = c.capped_by_memory ? "the next level would not fit in memory" : "--max-refine";
  if (c.readings.size() < 2) {
    std::snprintf(text, sizeof text,
                  "%s: warning: at %.6g Hz --converge %g was not reached (stopped by %s, --max-refine %d): "
                  "only K = %d was solved, no finer level to compare with\n",
                  program.c_str(), frec, tol, cause, max_refine, c.refine);
  } else {
    // c.refine / 2 is the previous K because each step doubles it; e.g. stopping at K = 8 reports
    // the change from K = 4 to K = 8.
    std::snprintf(text, sizeof text,
                  "%s: warning: at %.6g Hz --converge %g was not reached (stopped by %s): from K = %d to K = %d "
                  "the modulus changed by %.3g and 1000/Q by %.3g (relative)\n",
                  program.c_str(), frec, tol, cause, c.refine / 2, c.refine, c.modulus_change, c.qinv_change);
  }
  err << text;
}

}  // namespace driver
