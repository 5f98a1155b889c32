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
#include <numeric>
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

// The derivatives in omega that a full solve hands back beside the solution
// (from the same factors) against central differences of full solutions at
// omega -+ delta: a wrong sign or factor of the friction term, or of the
// recursion's binomial weights, shows in the first or the second.
TEST(ReducedModel, DerivativesOfAFullSolveAreThoseOfTheSolution) {
  const Cells cells;
  const fem::Mesh mesh(cells.elastic, cells.inertial, 0.01, 1);
  const HeldSolidsExperiment experiment;
  driver::ReducedModel model(experiment, mesh, {});
  const double omega = 2.0 * std::numbers::pi * 300.0, delta = 1e-3 * omega;
  ASSERT_EQ(model.analyse(omega).status, solver::Outcome::Status::Ok);
  std::vector<cplx> at, below, above;
  ASSERT_EQ(model.full_solution({.part = 0, .omega = omega, .derivatives = 3}, at).status,
            solver::Outcome::Status::Ok);
  ASSERT_EQ(model.full_solution({.part = 0, .omega = omega - delta, .derivatives = 0}, below).status,
            solver::Outcome::Status::Ok);
  ASSERT_EQ(model.full_solution({.part = 0, .omega = omega + delta, .derivatives = 0}, above).status,
            solver::Outcome::Status::Ok);
  const std::size_t n = below.size();
  ASSERT_EQ(at.size(), 4 * n) << "the solution and three derivatives";
  // (central differences: the truncation is delta^2 z''' / 6 and delta^2 z'''' / 12)
  double d1 = 0.0, n1 = 0.0, d2 = 0.0, n2 = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const cplx first = (above[i] - below[i]) / (2.0 * delta);
    const cplx second = (above[i] - 2.0 * at[i] + below[i]) / (delta * delta);
    d1 += std::norm(first - at[n + i]);
    n1 += std::norm(at[n + i]);
    d2 += std::norm(second - at[2 * n + i]);
    n2 += std::norm(at[2 * n + i]);
  }
  ASSERT_GT(n1, 0.0);
  ASSERT_GT(n2, 0.0);
  EXPECT_LT(std::sqrt(d1 / n1), 1e-5);
  EXPECT_LT(std::sqrt(d2 / n2), 1e-3);
  // the third: the change of the second over the step
  std::vector<cplx> below2, above2;
  ASSERT_EQ(model.full_solution({.part = 0, .omega = omega - delta, .derivatives = 2}, below2).status,
            solver::Outcome::Status::Ok);
  ASSERT_EQ(model.full_solution({.part = 0, .omega = omega + delta, .derivatives = 2}, above2).status,
            solver::Outcome::Status::Ok);
  double d3 = 0.0, n3 = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const cplx third = (above2[2 * n + i] - below2[2 * n + i]) / (2.0 * delta);
    d3 += std::norm(third - at[3 * n + i]);
    n3 += std::norm(at[3 * n + i]);
  }
  ASSERT_GT(n3, 0.0);
  EXPECT_LT(std::sqrt(d3 / n3), 1e-4);
}

// Two full solves at once (the two largest peaks of the estimate in a
// round) build a model of the same band as one at a time: below the
// tolerance everywhere, and at frequencies neither solved in full the same
// solutions within what the two estimates allow.
TEST(ReducedModel, TwoSolvesARoundGiveTheModelOfOneARound) {
  const Cells cells;
  const fem::Mesh mesh(cells.elastic, cells.inertial, 0.01, 1);
  const HeldSolidsExperiment experiment;
  std::vector<double> omegas;
  for (int i = 0; i <= 12; ++i) omegas.push_back(2.0 * std::numbers::pi * std::pow(10.0, 0.5 * i));
  // (without derivatives: more rounds, and peaks to pair)
  driver::ReducedModel one(experiment, mesh, {.tol = 1e-8, .derivatives = 0});
  driver::ReducedModel two(experiment, mesh, {.tol = 1e-8, .derivatives = 0});
  ASSERT_EQ(one.build(omegas, 1).status, solver::Outcome::Status::Ok);
  // the batch of each round, counted, solved here in the order asked
  std::vector<std::size_t> rounds;
  const driver::ReducedModel::Batch batch = [&](const std::vector<driver::ReducedModel::Request>& requests,
                                                std::vector<std::vector<cplx>>& packed) {
    rounds.push_back(requests.size());
    packed.assign(requests.size(), {});
    for (std::size_t i = 0; i < requests.size(); ++i) {
      const solver::Outcome o = two.full_solution(requests[i], packed[i]);
      if (o.status != solver::Outcome::Status::Ok) return o;
    }
    return solver::Outcome{};
  };
  ASSERT_EQ(two.build(omegas, 2, batch).status, solver::Outcome::Status::Ok);
  EXPECT_TRUE(one.reached()) << one.largest_estimate();
  EXPECT_TRUE(two.reached()) << two.largest_estimate();
  ASSERT_GE(rounds.size(), 2u);
  EXPECT_EQ(rounds.front(), 2u) << "the ends of the band at once";
  EXPECT_NE(std::find(rounds.begin() + 1, rounds.end(), 2u), rounds.end()) << "no round of two peaks, " << rounds.size() << " rounds";
  EXPECT_EQ(two.solved()[0].size(), std::accumulate(rounds.begin(), rounds.end(), std::size_t{0}));
  for (double omega : {2.0 * std::numbers::pi * 3.7, 2.0 * std::numbers::pi * 420.0, 2.0 * std::numbers::pi * 5.3e4}) {
    SCOPED_TRACE(omega);
    double e1 = 0.0, e2 = 0.0;
    const auto z1 = one.solve(omega, e1);
    const auto z2 = two.solve(omega, e2);
    double d = 0.0, s = 0.0;
    for (std::size_t i = 0; i < z1[0].size(); ++i) {
      d += std::norm(z1[0][i] - z2[0][i]);
      s += std::norm(z1[0][i]);
    }
    EXPECT_LT(std::sqrt(d / s),
              testing_support::kSampleCondition * (e1 + e2 + 2.0 * testing_support::kAcceptedBackwardError));
  }
}
