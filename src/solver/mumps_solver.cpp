// Sparse direct solve of the assembled complex system with MUMPS (sequential
// build, complex double precision) on a METIS nested-dissection ordering.
// All calls into the two libraries live in this file. The analysis (steps 1
// to 3 and the symbolic phase of 4) is done once per pattern; each frequency
// factorizes and solves in the same MUMPS instance.
//
// 1. Reduction. The boundary treatment leaves every fixed unknown with a row
//    whose only non-zero value is its diagonal: z_i = rhs_i / a_ii directly,
//    and its column moves to the right-hand side of the other rows.
// 2. Symmetry. The remaining matrix is compared entry against mirror entry,
//    exactly. Complex symmetric: L D L^T factorization (MUMPS SYM=2, upper
//    triangle handed over), about half the work and memory of L U; otherwise
//    L U (SYM=0, every entry).
// 3. Ordering. METIS_NodeND on the graph of the remaining matrix, handed to
//    MUMPS as a given pivot order (Debian's MUMPS is built without METIS).
// 4. Analysis, factorization, solution. Null pivots are detected; a singular
//    system gives no numbers.
//
// Failure codes (the "FLAG=" of the trace), n the number of unknowns and k a
// global unknown number:
//   Status::OrderingFailed
//     INFOG(1) of MUMPS (negative) when the analysis fails, or the code
//     METIS_NodeND returns (-2 input error, -3 out of memory, -4 other);
//   Status::FactorizationFailed
//     INFOG(1) of MUMPS (negative) when the factorization or solution fails;
//     n + k   row k stores no entry at all;
//     8n + k  zero pivot at unknown k: row k holds no non-zero value, or the
//             factorization met a null pivot there (the first one listed);
//     10n + 2 the solution holds a value that is not a finite number;
//     10n + 3 the solution is dominated by a (numerically) null mode: the
//             system is singular to working precision (see below).
//   The storage figure ("ESP=") is, for a memory failure of MUMPS, the
//   shortfall it reports in complex words, negated (as the work space excess
//   of a package is negative when the factors do not fit), clamped to the int
//   range; 0 for every other failure.
#include "solver/sparse_solver.hpp"

#include "support/stage_clock.hpp"

#include <metis.h>
#include <sys/mman.h>
#include <zmumps_c.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <memory>
#include <vector>

namespace solver {
namespace {

using cplx = std::complex<double>;
using Status = Outcome::Status;

constexpr MUMPS_INT kUseCommWorld = -987654;  // communicator of the sequential build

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

inline std::size_t sz(std::int64_t i) { return static_cast<std::size_t>(i); }

// |re| + |im|: within a factor sqrt(2) of the modulus, and cheap.
inline double abs1(const cplx& v) { return std::abs(v.real()) + std::abs(v.imag()); }

// ---------------------------------------------------------------------------
// 1. Reduction

// The free (not fixed) unknowns of the system.
struct FreeUnknowns {
  int nr = 0;
  std::vector<int> reduced_of;  // global unknown (0-based) -> reduced number (1-based), 0 if fixed
  std::vector<int> global_of;   // reduced number - 1 -> global unknown (0-based)
  std::vector<cplx> rhs;        // right-hand side of the remaining system
  double norm_a = 0.0;          // max row sum of |re| + |im| over the whole matrix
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

// Solves the fixed unknowns into z and collects the free ones. An empty row or
// a row without any non-zero value makes the system singular.
FreeUnknowns reduce(const fem::YaleSystem& s, std::vector<cplx>& z) {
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
      z[sz(i)] = s.rhs_m[sz(i)] / diag;
    } else {
      fr.singular = true;
      fr.flag = 8LL * n + (i + 1);
      return fr;
    }
  }
  fr.nr = static_cast<int>(fr.global_of.size());

