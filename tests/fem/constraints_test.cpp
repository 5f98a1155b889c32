// Symmetric elimination of prescribed unknowns: on a small complex-symmetric
// system with a known solution, the eliminated system must give back that
// solution, stay symmetric, and leave the prescribed rows as d u = d g.
#include "fem/constraints.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

using fem::cplx;

using Dense = std::vector<std::vector<cplx>>;

// Compressed rows of a dense matrix, entries where keep(i, j) (1-based) holds.
template <class Keep>
fem::YaleSystem compress(const Dense& a, Keep keep) {
  // Builds 1-based compressed rows: ia opens with 1, ja lists kept columns in increasing order
  // because j ascends, and avec holds the matching values; for a 2 x 2 matrix with every entry
  // kept, ia = {1, 3, 5} and ja = {1, 2, 1, 2}.
  fem::YaleSystem s;
  s.n = static_cast<int>(a.size());
  s.ia.push_back(1);
  for (int i = 1; i <= s.n; ++i) {
    for (int j = 1; j <= s.n; ++j)
      if (keep(i, j)) {
        s.ja.push_back(j);
        s.avec.push_back(a[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)]);
      }
    // Row i ends here: ja.size() entries stored so far, plus one to keep ia 1-based, so row i
    // occupies 1-based positions ia[i-1] to ia[i]-1.
    s.ia.push_back(static_cast<std::int32_t>(s.ja.size()) + 1);
  }
  return s;
}

// Unstored positions stay zero, so an explicit stored zero and a missing entry expand alike; the
// exact comparisons below rely on stored values being copied unchanged.
Dense expand(const fem::YaleSystem& s) {
  Dense a(static_cast<std::size_t>(s.n), std::vector<cplx>(static_cast<std::size_t>(s.n)));
  // q runs over 0-based positions of row i, hence the -1 on both ia bounds; ja is 1-based, hence
  // the -1 on the column.
  for (int i = 1; i <= s.n; ++i)
    for (int q = s.ia[static_cast<std::size_t>(i - 1)] - 1; q < s.ia[static_cast<std::size_t>(i)] - 1; ++q)
      a[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(s.ja[static_cast<std::size_t>(q)] - 1)] =
          s.avec[static_cast<std::size_t>(q)];
  return a;
}

// Gaussian elimination with partial pivoting.
std::vector<cplx> dense_solve(Dense a, std::vector<cplx> b) {
  const std::size_t n = b.size();
  // Picks the row with the largest modulus in column c at or below the diagonal, so the divisor
  // a[c][c] is the largest one available.
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t p = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::abs(a[r][c]) > std::abs(a[p][c])) p = r;
    // Swaps matrix row and load together, so the system keeps the same solution.
    std::swap(a[c], a[p]);
    std::swap(b[c], b[p]);
    for (std::size_t r = c + 1; r < n; ++r) {
      const cplx f = a[r][c] / a[c][c];
      for (std::size_t k = c; k < n; ++k) a[r][k] -= f * a[c][k];
      b[r] -= f * b[c];
    }
  }
  std::vector<cplx> x(n);
  // Back substitution from the last row; the test c-- > 0 stops after c = 0 even though c is
  // unsigned.
  for (std::size_t c = n; c-- > 0;) {
    cplx v = b[c];
    for (std::size_t k = c + 1; k < n; ++k) v -= a[c][k] * x[k];
    x[c] = v / a[c][c];
  }
  return x;
}

// A complex-symmetric, diagonally dominant 6 x 6 matrix with a band pattern
// (entries |i - j| <= 2), as a stiffness-plus-friction matrix would be.
Dense band_matrix() {
  const int n = 6;
  Dense a(n, std::vector<cplx>(n));
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j) {
      // Only |i - j| <= 2 is filled, matching the keep predicate the tests pass to compress.
      if (j - i > 2) continue;
      // The same v goes to (i, j) and (j, i) without conjugation: complex-symmetric, not
      // Hermitian, as eliminate_prescribed must preserve.
      const cplx v = i == j ? cplx(10.0 + i, 0.5 * i) : cplx(-1.0 - 0.3 * (i + j), 0.2 * (j - i) + 0.1 * i);
      a[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = v;
      a[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] = v;
    }
  return a;
}

