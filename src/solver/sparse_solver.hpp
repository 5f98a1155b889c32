#pragma once
// The sparse direct solver of the assembled complex system, behind one
// object: analyse the pattern once, then factorize and solve the values of
// each frequency. The backend (the library and its build) is chosen inside
// solver/ and nowhere else; this header names no library.
#include <complex>
#include <memory>
#include <vector>

#include "fem/yale.hpp"

namespace solver {

using cplx = std::complex<double>;

struct Outcome {
  enum class Status { Ok, OrderingFailed, FactorizationFailed };
  Status status = Status::Ok;
  long long flag = 0;     // library error code (0 on success)
  long long storage = 0;  // storage figure reported on failure ("ESP="), 0 if none
  bool symmetric = false; // the symmetric (LDL^T) factorization is used
  bool out_of_memory = false;  // the library could not allocate its work space
};

class SparseSolver {
 public:
  virtual ~SparseSolver() = default;

  // Once per pattern: the elimination of the fixed unknowns, the symmetry
  // decision, the fill-reducing ordering and the symbolic analysis, from a
  // system whose values are representative (the first frequency).
  // OrderingFailed or FactorizationFailed (a singular fixed row) on failure.
  virtual Outcome analyse(const fem::YaleSystem& system) = 0;

  // Per frequency: the numerical factorization of `system`, which has the
  // pattern analysed. A system whose fixed rows or symmetry differ from the
  // analysed one is analysed again first (the results stay exact). The
  // solver keeps what it needs of the analysed matrix: a system whose matrix
  // has been released since (ia, ja and avec empty, n and rhs_m kept) is
  // factorized with the values taken at the analysis.
  virtual Outcome factorize(const fem::YaleSystem& system) = 0;

  // The solution of system.avec * z = system.rhs_m with the factors of the
  // last factorize() (only n and rhs_m of `system` are read); z in the
  // global numbering. Never Ok with a non-finite
  // entry in z.
  virtual Outcome solve(const fem::YaleSystem& system, std::vector<cplx>& z) = 0;
};

// What the solver may know of the system besides its values.
struct SolverOptions {
  int nx = 0;  // cells of the structured grid the unknowns are numbered on
  int ny = 0;  // (0: unknown, e.g. a system that does not come from the grid)
  bool mixed_precision = false;  // factorize in single precision, refine in double
};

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
Outcome solve_sparse(const fem::YaleSystem& system, std::vector<cplx>& z);

}  // namespace solver
