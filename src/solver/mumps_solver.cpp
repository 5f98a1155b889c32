// Sparse direct solve of the assembled complex system with MUMPS, in the
// pivot order the caller gives. The analysis (steps 1 to 3 and the symbolic
// phase of 4) is done once per pattern; each frequency factorizes and solves
// in the same MUMPS instance. This file decides when to analyse (again) and
// walks the strategy ladder; what each step does lives beside it:
//
// 1. Reduction (reduced_system.hpp). The caller names the prescribed (fixed)
//    unknowns; the row of each holds its condition on its diagonal:
//    z_i = rhs_i / a_ii directly, and its column moves to the right-hand
//    side of the other rows. What the solution needs of the matrix besides
//    the factors is kept, so the caller may release its matrix once it is
//    handed over.
// 2. Symmetry (reduced_system.hpp). Complex symmetric: L D L^T factorization
//    (MUMPS SYM=2, upper triangle handed over), about half the work and
//    memory of L U; otherwise L U (SYM=0, every entry).
// 3. Ordering. The caller's pivot order (SolverOptions::pivot_order; for a
//    system of the grid, nested dissection along grid lines), handed to
//    MUMPS as a given pivot order; without one, the library's approximate
//    minimum degree.
// 4. Analysis, factorization, solution: the strategy ladder (ladder.hpp),
//    single precision with refinement when mixed precision is asked for,
//    then double precision without pivoting, then with threshold pivoting;
//    each rung (rung.hpp) in a file of its own with its acceptance test, on
//    the MUMPS instances of mumps_engine.hpp. Null pivots are detected; a
//    singular system gives no numbers.
//
// Failure codes (the "FLAG=" of the trace), n the number of unknowns and k a
// global unknown number:
//   Status::OrderingFailed
//     INFOG(1) of MUMPS (negative) when the analysis fails;
//   Status::FactorizationFailed
//     INFOG(1) of MUMPS (negative) when the factorization or solution fails;
//     n + k   row k stores no entry at all;
//     8n + k  zero pivot at unknown k: row k holds no non-zero value (or,
//             prescribed, a zero diagonal), or the factorization met a null
//             pivot there (the first one listed);
//     10n + 2 the load or the solution holds a value that is not a finite
//             number;
//     10n + 3 the solution is dominated by a (numerically) null mode: the
//             system is singular to working precision;
//     10n + 4 the solution of a strategy forced by ROCKFEM_SOLVER_STRATEGY
//             failed that strategy's acceptance test.
//   The storage figure ("ESP=") is, for a memory failure of MUMPS, the
//   shortfall it reports in complex words, negated (as the work space excess
//   of a package is negative when the factors do not fit), clamped to the int
//   range; 0 for every other failure.
#include "solver/sparse_solver.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "solver/blas_threads.hpp"
#include "solver/dense_vectors.hpp"
#include "solver/ladder.hpp"
#include "solver/mpi_session.hpp"
#include "solver/mumps_engine.hpp"
#include "solver/reduced_system.hpp"
#include "solver/rung.hpp"
#include "support/stage_clock.hpp"

namespace solver {
namespace {

using Status = Outcome::Status;

inline std::size_t sz(std::int64_t i) { return static_cast<std::size_t>(i); }

Outcome failed(Status status, long long flag, long long storage = 0, bool symmetric = false) {
  Outcome out;
  out.status = status;
  out.flag = flag;
  out.storage = storage;
  out.symmetric = symmetric;
  out.out_of_memory = flag == -13;  // INFO(1) = -13: an allocation failed
  return out;
}

class MumpsSolver final : public SparseSolver {
 public:
  explicit MumpsSolver(const SolverOptions& options) : options_(options) {
    for (const Strategy s : strategy_ladder(options.mixed_precision, std::getenv(kStrategyVariable))) {
      rungs_.push_back(make_rung(s, sys_, engines_));
    }
  }
  // the rungs hold references to sys_ and engines_
  MumpsSolver(const MumpsSolver&) = delete;
  MumpsSolver& operator=(const MumpsSolver&) = delete;
  Outcome analyse(const YaleSystem& system, PrescribedUnknowns prescribed) override;
  Outcome factorize(const YaleSystem& system) override;
  Outcome solve(const YaleSystem& system, std::vector<cplx>& z) override;
  void release_factors() override {
    engines_.release_factors();
    factored_ = false;
  }

