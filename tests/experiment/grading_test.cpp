// Graded meshes: the division of one cell, of a layered sample and of a
// sample that varies along x; a division into equal parts gives the uniform
// refinement's answer.
#include "experiment/grading.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <sstream>

#include "experiment/equivalent_medium.hpp"
#include "fem/global_system.hpp"
#include "fem/grid_ordering.hpp"
#include "helpers/solve_tolerance.hpp"

namespace {

double largest_neighbour_ratio(const std::vector<double>& v) {
  double r = 1;
  for (std::size_t i = 1; i < v.size(); ++i) r = std::max({r, v[i] / v[i - 1], v[i - 1] / v[i]});
  return r;
}

TEST(Grading, OneCellStartsAtMostAtTheFirstElementAndGrowsByTheRatio) {
  struct Case {
    double low, high, ratio;
  };
  for (const Case c : {Case{1e-3, 0, 1.5}, Case{0, 2e-4, 1.25}, Case{1e-2, 1e-5, 1.5}, Case{0.3, 0.3, 1.5}}) {
    SCOPED_TRACE(::testing::Message() << c.low << " " << c.high << " " << c.ratio);
    const std::vector<double> parts = driver::graded_cell(c.low, c.high, c.ratio);
    EXPECT_NEAR(std::accumulate(parts.begin(), parts.end(), 0.0), 1.0, 1e-14);
    if (c.low > 0) {
      EXPECT_LE(parts.front(), c.low * (1 + 1e-12));
    }
    if (c.high > 0) {
      EXPECT_LE(parts.back(), c.high * (1 + 1e-12));
    }
    EXPECT_LE(largest_neighbour_ratio(parts), c.ratio * (1 + 1e-12));
  }
  EXPECT_EQ(driver::graded_cell(0, 0, 1.5), std::vector<double>{1.0});
  // a one-sided grading grows toward the other end
  const std::vector<double> up = driver::graded_cell(1e-3, 0, 1.5);
  EXPECT_LT(up.front(), up.back());
  const std::vector<double> down = driver::graded_cell(0, 1e-3, 1.5);
  EXPECT_GT(down.front(), down.back());
}

TEST(Grading, LevelsTightenTheFirstElementAndTheRatio) {
  EXPECT_DOUBLE_EQ(driver::grading_level(0).first, 1.0 / 3);
  EXPECT_DOUBLE_EQ(driver::grading_level(0).ratio, 1.5);
  EXPECT_DOUBLE_EQ(driver::grading_level(2).first, 1.0 / 12);
  EXPECT_DOUBLE_EQ(driver::grading_level(2).ratio, 1.125);
}

// Cells of permafrost-like coefficients: two layers of rows, or (with
// `columns`) a contrast between the left and right halves as well.
struct Cells {
  rockphysics::ElasticCoefficients e;
  rockphysics::InertialCoefficients m;
  Cells(int nx, int ny, bool columns) : e(nx, ny), m(nx, ny) {
    for (int j = 1; j <= nx; ++j)
      for (int k = 1; k <= ny; ++k) {
        const double s = (2 * k > ny ? 1.0 : 0.6) * (columns && 2 * j > nx ? 0.8 : 1.0);
        e.xlamce1_m(j, k) = 9.1e9 * s;
        e.xlamce3_m(j, k) = 3.3e9;
        e.xne1_m(j, k) = 14.0e9 * s;
        e.xne3_m(j, k) = 3.1e9;
        e.xne13_m(j, k) = 0.9e9;
        e.b1e_m(j, k) = 1.7e9 * s;
        e.b2e_m(j, k) = 0.6e9;
        e.xme_m(j, k) = 4.2e9 * s;
        e.d3e_m(j, k) = 1.1e9;
        m.p11_e(j, k) = 1800;
        m.p12_e(j, k) = -60;
        m.p13_e(j, k) = -20;
        m.p22_e(j, k) = 3500;
        m.p23_e(j, k) = -40;
        m.p33_e(j, k) = 500;
        m.b11(j, k) = 2.0e7;
        m.b12(j, k) = 3.0e6;
        m.b22(j, k) = 5.0e7 * s;
      }
  }
};

TEST(Grading, LayersAreGradedAlongTheirInterfacesAndEdgesOnly) {
  const Cells layered(4, 6, false);
  const double omega = 2 * M_PI * 1e5, h = 0.1;
  const fem::Division d = driver::graded_division(layered.e, layered.m, h, omega, 0);
  for (const auto& c : d.columns) EXPECT_EQ(c, std::vector<double>{1.0});  // no grading across columns
  ASSERT_EQ(d.rows.size(), 6u);
  // rows 1 (bottom edge), 3 and 4 (the interface), 6 (top edge) start small at those lines
  EXPECT_LT(d.rows[0].front(), 0.01);
  EXPECT_LT(d.rows[2].back(), 0.01);
  EXPECT_LT(d.rows[3].front(), 0.01);
  EXPECT_LT(d.rows[5].back(), 0.01);
  // and no neighbouring elements anywhere differ by more than the ratio
  std::vector<double> all;
  for (const auto& r : d.rows) all.insert(all.end(), r.begin(), r.end());
  EXPECT_LE(largest_neighbour_ratio(all), 1.5 * 1.001);
  // a contrast along x as well: the columns are graded too
  const Cells blocks(4, 6, true);
  const fem::Division b = driver::graded_division(blocks.e, blocks.m, h, omega, 0);
  EXPECT_GT(b.columns[1].size(), 1u);
  EXPECT_LT(b.columns[1].back(), 0.01);
  EXPECT_LT(b.columns[0].front(), 0.01);
  // a tighter level has more, smaller elements
  const fem::Division finer = driver::graded_division(layered.e, layered.m, h, omega, 2);
  EXPECT_GT(finer.rows[3].size(), d.rows[3].size());
  EXPECT_LT(finer.rows[3].front(), d.rows[3].front());
}

// The tensor mesh of every cell divided into K equal parts is the uniform
// refinement K: the same stiffness within the rounding of two solves.
TEST(Grading, EqualDivisionsGiveTheUniformRefinement) {
  const Cells cells(3, 4, true);
  const double h = 0.01, omega = 2 * M_PI * 300;
  const int K = 3;
  fem::Division d;
  d.columns.assign(3, std::vector<double>(K, 1.0 / K));
  d.rows.assign(4, std::vector<double>(K, 1.0 / K));
  const fem::Mesh tensor(cells.e, cells.m, h, d);
  const fem::Mesh uniform(cells.e, cells.m, h, K);
  ASSERT_EQ(tensor.nx(), uniform.nx());
  ASSERT_EQ(tensor.ny(), uniform.ny());
  auto stiffness = [&](const fem::Mesh& mesh) {
    const fem::YalePattern pattern = fem::build_yale_pattern(mesh.xnod());
    const driver::StiffnessSample s{mesh.xnod(), pattern, mesh.elastic(), mesh.inertial(), mesh.sizes(), mesh.h()};
    driver::StiffnessTests tests(s, {.pivot_order = fem::grid_pivot_order(mesh.nx(), mesh.ny())});
    std::ostringstream out;
    return tests.solve(omega, out).moduli();
  };
  const driver::TiStiffness a = stiffness(tensor), b = stiffness(uniform);
  for (auto [x, y] : {std::pair{a.c11, b.c11}, {a.c13, b.c13}, {a.c33, b.c33}, {a.c55, b.c55}})
    EXPECT_LT(std::abs(x - y) / std::abs(y), testing_support::kBetweenSolves) << x << " " << y;
  EXPECT_GT(std::abs(a.c33.imag()), 0.0);
}

}  // namespace
