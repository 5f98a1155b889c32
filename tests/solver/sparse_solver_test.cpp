// The sparse direct solve against an independent dense Gaussian elimination,
// on small complex systems in Yale storage: symmetric, unsymmetric, with fixed
// (diagonal-only) rows, singular ones, non-finite data, and a quiet standard
// output; the grid's own ordering on every grid shape, factors without
// pivoting replaced when they lose accuracy, a released matrix, and the
// mixed-precision solve against the double-precision one.
#include "solver/sparse_solver.hpp"
#include "solver/refinement.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fem/global_system.hpp"
#include "helpers/element_system.hpp"
#include "helpers/solve_tolerance.hpp"
#include "fem/grid_ordering.hpp"
#include "fem/numbering.hpp"

namespace {

// The tests' bound between two solves starts from the refinement's target.
static_assert(testing_support::kAcceptedBackwardError == solver::kRefinementTarget);

using cplx = std::complex<double>;
using solver::Outcome;
using Status = Outcome::Status;

// ---------------------------------------------------------------------------
// Dense matrices with an explicit stored pattern (explicit zeros allowed).

struct Dense {
  int n = 0;
  std::vector<cplx> a;       // row-major
  std::vector<char> stored;  // entry is in the Yale pattern
  std::vector<cplx> rhs;

  explicit Dense(int n_)
      : n(n_), a(static_cast<std::size_t>(n_) * static_cast<std::size_t>(n_)), stored(a.size(), 0),
        rhs(static_cast<std::size_t>(n_)) {}
  std::size_t idx(int i, int j) const {
    return static_cast<std::size_t>(i) * static_cast<std::size_t>(n) + static_cast<std::size_t>(j);
  }
  cplx& at(int i, int j) { return a[idx(i, j)]; }
  cplx at(int i, int j) const { return a[idx(i, j)]; }
  // sets a value and puts the position in the pattern
  void set(int i, int j, cplx v) {
    at(i, j) = v;
    stored[idx(i, j)] = 1;
  }
  bool is_stored(int i, int j) const { return stored[idx(i, j)] != 0; }
};

// Yale storage (1-based) of the stored pattern and of every non-zero value.
fem::YaleSystem to_yale(const Dense& d) {
  fem::YaleSystem s;
  s.n = d.n;
  s.ia.push_back(1);
  for (int i = 0; i < d.n; ++i) {
    for (int j = 0; j < d.n; ++j) {
      if (d.is_stored(i, j) || d.at(i, j) != cplx(0.0, 0.0)) {
        s.ja.push_back(j + 1);
        s.avec.push_back(d.at(i, j));
      }
    }
    s.ia.push_back(static_cast<std::int32_t>(s.ja.size()) + 1);
  }
  s.rhs_m = d.rhs;
  return s;
}

// Gaussian elimination with partial pivoting on the dense matrix.
std::vector<cplx> dense_solve(const Dense& d) {
  const int n = d.n;
  std::vector<cplx> a = d.a;
  std::vector<cplx> x = d.rhs;
  auto A = [&](int i, int j) -> cplx& { return a[d.idx(i, j)]; };
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int i = k + 1; i < n; ++i) {
      if (std::abs(A(i, k)) > std::abs(A(p, k))) p = i;
    }
    for (int j = 0; j < n; ++j) std::swap(A(k, j), A(p, j));
    std::swap(x[static_cast<std::size_t>(k)], x[static_cast<std::size_t>(p)]);
    for (int i = k + 1; i < n; ++i) {
      const cplx f = A(i, k) / A(k, k);
      if (f == cplx(0.0, 0.0)) continue;
      for (int j = k; j < n; ++j) A(i, j) -= f * A(k, j);
      x[static_cast<std::size_t>(i)] -= f * x[static_cast<std::size_t>(k)];
    }
  }
  for (int k = n - 1; k >= 0; --k) {
    cplx s = x[static_cast<std::size_t>(k)];
    for (int j = k + 1; j < n; ++j) s -= A(k, j) * x[static_cast<std::size_t>(j)];
    x[static_cast<std::size_t>(k)] = s / A(k, k);
  }
  return x;
}

double max_abs(const std::vector<cplx>& v) {
  double m = 0.0;
  for (const cplx& c : v) m = std::max(m, std::abs(c));
  return m;
}

// max |z - ref| / max |ref|
double relative_difference(const std::vector<cplx>& z, const std::vector<cplx>& ref) {
  double m = 0.0;
  for (std::size_t i = 0; i < ref.size(); ++i) m = std::max(m, std::abs(z[i] - ref[i]));
  return m / max_abs(ref);
}

// ||A z - b||_inf / (||A||_inf ||z||_inf + ||b||_inf)
double scaled_residual(const Dense& d, const std::vector<cplx>& z) {
  double r = 0.0, norm_a = 0.0;
  for (int i = 0; i < d.n; ++i) {
    cplx s = -d.rhs[static_cast<std::size_t>(i)];
    double row = 0.0;
    for (int j = 0; j < d.n; ++j) {
      s += d.at(i, j) * z[static_cast<std::size_t>(j)];
      row += std::abs(d.at(i, j));
    }
    r = std::max(r, std::abs(s));
    norm_a = std::max(norm_a, row);
  }
  return r / (norm_a * max_abs(z) + max_abs(d.rhs));
}

// Deterministic pseudo-random numbers in [-1, 1) (splitmix64).
struct Random {
  std::uint64_t s;
  double next() {
    std::uint64_t x = (s += 0x9e3779b97f4a7c15ULL);
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return static_cast<double>(x >> 11) * 0x1.0p-52 - 1.0;
  }
  cplx complex() { return {next(), next()}; }
};

// Unknowns on a gx x gy node grid, `per_node` per node, coupled to every
// unknown of the 8 neighbouring nodes and of their own node (the structure of
// a bilinear element mesh). Values random; the diagonal gets `diag_shift`
// added. symmetric: a(j,i) = a(i,j). A fraction of the coupled positions is
// stored as explicit zeros (mirror pairs alike).
Dense grid_system(int gx, int gy, int per_node, bool symmetric, cplx diag_shift, std::uint64_t seed) {
  const int n = gx * gy * per_node;
  Dense d(n);
  Random rnd{seed};
  auto node = [&](int x, int y) { return (y * gx + x) * per_node; };
  for (int y = 0; y < gy; ++y) {
    for (int x = 0; x < gx; ++x) {
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int x2 = x + dx, y2 = y + dy;
          if (x2 < 0 || x2 >= gx || y2 < 0 || y2 >= gy) continue;
          for (int p = 0; p < per_node; ++p) {
            for (int q = 0; q < per_node; ++q) {
              const int i = node(x, y) + p, j = node(x2, y2) + q;
              if (symmetric && j < i) continue;
              const bool zero = rnd.next() > 0.8 && i != j;
              const cplx v = zero ? cplx(0.0, 0.0) : rnd.complex();
              d.set(i, j, v);
              if (symmetric) d.set(j, i, v);
            }
          }
        }
      }
    }
  }
  for (int i = 0; i < n; ++i) d.at(i, i) += diag_shift;
  for (int i = 0; i < n; ++i) d.rhs[static_cast<std::size_t>(i)] = rnd.complex();
  return d;
}

// The failure codes of a singular system: a null pivot at some unknown
// (8n + k) or a solution made of amplified rounding error (10n + 3).
bool singular_flag(long long flag, int n) {
  return (flag > 8LL * n && flag <= 9LL * n) || flag == 10LL * n + 3;
}

