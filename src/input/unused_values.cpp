/*
 * Lists, as message texts, the data-file values a run ignores. For each layer record from 2 up, it
 * reports the fields the chosen key_model reads whose value differs from layer 1's. In the layered
 * model it also reports nl values that do not match its split of the ny rows into two halves. Each
 * field in kValues is reached through a pointer to a member of LayerTable, so one loop compares
 * all of them.
 */
#include "input/unused_values.hpp"

#include <cstdio>

namespace input {
namespace {

// One row of kValues: the printed name, the member holding that value per layer, and whether the
// permafrost (key_model 0) and shaley-sand (key_model 1) models read it.
struct Value {
  const char* name;
  support::LayerArray<double> LayerTable::*field;
  bool permafrost, shaley;  // read by the model
};

// The nineteen values of a layer record, and the models that read them.
const Value kValues[] = {
    {"akf", &LayerTable::akf, true, true},           {"ro2", &LayerTable::ro2, true, true},
    {"eta", &LayerTable::eta, true, true},           {"ro1", &LayerTable::ro1, true, true},
    {"ro3", &LayerTable::ro3, true, true},           {"phi_a_m", &LayerTable::phi_a_m, true, false},
    {"phi_layer_m", &LayerTable::phi_layer_m, true, true},
    {"capa_1_0", &LayerTable::capa_1_0, true, false}, {"capa_3_0", &LayerTable::capa_3_0, true, false},
    {"s3", &LayerTable::s3, false, true},             {"rs1", &LayerTable::rs1, false, true},
    {"rs3", &LayerTable::rs3, false, true},           {"coef_b13", &LayerTable::coef_b13, true, true},
    {"ak_air", &LayerTable::ak_air, true, true},     {"xmu_air", &LayerTable::xmu_air, true, true},
    {"ak_s1", &LayerTable::ak_s1, true, true},       {"xmu_s1", &LayerTable::xmu_s1, true, true},
    {"ak_s3", &LayerTable::ak_s3, true, true},       {"xmu_s3", &LayerTable::xmu_s3, true, true},
};

// %.6g keeps six significant digits, so values that differ only beyond them print alike in the
// message.
std::string number(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

}  // namespace

std::vector<std::string> unused_values(const DataFile& file, bool water_forced) {
  std::vector<std::string> found;
  const RunParameters& run = file.run;
  const LayerTable& t = file.layers;
  const bool layered = run.model == 0;
  for (int layer = 2; layer <= run.nlayers; ++layer) {
    std::string list;
    for (const Value& v : kValues) {
      if (!(run.key_model == 0 ? v.permafrost : v.shaley)) continue;
      // the layered model takes layer 2's water proportion for the upper half
      if (layered && v.field == &LayerTable::phi_layer_m && !water_forced) continue;
      // Together with the line above, this means phi_layer_m is compared only in the fractal model
      // when the water proportion is not forced.
      if (v.field == &LayerTable::phi_layer_m && water_forced) continue;  // the program's own value
      const double mine = (t.*(v.field))(layer), first = (t.*(v.field))(1);
      // Exact equality: any difference, however small, is reported.
      if (mine == first) continue;
      list += (list.empty() ? "" : ", ") + std::string(v.name) + "(" + std::to_string(layer) + ") = " +
              number(mine) + " (layer 1: " + number(first) + ")";
    }
    if (list.empty()) continue;
    found.push_back(std::string(layered ? "in the layered model every cell takes layer 1's record (layer 2 gives "
                                          "only the water proportion of the upper half of the rows)"
                                        : "in the fractal model every cell takes layer 1's record (the water "
                                          "proportion of each cell from porosity.frac)") +
                    ": " + list + " differ from layer 1's and are not used (--layer-stack gives each layer its own "
                    "record)");
  }
  if (layered) {
    // Without a second record, nl(2) counts as 0.
    const int n1 = t.nl(1), n2 = run.nlayers >= 2 ? t.nl(2) : 0;
    const int lower = run.ny / 2;
    // Example: ny = 7 gives lower = 3. With two records the halves need nl(1) = 3 and nl(2) = 4;
    // with one record they need nl(1) = 7.
    const bool halves = run.nlayers >= 2 ? (n1 == lower && n2 == run.ny - lower) : n1 == run.ny;
    if (!halves) {
      std::string text = "nl(1) = " + std::to_string(n1) +
                         (run.nlayers >= 2 ? ", nl(2) = " + std::to_string(n2) : std::string()) +
                         " do not describe the sample the layered model makes: ";
      text += run.nlayers >= 2 ? "the lower " + std::to_string(lower) + " rows take the water proportion of layer 1 "
                                 "and the upper " + std::to_string(run.ny - lower) + " that of layer 2"
                               : "all " + std::to_string(run.ny) + " rows take layer 1";
      text += ", whatever nl says (the layer sizes the trace prints are nl's; --layer-stack builds the stack nl "
              "describes)";
      if (n1 + n2 > run.ny) text += "; nl(1) + nl(2) exceeds ny = " + std::to_string(run.ny);
      found.push_back(text);
    }
  }
  return found;
}

}  // namespace input
