#pragma once
// The system the factorization sees, once the prescribed unknowns are taken
// out: which unknowns remain (the reduction), whether the remaining matrix is
// complex symmetric, the pivot order, and the entries handed to MUMPS. What
// the solution needs of the caller's matrix besides the factors is kept
// here, so the caller may release its matrix once it is handed over.
//
// Reduction. The caller names the prescribed (fixed) unknowns; the row of
// each holds its condition on its diagonal: z_i = rhs_i / a_ii directly, and
// its column moves to the right-hand side of the other rows.
//
// Symmetry. The remaining matrix is compared entry against mirror entry,
// exactly. Complex symmetric: L D L^T factorization (MUMPS SYM=2, upper
// triangle handed over), about half the work and memory of L U; otherwise
// L U (SYM=0, every entry).
#include <cmumps_c.h>
#include <zmumps_c.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "solver/dense_vectors.hpp"
#include "solver/sparse_solver.hpp"
#include "support/large_allocator.hpp"

namespace solver {

// The free (not fixed) unknowns of the system, and what the solution needs
// of the fixed ones.
struct FreeUnknowns {
  int nr = 0;
  std::vector<int> reduced_of;  // global unknown (0-based) -> reduced number (1-based), 0 if fixed
  std::vector<int> global_of;   // reduced number - 1 -> global unknown (0-based), increasing
  std::vector<int> fixed;       // the fixed unknowns (global, 0-based), increasing
  std::vector<cplx> fixed_diagonal;
  // the non-zero values of the free rows in the columns of fixed unknowns,
  // row after row in the stored order: reduced row r holds
  // [coupling_start[r], coupling_start[r+1])
  std::vector<std::int64_t> coupling_start;
  std::vector<int> coupling_column;  // global, 0-based
  std::vector<cplx> coupling_value;
  double norm_a = 0.0;  // max row sum of |re| + |im| over the whole matrix
  // the non-zero entries between free unknowns, and those on and above the diagonal
  std::int64_t free_entries = 0, free_upper_entries = 0;
  bool singular = false;
  long long flag = 0;
};

// Sorts the unknowns into the prescribed (fixed) ones (prescribed[i] != 0,
// 0-based) and the free ones. An empty row (flag n + k), a row without any
// non-zero value or a prescribed unknown with a zero diagonal (8n + k) makes
// the system singular.
FreeUnknowns reduce(const YaleSystem& s, const std::vector<char>& prescribed);

// The fixed unknowns into z, and the right-hand side of the free ones.
std::vector<cplx> reduced_load(const FreeUnknowns& fr, const std::vector<cplx>& rhs, std::vector<cplx>& z);

struct Symmetry {
  bool structure = true;  // every stored entry has a stored mirror entry
  bool value = true;      // every entry equals its mirror entry exactly (absent = 0)
  bool operator==(const Symmetry&) const = default;
};

// The symmetry of the remaining matrix (entries between free unknowns).
Symmetry check_symmetry(const YaleSystem& s, const FreeUnknowns& fr);

// The pivot order of the remaining unknowns (1-based positions, as MUMPS
// reads PERM_IN), from the caller's ordering; empty for the library's own
// minimum-degree ordering.
std::vector<MUMPS_INT> pivot_order(const SolverOptions& options, int n, const FreeUnknowns& fr);

// The entries handed to MUMPS: the upper triangle of the remaining matrix
// when it is symmetric, else all its entries; non-zero values only.
struct Triplets {
  support::LargeVector<MUMPS_INT> irn, jcn;  // 1-based reduced numbers
  support::LargeVector<ZMUMPS_COMPLEX> a;
  bool upper_only = false;
  double norm = 0.0;  // max row sum of |re| + |im| of the remaining matrix (both triangles)
  std::size_t size() const { return a.size(); }
};

Triplets mumps_entries(const YaleSystem& s, const FreeUnknowns& fr, bool upper_only);

// Takes the values of `s` into t when its non-zero entries sit where t's do;
// false otherwise (t's values are then partly overwritten).
bool update_values(const YaleSystem& s, const FreeUnknowns& fr, Triplets& t);

// r = b - A x for every column (or, given `active`, for the columns it
// marks, the others left as they are), in one pass over the entries; omega
// gets the backward error ||r|| / (||A|| ||x|| + ||b||) of each.
void residuals(const Triplets& t, const Columns& b, const Columns& x, Columns& r, std::vector<double>& omega,
               const std::vector<char>& active = {});

// Everything the rungs of the ladder factorize and solve: the analysed
// system of n unknowns reduced to its free ones.
struct ReducedSystem {
  int n = -1;                    // unknowns of the analysed system; -1 before any analysis
  FreeUnknowns free;
  Symmetry symmetry;
  std::vector<MUMPS_INT> order;  // the pivot order (empty: the library's own)
  Triplets entries;
};

}  // namespace solver
