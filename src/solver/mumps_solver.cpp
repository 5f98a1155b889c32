// Sparse direct solve of the assembled complex system with MUMPS, on a
// nested-dissection ordering made from the grid. All calls into the library
// live in this file. The analysis (steps 1 to 3 and the symbolic phase of 4)
// is done once per pattern; each frequency factorizes and solves in the same
// MUMPS instance.
//
// 1. Reduction. The boundary treatment leaves every fixed unknown with a row
//    whose only non-zero value is its diagonal: z_i = rhs_i / a_ii directly,
//    and its column moves to the right-hand side of the other rows. What the
//    solution needs of the matrix besides the factors (the fixed diagonals,
//    the columns of the fixed unknowns, the entries of the remaining matrix)
//    is kept here, so the caller may release its matrix once it is handed
//    over.
// 2. Symmetry. The remaining matrix is compared entry against mirror entry,
//    exactly. Complex symmetric: L D L^T factorization (MUMPS SYM=2, upper
//    triangle handed over), about half the work and memory of L U; otherwise
//    L U (SYM=0, every entry).
// 3. Ordering. For a system of the grid, nested dissection along grid lines
//    (grid_ordering.hpp), handed to MUMPS as a given pivot order; for any
//    other system, the library's approximate minimum degree.
// 4. Analysis, factorization, solution. The element systems factorize stably
//    in the order given, so the first factorization of a frequency does no
//    pivot search and no scaling (which take about 40 % of the time of a
//    factorization with the library's defaults). When the library reports a
//    numerical problem (an error, a null pivot) or the solution is suspect
//    (not finite, dominated by a null mode, a probe right-hand side showing
//    a null pivot, or a backward error above rounding), the factorization
//    is done again with threshold pivoting and scaling, and that second
//    answer alone decides between a result and a failure. Null pivots are
//    detected; a singular system gives no numbers.
// 5. Mixed precision (SolverOptions::mixed_precision). The factorization is
//    done in single-precision complex (half the memory of the factors, nearly
//    twice the speed); the solution is refined in double precision: the
//    residual of the double-precision system, a correction from the
//    single-precision factors, until the backward error is at the level of
//    double-precision rounding. A frequency whose refinement does not get
//    there, or whose single-precision factorization fails, is solved by the
//    double-precision path of step 4 instead, with a note on the error
//    stream.
//
// Failure codes (the "FLAG=" of the trace), n the number of unknowns and k a
// global unknown number:
//   Status::OrderingFailed
//     INFOG(1) of MUMPS (negative) when the analysis fails;
//   Status::FactorizationFailed
//     INFOG(1) of MUMPS (negative) when the factorization or solution fails;
//     n + k   row k stores no entry at all;
//     8n + k  zero pivot at unknown k: row k holds no non-zero value, or the
//             factorization met a null pivot there (the first one listed);
//     10n + 2 the load or the solution holds a value that is not a finite
//             number;
//     10n + 3 the solution is dominated by a (numerically) null mode: the
//             system is singular to working precision (see below).
//   The storage figure ("ESP=") is, for a memory failure of MUMPS, the
//   shortfall it reports in complex words, negated (as the work space excess
//   of a package is negative when the factors do not fit), clamped to the int
//   range; 0 for every other failure.
#include "support/large_allocator.hpp"
#include "solver/blas_threads.hpp"
#include "solver/sparse_solver.hpp"

#include "fem/numbering.hpp"
#include "solver/grid_ordering.hpp"
#include "solver/mpi_session.hpp"
#include "solver/mumps_call.hpp"
#include "support/stage_clock.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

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

// A solution with ||A|| ||z|| / ||b|| beyond this bound (a lower bound of the
// condition number of A) is taken for the amplified rounding error of a
// singular system: 1e-3 / machine epsilon.
const double kSingularAmplification = 1e-3 / std::numeric_limits<double>::epsilon();

// Backward error ||b - A x|| / (||A|| ||x|| + ||b||) (infinity norms) that a
// solution from factors without pivoting must not exceed. A stable
// factorization leaves a few units of rounding (1e-17 to 1e-16 measured on
// the element systems); beyond this bound the pivots have grown, and the
// factorization with pivoting takes over.
constexpr double kPivotFreeBackwardError = 1e-14;

