#pragma once
// The data file of a run: frequency sweep, sample size and subdivision, model
// switches, and the table of material properties of (at most) two layer types.
#include <ostream>
#include <string>
#include <string_view>

#include "support/cell_array.hpp"
#include "support/fortran_read.hpp"

namespace input {

using support::LayerArray;

struct RunParameters {
  double frec_min = 0;       // first frequency of the logarithmic sweep, Hz
  double frec_max = 0;       // last frequency, Hz
  int nfrec = 0;             // number of frequencies of the sweep
  double sample_length = 0;  // side of the sample along y, m
  int nx = 0;                // cells along x
  int ny = 0;                // cells along y
  int key_model = 0;         // 0 permafrost (ice), 1 shaley sand
  int model = 0;             // 0 layered, 1 fractal
  int nlayers = 0;           // layer records in the file
  double h = 0;              // mesh size, sample_length / ny, m
};

// Per-layer properties, in SI units as read (material number 1 or 2 selects the entry).
struct LayerTable {
  LayerArray<int> nl;            // cell rows of this layer type in one period
  LayerArray<double> akf;        // fluid bulk modulus, Pa
  LayerArray<double> ro2;        // fluid density, kg/m^3
  LayerArray<double> eta;        // fluid viscosity, Pa s
  LayerArray<double> ro1;        // density of solid 1, kg/m^3
  LayerArray<double> ro3;        // density of solid 3, kg/m^3
  LayerArray<double> phi_a_m;    // absolute porosity (water plus ice), ice model
  LayerArray<double> phi_layer_m;// water proportion
  LayerArray<double> capa_1_0;   // permeability parameter of solid 1, m^2 (ice model)
  LayerArray<double> capa_3_0;   // permeability parameter of solid 3, m^2 (ice model)
  LayerArray<double> s3;         // shale proportion of the solid matrix (shaley sand)
  LayerArray<double> rs1;        // mean grain radius of solid 1, m (shaley sand)
  LayerArray<double> rs3;        // mean grain radius of solid 3 (clay), m (shaley sand)
  LayerArray<double> coef_b13;   // solid 1 - solid 3 friction coefficient
  LayerArray<double> ak_air;     // bulk modulus of the inclusion phase ("air"), Pa
  LayerArray<double> xmu_air;    // shear modulus of the inclusion phase, Pa
  LayerArray<double> ak_s1;      // bulk modulus of solid 1, Pa
  LayerArray<double> xmu_s1;     // shear modulus of solid 1, Pa
  LayerArray<double> ak_s3;      // bulk modulus of solid 3, Pa
  LayerArray<double> xmu_s3;     // shear modulus of solid 3, Pa
};

// The value of a layer record named `name` (e.g. "capa_1_0"): its array in
// the table, null when no value has that name.
support::LayerArray<double> LayerTable::*layer_value(std::string_view name);
// Why `value` cannot be computed with as that value in the chosen model
// (key_model), "" when it can (the ranges of the data file).
std::string layer_value_refusal(std::string_view name, double value, int key_model);

// Layer record `to` made a copy of record `from` (both held).
void copy_layer_record(LayerTable& t, int from, int to);

// Room in every per-layer array of the table for `layers` layer types.
void hold_layers(LayerTable& t, int layers);

struct DataFile {
  RunParameters run;
  LayerTable layers;
};

// How the echo labels and scales the layer table.
enum class EchoStyle {
  GpaMetres,  // akf and the six solid/air moduli divided by 1e9, SI unit words
  AsStored,   // every value as stored, cgs-style unit words in the labels
};

// Reads the data file, echoes it on `out` and derives h.
// Stops with code 11 when an ice-model layer has phi_layer_m >= phi_a_m.
// A value the later stages cannot compute with is refused on the line it is
// read from (support::Failure, status kStatusInput), with a message naming
// the source, the line, the value and the admissible range:
//   <source>, line <n>: <name>(<i>) = <value> refused: <what> must be positive (<name> > 0)
// Refused: frec_min, frec_max, sample_length not positive; nfrec, nx, ny
// below 1; key_model, model other than 0 or 1; nlayers above 2; a negative
// nl; in every layer ro1, ro2, ro3, akf, ak_s1, xmu_s1, ak_s3, xmu_s3 not
// positive and eta, phi_layer_m negative; in the permafrost model capa_1_0,
// capa_3_0 not positive and phi_a_m outside (0, 1]; in the shaley-sand model
// rs1, rs3 not positive and s3 outside (0, 1]. Values the chosen model does
// not use are not checked. `max_layers`: the layer records a layer stack may
// hold (above 2 only with --layer-stack).
DataFile read_data_file(support::LineSource& in, std::ostream& out, EchoStyle echo, int max_layers = 2);

}  // namespace input
