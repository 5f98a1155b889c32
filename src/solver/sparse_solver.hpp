#pragma once
// The sparse direct solver of the assembled complex system, behind one
// object: analyse the pattern once, then factorize and solve the values of
// each frequency. The backend (the library and its build) is chosen inside
// solver/ and nowhere else; this header names no library.
#include <complex>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "support/yale_system.hpp"

namespace solver {

using cplx = std::complex<double>;
using YaleSystem = support::YaleSystem;

// The unknowns held at a prescribed value: their numbers (1-based,
// increasing, each once). The value of prescribed unknown i is
// rhs_m(i) / a(i, i): its row holds the condition (any other value of that
// row is not read), and the values of its column in the other rows move to
// their right-hand side.
using PrescribedUnknowns = std::span<const std::int32_t>;

struct Outcome {
  enum class Status { Ok, OrderingFailed, FactorizationFailed };
  Status status = Status::Ok;
  long long flag = 0;     // library error code (0 on success)
  long long storage = 0;  // storage figure reported on failure ("ESP="), 0 if none
  bool symmetric = false; // the symmetric (LDL^T) factorization is used
  // What the solver has to say beside the result, one line each (a fallback
  // to another strategy, stage figures): the caller writes them on the
  // error stream. Never part of the trace.
  std::vector<std::string> notes;
  // The strategy whose solution solve() returned ("single", "double" or
  // "pivoting", ladder.hpp); empty otherwise.
  std::string strategy;
  bool out_of_memory = false;  // the library could not allocate its work space
};

class SparseSolver {
 public:
  virtual ~SparseSolver() = default;

  // Once per pattern: the elimination of the prescribed unknowns (kept for
  // every later factorization), the symmetry decision, the fill-reducing
  // ordering and the symbolic analysis, from a system whose values are
  // representative (the first frequency). OrderingFailed or
  // FactorizationFailed (an empty row, a row without a non-zero value, a
  // prescribed unknown with a zero diagonal) on failure; std::invalid_argument
  // when `prescribed` is not increasing within 1..n.
  virtual Outcome analyse(const YaleSystem& system, PrescribedUnknowns prescribed = {}) = 0;

  // Per frequency: the numerical factorization of `system`, which has the
  // pattern analysed, with the prescribed unknowns of the analysis. A system
  // whose non-zero entries or symmetry differ from the analysed one is
  // analysed again first (the results stay exact). The
  // solver keeps what it needs of the analysed matrix: a system whose matrix
  // has been released since (ia, ja and avec empty, n and rhs_m kept) is
  // factorized with the values taken at the analysis.
  virtual Outcome factorize(const YaleSystem& system) = 0;

  // The solution of system.avec * z = system.rhs_m with the factors of the
  // last factorize() (only n and rhs_m of `system` are read); z in the
  // global numbering. Never Ok with a non-finite
  // entry in z.
  virtual Outcome solve(const YaleSystem& system, std::vector<cplx>& z) = 0;

  // Gives up the factors of the last factorize() (and their memory, for the
  // next factorization of this or another solver of the process); the
  // analysis is kept. A solve() before the next factorize() fails.
  virtual void release_factors() {}
};

// What the solver may know of the system besides its values.
struct SolverOptions {
  // The fill-reducing pivot order of the unknowns left after the prescribed
  // ones, given by whoever knows where the system comes from: for a system
  // of n unknowns whose remaining unknowns are global_of (0-based,
  // increasing), the position (1-based) of each in the order; empty (or no
  // function) for the library's own approximate minimum degree.
  std::function<std::vector<int>(int n, const std::vector<int>& global_of)> pivot_order;
  bool mixed_precision = false;  // factorize in single precision, refine in double
  // Factorizations the caller runs at once (a sweep's workers): the BLAS
  // threads of each are the machine's cores shared among them (one each for
  // two on two cores; both cores for a run of one frequency). In a run of
  // several MPI processes each keeps one thread.
  int concurrent_factorizations = 1;
};

// The integer slots the solver library is given per cell of a grid of
// `cells` cells (about 400: the factors' index lists and the work space of
// the analysis); it indexes them with 32-bit integers, so a grid whose slots
// exceed INT_MAX cannot be solved.
inline long long integer_slots(long long cells) { return 400LL * cells; }

// The solver of this build.
std::unique_ptr<SparseSolver> make_solver(const SolverOptions& options = {});

// Whether the solver of this build may be used from forked processes (two
// frequencies factorized at once); not in a distributed build.
bool concurrent_factorizations_allowed();

// Peak memory of one process of a whole run on a grid of `cells` cells, in
// bytes: what the grid check of the driver compares with the memory available.
double estimated_peak_bytes(long long cells);

// The same for all the processes of the run on this machine together (in
// the MPI build, rank 0 and the other ranks that share its memory).
double estimated_machine_bytes(long long cells);

// Analyse, factorize and solve one system.
Outcome solve_sparse(const YaleSystem& system, std::vector<cplx>& z, PrescribedUnknowns prescribed = {});

}  // namespace solver
