/*
 * Runs iterative refinement on several solution columns at once through a caller's residual and
 * correction callbacks, and reports the result per column. Each pass computes the residuals and
 * backward errors of the active columns, keeps each column's best iterate, and retires a column
 * once it is within its target. The loop stops when every column is done, no column halved its
 * error, the step limit is hit or a correction fails. worst() and reached() read the Refinement
 * that comes back.
 */
#include "solver/refinement.hpp"

#include <algorithm>
#include <limits>

namespace solver {

double Refinement::worst() const {
  double w = 0.0;
  for (const double e : backward_error) w = std::max(w, e);
  // An empty result reports infinity, so a refinement that recorded nothing never looks converged.
  return backward_error.empty() ? std::numeric_limits<double>::infinity() : w;
}

bool Refinement::reached(const std::vector<double>& targets) const {
  if (backward_error.size() != targets.size()) return false;
  for (std::size_t c = 0; c < targets.size(); ++c) {
    // Written as a negated <= so that a NaN backward error counts as not reached.
    if (!(backward_error[c] <= targets[c])) return false;
  }
  return true;
}

Refinement refine(Columns& x, const ResidualFunction& residual, const CorrectionFunction& correction,
                  const std::vector<double>& targets, int max_steps) {
  const std::size_t columns = x.size();
  const double none = std::numeric_limits<double>::infinity();
  Refinement out;
  // Starting at infinity makes the first finite omega of each column its best, so best[c] is
  // filled on the first pass.
  out.backward_error.assign(columns, none);
  std::vector<double> previous(columns, none), w(columns, none);
  ActiveColumns active(columns, 1);
  Columns best(columns), r(columns), dx(columns);
  for (;; ++out.steps) {
    residual(x, active, r, w);
    bool falling = false, reached = true;
    for (std::size_t c = 0; c < columns; ++c) {
      if (active[c] == 0) continue;
      // The comparison is strict: a NaN w never becomes the best, and an equal error keeps the
      // earlier iterate.
      if (w[c] < out.backward_error[c]) {
        out.backward_error[c] = w[c];
        best[c] = x[c];
      }
      // On the first pass previous is infinity, so any positive finite w counts as falling; later,
      // for example, previous 1e-8 and w 4e-9 (at most 5e-9) also counts.
      if (w[c] <= 0.5 * previous[c] && w[c] > 0.0) falling = true;
      if (w[c] <= targets[c]) {
        active[c] = 0;  // done
      } else {
        reached = false;
      }
      previous[c] = w[c];
    }
    // The test comes before the correction, so steps counts corrections applied, and max_steps 0
    // evaluates the residual only.
    if (reached || !falling || out.steps == max_steps) break;
    if (!correction(r, active, dx)) break;
    for (std::size_t c = 0; c < columns; ++c) {
      if (active[c] == 0) continue;
      for (std::size_t i = 0; i < x[c].size(); ++i) x[c][i] += dx[c][i];
    }
  }
  for (std::size_t c = 0; c < columns; ++c) {
    // A column whose error never became finite has an empty best and keeps its last iterate.
    if (!best[c].empty()) x[c].swap(best[c]);
  }
  return out;
}

}  // namespace solver
