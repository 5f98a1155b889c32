// Sparse direct solve of the assembled complex system with MUMPS (sequential
// build, complex double precision) on a METIS nested-dissection ordering.
//
// All calls into the two libraries live in this file.
//
// The system is first reduced: the boundary treatment leaves every fixed
// unknown with a row holding only its diagonal as a non-zero value, so those
// unknowns are solved directly and their columns moved to the right-hand side.
// The remaining system is checked for exact complex symmetry (entry against
// mirror entry); a symmetric one is factorized as L D L^T (MUMPS SYM=2, upper
// triangle handed over), any other one as L U (SYM=0, all entries).
//
// Failure codes (the "FLAG=" of the trace):
//   analysis, Status::OrderingFailed:
//     INFOG(1) of MUMPS (negative), or the METIS return code (-2 input error,
//     -3 out of memory, -4 other error) when METIS_NodeND fails;
//   factorization or solution, Status::FactorizationFailed:
//     INFOG(1) of MUMPS (negative);
//     n + k   row k (global numbering) stores no entry at all;
//     8n + k  zero pivot at unknown k: row k holds no non-zero value, or the
//             factorization found a null pivot there (the first one reported);
//     10n + 2 the solution holds a value that is not a finite number.
//   The storage figure ("ESP=") is the negated shortfall in complex words that
//   MUMPS reports for a memory failure (-8, -9, -11, -12, -13, -14, -15, -17,
//   -19, -20), clamped to the int range, and 0 for every other failure.
#include "driver/sparse_solver.hpp"

#include <metis.h>
#include <zmumps_c.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <vector>

namespace driver {
namespace {

using cplx = std::complex<double>;
using Status = SolveOutcome::Status;

constexpr MUMPS_INT kUseCommWorld = -987654;  // the sequential stand-in's communicator

// ---------------------------------------------------------------------------
// Stage times on the error stream (never on the trace), when asked for.

class StageTimes {
 public:
  StageTimes() : enabled_(std::getenv("ROCKFEM_STAGE_TIMES") != nullptr), last_(now()) {}
  void lap(const char* stage) {
    const auto t = now();
    if (enabled_) std::cerr << "stage " << stage << ": " << std::chrono::duration<double>(t - last_).count() << " s\n";
    last_ = t;
  }
  bool enabled() const { return enabled_; }

