// Sparse direct solve of the assembled complex system with MUMPS, in the
// pivot order the caller gives. The calls into the library live in this file
// and in mumps_instance.hpp. The analysis (steps 1 to 3 and the symbolic phase of 4)
// is done once per pattern; each frequency factorizes and solves in the same
// MUMPS instance.
//
// 1. Reduction. The caller names the prescribed (fixed) unknowns; the row of
//    each holds its condition on its diagonal: z_i = rhs_i / a_ii directly,
//    and its column moves to the right-hand side of the other rows. What the
//    solution needs of the matrix besides the factors (the fixed diagonals,
//    the columns of the fixed unknowns, the entries of the remaining matrix)
//    is kept here, so the caller may release its matrix once it is handed
//    over.
// 2. Symmetry. The remaining matrix is compared entry against mirror entry,
//    exactly. Complex symmetric: L D L^T factorization (MUMPS SYM=2, upper
//    triangle handed over), about half the work and memory of L U; otherwise
//    L U (SYM=0, every entry).
// 3. Ordering. The caller's pivot order (SolverOptions::pivot_order; for a
//    system of the grid, nested dissection along grid lines), handed to
//    MUMPS as a given pivot order; without one, the library's approximate
//    minimum degree.
// 4. Analysis, factorization, solution: the strategy ladder (ladder.hpp),
//    single precision with refinement when mixed precision is asked for,
//    then double precision without pivoting, then with threshold pivoting;
//    each rung's acceptance test below. Null pivots are detected; a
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
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "solver/blas_threads.hpp"
#include "solver/dense_vectors.hpp"
#include "solver/ladder.hpp"
#include "solver/mpi_session.hpp"
#include "solver/mumps_call.hpp"
#include "solver/mumps_instance.hpp"
#include "solver/refinement.hpp"
#include "solver/singularity_probe.hpp"
#include "solver/workspace.hpp"
#include "support/large_allocator.hpp"
#include "support/stage_clock.hpp"