 private:
  Outcome ok() const {
    Outcome out;
    out.symmetric = sys_.symmetry.value;
    return out;
  }
  // The prescribed unknowns of the last analysis when it was of n unknowns.
  std::vector<std::int32_t> prescribed_list(int n) const {
    std::vector<std::int32_t> list;
    if (prescribed_.size() != sz(std::max(n, 0))) return list;
    for (std::size_t i = 0; i < prescribed_.size(); ++i) {
      if (prescribed_[i] != 0) list.push_back(static_cast<std::int32_t>(i + 1));
    }
    return list;
  }
  // Whether the values of `system` fit the analysis: the same free rows,
  // symmetry and non-zero entries (then taken into the reduced system). A
  // singular system's failure into `out`.
  bool same_pattern(const YaleSystem& system, Outcome& out);
  // Factorizes with the rungs from `first` on until one succeeds; rung_
  // names it. out: ok, or the failure.
  void climb(std::size_t first, Outcome& out);

  SolverOptions options_;
  std::vector<char> prescribed_;  // per unknown of the analysed system (0-based): prescribed
  ReducedSystem sys_;             // n == -1 before any analysis
  Engines engines_;               // declared before the rungs, which work in them
  std::vector<std::unique_ptr<Rung>> rungs_;  // the ladder, in order
  bool factored_ = false;  // the last factorize() left factors (or a system without free unknowns)
  bool trivial_ = false;   // no free unknown
  std::size_t rung_ = 0;   // the rung whose factors the last factorize() left
};

Outcome MumpsSolver::analyse(const YaleSystem& system, PrescribedUnknowns prescribed) {
  support::StageClock times;
  engines_.reset();
  factored_ = false;
  sys_.n = system.n;
  prescribed_.assign(sz(std::max(sys_.n, 0)), 0);
  std::int32_t previous = 0;
  for (const std::int32_t k : prescribed) {
    if (k <= previous || k > sys_.n) {
      sys_.n = -1;
      throw std::invalid_argument("solver: prescribed unknown " + std::to_string(k) +
                                  " is not increasing within 1.." + std::to_string(system.n));
    }
    prescribed_[sz(k - 1)] = 1;
    previous = k;
  }
  if (sys_.n <= 0) return {};

  sys_.free = reduce(system, prescribed_);
  if (sys_.free.singular) {
    sys_.n = -1;
    return failed(Status::FactorizationFailed, sys_.free.flag);
  }
  sys_.symmetry = check_symmetry(system, sys_.free);
  sys_.entries = mumps_entries(system, sys_.free, sys_.symmetry.value);
  times.lap("reduction");
  if (sys_.free.nr == 0) return ok();

  sys_.order = pivot_order(options_, sys_.n, sys_.free);
  times.lap("ordering");

  // the analysis of the precision the first rung factorizes in
  const MUMPS_INT info = rungs_.front()->analyse();
  if (info < 0) {
    sys_.n = -1;
    return failed(Status::OrderingFailed, info, 0, sys_.symmetry.value);
  }
  times.lap("analysis");
  return ok();
}

bool MumpsSolver::same_pattern(const YaleSystem& system, Outcome& out) {
  FreeUnknowns fr = reduce(system, prescribed_);
  if (fr.singular) {
    out = failed(Status::FactorizationFailed, fr.flag);
    return false;
  }
  if (fr.global_of != sys_.free.global_of || !(check_symmetry(system, fr) == sys_.symmetry) ||
      !update_values(system, fr, sys_.entries)) {
    return false;
  }
  sys_.free = std::move(fr);
  return true;
}

Outcome MumpsSolver::factorize(const YaleSystem& system) {
  factored_ = false;
  if (sys_.n != system.n || sys_.n < 0) {
    // no analysis of this system yet (the prescribed unknowns kept when a
    // failed analysis had them for a system of this size)
    const Outcome a = analyse(system, prescribed_list(system.n));
    if (a.status != Status::Ok) return a;
  } else if (sys_.n > 0 && !system.avec.empty()) {
    // The values of this frequency: the free rows, the symmetry and the
    // non-zero entries must be those analysed; otherwise analyse anew. (A
    // system whose matrix has been released is factorized with the values
    // taken at the analysis.)
    Outcome singular = ok();
    if (!same_pattern(system, singular)) {
      if (singular.status != Status::Ok) return singular;
      const Outcome a = analyse(system, prescribed_list(system.n));
      if (a.status != Status::Ok) return a;
    }
  }
  if (sys_.n <= 0 || sys_.free.nr == 0) {
    factored_ = true;
    trivial_ = true;
    return ok();
  }
  trivial_ = false;

  support::StageClock times;
  Outcome out = ok();
  climb(0, out);
  times.lap("factorization");
  return out;
}

void MumpsSolver::climb(std::size_t first, Outcome& out) {
  for (std::size_t r = first; r < rungs_.size(); ++r) {
    Step s = rungs_[r]->factorize(out);
    if (s.kind == Step::Kind::Done) {
      rung_ = r;
      factored_ = true;
      const std::vector<std::string> notes = std::move(out.notes);
      out = ok();
      out.notes = notes;
      return;
    }
    if (s.kind == Step::Kind::Failed || r + 1 == rungs_.size()) return;
    if (!s.note.empty()) out.notes.push_back(s.note);
  }
}

Outcome MumpsSolver::solve(const YaleSystem& system, std::vector<cplx>& z) {
  support::StageClock times;
  const int n = system.n;
  z.assign(sz(std::max(n, 0)), cplx(0.0, 0.0));
  if (n <= 0) return {};
  if (!factored_ || n != sys_.n) return failed(Status::FactorizationFailed, 0, 0, sys_.symmetry.value);

  // the fixed unknowns and the right-hand side of the free ones
  const std::vector<cplx> b = reduced_load(sys_.free, system.rhs_m, z);
  if (!all_finite(system.rhs_m)) return failed(Status::FactorizationFailed, 10LL * n + 2, 0, sys_.symmetry.value);

  Outcome out = ok();
  if (trivial_) {
    times.lap("solution");
    const long long flag = solution_flag(sys_, z, system.rhs_m);
    if (flag != 0) set_failure(out, sys_, Status::FactorizationFailed, flag);
    return out;
  }
  for (;;) {
    const Step s = rungs_[rung_]->solve(b, system.rhs_m, z, out);
    if (s.kind == Step::Kind::Done) {
      times.lap("solution");
      out.strategy = strategy_name(rungs_[rung_]->strategy());
      return out;
    }
    if (s.kind == Step::Kind::Failed || rung_ + 1 == rungs_.size()) {
      times.lap("solution");
      return out;
    }
    // the next rung takes over: its factors, then its solution
    if (!s.note.empty()) out.notes.push_back(s.note);
    std::fill(z.begin(), z.end(), cplx(0.0, 0.0));
    reduced_load(sys_.free, system.rhs_m, z);
    climb(rung_ + 1, out);
    if (out.status != Status::Ok) return out;
  }
}

}  // namespace

std::unique_ptr<SparseSolver> make_solver(const SolverOptions& options) {
  if (process_count() > 1) {
    limit_blas_threads();
  } else {
    set_blas_threads(available_cores() / std::max(options.concurrent_factorizations, 1));
  }
  return std::make_unique<MumpsSolver>(options);
}

// The estimate follows the measured peak of whole comptest runs in double
// precision (the mixed-precision solve needs about a quarter less), the
// driver releasing the assembly pattern and the matrix once the solver has
// them: 23.3 KB per cell on 140 x 140 cells, 25.6 KB on 280 x 280 and
// 25.6 KB on 400 x 400, the factors of the nested dissection growing like the
// cells times the logarithm of their number. The estimate keeps about 5 % in
// hand.
double estimated_peak_bytes(long long cells) {
  const double c = static_cast<double>(cells);
  const double growth = cells > 19600 ? 1.0 + 0.055 * std::log2(c / 19600.0) : 1.0;
  const double one_process = 20.0e6 + 26.0e3 * growth * c;
  if (const int ranks = process_count(); ranks > 1) {
    // Several MPI processes (the figure of one of them): the factors and
    // their work space, nearly all of one process's memory, are split over
    // the ranks; rank 0, the busiest, also holds the system and the load,
    // 3 to 4.5 KB per cell more than the others (measured on 140 x 140 and
    // 280 x 280 cells, 2 and 3 ranks: rank 0 peaks at 296 and 233 MB, 1193
    // and 908 MB, against 434 and 1915 MB in one process).
    return one_process / ranks + 5.0e3 * c;
  }
  return one_process;
}

double estimated_machine_bytes(long long cells) {
  const int ranks = process_count();
  const int here = std::min(processes_on_this_machine(), ranks);
  if (ranks <= 1 || here <= 1) return estimated_peak_bytes(cells);
  // rank 0, and each other rank here with its share of the factors (no system)
  return estimated_peak_bytes(cells) + (here - 1) * (estimated_peak_bytes(cells) - 5.0e3 * static_cast<double>(cells));
}

Outcome solve_sparse(const YaleSystem& system, std::vector<cplx>& z, PrescribedUnknowns prescribed) {
  const std::unique_ptr<SparseSolver> s = make_solver();
  z.assign(sz(std::max(system.n, 0)), cplx(0.0, 0.0));
  Outcome out = s->analyse(system, prescribed);
  if (out.status != Outcome::Status::Ok) return out;
  out = s->factorize(system);
  if (out.status != Outcome::Status::Ok) return out;
  return s->solve(system, z);
}

}  // namespace solver