 private:
  static std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }
  bool enabled_;
  std::chrono::steady_clock::time_point last_;
};

// ---------------------------------------------------------------------------
// Reduction: fixed unknowns out, their columns to the right-hand side.

// The remaining (free) unknowns as a compressed-row matrix, 0-based row
// starts, 1-based columns in the reduced numbering, explicit zeros dropped.
struct ReducedSystem {
  int nr = 0;
  std::vector<int> global_of;   // reduced unknown r (0-based) -> global unknown (0-based)
  std::vector<std::int64_t> rp; // nr+1 row starts into col/val
  std::vector<int> col;         // reduced column, 1-based
  std::vector<cplx> val;
  std::vector<cplx> rhs;
};

struct Reduction {
  bool singular = false;
  long long flag = 0;
};

// Position range of global row i (0-based) in ja/avec (0-based).
inline std::int64_t row_begin(const fem::YaleSystem& s, int i) { return static_cast<std::int64_t>(s.ia[static_cast<std::size_t>(i)]) - 1; }
inline std::int64_t row_end(const fem::YaleSystem& s, int i) { return static_cast<std::int64_t>(s.ia[static_cast<std::size_t>(i) + 1]) - 1; }

// Classifies the rows, solves the fixed unknowns into z and builds the reduced
// system. Returns a singular outcome for an empty row or a row without any
// non-zero value.
Reduction reduce(const fem::YaleSystem& s, std::vector<cplx>& z, ReducedSystem& red) {
  const int n = s.n;
  const cplx zero(0.0, 0.0);
  // reduced_of[i]: reduced number (1-based) of free unknown i, 0 for a fixed one
  std::vector<int> reduced_of(static_cast<std::size_t>(n), 0);
  std::vector<char> fixed(static_cast<std::size_t>(n), 0);

  red.global_of.clear();
  for (int i = 0; i < n; ++i) {
    const std::int64_t b = row_begin(s, i), e = row_end(s, i);
    if (b == e) return {true, static_cast<long long>(n) + (i + 1)};
    cplx diag = zero;
    bool off_nonzero = false;
    for (std::int64_t p = b; p < e; ++p) {
      const cplx a = s.avec[static_cast<std::size_t>(p)];
      if (s.ja[static_cast<std::size_t>(p)] - 1 == i) {
        diag = a;
      } else if (a != zero) {
        off_nonzero = true;
      }
    }
    if (!off_nonzero) {
      if (diag == zero) return {true, 8LL * n + (i + 1)};
      fixed[static_cast<std::size_t>(i)] = 1;
      z[static_cast<std::size_t>(i)] = s.rhs_m[static_cast<std::size_t>(i)] / diag;
    } else {
      red.global_of.push_back(i);
      reduced_of[static_cast<std::size_t>(i)] = static_cast<int>(red.global_of.size());
    }
  }

  red.nr = static_cast<int>(red.global_of.size());
  red.rp.assign(static_cast<std::size_t>(red.nr) + 1, 0);
  red.col.clear();
  red.val.clear();
  red.rhs.assign(static_cast<std::size_t>(red.nr), zero);
  red.col.reserve(static_cast<std::size_t>(s.stored()));
  red.val.reserve(static_cast<std::size_t>(s.stored()));
  for (int r = 0; r < red.nr; ++r) {
    const int i = red.global_of[static_cast<std::size_t>(r)];
    cplx rhs = s.rhs_m[static_cast<std::size_t>(i)];
    for (std::int64_t p = row_begin(s, i); p < row_end(s, i); ++p) {
      const cplx a = s.avec[static_cast<std::size_t>(p)];
      if (a == zero) continue;
      const int c = s.ja[static_cast<std::size_t>(p)] - 1;
      if (fixed[static_cast<std::size_t>(c)]) {
        rhs -= a * z[static_cast<std::size_t>(c)];
      } else {
        red.col.push_back(reduced_of[static_cast<std::size_t>(c)]);
        red.val.push_back(a);
      }
    }
    red.rhs[static_cast<std::size_t>(r)] = rhs;
    red.rp[static_cast<std::size_t>(r) + 1] = static_cast<std::int64_t>(red.col.size());
  }
  return {};
}

// ---------------------------------------------------------------------------
// Symmetry of the reduced matrix.

struct Symmetry {
  bool structure = true;  // every entry has its mirror entry
  bool value = true;      // every entry equals its mirror entry exactly
};

Symmetry check_symmetry(const ReducedSystem& red) {
  Symmetry sym;
  for (int r = 0; r < red.nr; ++r) {
    for (std::int64_t p = red.rp[static_cast<std::size_t>(r)]; p < red.rp[static_cast<std::size_t>(r) + 1]; ++p) {
      const int c = red.col[static_cast<std::size_t>(p)] - 1;
      if (c == r) continue;
      // columns of row c are increasing: binary search for column r
      const auto first = red.col.begin() + red.rp[static_cast<std::size_t>(c)];
      const auto last = red.col.begin() + red.rp[static_cast<std::size_t>(c) + 1];
      const auto it = std::lower_bound(first, last, r + 1);
      if (it == last || *it != r + 1) {
        sym.structure = false;
        sym.value = false;
        return sym;
      }
      if (sym.value && red.val[static_cast<std::size_t>(it - red.col.begin())] != red.val[static_cast<std::size_t>(p)]) {
        sym.value = false;
      }
    }
  }
  return sym;
}

// ---------------------------------------------------------------------------
// METIS nested-dissection ordering of the symmetric graph of the reduced
// matrix. On success perm_in(i) (1-based) is the position of unknown i in the
// pivot order, as MUMPS expects it.

idx_t metis_ordering(const ReducedSystem& red, bool structurally_symmetric, std::vector<MUMPS_INT>& perm_in) {
  const int nr = red.nr;
  std::vector<idx_t> xadj(static_cast<std::size_t>(nr) + 1, 0);
  std::vector<idx_t> adjncy;
  if (structurally_symmetric) {
    adjncy.reserve(red.col.size());
    for (int r = 0; r < nr; ++r) {
      for (std::int64_t p = red.rp[static_cast<std::size_t>(r)]; p < red.rp[static_cast<std::size_t>(r) + 1]; ++p) {
        const int c = red.col[static_cast<std::size_t>(p)] - 1;
        if (c != r) adjncy.push_back(static_cast<idx_t>(c));
      }
      xadj[static_cast<std::size_t>(r) + 1] = static_cast<idx_t>(adjncy.size());
    }
  } else {
    // union of the pattern and its transpose, duplicates removed
    std::vector<std::int64_t> start(static_cast<std::size_t>(nr) + 1, 0);
    for (int r = 0; r < nr; ++r) {
      for (std::int64_t p = red.rp[static_cast<std::size_t>(r)]; p < red.rp[static_cast<std::size_t>(r) + 1]; ++p) {
        const int c = red.col[static_cast<std::size_t>(p)] - 1;
        if (c == r) continue;
        ++start[static_cast<std::size_t>(r) + 1];
        ++start[static_cast<std::size_t>(c) + 1];
      }
    }
    for (int r = 0; r < nr; ++r) start[static_cast<std::size_t>(r) + 1] += start[static_cast<std::size_t>(r)];
    std::vector<idx_t> both(static_cast<std::size_t>(start[static_cast<std::size_t>(nr)]));
    std::vector<std::int64_t> fill(start.begin(), start.end() - 1);
    for (int r = 0; r < nr; ++r) {
      for (std::int64_t p = red.rp[static_cast<std::size_t>(r)]; p < red.rp[static_cast<std::size_t>(r) + 1]; ++p) {
        const int c = red.col[static_cast<std::size_t>(p)] - 1;
        if (c == r) continue;
        both[static_cast<std::size_t>(fill[static_cast<std::size_t>(r)]++)] = static_cast<idx_t>(c);
        both[static_cast<std::size_t>(fill[static_cast<std::size_t>(c)]++)] = static_cast<idx_t>(r);
      }
    }
    adjncy.reserve(both.size());
    for (int r = 0; r < nr; ++r) {
      const auto first = both.begin() + start[static_cast<std::size_t>(r)];
      const auto last = both.begin() + start[static_cast<std::size_t>(r) + 1];
      std::sort(first, last);
      adjncy.insert(adjncy.end(), first, std::unique(first, last));
      xadj[static_cast<std::size_t>(r) + 1] = static_cast<idx_t>(adjncy.size());
    }
  }

  idx_t nvtxs = static_cast<idx_t>(nr);
  idx_t options[METIS_NOPTIONS];
  METIS_SetDefaultOptions(options);
  options[METIS_OPTION_NUMBERING] = 0;
  std::vector<idx_t> perm(static_cast<std::size_t>(nr)), iperm(static_cast<std::size_t>(nr));
  // METIS wants a non-null adjacency array even for a graph without edges
  if (adjncy.empty()) adjncy.push_back(0);
  const int rc = METIS_NodeND(&nvtxs, xadj.data(), adjncy.data(), nullptr, options, perm.data(), iperm.data());
  if (rc != METIS_OK) return static_cast<idx_t>(rc);
  // perm(k) is the unknown eliminated k-th, iperm(i) the position of unknown i
  perm_in.resize(static_cast<std::size_t>(nr));
  for (int i = 0; i < nr; ++i) perm_in[static_cast<std::size_t>(i)] = static_cast<MUMPS_INT>(iperm[static_cast<std::size_t>(i)] + 1);
  return METIS_OK;
}

// ---------------------------------------------------------------------------
// MUMPS instance: initialized on construction, its memory freed (job = -2)
// on every path out.

class Mumps {
 public:
  explicit Mumps(MUMPS_INT sym) : id_{} {
    id_.job = -1;
    id_.par = 1;
    id_.sym = sym;
    id_.comm_fortran = kUseCommWorld;
    zmumps_c(&id_);
  }
  ~Mumps() {
    id_.job = -2;
    zmumps_c(&id_);
  }
  Mumps(const Mumps&) = delete;
  Mumps& operator=(const Mumps&) = delete;