// The unknowns the systems of these tests prescribe: the rows that hold their
// diagonal as the only non-zero value (as fix_unknown below and the boundary
// treatment of the element leave them).
std::vector<std::int32_t> diagonal_only_rows(const fem::YaleSystem& s) {
  std::vector<std::int32_t> rows;
  for (int i = 0; i < s.n; ++i) {
    bool off = false, diagonal = false;
    for (int q = s.ia[static_cast<std::size_t>(i)] - 1; q < s.ia[static_cast<std::size_t>(i) + 1] - 1; ++q) {
      const bool nonzero = s.avec[static_cast<std::size_t>(q)] != cplx(0.0, 0.0);
      if (s.ja[static_cast<std::size_t>(q)] - 1 == i) diagonal = nonzero;
      else off = off || nonzero;
    }
    if (diagonal && !off) rows.push_back(i + 1);
  }
  return rows;
}

// Analyse, factorize and solve one system, its diagonal-only rows prescribed.
Outcome solve_sparse(const fem::YaleSystem& s, std::vector<cplx>& z) {
  return solver::solve_sparse(s, z, diagonal_only_rows(s));
}

Outcome solve(const Dense& d, std::vector<cplx>& z) { return solve_sparse(to_yale(d), z); }

// Analyse, factorize and solve with a solver of the given options.
Outcome solve_with(const solver::SolverOptions& options, const fem::YaleSystem& s, std::vector<cplx>& z) {
  const auto solver = solver::make_solver(options);
  Outcome out = solver->analyse(s, diagonal_only_rows(s));
  if (out.status == Status::Ok) out = solver->factorize(s);
  if (out.status == Status::Ok) out = solver->solve(s, z);
  return out;
}

void expect_matches_dense(const Dense& d, const std::vector<cplx>& z, double tol = 1e-10) {
  ASSERT_EQ(z.size(), static_cast<std::size_t>(d.n));
  EXPECT_LT(relative_difference(z, dense_solve(d)), tol);
  EXPECT_LT(scaled_residual(d, z), 1e-13);
}

// ---------------------------------------------------------------------------