// Factors without pivoting are trusted only when the solution for a probe
// right-hand side (probe_vector) stays below this amplification,
// ||A|| ||A^-1 v|| / ||v||: a null pivot left at the level of rounding would
// amplify the probe by about 1 / machine epsilon. The bound is a thousand
// times below the one that makes a solution singular (kSingularAmplification),
// so that the factorization with pivoting decides every case near it.
const double kProbeAmplification = 1e-6 / std::numeric_limits<double>::epsilon();

// The refinement of a single-precision solution stops when the backward
// error is down to two units of double-precision rounding (where the
// direct double-precision solution has it, 1e-17 to 2e-16 measured), or
// when it no longer falls by half in a step; the solution is accepted when
// its backward error is below kRefinedBackwardError. Each step gains about
// four digits on the element systems of 140 x 140 cells (from 2e-7 to 1e-16
// in three steps), fewer on finer grids; a refinement that needs more than
// kMaxRefinementSteps is not worth its cost against the double-precision
// factorization.
const double kRefinementFloor = 2.0 * std::numeric_limits<double>::epsilon();
constexpr double kRefinedBackwardError = 1e-15;
constexpr int kMaxRefinementSteps = 10;

inline std::size_t sz(std::int64_t i) { return static_cast<std::size_t>(i); }

// |re| + |im|: within a factor sqrt(2) of the modulus, and cheap.
inline double abs1(const cplx& v) { return std::abs(v.real()) + std::abs(v.imag()); }

inline bool finite(const cplx& v) { return std::isfinite(v.real()) && std::isfinite(v.imag()); }

double norm_inf(const std::vector<cplx>& v) {
  double m = 0.0;
  for (const cplx& c : v) m = std::max(m, abs1(c));
  return m;
}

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
  const fem::YaleSystem& s;
  std::int64_t begin(int i) const { return static_cast<std::int64_t>(s.ia[sz(i)]) - 1; }
  std::int64_t end(int i) const { return static_cast<std::int64_t>(s.ia[sz(i) + 1]) - 1; }
  int col(std::int64_t p) const { return s.ja[sz(p)] - 1; }
  const cplx& val(std::int64_t p) const { return s.avec[sz(p)]; }
};