namespace solver {
namespace {

using cplx = std::complex<double>;
using Status = Outcome::Status;

// A pivot whose row and column fall below this fraction of the norm of the
// (scaled) matrix counts as null. The rounding left in the pivot of an exactly
// singular symmetric system measured 1e-14 to 1e-13 of the norm on grids of a
// few thousand unknowns. The weakest physical control of these systems,
// friction against the fluid modes that store no elastic energy (omega h^2 f
// against the fluid modulus m), is about 1e-5 of it for the example samples at
// 10 Hz and stays above 1e-10 down to 1 Hz on the finest grid; such a system
// is taken for singular only when that ratio falls below about 1e-12.
constexpr double kNullPivotThreshold = 1e-13;

// Backward error ||b - A x|| / (||A|| ||x|| + ||b||) (infinity norms) that a
// solution from factors without pivoting must not exceed. A stable
// factorization leaves a few units of rounding (1e-17 to 1e-16 measured on
// the element systems); beyond this bound the pivots have grown, and the
// factorization with pivoting takes over.
constexpr double kPivotFreeBackwardError = 1e-14;

inline std::size_t sz(std::int64_t i) { return static_cast<std::size_t>(i); }

// ---------------------------------------------------------------------------
// 1. Reduction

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
  bool singular = false;
  long long flag = 0;
};

struct Rows {
  const YaleSystem& s;
  std::int64_t begin(int i) const { return static_cast<std::int64_t>(s.ia[sz(i)]) - 1; }
  std::int64_t end(int i) const { return static_cast<std::int64_t>(s.ia[sz(i) + 1]) - 1; }
  int col(std::int64_t p) const { return s.ja[sz(p)] - 1; }
  const cplx& val(std::int64_t p) const { return s.avec[sz(p)]; }
};

// Sorts the unknowns into the prescribed (fixed) ones and the free ones. An
// empty row, a row without any non-zero value or a prescribed unknown with a
// zero diagonal makes the system singular.
FreeUnknowns reduce(const YaleSystem& s, const std::vector<char>& prescribed) {
  const Rows rows{s};
  const int n = s.n;
  const cplx zero(0.0, 0.0);
  FreeUnknowns fr;
  fr.reduced_of.assign(sz(n), 0);
  for (int i = 0; i < n; ++i) {
    if (rows.begin(i) == rows.end(i)) {
      fr.singular = true;
      fr.flag = static_cast<long long>(n) + (i + 1);
      return fr;
    }
    cplx diag = zero;
    bool nonzero = false;
    double row_sum = 0.0;
    for (std::int64_t p = rows.begin(i); p < rows.end(i); ++p) {
      const cplx& a = rows.val(p);
      row_sum += abs1(a);
      if (rows.col(p) == i) diag = a;
      if (a != zero) nonzero = true;
    }
    fr.norm_a = std::max(fr.norm_a, row_sum);
    const bool fixed = prescribed[sz(i)] != 0;
    if (fixed ? diag == zero : !nonzero) {
      fr.singular = true;
      fr.flag = 8LL * n + (i + 1);
      return fr;
    }
    if (fixed) {
      fr.fixed.push_back(i);
      fr.fixed_diagonal.push_back(diag);
    } else {
      fr.global_of.push_back(i);
      fr.reduced_of[sz(i)] = static_cast<int>(fr.global_of.size());
    }
  }
  fr.nr = static_cast<int>(fr.global_of.size());

  // the columns of the fixed unknowns, to move to the right-hand side
  fr.coupling_start.assign(sz(fr.nr) + 1, 0);
  for (int r = 0; r < fr.nr; ++r) {
    const int i = fr.global_of[sz(r)];
    for (std::int64_t p = rows.begin(i); p < rows.end(i); ++p) {
      const int c = rows.col(p);
      if (fr.reduced_of[sz(c)] == 0 && rows.val(p) != zero) {
        fr.coupling_column.push_back(c);
        fr.coupling_value.push_back(rows.val(p));
      }
    }
    fr.coupling_start[sz(r) + 1] = static_cast<std::int64_t>(fr.coupling_column.size());
  }
  return fr;
}

// The fixed unknowns into z, and the right-hand side of the free ones.
std::vector<cplx> reduced_load(const FreeUnknowns& fr, const std::vector<cplx>& rhs, std::vector<cplx>& z) {
  for (std::size_t f = 0; f < fr.fixed.size(); ++f) {
    z[sz(fr.fixed[f])] = rhs[sz(fr.fixed[f])] / fr.fixed_diagonal[f];
  }
  std::vector<cplx> b(sz(fr.nr));
  for (int r = 0; r < fr.nr; ++r) {
    cplx v = rhs[sz(fr.global_of[sz(r)])];
    for (std::int64_t q = fr.coupling_start[sz(r)]; q < fr.coupling_start[sz(r) + 1]; ++q) {
      v -= fr.coupling_value[sz(q)] * z[sz(fr.coupling_column[sz(q)])];
    }
    b[sz(r)] = v;
  }
  return b;
}

// ---------------------------------------------------------------------------
// 2. Symmetry of the remaining matrix (entries between free unknowns)

struct Symmetry {
  bool structure = true;  // every stored entry has a stored mirror entry
  bool value = true;      // every entry equals its mirror entry exactly (absent = 0)
  bool operator==(const Symmetry&) const = default;
};

// One pass over the entries: the rows are visited in increasing order, so the
// mirrors (c, i) of the entries (i, c) right of the diagonal come, in each
// row c, in increasing order of i; one cursor per row walks them.
Symmetry check_symmetry(const YaleSystem& s, const FreeUnknowns& fr) {
  const Rows rows{s};
  const cplx zero(0.0, 0.0);
  Symmetry sym;
  auto unmatched = [&](const cplx& v) {
    sym.structure = false;
    if (v != zero) sym.value = false;
  };
  std::vector<std::int64_t> next(sz(s.n), 0);
  for (int i : fr.global_of) next[sz(i)] = rows.begin(i);
  // passes the entries of row c left of column `upto` that no mirror matched
  auto skip_to = [&](int c, int upto) {
    std::int64_t& q = next[sz(c)];
    for (; q < rows.end(c) && rows.col(q) < upto; ++q) {
      if (fr.reduced_of[sz(rows.col(q))] != 0) unmatched(rows.val(q));
    }
  };
  for (int i : fr.global_of) {
    for (std::int64_t p = rows.begin(i); p < rows.end(i); ++p) {
      const int c = rows.col(p);
      if (c <= i || fr.reduced_of[sz(c)] == 0) continue;
      skip_to(c, i);
      std::int64_t& q = next[sz(c)];
      if (q < rows.end(c) && rows.col(q) == i) {
        if (rows.val(q) != rows.val(p)) sym.value = false;
        ++q;
      } else {
        unmatched(rows.val(p));
      }
    }
    if (!sym.structure && !sym.value) return sym;
  }
  for (int c : fr.global_of) skip_to(c, c);
  return sym;
}

// ---------------------------------------------------------------------------
// 3. Ordering

// The pivot order of the remaining unknowns (1-based positions, as MUMPS
// reads PERM_IN), from the caller's ordering; empty for the library's own
// minimum-degree ordering.
std::vector<MUMPS_INT> pivot_order(const SolverOptions& options, int n, const FreeUnknowns& fr) {
  static_assert(std::is_same_v<MUMPS_INT, int>);
  if (!options.pivot_order) return {};
  std::vector<MUMPS_INT> order = options.pivot_order(n, fr.global_of);
  if (order.size() != fr.global_of.size()) return {};
  return order;
}

// ---------------------------------------------------------------------------
// 4. The entries handed to MUMPS: the upper triangle of the remaining matrix
// when it is symmetric, else all its entries; non-zero values only.

struct Triplets {
  support::LargeVector<MUMPS_INT> irn, jcn;  // 1-based reduced numbers
  support::LargeVector<ZMUMPS_COMPLEX> a;
  bool upper_only = false;
  double norm = 0.0;  // max row sum of |re| + |im| of the remaining matrix (both triangles)
  std::size_t size() const { return a.size(); }
};

// Calls f(row, column, value) for every entry handed over, in order (rows
// and columns 1-based, reduced), and returns the norm of the remaining matrix.
template <class F>
double for_each_entry(const YaleSystem& s, const FreeUnknowns& fr, bool upper_only, F&& f) {
  const Rows rows{s};
  const cplx zero(0.0, 0.0);
  double norm = 0.0;
  for (int r = 0; r < fr.nr; ++r) {
    const int i = fr.global_of[sz(r)];
    double row_sum = 0.0;
    for (std::int64_t p = rows.begin(i); p < rows.end(i); ++p) {
      const int c = fr.reduced_of[sz(rows.col(p))];
      const cplx& v = rows.val(p);
      if (c == 0 || v == zero) continue;
      row_sum += abs1(v);
      if (upper_only && c < r + 1) continue;
      f(r + 1, c, v);
    }
    norm = std::max(norm, row_sum);
  }
  return norm;
}

Triplets mumps_entries(const YaleSystem& s, const FreeUnknowns& fr, bool upper_only) {
  std::size_t count = 0;
  for_each_entry(s, fr, upper_only, [&](int, int, const cplx&) { ++count; });
  Triplets t;
  t.upper_only = upper_only;
  t.irn.resize(count);
  t.jcn.resize(count);
  t.a.resize(count);
  std::size_t k = 0;
  t.norm = for_each_entry(s, fr, upper_only, [&](int r, int c, const cplx& v) {
    t.irn[k] = r;
    t.jcn[k] = c;
    t.a[k] = ZMUMPS_COMPLEX{v.real(), v.imag()};
    ++k;
  });
  return t;
}

// Takes the values of `s` into t when its non-zero entries sit where t's do;
// false otherwise (t's values are then partly overwritten).
bool update_values(const YaleSystem& s, const FreeUnknowns& fr, Triplets& t) {
  std::size_t k = 0;
  bool same = true;
  const double norm = for_each_entry(s, fr, t.upper_only, [&](int r, int c, const cplx& v) {
    if (!same || k >= t.size() || t.irn[k] != r || t.jcn[k] != c) {
      same = false;
      return;
    }
    t.a[k++] = ZMUMPS_COMPLEX{v.real(), v.imag()};
  });
  if (!same || k != t.size()) return false;
  t.norm = norm;
  return true;
}


// r = b - A x for every column, in one pass over the entries; omega gets the
// backward error ||r|| / (||A|| ||x|| + ||b||) of each column.
void residuals(const Triplets& t, const Columns& b, const Columns& x, Columns& r, std::vector<double>& omega) {
  const std::size_t columns = b.size();
  r = b;
  for (std::size_t k = 0; k < t.size(); ++k) {
    const std::size_t i = sz(t.irn[k] - 1), j = sz(t.jcn[k] - 1);
    const cplx a(t.a[k].r, t.a[k].i);
    for (std::size_t c = 0; c < columns; ++c) {
      r[c][i] -= a * x[c][j];
      if (t.upper_only && i != j) r[c][j] -= a * x[c][i];
    }
  }
  omega.resize(columns);
  for (std::size_t c = 0; c < columns; ++c) {
    const double scale = t.norm * norm_inf(x[c]) + norm_inf(b[c]);
    omega[c] = scale > 0.0 ? norm_inf(r[c]) / scale : 0.0;
  }
}


// ---------------------------------------------------------------------------
// 5. MUMPS

template <class Struc>
struct Engine {
  using Complex = typename Precision<Struc>::Complex;
  using Real = typename Precision<Struc>::Real;
  Workspace<Complex> workspace;  // declared before mumps: outlives the instance that works in it
  std::unique_ptr<Mumps<Struc>> mumps;
  std::vector<Complex> values;  // single precision only
  Real threshold = 0;           // the library's default relative pivot threshold, CNTL(1)
  MUMPS_INT scaling = 0;        // and scaling option, ICNTL(8)
  MUMPS_INT relaxation = 0;     // percentage of room for delayed pivots, ICNTL(14)

