#include "solver/reduced_system.hpp"

#include <algorithm>
#include <type_traits>

namespace solver {
namespace {

inline std::size_t sz(std::int64_t i) { return static_cast<std::size_t>(i); }

struct Rows {
  const YaleSystem& s;
  std::int64_t begin(int i) const { return static_cast<std::int64_t>(s.ia[sz(i)]) - 1; }
  std::int64_t end(int i) const { return static_cast<std::int64_t>(s.ia[sz(i) + 1]) - 1; }
  int col(std::int64_t p) const { return s.ja[sz(p)] - 1; }
  const cplx& val(std::int64_t p) const { return s.avec[sz(p)]; }
};

}  // namespace

// ---------------------------------------------------------------------------
// Reduction

FreeUnknowns reduce(const YaleSystem& s, const std::vector<char>& prescribed) {
  const Rows rows{s};
  const int n = s.n;
  const cplx zero(0.0, 0.0);
  FreeUnknowns fr;
  // The reduced numbers follow from the prescribed unknowns alone, so one
  // pass over the rows both checks them and collects the couplings with the
  // fixed columns (a pass over a large system is a pass over a gigabyte).
  fr.reduced_of.assign(sz(n), 0);
  for (int i = 0; i < n; ++i) {
    if (prescribed[sz(i)] != 0) continue;
    fr.global_of.push_back(i);
    fr.reduced_of[sz(i)] = static_cast<int>(fr.global_of.size());
  }
  fr.nr = static_cast<int>(fr.global_of.size());
  fr.coupling_start.reserve(sz(fr.nr) + 1);
  fr.coupling_start.push_back(0);
  for (int i = 0; i < n; ++i) {
    if (rows.begin(i) == rows.end(i)) {
      fr.singular = true;
      fr.flag = static_cast<long long>(n) + (i + 1);
      return fr;
    }
    const int r = fr.reduced_of[sz(i)];  // 0: fixed
    cplx diag = zero;
    bool nonzero = false;
    double row_sum = 0.0;
    for (std::int64_t p = rows.begin(i); p < rows.end(i); ++p) {
      const cplx& a = rows.val(p);
      const int col = rows.col(p);
      row_sum += abs1(a);
      if (col == i) diag = a;
      if (a == zero) continue;
      nonzero = true;
      if (r == 0) continue;
      const int c = fr.reduced_of[sz(col)];
      if (c == 0) {
        // a column of a fixed unknown, to move to the right-hand side
        fr.coupling_column.push_back(col);
        fr.coupling_value.push_back(a);
      } else {
        ++fr.free_entries;
        if (c >= r) ++fr.free_upper_entries;
      }
    }
    fr.norm_a = std::max(fr.norm_a, row_sum);
    if (r == 0 ? diag == zero : !nonzero) {
      fr.singular = true;
      fr.flag = 8LL * n + (i + 1);
      return fr;
    }
    if (r == 0) {
      fr.fixed.push_back(i);
      fr.fixed_diagonal.push_back(diag);
    } else {
      fr.coupling_start.push_back(static_cast<std::int64_t>(fr.coupling_column.size()));
    }
  }
  return fr;
}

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
// Symmetry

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
// Ordering

std::vector<MUMPS_INT> pivot_order(const SolverOptions& options, int n, const FreeUnknowns& fr) {
  static_assert(std::is_same_v<MUMPS_INT, int>);
  if (!options.pivot_order) return {};
  std::vector<MUMPS_INT> order = options.pivot_order(n, fr.global_of);
  if (order.size() != fr.global_of.size()) return {};
  return order;
}

// ---------------------------------------------------------------------------
// The entries handed to MUMPS

namespace {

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

}  // namespace

Triplets mumps_entries(const YaleSystem& s, const FreeUnknowns& fr, bool upper_only) {
  const std::size_t count = sz(upper_only ? fr.free_upper_entries : fr.free_entries);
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

void residuals(const Triplets& t, const Columns& b, const Columns& x, Columns& r, std::vector<double>& omega,
               const std::vector<char>& active) {
  const std::size_t columns = b.size();
  std::vector<std::size_t> which;
  for (std::size_t c = 0; c < columns; ++c) {
    if (active.empty() || active[c] != 0) which.push_back(c);
  }
  r.resize(columns);
  omega.resize(columns);
  for (const std::size_t c : which) r[c] = b[c];
  for (std::size_t k = 0; k < t.size(); ++k) {
    const std::size_t i = sz(t.irn[k] - 1), j = sz(t.jcn[k] - 1);
    const cplx a(t.a[k].r, t.a[k].i);
    for (const std::size_t c : which) {
      r[c][i] -= a * x[c][j];
      if (t.upper_only && i != j) r[c][j] -= a * x[c][i];
    }
  }
  for (const std::size_t c : which) {
    const double scale = t.norm * norm_inf(x[c]) + norm_inf(b[c]);
    omega[c] = scale > 0.0 ? norm_inf(r[c]) / scale : 0.0;
  }
}

}  // namespace solver
