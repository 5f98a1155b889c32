#pragma once
// Iterative refinement of solutions from approximate (single-precision)
// factors: x += A_approx^-1 (b - A x), the residual in double precision,
// while the backward error ||b - A x|| / (||A|| ||x|| + ||b||) falls. The
// backward error is normwise: scaling a load scales its solution and its
// residual alike, so neither the stopping test nor the acceptance depends on
// the size of the load.
#include <functional>
#include <vector>

#include "solver/dense_vectors.hpp"

namespace solver {

// The refinement stops when the backward error of every column is down to
// the level a double-precision solve reaches (the acceptance bound of the
// factors without pivoting, about 1e-14: refining further to the last unit
// of rounding costs steps and gains nothing the results can show), or when
// no column's error falls by half in a step any more, or after
// kMaxRefinementSteps corrections: beyond that the refinement is not worth
// its cost against a double-precision factorization.
inline constexpr double kRefinementTarget = 1e-14;
inline constexpr int kMaxRefinementSteps = 10;

// The target of a probe column (singularity_probe.hpp): its solution shows a
// null mode by its size alone, which a backward error of 1e-10 gives to far
// better than the factor of a thousand the probe's test leaves; refining it
// further would cost a step of the whole solve.
inline constexpr double kProbeRefinementTarget = 1e-10;

struct Refinement {
  int steps = 0;                        // corrections applied
  std::vector<double> backward_error;   // of the solution kept, per column
  double worst() const;
  // every column's backward error within its target
  bool reached(const std::vector<double>& targets) const;
};

// Which columns a step works on (non-zero: refined further).
using ActiveColumns = std::vector<char>;
// r = b - A x and the backward error of each active column (the others'
// entries of r and omega are left as they are; both have a place for every
// column).
using ResidualFunction =
    std::function<void(const Columns& x, const ActiveColumns& active, Columns& r, std::vector<double>& omega)>;
// dx ~ A^-1 r for each active column from the approximate factors (dx has a
// place for every column); false when that solve fails.
using CorrectionFunction = std::function<bool(const Columns& r, const ActiveColumns& active, Columns& dx)>;

// Refines x (the first solutions from the approximate factors) in place
// until every column c is within targets[c] (or stops gaining); x ends as the
// best solution of each column met (the last step may only add rounding). A
// column within its target is left as it is: the later steps solve and
// check only the others (the probe column is done a step or two before the
// load).
Refinement refine(Columns& x, const ResidualFunction& residual, const CorrectionFunction& correction,
                  const std::vector<double>& targets, int max_steps = kMaxRefinementSteps);

}  // namespace solver