  void reset() {
    mumps.reset();
    workspace.unmap();
    values = {};
  }
  // the values of t rounded to this precision
  Complex* rounded(const Triplets& t) {
    values.resize(t.size());
    for (std::size_t k = 0; k < t.size(); ++k) {
      values[k] = Complex{static_cast<Real>(t.a[k].r), static_cast<Real>(t.a[k].i)};
    }
    return values.data();
  }
};

// Creates the instance and runs the analysis (job 1) of the pattern of t,
// with the values a, in the pivot order perm (empty: the library's
// approximate minimum degree). Returns INFOG(1).
template <class Struc>
MUMPS_INT analyse_pattern(Engine<Struc>& e, bool symmetric, int nr, Triplets& t,
                          typename Precision<Struc>::Complex* a, std::vector<MUMPS_INT>& perm) {
  e.mumps.reset();
  e.mumps = std::make_unique<Mumps<Struc>>(symmetric ? 2 : 0);
  Mumps<Struc>& m = *e.mumps;
  if (m.infog(1) < 0) return m.infog(1);
  e.threshold = m.cntl(1);
  e.scaling = m.icntl(8);
  e.relaxation = m.icntl(14);
  m.icntl(1) = -1;  // quiet: the standard output is the program trace
  m.icntl(2) = -1;
  m.icntl(3) = -1;
  m.icntl(4) = 0;
  m.icntl(5) = 0;   // assembled matrix,
  m.icntl(18) = 0;  // centralized on the host
  m.icntl(20) = 0;  // dense right-hand side,
  m.icntl(21) = 0;  // centralized solution
  m.icntl(7) = perm.empty() ? 0 : 1;  // the given pivot order, else approximate minimum degree
  m.icntl(24) = 1;  // detect null pivots (INFOG(28))
  m.cntl(3) = static_cast<typename Precision<Struc>::Real>(kNullPivotThreshold);

  Struc& id = m.id();
  id.n = nr;
  id.nnz = static_cast<MUMPS_INT8>(t.size());
  id.nz = t.size() <= static_cast<std::size_t>(INT_MAX) ? static_cast<MUMPS_INT>(t.size()) : 0;
  id.irn = t.irn.data();
  id.jcn = t.jcn.data();
  id.a = a;
  id.perm_in = perm.empty() ? nullptr : perm.data();
  return m.run(1);
}

enum class Pivoting { None, Threshold };

// Numerical factorization (job 2) of the values a, with or without threshold
// pivoting and scaling. The work space is the size the analysis estimated
// (INFO(8)); without pivoting no pivot is delayed, and the room the estimate
// keeps for delayed pivots (ICNTL(14) percent) is left out. A work space
// found too small is enlarged and the factorization repeated. Returns
// INFOG(1).
template <class Struc>
MUMPS_INT factorize_values(Engine<Struc>& e, typename Precision<Struc>::Complex* a, Pivoting pivoting) {
  Mumps<Struc>& m = *e.mumps;
  Struc& id = m.id();
  id.a = a;
  m.cntl(1) = pivoting == Pivoting::None ? 0 : e.threshold;
  m.icntl(8) = pivoting == Pivoting::None ? 0 : e.scaling;
  long long size = mumps_count(id.info[7]);
  if (pivoting == Pivoting::None) size = size * 100 / (100 + std::max<MUMPS_INT>(e.relaxation, 0)) + 1024;
  MUMPS_INT info = 0;
  for (int attempt = 0;; ++attempt) {
    if (e.workspace.map(size)) {
      id.wk_user = e.workspace.data();
      id.lwk_user = static_cast<MUMPS_INT>(e.workspace.entries());
    } else {
      id.wk_user = nullptr;
      id.lwk_user = 0;
    }
    info = m.run(2);
    if ((info != -8 && info != -9) || attempt == 3) break;
    size = std::max(2 * size, size + mumps_count(m.infog(2)));
    m.icntl(14) *= 2;  // when MUMPS allocates the work space itself
  }
  e.workspace.settle();
  return info;
}

// The factorization succeeded and met no null pivot.
template <class Struc>
bool clean(const Mumps<Struc>& m) {
  return m.infog(1) >= 0 && m.infog(28) == 0;
}

// x = A^-1 b for every column of b with the factors (job 3): double
// precision, or single precision with each column scaled to unit norm before
// it is rounded, so that a small residual neither underflows nor loses
// digits. Returns INFOG(1).
template <class Struc>
MUMPS_INT solve_with(Engine<Struc>& e, const Columns& b, Columns& x) {
  using Complex = typename Precision<Struc>::Complex;
  using Real = typename Precision<Struc>::Real;
  constexpr bool rounded = std::is_same_v<Real, float>;
  const std::size_t n = b.empty() ? 0 : b[0].size();
  std::vector<double> scale(b.size(), 1.0);
  std::vector<Complex> w(n * b.size());
  for (std::size_t c = 0; c < b.size(); ++c) {
    if (rounded) scale[c] = norm_inf(b[c]) > 0.0 ? norm_inf(b[c]) : 1.0;
    for (std::size_t i = 0; i < n; ++i) {
      const cplx v = b[c][i] / scale[c];
      w[c * n + i] = Complex{static_cast<Real>(v.real()), static_cast<Real>(v.imag())};
    }
  }
  Struc& id = e.mumps->id();
  id.rhs = w.data();
  id.nrhs = static_cast<MUMPS_INT>(b.size());
  id.lrhs = static_cast<MUMPS_INT>(n);
  const MUMPS_INT info = e.mumps->run(3);
  id.rhs = nullptr;
  x.resize(b.size());
  for (std::size_t c = 0; c < b.size(); ++c) {
    x[c].resize(n);
    for (std::size_t i = 0; i < n; ++i) x[c][i] = scale[c] * cplx(w[c * n + i].r, w[c * n + i].i);
  }
  return info;
}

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
  explicit MumpsSolver(const SolverOptions& options)
      : options_(options), ladder_(strategy_ladder(options.mixed_precision, std::getenv(kStrategyVariable))) {}
  Outcome analyse(const YaleSystem& system, PrescribedUnknowns prescribed) override;
  Outcome factorize(const YaleSystem& system) override;
  Outcome solve(const YaleSystem& system, std::vector<cplx>& z) override;

