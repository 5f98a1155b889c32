/*
 * Drives the --converge search over mesh levels. A RefinementLadder keeps, per level number, a
 * mesh built by LevelMeshes and the experiment's solve on it, builds a level on first use,
 * analyses it once, and releases its factors after every solve. converge_cycle walks the levels
 * through LevelMeshes::next and compares the main readings of the last two with relative_change.
 * For graded meshes it widens that change by kGradedSafety. A cycle stops when the tolerance is
 * met, when the next level passes max_level or fails fits, or when the solver fails.
 * report_convergence then prints the readings of each level and, when the tolerance was not met, a
 * warning.
 */
#include "run/convergence.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <complex>
#include <limits>
#include <cstdio>
#include <fstream>
#include <string>

#include "experiment/grading.hpp"
#include "run/memory_budget.hpp"
#include "support/fortran_format.hpp"

namespace driver {

const double kGradedSafety = 2.0;

namespace {

// The caps keep nx and ny unchanged by the cast to int: INT_MAX / 8 is 268435455, so nx =
// 300000000 fails before stored_entries is called. The entry and integer-slot counts must also fit
// in an int.
bool indexable(long long nx, long long ny) {
  return nx <= INT_MAX / 8 && ny <= INT_MAX / 8 && fem::stored_entries(static_cast<int>(nx), static_cast<int>(ny)) <= INT_MAX &&
         solver::integer_slots(nx * ny) <= INT_MAX;
}

}  // namespace

// A graded level gets its division from the coefficients, h, graded_omega and the level number; a
// uniform level is given only the level as K.
std::unique_ptr<fem::Mesh> LevelMeshes::make(int level, bool numbered) const {
  if (!graded()) return std::make_unique<fem::Mesh>(elastic, inertial, h, level, numbered);
  return std::make_unique<fem::Mesh>(elastic, inertial, h, graded_division(elastic, inertial, h, graded_omega, level),
                                     numbered);
}

// For graded levels the whole division is computed to count its columns and rows, but no mesh is
// built.
std::pair<long long, long long> LevelMeshes::extent(int level) const {
  if (!graded())
    return {fem::refined_extent(elastic.xlamce1_m.nx(), level), fem::refined_extent(elastic.xlamce1_m.ny(), level)};
  const fem::Division d = graded_division(elastic, inertial, h, graded_omega, level);
  long long nx = 0, ny = 0;
  for (const auto& c : d.columns) nx += static_cast<long long>(c.size());
  for (const auto& r : d.rows) ny += static_cast<long long>(r.size());
  return {nx, ny};
}

RefinementLadder::RefinementLadder(const Experiment& experiment, const LevelMeshes& meshes, double analysis_omega,
                                   bool mixed_precision, int concurrent)
    : experiment_(experiment),
      meshes_(meshes),
      analysis_omega_(analysis_omega),
      mixed_precision_(mixed_precision),
      concurrent_(concurrent) {}

const RefinementLevel* RefinementLadder::held(int refine) const {
  const auto it = levels_.find(refine);
  return it == levels_.end() ? nullptr : &it->second;
}

// A budget of 0 or less counts as no limit, so every indexable level passes then.
bool RefinementLadder::fits(int refine) const {
  if (levels_.count(refine) != 0) return true;
  const auto [fx, fy] = meshes_.extent(refine);
  if (!indexable(fx, fy)) return false;
  // The levels held are in memory already: the free memory and the address
  // space left are what remains beside them, so only the new level counts.
  const double needed = solver::estimated_peak_bytes(fx * fy);
  const double available = memory_budget().bytes();
  return !(available > 0.0 && needed > available);
}

RefinementLevel& RefinementLadder::level(int refine) {
  auto it = levels_.find(refine);
  if (it != levels_.end()) return it->second;
  // The new entry is inserted before the mesh is built: std::map keeps references stable, so
  // *l.mesh stays valid for solve_on and for later callers of level().
  RefinementLevel& l = levels_[refine];
  l.mesh = meshes_.make(refine);
  l.solve = experiment_.solve_on(*l.mesh,
                                 {.mixed_precision = mixed_precision_, .concurrent_factorizations = concurrent_});
  return l;
}

solver::Outcome RefinementLadder::solve(int refine, double omega, std::vector<std::complex<double>>& values) {
  RefinementLevel& l = level(refine);
  // If analysis fails, analysed stays false, so the next solve of this level tries the analysis
  // again.
  if (!l.analysed) {
    const solver::Outcome a = l.solve->analyse(analysis_omega_, /*before_workers=*/false);
    if (a.status != solver::Outcome::Status::Ok) return a;
    l.analysed = true;
  }
  // The levels are solved one after the other and each cycle factorizes
  // anew: the factors go once solved, and their memory serves the next level.
  const solver::Outcome o = l.solve->solve(omega, values);
  // Factors are released whatever the outcome of the solve, failures included.
  l.solve->release_factors();
  return o;
}

solver::Outcome converge_cycle(RefinementLadder& ladder, const Experiment& experiment, double omega, int start,
                               int max_level, double tol, std::vector<std::complex<double>>& values,
                               ConvergedCycle& result) {
  // The reset matters: a cycle that meets the tolerance at once still carries readings only from
  // this call.
  result = ConvergedCycle{};
  int refine = start;
  const bool graded = ladder.meshes().graded();
  // Both start at 0, so the first graded estimate is just twice the first change.
  double previous_modulus_change = 0.0, previous_qinv_change = 0.0;
  for (;;) {
    const solver::Outcome o = ladder.solve(refine, omega, values);
    if (o.status != solver::Outcome::Status::Ok) return o;
    std::vector<MainReading> r = experiment.main_readings(*ladder.level(refine).mesh, values);
    result.refine = refine;
    result.readings.emplace_back(refine, std::move(r));
    if (result.readings.size() >= 2) {
      const std::vector<MainReading>& coarse = result.readings[result.readings.size() - 2].second;
      const std::vector<MainReading>& fine = result.readings.back().second;
      result.modulus_change = result.qinv_change = 0.0;
      // Readings are compared pairwise, up to the shorter of the two lists.
      for (std::size_t i = 0; i < fine.size() && i < coarse.size(); ++i) {
        const MainReading &c = coarse[i], &f = fine[i];
        result.modulus_change =
            std::max(result.modulus_change,
                     relative_change_complex(c.modulus.real(), c.modulus.imag(), f.modulus.real(), f.modulus.imag()));
        if (std::isnan(f.qinv)) continue;  // a coupling term: its modulus only
        // Near zero the absolute change is scaled by the floor: a floor of 0.01, a fine 0.002 and
        // a coarse 0.004 give 0.002 / 0.01 = 0.2 rather than a relative change of 1.0.
        const double dq = std::abs(f.qinv) < f.qinv_floor ? std::abs(f.qinv - c.qinv) / f.qinv_floor
                                                          : relative_change(c.qinv, f.qinv);
        result.qinv_change = std::max(result.qinv_change, dq);
      }
      if (graded) {
        // The change between two grading levels can be several times smaller
        // than the error of the finer one before the levels converge
        // steadily (measured against the exact answers of the layered
        // examples: up to 3 times at the first level, 8 times at the second
        // when the change before it was large). The estimate, from the third
        // level on, is twice the last change or half the one before it,
        // whichever is larger: never below the true error on those samples.
        const double m = result.modulus_change, q = result.qinv_change;
        // With a last change m = 0.01 and a change before it of 0.1, the estimate is max(0.02,
        // 0.05) = 0.05.
        result.modulus_change = std::max(kGradedSafety * m, previous_modulus_change / kGradedSafety);
        result.qinv_change = std::max(kGradedSafety * q, previous_qinv_change / kGradedSafety);
        previous_modulus_change = m;
        previous_qinv_change = q;
        // Three readings mean two changes, so the estimate rests on the last change and the one
        // before it.
        if (result.readings.size() >= 3 && result.modulus_change < tol && result.qinv_change < tol) {
          result.reached = true;
          return o;
        }
      } else if (result.modulus_change < tol && result.qinv_change < tol) {
        result.reached = true;
        return o;
      }
    }
    const long long next = ladder.meshes().next(refine);
    // Here reached stays false and capped_by_memory false, which report_convergence shows as
    // stopped by the level limit.
    if (next > max_level) return o;
    // The memory check comes before the next level is built, so a level that does not fit is never
    // allocated.
    if (!ladder.fits(static_cast<int>(next))) {
      result.capped_by_memory = true;
      return o;
    }
    refine = static_cast<int>(next);
  }
}

void report_convergence(const std::string& program, double frec, double tol, int max_level,
                        const LevelMeshes& meshes, const ConvergedCycle& c, std::ostream& out, std::ostream& err) {
  const bool graded = meshes.graded();
  for (const auto& [refine, readings] : c.readings) {
    if (graded) {
      // Each graded level's mesh is rebuilt without numbering, only to print it; the ladder's own
      // meshes are left untouched.
      meshes.make(refine, /*numbered=*/false)->print(out);
      for (const MainReading& r : readings)
        support::list_line(out, {"grading level, modulus (Re, Im), 1000/Q ", refine, r.modulus.real(),
                                 r.modulus.imag(), r.qinv});
    } else {
      for (const MainReading& r : readings)
        support::list_line(out, {"refine K, modulus (Re, Im), 1000/Q ", refine, r.modulus.real(), r.modulus.imag(),
                                 r.qinv});
    }
  }
  support::list_line(out, {graded ? "grading level reached, estimated relative error of the modulus, of 1000/Q "
                                  : "refine K reached, estimated relative error of the modulus, of 1000/Q ",
                           c.refine, c.modulus_change, c.qinv_change});
  // A cycle that met the tolerance writes nothing to err.
  if (c.reached) return;
  if (graded) {
    char text[400];
    const char* cause = c.capped_by_memory ? "the next level would not fit in memory" : "--max-level";
    // With a single reading both changes are still 0 from the reset, so the message names only the
    // level solved.
    if (c.readings.size() < 2)
      std::snprintf(text, sizeof text,
                    "%s: warning: at %.6g Hz --converge %g was not reached (stopped by %s, --max-level %d): only "
                    "grading level %d was solved, no finer level to compare with\n",
                    program.c_str(), frec, tol, cause, max_level, c.refine);
    else
      std::snprintf(text, sizeof text,
                    "%s: warning: at %.6g Hz --converge %g was not reached (stopped by %s): at grading level %d "
                    "the estimated relative error of the modulus is %.3g and of 1000/Q %.3g\n",
                    program.c_str(), frec, tol, cause, c.refine, c.modulus_change, c.qinv_change);
    err << text;
    return;
  }
  const int max_refine = max_level;
  char text[400];
  const char* cause = c.capped_by_memory ? "the next level would not fit in memory" : "--max-refine";
  if (c.readings.size() < 2) {
    std::snprintf(text, sizeof text,
                  "%s: warning: at %.6g Hz --converge %g was not reached (stopped by %s, --max-refine %d): "
                  "only K = %d was solved, no finer level to compare with\n",
                  program.c_str(), frec, tol, cause, max_refine, c.refine);
  } else {
    // Uniform levels double, so the level before K is K / 2: with refine 8 the message says "from
    // K = 4 to K = 8".
    std::snprintf(text, sizeof text,
                  "%s: warning: at %.6g Hz --converge %g was not reached (stopped by %s): from K = %d to K = %d "
                  "the modulus changed by %.3g and 1000/Q by %.3g (relative)\n",
                  program.c_str(), frec, tol, cause, c.refine / 2, c.refine, c.modulus_change, c.qinv_change);
  }
  err << text;
}

// With coarse 0.9 and fine 1.0 the change is 0.1; with coarse 1.0 and fine 0 it is infinite, so
// such a reading never meets a tolerance.
double relative_change(double coarse, double fine) {
  const double d = std::abs(fine - coarse);
  if (d == 0.0) return 0.0;
  if (fine == 0.0) return std::numeric_limits<double>::infinity();
  return d / std::abs(fine);
}

// The difference is measured as a complex magnitude: coarse (3, 4) and fine (3, 0) give |(0, -4)|
// / 3, about 1.33.
double relative_change_complex(double coarse_re, double coarse_im, double fine_re, double fine_im) {
  const std::complex<double> c(coarse_re, coarse_im), f(fine_re, fine_im);
  const double d = std::abs(f - c);
  if (d == 0.0) return 0.0;
  if (std::abs(f) == 0.0) return std::numeric_limits<double>::infinity();
  return d / std::abs(f);
}

}  // namespace driver
