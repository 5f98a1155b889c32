// The reduced model on its own, on a problem the programs' tests do not
// pose: unknowns held at values that strain the solids against each other,
// so that the friction moves the right-hand side with the frequency
// (b(omega) = -A_FP(omega) g has a part i omega h^2 R g). A model that drops
// that part, or leaves the friction out of its projection, solves another
// problem; the full solve of the check shows it.
#include "run/reduced_model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "fem/boundary_conditions.hpp"
#include "fem/local_unknowns.hpp"
#include "helpers/solve_tolerance.hpp"

namespace {

using driver::cplx;

// Only what the model asks of an experiment: its problems, its inertia (the
// comptest profile: none) and the values a frequency hands back.
class HeldSolidsExperiment : public driver::Experiment {
 public:
  const driver::Profile& profile() const override { return driver::comptest_profile(); }
  std::vector<driver::ResultFile> result_files() const override { return {}; }
  void write_headers(driver::ResultStreams&, const std::string&, const driver::TableColumns&) const override {}
  void prepare(const driver::Sample&, std::ostream&) override {}
  int factorizations_per_frequency(bool) const override { return 1; }
  std::unique_ptr<driver::MeshSolve> solve_on(const fem::Mesh&, const driver::SolveSetup&) const override {
    throw std::logic_error("not used");
  }
  // The compressibility test's held unknowns, and on the bottom edge solid 1
  // pulled down by 1e-6 m while solid 3 is held at rest: the two solids
  // slide on each other.
  std::vector<driver::LinearProblem> linear_problems(const fem::Mesh& mesh) const override {
    driver::LinearProblem p;
    std::vector<std::int32_t> held = fem::prescribed_unknowns(mesh.xnod(), fem::TestKind::Compressibility);
    std::vector<std::int32_t> pulled;
    for (int j = 1; j <= mesh.nx(); ++j) {
      const int ne = j;  // bottom row
      for (int node : {1, 2}) pulled.push_back(mesh.xnod()(ne, 4 + node));  // solid 1, y
    }
    for (std::int32_t u : held) {
      p.held.unknowns.push_back(u);
      const bool pull = std::find(pulled.begin(), pulled.end(), u) != pulled.end();
      p.held.values.emplace_back(pull ? -1e-6 : 0.0, 0.0);
    }
    p.load.assign(static_cast<std::size_t>(mesh.unknowns()), cplx(0.0, 0.0));
    return {p};
  }
  std::vector<cplx> values_from(const fem::Mesh&, double, const std::vector<std::vector<cplx>>& z) const override {
    return z.at(0);
  }
  std::vector<cplx> moduli(const fem::Mesh&, const std::vector<cplx>&) const override { return {}; }
  bool converges() const override { return false; }
  std::vector<driver::MainReading> main_readings(const fem::Mesh&, const std::vector<cplx>&) const override {
    return {};
  }
  void read(const fem::Mesh&, const driver::Cycle&, const std::vector<cplx>&, driver::ResultStreams&,
            std::ostream&) override {}
};

// A layered sample of coupled three-phase cells, permafrost-like magnitudes.
struct Cells {
  rockphysics::ElasticCoefficients elastic{4, 6};
  rockphysics::InertialCoefficients inertial{4, 6};
  Cells() {
    for (int j = 1; j <= 4; ++j)
      for (int k = 1; k <= 6; ++k) {
        const double soft = k > 3 ? 0.5 : 1.0;  // two layers
        elastic.xlamce1_m(j, k) = 9.1e9 * soft;
        elastic.xlamce3_m(j, k) = 3.3e9;
        elastic.xne1_m(j, k) = 14.0e9 * soft;
        elastic.xne3_m(j, k) = 3.1e9;
        elastic.xne13_m(j, k) = 0.9e9;
        elastic.b1e_m(j, k) = 1.7e9;
        elastic.b2e_m(j, k) = 0.6e9;
        elastic.xme_m(j, k) = 4.2e9;
        elastic.d3e_m(j, k) = 1.1e9;
        inertial.b11(j, k) = 2.0e7 / soft;
        inertial.b12(j, k) = 3.0e6;
        inertial.b22(j, k) = 5.0e7 / soft;
        inertial.p11_e(j, k) = inertial.p12_e(j, k) = inertial.p13_e(j, k) = 0.0;
        inertial.p22_e(j, k) = inertial.p23_e(j, k) = inertial.p33_e(j, k) = 0.0;
      }
  }
};

}  // namespace

TEST(ReducedModel, HeldSolidsThatSlideGiveTheFullSolutionAcrossTheBand) {
  const Cells cells;
  const fem::Mesh mesh(cells.elastic, cells.inertial, 0.01, 1);
  const HeldSolidsExperiment experiment;
  driver::ReducedModel model(experiment, mesh, {.tol = 1e-8});
  std::vector<double> omegas;
  for (int i = 0; i <= 12; ++i) omegas.push_back(2.0 * std::numbers::pi * std::pow(10.0, 0.5 * i));  // 1 Hz to 1 MHz
  ASSERT_EQ(model.build(omegas).status, solver::Outcome::Status::Ok);
  EXPECT_TRUE(model.reached()) << model.largest_estimate();
  // frequencies the model did not solve in full, between its solves
  for (double omega : {2.0 * std::numbers::pi * 3.7, 2.0 * std::numbers::pi * 420.0, 2.0 * std::numbers::pi * 5.3e4}) {
    SCOPED_TRACE(omega);
    std::vector<std::vector<cplx>> full;
    double difference = 0.0;
    ASSERT_EQ(model.solve_full(omega, full, difference).status, solver::Outcome::Status::Ok);
    // the held values are the problem's, in the model's solution as in the full one
    double estimate = 0.0;
    const std::vector<std::vector<cplx>> reduced = model.solve(omega, estimate);
    EXPECT_LT(estimate, 1e-8);
    const std::vector<driver::LinearProblem> problems = experiment.linear_problems(mesh);
    for (std::size_t i = 0; i < problems[0].held.unknowns.size(); ++i) {
      const auto u = static_cast<std::size_t>(problems[0].held.unknowns[i] - 1);
      EXPECT_EQ(reduced[0][u], problems[0].held.values[i]);
      EXPECT_NEAR(std::abs(full[0][u] - problems[0].held.values[i]), 0.0, 1e-6 * testing_support::kBetweenSolves);
    }
    // the solution within what the residual allows (the condition of this
    // small sample, at most kSampleCondition)
    EXPECT_LT(difference, testing_support::kSampleCondition * (estimate + testing_support::kAcceptedBackwardError));
    EXPECT_LT(difference, 1e-4);
  }
}

TEST(ReducedModel, EstimateGridHoldsTheRequestedFrequenciesAndTheDecades) {
  const std::vector<double> grid = driver::estimate_grid({10.0, 1000.0, 55.0}, 24);
  ASSERT_FALSE(grid.empty());
  EXPECT_EQ(grid.front(), 10.0);
  EXPECT_EQ(grid.back(), 1000.0);
  EXPECT_NE(std::find(grid.begin(), grid.end(), 55.0), grid.end());
  EXPECT_EQ(grid.size(), 48u + 1u + 1u);  // 47 between the ends, the ends, and 55
  for (std::size_t i = 1; i < grid.size(); ++i) EXPECT_LT(grid[i - 1], grid[i]);
}