 private:
  Outcome ok() const {
    Outcome out;
    out.symmetric = sym_.value;
    return out;
  }
  // Sets the failure into out (its notes kept).
  void fail(Outcome& out, Status status, long long flag, long long storage = 0) const {
    out.status = status;
    out.flag = flag;
    out.storage = storage;
    out.symmetric = sym_.value;
    out.out_of_memory = flag == -13;  // INFO(1) = -13: an allocation failed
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

  // The rungs of the ladder: the factorization of rung `s`, and the
  // solution with its factors and the acceptance test of that rung. A step
  // that does not end Done leaves in `out` the failure it would be as the
  // last rung.
  Step factorize_rung(Strategy s, Outcome& out);
  Step solve_rung(Strategy s, const std::vector<cplx>& b, const YaleSystem& system, std::vector<cplx>& z,
                  Outcome& out);
  // Factorizes with the rungs from `first` on until one succeeds; rung_
  // names it. out: ok, or the failure.
  void climb(std::size_t first, Outcome& out);

  template <class Struc>
  void factor_failure(const Mumps<Struc>& m, Outcome& out) const;
  // 0 when z may be returned, else the failure flag (10n + 2 or 10n + 3).
  long long check_solution(const std::vector<cplx>& z, const std::vector<cplx>& rhs) const;
  void report(Outcome& out, const char* precision, const char* pivoting, double flops, long long entries,
              int megabytes) const;

  SolverOptions options_;
  std::vector<Strategy> ladder_;
  int n_ = -1;  // unknowns of the analysed system; -1 before any analysis
  std::vector<char> prescribed_;  // per unknown of the analysed system (0-based): prescribed
  FreeUnknowns fr_;
  Symmetry sym_;
  std::vector<MUMPS_INT> perm_in_;
  Triplets t_;
  Engine<CMUMPS_STRUC_C> single_;
  Engine<ZMUMPS_STRUC_C> double_;
  bool factored_ = false;  // the last factorize() left factors (or a system without free unknowns)
  bool trivial_ = false;   // no free unknown
  std::size_t rung_ = 0;   // the rung whose factors the last factorize() left
};

Outcome MumpsSolver::analyse(const YaleSystem& system, PrescribedUnknowns prescribed) {
  support::StageClock times;
  single_.reset();
  double_.reset();
  factored_ = false;
  n_ = system.n;
  prescribed_.assign(sz(std::max(n_, 0)), 0);
  std::int32_t previous = 0;
  for (const std::int32_t k : prescribed) {
    if (k <= previous || k > n_) {
      n_ = -1;
      throw std::invalid_argument("solver: prescribed unknown " + std::to_string(k) +
                                  " is not increasing within 1.." + std::to_string(system.n));
    }
    prescribed_[sz(k - 1)] = 1;
    previous = k;
  }
  if (n_ <= 0) return {};

  fr_ = reduce(system, prescribed_);
  if (fr_.singular) {
    n_ = -1;
    return failed(Status::FactorizationFailed, fr_.flag);
  }
  sym_ = check_symmetry(system, fr_);
  t_ = mumps_entries(system, fr_, sym_.value);
  times.lap("reduction");
  if (fr_.nr == 0) return ok();

  perm_in_ = pivot_order(options_, n_, fr_);
  times.lap("ordering");

  // the analysis of the precision the first rung factorizes in
  const MUMPS_INT info = ladder_.front() == Strategy::Single
                             ? analyse_pattern(single_, sym_.value, fr_.nr, t_, single_.rounded(t_), perm_in_)
                             : analyse_pattern(double_, sym_.value, fr_.nr, t_, t_.a.data(), perm_in_);
  if (info < 0) {
    n_ = -1;
    return failed(Status::OrderingFailed, info, 0, sym_.value);
  }
  times.lap("analysis");
  return ok();
}

Outcome MumpsSolver::factorize(const YaleSystem& system) {
  factored_ = false;
  if (n_ != system.n || n_ < 0) {
    // no analysis of this system yet (the prescribed unknowns kept when a
    // failed analysis had them for a system of this size)
    const Outcome a = analyse(system, prescribed_list(system.n));
    if (a.status != Status::Ok) return a;
  } else if (n_ > 0 && !system.avec.empty()) {
    // The values of this frequency: the free rows, the symmetry and the
    // non-zero entries must be those analysed; otherwise analyse anew. (A
    // system whose matrix has been released is factorized with the values
    // taken at the analysis.)
    FreeUnknowns fr = reduce(system, prescribed_);
    if (fr.singular) return failed(Status::FactorizationFailed, fr.flag);
    const bool same = fr.global_of == fr_.global_of && check_symmetry(system, fr) == sym_ &&
                      update_values(system, fr, t_);
    if (same) {
      fr_ = std::move(fr);
    } else {
      const Outcome a = analyse(system, prescribed_list(system.n));
      if (a.status != Status::Ok) return a;
    }
  }
  if (n_ <= 0 || fr_.nr == 0) {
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
  for (std::size_t r = first; r < ladder_.size(); ++r) {
    Step s = factorize_rung(ladder_[r], out);
    if (s.kind == Step::Kind::Done) {
      rung_ = r;
      factored_ = true;
      const std::vector<std::string> notes = std::move(out.notes);
      out = ok();
      out.notes = notes;
      return;
    }
    if (s.kind == Step::Kind::Failed || r + 1 == ladder_.size()) return;
    if (!s.note.empty()) out.notes.push_back(s.note);
  }
}

template <class Struc>
void MumpsSolver::factor_failure(const Mumps<Struc>& m, Outcome& out) const {
  if (m.infog(1) < 0) {
    fail(out, Status::FactorizationFailed, m.infog(1), storage_figure(m));
    return;
  }
  // null pivots: the system is singular (the first one listed, in the
  // reduced numbering of the library)
  const Struc& id = m.id();
  const MUMPS_INT k = id.pivnul_list != nullptr ? id.pivnul_list[0] : 0;
  const int g = (k >= 1 && k <= fr_.nr) ? fr_.global_of[sz(k - 1)] + 1 : 0;
  fail(out, Status::FactorizationFailed, 8LL * n_ + g);
}

Step MumpsSolver::factorize_rung(Strategy s, Outcome& out) {
  if (s == Strategy::Single) {
    double_.reset();  // one set of factors at a time
    if (single_.mumps == nullptr) {
      const MUMPS_INT info = analyse_pattern(single_, sym_.value, fr_.nr, t_, single_.rounded(t_), perm_in_);
      if (info < 0) {
        single_.reset();
        fail(out, Status::OrderingFailed, info);
        return Step::next("solver: single-precision analysis failed (INFOG(1) = " + std::to_string(info) +
                          "); solving in double precision");
      }
    }
    factorize_values(single_, single_.rounded(t_), Pivoting::None);
    Mumps<CMUMPS_STRUC_C>& m = *single_.mumps;
    if (!clean(m)) {
      factor_failure(m, out);
      std::string note = "solver: single-precision factorization failed (INFOG(1) = " + std::to_string(m.infog(1)) +
                         ", null pivots " + std::to_string(m.infog(28)) + "); solving in double precision";
      single_.reset();
      return Step::next(std::move(note));
    }
    report(out, "single", "no pivoting", m.id().rinfog[2], mumps_count(m.infog(29)), m.infog(22));
    return Step::done();
  }

  single_.reset();  // one set of factors at a time
  if (double_.mumps == nullptr) {
    const MUMPS_INT info = analyse_pattern(double_, sym_.value, fr_.nr, t_, t_.a.data(), perm_in_);
    if (info < 0) {
      double_.reset();
      fail(out, Status::OrderingFailed, info);
      return Step::failed();
    }
  }
  Mumps<ZMUMPS_STRUC_C>& m = *double_.mumps;
  if (s == Strategy::Double) {
    // without pivoting: accepted when it meets no numerical problem
    factorize_values(double_, t_.a.data(), Pivoting::None);
    if (!clean(m)) {
      factor_failure(m, out);
      return Step::next();
    }
    report(out, "double", "no pivoting", m.id().rinfog[2], mumps_count(m.infog(29)), m.infog(22));
    return Step::done();
  }
  factorize_values(double_, t_.a.data(), Pivoting::Threshold);
  if (!clean(m)) {
    factor_failure(m, out);
    return Step::failed();
  }
  report(out, "double", "threshold pivoting", m.id().rinfog[2], mumps_count(m.infog(29)), m.infog(22));
  return Step::done();
}

void MumpsSolver::report(Outcome& out, const char* precision, const char* pivoting, double flops, long long entries,
                         int megabytes) const {
  if (std::getenv("ROCKFEM_STAGE_TIMES") == nullptr) return;
  char text[64];
  std::snprintf(text, sizeof text, "%.3e", flops);
  out.notes.push_back(std::string("solver: ") + (sym_.value ? "LDL^T" : "LU") + " in " + precision + " precision, " +
                      pivoting + ", unknowns " + std::to_string(fr_.nr) + " of " + std::to_string(n_) +
                      ", entries " + std::to_string(t_.size()) + ", entries in factors " + std::to_string(entries) +
                      ", operations " + text + ", memory " + std::to_string(megabytes) + " MB");
}

long long MumpsSolver::check_solution(const std::vector<cplx>& z, const std::vector<cplx>& rhs) const {
  const long long n = static_cast<long long>(z.size());
  if (!all_finite(z)) return 10 * n + 2;
  // ||A z|| = ||b|| with ||z|| this large: ||A^-1|| ||A|| is at least the
  // ratio, and the solution is the rounding error of a singular system
  if (fr_.norm_a * norm_inf(z) > kSingularAmplification * norm_inf(rhs)) return 10 * n + 3;
  return 0;
}

Step MumpsSolver::solve_rung(Strategy s, const std::vector<cplx>& b, const YaleSystem& system,
                             std::vector<cplx>& z, Outcome& out) {
  const long long n = system.n;
  auto place = [&](const std::vector<cplx>& x) {
    for (int i = 0; i < fr_.nr; ++i) z[sz(fr_.global_of[sz(i)])] = x[sz(i)];
  };
  // what a rejected solution is when no rung follows
  auto rejected = [&] {
    const long long flag = check_solution(z, system.rhs_m);
    fail(out, Status::FactorizationFailed, flag != 0 ? flag : 10 * n + 4);
  };

  if (s == Strategy::Pivoting) {
    Columns load{b}, sol;
    if (solve_with(double_, load, sol) < 0) {
      const Mumps<ZMUMPS_STRUC_C>& m = *double_.mumps;
      fail(out, Status::FactorizationFailed, m.infog(1), storage_figure(m));
      return Step::failed();
    }
    place(sol[0]);
    const long long flag = check_solution(z, system.rhs_m);
    if (flag != 0) {
      fail(out, Status::FactorizationFailed, flag);
      return Step::failed();
    }
    return Step::done();
  }

  // The load and the probe: the solution for the probe must be free of a
  // null mode (singularity_probe.hpp) before factors without pivoting are
  // trusted.
  Columns rhs{b, probe_vector(fr_.nr)}, sol;
  auto residual = [&](const Columns& x, Columns& r, std::vector<double>& omega) { residuals(t_, rhs, x, r, omega); };

  if (s == Strategy::Single) {
    // the solutions refined with the single-precision factors
    // the load to the backward error of a double-precision solve, the probe
    // as far as its test needs
    const std::vector<double> targets{kRefinementTarget, kProbeRefinementTarget};
    Refinement refined;
    refined.backward_error.assign(2, std::numeric_limits<double>::infinity());
    if (solve_with(single_, rhs, sol) >= 0) {
      refined = refine(
          sol, residual, [&](const Columns& r, Columns& dx) { return solve_with(single_, r, dx) >= 0; }, targets);
    }
    if (refined.reached(targets)) {
      place(sol[0]);
      if (check_solution(z, system.rhs_m) == 0 && probe_sound(t_.norm, sol[1], rhs[1])) {
        if (std::getenv("ROCKFEM_STAGE_TIMES") != nullptr) {
          char text[100];
          std::snprintf(text, sizeof text, "solver: %d refinement steps, backward error %g", refined.steps,
                        refined.backward_error[0]);
          out.notes.emplace_back(text);
        }
        return Step::done();
      }
    }
    rejected();
    char text[200];
    std::snprintf(text, sizeof text,
                  "solver: the single-precision solution did not refine below a backward error of %.1e "
                  "(%.1e after %d steps) or is not sound; solving in double precision",
                  kRefinementTarget, refined.backward_error[0], refined.steps);
    return Step::next(text);
  }

  // double precision without pivoting
  if (solve_with(double_, rhs, sol) >= 0) {
    place(sol[0]);
    Columns res;
    std::vector<double> w;
    residual(sol, res, w);
    if (check_solution(z, system.rhs_m) == 0 && probe_sound(t_.norm, sol[1], rhs[1]) &&
        std::max(w[0], w[1]) <= kPivotFreeBackwardError) {
      return Step::done();
    }
  }
  rejected();
  return Step::next();
}

Outcome MumpsSolver::solve(const YaleSystem& system, std::vector<cplx>& z) {
  support::StageClock times;
  const int n = system.n;
  z.assign(sz(std::max(n, 0)), cplx(0.0, 0.0));
  if (n <= 0) return {};
  if (!factored_ || n != n_) return failed(Status::FactorizationFailed, 0, 0, sym_.value);

  // the fixed unknowns and the right-hand side of the free ones
  const std::vector<cplx> b = reduced_load(fr_, system.rhs_m, z);
  if (!all_finite(system.rhs_m)) return failed(Status::FactorizationFailed, 10LL * n + 2, 0, sym_.value);

  Outcome out = ok();
  if (trivial_) {
    times.lap("solution");
    const long long flag = check_solution(z, system.rhs_m);
    if (flag != 0) fail(out, Status::FactorizationFailed, flag);
    return out;
  }
  for (;;) {
    const Step s = solve_rung(ladder_[rung_], b, system, z, out);
    if (s.kind == Step::Kind::Done) {
      times.lap("solution");
      out.strategy = strategy_name(ladder_[rung_]);
      return out;
    }
    if (s.kind == Step::Kind::Failed || rung_ + 1 == ladder_.size()) {
      times.lap("solution");
      return out;
    }
    // the next rung takes over: its factors, then its solution
    if (!s.note.empty()) out.notes.push_back(s.note);
    std::fill(z.begin(), z.end(), cplx(0.0, 0.0));
    reduced_load(fr_, system.rhs_m, z);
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