// Sorts the unknowns into fixed and free ones. An empty row or a row without
// any non-zero value makes the system singular.
FreeUnknowns reduce(const fem::YaleSystem& s) {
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
    bool off_nonzero = false;
    double row_sum = 0.0;
    for (std::int64_t p = rows.begin(i); p < rows.end(i); ++p) {
      const cplx& a = rows.val(p);
      row_sum += abs1(a);
      if (rows.col(p) == i) {
        diag = a;
      } else if (a != zero) {
        off_nonzero = true;
      }
    }
    fr.norm_a = std::max(fr.norm_a, row_sum);
    if (off_nonzero) {
      fr.global_of.push_back(i);
      fr.reduced_of[sz(i)] = static_cast<int>(fr.global_of.size());
    } else if (diag != zero) {
      fr.fixed.push_back(i);
      fr.fixed_diagonal.push_back(diag);
    } else {
      fr.singular = true;
      fr.flag = 8LL * n + (i + 1);
      return fr;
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
Symmetry check_symmetry(const fem::YaleSystem& s, const FreeUnknowns& fr) {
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
// reads PERM_IN): nested dissection of the grid when the system is the one
// of the grid given in the options; empty otherwise, for the library's own
// minimum-degree ordering.
std::vector<MUMPS_INT> pivot_order(const SolverOptions& options, int n, const FreeUnknowns& fr) {
  static_assert(std::is_same_v<MUMPS_INT, int>);
  if (options.nx < 1 || options.ny < 1 || fem::number_of_unknowns(options.nx, options.ny) != n) return {};
  return grid_nested_dissection(options.nx, options.ny, fr.global_of);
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
double for_each_entry(const fem::YaleSystem& s, const FreeUnknowns& fr, bool upper_only, F&& f) {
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

Triplets mumps_entries(const fem::YaleSystem& s, const FreeUnknowns& fr, bool upper_only) {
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
bool update_values(const fem::YaleSystem& s, const FreeUnknowns& fr, Triplets& t) {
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

// Right-hand sides (or solutions) of the remaining system, one vector each.
using Columns = std::vector<std::vector<cplx>>;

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
struct Precision;
template <>
struct Precision<ZMUMPS_STRUC_C> {
  using Complex = ZMUMPS_COMPLEX;
  using Real = double;
};
template <>
struct Precision<CMUMPS_STRUC_C> {
  using Complex = CMUMPS_COMPLEX;
  using Real = float;
};

// One MUMPS instance: initialized on construction, its memory freed
// (job = -2) on every path out.
template <class Struc>
class Mumps {
 public:
  explicit Mumps(MUMPS_INT sym) : id_{} {
    id_.job = -1;
    id_.par = 1;
    id_.sym = sym;
    id_.comm_fortran = mumps_communicator();  // every process of the run
    mumps_call(id_);
  }
  ~Mumps() {
    id_.job = -2;
    mumps_call(id_);
  }
  Mumps(const Mumps&) = delete;
  Mumps& operator=(const Mumps&) = delete;

  Struc& id() { return id_; }
  MUMPS_INT& icntl(int i) { return id_.icntl[i - 1]; }
  typename Precision<Struc>::Real& cntl(int i) { return id_.cntl[i - 1]; }
  MUMPS_INT infog(int i) const { return id_.infog[i - 1]; }
  MUMPS_INT run(MUMPS_INT job) {
    id_.job = job;
    mumps_call(id_);
    return infog(1);
  }

 private:
  Struc id_;
};

// A MUMPS count that is negative when given in millions.
long long mumps_count(MUMPS_INT v) { return v >= 0 ? v : -static_cast<long long>(v) * 1000000LL; }

// The storage figure of a failed MUMPS phase (see the head of this file).
template <class Struc>
long long storage_figure(const Mumps<Struc>& m) {
  switch (m.infog(1)) {
    case -8: case -9: case -11: case -12: case -13: case -14: case -15: case -17: case -19: case -20: {
      return -std::min<long long>(mumps_count(m.infog(2)), INT_MAX);
    }
    default:
      return 0;
  }
}

// The main work space of the factorization (where the factors end up),
// mapped here so that it may use transparent huge pages: the factorization
// runs all over it and otherwise loses a good part of its time to TLB misses.
//
// Memory that the process touches for the first time can be slow to come
// (up to a few seconds per gigabyte on virtual machines that back their
// memory lazily: as long as the factorization itself on the smaller grids),
// so a fresh mapping is faulted in by a second thread while the
// factorization starts at its beginning:
// madvise(MADV_POPULATE_WRITE) maps each page as a first write would, without
// writing, so it never races with the factorization's own writes. The thread
// stops when the factorization ends (settle()).
template <class Complex>
class Workspace {
 public:
  Workspace() = default;
  ~Workspace() { unmap(); }
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  // Maps `entries` complex words; false when that is not possible (MUMPS
  // then allocates its own work space). A mapping already large enough is
  // kept (a sweep factorizes the same pattern again and again); a smaller
  // one grows and keeps its pages.
  bool map(long long entries) {
    if (data_ != nullptr && entries > 0 && entries <= entries_) return true;
    settle();
    if (entries <= 0 || entries > INT_MAX) {
      unmap();
      return false;
    }
    const std::size_t bytes = static_cast<std::size_t>(entries) * sizeof(Complex);
    void* p = data_ != nullptr ? mremap(data_, bytes_, bytes, MREMAP_MAYMOVE)
                               : mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
      unmap();
      return false;
    }
    madvise(p, bytes, MADV_HUGEPAGE);  // advice only: failure is harmless
    data_ = static_cast<Complex*>(p);
    bytes_ = bytes;
    entries_ = entries;
    populate();
    return true;
  }
  // Stops the faulting thread.
  void settle() {
    if (!filler_.joinable()) return;
    stop_ = true;
    filler_.join();
  }
  void unmap() {
    settle();
    if (data_ != nullptr) munmap(data_, bytes_);
    data_ = nullptr;
    bytes_ = 0;
    entries_ = 0;
  }
  Complex* data() const { return data_; }
  long long entries() const { return entries_; }

 private:
  void populate() {
    stop_ = false;
    char* const first = reinterpret_cast<char*>(data_);
    const std::size_t bytes = bytes_;
    try {
      filler_ = std::thread([this, first, bytes] {
        constexpr std::size_t kStep = std::size_t{16} << 20;  // a few milliseconds of faults
        for (std::size_t at = 0; at < bytes && !stop_; at += kStep) {
          if (madvise(first + at, std::min(kStep, bytes - at), MADV_POPULATE_WRITE) != 0) return;
        }
      });
    } catch (const std::system_error&) {
      // no thread: the factorization faults the pages in itself
    }
  }

  Complex* data_ = nullptr;
  std::size_t bytes_ = 0;
  long long entries_ = 0;
  std::atomic<bool> stop_{false};
  std::thread filler_;
};

// A MUMPS instance of one precision with its work space and, in single
// precision, the entries rounded to it.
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

// A fixed pseudo-random right-hand side with entries in the unit square
// (splitmix64). Its solution shows a factorization that is singular to
// working precision whatever the load: a load may have no component along
// the null mode (and then give a sound solution), this vector always has.
std::vector<cplx> probe_vector(int n) {
  std::vector<cplx> v(sz(n));
  std::uint64_t state = 0x2545f4914f6cdd1dULL;
  auto next = [&] {
    std::uint64_t x = (state += 0x9e3779b97f4a7c15ULL);
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return static_cast<double>(x >> 11) * 0x1.0p-53 * 2.0 - 1.0;
  };
  for (cplx& c : v) c = cplx(next(), next());
  return v;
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
  explicit MumpsSolver(const SolverOptions& options) : options_(options) {}
  Outcome analyse(const fem::YaleSystem& system) override;
  Outcome factorize(const fem::YaleSystem& system) override;
  Outcome solve(const fem::YaleSystem& system, std::vector<cplx>& z) override;

 private:
  // Which factors the last factorize() left.
  enum class Factors { None, Trivial, Single, DoublePivotFree, DoubleThreshold };

  Outcome ok() const {
    Outcome out;
    out.symmetric = sym_.value;
    return out;
  }
  bool factorize_single();
  Outcome factorize_double();
  Outcome factorize_double_with_pivoting();
  // 0 when z may be returned, else the failure flag (10n + 2 or 10n + 3).
  long long check_solution(const std::vector<cplx>& z, const std::vector<cplx>& rhs) const;
  void report(const char* precision, const char* pivoting, double flops, long long entries, int megabytes) const;

  SolverOptions options_;
  int n_ = -1;  // unknowns of the analysed system; -1 before any analysis
  FreeUnknowns fr_;
  Symmetry sym_;
  std::vector<MUMPS_INT> perm_in_;
  Triplets t_;
  Engine<CMUMPS_STRUC_C> single_;
  Engine<ZMUMPS_STRUC_C> double_;
  Factors factors_ = Factors::None;
};

Outcome MumpsSolver::analyse(const fem::YaleSystem& system) {
  support::StageClock times;
  single_.reset();
  double_.reset();
  factors_ = Factors::None;
  n_ = system.n;
  if (n_ <= 0) return {};

  fr_ = reduce(system);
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

  // the analysis of the precision the factorization starts in
  const MUMPS_INT info = options_.mixed_precision
                             ? analyse_pattern(single_, sym_.value, fr_.nr, t_, single_.rounded(t_), perm_in_)
                             : analyse_pattern(double_, sym_.value, fr_.nr, t_, t_.a.data(), perm_in_);
  if (info < 0) {
    n_ = -1;
    return failed(Status::OrderingFailed, info, 0, sym_.value);
  }
  times.lap("analysis");
  return ok();
}

Outcome MumpsSolver::factorize(const fem::YaleSystem& system) {
  factors_ = Factors::None;
  if (n_ != system.n || n_ < 0) {
    const Outcome a = analyse(system);
    if (a.status != Status::Ok) return a;
  } else if (n_ > 0 && !system.avec.empty()) {
    // The values of this frequency: the fixed rows, the symmetry and the
    // non-zero entries must be those analysed; otherwise analyse anew. (A
    // system whose matrix has been released is factorized with the values
    // taken at the analysis.)
    FreeUnknowns fr = reduce(system);
    if (fr.singular) return failed(Status::FactorizationFailed, fr.flag);
    const bool same = fr.global_of == fr_.global_of && check_symmetry(system, fr) == sym_ &&
                      update_values(system, fr, t_);
    if (same) {
      fr_ = std::move(fr);
    } else {
      const Outcome a = analyse(system);
      if (a.status != Status::Ok) return a;
    }
  }
  if (n_ <= 0 || fr_.nr == 0) {
    factors_ = Factors::Trivial;
    return ok();
  }

  support::StageClock times;
  if (options_.mixed_precision && factorize_single()) {
    times.lap("factorization");
    return ok();
  }
  const Outcome out = factorize_double();
  times.lap("factorization");
  return out;
}

// The single-precision factors without pivoting; false (with a note) when
// they cannot be had.
bool MumpsSolver::factorize_single() {
  double_.reset();  // one set of factors at a time
  if (single_.mumps == nullptr) {
    const MUMPS_INT info = analyse_pattern(single_, sym_.value, fr_.nr, t_, single_.rounded(t_), perm_in_);
    if (info < 0) {
      std::cerr << "solver: single-precision analysis failed (INFOG(1) = " << info
                << "); solving in double precision\n";
      single_.reset();
      return false;
    }
  }
  factorize_values(single_, single_.rounded(t_), Pivoting::None);
  Mumps<CMUMPS_STRUC_C>& m = *single_.mumps;
  if (!clean(m)) {
    std::cerr << "solver: single-precision factorization failed (INFOG(1) = " << m.infog(1) << ", null pivots "
              << m.infog(28) << "); solving in double precision\n";
    single_.reset();
    return false;
  }
  report("single", "no pivoting", m.id().rinfog[2], mumps_count(m.infog(29)), m.infog(22));
  factors_ = Factors::Single;
  return true;
}

// The double-precision factors: without pivoting first, with threshold
// pivoting and scaling when that meets a numerical problem.
Outcome MumpsSolver::factorize_double() {
  single_.reset();  // one set of factors at a time
  if (double_.mumps == nullptr) {
    const MUMPS_INT info = analyse_pattern(double_, sym_.value, fr_.nr, t_, t_.a.data(), perm_in_);
    if (info < 0) {
      double_.reset();
      return failed(Status::OrderingFailed, info, 0, sym_.value);
    }
  }
  factorize_values(double_, t_.a.data(), Pivoting::None);
  Mumps<ZMUMPS_STRUC_C>& m = *double_.mumps;
  if (clean(m)) {
    report("double", "no pivoting", m.id().rinfog[2], mumps_count(m.infog(29)), m.infog(22));
    factors_ = Factors::DoublePivotFree;
    return ok();
  }
  return factorize_double_with_pivoting();
}

Outcome MumpsSolver::factorize_double_with_pivoting() {
  Mumps<ZMUMPS_STRUC_C>& m = *double_.mumps;
  if (factorize_values(double_, t_.a.data(), Pivoting::Threshold) < 0) {
    return failed(Status::FactorizationFailed, m.infog(1), storage_figure(m), sym_.value);
  }
  if (m.infog(28) > 0) {
    // null pivots: the system is singular
    const ZMUMPS_STRUC_C& id = m.id();
    const MUMPS_INT k = id.pivnul_list != nullptr ? id.pivnul_list[0] : 0;
    const int g = (k >= 1 && k <= fr_.nr) ? fr_.global_of[sz(k - 1)] + 1 : 0;
    return failed(Status::FactorizationFailed, 8LL * n_ + g, 0, sym_.value);
  }
  report("double", "threshold pivoting", m.id().rinfog[2], mumps_count(m.infog(29)), m.infog(22));
  factors_ = Factors::DoubleThreshold;
  return ok();
}

void MumpsSolver::report(const char* precision, const char* pivoting, double flops, long long entries,
                         int megabytes) const {
  if (std::getenv("ROCKFEM_STAGE_TIMES") == nullptr) return;
  char text[64];
  std::snprintf(text, sizeof text, "%.3e", flops);
  std::cerr << "solver: " << (sym_.value ? "LDL^T" : "LU") << " in " << precision << " precision, " << pivoting
            << ", unknowns " << fr_.nr << " of " << n_ << ", entries " << t_.size() << ", entries in factors "
            << entries << ", operations " << text << ", memory " << megabytes << " MB\n";
}

long long MumpsSolver::check_solution(const std::vector<cplx>& z, const std::vector<cplx>& rhs) const {
  const long long n = static_cast<long long>(z.size());
  for (const cplx& v : z) {
    if (!finite(v)) return 10 * n + 2;
  }
  // ||A z|| = ||b|| with ||z|| this large: ||A^-1|| ||A|| is at least the
  // ratio, and the solution is the rounding error of a singular system
  if (fr_.norm_a * norm_inf(z) > kSingularAmplification * norm_inf(rhs)) return 10 * n + 3;
  return 0;
}

Outcome MumpsSolver::solve(const fem::YaleSystem& system, std::vector<cplx>& z) {
  support::StageClock times;
  const int n = system.n;
  z.assign(sz(std::max(n, 0)), cplx(0.0, 0.0));
  if (n <= 0) return {};
  if (factors_ == Factors::None || n != n_) return failed(Status::FactorizationFailed, 0, 0, sym_.value);

  // the fixed unknowns and the right-hand side of the free ones
  const std::vector<cplx> b = reduced_load(fr_, system.rhs_m, z);
  for (const cplx& v : system.rhs_m) {
    if (!finite(v)) return failed(Status::FactorizationFailed, 10LL * n + 2, 0, sym_.value);
  }
  std::vector<cplx> x;
  auto place = [&] {
    for (int i = 0; i < fr_.nr; ++i) z[sz(fr_.global_of[sz(i)])] = x[sz(i)];
  };

  // The load and the probe: the solution for the probe must be free of a
  // null mode (see probe_vector) before factors without pivoting are trusted.
  Columns rhs{b, probe_vector(fr_.nr)}, sol, res(2);
  auto probe_sound = [&] {
    const std::vector<cplx>& y = sol[1];
    for (const cplx& v : y) {
      if (!finite(v)) return false;
    }
    return t_.norm * norm_inf(y) <= kProbeAmplification * norm_inf(rhs[1]);
  };

  if (factors_ == Factors::Single) {
    // refinement of both: x += A_single^-1 (b - A x) while the backward
    // error falls (the best solution of each is kept: the last step may
    // only add rounding)
    const double none = std::numeric_limits<double>::infinity();
    std::vector<double> omega{none, none}, previous{none, none}, w;
    int steps = 0;
    if (solve_with(single_, rhs, sol) >= 0) {
      Columns best(2), correction;
      for (;; ++steps) {
        residuals(t_, rhs, sol, res, w);
        bool falling = false, reached = true;
        for (std::size_t c = 0; c < 2; ++c) {
          if (w[c] < omega[c]) {
            omega[c] = w[c];
            best[c] = sol[c];
          }
          if (w[c] <= 0.5 * previous[c] && w[c] > 0.0) falling = true;
          if (!(w[c] <= kRefinementFloor)) reached = false;
          previous[c] = w[c];
        }
        if (reached || !falling || steps == kMaxRefinementSteps) break;
        if (solve_with(single_, res, correction) < 0) break;
        for (std::size_t c = 0; c < 2; ++c) {
          for (std::size_t i = 0; i < sol[c].size(); ++i) sol[c][i] += correction[c][i];
        }
      }
      sol.swap(best);
    }
    const double worst = std::max(omega[0], omega[1]);
    if (worst <= kRefinedBackwardError) {
      x = sol[0];
      place();
      if (check_solution(z, system.rhs_m) == 0 && probe_sound()) {
        times.lap("solution");
        if (times.enabled()) {
          std::cerr << "solver: " << steps << " refinement steps, backward error " << omega[0] << "\n";
        }
        return ok();
      }
    }
    char text[200];
    std::snprintf(text, sizeof text,
                  "solver: the single-precision solution did not refine below a backward error of %.1e "
                  "(%.1e after %d steps) or is not sound; solving in double precision\n",
                  kRefinedBackwardError, worst, steps);
    std::cerr << text;
    const Outcome f = factorize_double();
    if (f.status != Status::Ok) return f;
  }

  if (factors_ == Factors::DoublePivotFree) {
    if (solve_with(double_, rhs, sol) >= 0) {
      x = sol[0];
      place();
      std::vector<double> w;
      residuals(t_, rhs, sol, res, w);
      if (check_solution(z, system.rhs_m) == 0 && probe_sound() && std::max(w[0], w[1]) <= kPivotFreeBackwardError) {
        times.lap("solution");
        return ok();
      }
    }
    const Outcome f = factorize_double_with_pivoting();
    if (f.status != Status::Ok) return f;
  }

  if (factors_ == Factors::DoubleThreshold) {
    Columns load{b};
    if (solve_with(double_, load, sol) < 0) {
      const Mumps<ZMUMPS_STRUC_C>& m = *double_.mumps;
      return failed(Status::FactorizationFailed, m.infog(1), storage_figure(m), sym_.value);
    }
    x = sol[0];
    place();
  }
  times.lap("solution");
  const long long flag = check_solution(z, system.rhs_m);
  if (flag != 0) return failed(Status::FactorizationFailed, flag, 0, sym_.value);
  return ok();
}

}  // namespace

std::unique_ptr<SparseSolver> make_solver(const SolverOptions& options) {
  limit_blas_threads();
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

Outcome solve_sparse(const fem::YaleSystem& system, std::vector<cplx>& z) {
  const std::unique_ptr<SparseSolver> s = make_solver();
  z.assign(sz(std::max(system.n, 0)), cplx(0.0, 0.0));
  Outcome out = s->analyse(system);
  if (out.status != Outcome::Status::Ok) return out;
  out = s->factorize(system);
  if (out.status != Outcome::Status::Ok) return out;
  return s->solve(system, z);
}

}  // namespace solver