  ZMUMPS_STRUC_C& id() { return id_; }
  MUMPS_INT& icntl(int i) { return id_.icntl[i - 1]; }
  double& cntl(int i) { return id_.cntl[i - 1]; }
  MUMPS_INT infog(int i) const { return id_.infog[i - 1]; }
  MUMPS_INT run(MUMPS_INT job) {
    id_.job = job;
    zmumps_c(&id_);
    return infog(1);
  }

 private:
  ZMUMPS_STRUC_C id_;
};

// Negated shortfall in complex words for a memory failure of MUMPS, else 0.
long long storage_figure(const Mumps& m) {
  switch (m.infog(1)) {
    case -8: case -9: case -11: case -12: case -13: case -14: case -15: case -17: case -19: case -20: {
      const long long i2 = m.infog(2);
      const long long missing = i2 >= 0 ? i2 : -i2 * 1000000LL;
      return -std::min<long long>(missing, INT_MAX);
    }
    default:
      return 0;
  }
}

}  // namespace

SolveOutcome solve_sparse(const fem::YaleSystem& system, std::vector<cplx>& z) {
  SolveOutcome out;
  StageTimes times;
  const int n = system.n;
  z.assign(static_cast<std::size_t>(n), cplx(0.0, 0.0));
  if (n <= 0) return out;

  ReducedSystem red;
  const Reduction reduction = reduce(system, z, red);
  if (reduction.singular) {
    out.status = Status::FactorizationFailed;
    out.flag = reduction.flag;
    return out;
  }
  const Symmetry sym = check_symmetry(red);
  out.symmetric = sym.value;
  times.lap("reduction");

  std::vector<cplx> x;  // reduced solution
  if (red.nr > 0) {
    std::vector<MUMPS_INT> perm_in;
    const idx_t metis_rc = metis_ordering(red, sym.structure, perm_in);
    if (metis_rc != METIS_OK) {
      out.status = Status::OrderingFailed;
      out.flag = metis_rc;
      return out;
    }
    times.lap("ordering");

    // Entries handed to MUMPS: the upper triangle when symmetric, else all.
    std::vector<MUMPS_INT> irn, jcn;
    std::vector<ZMUMPS_COMPLEX> a;
    irn.reserve(red.col.size());
    jcn.reserve(red.col.size());
    a.reserve(red.col.size());
    for (int r = 0; r < red.nr; ++r) {
      for (std::int64_t p = red.rp[static_cast<std::size_t>(r)]; p < red.rp[static_cast<std::size_t>(r) + 1]; ++p) {
        const int c = red.col[static_cast<std::size_t>(p)];
        if (sym.value && c < r + 1) continue;
        const cplx v = red.val[static_cast<std::size_t>(p)];
        irn.push_back(r + 1);
        jcn.push_back(c);
        a.push_back(ZMUMPS_COMPLEX{v.real(), v.imag()});
      }
    }
    std::vector<ZMUMPS_COMPLEX> rhs(static_cast<std::size_t>(red.nr));
    for (int r = 0; r < red.nr; ++r) {
      rhs[static_cast<std::size_t>(r)] = ZMUMPS_COMPLEX{red.rhs[static_cast<std::size_t>(r)].real(), red.rhs[static_cast<std::size_t>(r)].imag()};
    }

    Mumps mumps(sym.value ? 2 : 0);
    if (mumps.infog(1) < 0) {
      out.status = Status::OrderingFailed;
      out.flag = mumps.infog(1);
      return out;
    }
    // quiet: the standard output is the program trace
    mumps.icntl(1) = -1;
    mumps.icntl(2) = -1;
    mumps.icntl(3) = -1;
    mumps.icntl(4) = 0;
    // centralized assembled matrix, dense centralized right-hand side
    mumps.icntl(5) = 0;
    mumps.icntl(18) = 0;
    mumps.icntl(20) = 0;
    mumps.icntl(21) = 0;
    // the METIS ordering
    mumps.icntl(7) = 1;
    // null pivots are detected and counted (INFOG(28)): a singular system
    // must not give numbers
    mumps.icntl(24) = 1;

    ZMUMPS_STRUC_C& id = mumps.id();
    id.n = red.nr;
    id.nnz = static_cast<MUMPS_INT8>(a.size());
    id.nz = a.size() <= static_cast<std::size_t>(INT_MAX) ? static_cast<MUMPS_INT>(a.size()) : 0;
    id.irn = irn.data();
    id.jcn = jcn.data();
    id.a = a.data();
    id.perm_in = perm_in.data();

    if (mumps.run(1) < 0) {
      out.status = Status::OrderingFailed;
      out.flag = mumps.infog(1);
      return out;
    }
    times.lap("analysis");

    // Factorization; a work space estimate found too small is enlarged and
    // the factorization repeated.
    for (int attempt = 0;; ++attempt) {
      const MUMPS_INT info = mumps.run(2);
      if ((info == -8 || info == -9) && attempt < 3) {
        mumps.icntl(14) = std::max<MUMPS_INT>(mumps.icntl(14), 20) * 2;
        continue;
      }
      break;
    }
    if (mumps.infog(1) < 0) {
      out.status = Status::FactorizationFailed;
      out.flag = mumps.infog(1);
      out.storage = storage_figure(mumps);
      return out;
    }
    if (mumps.infog(28) > 0) {
      // null pivot rows: the system is singular
      out.status = Status::FactorizationFailed;
      const MUMPS_INT k = id.pivnul_list != nullptr ? id.pivnul_list[0] : 0;
      const int g = (k >= 1 && k <= red.nr) ? red.global_of[static_cast<std::size_t>(k - 1)] + 1 : 0;
      out.flag = 8LL * n + g;
      return out;
    }
    times.lap("factorization");

    id.rhs = rhs.data();
    id.nrhs = 1;
    id.lrhs = red.nr;
    if (mumps.run(3) < 0) {
      out.status = Status::FactorizationFailed;
      out.flag = mumps.infog(1);
      out.storage = storage_figure(mumps);
      return out;
    }
    times.lap("solution");
    for (int r = 0; r < red.nr; ++r) {
      z[static_cast<std::size_t>(red.global_of[static_cast<std::size_t>(r)])] =
          cplx(rhs[static_cast<std::size_t>(r)].r, rhs[static_cast<std::size_t>(r)].i);
    }
  }

  for (const cplx& v : z) {
    if (!std::isfinite(v.real()) || !std::isfinite(v.imag())) {
      out.status = Status::FactorizationFailed;
      out.flag = 10LL * n + 2;
      return out;
    }
  }
  return out;
}

}  // namespace driver
