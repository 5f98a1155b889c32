#include "run/convergence.hpp"

#include <climits>
#include <cmath>
#include <complex>
#include <limits>
#include <cstdio>
#include <fstream>
#include <string>

#include "run/memory_budget.hpp"
#include "support/fortran_format.hpp"

namespace driver {
namespace {

bool indexable(long long nx, long long ny) {
  return nx <= INT_MAX / 8 && ny <= INT_MAX / 8 && fem::stored_entries(static_cast<int>(nx), static_cast<int>(ny)) <= INT_MAX &&
         solver::integer_slots(nx * ny) <= INT_MAX;
}

}  // namespace

RefinementLadder::RefinementLadder(const Experiment& experiment, const rockphysics::ElasticCoefficients& elastic,
                                   const rockphysics::InertialCoefficients& inertial, double h,
                                   double analysis_omega, bool mixed_precision, int concurrent)
    : experiment_(experiment),
      elastic_(elastic),
      inertial_(inertial),
      h_(h),
      analysis_omega_(analysis_omega),
      mixed_precision_(mixed_precision),
      concurrent_(concurrent) {}

const RefinementLevel* RefinementLadder::held(int refine) const {
  const auto it = levels_.find(refine);
  return it == levels_.end() ? nullptr : &it->second;
}

bool RefinementLadder::fits(int refine) const {
  if (levels_.count(refine) != 0) return true;
  const long long fx = fem::refined_extent(elastic_.xlamce1_m.nx(), refine);
  const long long fy = fem::refined_extent(elastic_.xlamce1_m.ny(), refine);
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
  RefinementLevel& l = levels_[refine];
  l.mesh = std::make_unique<fem::Mesh>(elastic_, inertial_, h_, refine);
  l.solve = experiment_.solve_on(*l.mesh,
                                 {.mixed_precision = mixed_precision_, .concurrent_factorizations = concurrent_});
  return l;
}

solver::Outcome RefinementLadder::solve(int refine, double omega, std::vector<std::complex<double>>& values) {
  RefinementLevel& l = level(refine);
  if (!l.analysed) {
    const solver::Outcome a = l.solve->analyse(analysis_omega_, /*before_workers=*/false);
    if (a.status != solver::Outcome::Status::Ok) return a;
    l.analysed = true;
  }
  return l.solve->solve(omega, values);
}

solver::Outcome converge_cycle(RefinementLadder& ladder, const Experiment& experiment, double omega, int start,
                               int max_refine, double tol, std::vector<std::complex<double>>& values,
                               ConvergedCycle& result) {
  result = ConvergedCycle{};
  int refine = start;
  for (;;) {
    const solver::Outcome o = ladder.solve(refine, omega, values);
    if (o.status != solver::Outcome::Status::Ok) return o;
    const MainReading r = experiment.main_reading(*ladder.level(refine).mesh, values);
    result.refine = refine;
    result.readings.emplace_back(refine, r);
    if (result.readings.size() >= 2) {
      const MainReading& c = result.readings[result.readings.size() - 2].second;
      result.modulus_change =
          relative_change_complex(c.modulus.real(), c.modulus.imag(), r.modulus.real(), r.modulus.imag());
      result.qinv_change = relative_change(c.qinv, r.qinv);
      if (result.modulus_change < tol && result.qinv_change < tol) {
        result.reached = true;
        return o;
      }
    }
    const long long next = 2LL * refine;
    if (next > max_refine) return o;
    if (!ladder.fits(static_cast<int>(next))) {
      result.capped_by_memory = true;
      return o;
    }
    refine = static_cast<int>(next);
  }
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
    std::snprintf(text, sizeof text,
                  "%s: warning: at %.6g Hz --converge %g was not reached (stopped by %s): from K = %d to K = %d "
                  "the modulus changed by %.3g and 1000/Q by %.3g (relative)\n",
                  program.c_str(), frec, tol, cause, c.refine / 2, c.refine, c.modulus_change, c.qinv_change);
  }
  err << text;
}

double relative_change(double coarse, double fine) {
  const double d = std::abs(fine - coarse);
  if (d == 0.0) return 0.0;
  if (fine == 0.0) return std::numeric_limits<double>::infinity();
  return d / std::abs(fine);
}

double relative_change_complex(double coarse_re, double coarse_im, double fine_re, double fine_im) {
  const std::complex<double> c(coarse_re, coarse_im), f(fine_re, fine_im);
  const double d = std::abs(f - c);
  if (d == 0.0) return 0.0;
  if (std::abs(f) == 0.0) return std::numeric_limits<double>::infinity();
  return d / std::abs(f);
}

}  // namespace driver
