#include "input/data_file.hpp"

#include <cmath>
#include <string>
#include <string_view>

#include "support/fortran_format.hpp"
#include "support/stop.hpp"

namespace input {

namespace {

// Ends the run on a value that was read correctly but lies outside what the
// model can compute with. The message names the source, the line, the value
// and what would have been accepted.
[[noreturn]] void refuse_text(const support::LineSource& in, std::string_view what, std::string_view value,
                              std::string_view accepted) {
  throw support::Failure{support::kStatusInput, in.name() + ", line " + std::to_string(in.line_number()) + ": " +
                                                    std::string(what) + " = " + std::string(value) +
                                                    " refused: " + std::string(accepted)};
}
[[noreturn]] void refuse(const support::LineSource& in, std::string_view what, int value, std::string_view accepted) {
  refuse_text(in, what, std::to_string(value), accepted);
}
[[noreturn]] void refuse(const support::LineSource& in, std::string_view what, double value,
                         std::string_view accepted) {
  refuse_text(in, what, support::value_text(value), accepted);
}

// A frequency, a length: must be a positive finite number (NaN fails too).
double read_positive(support::LineSource& in, std::string_view what) {
  const double v = support::read_free_real(in, what);
  if (!(v > 0.0) || !std::isfinite(v)) refuse(in, what, v, "a positive number is required");
  return v;
}

// A model switch read from an "(i5)" line: 0 or 1.
int read_switch(support::LineSource& in, std::string_view what, std::string_view meaning) {
  const int v = support::read_int_field(in, 5, what);
  if (v != 0 && v != 1) refuse(in, what, v, meaning);
  return v;
}

// Text of the per-layer value names, e.g. "akf(2)".
std::string indexed(std::string_view name, int i) {
  return std::string(name) + "(" + std::to_string(i) + ")";
}

// Labels of the lines whose unit words (and scaling) depend on the echo style.
struct EchoLabels {
  std::string_view akf, ro2, eta, capa_1_0, capa_3_0;
  std::string_view ak_air, xmu_air, ak_s1, xmu_s1, ak_s3, xmu_s3;
  double modulus_scale;  // divisor of akf and the six moduli in the echo (1 keeps them as stored)
};

constexpr EchoLabels kGpaMetres{
    " akf (GPA) (fluid bulk mod.    = ",
    " ro2 (kgr/cm^3) (fluid density) = ",
    " eta (Pa . s) (fluid viscosity) = ",
    " capa_1_0 (m^2) (ice)         = ",
    " capa_3_0 (m^2) (ice)         = ",
    " ak_air(GPA )                   = ",
    " xmu_air (GPA)                  = ",
    " ak_s1  (GPA)                   = ",
    " xmu_s1 (GPA)                   = ",
    " ak_s3  (GPA)                   = ",
    " xmu_s3 (GPA)                   = ",
    1000000000.0,
};

constexpr EchoLabels kAsStored{
    " akf (GPA) (fluid bulk mod.    = ",
    " ro2 (gr/cm^3) (fluid density) = ",
    " eta (poise) (fluid viscosity) = ",
    " capa_1_0 (cm^2) (ice)         = ",
    " capa_3_0 (cm^2) (ice)         = ",
    " ak_air(PA )                   = ",
    " xmu_air (PA)                  = ",
    " ak_s1  (PA)                   = ",
    " xmu_s1 (PA)                   = ",
    " ak_s3  (PA)                   = ",
    " xmu_s3 (PA)                   = ",
    1.0,
};

constexpr std::string_view kStars = "**********************************";

// The echo scales a temporary copy; the stored value stays in Pa.
double scaled(double value, double divisor) { return value / divisor; }

void echo_layer(std::ostream& out, const LayerTable& t, int i, const EchoLabels& lab) {
  using support::list_line;
  const double s = lab.modulus_scale;
  list_line(out, {kStars});
  list_line(out, {" layer i=  ", i});
  list_line(out, {});
  list_line(out, {kStars});
  list_line(out, {" nl(i) = cell in layer i       = ", t.nl(i)});
  list_line(out, {lab.akf, scaled(t.akf(i), s)});
  list_line(out, {lab.ro2, t.ro2(i)});
  list_line(out, {lab.eta, t.eta(i)});
  list_line(out, {});
  list_line(out, {" ro1(kgr/m^3)                  = ", t.ro1(i)});
  list_line(out, {" ro3(kgr/m^3)                  = ", t.ro3(i)});
  list_line(out, {" phi_a (absolute porosity,ice) = ", t.phi_a_m(i)});
  list_line(out, {" phi_layer1 (water proportion) = ", t.phi_layer_m(i)});
  list_line(out, {lab.capa_1_0, t.capa_1_0(i)});
  list_line(out, {lab.capa_3_0, t.capa_3_0(i)});
  list_line(out, {" s3 (shale proportion)(shales) = ", t.s3(i)});
  list_line(out, {" rs1 (m^2)   (shale)          = ", t.rs1(i)});
  list_line(out, {" rs3 (m^2) (shale)            = ", t.rs3(i)});
  list_line(out, {" coef_b13                      = ", t.coef_b13(i)});
  list_line(out, {lab.ak_air, scaled(t.ak_air(i), s)});
  list_line(out, {lab.xmu_air, scaled(t.xmu_air(i), s)});
  list_line(out, {lab.ak_s1, scaled(t.ak_s1(i), s)});
  list_line(out, {lab.xmu_s1, scaled(t.xmu_s1(i), s)});
  list_line(out, {lab.ak_s3, scaled(t.ak_s3(i), s)});
  list_line(out, {lab.xmu_s3, scaled(t.xmu_s3(i), s)});
}

// What a layer value must satisfy to be computed with. Only plainly
// meaningless values are refused here (a negative density, a zero modulus);
// combinations that the coefficient stages check themselves (the friction
// control, the volume-fraction sum) are left to those checks and their stop
// codes.
enum class Range {
  Any,           // not checked
  Positive,      // > 0: densities, moduli, permeabilities, grain radii
  NonNegative,   // >= 0: viscosity, water proportion
  UnitInterval,  // in (0, 1]: a proportion that the model divides by
};

// Which rock model computes with the value. A value the chosen model does not
// use is echoed and never checked: files commonly hold 0 there.
enum class UsedBy { BothModels, Permafrost, ShaleySand };

struct Column {
  std::string_view name;
  LayerArray<double> LayerTable::*values;
  Range range;
  UsedBy used_by;
  std::string_view meaning;  // what the value is, for the refusal message
};

// Lines +2 to +8 of a layer record: up to the water proportion, after which
// the ice check runs.
constexpr Column kFirstColumns[] = {
    {"akf", &LayerTable::akf, Range::Positive, UsedBy::BothModels, "the fluid bulk modulus"},
    {"ro2", &LayerTable::ro2, Range::Positive, UsedBy::BothModels, "the fluid density"},
    {"eta", &LayerTable::eta, Range::NonNegative, UsedBy::BothModels, "the fluid viscosity"},
    {"ro1", &LayerTable::ro1, Range::Positive, UsedBy::BothModels, "the density of solid 1"},
    {"ro3", &LayerTable::ro3, Range::Positive, UsedBy::BothModels, "the density of solid 3"},
    {"phi_a_m", &LayerTable::phi_a_m, Range::UnitInterval, UsedBy::Permafrost,
     "the absolute porosity (water plus ice)"},
    {"phi_layer_m", &LayerTable::phi_layer_m, Range::NonNegative, UsedBy::BothModels, "the water proportion"},
};

// Lines +9 to +20. The file gives the inclusion ("air") moduli before the
// solid moduli.
constexpr Column kLastColumns[] = {
    {"capa_1_0", &LayerTable::capa_1_0, Range::Positive, UsedBy::Permafrost,
     "the permeability parameter of solid 1"},
    {"capa_3_0", &LayerTable::capa_3_0, Range::Positive, UsedBy::Permafrost,
     "the permeability parameter of solid 3"},
    {"s3", &LayerTable::s3, Range::UnitInterval, UsedBy::ShaleySand, "the shale proportion"},
    {"rs1", &LayerTable::rs1, Range::Positive, UsedBy::ShaleySand, "the grain radius of solid 1"},
    {"rs3", &LayerTable::rs3, Range::Positive, UsedBy::ShaleySand, "the grain radius of solid 3"},
    {"coef_b13", &LayerTable::coef_b13, Range::Any, UsedBy::BothModels, ""},
    {"ak_air", &LayerTable::ak_air, Range::Any, UsedBy::BothModels, ""},
    {"xmu_air", &LayerTable::xmu_air, Range::Any, UsedBy::BothModels, ""},
    {"ak_s1", &LayerTable::ak_s1, Range::Positive, UsedBy::BothModels, "the bulk modulus of solid 1"},
    {"xmu_s1", &LayerTable::xmu_s1, Range::Positive, UsedBy::BothModels, "the shear modulus of solid 1"},
    {"ak_s3", &LayerTable::ak_s3, Range::Positive, UsedBy::BothModels, "the bulk modulus of solid 3"},
    {"xmu_s3", &LayerTable::xmu_s3, Range::Positive, UsedBy::BothModels, "the shear modulus of solid 3"},
};

bool used(UsedBy used_by, int key_model) {
  switch (used_by) {
    case UsedBy::BothModels:
      return true;
    case UsedBy::Permafrost:
      return key_model == 0;
    case UsedBy::ShaleySand:
      return key_model == 1;
  }
  return true;
}

std::string_view model_words(UsedBy used_by) {
  switch (used_by) {
    case UsedBy::BothModels:
      return "";
    case UsedBy::Permafrost:
      return " in the permafrost model";
    case UsedBy::ShaleySand:
      return " in the shaley-sand model";
  }
  return "";
}

// Why value v of column c cannot be computed with ("" when it can).
std::string refusal_of(const Column& c, double v) {
  const std::string meaning(c.meaning);
  const std::string model(model_words(c.used_by));
  const std::string symbol(c.name);
  switch (c.range) {
    case Range::Any:
      break;
    case Range::Positive:
      if (!(v > 0.0)) return meaning + " must be positive" + model + " (" + symbol + " > 0)";
      break;
    case Range::NonNegative:
      if (v < 0.0) return meaning + " cannot be negative" + model + " (" + symbol + " >= 0)";
      break;
    case Range::UnitInterval:
      if (v == 0.0 && c.values == &LayerTable::s3) {
        return "a shale proportion of 0 leaves every coefficient of the shaley-sand model undefined (0 < s3 <= 1)";
      }
      if (!(v > 0.0 && v <= 1.0)) return meaning + " must lie in (0, 1]" + model + " (0 < " + symbol + " <= 1)";
      break;
  }
  return "";
}

// Reads the value of one column for layer i and refuses it, on the line it
// was read from, when the chosen model cannot compute with it.
void read_column(support::LineSource& in, const Column& c, int key_model, int i, LayerTable& t) {
  const std::string name = indexed(c.name, i);
  const double v = support::read_real_field(in, 20, 10, name);
  (t.*c.values)(i) = v;
  if (!used(c.used_by, key_model)) return;

  const std::string why = refusal_of(c, v);
  if (!why.empty()) refuse(in, name, v, why);
}

// Reads the 20 lines of layer record i, refusing each value as soon as it is
// read when the chosen model cannot compute with it. In the ice model the
// water proportion must stay below the absolute porosity (the rest of the pore
// space is ice): the check runs as soon as phi_layer_m(i) is known, so a bad
// record stops the run before any later line is read.
void read_layer(support::LineSource& in, std::ostream& out, int key_model, int i, LayerTable& t) {
  const std::string nl_name = indexed("nl", i);
  t.nl(i) = support::read_free_int(in, nl_name);
  if (t.nl(i) < 0) refuse(in, nl_name, t.nl(i), "the number of cell rows of a layer cannot be negative");
  for (const Column& c : kFirstColumns) read_column(in, c, key_model, i, t);
  if (key_model == 0 && t.phi_layer_m(i) >= t.phi_a_m(i)) {
    support::list_line(out, {" Ice model, phi_a_m is smaller than phi_layer_m(i) "});
    support::list_line(out, {" ERROR, the code stops "});
    support::list_line(out, {" phi_a_m(i) = ", t.phi_a_m(i), " phi_layer_m(i) = ", t.phi_layer_m(i)});
    throw support::Stop{11};
  }
  for (const Column& c : kLastColumns) read_column(in, c, key_model, i, t);
}

}  // namespace

support::LayerArray<double> LayerTable::*layer_value(std::string_view name) {
  for (const Column& c : kFirstColumns)
    if (c.name == name) return c.values;
  for (const Column& c : kLastColumns)
    if (c.name == name) return c.values;
  return nullptr;
}

std::string layer_value_refusal(std::string_view name, double value, int key_model) {
  for (const Column& c : kFirstColumns)
    if (c.name == name) return used(c.used_by, key_model) ? refusal_of(c, value) : std::string();
  for (const Column& c : kLastColumns)
    if (c.name == name) return used(c.used_by, key_model) ? refusal_of(c, value) : std::string();
  return "no value of a layer record has this name";
}

void copy_layer_record(LayerTable& t, int from, int to) {
  t.nl(to) = t.nl(from);
  for (const Column& c : kFirstColumns) (t.*(c.values))(to) = (t.*(c.values))(from);
  for (const Column& c : kLastColumns) (t.*(c.values))(to) = (t.*(c.values))(from);
}

void hold_layers(LayerTable& t, int layers) {
  t.nl.hold(layers);
  for (const Column& c : kFirstColumns) (t.*(c.values)).hold(layers);
  for (const Column& c : kLastColumns) (t.*(c.values)).hold(layers);
}

DataFile read_data_file(support::LineSource& in, std::ostream& out, EchoStyle echo, int max_layers) {
  using support::list_line;
  DataFile d;
  RunParameters& r = d.run;

  // Lines 1 to 9: sweep, sample, switches. Values the later stages cannot
  // compute with are refused as soon as they are read, before any echo.
  r.frec_min = read_positive(in, "frec_min");
  r.frec_max = read_positive(in, "frec_max");
  r.nfrec = support::read_free_int(in, "nfrec");
  if (r.nfrec < 1) refuse(in, "nfrec", r.nfrec, "the sweep needs at least one frequency (nfrec >= 1)");
  r.sample_length = read_positive(in, "sample_length");
  r.nx = support::read_free_int(in, "nx");
  if (r.nx < 1) refuse(in, "nx", r.nx, "the grid needs at least one cell along x (nx >= 1)");
  r.ny = support::read_free_int(in, "ny");
  if (r.ny < 1) refuse(in, "ny", r.ny, "the grid needs at least one cell along y (ny >= 1)");
  r.key_model = read_switch(in, "key_model", "0 (permafrost model) or 1 (shaley-sand model) is required");
  r.model = read_switch(in, "model", "0 (layered) or 1 (fractal) is required");
  r.nlayers = support::read_free_int(in, "nlayers");
  if (r.nlayers > max_layers) {
    refuse(in, "nlayers", r.nlayers,
           max_layers == 2 ? "the layer table holds at most 2 layer types"
                           : "a layer stack holds at most " + std::to_string(max_layers) + " layer types");
  }
  hold_layers(d.layers, r.nlayers);

  list_line(out, {r.frec_min});
  list_line(out, {r.frec_max});
  list_line(out, {r.nfrec});
  list_line(out, {r.sample_length});
  list_line(out, {r.nx});
  list_line(out, {r.ny});
  list_line(out, {r.key_model});
  list_line(out, {r.model});
  list_line(out, {r.nlayers});

  // Layer types not given in the file keep all their entries 0.
  for (int i = 1; i <= r.nlayers; ++i) read_layer(in, out, r.key_model, i, d.layers);

  const EchoLabels& labels = echo == EchoStyle::GpaMetres ? kGpaMetres : kAsStored;
  for (int i = 1; i <= r.nlayers; ++i) echo_layer(out, d.layers, i, labels);

  list_line(out, {" model (=0,layered,=1,fractal  = ", r.model});
  list_line(out, {});

  r.h = r.sample_length / static_cast<double>(r.ny);
  list_line(out, {" mesh size h ", r.h});
  return d;
}

}  // namespace input
