// Assembly of the global system: the stored pattern, the right-hand side of
// each test, and the fast assembly against the cell-by-cell insertion.
#include "fem/global_system.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <cstring>

namespace {

using fem::cplx;
using fem::ElementVariant;
using fem::TestKind;

// A grid with coefficients of realistic size that vary from cell to cell by
// irrational factors, so that the sums of the assembly actually round.
struct Sample {
  int nx, ny;
  fem::DofMap xnod;
  rockphysics::ElasticCoefficients elastic;
  rockphysics::InertialCoefficients inertial;

  // Coefficients that vary from cell to cell, or (layered) that are those of
  // one of two layers, bottom and top half, in every column.
  Sample(int nx_, int ny_, bool layered = false)
      : nx(nx_), ny(ny_), xnod(nx_, ny_), elastic(nx_, ny_), inertial(nx_, ny_) {
    fem::global_numbering(nx, ny, xnod);
    for (int j = 1; j <= nx; ++j) {
      for (int k = 1; k <= ny; ++k) {
        const int x = layered ? 0 : j, y = layered ? (2 * k > ny ? 2 : 1) : k;
        auto v = [&](double base, int salt) { return base * (1 + 0.3 * std::sin(1.7 * x + 2.3 * y + salt)); };
        elastic.xlamce1_m(j, k) = v(1.1e10, 1);
        elastic.xlamce3_m(j, k) = v(7.3e9, 2);
        elastic.xne1_m(j, k) = v(9.7e9, 3);
        elastic.xne3_m(j, k) = v(3.1e9, 4);
        elastic.xne13_m(j, k) = v(4.4e8, 5);
        elastic.b1e_m(j, k) = v(2.2e9, 6);
        elastic.b2e_m(j, k) = v(1.3e9, 7);
        elastic.xme_m(j, k) = v(5.9e9, 8);
        elastic.d3e_m(j, k) = v(6.1e8, 9);
        inertial.p11_e(j, k) = v(2150.3, 10);
        inertial.p12_e(j, k) = v(-31.7, 11);
        inertial.p13_e(j, k) = v(-12.9, 12);
        inertial.p22_e(j, k) = v(5203.1, 13);
        inertial.p23_e(j, k) = v(-8.3, 14);
        inertial.p33_e(j, k) = v(911.9, 15);
        inertial.b11(j, k) = v(3.7e6, 16);
        inertial.b12(j, k) = v(1.9e7, 17);
        inertial.b22(j, k) = v(6.2e8, 18);
      }
    }
  }
  fem::YaleSystem fast(double omega, double h, ElementVariant v) const {
    fem::YaleSystem s;
    fem::assemble_global_system(omega, h, xnod, fem::build_yale_pattern(xnod), elastic, inertial, v, s);
    return s;
  }
  fem::YaleSystem by_insertion(double omega, double h, ElementVariant v) const {
    fem::YaleSystem s;
    fem::assemble_global_system_by_insertion(omega, h, xnod, elastic, inertial, v, s);
    return s;
  }
};

long long expected_stored(int nx, int ny) { return fem::stored_entries(nx, ny); }

TEST(GlobalSystem, OneCellIsTheElementItself) {
  const Sample s(1, 1);
  const double omega = 2 * std::numbers::pi * 50, h = 0.02;
  const ElementVariant v{TestKind::Compressibility, true};
  const fem::YaleSystem sys = s.fast(omega, h, v);
  ASSERT_EQ(sys.n, 20);
  for (int r = 1; r <= 21; ++r) EXPECT_EQ(sys.ia[r - 1], 20 * (r - 1) + 1);
  for (int r = 0; r < 20; ++r)
    for (int c = 0; c < 20; ++c) EXPECT_EQ(sys.ja[r * 20 + c], c + 1);

  fem::ElementMatrix A;
  fem::ElementLoad b;
  const auto& e = s.elastic;
  const auto& p = s.inertial;
  fem::local_sys(1, 1, 1, 1, omega, h,
                 {e.xlamce1_m(1, 1), e.xlamce3_m(1, 1), e.xne1_m(1, 1), e.xne3_m(1, 1), e.xne13_m(1, 1),
                  e.b1e_m(1, 1), e.b2e_m(1, 1), e.xme_m(1, 1), e.d3e_m(1, 1), p.p11_e(1, 1), p.p12_e(1, 1),
                  p.p13_e(1, 1), p.p22_e(1, 1), p.p23_e(1, 1), p.p33_e(1, 1), p.b11(1, 1), p.b12(1, 1), p.b22(1, 1)},
                 v, A, b);
  for (int l = 1; l <= 20; ++l) {
    const int r = s.xnod(1, l);
    EXPECT_EQ(sys.rhs_m[r - 1], b[l - 1]);
    for (int m = 1; m <= 20; ++m) EXPECT_EQ(sys.avec[(r - 1) * 20 + s.xnod(1, m) - 1], A(l, m)) << l << "," << m;
  }
}

TEST(GlobalSystem, PatternHoldsEveryCoupledPairOnceAndNothingElse) {
  for (auto [nx, ny] : {std::pair{1, 1}, {2, 2}, {3, 2}, {5, 4}, {1, 6}, {9, 1}, {60, 60}, {140, 140}}) {
    fem::DofMap xnod(nx, ny);
    fem::global_numbering(nx, ny, xnod);
    const fem::YalePattern p = fem::build_yale_pattern(xnod);
    const int n = static_cast<int>(fem::number_of_unknowns(nx, ny));
    ASSERT_EQ(p.n, n);
    ASSERT_EQ(p.ia.size(), static_cast<std::size_t>(n) + 1);
    EXPECT_EQ(p.ia[0], 1);
    EXPECT_EQ(p.ia[n] - 1, expected_stored(nx, ny)) << nx << "x" << ny;
    EXPECT_EQ(static_cast<long long>(p.ja.size()), expected_stored(nx, ny));
    int widest = 0;
    for (int r = 1; r <= n; ++r) {
      widest = std::max(widest, p.ia[r] - p.ia[r - 1]);
      for (int q = p.ia[r - 1] + 1; q < p.ia[r]; ++q) {
        ASSERT_LT(p.ja[q - 2], p.ja[q - 1]) << "row " << r;
      }
    }
    EXPECT_LE(widest, 48);
    if (nx >= 2 && ny >= 2) {
      EXPECT_EQ(widest, 48);  // a node with four cells around it
    }
    // every element entry lands in its own row and column
    ASSERT_EQ(p.offset.size(), static_cast<std::size_t>(nx) * ny * 400);
    for (int ne = 1; ne <= nx * ny; ++ne) {
      for (int l = 1; l <= 20; ++l) {
        const int r = xnod(ne, l);
        for (int m = 1; m <= 20; ++m) {
          const auto q = static_cast<std::int32_t>(p.position(xnod, ne, l, m));
          ASSERT_GE(q, p.ia[r - 1] - 1);
          ASSERT_LT(q, p.ia[r] - 1);
          ASSERT_EQ(p.ja[q], xnod(ne, m));
        }
      }
    }
  }
}

// The fast assembly reproduces the insertion primitive's arrays exactly: the
// same pattern with its explicit zeros and every sum formed in the same order,
// hence bit for bit the same values. In a layered sample equal cells follow
// one another across the sides of the sample (the boundary conditions and
// the load change there, the coefficients do not).
TEST(GlobalSystem, FastAssemblyGivesTheInsertionArrays) {
  const double omega = 2 * std::numbers::pi * 3.7;
  for (const bool layered : {false, true})
  for (auto [nx, ny] : {std::pair{1, 1}, {2, 2}, {3, 2}, {5, 4}, {3, 6}}) {
    const Sample s(nx, ny, layered);
    const double h = 0.1 / ny;
    for (ElementVariant v : {ElementVariant{TestKind::Compressibility, false}, {TestKind::Compressibility, true},
                             {TestKind::Shear, false}, {TestKind::Shear, true}}) {
      SCOPED_TRACE(testing::Message() << nx << "x" << ny << (layered ? " layered" : "")
                                      << " shear=" << (v.test == TestKind::Shear) << " inertia=" << v.inertia);
      const fem::YaleSystem ref = s.by_insertion(omega, h, v);
      const fem::YaleSystem fast = s.fast(omega, h, v);
      EXPECT_EQ(ref.stored(), expected_stored(nx, ny));
      EXPECT_EQ(fast.n, ref.n);
      EXPECT_EQ(fast.ia, ref.ia);
      EXPECT_EQ(fast.ja, ref.ja);
      EXPECT_EQ(fast.avec, ref.avec);
      EXPECT_EQ(fast.rhs_m, ref.rhs_m);
      ASSERT_EQ(fast.avec.size(), ref.avec.size());
      EXPECT_EQ(0, std::memcmp(fast.avec.data(), ref.avec.data(), fast.avec.size() * sizeof(cplx)))
          << "same values but not the same bits (signed zeros)";
      // the boundary treatment leaves explicit zeros in the pattern
      long long zeros = 0;
      for (const cplx& a : fast.avec) zeros += a == cplx(0.0, 0.0);
      EXPECT_GT(zeros, 0);
    }
  }
}

TEST(GlobalSystem, ReassemblyAtAnotherFrequencyLeavesNothingBehind) {
  const Sample s(3, 2);
  const ElementVariant v{TestKind::Shear, true};
  const fem::YalePattern p = fem::build_yale_pattern(s.xnod);
  fem::YaleSystem sys;
  fem::assemble_global_system(100.0, 0.05, s.xnod, p, s.elastic, s.inertial, v, sys);
  fem::assemble_global_system(300.0, 0.05, s.xnod, p, s.elastic, s.inertial, v, sys);
  const fem::YaleSystem fresh = s.fast(300.0, 0.05, v);
  EXPECT_EQ(sys.ia, fresh.ia);
  EXPECT_EQ(sys.ja, fresh.ja);
  EXPECT_EQ(sys.avec, fresh.avec);
  EXPECT_EQ(sys.rhs_m, fresh.rhs_m);
}

// Global number of component c (1 solid-1 x, 2 solid-1 y) of node (i, kk),
// counted by node rows of 6 nx + 5 numbers from the bottom.
int node_unknown(int nx, int i, int kk, int c) { return (kk - 1) * (6 * nx + 5) + 5 * (i - 1) + c; }

TEST(GlobalSystem, RightHandSideOfTheCompressibilityTest) {
  const int nx = 4, ny = 3;
  const double h = 0.0375;
  const Sample s(nx, ny);
  const fem::YaleSystem sys = s.fast(10.0, h, {TestKind::Compressibility, false});
  std::vector<cplx> expected(static_cast<std::size_t>(sys.n), cplx(0.0, 0.0));
  for (int i = 1; i <= nx + 1; ++i)  // top nodes, solid-1 y: normal stress -1 over the top edge
    expected[node_unknown(nx, i, ny + 1, 2) - 1] = (i == 1 || i == nx + 1) ? -h / 2 : -h;
  EXPECT_EQ(sys.rhs_m, expected);
}

TEST(GlobalSystem, RightHandSideOfTheShearTest) {
  const int nx = 3, ny = 4;
  const double h = 0.025;
  const Sample s(nx, ny);
  const fem::YaleSystem sys = s.fast(10.0, h, {TestKind::Shear, false});
  std::vector<cplx> expected(static_cast<std::size_t>(sys.n), cplx(0.0, 0.0));
  for (int i = 1; i <= nx + 1; ++i)  // top nodes, solid-1 x: tangential stress +1
    expected[node_unknown(nx, i, ny + 1, 1) - 1] = (i == 1 || i == nx + 1) ? h / 2 : h;
  for (int kk = 2; kk <= ny + 1; ++kk) {  // side nodes, solid-1 y; the clamped bottom corners stay 0
    const double share = kk == ny + 1 ? h / 2 : h;
    expected[node_unknown(nx, 1, kk, 2) - 1] = -share;
    expected[node_unknown(nx, nx + 1, kk, 2) - 1] = share;
  }
  EXPECT_EQ(sys.rhs_m, expected);
}

}  // namespace