TEST(SparseSolver, SolvesSymmetricAndUnsymmetricSystemsLikeDenseElimination) {
  struct Case {
    const char* name;
    int gx, gy, per_node;
    bool symmetric;
    cplx shift;
  };
  const Case cases[] = {
      {"symmetric, diagonally strong", 7, 6, 3, true, {8.0, 2.0}},
      {"symmetric, indefinite", 6, 5, 2, true, {0.0, 0.0}},
      {"unsymmetric, diagonally strong", 7, 6, 3, false, {8.0, -1.0}},
      {"unsymmetric, indefinite", 5, 6, 2, false, {0.0, 0.0}},
      {"one node", 1, 1, 2, true, {1.0, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Dense d = grid_system(c.gx, c.gy, c.per_node, c.symmetric, c.shift, 1234);
    std::vector<cplx> z;
    const Outcome out = solve(d, z);
    ASSERT_EQ(out.status, Status::Ok) << "flag " << out.flag << " n " << d.n;
    EXPECT_EQ(out.flag, 0);
    EXPECT_EQ(out.symmetric, c.symmetric);
    expect_matches_dense(d, z);
  }
}

TEST(SparseSolver, SymmetricSaddlePointWithZeroDiagonalBlock) {
  // [K B; B^T 0], complex symmetric: the zero diagonal needs 2x2 or delayed
  // pivots in the L D L^T factorization.
  const int nk = 24, nb = 8, n = nk + nb;
  Dense d(n);
  Random rnd{99};
  for (int i = 0; i < nk; ++i) {
    for (int j = i; j < std::min(nk, i + 4); ++j) {
      const cplx v = (i == j) ? cplx(6.0, 0.5) : rnd.complex();
      d.set(i, j, v);
      d.set(j, i, v);
    }
  }
  for (int r = 0; r < nb; ++r) {
    for (int i = 3 * r; i < 3 * r + 3; ++i) {
      const cplx v = rnd.complex();
      d.set(i, nk + r, v);
      d.set(nk + r, i, v);
    }
    d.set(nk + r, nk + r, 0.0);
  }
  for (int i = 0; i < n; ++i) d.rhs[static_cast<std::size_t>(i)] = rnd.complex();
  std::vector<cplx> z;
  const Outcome out = solve(d, z);
  ASSERT_EQ(out.status, Status::Ok);
  EXPECT_TRUE(out.symmetric);
  expect_matches_dense(d, z);
}

TEST(SparseSolver, UnsymmetricStructure) {
  // a pattern that is not symmetric: extra entries on one side only
  Dense d = grid_system(5, 5, 2, false, {6.0, 1.0}, 77);
  Random rnd{5};
  for (int i = 0; i + 17 < d.n; i += 3) d.set(i, i + 17, rnd.complex());
  ASSERT_FALSE(d.is_stored(17, 0));
  std::vector<cplx> z;
  const Outcome out = solve(d, z);
  ASSERT_EQ(out.status, Status::Ok);
  EXPECT_FALSE(out.symmetric);
  expect_matches_dense(d, z);
}

TEST(SparseSolver, AMirrorEntryDifferingInOneBitIsUnsymmetric) {
  Dense d = grid_system(4, 4, 2, true, {5.0, 0.0}, 3);
  const int i = 5, j = 6;
  ASSERT_NE(d.at(i, j), cplx(0.0, 0.0));
  d.at(j, i) = cplx(std::nextafter(d.at(i, j).real(), 10.0), d.at(i, j).imag());
  std::vector<cplx> z;
  const Outcome out = solve(d, z);
  ASSERT_EQ(out.status, Status::Ok);
  EXPECT_FALSE(out.symmetric);
  expect_matches_dense(d, z);
}

TEST(SparseSolver, RepeatedSolvesGiveIdenticalResults) {
  for (bool symmetric : {true, false}) {
    const fem::YaleSystem s = to_yale(grid_system(9, 8, 3, symmetric, {4.0, 1.0}, 7));
    std::vector<cplx> z1, z2;
    ASSERT_EQ(solve_sparse(s, z1).status, Status::Ok);
    ASSERT_EQ(solve_sparse(s, z2).status, Status::Ok);
    EXPECT_TRUE(z1 == z2);
  }
}

// Solvers that give up their factors once solved (the levels of a --converge
// cycle) hand their memory on to the next factorization of the process: a
// larger system factorized in it, and the first one factorized again, give
// the answers they give alone, and a solve without factors is refused. (The
// answers are compared within what two accepted solves may differ by: on
// several processes the distributed factorization need not repeat its
// roundings.)
TEST(SparseSolver, ReleasedFactorsLeaveTheAnalysisAndTheAnswers) {
  for (bool mixed : {false, true}) {
    SCOPED_TRACE(mixed ? "mixed precision" : "double precision");
    solver::SolverOptions options;
    options.mixed_precision = mixed;
    const fem::YaleSystem small = to_yale(grid_system(6, 5, 3, true, {4.0, 1.0}, 3));
    const fem::YaleSystem large = to_yale(grid_system(12, 11, 3, true, {4.0, 1.0}, 5));
    std::vector<cplx> small_alone, large_alone;
    ASSERT_EQ(solve_with(options, small, small_alone).status, Status::Ok);
    ASSERT_EQ(solve_with(options, large, large_alone).status, Status::Ok);

    const auto a = solver::make_solver(options), b = solver::make_solver(options);
    ASSERT_EQ(a->analyse(small, diagonal_only_rows(small)).status, Status::Ok);
    ASSERT_EQ(b->analyse(large, diagonal_only_rows(large)).status, Status::Ok);
    std::vector<cplx> z;
    ASSERT_EQ(a->factorize(small).status, Status::Ok);
    ASSERT_EQ(a->solve(small, z).status, Status::Ok);
    EXPECT_LE(relative_difference(z, small_alone), testing_support::kBetweenSolves);
    a->release_factors();
    EXPECT_NE(a->solve(small, z).status, Status::Ok);  // no factors left

    ASSERT_EQ(b->factorize(large).status, Status::Ok);  // in the memory a gave up
    ASSERT_EQ(b->solve(large, z).status, Status::Ok);
    EXPECT_LE(relative_difference(z, large_alone), testing_support::kBetweenSolves);
    b->release_factors();
    ASSERT_EQ(a->factorize(small).status, Status::Ok);  // in the larger mapping b gave up
    ASSERT_EQ(a->solve(small, z).status, Status::Ok);
    EXPECT_LE(relative_difference(z, small_alone), testing_support::kBetweenSolves);
  }
}

// Fixed unknowns as the boundary treatment leaves them: the row holds its
// diagonal as the only non-zero value (the rest of the row stays stored as
// explicit zeros), the column keeps its values above the diagonal and is zero
// below it.
void fix_unknown(Dense& d, int f, cplx diag, cplx rhs, bool column_values_below) {
  for (int j = 0; j < d.n; ++j) {
    if (j != f && d.is_stored(f, j)) d.at(f, j) = 0.0;
  }
  d.set(f, f, diag);
  if (!column_values_below) {
    for (int i = f + 1; i < d.n; ++i) {
      if (d.is_stored(i, f)) d.at(i, f) = 0.0;
    }
  }
  d.rhs[static_cast<std::size_t>(f)] = rhs;
}

TEST(SparseSolver, FixedUnknownsComeOutAsRhsOverDiagonal) {
  struct Case {
    const char* name;
    bool symmetric_rest;
    bool column_values_below;
  };
  const Case cases[] = {
      {"symmetric remainder, columns zero below the diagonal", true, false},
      {"unsymmetric remainder, columns with values on both sides", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dense d = grid_system(6, 5, 3, c.symmetric_rest, {7.0, 1.5}, 42);
    Random rnd{8};
    std::vector<int> fixed;
    for (int f = 0; f < d.n; f += 7) fixed.push_back(f);
    fixed.push_back(d.n - 1);
    for (int f : fixed) fix_unknown(d, f, rnd.complex() + cplx(2.0, 0.0), rnd.complex(), c.column_values_below);
    // the columns of the fixed unknowns do carry values above the diagonal
    int above = 0;
    for (int f : fixed) {
      for (int i = 0; i < f; ++i) above += d.at(i, f) != cplx(0.0, 0.0);
    }
    ASSERT_GT(above, 20);

    std::vector<cplx> z;
    const Outcome out = solve(d, z);
    ASSERT_EQ(out.status, Status::Ok);
    EXPECT_EQ(out.symmetric, c.symmetric_rest);
    for (int f : fixed) {
      EXPECT_EQ(z[static_cast<std::size_t>(f)], d.rhs[static_cast<std::size_t>(f)] / d.at(f, f)) << "unknown " << f;
    }
    expect_matches_dense(d, z);
  }
}

TEST(SparseSolver, FixedUnknownsWithZeroLoadAreExactlyZero) {
  Dense d = grid_system(5, 4, 2, true, {4.0, 1.0}, 11);
  for (int f = 0; f < d.n; f += 3) fix_unknown(d, f, {3.0, 0.25}, 0.0, false);
  std::vector<cplx> z;
  ASSERT_EQ(solve(d, z).status, Status::Ok);
  for (int f = 0; f < d.n; f += 3) {
    EXPECT_EQ(z[static_cast<std::size_t>(f)].real(), 0.0);
    EXPECT_EQ(z[static_cast<std::size_t>(f)].imag(), 0.0);
  }
  expect_matches_dense(d, z);
}

// A prescribed non-zero value eliminated symmetrically (its coupling moved to
// the right-hand side of the free rows, its row and column zeroed, its
// diagonal d kept with d g on its right-hand side): the system stays complex
// symmetric, and the solution is the known one.
TEST(SparseSolver, PrescribedNonZeroValueEliminatedSymmetrically) {
  Dense d = grid_system(5, 4, 2, true, {6.0, 1.0}, 5);
  std::vector<cplx> x(static_cast<std::size_t>(d.n));
  Random rnd{77};
  for (cplx& v : x) v = rnd.complex();
  const std::vector<int> held = {0, 7, 13, d.n - 1};  // 0-based
  for (int i = 0; i < d.n; ++i) {
    cplx b = 0.0;
    for (int j = 0; j < d.n; ++j) b += d.at(i, j) * x[static_cast<std::size_t>(j)];
    d.rhs[static_cast<std::size_t>(i)] = b;
  }
  std::vector<std::int32_t> prescribed;
  for (int p : held) {
    const cplx g = x[static_cast<std::size_t>(p)];
    for (int i = 0; i < d.n; ++i) {
      if (i == p || !d.is_stored(i, p)) continue;
      d.rhs[static_cast<std::size_t>(i)] -= d.at(i, p) * g;
      d.at(i, p) = 0.0;
      d.at(p, i) = 0.0;
    }
    d.rhs[static_cast<std::size_t>(p)] = d.at(p, p) * g;
    prescribed.push_back(p + 1);
  }
  std::vector<cplx> z;
  const Outcome out = solver::solve_sparse(to_yale(d), z, prescribed);
  ASSERT_EQ(out.status, Status::Ok);
  EXPECT_TRUE(out.symmetric);
  EXPECT_LT(relative_difference(z, x), 1e-13);
  for (int p : held) EXPECT_EQ(z[static_cast<std::size_t>(p)], x[static_cast<std::size_t>(p)] * d.at(p, p) / d.at(p, p));
  // the list is data: a list that is not increasing within 1..n is refused
  const auto s = solver::make_solver();
  EXPECT_THROW(s->analyse(to_yale(d), std::vector<std::int32_t>{3, 2}), std::invalid_argument);
  EXPECT_THROW(s->analyse(to_yale(d), std::vector<std::int32_t>{d.n + 1}), std::invalid_argument);
  // a prescribed unknown with a zero diagonal is a null pivot there
  Dense zero_diagonal = d;
  zero_diagonal.at(7, 7) = 0.0;
  const Outcome singular = solver::solve_sparse(to_yale(zero_diagonal), z, prescribed);
  EXPECT_EQ(singular.status, Status::FactorizationFailed);
  EXPECT_EQ(singular.flag, 8LL * d.n + 8);
}

TEST(SparseSolver, AllUnknownsFixed) {
  Dense d(3);
  d.set(0, 0, {2.0, 0.0});
  d.set(0, 2, 0.0);
  d.set(1, 1, {0.0, 4.0});
  d.set(2, 0, 0.0);
  d.set(2, 2, {-1.0, 1.0});
  d.rhs = {{1.0, 0.0}, {2.0, 0.0}, {0.0, 3.0}};
  std::vector<cplx> z;
  ASSERT_EQ(solve(d, z).status, Status::Ok);
  ASSERT_EQ(z.size(), 3u);
  EXPECT_EQ(z[0], cplx(0.5, 0.0));
  EXPECT_EQ(z[1], cplx(2.0, 0.0) / cplx(0.0, 4.0));
  EXPECT_EQ(z[2], cplx(0.0, 3.0) / cplx(-1.0, 1.0));
}

// ---------------------------------------------------------------------------
// The element systems of the programs.

struct ElementCase {
  const char* name;
  int nx, ny;
  fem::ElementVariant variant;
  double friction;  // f11 = f22 (Pa s / m^2); 0: frictionless
};

// The global system of a two-layer sample, 0.2 m high, at 10 Hz (the fixture
// bench_solver shares).
fem::YaleSystem element_yale(const ElementCase& c) {
  return testing_support::two_layer_element_system(c.nx, c.ny, c.variant, c.friction).system;
}

// The same and its dense copy (every stored entry) in d.
fem::YaleSystem element_system(const ElementCase& c, Dense& d) {
  fem::YaleSystem s = element_yale(c);
  d = Dense(s.n);
  for (int i = 0; i < s.n; ++i) {
    for (int q = s.ia[static_cast<std::size_t>(i)] - 1; q < s.ia[static_cast<std::size_t>(i) + 1] - 1; ++q) {
      d.set(i, s.ja[static_cast<std::size_t>(q)] - 1, s.avec[static_cast<std::size_t>(q)]);
    }
  }
  d.rhs = s.rhs_m;
  return s;
}

TEST(SparseSolver, ElementSystemsAreSymmetricOnceReducedAndSolved) {
  using fem::TestKind;
  const ElementCase cases[] = {
      {"compressibility 4 x 3", 4, 3, {TestKind::Compressibility, false}, 1.0e8},
      {"compressibility with inertia 3 x 4", 3, 4, {TestKind::Compressibility, true}, 1.0e8},
      {"shear 4 x 4", 4, 4, {TestKind::Shear, false}, 1.0e8},
      {"frictionless, one cell wide", 1, 12, {TestKind::Compressibility, false}, 0.0},
      {"frictionless shear, one cell high", 9, 1, {TestKind::Shear, false}, 0.0},
  };
  for (const ElementCase& c : cases) {
    SCOPED_TRACE(c.name);
    Dense d(1);
    const fem::YaleSystem s = element_system(c, d);
    std::vector<cplx> z;
    const Outcome out = solve_sparse(s, z);
    ASSERT_EQ(out.status, Status::Ok);
    EXPECT_TRUE(out.symmetric);
    expect_matches_dense(d, z, 1e-9);
    // the unknowns the boundary conditions prescribe are exactly the rows the
    // element leaves with a diagonal alone, and they come out exactly zero
    const std::vector<std::int32_t> prescribed =
        testing_support::two_layer_element_system(c.nx, c.ny, c.variant, c.friction).prescribed;
    EXPECT_EQ(prescribed, diagonal_only_rows(s));
    EXPECT_FALSE(prescribed.empty());
    for (const std::int32_t i : prescribed) {
      EXPECT_EQ(z[static_cast<std::size_t>(i - 1)], cplx(0.0, 0.0)) << "unknown " << i;
    }
  }
}

TEST(SparseSolver, FrictionlessSampleWithInteriorNodesIsSingular) {
  // Without friction nothing controls the divergence-free fluid modes around
  // interior nodes: the static system is singular.
  using fem::TestKind;
  const ElementCase cases[] = {
      {"compressibility 3 x 3", 3, 3, {TestKind::Compressibility, false}, 0.0},
      {"shear 2 x 2", 2, 2, {TestKind::Shear, false}, 0.0},
      {"compressibility 12 x 10", 12, 10, {TestKind::Compressibility, false}, 0.0},
  };
  for (const ElementCase& c : cases) {
    SCOPED_TRACE(c.name);
    Dense d(1);
    const fem::YaleSystem s = element_system(c, d);
    std::vector<cplx> z;
    const Outcome out = solve_sparse(s, z);
    EXPECT_EQ(out.status, Status::FactorizationFailed);
    EXPECT_TRUE(singular_flag(out.flag, s.n)) << out.flag;
  }
}

// ---------------------------------------------------------------------------
// Singular systems never give numbers.

// n x n (nx*ny) five-point Laplacian with natural (Neumann) boundaries, times
// a complex factor: constant vectors are its null space, and elimination meets
// a pivot that is zero only up to rounding.
Dense neumann_laplacian(int gx, int gy, cplx factor, double skew) {
  const int n = gx * gy;
  Dense d(n);
  auto id = [&](int x, int y) { return y * gx + x; };
  for (int y = 0; y < gy; ++y) {
    for (int x = 0; x < gx; ++x) {
      const int i = id(x, y);
      d.set(i, i, 0.0);
      const int nb[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
      for (const auto& q : nb) {
        if (q[0] < 0 || q[0] >= gx || q[1] < 0 || q[1] >= gy) continue;
        // skew adds a convection-like unsymmetric part, rows still sum to 0
        const double w = 1.0 + (q[0] > x || q[1] > y ? skew : -skew) * 0.1 * (1 + (x + y) % 3);
        d.set(i, id(q[0], q[1]), -w * factor);
        d.at(i, i) += w * factor;
      }
    }
  }
  Random rnd{17};
  for (int i = 0; i < n; ++i) d.rhs[static_cast<std::size_t>(i)] = rnd.complex();
  return d;
}

TEST(SparseSolver, SingularSystemsFailTheFactorization) {
  struct Case {
    const char* name;
    std::function<Dense()> make;
    long long flag_low, flag_high;  // expected flag range, inclusive
  };
  const long long na = 6 * 5 * 2;  // unknowns of the grid systems below
  auto base = [](bool symmetric) { return grid_system(6, 5, 2, symmetric, {6.0, 0.5}, 5); };
  const Case cases[] = {
      {"empty row", [&] {
         Dense d = base(false);
         for (int j = 0; j < d.n; ++j) {
           d.at(13, j) = 0.0;
           d.stored[d.idx(13, j)] = 0;
         }
         return d;
       }, na + 14, na + 14},
      {"row of explicit zeros", [&] {
         Dense d = base(true);
         for (int j = 0; j < d.n; ++j) {
           if (d.is_stored(13, j)) d.at(13, j) = 0.0;
         }
         return d;
       }, 8 * na + 14, 8 * na + 14},
      {"zero column", [&] {
         Dense d = base(true);
         for (int i = 0; i < d.n; ++i) {
           if (d.is_stored(i, 21)) d.at(i, 21) = 0.0;
         }
         return d;
       }, 8 * na + 1, 9 * na},
      {"zero diagonal, values only in columns of fixed unknowns", [&] {
         Dense d = base(false);
         for (int j = 0; j < d.n; ++j) {
           if (d.is_stored(30, j)) d.at(30, j) = 0.0;
         }
         fix_unknown(d, 31, {2.0, 0.0}, 0.0, true);
         d.at(30, 31) = {1.0, 1.0};
         return d;
       }, 8 * na + 1, 9 * na},
      {"two identical rows, unsymmetric", [&] {
         Dense d = base(false);
         for (int j = 0; j < d.n; ++j) {
           d.at(9, j) = d.at(4, j);
           d.stored[d.idx(9, j)] |= d.stored[d.idx(4, j)];
         }
         return d;
       }, 8 * na + 1, 9 * na},
      {"two identical rows and columns, symmetric", [&] {
         Dense d = base(true);
         for (int j = 0; j < d.n; ++j) {
           d.set(9, j, d.at(4, j));
           d.set(j, 9, d.at(4, j));
         }
         d.set(9, 9, d.at(4, 4));
         d.set(4, 9, d.at(4, 4));
         d.set(9, 4, d.at(4, 4));
         return d;
       }, 8 * na + 1, 9 * na},
      {"row a combination of two others (rounded)", [&] {
         Dense d = base(false);
         for (int j = 0; j < d.n; ++j) {
           d.set(40, j, 0.1 * d.at(3, j) + cplx(0.7, 0.3) * d.at(22, j));
         }
         return d;
       }, 8 * na + 1, 9 * na},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Dense d = c.make();
    std::vector<cplx> z;
    const Outcome out = solve(d, z);
    EXPECT_EQ(out.status, Status::FactorizationFailed);
    EXPECT_GE(out.flag, c.flag_low);
    EXPECT_LE(out.flag, c.flag_high);
    EXPECT_EQ(out.storage, 0);
  }
}

TEST(SparseSolver, RoundingSingularLaplaciansFail) {
  struct Case {
    const char* name;
    int gx, gy;
    cplx factor;
    double skew;
    bool consistent;  // load in the range of the matrix (zero sum)
  };
  const Case cases[] = {
      {"symmetric 30 x 30", 30, 30, {1.0e10, 2.0e9}, 0.0, false},
      {"symmetric 30 x 30, consistent load", 30, 30, {1.0e10, 2.0e9}, 0.0, true},
      {"symmetric 40 x 43", 40, 43, {3.0e9, -3.0e9}, 0.0, false},
      {"symmetric 7 x 3", 7, 3, {3.0, -1.0}, 0.0, false},
      {"unsymmetric 25 x 20", 25, 20, {2.0e9, 1.0e8}, 1.0, false},
      {"unsymmetric 40 x 43", 40, 43, {1.0e10, 2.0e9}, 0.5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dense d = neumann_laplacian(c.gx, c.gy, c.factor, c.skew);
    if (c.consistent) {
      cplx mean = 0.0;
      for (const cplx& b : d.rhs) mean += b / static_cast<double>(d.n);
      for (cplx& b : d.rhs) b -= mean;
    }
    std::vector<cplx> z;
    const Outcome out = solve(d, z);
    EXPECT_EQ(out.status, Status::FactorizationFailed);
    EXPECT_EQ(out.symmetric, c.skew == 0.0);
    EXPECT_TRUE(singular_flag(out.flag, d.n)) << out.flag;
  }
}

// The Laplacian shifted by a small imaginary diagonal, like a weak friction
// term controlling otherwise free modes: regular, condition number about
// 8 / eps.
Dense nearly_singular_laplacian(double eps) {
  Dense d = neumann_laplacian(30, 30, {1.0e10, 0.0}, 0.0);
  for (int i = 0; i < d.n; ++i) d.at(i, i) += cplx(0.0, eps * 1.0e10);
  return d;
}

TEST(SparseSolver, NearlySingularButRegularSystemIsSolved) {
  // The Laplacian shifted by a small imaginary diagonal, like a weak friction
  // term controlling otherwise free modes: regular, and must not be taken for
  // singular.
  for (double eps : {1e-6, 1e-9}) {
    SCOPED_TRACE(eps);
    const Dense d = nearly_singular_laplacian(eps);
    std::vector<cplx> z;
    const Outcome out = solve(d, z);
    ASSERT_EQ(out.status, Status::Ok);
    EXPECT_TRUE(out.symmetric);
    // condition number about 8/eps: the agreement is limited by it
    EXPECT_LT(relative_difference(z, dense_solve(d)), 1e-15 / eps * 100);
    EXPECT_LT(scaled_residual(d, z), 1e-13);
  }
}

TEST(SparseSolver, NonFiniteSolutionIsAFailure) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    int row;
    cplx rhs;
  };
  Dense base = grid_system(4, 4, 2, true, {5.0, 1.0}, 21);
  fix_unknown(base, 3, {2.0, 0.0}, 0.0, false);
  const Case cases[] = {
      {"NaN load on a free unknown", 10, {nan, 0.0}},
      {"infinite load on a free unknown", 11, {0.0, inf}},
      {"NaN load on a fixed unknown", 3, {nan, 1.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dense d = base;
    d.rhs[static_cast<std::size_t>(c.row)] = c.rhs;
    std::vector<cplx> z;
    const Outcome out = solve(d, z);
    EXPECT_EQ(out.status, Status::FactorizationFailed);
    EXPECT_NE(out.flag, 0);
  }
}

// The standard output is the program trace: the solver writes nothing there,
// on success or failure, with or without stage times. Run in a child process
// whose standard output is a pipe (the library writes through its own
// buffered units, flushed when the child exits).
std::string stdout_of_child(const std::function<void()>& body) {
  std::fflush(stdout);
  std::cout.flush();
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);
    body();
    std::cout.flush();
    std::exit(0);
  }
  close(fds[1]);
  std::string text;
  char buf[4096];
  ssize_t got;
  while ((got = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(got));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text += "[child did not exit normally]";
  return text;
}

TEST(SparseSolver, WritesNothingOnStandardOutput) {
  const std::string text = stdout_of_child([] {
    setenv("ROCKFEM_STAGE_TIMES", "1", 1);
    std::vector<cplx> z;
    solve_sparse(to_yale(grid_system(6, 6, 2, true, {5.0, 0.0}, 1)), z);
    solve_sparse(to_yale(grid_system(6, 6, 2, false, {5.0, 0.0}, 1)), z);
    solve_sparse(to_yale(neumann_laplacian(8, 8, {1.0, 0.0}, 0.0)), z);
    Dense d(1);
    const ElementCase c{"", 4, 3, {fem::TestKind::Compressibility, false}, 1.0e8};
    solve_with({.pivot_order = fem::grid_pivot_order(4, 3), .mixed_precision = true}, element_system(c, d), z);
    solve_with({.pivot_order = {}, .mixed_precision = true}, to_yale(nearly_singular_laplacian(1e-9)), z);  // falls back
  });
  EXPECT_EQ(text, "");
}

// ---------------------------------------------------------------------------
// The grid's own ordering, factors without pivoting, mixed precision.

// What the solver writes on the error stream while `body` runs.
std::string error_stream_of(const std::function<void()>& body) {
  std::ostringstream text;
  std::streambuf* const stream = std::cerr.rdbuf(text.rdbuf());
  body();
  std::cerr.rdbuf(stream);
  return text.str();
}

TEST(SparseSolver, GridOrderingSolvesEveryGridShapeLikeTheGeneralOrdering) {
  using fem::TestKind;
  const ElementCase cases[] = {
      {"one cell", 1, 1, {TestKind::Compressibility, false}, 1.0e8},
      {"one row of cells", 9, 1, {TestKind::Shear, false}, 1.0e8},
      {"one column of cells", 1, 9, {TestKind::Compressibility, true}, 1.0e8},
      {"compressibility 6 x 5", 6, 5, {TestKind::Compressibility, false}, 1.0e8},
      {"shear 5 x 6 with inertia", 5, 6, {TestKind::Shear, true}, 1.0e8},
      {"frictionless, one cell high", 8, 1, {TestKind::Compressibility, false}, 0.0},
  };
  for (const ElementCase& c : cases) {
    SCOPED_TRACE(c.name);
    Dense d(1);
    const fem::YaleSystem s = element_system(c, d);
    std::vector<cplx> general, grid;
    ASSERT_EQ(solve_sparse(s, general).status, Status::Ok);
    const Outcome out = solve_with({.pivot_order = fem::grid_pivot_order(c.nx, c.ny)}, s, grid);
    ASSERT_EQ(out.status, Status::Ok);
    EXPECT_TRUE(out.symmetric);
    expect_matches_dense(d, grid, 1e-9);
    EXPECT_LT(relative_difference(grid, general), 1e-11);
  }
}

TEST(SparseSolver, GridShapeThatDoesNotMatchTheSystemFallsBackToTheGeneralOrdering) {
  // a system that is not the one of the grid named: still solved
  const Dense d = grid_system(7, 6, 3, true, {8.0, 2.0}, 1234);
  std::vector<cplx> z;
  ASSERT_EQ(solve_with({.pivot_order = fem::grid_pivot_order(3, 2)}, to_yale(d), z).status, Status::Ok);
  expect_matches_dense(d, z);
}

// 2 x 2 blocks [delta 1; 1 delta] along the diagonal, weakly chained:
// without pivoting the first pivot of each block is delta and the second
// grows like 1/delta, which loses about 12 digits (the backward error of the
// factors without pivoting is far above rounding); threshold pivoting takes
// each block whole as a 2 x 2 pivot.
//
// beside_load: a second, well-conditioned part (a diagonally dominant chain,
// coupled to nothing else) takes the whole load, and the blocks none: the
// load's solution is then exact whatever the pivots (zero on the blocks),
// and only a right-hand side with a component on the blocks, as the
// singularity probe has, shows the growth.
Dense growing_pivots(bool symmetric = true, bool beside_load = false) {
  const int blocks = 20, chain = beside_load ? 10 : 0, n = 2 * blocks + chain;
  Dense d(n);
  Random rnd{31};
  for (int b = 0; b < blocks; ++b) {
    const int i = 2 * b;
    d.set(i, i, {1e-12, 0.0});
    d.set(i + 1, i + 1, {1e-12, 0.0});
    d.set(i, i + 1, {1.0, 0.5});
    d.set(i + 1, i, symmetric ? cplx(1.0, 0.5) : cplx(1.0, -0.25));
    if (b + 1 < blocks) {
      d.set(i + 1, i + 2, {1e-3, 0.0});
      d.set(i + 2, i + 1, {1e-3, 0.0});
    }
  }
  for (int i = 0; i < 2 * blocks; ++i) d.rhs[static_cast<std::size_t>(i)] = beside_load ? cplx(0.0, 0.0) : rnd.complex();
  for (int i = 2 * blocks; i < n; ++i) {
    d.set(i, i, {4.0, 1.0});
    if (i + 1 < n) {
      d.set(i, i + 1, {-1.0, 0.0});
      d.set(i + 1, i, {-1.0, 0.0});
    }
    d.rhs[static_cast<std::size_t>(i)] = rnd.complex();
  }
  return d;
}

// A diagonally dominant chain and a pair of unknowns of their own held by a
// stiffness 1e-11 of the chain's (a mode that barely stores energy; a pair,
// since a row with its diagonal alone is a prescribed unknown): regular,
// but a right-hand side with a component there is amplified by about 1e11,
// beyond what factors without pivoting are trusted with (the singularity
// probe has one). The load has none: its solution is sound, and only the
// probe shows the weak mode; the factorization with pivoting answers.
Dense weak_mode_beside_load() {
  const int chain = 12, n = chain + 2;
  Dense d(n);
  Random rnd{43};
  for (int i = 0; i < chain; ++i) {
    d.set(i, i, {4.0, 1.0});
    if (i + 1 < chain) {
      d.set(i, i + 1, {-1.0, 0.0});
      d.set(i + 1, i, {-1.0, 0.0});
    }
    d.rhs[static_cast<std::size_t>(i)] = rnd.complex();
  }
  d.set(chain, chain, {2e-11, 0.0});
  d.set(chain + 1, chain + 1, {2e-11, 0.0});
  d.set(chain, chain + 1, {1e-11, 0.0});
  d.set(chain + 1, chain, {1e-11, 0.0});
  return d;
}

TEST(SparseSolver, FactorsWithoutPivotingThatLoseAccuracyAreReplaced) {
  for (bool symmetric : {true, false}) {
    SCOPED_TRACE(symmetric ? "symmetric" : "unsymmetric");
    const Dense d = growing_pivots(symmetric);
    std::vector<cplx> z;
    const Outcome out = solve(d, z);
    ASSERT_EQ(out.status, Status::Ok);
    EXPECT_EQ(out.symmetric, symmetric);
    expect_matches_dense(d, z);
  }
}

// One analysis, then the factorization of another system of the pattern, in
// both precisions: the values of another frequency (a sweep), or none at all
// (a one-frequency run releases the matrix once it is analysed; factorize()
// then takes the analysed values, and solve() needs only the load).
TEST(SparseSolver, AnalysedPatternIsFactorizedWithTheValuesGiven) {
  using fem::TestKind;
  struct Case {
    const char* name;
    fem::ElementVariant variant;
    double analysed_friction;  // the system analysed
    double factorized_friction;  // the system factorized and solved; 0: the analysed one, its matrix released
  };
  const Case cases[] = {
      {"matrix released after the analysis", {TestKind::Shear, false}, 1.0e8, 0.0},
      {"another frequency of the pattern", {TestKind::Compressibility, true}, 1.0e8, 3.0e9},
  };
  for (const Case& c : cases) {
    for (bool mixed : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (mixed ? ", mixed precision" : ", double precision"));
      Dense analysed_dense(1), factorized_dense(1);
      const fem::YaleSystem analysed = element_system({"", 6, 5, c.variant, c.analysed_friction}, analysed_dense);
      fem::YaleSystem factorized;
      const Dense* expected = &analysed_dense;
      if (c.factorized_friction > 0.0) {
        factorized = element_system({"", 6, 5, c.variant, c.factorized_friction}, factorized_dense);
        expected = &factorized_dense;
      } else {
        factorized.n = analysed.n;  // the load alone
        factorized.rhs_m = analysed.rhs_m;
      }
      const auto solver =
          solver::make_solver({.pivot_order = fem::grid_pivot_order(6, 5), .mixed_precision = mixed});
      ASSERT_EQ(solver->analyse(analysed, diagonal_only_rows(analysed)).status, Status::Ok);
      std::vector<cplx> z;
      ASSERT_EQ(solver->factorize(factorized).status, Status::Ok);
      ASSERT_EQ(solver->solve(factorized, z).status, Status::Ok);
      expect_matches_dense(*expected, z, 1e-9);
      // and once more with the analysed system itself: with the matrix
      // released, the same values, so the same answer
      std::vector<cplx> whole;
      ASSERT_EQ(solver->factorize(analysed).status, Status::Ok);
      ASSERT_EQ(solver->solve(analysed, whole).status, Status::Ok);
      expect_matches_dense(analysed_dense, whole, 1e-9);
      if (c.factorized_friction == 0.0) {
        EXPECT_LT(relative_difference(z, whole), 1e-13);
      }
    }
  }
}

TEST(SparseSolver, MixedPrecisionAgreesWithDoublePrecision) {
  using fem::TestKind;
  const ElementCase cases[] = {
      {"compressibility 24 x 20", 24, 20, {TestKind::Compressibility, false}, 1.0e8},
      {"compressibility with inertia 16 x 30", 16, 30, {TestKind::Compressibility, true}, 2.0e9},
      {"shear 30 x 30", 30, 30, {TestKind::Shear, false}, 1.0e8},
      {"frictionless shear, one cell high", 40, 1, {TestKind::Shear, false}, 0.0},
  };
  for (const ElementCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fem::YaleSystem s = element_yale(c);
    std::vector<cplx> dbl, mixed;
    ASSERT_EQ(solve_with({.pivot_order = fem::grid_pivot_order(c.nx, c.ny)}, s, dbl).status, Status::Ok);
    const Outcome out = solve_with({.pivot_order = fem::grid_pivot_order(c.nx, c.ny), .mixed_precision = true}, s, mixed);
    ASSERT_EQ(out.status, Status::Ok);
    EXPECT_TRUE(out.symmetric);
    // refined in single precision, without falling back, and no note
    EXPECT_EQ(out.strategy, "single");
    EXPECT_TRUE(out.notes.empty());
    // Both solutions are accepted with a backward error of at most
    // kAcceptedBackwardError (the refinement's target, the bound of the
    // factors without pivoting), so they lie within kappa (w1 + w2) of each
    // other; these grids, up to 30 x 30 with the fluid's friction beside
    // the solids' stiffness, amplify a backward error by up to 1e5 (the
    // shear grid's two solutions differ by about 5e-10).
    constexpr double kElementGridCondition = 1e5;
    double difference = 0.0, size = 0.0;
    for (std::size_t i = 0; i < dbl.size(); ++i) {
      difference += std::norm(mixed[i] - dbl[i]);
      size += std::norm(dbl[i]);
    }
    EXPECT_LT(std::sqrt(difference / size), 2.0 * kElementGridCondition * testing_support::kAcceptedBackwardError);
  }
}

TEST(SparseSolver, MixedPrecisionStopsOnSingularSystemsAsDoublePrecisionDoes) {
  using fem::TestKind;
  struct Case {
    const char* name;
    std::function<fem::YaleSystem()> make;
    int nx, ny;
  };
  const Case cases[] = {
      {"frictionless compressibility 12 x 10", [] {
         return element_yale({"", 12, 10, {TestKind::Compressibility, false}, 0.0});
       }, 12, 10},
      {"singular Laplacian, consistent load", [] {
         Dense d = neumann_laplacian(30, 30, {1.0e10, 2.0e9}, 0.0);
         cplx mean = 0.0;
         for (const cplx& b : d.rhs) mean += b / static_cast<double>(d.n);
         for (cplx& b : d.rhs) b -= mean;
         return to_yale(d);
       }, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fem::YaleSystem s = c.make();
    std::vector<cplx> z;
    const Outcome dbl = solve_with({.pivot_order = fem::grid_pivot_order(c.nx, c.ny)}, s, z);
    Outcome mixed;
    const std::string written = error_stream_of(
        [&] { mixed = solve_with({.pivot_order = fem::grid_pivot_order(c.nx, c.ny), .mixed_precision = true}, s, z); });
    EXPECT_EQ(written, "");  // the notes come back in the outcome
    std::string note;
    for (const std::string& line : mixed.notes) note += line + "\n";
    EXPECT_EQ(dbl.status, Status::FactorizationFailed);
    EXPECT_TRUE(singular_flag(dbl.flag, s.n)) << dbl.flag;
    // the same end, after the note that double precision takes over
    EXPECT_NE(note.find("solving in double precision"), std::string::npos) << note;
    EXPECT_EQ(mixed.status, dbl.status);
    EXPECT_EQ(mixed.flag, dbl.flag);
  }
}

TEST(SparseSolver, MixedPrecisionFallsBackWhenTheRefinementCannotConverge) {
  // condition number about 1e10: single-precision factors are no
  // approximation of the inverse, double precision solves it
  const Dense d = nearly_singular_laplacian(1e-9);
  std::vector<cplx> z, ref;
  const Outcome out = solve_with({.pivot_order = {}, .mixed_precision = true}, to_yale(d), z);
  ASSERT_EQ(out.notes.size(), 1u);
  EXPECT_NE(out.notes[0].find("did not refine below a backward error of 1.0e-14"), std::string::npos) << out.notes[0];
  EXPECT_NE(out.notes[0].find("solving in double precision"), std::string::npos) << out.notes[0];
  EXPECT_EQ(out.strategy, "double");  // the fallback shows
  ASSERT_EQ(out.status, Status::Ok);
  ASSERT_EQ(solve_sparse(to_yale(d), ref).status, Status::Ok);
  EXPECT_LT(relative_difference(z, ref), 1e-5);  // the double-precision solve itself (condition 1e10)
  EXPECT_LT(scaled_residual(d, z), 1e-13);
}


// ---------------------------------------------------------------------------
// The strategy ladder: each rung on its own through ROCKFEM_SOLVER_STRATEGY,
// with a system its acceptance test takes and one it must reject.

// Forces one rung for the solvers made while it lives.
class ForcedStrategy {
 public:
  explicit ForcedStrategy(const char* name) { setenv("ROCKFEM_SOLVER_STRATEGY", name, 1); }
  ~ForcedStrategy() { unsetenv("ROCKFEM_SOLVER_STRATEGY"); }
  ForcedStrategy(const ForcedStrategy&) = delete;
  ForcedStrategy& operator=(const ForcedStrategy&) = delete;
};

TEST(SolverLadder, EachRungAcceptsAndRejectsOnItsOwn) {
  using fem::TestKind;
  const fem::YaleSystem element =
      testing_support::two_layer_element_system(16, 12, {TestKind::Compressibility, true}, 1.0e8).system;
  Dense singular = neumann_laplacian(12, 12, {1.0e10, 2.0e9}, 0.0);
  struct Case {
    const char* strategy;
    const char* system;
    fem::YaleSystem s;
    bool accepted;
    long long flag;  // of a rejection: -1 any singular flag, -2 any flag
  };
  const fem::YaleSystem nearly = to_yale(nearly_singular_laplacian(1e-9));
  const fem::YaleSystem growing = to_yale(growing_pivots());
  // the growth seen by the probe alone (the load's backward error is rounding)
  const fem::YaleSystem growing_beside = to_yale(growing_pivots(true, true));
  // singular, with a load that has no component along the null mode (the
  // constants): the load's solution looks sound, the probe's does not
  Dense consistent = neumann_laplacian(12, 12, {1.0e10, 2.0e9}, 0.0);
  cplx mean = 0.0;
  for (const cplx& b : consistent.rhs) mean += b / static_cast<double>(consistent.n);
  for (cplx& b : consistent.rhs) b -= mean;
  const fem::YaleSystem singular_consistent = to_yale(consistent);
  const fem::YaleSystem weak = to_yale(weak_mode_beside_load());
  const Case cases[] = {
      {"single", "element system", element, true, 0},
      // condition 1e10: single-precision factors refine nowhere
      {"single", "nearly singular Laplacian", nearly, false, 10LL * nearly.n + 4},
      {"double", "element system", element, true, 0},
      {"double", "growing pivots", growing, false, 10LL * growing.n + 4},
      {"pivoting", "growing pivots", growing, true, 0},
      {"pivoting", "nearly singular Laplacian", nearly, true, 0},
      {"pivoting", "singular Laplacian", to_yale(singular), false, -1},
      {"double", "growing pivots beside the load", growing_beside, false, 10LL * growing_beside.n + 4},
      {"pivoting", "growing pivots beside the load", growing_beside, true, 0},
      {"single", "singular Laplacian, consistent load", singular_consistent, false, -2},
      {"double", "singular Laplacian, consistent load", singular_consistent, false, -2},
      {"single", "weak mode beside the load", weak, false, 10LL * weak.n + 4},
      {"double", "weak mode beside the load", weak, false, 10LL * weak.n + 4},
      {"pivoting", "weak mode beside the load", weak, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.strategy) + " on the " + c.system);
    const ForcedStrategy forced(c.strategy);
    std::vector<cplx> z;
    const Outcome out = solve_with({}, c.s, z);
    if (c.accepted) {
      ASSERT_EQ(out.status, Status::Ok);
      EXPECT_EQ(out.strategy, c.strategy);
      EXPECT_TRUE(out.notes.empty());
    } else {
      EXPECT_EQ(out.status, Status::FactorizationFailed);
      if (c.flag >= 0) {
        EXPECT_EQ(out.flag, c.flag);
      } else if (c.flag == -1) {
        EXPECT_TRUE(singular_flag(out.flag, c.s.n)) << out.flag;
      }
      EXPECT_EQ(out.strategy, "");
    }
  }
  // the rung of the default ladder that answers
  std::vector<cplx> z;
  EXPECT_EQ(solve_with({}, growing, z).strategy, "pivoting");
  EXPECT_EQ(solve_with({}, growing_beside, z).strategy, "pivoting");
  EXPECT_EQ(solve_with({.pivot_order = {}, .mixed_precision = true}, weak, z).strategy, "pivoting");
  EXPECT_EQ(solve_with({}, element, z).strategy, "double");
  EXPECT_EQ(solve_with({.pivot_order = {}, .mixed_precision = true}, element, z).strategy, "single");
  // a name that is not a strategy
  const ForcedStrategy unknown("quadruple");
  EXPECT_THROW(solver::make_solver(), std::invalid_argument);
}

// The probe is held to its own size: the load of a small sample is small
// (the tractions scale with the cell side), and a probe compared with the
// load would reject sound factors without pivoting there.
TEST(SolverLadder, SmallSampleIsSolvedWithoutPivoting) {
  using fem::TestKind;
  for (const double height : {0.2, 1e-3}) {
    SCOPED_TRACE(testing::Message() << "sample " << height << " m");
    const testing_support::ElementSystem e =
        testing_support::two_layer_element_system(20, 20, {TestKind::Compressibility, false}, 1.0e11, 10.0, height);
    std::vector<cplx> z;
    const auto s = solver::make_solver({.pivot_order = fem::grid_pivot_order(20, 20)});
    ASSERT_EQ(s->analyse(e.system, e.prescribed).status, Status::Ok);
    ASSERT_EQ(s->factorize(e.system).status, Status::Ok);
    const Outcome out = s->solve(e.system, z);
    ASSERT_EQ(out.status, Status::Ok);
    EXPECT_EQ(out.strategy, "double");
  }
}

// The unknown a null pivot is reported at is the global one, exactly: two
// free unknowns coupled only to each other by a singular block, eliminated
// in the order of their numbers (the second one is the null pivot), behind
// prescribed unknowns that shift the library's numbering.
TEST(SolverLadder, NullPivotFlagNamesTheUnknown) {
  // (forced without pivoting, the library's own code of a numerically
  // singular matrix: it names no unknown)
  for (const char* forced : {"", "pivoting", "double"}) {
    SCOPED_TRACE(std::string("strategy ") + (*forced ? forced : "default"));
    const ForcedStrategy force(forced);
    Dense d = grid_system(5, 4, 2, true, {6.0, 1.0}, 9);
    const int weak = 17;  // 0-based: the block of unknowns weak, weak + 1
    for (int j = 0; j < d.n; ++j) {
      for (int w : {weak, weak + 1}) {
        if (j == w) continue;
        if (d.is_stored(w, j)) d.at(w, j) = 0.0;
        if (d.is_stored(j, w)) d.at(j, w) = 0.0;
      }
    }
    for (int i : {weak, weak + 1}) {
      for (int j : {weak, weak + 1}) d.set(i, j, {2.0, 1.0});
    }
    for (int f : {2, 5, 11}) fix_unknown(d, f, {3.0, 0.0}, 0.0, false);
    const fem::YaleSystem s = to_yale(d);
    // the order of the numbers
    const auto natural = [](int, const std::vector<int>& global_of) {
      std::vector<int> position(global_of.size());
      for (std::size_t r = 0; r < position.size(); ++r) position[r] = static_cast<int>(r) + 1;
      return position;
    };
    std::vector<cplx> z;
    const Outcome out = solve_with({.pivot_order = natural}, s, z);
    EXPECT_EQ(out.status, Status::FactorizationFailed);
    EXPECT_EQ(out.flag, std::string(forced) == "double" ? -10 : 8LL * d.n + (weak + 2));
  }
}

// A correction from an inverse too far off (as single-precision factors of
// a badly conditioned system give) gains less than half a digit per step:
// the refinement stops at the first step that does not halve the backward
// error, short of its target, keeping the better solution, even though
// enough slow steps would reach it: such a system is the double-precision
// rungs' to solve.
TEST(SolverLadder, RefinementStopsWhenTheErrorNoLongerHalves) {
  const cplx a(4.0, 1.0);  // A = a I, n = 3
  const std::vector<cplx> exact = {{1.0, -2.0}, {0.5, 0.25}, {-3.0, 1.0}};
  solver::Columns b(1, std::vector<cplx>(3));
  for (std::size_t i = 0; i < 3; ++i) b[0][i] = a * exact[i];
  // each correction removes 30 % of the error: it falls by 0.7 a step
  auto residual = [&](const solver::Columns& x, const solver::ActiveColumns&, solver::Columns& r,
                      std::vector<double>& omega) {
    r = b;
    for (std::size_t i = 0; i < 3; ++i) r[0][i] -= a * x[0][i];
    omega = {solver::norm_inf(r[0]) / (std::abs(a) * solver::norm_inf(x[0]) + solver::norm_inf(b[0]))};
  };
  auto correction = [&](const solver::Columns& r, const solver::ActiveColumns&, solver::Columns& dx) {
    dx = {std::vector<cplx>(3)};
    for (std::size_t i = 0; i < 3; ++i) dx[0][i] = 0.3 * r[0][i] / a;
    return true;
  };
  // first solution 1e-13 off: 0.7^8 of that is below the target
  solver::Columns x{exact};
  for (std::size_t i = 0; i < 3; ++i) x[0][i] *= 1.0 + 1e-13;
  const solver::Refinement r = solver::refine(x, residual, correction, {solver::kRefinementTarget});
  EXPECT_EQ(r.steps, 1);
  EXPECT_FALSE(r.reached({solver::kRefinementTarget}));
  EXPECT_GT(r.worst(), solver::kRefinementTarget);
  // the solution kept is the better one, after the step
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(std::abs(x[0][i] - exact[i]) / std::abs(exact[i]), 0.7e-13, 0.1e-13);
}

TEST(SolverLadder, RefinementAddsTheCorrection) {
  // A x = b with a correction from a perturbed inverse (as single-precision
  // factors give): each step gains digits, down to the target.
  const std::vector<std::vector<cplx>> a = {{{4.0, 1.0}, {1.0, 0.0}, {0.0, 0.5}},
                                            {{1.0, 0.0}, {3.0, -1.0}, {1.0, 0.0}},
                                            {{0.0, 0.5}, {1.0, 0.0}, {5.0, 0.0}}};
  const std::vector<cplx> exact = {{1.0, -2.0}, {0.5, 0.25}, {-3.0, 1.0}};
  solver::Columns b(1, std::vector<cplx>(3));
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) b[0][static_cast<std::size_t>(i)] += a[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] * exact[static_cast<std::size_t>(j)];
  }
  // the inverse of the diagonal-dominant part, 1e-3 off
  auto approx = [&](const std::vector<cplx>& r) {
    std::vector<cplx> x(3);
    for (std::size_t i = 0; i < 3; ++i) x[i] = r[i] / (a[i][i] * 1.001);
    return x;
  };
  auto residual = [&](const solver::Columns& x, const solver::ActiveColumns&, solver::Columns& r,
                      std::vector<double>& omega) {
    r = b;
    for (std::size_t i = 0; i < 3; ++i) {
      for (std::size_t j = 0; j < 3; ++j) r[0][i] -= a[i][j] * x[0][j];
    }
    omega = {solver::norm_inf(r[0]) / (6.5 * solver::norm_inf(x[0]) + solver::norm_inf(b[0]))};
  };
  solver::Columns x{approx(b[0])};
  const solver::Refinement r = solver::refine(
      x, residual,
      [&](const solver::Columns& res, const solver::ActiveColumns&, solver::Columns& dx) {
        dx = {approx(res[0])};
        return true;
      },
      {solver::kRefinementTarget}, 200);
  EXPECT_LE(r.worst(), solver::kRefinementTarget);
  EXPECT_GT(r.steps, 1);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_LT(std::abs(x[0][i] - exact[i]), 1e-12);

  // Two columns, the second with a loose target (as the probe has): once
  // within it, it is neither corrected nor checked again, and keeps the
  // solution that reached it.
  solver::Columns b2{b[0], b[0]};
  for (cplx& v : b2[1]) v *= cplx(0.0, 2.0);
  auto residual2 = [&](const solver::Columns& x2, const solver::ActiveColumns& active, solver::Columns& r2,
                       std::vector<double>& omega) {
    for (std::size_t c = 0; c < 2; ++c) {
      if (active[c] == 0) continue;
      r2[c] = b2[c];
      for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) r2[c][i] -= a[i][j] * x2[c][j];
      }
      omega[c] = solver::norm_inf(r2[c]) / (6.5 * solver::norm_inf(x2[c]) + solver::norm_inf(b2[c]));
    }
  };
  std::vector<solver::ActiveColumns> corrected;
  solver::Columns second_when_done;
  auto correction2 = [&](const solver::Columns& res, const solver::ActiveColumns& active, solver::Columns& dx) {
    corrected.push_back(active);
    for (std::size_t c = 0; c < 2; ++c) {
      if (active[c] != 0) dx[c] = approx(res[c]);
    }
    return true;
  };
  solver::Columns x2{approx(b2[0]), approx(b2[1])};
  const solver::Refinement r2 = solver::refine(x2, residual2, correction2, {solver::kRefinementTarget, 1e-6}, 200);
  ASSERT_GE(corrected.size(), 2u);
  EXPECT_EQ(corrected.front(), (solver::ActiveColumns{1, 1}));
  EXPECT_EQ(corrected.back(), (solver::ActiveColumns{1, 0}));
  EXPECT_LE(r2.backward_error[0], solver::kRefinementTarget);
  EXPECT_LE(r2.backward_error[1], 1e-6);
  EXPECT_GT(r2.backward_error[1], solver::kRefinementTarget);  // left at its own target, not refined on
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_LT(std::abs(x2[0][i] - exact[i]), 1e-12);
    EXPECT_LT(std::abs(x2[1][i] - cplx(0.0, 2.0) * exact[i]), 1e-4);
  }
}

}  // namespace
