// The equivalent medium's stiffness on synthetic cell coefficients, against
// closed forms: the homogeneous sample, the Backus average of layers, the
// independence of a layered sample from nx, the prescribed sets of the three
// tests, the per-cell friction control, and the Christoffel waves.
#include "experiment/equivalent_medium.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <sstream>

#include "experiment/profile.hpp"
#include "experiment/grading.hpp"
#include "fem/grid_ordering.hpp"
#include "fem/mesh.hpp"
#include "input/data_file.hpp"
#include "input/porosity.hpp"
#include "rockphysics/e_modulus.hpp"
#include "rockphysics/mass_visco_coef.hpp"
#include "helpers/layered_closed_form.hpp"
#include "helpers/solve_tolerance.hpp"
#include "helpers/run_helpers.hpp"
#include "support/stop.hpp"

namespace {

using driver::cplx;

// One cell's coefficients (element names).
struct Cell {
  double lambda1, lambda3, mu1, mu3, mu13, b1, b2, m, d3;
  double f11, f12, f22;
};

// A sample of nx x ny cells with the coefficients cell(j, k), solved at omega.
struct Sample {
  int nx, ny;
  double h;
  rockphysics::ElasticCoefficients elastic;
  rockphysics::InertialCoefficients inertial;
  fem::DofMap xnod;
  fem::YalePattern pattern;
  Sample(int nx_, int ny_, double h_, const std::function<Cell(int, int)>& cell)
      : nx(nx_), ny(ny_), h(h_), elastic(nx_, ny_), inertial(nx_, ny_), xnod(nx_, ny_) {
    for (int j = 1; j <= nx; ++j)
      for (int k = 1; k <= ny; ++k) {
        const Cell c = cell(j, k);
        elastic.xlamce1_m(j, k) = c.lambda1;
        elastic.xlamce3_m(j, k) = c.lambda3;
        elastic.xne1_m(j, k) = c.mu1;
        elastic.xne3_m(j, k) = c.mu3;
        elastic.xne13_m(j, k) = c.mu13;
        elastic.b1e_m(j, k) = c.b1;
        elastic.b2e_m(j, k) = c.b2;
        elastic.xme_m(j, k) = c.m;
        elastic.d3e_m(j, k) = c.d3;
        inertial.b11(j, k) = c.f11;
        inertial.b12(j, k) = c.f12;
        inertial.b22(j, k) = c.f22;
        // the mass coefficients are not read by the tests (no inertia)
        inertial.p11_e(j, k) = inertial.p12_e(j, k) = inertial.p13_e(j, k) = 0;
        inertial.p22_e(j, k) = inertial.p23_e(j, k) = inertial.p33_e(j, k) = 0;
      }
    fem::global_numbering(nx, ny, xnod);
    pattern = fem::build_yale_pattern(xnod);
  }
  // ... on a mesh of these cells (graded or uniform)
  driver::EquivalentStiffness solve_on(const fem::Mesh& mesh, double omega) const {
    const fem::YalePattern mesh_pattern = fem::build_yale_pattern(mesh.xnod());
    const driver::StiffnessSample s{mesh.xnod(), mesh_pattern, mesh.elastic(), mesh.inertial(), mesh.sizes(), mesh.h()};
    driver::StiffnessTests tests(s, {.pivot_order = fem::grid_pivot_order(mesh.nx(), mesh.ny())});
    std::ostringstream out;
    return tests.solve(omega, out);
  }
  driver::EquivalentStiffness solve(double omega) {
    const fem::ElementSizes sizes = fem::ElementSizes::uniform(nx, ny, h);
    const driver::StiffnessSample s{xnod, pattern, elastic, inertial, sizes, h};
    driver::StiffnessTests tests(s, {.pivot_order = fem::grid_pivot_order(nx, ny)});
    std::ostringstream out;
    return tests.solve(omega, out);
  }
};

// Permafrost-like magnitudes, every coupling present.
Cell coupled_cell() {
  return {.lambda1 = 9.1e9, .lambda3 = 3.3e9, .mu1 = 14.0e9, .mu3 = 3.1e9, .mu13 = 0.9e9, .b1 = 1.7e9,
          .b2 = 0.6e9, .m = 4.2e9, .d3 = 1.1e9, .f11 = 2.0e7, .f12 = 3.0e6, .f22 = 5.0e7};
}

double rel(cplx a, cplx b) { return std::abs(a - b) / std::abs(b); }

// The moduli of a solve against a closed form or another solve, and the
// checks (differences of moduli over their size): within the rounding of
// two accepted solves (solve_tolerance.hpp).
using testing_support::kBetweenSolves;

TEST(EquivalentMedium, HomogeneousSampleHasTheClosedFormAtAnyFrequency) {
  // Both solids follow the affine field and the fluid stays at rest, so the
  // stiffness is that of the two solids strained together, real.
  const Cell c = coupled_cell();
  const double p1 = c.lambda1 + 2 * c.mu1, p3 = c.lambda3 + 2 * c.mu3;
  const double c11 = p1 + 2 * (c.d3 + c.mu13) + p3;
  const double c13 = c.lambda1 + 2 * c.d3 + c.lambda3;
  const double c55 = c.mu1 + c.mu3 + c.mu13;
  struct Case { int nx, ny; double h, frec; };
  for (const Case& k : {Case{3, 4, 0.01, 10.0}, Case{1, 1, 0.2, 1e4}, Case{5, 2, 1e-3, 1e-2}}) {
    SCOPED_TRACE(::testing::Message() << k.nx << " x " << k.ny << " at " << k.frec << " Hz");
    Sample s(k.nx, k.ny, k.h, [&](int, int) { return c; });
    const driver::EquivalentStiffness e = s.solve(2 * M_PI * k.frec);
    const driver::TiStiffness m = e.moduli();
    EXPECT_LT(rel(m.c11, c11), kBetweenSolves);
    EXPECT_LT(rel(m.c33, c11), kBetweenSolves);
    EXPECT_LT(rel(m.c13, c13), kBetweenSolves);
    EXPECT_LT(rel(m.c55, c55), kBetweenSolves);
    EXPECT_LT(e.reciprocity, kBetweenSolves);
    for (double b : e.energy_balance) EXPECT_LT(b, kBetweenSolves);
    EXPECT_GT(e.passivity, -kBetweenSolves);
  }
  // the same affine fields on a strongly graded tensor mesh (elements from a
  // thousandth of a cell to a whole one, flat and tall): reproduced exactly
  Sample s(3, 2, 0.01, [&](int, int) { return c; });
  fem::Division d;
  d.columns = {{0.001, 0.009, 0.99}, {1.0}, {0.5, 0.3, 0.2}};
  d.rows = {{0.25, 0.75}, {0.9, 0.0999, 0.0001}};
  const fem::Mesh graded(s.elastic, s.inertial, s.h, d);
  const driver::TiStiffness m = s.solve_on(graded, 2 * M_PI * 1e3).moduli();
  EXPECT_LT(rel(m.c11, c11), kBetweenSolves);
  EXPECT_LT(rel(m.c33, c11), kBetweenSolves);
  EXPECT_LT(rel(m.c13, c13), kBetweenSolves);
  EXPECT_LT(rel(m.c55, c55), kBetweenSolves);
}

// Two layers (rows 1..ny/2 and the rest) whose fluid and solid-3 couplings
// are zero: each solid is its own layered elastic medium, and the stiffness is
// the sum of their Backus averages.
struct Backus {
  cplx c11, c13, c33, c55;
};
Backus backus(const double lambda[2], const double mu[2]) {
  double inv_p = 0, l_over_p = 0, p_minus = 0, inv_mu = 0;
  for (int i = 0; i < 2; ++i) {
    const double p = lambda[i] + 2 * mu[i];
    inv_p += 0.5 / p;
    l_over_p += 0.5 * lambda[i] / p;
    p_minus += 0.5 * (p - lambda[i] * lambda[i] / p);
    inv_mu += 0.5 / mu[i];
  }
  const double c33 = 1 / inv_p, c13 = c33 * l_over_p;
  return {p_minus + c13 * c13 / c33, c13, c33, 1 / inv_mu};
}

TEST(EquivalentMedium, UncoupledLayersGiveTheBackusAverageAndDoNotDependOnNx) {
  const double lambda1[2] = {9.1e9, 2.0e9}, mu1[2] = {14.0e9, 3.5e9};
  const double lambda3[2] = {3.3e9, 6.0e9}, mu3[2] = {3.1e9, 1.2e9};
  const int ny = 8;
  auto cell = [&](int, int k) {
    const int l = k <= ny / 2 ? 0 : 1;
    return Cell{.lambda1 = lambda1[l], .lambda3 = lambda3[l], .mu1 = mu1[l], .mu3 = mu3[l], .mu13 = 0, .b1 = 0,
                .b2 = 0, .m = 4.2e9, .d3 = 0, .f11 = 0, .f12 = 0, .f22 = 5.0e7};
  };
  const Backus b1 = backus(lambda1, mu1), b3 = backus(lambda3, mu3);
  const double omega = 2 * M_PI * 100.0;
  Sample wide(6, ny, 0.01, cell), column(1, ny, 0.01, cell);
  const driver::TiStiffness w = wide.solve(omega).moduli();
  const driver::TiStiffness col = column.solve(omega).moduli();
  EXPECT_LT(rel(w.c11, b1.c11 + b3.c11), kBetweenSolves);
  EXPECT_LT(rel(w.c13, b1.c13 + b3.c13), kBetweenSolves);
  EXPECT_LT(rel(w.c33, b1.c33 + b3.c33), kBetweenSolves);
  EXPECT_LT(rel(w.c55, b1.c55 + b3.c55), kBetweenSolves);
  EXPECT_LT(rel(col.c11, b1.c11 + b3.c11), kBetweenSolves);
  EXPECT_LT(rel(col.c13, b1.c13 + b3.c13), kBetweenSolves);
  EXPECT_LT(rel(col.c33, b1.c33 + b3.c33), kBetweenSolves);
  EXPECT_LT(rel(col.c55, b1.c55 + b3.c55), kBetweenSolves);
  // the layered sample, coupled, does not depend on its width either
  const Cell c = coupled_cell();
  auto coupled = [&](int, int k) {
    Cell x = c;
    if (k > ny / 2) {
      x.lambda1 *= 0.3;
      x.mu1 *= 0.4;
      x.m *= 2;
      x.f22 *= 10;
    }
    return x;
  };
  Sample cw(6, ny, 0.01, coupled), cc(1, ny, 0.01, coupled);
  const driver::EquivalentStiffness ew = cw.solve(omega);
  const driver::TiStiffness a = ew.moduli(), bcol = cc.solve(omega).moduli();
  // and its checks hold with loss present
  EXPECT_LT(ew.reciprocity, kBetweenSolves);
  for (double x : ew.energy_balance) EXPECT_LT(x, kBetweenSolves);
  EXPECT_GT(ew.dissipation[1], 1e-6 * std::abs(ew.c33));
  EXPECT_GT(ew.passivity, -kBetweenSolves);
  for (auto [x, y] : {std::pair{a.c11, bcol.c11}, {a.c13, bcol.c13}, {a.c33, bcol.c33}, {a.c55, bcol.c55}})
    EXPECT_LT(rel(x, y), kBetweenSolves);
  EXPECT_GT(a.c33.imag(), 0.0);  // the layers do exchange fluid: there is loss
}

TEST(EquivalentMedium, PrescribedUnknownsFollowTheTableOfEachTest) {
  // On a 2 x 3 grid: counts from the edges (nodes 3 x 4, fluid edges 2 per
  // horizontal edge, 3 per vertical one) and values of the affine fields.
  const int nx = 2, ny = 3;
  const double h = 0.5;
  fem::DofMap xnod(nx, ny);
  fem::global_numbering(nx, ny, xnod);
  // X, Z: x on the 2 x 4 nodes of the sides, y on the 2 x 3 nodes of bottom and
  // top (corners counted in both), both solids; 2 x 3 + 2 x 2 fluid edges.
  // S: y on the sides, x on bottom and top, no fluid.
  const auto px = driver::strain_test_prescribed(driver::StrainTest::X, xnod, h);
  const auto pz = driver::strain_test_prescribed(driver::StrainTest::Z, xnod, h);
  const auto ps = driver::strain_test_prescribed(driver::StrainTest::S, xnod, h);
  EXPECT_EQ(px.unknowns.size(), 2u * (8 + 6) + 10);
  EXPECT_EQ(px.unknowns, pz.unknowns);
  EXPECT_EQ(ps.unknowns.size(), 2u * (8 + 6));
  for (const auto* p : {&px, &pz, &ps})
    for (std::size_t i = 1; i < p->unknowns.size(); ++i) EXPECT_LT(p->unknowns[i - 1], p->unknowns[i]);
  auto value = [&](const fem::Prescribed& p, int j, int k, int l) -> cplx {
    const int u = xnod((k - 1) * nx + j, l);
    for (std::size_t i = 0; i < p.unknowns.size(); ++i)
      if (p.unknowns[i] == u) return p.values[i];
    return {std::nan(""), 0};
  };
  const double W = nx * h, H = ny * h;
  // right-top corner node (node 3 of cell (nx, ny)): solid-1 x 3, y 7; solid-3 x 15, y 19
  EXPECT_EQ(value(px, nx, ny, 3), cplx(W, 0));
  EXPECT_EQ(value(px, nx, ny, 15), cplx(W, 0));
  EXPECT_EQ(value(px, nx, ny, 7), cplx(0, 0));
  EXPECT_EQ(value(pz, nx, ny, 19), cplx(H, 0));
  EXPECT_EQ(value(pz, nx, ny, 3), cplx(0, 0));
  EXPECT_EQ(value(ps, nx, ny, 3), cplx(H, 0));   // top: u_x = gamma z
  EXPECT_EQ(value(ps, nx, ny, 15), cplx(H, 0));
  EXPECT_EQ(value(ps, nx, ny, 7), cplx(0, 0));   // right: u_z = 0
  // the middle of the right side (node 2 of cell (nx, 2)): x at height h
  EXPECT_EQ(value(px, nx, 2, 2), cplx(W, 0));
  EXPECT_EQ(value(ps, nx, 2, 6), cplx(0, 0));
  EXPECT_TRUE(std::isnan(value(ps, nx, 2, 2).real()));  // free in S
  EXPECT_TRUE(std::isnan(value(pz, nx, 2, 6).real()));  // free in Z
  // fluid: sealed on every edge in X, free in S
  EXPECT_EQ(value(px, 1, 2, 9), cplx(0, 0));
  EXPECT_EQ(value(px, 2, 3, 12), cplx(0, 0));
  EXPECT_TRUE(std::isnan(value(ps, 1, 2, 9).real()));
  // an interior-edge fluid unknown is never prescribed
  EXPECT_TRUE(std::isnan(value(px, 1, 2, 10).real()));
}

TEST(EquivalentMedium, FrictionControlOfEveryCellNamesTheCell) {
  rockphysics::InertialCoefficients in(3, 2);
  for (int j = 1; j <= 3; ++j)
    for (int k = 1; k <= 2; ++k) {
      in.b11(j, k) = 2;
      in.b12(j, k) = 1;
      in.b22(j, k) = 3;
    }
  std::ostringstream ok;
  driver::check_friction_forms(in, 3, 2, ok);  // 2 * 3 - 1 > 0
  EXPECT_EQ(ok.str(), "");
  in.b12(2, 2) = 3;  // 2 * 3 - 9 < 0, not cell (1,1)
  std::ostringstream out;
  try {
    driver::check_friction_forms(in, 3, 2, out);
    FAIL() << "no stop";
  } catch (const support::Stop& s) {
    EXPECT_EQ(s.code, 99998);
  }
  EXPECT_NE(out.str().find("Coef. de friccion for j,k             2           2"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("control2 (must be  positive)  =  -3.0"), std::string::npos) << out.str();
}

TEST(EquivalentMedium, ChecksFromHandValues) {
  driver::EquivalentStiffness e;
  e.c11 = {10, 2};
  e.c13 = {4, 1};
  e.c31 = {4, 1.000001};
  e.c33 = {8, 3};
  e.c55 = {3, -0.5};
  e.dissipation = {2, 3.3, -0.5};
  driver::stiffness_checks(e);
  EXPECT_NEAR(e.reciprocity, 1e-6 / std::abs(cplx(4, 1)), 1e-15);
  EXPECT_NEAR(e.energy_balance[0], 0.0, 1e-15);
  EXPECT_NEAR(e.energy_balance[1], 0.3 / std::abs(cplx(8, 3)), 1e-15);
  EXPECT_NEAR(e.energy_balance[2], 0.0, 1e-15);
  // Im C: [[2, 1.0000005], [1.0000005, 3]] (eigenvalues > 0) and C55 -0.5: the
  // smallest is -0.5, over max|C| = |10 + 2i|
  EXPECT_NEAR(e.passivity, -0.5 / std::abs(cplx(10, 2)), 1e-15);
  e.c55 = {3, 5};
  driver::stiffness_checks(e);
  const double b = 1.0000005;
  EXPECT_NEAR(e.passivity, (2.5 - std::sqrt(0.25 + b * b)) / std::abs(cplx(10, 2)), 1e-15);
  // the shear test's balance too: D_S 0.5 below Im C55
  e.dissipation = {2, 3.3, 4.5};
  driver::stiffness_checks(e);
  EXPECT_NEAR(e.energy_balance[0], 0.0, 1e-15);
  EXPECT_NEAR(e.energy_balance[1], 0.3 / std::abs(cplx(8, 3)), 1e-15);
  EXPECT_NEAR(e.energy_balance[2], 0.5 / std::abs(cplx(3, 5)), 1e-15);
}

TEST(Christoffel, AxesGiveTheModuliAndAnIsotropicMediumNoAngleDependence) {
  const driver::TiStiffness c{{30e9, 0.3e9}, {5e9, 0.1e9}, {25e9, 0.2e9}, {9e9, 0.05e9}};
  const double rho = 2500;
  auto vel = [&](cplx m) { return 1.0 / (1.0 / std::sqrt(m / rho)).real(); };
  auto q = [](cplx m) { return 1000 * m.imag() / m.real(); };
  const driver::WavesAtAngle w0 = driver::christoffel(c, rho, 0), w90 = driver::christoffel(c, rho, 90);
  EXPECT_NEAR(w0.vp, vel(c.c33), 1e-9);
  EXPECT_NEAR(w0.qinv_p, q(c.c33), 1e-9);
  EXPECT_NEAR(w0.vs, vel(c.c55), 1e-9);
  EXPECT_NEAR(w0.qinv_s, q(c.c55), 1e-9);
  EXPECT_NEAR(w90.vp, vel(c.c11), 1e-9);
  EXPECT_NEAR(w90.qinv_p, q(c.c11), 1e-9);
  EXPECT_NEAR(w90.vs, vel(c.c55), 1e-9);
  // isotropic: C11 = C33 = lambda + 2 mu, C13 = lambda, C55 = mu
  const cplx lambda(7e9, 0.2e9), mu(5e9, 0.1e9);
  const driver::TiStiffness iso{lambda + 2.0 * mu, lambda, lambda + 2.0 * mu, mu};
  for (int a = 0; a <= 90; a += 5) {
    const driver::WavesAtAngle w = driver::christoffel(iso, rho, a);
    EXPECT_NEAR(w.vp, vel(lambda + 2.0 * mu), 1e-9) << a;
    EXPECT_NEAR(w.qinv_p, q(lambda + 2.0 * mu), 1e-9) << a;
    EXPECT_NEAR(w.vs, vel(mu), 1e-9) << a;
    EXPECT_NEAR(w.qinv_s, q(mu), 1e-9) << a;
  }
}

// Two phases (shaley sand with s3 = 1e-6, coef_b13 = 0) in two layers of
// ny / 2 rows of one cell, the upper one softer and of water proportion 0.32,
// with the coefficients the programs compute for their data file; the two
// layers' coefficients for the closed form.
struct TwoPhaseLayers {
  testing_support::Sample data;
  mutable Sample sample;
  testing_support::LayerCoefficients lay[2];
  explicit TwoPhaseLayers(int ny) : data(make_data(ny)), sample(1, ny, data.sample_length / ny, [](int, int) {
    return Cell{};
  }) {
    const driver::Profile& comptest = driver::comptest_profile();
    std::istringstream in(testing_support::data_file(data));
    support::LineSource src(in, "test");
    std::ostringstream sink;
    input::DataFile f = input::read_data_file(src, sink, comptest.echo);
    sample.h = f.run.h;
    support::CellArray<double> phi(data.nx, data.ny);
    input::porosity(data.nx, data.ny, f.layers.phi_layer_m, f.run.model, phi);
    support::CellArray<int> matnum(data.nx, data.ny, 1);
    rockphysics::e_modulus(f.run, f.layers, matnum, phi, 2 * M_PI * data.frec_min, comptest.e_modulus, sink,
                           sample.elastic);
    rockphysics::mass_visco_coef(f.run, f.layers, matnum, phi, comptest.mass_visco, sink, sample.inertial);
    // the two layers: the bottom and the top cell row
    for (int i = 0; i < 2; ++i) {
      const int k = i == 0 ? 1 : data.ny;
      lay[i] = {sample.elastic.xlamce1_m(1, k), sample.elastic.xne1_m(1, k), sample.elastic.b1e_m(1, k),
                sample.elastic.xme_m(1, k), sample.inertial.b22(1, k)};
    }
  }
  static testing_support::Sample make_data(int ny) {
    testing_support::Sample d;
    d.nx = 1;
    d.ny = ny;
    d.frec_min = 100.0;
    d.sample_length = 0.1;
    for (testing_support::Layer& l : d.layers) {
      l.s3 = 1e-6;
      l.coef_b13 = 0.0;
    }
    d.layers[1].phi_layer_m = 0.32;
    d.layers[1].xmu_s1 = 20.0e9;
    return d;
  }
};

// Two phases (shaley sand with s3 = 1e-6, coef_b13 = 0), two layers of
// equal thickness: the layered poroelastic closed form of quasi-static Biot
// flow normal to the layers, for the mirrored sample (period D = 2L, each
// layer 2 H_l = L thick). X -> 0 is the unrelaxed Backus limit, omega -> 0
// the pressure-equilibrated one; C33 is White's modulus. The coefficients are
// those the programs compute for the data file.
TEST(EquivalentMedium, TwoPhaseLayersFollowTheLayeredPoroelasticClosedForm) {
  const TwoPhaseLayers t(80);
  Sample& s = t.sample;
  const testing_support::Sample& d = t.data;
  const testing_support::LayerCoefficients(&lay)[2] = t.lay;
  ASSERT_NE(lay[0].lambda, lay[1].lambda);
  for (double frec : {1.0, 100.0, 1.0e4}) {
    SCOPED_TRACE(frec);
    const double omega = 2 * M_PI * frec;
    const testing_support::LayeredStiffness exact = testing_support::layered_closed_form(lay, d.sample_length, omega);
    const cplx c33 = exact.c33, c13 = exact.c13, c11 = exact.c11;
    const double c55 = exact.c55;
    // the flow matters at this frequency (the relaxed and unrelaxed C33 differ)
    const double inv_p = 0.5 / (lay[0].lambda + 2 * lay[0].mu) + 0.5 / (lay[1].lambda + 2 * lay[1].mu);
    const driver::EquivalentStiffness e = s.solve(omega);
    const driver::TiStiffness m = e.moduli();
    EXPECT_LT(rel(m.c33, c33), 2e-5) << m.c33 << " " << c33;
    EXPECT_LT(rel(m.c13, c13), 2e-5) << m.c13 << " " << c13;
    EXPECT_LT(rel(m.c11, c11), 2e-5) << m.c11 << " " << c11;
    EXPECT_LT(rel(m.c55, c55), 2e-5) << m.c55 << " " << c55;
    EXPECT_GT(std::abs(1.0 / c33 - inv_p) / inv_p, 1e-4);
    // the loss itself (Im C33 / Re C33 from 2e-6 to 1e-3 here), to the
    // discretization of the diffusion across 80 rows
    EXPECT_NEAR(m.c33.imag(), c33.imag(), 0.01 * std::abs(c33.imag()));
    EXPECT_NEAR(m.c11.imag(), c11.imag(), 0.01 * std::abs(c11.imag()));
  }
}

// The same two-phase layers on 4 rows of cells (2 per layer) at frequencies
// where the slow wave varies over a fraction of a cell: one element per cell
// misses the loss by 9 to 14 %, every graded mesh is within a few per mille
// of the closed form (which leaves out the vanishing solid 3 that the
// programs keep: the finest levels settle 0.14 % from it).
TEST(EquivalentMedium, GradedMeshesConvergeToTheLayeredClosedFormWhereTheBoundaryLayerIsThin) {
  const TwoPhaseLayers t(4);
  Sample& s = t.sample;
  const testing_support::Sample& d = t.data;
  const testing_support::LayerCoefficients(&lay)[2] = t.lay;
  for (double frec : {1.0e4, 1.0e5}) {
    SCOPED_TRACE(frec);
    const double omega = 2 * M_PI * frec;
    const cplx exact = testing_support::layered_closed_form(lay, d.sample_length, omega).c33;
    const double loss_error_unrefined = std::abs(s.solve(omega).moduli().c33.imag() - exact.imag()) / exact.imag();
    EXPECT_GT(loss_error_unrefined, 0.05);
    for (int level = 0; level <= 3; ++level) {
      SCOPED_TRACE(level);
      const fem::Mesh mesh(s.elastic, s.inertial, s.h, driver::graded_division(s.elastic, s.inertial, s.h, omega, level));
      EXPECT_EQ(mesh.nx(), 1);  // laterally uniform: no grading across the columns
      const cplx c33 = s.solve_on(mesh, omega).moduli().c33;
      const double error = std::abs(c33.imag() - exact.imag()) / exact.imag();
      EXPECT_LT(error, 0.003);
      EXPECT_LT(rel(c33, exact), 1e-4);
    }
  }
}

}  // namespace