  // the columns of the fixed unknowns go to the right-hand side
  fr.rhs.resize(sz(fr.nr));
  for (int r = 0; r < fr.nr; ++r) {
    const int i = fr.global_of[sz(r)];
    cplx b = s.rhs_m[sz(i)];
    for (std::int64_t p = rows.begin(i); p < rows.end(i); ++p) {
      const int c = rows.col(p);
      if (fr.reduced_of[sz(c)] == 0 && rows.val(p) != zero) b -= rows.val(p) * z[sz(c)];
    }
    fr.rhs[sz(r)] = b;
  }
  return fr;
}

// ---------------------------------------------------------------------------
// 2. Symmetry of the remaining matrix (entries between free unknowns)

struct Symmetry {
  bool structure = true;  // every stored entry has a stored mirror entry
  bool value = true;      // every entry equals its mirror entry exactly (absent = 0)
};

Symmetry check_symmetry(const fem::YaleSystem& s, const FreeUnknowns& fr) {
  const Rows rows{s};
  const cplx zero(0.0, 0.0);
  Symmetry sym;
  for (int i : fr.global_of) {
    for (std::int64_t p = rows.begin(i); p < rows.end(i); ++p) {
      const int c = rows.col(p);
      if (c == i || fr.reduced_of[sz(c)] == 0) continue;
      // the columns of row c are increasing: binary search for column i
      const auto first = s.ja.begin() + rows.begin(c);
      const auto last = s.ja.begin() + rows.end(c);
      const auto it = std::lower_bound(first, last, i + 1);
      const bool stored = it != last && *it == i + 1;
      if (!stored) sym.structure = false;
      if (sym.value && (stored ? s.avec[sz(it - s.ja.begin())] : zero) != rows.val(p)) sym.value = false;
      if (!sym.structure && !sym.value) return sym;
    }
  }
  return sym;
}

// ---------------------------------------------------------------------------
// 3. Ordering

// The graph of the remaining matrix has an edge for every stored off-diagonal
// entry or its mirror, explicit zeros included. The stored pattern is the
// coupling of the element unknowns, in which all unknowns of a node share
// their neighbours; values that happen to cancel in the sum of the elements
// would break that up.
//
// A graph is seen through `adj(v, f)`, which calls f(u) for every neighbour u
// of vertex v (0-based, increasing, v itself excluded), and `deg(v)`.

// The graph as arrays, for a pattern that is not symmetric: the union of the
// pattern and its transpose, duplicates removed.
struct Graph {
  std::vector<idx_t> xadj, adjncy;
};

Graph symmetrized_graph(const fem::YaleSystem& s, const FreeUnknowns& fr) {
  const Rows rows{s};
  const int nr = fr.nr;
  auto for_each_entry = [&](auto&& f) {
    for (int r = 0; r < nr; ++r) {
      const int i = fr.global_of[sz(r)];
      for (std::int64_t p = rows.begin(i); p < rows.end(i); ++p) {
        const int c = fr.reduced_of[sz(rows.col(p))] - 1;
        if (c >= 0 && c != r) f(r, c);
      }
    }
  };
  std::vector<idx_t> start(sz(nr) + 1, 0);
  for_each_entry([&](int r, int c) {
    ++start[sz(r) + 1];
    ++start[sz(c) + 1];
  });
  for (int r = 0; r < nr; ++r) start[sz(r) + 1] += start[sz(r)];
  std::vector<idx_t> both(sz(start[sz(nr)]));
  std::vector<idx_t> next(start.begin(), start.end() - 1);
  for_each_entry([&](int r, int c) {
    both[sz(next[sz(r)]++)] = static_cast<idx_t>(c);
    both[sz(next[sz(c)]++)] = static_cast<idx_t>(r);
  });
  Graph g;
  g.xadj.assign(sz(nr) + 1, 0);
  g.adjncy.reserve(both.size());
  for (int r = 0; r < nr; ++r) {
    const auto first = both.begin() + start[sz(r)];
    const auto last = both.begin() + start[sz(r) + 1];
    std::sort(first, last);
    g.adjncy.insert(g.adjncy.end(), first, std::unique(first, last));
    g.xadj[sz(r) + 1] = static_cast<idx_t>(g.adjncy.size());
  }
  return g;
}

// Groups of indistinguishable vertices (the same neighbours, each other
// included), as the unknowns of one node are: the ordering treats each group
// as one weighted vertex and eliminates its members one after the other.
struct Compression {
  std::vector<idx_t> start;   // members of group q: member[start[q] .. start[q+1])
  std::vector<idx_t> member;
  std::vector<idx_t> weight;  // members per group
  Graph quotient;             // graph of the groups
};

template <class Adj, class Deg>
Compression compress(idx_t nv, Adj&& adj, Deg&& deg) {
  // candidates for one group share the key (sum of the closed neighbourhood)
  // and the degree
  std::vector<std::uint64_t> key(sz(nv));
  for (idx_t v = 0; v < nv; ++v) {
    std::uint64_t k = static_cast<std::uint64_t>(v);
    adj(v, [&](idx_t u) { k += static_cast<std::uint64_t>(u); });
    key[sz(v)] = k;
  }
  std::vector<idx_t> by_key(sz(nv));
  for (idx_t v = 0; v < nv; ++v) by_key[sz(v)] = v;
  std::sort(by_key.begin(), by_key.end(), [&](idx_t a, idx_t b) {
    if (key[sz(a)] != key[sz(b)]) return key[sz(a)] < key[sz(b)];
    if (deg(a) != deg(b)) return deg(a) < deg(b);
    return a < b;
  });

  std::vector<idx_t> group_of(sz(nv), -1);
  std::vector<idx_t> mark(sz(nv), -1);
  std::vector<idx_t> leader;  // first vertex of each group
  for (std::size_t a = 0; a < by_key.size();) {
    std::size_t b = a;
    while (b < by_key.size() && key[sz(by_key[b])] == key[sz(by_key[a])] && deg(by_key[b]) == deg(by_key[a])) ++b;
    for (std::size_t i = a; i < b; ++i) {
      const idx_t u = by_key[i];
      if (group_of[sz(u)] >= 0) continue;
      const idx_t q = static_cast<idx_t>(leader.size());
      leader.push_back(u);
      group_of[sz(u)] = q;
      if (i + 1 == b) continue;
      // mark the closed neighbourhood of u; v joins u's group when its
      // closed neighbourhood (same size) is all marked
      mark[sz(u)] = u;
      adj(u, [&](idx_t w) { mark[sz(w)] = u; });
      for (std::size_t j = i + 1; j < b; ++j) {
        const idx_t v = by_key[j];
        if (group_of[sz(v)] >= 0 || mark[sz(v)] != u) continue;
        bool same = true;
        adj(v, [&](idx_t w) { same = same && mark[sz(w)] == u; });
        if (same) group_of[sz(v)] = q;
      }
    }
    a = b;
  }

  Compression c;
  const idx_t ng = static_cast<idx_t>(leader.size());
  c.start.assign(sz(ng) + 1, 0);
  for (idx_t v = 0; v < nv; ++v) ++c.start[sz(group_of[sz(v)]) + 1];
  for (idx_t q = 0; q < ng; ++q) c.start[sz(q) + 1] += c.start[sz(q)];
  c.weight.resize(sz(ng));
  for (idx_t q = 0; q < ng; ++q) c.weight[sz(q)] = c.start[sz(q) + 1] - c.start[sz(q)];
  c.member.resize(sz(nv));
  std::vector<idx_t> next(c.start.begin(), c.start.end() - 1);
  for (idx_t v = 0; v < nv; ++v) c.member[sz(next[sz(group_of[sz(v)])]++)] = v;

  // the groups adjacent to the leader of each group
  std::fill(mark.begin(), mark.end(), -1);
  c.quotient.xadj.assign(sz(ng) + 1, 0);
  for (idx_t q = 0; q < ng; ++q) {
    mark[sz(q)] = q;
    adj(leader[sz(q)], [&](idx_t w) {
      const idx_t r = group_of[sz(w)];
      if (mark[sz(r)] == q) return;
      mark[sz(r)] = q;
      c.quotient.adjncy.push_back(r);
    });
    c.quotient.xadj[sz(q) + 1] = static_cast<idx_t>(c.quotient.adjncy.size());
  }
  return c;
}

Compression compressed_graph(const fem::YaleSystem& s, const FreeUnknowns& fr, bool structurally_symmetric) {
  const idx_t nr = static_cast<idx_t>(fr.nr);
  if (!structurally_symmetric) {
    const Graph g = symmetrized_graph(s, fr);
    return compress(
        nr,
        [&](idx_t v, auto&& f) {
          for (idx_t p = g.xadj[sz(v)]; p < g.xadj[sz(v) + 1]; ++p) f(g.adjncy[sz(p)]);
        },
        [&](idx_t v) { return g.xadj[sz(v) + 1] - g.xadj[sz(v)]; });
  }
  // the stored rows are the adjacency lists (the reduced numbering keeps the
  // order of the columns)
  const Rows rows{s};
  auto adj = [&](idx_t v, auto&& f) {
    const int i = fr.global_of[sz(v)];
    for (std::int64_t p = rows.begin(i); p < rows.end(i); ++p) {
      const idx_t u = static_cast<idx_t>(fr.reduced_of[sz(rows.col(p))]) - 1;
      if (u >= 0 && u != v) f(u);
    }
  };
  std::vector<idx_t> degree(sz(nr), 0);
  for (idx_t v = 0; v < nr; ++v) adj(v, [&](idx_t) { ++degree[sz(v)]; });
  return compress(nr, adj, [&](idx_t v) { return degree[sz(v)]; });
}

// METIS nested-dissection ordering of the remaining matrix, computed on the
// compressed graph. On success perm_in(i) (1-based) is the position of unknown
// i in the pivot order, as MUMPS reads PERM_IN.
int metis_ordering(const fem::YaleSystem& s, const FreeUnknowns& fr, bool structurally_symmetric,
                   std::vector<MUMPS_INT>& perm_in) {
  Compression c = compressed_graph(s, fr, structurally_symmetric);
  idx_t ng = static_cast<idx_t>(c.weight.size());
  if (c.quotient.adjncy.empty()) c.quotient.adjncy.push_back(0);  // a graph without edges still needs the array
  idx_t options[METIS_NOPTIONS];
  METIS_SetDefaultOptions(options);
  options[METIS_OPTION_NUMBERING] = 0;
  options[METIS_OPTION_COMPRESS] = 0;  // done above
  std::vector<idx_t> perm(sz(ng)), iperm(sz(ng));
  const int rc = METIS_NodeND(&ng, c.quotient.xadj.data(), c.quotient.adjncy.data(), c.weight.data(), options,
                              perm.data(), iperm.data());
  if (rc != METIS_OK) return rc;
  // perm(k) is the group eliminated k-th (iperm its inverse); the members of
  // a group follow one another
  perm_in.resize(sz(fr.nr));
  MUMPS_INT position = 0;
  for (idx_t k = 0; k < ng; ++k) {
    const idx_t q = perm[sz(k)];
    for (idx_t m = c.start[sz(q)]; m < c.start[sz(q) + 1]; ++m) perm_in[sz(c.member[sz(m)])] = ++position;
  }
  return METIS_OK;
}

// ---------------------------------------------------------------------------
// 4. MUMPS

// One MUMPS instance: initialized on construction, its memory freed
// (job = -2) on every path out.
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

// A MUMPS count that is negative when given in millions.
long long mumps_count(MUMPS_INT v) { return v >= 0 ? v : -static_cast<long long>(v) * 1000000LL; }

// The storage figure of a failed MUMPS phase (see the head of this file).
long long storage_figure(const Mumps& m) {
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
class Workspace {
 public:
  Workspace() = default;
  ~Workspace() { unmap(); }
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  // Maps `entries` complex words; false when that is not possible (MUMPS
  // then allocates its own work space).
  // A mapping already large enough is kept (a sweep factorizes the same
  // pattern again and again).
  bool map(long long entries) {
    if (data_ != nullptr && entries > 0 && entries <= entries_) return true;
    unmap();
    if (entries <= 0 || entries > INT_MAX) return false;
    const std::size_t bytes = static_cast<std::size_t>(entries) * sizeof(ZMUMPS_COMPLEX);
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    madvise(p, bytes, MADV_HUGEPAGE);  // advice only: failure is harmless
    data_ = static_cast<ZMUMPS_COMPLEX*>(p);
    bytes_ = bytes;
    entries_ = entries;
    return true;
  }
  void unmap() {
    if (data_ != nullptr) munmap(data_, bytes_);
    data_ = nullptr;
    bytes_ = 0;
    entries_ = 0;
  }
  ZMUMPS_COMPLEX* data() const { return data_; }
  long long entries() const { return entries_; }

 private:
  ZMUMPS_COMPLEX* data_ = nullptr;
  std::size_t bytes_ = 0;
  long long entries_ = 0;
};

// Numerical factorization (job 2) in a work space of the size the analysis
// estimated (INFO(8), relaxation included); a work space found too small is
// enlarged and the factorization repeated. Returns INFOG(1).
MUMPS_INT factorize(Mumps& mumps, Workspace& ws) {
  ZMUMPS_STRUC_C& id = mumps.id();
  long long size = mumps_count(id.info[7]);
  for (int attempt = 0;; ++attempt) {
    if (ws.map(size)) {
      id.wk_user = ws.data();
      id.lwk_user = static_cast<MUMPS_INT>(ws.entries());
    } else {
      id.wk_user = nullptr;
      id.lwk_user = 0;
    }
    const MUMPS_INT info = mumps.run(2);
    if ((info != -8 && info != -9) || attempt == 3) return info;
    size = std::max(2 * size, size + mumps_count(mumps.infog(2)));
    mumps.icntl(14) *= 2;  // when MUMPS allocates the work space itself
  }
}

// The entries handed to MUMPS: the upper triangle of the remaining matrix
// when it is symmetric, else all its entries; non-zero values only.
struct Triplets {
  std::vector<MUMPS_INT> irn, jcn;
  std::vector<ZMUMPS_COMPLEX> a;
};

Triplets mumps_entries(const fem::YaleSystem& s, const FreeUnknowns& fr, bool upper_only) {
  const Rows rows{s};
  const cplx zero(0.0, 0.0);
  Triplets t;
  // room for every stored entry; the pages of what is not used stay untouched
  const std::size_t bound = static_cast<std::size_t>(s.stored());
  t.irn.reserve(bound);
  t.jcn.reserve(bound);
  t.a.reserve(bound);
  for (int r = 0; r < fr.nr; ++r) {
    const int i = fr.global_of[sz(r)];
    for (std::int64_t p = rows.begin(i); p < rows.end(i); ++p) {
      const int c = fr.reduced_of[sz(rows.col(p))];
      const cplx& v = rows.val(p);
      if (c == 0 || v == zero || (upper_only && c < r + 1)) continue;
      t.irn.push_back(r + 1);
      t.jcn.push_back(c);
      t.a.push_back(ZMUMPS_COMPLEX{v.real(), v.imag()});
    }
  }
  return t;
}

Outcome failed(Status status, long long flag, long long storage = 0, bool symmetric = false) {
  Outcome out;
  out.status = status;
  out.flag = flag;
  out.storage = storage;
  out.symmetric = symmetric;
  return out;
}

class MumpsSolver final : public SparseSolver {
 public:
  Outcome analyse(const fem::YaleSystem& system) override;
  Outcome factorize(const fem::YaleSystem& system) override;
  Outcome solve(const fem::YaleSystem& system, std::vector<cplx>& z) override;

 private:
  // the reduction, symmetry and entries of `system` match the analysed ones
  bool same_analysis(const FreeUnknowns& fr, const Symmetry& sym, const Triplets& t) const;

  int n_ = -1;  // unknowns of the analysed system; -1 before any analysis
  FreeUnknowns fr_;
  Symmetry sym_;
  std::vector<MUMPS_INT> perm_in_;
  Triplets t_;
  Workspace workspace_;  // declared before mumps_: outlives the instance that works in it
  std::unique_ptr<Mumps> mumps_;
  bool factorized_ = false;
};

Outcome MumpsSolver::analyse(const fem::YaleSystem& system) {
  support::StageClock times;
  mumps_.reset();
  factorized_ = false;
  n_ = system.n;
  std::vector<cplx> z(sz(std::max(n_, 0)));
  if (n_ <= 0) return {};

  fr_ = reduce(system, z);
  if (fr_.singular) {
    n_ = -1;
    return failed(Status::FactorizationFailed, fr_.flag);
  }
  sym_ = check_symmetry(system, fr_);
  times.lap("reduction");
  if (fr_.nr == 0) return {};

  const int metis_rc = metis_ordering(system, fr_, sym_.structure, perm_in_);
  if (metis_rc != METIS_OK) return failed(Status::OrderingFailed, metis_rc, 0, sym_.value);
  times.lap("ordering");

  t_ = mumps_entries(system, fr_, sym_.value);
  mumps_ = std::make_unique<Mumps>(sym_.value ? 2 : 0);
  Mumps& mumps = *mumps_;
  if (mumps.infog(1) < 0) return failed(Status::OrderingFailed, mumps.infog(1), 0, sym_.value);
  mumps.icntl(1) = -1;  // quiet: the standard output is the program trace
  mumps.icntl(2) = -1;
  mumps.icntl(3) = -1;
  mumps.icntl(4) = 0;
  mumps.icntl(5) = 0;   // assembled matrix,
  mumps.icntl(18) = 0;  // centralized on the host
  mumps.icntl(20) = 0;  // dense right-hand side,
  mumps.icntl(21) = 0;  // centralized solution
  mumps.icntl(7) = 1;   // the METIS pivot order in perm_in
  mumps.icntl(24) = 1;  // detect null pivots (INFOG(28))
  mumps.cntl(3) = kNullPivotThreshold;

  ZMUMPS_STRUC_C& id = mumps.id();
  id.n = fr_.nr;
  id.nnz = static_cast<MUMPS_INT8>(t_.a.size());
  id.nz = t_.a.size() <= static_cast<std::size_t>(INT_MAX) ? static_cast<MUMPS_INT>(t_.a.size()) : 0;
  id.irn = t_.irn.data();
  id.jcn = t_.jcn.data();
  id.a = t_.a.data();
  id.perm_in = perm_in_.data();

  if (mumps.run(1) < 0) return failed(Status::OrderingFailed, mumps.infog(1), 0, sym_.value);
  times.lap("analysis");
  Outcome out;
  out.symmetric = sym_.value;
  return out;
}

bool MumpsSolver::same_analysis(const FreeUnknowns& fr, const Symmetry& sym, const Triplets& t) const {
  return fr.global_of == fr_.global_of && sym.value == sym_.value && sym.structure == sym_.structure &&
         t.irn == t_.irn && t.jcn == t_.jcn;
}

Outcome MumpsSolver::factorize(const fem::YaleSystem& system) {
  factorized_ = false;
  if (n_ != system.n) {
    const Outcome a = analyse(system);
    if (a.status != Status::Ok) return a;
  } else if (n_ > 0 && mumps_ != nullptr) {
    // The values of this frequency: the fixed rows, the symmetry and the
    // non-zero entries must be those analysed; otherwise analyse anew.
    std::vector<cplx> z(sz(n_));
    FreeUnknowns fr = reduce(system, z);
    if (fr.singular) return failed(Status::FactorizationFailed, fr.flag);
    const Symmetry sym = check_symmetry(system, fr);
    Triplets t = mumps_entries(system, fr, sym.value);
    if (!same_analysis(fr, sym, t)) {
      const Outcome a = analyse(system);
      if (a.status != Status::Ok) return a;
    } else {
      fr_.norm_a = fr.norm_a;
      t_.a.swap(t.a);
      mumps_->id().a = t_.a.data();
    }
  }
  if (n_ <= 0 || fr_.nr == 0 || mumps_ == nullptr) {
    factorized_ = true;
    Outcome out;
    out.symmetric = sym_.value;
    return out;
  }

  support::StageClock times;
  Mumps& mumps = *mumps_;
  if (solver::factorize(mumps, workspace_) < 0) {
    return failed(Status::FactorizationFailed, mumps.infog(1), storage_figure(mumps), sym_.value);
  }
  if (mumps.infog(28) > 0) {
    // null pivots: the system is singular
    const ZMUMPS_STRUC_C& id = mumps.id();
    const MUMPS_INT k = id.pivnul_list != nullptr ? id.pivnul_list[0] : 0;
    const int g = (k >= 1 && k <= fr_.nr) ? fr_.global_of[sz(k - 1)] + 1 : 0;
    return failed(Status::FactorizationFailed, 8LL * n_ + g, 0, sym_.value);
  }
  times.lap("factorization");
  if (times.enabled()) {
    std::cerr << "solver: " << (sym_.value ? "LDL^T" : "LU") << ", unknowns " << fr_.nr << " of " << n_
              << ", entries " << t_.a.size() << ", entries in factors " << mumps.infog(29) << ", memory "
              << mumps.infog(22) << " MB\n";
  }
  factorized_ = true;
  Outcome out;
  out.symmetric = sym_.value;
  return out;
}

Outcome MumpsSolver::solve(const fem::YaleSystem& system, std::vector<cplx>& z) {
  support::StageClock times;
  const int n = system.n;
  z.assign(sz(std::max(n, 0)), cplx(0.0, 0.0));
  if (n <= 0) return {};
  if (!factorized_ || n != n_) return failed(Status::FactorizationFailed, 0, 0, sym_.value);

  // the fixed unknowns and the right-hand side of the free ones
  const FreeUnknowns fr = reduce(system, z);
  if (fr.singular) return failed(Status::FactorizationFailed, fr.flag);
  if (fr_.nr > 0) {
    std::vector<ZMUMPS_COMPLEX> x(sz(fr_.nr));
    for (int r = 0; r < fr_.nr; ++r) x[sz(r)] = ZMUMPS_COMPLEX{fr.rhs[sz(r)].real(), fr.rhs[sz(r)].imag()};
    Mumps& mumps = *mumps_;
    ZMUMPS_STRUC_C& id = mumps.id();
    id.rhs = x.data();
    id.nrhs = 1;
    id.lrhs = fr_.nr;
    const MUMPS_INT info = mumps.run(3);
    id.rhs = nullptr;
    if (info < 0) return failed(Status::FactorizationFailed, mumps.infog(1), storage_figure(mumps), sym_.value);
    for (int r = 0; r < fr_.nr; ++r) z[sz(fr_.global_of[sz(r)])] = cplx(x[sz(r)].r, x[sz(r)].i);
    times.lap("solution");
  }

  double norm_z = 0.0, norm_b = 0.0;
  for (const cplx& v : z) {
    if (!std::isfinite(v.real()) || !std::isfinite(v.imag())) {
      return failed(Status::FactorizationFailed, 10LL * n + 2, 0, sym_.value);
    }
    norm_z = std::max(norm_z, abs1(v));
  }
  for (const cplx& v : system.rhs_m) norm_b = std::max(norm_b, abs1(v));
  // ||A z|| = ||b|| with ||z|| this large: ||A^-1|| ||A|| is at least the
  // ratio, and the solution is the rounding error of a singular system
  if (fr.norm_a * norm_z > kSingularAmplification * norm_b) {
    return failed(Status::FactorizationFailed, 10LL * n + 3, 0, sym_.value);
  }
  Outcome out;
  out.symmetric = sym_.value;
  return out;
}

}  // namespace

std::unique_ptr<SparseSolver> make_solver(const SolverOptions&) { return std::make_unique<MumpsSolver>(); }

bool concurrent_factorizations_allowed() { return true; }

// The estimate follows the measured peak of whole runs, about 33 KB per cell
// on 140 x 140 and 35 KB on 280 x 280 cells, the sparse factors growing
// slightly faster than the cells.
double estimated_peak_bytes(long long cells) {
  const double c = static_cast<double>(cells);
  const double growth = cells > 19600 ? 1.0 + 0.1 * std::log2(c / 19600.0) : 1.0;
  return 20.0e6 + 36.0e3 * growth * c;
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