TEST(EliminatePrescribed, GivesBackTheKnownSolutionAndStaysSymmetric) {
  const Dense a = band_matrix();
  const std::vector<cplx> x = {{1, 2}, {-0.5, 0.25}, {3, -1}, {0.75, 0}, {-2, 1.5}, {0.1, -0.2}};
  struct Case {
    const char* name;
    std::vector<std::int32_t> fixed;  // 1-based
  };
  const Case cases[] = {
      {"one interior unknown", {3}},
      {"first and last", {1, 6}},
      {"adjacent pair", {2, 3}},
      {"all but one", {1, 2, 3, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh copy, since eliminate_prescribed rewrites s in place.
    fem::YaleSystem s = compress(a, [](int i, int j) { return std::abs(i - j) <= 2; });
    // load: A x on every row (the prescribed rows' load is replaced anyway)
    s.rhs_m.assign(6, cplx(0, 0));
    // The load is A x, so x is the exact solution before any elimination.
    for (std::size_t i = 0; i < 6; ++i)
      for (std::size_t j = 0; j < 6; ++j) s.rhs_m[i] += a[i][j] * x[j];
    fem::Prescribed p;
    for (std::int32_t u : c.fixed) {
      p.unknowns.push_back(u);
      p.values.push_back(x[static_cast<std::size_t>(u - 1)]);
    }
    // Elimination must only overwrite values: the count of stored entries may not change.
    const auto stored_before = s.stored();
    fem::eliminate_prescribed(p, s);
    EXPECT_EQ(s.stored(), stored_before);  // pattern kept
    const Dense e = expand(s);
    for (std::size_t i = 0; i < 6; ++i)
      for (std::size_t j = 0; j < 6; ++j) EXPECT_EQ(e[i][j], e[j][i]) << i << " " << j;
    for (std::size_t k = 0; k < p.unknowns.size(); ++k) {
      const auto u = static_cast<std::size_t>(p.unknowns[k] - 1);
      for (std::size_t j = 0; j < 6; ++j)
        if (j != u) {
          EXPECT_EQ(e[u][j], cplx(0, 0));
        }
      // A prescribed row keeps its original diagonal and the load a_uu g, so solving that row
      // alone gives back g.
      EXPECT_EQ(e[u][u], a[u][u]);
      EXPECT_EQ(s.rhs_m[u], a[u][u] * p.values[k]);
    }
    const std::vector<cplx> z = dense_solve(e, s.rhs_m);
    // A 1e-13 bound leaves room only for the rounding of two dense solves on this well-scaled
    // matrix.
    for (std::size_t i = 0; i < 6; ++i) EXPECT_LT(std::abs(z[i] - x[i]), 1e-13) << i;
  }
}

TEST(EliminatePrescribed, FreeRowsKeepTheirOwnLoadPlusTheMovedColumns) {
  // 2 x 2 by hand: [[4, 1], [1, 3]] u = (f1, f2) with u2 = g:
  // row 1 becomes 4 u1 = f1 - 1 g, row 2 becomes 3 u2 = 3 g.
  fem::YaleSystem s = compress(Dense{{4, 1}, {1, 3}}, [](int, int) { return true; });
  s.rhs_m = {cplx(5, 1), cplx(7, 0)};
  fem::eliminate_prescribed({{2}, {cplx(2, -1)}}, s);
  // Row 1 loses the moved column: (5 + i) - 1 * (2 - i) = 3 + 2i.
  EXPECT_EQ(s.rhs_m[0], cplx(5, 1) - cplx(2, -1));
  // Row 2 becomes 3 u2 = 3 g: 3 * (2 - i) = 6 - 3i.
  EXPECT_EQ(s.rhs_m[1], cplx(6, -3));
  // The off-diagonal 1 is cleared in both row 2 and column 2, keeping the matrix symmetric.
  EXPECT_EQ(expand(s), (Dense{{4, 0}, {0, 3}}));
}

TEST(EliminatePrescribed, LoadOfOtherValuesOnTheSameUnknownsMatchesTheElimination) {
  const Dense a = band_matrix();
  const fem::Prescribed p{{2, 5}, {cplx(1.5, -0.5), cplx(-2, 0.25)}};
  fem::YaleSystem s = compress(a, [](int i, int j) { return std::abs(i - j) <= 2; });
  // With a zero load, the eliminated right-hand side is only the part contributed by the
  // prescribed values.
  s.rhs_m.assign(6, cplx(0, 0));
  const std::vector<cplx> load = fem::prescribed_load(p, s);
  fem::eliminate_prescribed(p, s);
  EXPECT_EQ(load, s.rhs_m);
}

TEST(EliminatePrescribed, RejectsMalformedLists) {
  const Dense a = band_matrix();
  struct Case {
    const char* name;
    fem::Prescribed p;
  };
  const Case cases[] = {
      {"out of range high", {{7}, {cplx(1, 0)}}},
      {"zero", {{0}, {cplx(1, 0)}}},
      {"not increasing", {{3, 2}, {cplx(1, 0), cplx(1, 0)}}},
      {"repeated", {{3, 3}, {cplx(1, 0), cplx(1, 0)}}},
      {"lengths differ", {{1, 2}, {cplx(1, 0)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fem::YaleSystem s = compress(a, [](int i, int j) { return std::abs(i - j) <= 2; });
    s.rhs_m.assign(6, cplx(0, 0));
    // Both entry points reject each malformed list with std::invalid_argument.
    EXPECT_THROW(fem::prescribed_load(c.p, s), std::invalid_argument);
    EXPECT_THROW(fem::eliminate_prescribed(c.p, s), std::invalid_argument);
  }
  // a prescribed row without a stored diagonal
  fem::YaleSystem s = compress(a, [](int i, int j) { return i != j || i != 4; });
  s.rhs_m.assign(6, cplx(0, 0));
  EXPECT_THROW(fem::eliminate_prescribed({{4}, {cplx(1, 0)}}, s), std::invalid_argument);
}

}  // namespace
