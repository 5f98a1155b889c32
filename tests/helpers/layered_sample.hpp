#pragma once
// The layers of a layered sample as the programs compute them, for the exact
// one-dimensional answer (layered_exact.hpp): the data file read with the
// programs' own reader, the water proportion and the record of every cell
// as a run sets them (the two halves of porosity in material 1, or each
// layer's own record with --layer-stack; comptest_mass's forced water
// proportion), the coefficients of every cell from the programs' own stages,
// then consecutive rows of equal coefficients merged into one layer.
#include <array>
#include <cstddef>
#include <istream>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "experiment/profile.hpp"
#include "helpers/layered_exact.hpp"
#include "input/data_file.hpp"
#include "input/layer_stack.hpp"
#include "input/porosity.hpp"
#include "rockphysics/coefficients.hpp"
#include "rockphysics/e_modulus.hpp"
#include "rockphysics/mass_visco_coef.hpp"
#include "support/cell_array.hpp"
#include "support/fortran_read.hpp"
#include "support/stop.hpp"

namespace testing_support::exact {

struct SampleLayers {
  input::RunParameters run;
  LayeredColumn column;   // the merged layers, from the base
  std::vector<int> rows;  // cell rows of each merged layer
  double s1 = 0, s3 = 0;  // solid fractions of the last cell (nx, ny), which weight deltavol
  double omega0 = 0;      // the reference frequency of the coefficients, rad/s
};

// The eighteen coefficients of cell (j, k).
inline LayerValues cell_values(const rockphysics::ElasticCoefficients& e, const rockphysics::InertialCoefficients& i,
                               int j, int k) {
  return {e.xlamce1_m(j, k), e.xlamce3_m(j, k), e.xne1_m(j, k), e.xne3_m(j, k), e.xne13_m(j, k),
          e.b1e_m(j, k),     e.b2e_m(j, k),     e.xme_m(j, k),  e.d3e_m(j, k),  i.p11_e(j, k),
          i.p12_e(j, k),     i.p13_e(j, k),     i.p22_e(j, k),  i.p23_e(j, k),  i.p33_e(j, k),
          i.b11(j, k),       i.b12(j, k),       i.b22(j, k)};
}

inline bool same_values(const LayerValues& a, const LayerValues& b) {
  auto all = [](const LayerValues& c) {
    return std::array<double, 18>{c.lambda1, c.lambda3, c.mu1, c.mu3, c.mu13, c.b1,  c.b2,  c.m,   c.d3,
                                  c.p11,     c.p12,     c.p13, c.p22, c.p23,  c.p33, c.f11, c.f12, c.f22};
  };
  return all(a) == all(b);
}

// The layers of the sample of `data` (named `name` in messages) for the
// program of `profile`. `omega0`: the reference angular frequency of the
// coefficients' one rate-dependent term; 0 takes the programs' own,
// 2 pi frec_min. Throws std::runtime_error for a sample that is not laterally
// uniform (the fractal model) and when a coefficient stage stops the run
// (naming its stop code); the reader's Failure passes through.
inline SampleLayers sample_layers(std::istream& data, const std::string& name, const driver::Profile& profile,
                                  bool layer_stack, double omega0 = 0.0) {
  constexpr int kStackLayers = 10000;  // as many layer records as a run of a stack reads
  std::ostringstream trace;            // the stages' trace, not shown
  support::LineSource src(data, name);
  input::DataFile file = input::read_data_file(src, trace, profile.echo, layer_stack ? kStackLayers : 2);
  const input::RunParameters& run = file.run;
  input::LayerTable& layers = file.layers;
  if (run.model != 0)
    throw std::runtime_error(name + ": the fractal model (model 1) is not laterally uniform: no exact layered answer");
  if (profile.forced_water_proportion) {
    for (int m = 1; m <= layers.phi_layer_m.size(); ++m) layers.phi_layer_m(m) = *profile.forced_water_proportion;
  }
  support::CellArray<int> matnum(run.nx, run.ny, 1);
  support::CellArray<double> phi(run.nx, run.ny);
  if (layer_stack) {
    matnum = input::layer_stack_map(run.nx, run.ny, layers.nl, run.nlayers);
    for (int k = 1; k <= run.ny; ++k)
      for (int j = 1; j <= run.nx; ++j) phi(j, k) = layers.phi_layer_m(matnum(j, k));
  } else {
    // every cell material 1; the lower half of the rows takes layer 1's
    // water proportion, the upper half layer 2's (layer 1's in a file of one layer)
    support::LayerArray<double> half_values = layers.phi_layer_m;
    if (run.nlayers == 1) half_values(2) = half_values(1);
    input::porosity(run.nx, run.ny, half_values, run.model, phi);
  }
  SampleLayers s;
  s.run = run;
  s.omega0 = omega0 > 0 ? omega0 : 2 * std::numbers::pi * run.frec_min;
  rockphysics::ElasticCoefficients el(run.nx, run.ny);
  rockphysics::InertialCoefficients in(run.nx, run.ny);
  rockphysics::VolumeFractions last;
  try {
    rockphysics::e_modulus(run, layers, matnum, phi, s.omega0, profile.e_modulus, trace, el);
    last = rockphysics::mass_visco_coef(run, layers, matnum, phi, profile.mass_visco, trace, in);
  } catch (const support::Stop& stop) {
    throw std::runtime_error(name + ": the coefficients of the cells stopped the run with code " +
                             std::to_string(stop.code) + " (as " + profile.name + " would)");
  }
  s.s1 = last.s1;
  s.s3 = last.s3;
  s.column.width = run.nx * run.h;
  for (int k = 1; k <= run.ny; ++k) {
    const LayerValues row = cell_values(el, in, 1, k);
    for (int j = 2; j <= run.nx; ++j) {
      if (!same_values(row, cell_values(el, in, j, k)))
        throw std::runtime_error(name + ": row " + std::to_string(k) + " is not laterally uniform");
    }
    if (k > 1 && same_values(row, s.column.layers.back().c)) {
      ++s.rows.back();
    } else {
      s.column.layers.push_back({0.0, row});
      s.rows.push_back(1);
    }
  }
  for (std::size_t l = 0; l < s.rows.size(); ++l) s.column.layers[l].thickness = s.rows[l] * run.h;
  return s;
}

}  // namespace testing_support::exact
