#pragma once
// One rung of the strategy ladder (ladder.hpp): a way of factorizing and
// solving the reduced system, with the acceptance test of its solution. The
// solver walks the rungs in the ladder's order and knows nothing of what
// each one does: a rung whose factorization cannot be had, or whose solution
// its own test rejects, says so by its Step, and the next rung takes over.
//
// The rungs share the reduced system (reduced_system.hpp) and the MUMPS
// instances of both precisions (mumps_engine.hpp): the two double-precision
// rungs factorize in the same analysed instance, with and without pivoting.
#include <memory>
#include <string>
#include <vector>

#include "solver/ladder.hpp"
#include "solver/mumps_engine.hpp"
#include "solver/reduced_system.hpp"
#include "solver/sparse_solver.hpp"

namespace solver {

class Rung {
 public:
  virtual ~Rung() = default;

  virtual Strategy strategy() const = 0;

  // The analysis of the pattern (job 1) in this rung's precision, a new
  // instance; the solver analyses in the precision of its first rung, and a
  // later rung of another precision analyses when it first factorizes.
  // Returns INFOG(1).
  virtual MUMPS_INT analyse() = 0;

  // Factors of the reduced system's values, the other precision's released
  // first (one set of factors at a time). A step that does not end Done
  // leaves in `out` the failure it would be as the last rung.
  virtual Step factorize(Outcome& out) = 0;

  // With the factors of the last factorize(): the solution of the reduced
  // load b into z (global numbering; the prescribed unknowns are already
  // there), and this rung's acceptance test of it (`load` is the whole
  // right-hand side of the system). A step that does not end Done leaves in
  // `out` the failure it would be as the last rung.
  virtual Step solve(const std::vector<cplx>& b, const std::vector<cplx>& load, std::vector<cplx>& z,
                     Outcome& out) = 0;
};

// The rung of strategy s, working on `system` in `engines`; both outlive it.
std::unique_ptr<Rung> make_rung(Strategy s, ReducedSystem& system, Engines& engines);

// The rungs, one file each.
std::unique_ptr<Rung> make_single_precision_rung(ReducedSystem& system, Engines& engines);
std::unique_ptr<Rung> make_pivot_free_rung(ReducedSystem& system, Engines& engines);
std::unique_ptr<Rung> make_pivoting_rung(ReducedSystem& system, Engines& engines);

// ---------------------------------------------------------------------------
// What the rungs share.

// Sets the failure into out (its notes kept).
void set_failure(Outcome& out, const ReducedSystem& system, Outcome::Status status, long long flag,
                 long long storage = 0);

// The analysis of the pattern in double precision (both double-precision
// rungs factorize in that instance). Returns INFOG(1).
MUMPS_INT analyse_in_double_precision(ReducedSystem& system, Engines& engines);

// Before a double-precision factorization: the single-precision factors
// released, and the instance analysed when it is not yet; false (with the
// failure in out) when that analysis fails.
bool ready_in_double_precision(ReducedSystem& system, Engines& engines, Outcome& out);

// The failure of a factorization that was not clean (mumps_engine.hpp): the
// library's error, or the first null pivot met, named by its global unknown
// (8n + k).
template <class Struc>
void set_factorization_failure(Outcome& out, const ReducedSystem& system, const Mumps<Struc>& m) {
  if (m.infog(1) < 0) {
    set_failure(out, system, Outcome::Status::FactorizationFailed, m.infog(1), storage_figure(m));
    return;
  }
  // null pivots: the system is singular (the first one listed, in the
  // reduced numbering of the library)
  const Struc& id = m.id();
  const MUMPS_INT k = id.pivnul_list != nullptr ? id.pivnul_list[0] : 0;
  const FreeUnknowns& fr = system.free;
  const int g = (k >= 1 && k <= fr.nr) ? fr.global_of[static_cast<std::size_t>(k - 1)] + 1 : 0;
  set_failure(out, system, Outcome::Status::FactorizationFailed, 8LL * system.n + g);
}

// The test every solution must pass before it is returned, whatever the
// rung: 0 when z may be returned, else the failure flag, 10n + 2 for a value
// that is not a finite number, 10n + 3 for a solution dominated by a
// (numerically) null mode.
long long solution_flag(const ReducedSystem& system, const std::vector<cplx>& z, const std::vector<cplx>& load);

// The failure of a solution a rung's acceptance test rejects, as the last
// rung: the flag of solution_flag, else 10n + 4.
void set_rejection(Outcome& out, const ReducedSystem& system, const std::vector<cplx>& z,
                   const std::vector<cplx>& load);

// The solution x of the free unknowns into z (global numbering).
void place(const ReducedSystem& system, const std::vector<cplx>& x, std::vector<cplx>& z);

// The figures of the factors, as a note when stage times are asked for
// (ROCKFEM_STAGE_TIMES).
void report_factors(Outcome& out, const ReducedSystem& system, const char* precision, const char* pivoting,
                    double flops, long long entries, int megabytes);

template <class Struc>
void report_factors(Outcome& out, const ReducedSystem& system, const char* precision, const char* pivoting,
                    const Mumps<Struc>& m) {
  report_factors(out, system, precision, pivoting, m.id().rinfog[2], mumps_count(m.infog(29)), m.infog(22));
}

}  // namespace solver
