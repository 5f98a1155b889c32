// --layer-stack: each layer's own record in its cells, the stack of nl(1),
// nl(2), ... from the bottom, repeated, the rows above the last whole period
// continuing it. Identities: the specified sample given as a stack; a layer
// split in two identical records; the map files holding the layers.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "experiment/stiffness_experiment.hpp"
#include "helpers/layered_closed_form.hpp"
#include "helpers/run_helpers.hpp"
#include "input/data_file.hpp"
#include "rockphysics/e_modulus.hpp"
#include "rockphysics/mass_visco_coef.hpp"
#include "support/fortran_read.hpp"

using namespace testing_support;

namespace {

Sample stack_of(std::vector<Layer> layers, int ny) {
  return ice_layer_stack(std::move(layers), ny);
}

// The layer of each row, from matnum_p33_gnu ("j k layer" per cell).
std::vector<int> rows_of(const RunResult& r, int ny) {
  std::vector<int> rows(static_cast<std::size_t>(ny), 0);
  std::istringstream in(r.file("matnum_p33_gnu"));
  for (int j, k, m; in >> j >> k >> m;)
    if (j == 1) rows[static_cast<std::size_t>(k - 1)] = m;
  return rows;
}

const char* const kResults[] = {"sweep_p33.dat", "vp_eq.phi", "1000_over_q_eq.phi", "mod_pressure_p33",
                                "mod_grad_pressure_p33"};

}  // namespace

// The specified layered sample (nl giving the two halves, records differing
// only in the water proportion) is the same sample as a stack.
TEST(LayerStack, SpecifiedSampleAsAStackGivesItsResults) {
  Layer lower, upper;
  lower.nl = upper.nl = 5;
  upper.phi_layer_m = 0.15;
  const std::string data = data_file(stack_of({lower, upper}, 10));
  const RunResult plain = run_program("comptest", data, "", {.args = "--sweep"});
  const RunResult stack = run_program("comptest", data, "", {.args = "--sweep --layer-stack"});
  ASSERT_EQ(plain.status, 7) << plain.errors;
  ASSERT_EQ(stack.status, 7) << stack.errors;
  for (const char* f : kResults) EXPECT_EQ(plain.file(f), stack.file(f)) << f;
  EXPECT_EQ(rows_of(stack, 10), (std::vector<int>{1, 1, 1, 1, 1, 2, 2, 2, 2, 2}));
  EXPECT_NE(stack.trace.find("layer stack: layer, rows per period, thickness (m)"), std::string::npos);
}

// A layer given as two identical records (nl 3 + 2) is the layer itself
// (nl 5), and each layer's permeability reaches its cells: a stack that
// changes it in one layer gives other results.
TEST(LayerStack, EachLayerTakesItsOwnRecord) {
  Layer a, b;
  a.nl = 5;
  b.nl = 5;
  b.phi_layer_m = 0.15;
  b.capa_1_0 = 1e-10;
  b.eta = 3e-3;
  Layer b1 = b, b2 = b;
  b1.nl = 3;
  b2.nl = 2;
  const RunResult two = run_program("stiffness", data_file(stack_of({a, b}, 20)), "", {.args = "--layer-stack"});
  const RunResult three =
      run_program("stiffness", data_file(stack_of({a, b1, b2}, 20)), "", {.args = "--layer-stack"});
  ASSERT_EQ(two.status, 7) << two.errors;
  ASSERT_EQ(three.status, 7) << three.errors;
  EXPECT_EQ(two.file("stiffness.dat"), three.file("stiffness.dat"));
  EXPECT_EQ(two.file("angles.dat"), three.file("angles.dat"));
  EXPECT_EQ(rows_of(three, 20), (std::vector<int>{1, 1, 1, 1, 1, 2, 2, 2, 3, 3, 1, 1, 1, 1, 1, 2, 2, 2, 3, 3}));
  // the specified model takes layer 1's permeability in every cell
  const RunResult specified = run_program("stiffness", data_file(stack_of({a, b}, 20)));
  ASSERT_EQ(specified.status, 7) << specified.errors;
  EXPECT_NE(specified.file("stiffness.dat"), two.file("stiffness.dat"));
  EXPECT_NE(specified.errors.find("capa_1_0(2) = 1e-10"), std::string::npos) << specified.errors;
  EXPECT_EQ(two.errors.find("not used"), std::string::npos) << "a stack uses every record";
}

// The rows above the last whole period continue the pattern; more than two
// layers need --layer-stack.
TEST(LayerStack, RowsAboveTheLastPeriodAndRecordsBeyondTwo) {
  Layer a, b, c;
  a.nl = 3;
  b.nl = 2;
  const RunResult r = run_program("comptest", data_file(stack_of({a, b}, 12)), "", {.args = "--layer-stack"});
  ASSERT_EQ(r.status, 7) << r.errors;
  EXPECT_EQ(rows_of(r, 12), (std::vector<int>{1, 1, 1, 2, 2, 1, 1, 1, 2, 2, 1, 1}));
  EXPECT_NE(r.trace.find("layer stack: whole periods, rows above them (continuing the pattern)            2"),
            std::string::npos)
      << r.trace;
  c.nl = 1;
  const std::string three = data_file(stack_of({a, b, c}, 12));
  const RunResult refused = run_program("comptest", three);
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.errors.find("nlayers = 3 refused: the layer table holds at most 2 layer types"),
            std::string::npos)
      << refused.errors;
  EXPECT_EQ(run_program("comptest", three, "", {.args = "--layer-stack"}).status, 7);
  Layer none;
  none.nl = 0;
  const RunResult empty =
      run_program("comptest", data_file(stack_of({none, none}, 12)), "", {.args = "--layer-stack"});
  EXPECT_EQ(empty.status, 2);
  EXPECT_NE(empty.errors.find("every nl is 0"), std::string::npos) << empty.errors;
}

// With --layer-stack a check of the coefficients that any cell fails stops
// the run with its code, naming the cell.
TEST(LayerStack, EveryCellIsChecked) {
  Layer a, b;
  a.nl = b.nl = 5;
  b.phi_layer_m = 0.03;  // too little water for the ice model's frame: lambda1 <= 0
  const std::string data = data_file(stack_of({a, b}, 10));
  const RunResult warned = run_program("comptest", data);
  EXPECT_EQ(warned.status, 7) << "the specified model checks cell (1,1) only";
  const RunResult stopped = run_program("comptest", data, "", {.args = "--layer-stack"});
  EXPECT_EQ(stopped.status, 12345 % 256) << stopped.errors;
  EXPECT_NE(stopped.errors.find("comptest: cell (1,6) has lambda1 = -"), std::string::npos) << stopped.errors;
  EXPECT_NE(stopped.errors.find("phi_layer_m of layer 2 is 0.03"), std::string::npos) << stopped.errors;
  EXPECT_NE(stopped.errors.find("STOP 12345"), std::string::npos);
}

// White's two-phase layering with each layer's own permeability (grain
// radius rs1 four times larger in layer 2: sixteen times the permeability)
// and frame: stiffness --layer-stack against the layered poroelastic closed
// form of quasi-static Biot flow normal to the layers (C33 is White's
// modulus), with the coefficients the programs compute for each layer's
// record. Each layer 40 of 80 rows: the mirrored sample of period 2L.
TEST(LayerStack, PermeabilityContrastFollowsWhitesLayeredClosedForm) {
  Sample d;
  d.nx = 1;
  d.ny = 80;
  d.sample_length = 0.1;
  d.frec_min = 1.0;
  d.frec_max = 1.0e4;
  d.nfrec = 3;
  for (Layer& l : d.layers) {
    l.nl = 40;
    l.s3 = 1e-6;
    l.coef_b13 = 0.0;
  }
  d.layers[1].phi_layer_m = 0.32;
  d.layers[1].xmu_s1 = 20.0e9;
  d.layers[1].rs1 = 4 * d.layers[0].rs1;
  const RunResult r = run_program("stiffness", data_file(d), "", {.args = "--sweep --layer-stack"});
  ASSERT_EQ(r.status, 7) << r.errors;
  const auto rows = table_rows(r.file("stiffness.dat"));
  ASSERT_EQ(rows.size(), 3u);

  // the coefficients of each layer's record, as the programs compute them
  const driver::Profile& profile = driver::stiffness_profile();
  std::istringstream in(data_file(d));
  support::LineSource src(in, "test");
  std::ostringstream sink;
  input::DataFile f = input::read_data_file(src, sink, profile.echo);
  input::RunParameters two = f.run;
  two.nx = 1;
  two.ny = 2;  // one cell of each layer
  support::CellArray<int> layer(1, 2);
  layer(1, 1) = 1;
  layer(1, 2) = 2;
  support::CellArray<double> phi(1, 2);
  phi(1, 1) = f.layers.phi_layer_m(1);
  phi(1, 2) = f.layers.phi_layer_m(2);
  rockphysics::ElasticCoefficients el(1, 2);
  rockphysics::InertialCoefficients in_(1, 2);
  rockphysics::e_modulus(two, f.layers, layer, phi, 2 * std::numbers::pi * d.frec_min, profile.e_modulus, sink, el);
  rockphysics::mass_visco_coef(two, f.layers, layer, phi, profile.mass_visco, sink, in_);
  ASSERT_GT(in_.b22(1, 2), 0.0);
  EXPECT_LT(in_.b22(1, 2), 0.2 * in_.b22(1, 1)) << "layer 2's permeability reaches its cells";

  using cplx = std::complex<double>;
  LayerCoefficients lay[2];
  for (int k = 1; k <= 2; ++k)
    lay[k - 1] = {el.xlamce1_m(1, k), el.xne1_m(1, k), el.b1e_m(1, k), el.xme_m(1, k), in_.b22(1, k)};
  for (const auto& row : rows) {
    SCOPED_TRACE(row[0]);
    const LayeredStiffness exact = layered_closed_form(lay, d.sample_length, 2 * std::numbers::pi * row[0]);
    const cplx c33 = exact.c33, c13 = exact.c13, c11 = exact.c11;
    const double c55 = exact.c55;
    const auto rel = [](cplx a, cplx b) { return std::abs(a - b) / std::abs(b); };
    // (the discretization of the diffusion across 80 rows: a few 1e-5)
    EXPECT_LT(rel(cplx(row[6], row[7]), c33), 5e-5) << "C33";
    EXPECT_LT(rel(cplx(row[4], row[5]), c13), 5e-5) << "C13";
    EXPECT_LT(rel(cplx(row[2], row[3]), c11), 5e-5) << "C11";
    EXPECT_LT(rel(cplx(row[8], row[9]), c55), 5e-5) << "C55";
    // the loss itself, to the discretization of the diffusion across 80 rows
    EXPECT_NEAR(row[7], c33.imag(), 0.01 * std::abs(c33.imag()));
  }
}
