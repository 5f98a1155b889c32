// Reading and echo of the data file: line layout, fixed-field and free-format
// readings, the ice-model check, the echo of each program style and the
// refusal of values the later stages cannot compute with.
//
// The expected traces were produced once by list-directed writes of gfortran
// reading the same file with the same formats, and are held here as literals.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "input/data_file.hpp"
#include "support/stop.hpp"
#include "helpers/text_lines.hpp"

using testing_support::lines_of;

namespace {

using input::DataFile;
using input::EchoStyle;

// A valid two-layer permafrost-model file: element n-1 is line n.
std::vector<std::string> two_layer_file() {
  return {
      "10.0",
      "10000.0",
      "10",
      "0.2",
      "4",
      "10",
      "    0",
      "    0",
      "2",
      "3",
      "2.25e9",
      "1000.0",
      "1.8e-3",
      "2650.0",
      "920.0",
      "0.30",
      "0.10",
      "1.0e-12",
      "1.0e-13",
      "0.0",
      "5.0e-5",
      "1.0e-6",
      "5.0e7",
      "1.4e5",
      "1.0e3",
      "3.7e10",
      "4.4e10",
      "8.6e9",
      "3.7e9",
      "2",
      "2.0e9",
      "1020.0",
      "1.0e-3",
      "2600.0",
      "917.0",
      "0.35",
      "0.20",
      "2.0e-12",
      "3.0e-13",
      "0.1",
      "6.0e-5",
      "2.0e-6",
      "4.0e7",
      "1.5e5",
      "2.0e3",
      "3.6e10",
      "4.5e10",
      "8.4e9",
      "3.6e9",
  };
}


// Runs read_data_file on the given lines; the trace and the number of the last line
// read are handed back also when read_data_file stops or fails.
DataFile read_lines(const std::vector<std::string>& lines, EchoStyle style, std::vector<std::string>& trace,
                    std::int64_t* last_line = nullptr) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  std::istringstream in(text);
  support::LineSource src(in, "standard input");
  std::ostringstream out;
  auto hand_back = [&] {
    trace = lines_of(out.str());
    if (last_line) *last_line = src.line_number();
  };
  try {
    DataFile d = input::read_data_file(src, out, style);
    hand_back();
    return d;
  } catch (...) {
    hand_back();
    throw;
  }
}

const std::vector<std::string> kGpaMetresTrace = {
      "   10.000000000000000     ",
      "   10000.000000000000     ",
      "          10",
      "  0.20000000000000001     ",
      "           4",
      "          10",
      "           0",
      "           0",
      "           2",
      " **********************************",
      "  layer i=             1",
      "",
      " **********************************",
      "  nl(i) = cell in layer i       =            3",
      "  akf (GPA) (fluid bulk mod.    =    2.2500000000000000     ",
      "  ro2 (kgr/cm^3) (fluid density) =    1000.0000000000000     ",
      "  eta (Pa . s) (fluid viscosity) =    1.8000000000000000E-003",
      "",
      "  ro1(kgr/m^3)                  =    2650.0000000000000     ",
      "  ro3(kgr/m^3)                  =    920.00000000000000     ",
      "  phi_a (absolute porosity,ice) =   0.29999999999999999     ",
      "  phi_layer1 (water proportion) =   0.10000000000000001     ",
      "  capa_1_0 (m^2) (ice)         =    9.9999999999999998E-013",
      "  capa_3_0 (m^2) (ice)         =    1.0000000000000000E-013",
      "  s3 (shale proportion)(shales) =    0.0000000000000000     ",
      "  rs1 (m^2)   (shale)          =    5.0000000000000002E-005",
      "  rs3 (m^2) (shale)            =    9.9999999999999995E-007",
      "  coef_b13                      =    50000000.000000000     ",
      "  ak_air(GPA )                   =    1.3999999999999999E-004",
      "  xmu_air (GPA)                  =    9.9999999999999995E-007",
      "  ak_s1  (GPA)                   =    37.000000000000000     ",
      "  xmu_s1 (GPA)                   =    44.000000000000000     ",
      "  ak_s3  (GPA)                   =    8.5999999999999996     ",
      "  xmu_s3 (GPA)                   =    3.7000000000000002     ",
      " **********************************",
      "  layer i=             2",
      "",
      " **********************************",
      "  nl(i) = cell in layer i       =            2",
      "  akf (GPA) (fluid bulk mod.    =    2.0000000000000000     ",
      "  ro2 (kgr/cm^3) (fluid density) =    1020.0000000000000     ",
      "  eta (Pa . s) (fluid viscosity) =    1.0000000000000000E-003",
      "",
      "  ro1(kgr/m^3)                  =    2600.0000000000000     ",
      "  ro3(kgr/m^3)                  =    917.00000000000000     ",
      "  phi_a (absolute porosity,ice) =   0.34999999999999998     ",
      "  phi_layer1 (water proportion) =   0.20000000000000001     ",
      "  capa_1_0 (m^2) (ice)         =    2.0000000000000000E-012",
      "  capa_3_0 (m^2) (ice)         =    2.9999999999999998E-013",
      "  s3 (shale proportion)(shales) =   0.10000000000000001     ",
      "  rs1 (m^2)   (shale)          =    6.0000000000000002E-005",
      "  rs3 (m^2) (shale)            =    1.9999999999999999E-006",
      "  coef_b13                      =    40000000.000000000     ",
      "  ak_air(GPA )                   =    1.4999999999999999E-004",
      "  xmu_air (GPA)                  =    1.9999999999999999E-006",
      "  ak_s1  (GPA)                   =    36.000000000000000     ",
      "  xmu_s1 (GPA)                   =    45.000000000000000     ",
      "  ak_s3  (GPA)                   =    8.4000000000000004     ",
      "  xmu_s3 (GPA)                   =    3.6000000000000001     ",
      "  model (=0,layered,=1,fractal  =            0",
      "",
      "  mesh size h    2.0000000000000000E-002",
};

const std::vector<std::string> kAsStoredTrace = {
      "   10.000000000000000     ",
      "   10000.000000000000     ",
      "          10",
      "  0.20000000000000001     ",
      "           4",
      "          10",
      "           0",
      "           0",
      "           2",
      " **********************************",
      "  layer i=             1",
      "",
      " **********************************",
      "  nl(i) = cell in layer i       =            3",
      "  akf (GPA) (fluid bulk mod.    =    2250000000.0000000     ",
      "  ro2 (gr/cm^3) (fluid density) =    1000.0000000000000     ",
      "  eta (poise) (fluid viscosity) =    1.8000000000000000E-003",
      "",
      "  ro1(kgr/m^3)                  =    2650.0000000000000     ",
      "  ro3(kgr/m^3)                  =    920.00000000000000     ",
      "  phi_a (absolute porosity,ice) =   0.29999999999999999     ",
      "  phi_layer1 (water proportion) =   0.10000000000000001     ",
      "  capa_1_0 (cm^2) (ice)         =    9.9999999999999998E-013",
      "  capa_3_0 (cm^2) (ice)         =    1.0000000000000000E-013",
      "  s3 (shale proportion)(shales) =    0.0000000000000000     ",
      "  rs1 (m^2)   (shale)          =    5.0000000000000002E-005",
      "  rs3 (m^2) (shale)            =    9.9999999999999995E-007",
      "  coef_b13                      =    50000000.000000000     ",
      "  ak_air(PA )                   =    140000.00000000000     ",
      "  xmu_air (PA)                  =    1000.0000000000000     ",
      "  ak_s1  (PA)                   =    37000000000.000000     ",
      "  xmu_s1 (PA)                   =    44000000000.000000     ",
      "  ak_s3  (PA)                   =    8600000000.0000000     ",
      "  xmu_s3 (PA)                   =    3700000000.0000000     ",
      " **********************************",
      "  layer i=             2",
      "",
      " **********************************",
      "  nl(i) = cell in layer i       =            2",
      "  akf (GPA) (fluid bulk mod.    =    2000000000.0000000     ",
      "  ro2 (gr/cm^3) (fluid density) =    1020.0000000000000     ",
      "  eta (poise) (fluid viscosity) =    1.0000000000000000E-003",
      "",
      "  ro1(kgr/m^3)                  =    2600.0000000000000     ",
      "  ro3(kgr/m^3)                  =    917.00000000000000     ",
      "  phi_a (absolute porosity,ice) =   0.34999999999999998     ",
      "  phi_layer1 (water proportion) =   0.20000000000000001     ",
      "  capa_1_0 (cm^2) (ice)         =    2.0000000000000000E-012",
      "  capa_3_0 (cm^2) (ice)         =    2.9999999999999998E-013",
      "  s3 (shale proportion)(shales) =   0.10000000000000001     ",
      "  rs1 (m^2)   (shale)          =    6.0000000000000002E-005",
      "  rs3 (m^2) (shale)            =    1.9999999999999999E-006",
      "  coef_b13                      =    40000000.000000000     ",
      "  ak_air(PA )                   =    150000.00000000000     ",
      "  xmu_air (PA)                  =    2000.0000000000000     ",
      "  ak_s1  (PA)                   =    36000000000.000000     ",
      "  xmu_s1 (PA)                   =    45000000000.000000     ",
      "  ak_s3  (PA)                   =    8400000000.0000000     ",
      "  xmu_s3 (PA)                   =    3600000000.0000000     ",
      "  model (=0,layered,=1,fractal  =            0",
      "",
      "  mesh size h    2.0000000000000000E-002",
};

TEST(Readata, EchoesInGpaForComptest) {
  std::vector<std::string> trace;
  read_lines(two_layer_file(), EchoStyle::GpaMetres, trace);
  EXPECT_EQ(trace, kGpaMetresTrace);
}

TEST(Readata, EchoesAsStoredForComptestMassAndSheartest) {
  std::vector<std::string> trace;
  read_lines(two_layer_file(), EchoStyle::AsStored, trace);
  EXPECT_EQ(trace, kAsStoredTrace);
}

// Every column lands in its own field, in SI units whatever the echo style
// (ak_s1 of 3.7e10 is echoed as 37 in GPa above and stored as 3.7e10).
TEST(Readata, StoresEveryValueAsRead) {
  for (EchoStyle style : {EchoStyle::GpaMetres, EchoStyle::AsStored}) {
    std::vector<std::string> trace;
    const DataFile d = read_lines(two_layer_file(), style, trace);
    const input::RunParameters& r = d.run;
    EXPECT_EQ(r.frec_min, 10.0);
    EXPECT_EQ(r.frec_max, 10000.0);
    EXPECT_EQ(r.nfrec, 10);
    EXPECT_EQ(r.sample_length, 0.2);
    EXPECT_EQ(r.nx, 4);
    EXPECT_EQ(r.ny, 10);
    EXPECT_EQ(r.key_model, 0);
    EXPECT_EQ(r.model, 0);
    EXPECT_EQ(r.nlayers, 2);
    EXPECT_EQ(r.h, 0.2 / 10.0);

    struct Column {
      const char* name;
      const support::LayerArray<double>& values;
      double layer1, layer2;
    };
    const input::LayerTable& t = d.layers;
    const Column columns[] = {
        {"akf", t.akf, 2.25e9, 2.0e9},          {"ro2", t.ro2, 1000.0, 1020.0},
        {"eta", t.eta, 1.8e-3, 1.0e-3},         {"ro1", t.ro1, 2650.0, 2600.0},
        {"ro3", t.ro3, 920.0, 917.0},           {"phi_a_m", t.phi_a_m, 0.30, 0.35},
        {"phi_layer_m", t.phi_layer_m, 0.10, 0.20}, {"capa_1_0", t.capa_1_0, 1.0e-12, 2.0e-12},
        {"capa_3_0", t.capa_3_0, 1.0e-13, 3.0e-13}, {"s3", t.s3, 0.0, 0.1},
        {"rs1", t.rs1, 5.0e-5, 6.0e-5},         {"rs3", t.rs3, 1.0e-6, 2.0e-6},
        {"coef_b13", t.coef_b13, 5.0e7, 4.0e7}, {"ak_air", t.ak_air, 1.4e5, 1.5e5},
        {"xmu_air", t.xmu_air, 1.0e3, 2.0e3},   {"ak_s1", t.ak_s1, 3.7e10, 3.6e10},
        {"xmu_s1", t.xmu_s1, 4.4e10, 4.5e10},   {"ak_s3", t.ak_s3, 8.6e9, 8.4e9},
        {"xmu_s3", t.xmu_s3, 3.7e9, 3.6e9},
    };
    for (const Column& c : columns) {
      EXPECT_EQ(c.values(1), c.layer1) << c.name;
      EXPECT_EQ(c.values(2), c.layer2) << c.name;
    }
    EXPECT_EQ(t.nl(1), 3);
    EXPECT_EQ(t.nl(2), 2);
  }
}

// The ice check runs right after phi_layer_m(i) is read: a failing layer
// stops the run with code 11 before any later line is read and before any
// layer block is echoed (the nine run values have been echoed already).
TEST(Readata, IceCheckStopsRightAfterTheWaterProportion) {
  struct Case {
    const char* name;
    int key_model;
    int line;               // line to replace
    const char* text;
    bool stops;
    std::int64_t last_line;  // last line read
    std::vector<std::string> trace;
  };
  const std::vector<Case> cases = {
      {"layer 1 equal porosities", 0, 17, "0.30", true, 17, {
      "   10.000000000000000     ",
      "   10000.000000000000     ",
      "          10",
      "  0.20000000000000001     ",
      "           4",
      "          10",
      "           0",
      "           0",
      "           2",
      "  Ice model, phi_a_m is smaller than phi_layer_m(i) ",
      "  ERROR, the code stops ",
      "  phi_a_m(i) =   0.29999999999999999       phi_layer_m(i) =   0.29999999999999999     ",
      }},
      {"layer 2 equal porosities", 0, 37, "0.35", true, 37, {
      "   10.000000000000000     ",
      "   10000.000000000000     ",
      "          10",
      "  0.20000000000000001     ",
      "           4",
      "          10",
      "           0",
      "           0",
      "           2",
      "  Ice model, phi_a_m is smaller than phi_layer_m(i) ",
      "  ERROR, the code stops ",
      "  phi_a_m(i) =   0.34999999999999998       phi_layer_m(i) =   0.34999999999999998     ",
      }},
      {"shaley sand: no check", 1, 17, "0.9", false, 49, {}},
      {"water just below the porosity", 0, 17, "0.2999999999", false, 49, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = two_layer_file();
    lines[6] = "    " + std::to_string(c.key_model);
    if (c.key_model == 1) lines[19] = "0.1";  // the shaley-sand model needs shale in layer 1
    lines[static_cast<std::size_t>(c.line - 1)] = c.text;
    std::vector<std::string> trace;
    std::int64_t last_line = 0;
    if (c.stops) {
      try {
        read_lines(lines, EchoStyle::GpaMetres, trace, &last_line);
        ADD_FAILURE() << "no stop";
      } catch (const support::Stop& s) {
        EXPECT_EQ(s.code, 11);
      }
      EXPECT_EQ(trace, c.trace);
    } else {
      const DataFile d = read_lines(lines, EchoStyle::GpaMetres, trace, &last_line);
      EXPECT_EQ(trace.size(), kGpaMetresTrace.size());
      EXPECT_EQ(d.layers.xmu_s3(2), 3.6e9);
    }
    EXPECT_EQ(last_line, c.last_line);
  }
}

// Fixed fields "(i5)" and "(g20.10)" and the free-format first item.
TEST(Readata, ReadsFixedFieldsAndFreeFormat) {
  using Get = std::function<double(const DataFile&)>;
  const Get akf1 = [](const DataFile& d) { return d.layers.akf(1); };
  const Get eta1 = [](const DataFile& d) { return d.layers.eta(1); };
  const Get xmu_s3_2 = [](const DataFile& d) { return d.layers.xmu_s3(2); };
  const Get key_model = [](const DataFile& d) { return d.run.key_model; };
  const Get model = [](const DataFile& d) { return d.run.model; };
  const Get nx = [](const DataFile& d) { return d.run.nx; };
  const Get nl2 = [](const DataFile& d) { return d.layers.nl(2); };
  struct Case {
    int line;
    std::string text;
    Get get;
    double expected;
  };
  const std::vector<Case> cases = {
      {11, "2.25e9", akf1, 2.25e9},
      {11, "5", akf1, 5e-10},                              // ten implied decimals
      {11, "  2 5", akf1, 2.5e-9},                         // blanks inside the field ignored
      {13, std::string(20, ' ') + "7.0e9", eta1, 0.0},     // number starts in column 21
      {11, "1.5e9" + std::string(15, ' ') + "99", akf1, 1.5e9},  // column 21 on ignored
      {49, "3.6E+09" + std::string(15, ' ') + "xmu_s3 (Pa)", xmu_s3_2, 3.6e9},  // remark after column 20
      {7, "1", key_model, 1},                              // digit in column 1
      {7, "    1", key_model, 1},                          // digit in column 5
      {7, "000011", key_model, 1},                         // six digits: the first five count
      {7, "", key_model, 0},                               // all blank reads as 0
      {8, "    1 fractal", model, 1},
      {5, "4, 99", nx, 4},                                 // a comma ends the free-format item
      {5, "  7   cells along x", nx, 7},
      {30, "6 rows", nl2, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("line " + std::to_string(c.line) + ": '" + c.text + "'");
    std::vector<std::string> lines = two_layer_file();
    lines[6] = "    1";   // shaley-sand model: no ice check to trip over
    lines[19] = "0.1";    // and shale in layer 1, which that model needs
    lines[static_cast<std::size_t>(c.line - 1)] = c.text;
    std::vector<std::string> trace;
    const DataFile d = read_lines(lines, EchoStyle::AsStored, trace);
    EXPECT_EQ(c.get(d), c.expected);
  }
}

TEST(Readata, NoLayerRecords) {
  std::vector<std::string> lines = two_layer_file();
  lines.resize(9);
  lines[8] = "0";
  std::vector<std::string> trace;
  std::int64_t last_line = 0;
  const DataFile d = read_lines(lines, EchoStyle::AsStored, trace, &last_line);
  const std::vector<std::string> expected = {
      "   10.000000000000000     ",
      "   10000.000000000000     ",
      "          10",
      "  0.20000000000000001     ",
      "           4",
      "          10",
      "           0",
      "           0",
      "           0",
      "  model (=0,layered,=1,fractal  =            0",
      "",
      "  mesh size h    2.0000000000000000E-002",
  };
  EXPECT_EQ(trace, expected);
  EXPECT_EQ(last_line, 9);
  EXPECT_EQ(d.layers.nl(1), 0);
  EXPECT_EQ(d.layers.nl(2), 0);
}

// One layer record: only its block is echoed, and the layer-2 entries stay 0.
TEST(Readata, OneLayerRecord) {
  std::vector<std::string> lines = two_layer_file();
  lines.resize(29);
  lines[8] = "1";
  std::vector<std::string> trace;
  const DataFile d = read_lines(lines, EchoStyle::GpaMetres, trace);
  std::vector<std::string> expected(kGpaMetresTrace.begin(), kGpaMetresTrace.begin() + 34);
  expected[8] = "           1";
  expected.insert(expected.end(), kGpaMetresTrace.end() - 3, kGpaMetresTrace.end());
  EXPECT_EQ(trace, expected);
  EXPECT_EQ(d.layers.ak_s1(1), 3.7e10);
  EXPECT_EQ(d.layers.nl(2), 0);
  EXPECT_EQ(d.layers.akf(2), 0.0);
  EXPECT_EQ(d.layers.phi_layer_m(2), 0.0);
  EXPECT_EQ(d.layers.xmu_s3(2), 0.0);
}

TEST(Readata, MeshSizeFromSampleLengthAndRows) {
  std::vector<std::string> lines = two_layer_file();
  lines[3] = "1.0";
  lines[5] = "50";
  std::vector<std::string> trace;
  const DataFile d = read_lines(lines, EchoStyle::AsStored, trace);
  EXPECT_EQ(d.run.h, 0.02);
  EXPECT_EQ(trace.back(), "  mesh size h    2.0000000000000000E-002");
}

// Values outside what the later stages can compute with are refused with
// input status 2 and a message naming the value, what was read and the line;
// for lines 1 to 9 this happens before anything is echoed.
TEST(Readata, RefusesValuesOutsideTheModel) {
  struct Case {
    int line;
    const char* text;
    const char* named;  // "name = value" in the message
  };
  const Case cases[] = {
      {1, "0.0", "frec_min = 0"},       {2, "-5", "frec_max = -5"},
      {3, "0", "nfrec = 0"},            {4, "0", "sample_length = 0"},
      {4, "-0.2", "sample_length = -0.2"},
      {5, "0", "nx = 0"},               {6, "-2", "ny = -2"},
      {7, "    2", "key_model = 2"},    {8, "   -1", "model = -1"},
      {8, "    3", "model = 3"},        {9, "3", "nlayers = 3"},
      {10, "-1", "nl(1) = -1"},
      {30, "-2", "nl(2) = -2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    std::vector<std::string> lines = two_layer_file();
    lines[static_cast<std::size_t>(c.line - 1)] = c.text;
    std::vector<std::string> trace;
    try {
      read_lines(lines, EchoStyle::GpaMetres, trace);
      ADD_FAILURE() << "not refused";
    } catch (const support::Failure& f) {
      const std::string msg = f.what();
      EXPECT_EQ(f.status, support::kStatusInput);
      EXPECT_NE(msg.find(c.named), std::string::npos) << msg;
      EXPECT_NE(msg.find("line " + std::to_string(c.line) + ":"), std::string::npos) << msg;
      EXPECT_NE(msg.find("standard input"), std::string::npos) << msg;
    }
    // The nine run values are echoed only once all of them are accepted.
    EXPECT_EQ(trace.size(), c.line <= 9 ? 0u : 9u);
  }
}

// The two-layer file in the shaley-sand model (layer 1 then needs shale).
std::vector<std::string> shaley_two_layer_file() {
  std::vector<std::string> lines = two_layer_file();
  lines[6] = "    1";
  lines[19] = "0.1";
  return lines;
}

// Plainly invalid layer values among those the chosen model computes with are
// refused on the line they are read from, with input status 2 and a message
// naming the source, the line, the value and the admissible range; the nine
// run values have been echoed, no layer block has.
TEST(Readata, RefusesInvalidLayerValuesOfTheChosenModel) {
  struct Case {
    int key_model;
    int line;
    const char* text;
    const char* named;  // "name = value" in the message
    const char* range;  // the admissible range as the message states it
  };
  const Case cases[] = {
      // both models
      {0, 11, "0", "akf(1) = 0", "fluid bulk modulus must be positive (akf > 0)"},
      {1, 12, "-1000.0", "ro2(1) = -1000", "fluid density must be positive (ro2 > 0)"},
      {0, 13, "-1.0e-3", "eta(1) = -0.001", "fluid viscosity cannot be negative (eta >= 0)"},
      {0, 14, "0.0", "ro1(1) = 0", "density of solid 1 must be positive (ro1 > 0)"},
      {1, 35, "-917.0", "ro3(2) = -917", "density of solid 3 must be positive (ro3 > 0)"},
      {0, 17, "-0.1", "phi_layer_m(1) = -0.1", "water proportion cannot be negative (phi_layer_m >= 0)"},
      {1, 37, "-0.2", "phi_layer_m(2) = -0.2", "(phi_layer_m >= 0)"},
      {0, 26, "0", "ak_s1(1) = 0", "bulk modulus of solid 1 must be positive (ak_s1 > 0)"},
      {1, 27, "-4.4e10", "xmu_s1(1) = -4.4e+10", "shear modulus of solid 1 must be positive (xmu_s1 > 0)"},
      {0, 48, "0", "ak_s3(2) = 0", "bulk modulus of solid 3 must be positive (ak_s3 > 0)"},
      {1, 49, "-1.0", "xmu_s3(2) = -1", "shear modulus of solid 3 must be positive (xmu_s3 > 0)"},
      // permafrost model
      {0, 16, "0.0", "phi_a_m(1) = 0", "in the permafrost model (0 < phi_a_m <= 1)"},
      {0, 36, "1.5", "phi_a_m(2) = 1.5", "must lie in (0, 1] in the permafrost model (0 < phi_a_m <= 1)"},
      {0, 18, "0", "capa_1_0(1) = 0", "permeability parameter of solid 1 must be positive in the permafrost model (capa_1_0 > 0)"},
      {0, 39, "-1.0e-13", "capa_3_0(2) = -1e-13", "in the permafrost model (capa_3_0 > 0)"},
      // shaley-sand model
      {1, 20, "0.0", "s3(1) = 0", "a shale proportion of 0 leaves every coefficient of the shaley-sand model undefined"},
      {1, 40, "1.2", "s3(2) = 1.2", "must lie in (0, 1] in the shaley-sand model (0 < s3 <= 1)"},
      {1, 20, "-0.5", "s3(1) = -0.5", "(0 < s3 <= 1)"},
      {1, 21, "0", "rs1(1) = 0", "grain radius of solid 1 must be positive in the shaley-sand model (rs1 > 0)"},
      {1, 42, "-1.0e-6", "rs3(2) = -1e-06", "grain radius of solid 3 must be positive in the shaley-sand model (rs3 > 0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    std::vector<std::string> lines = c.key_model == 0 ? two_layer_file() : shaley_two_layer_file();
    lines[static_cast<std::size_t>(c.line - 1)] = c.text;
    std::vector<std::string> trace;
    try {
      read_lines(lines, EchoStyle::GpaMetres, trace);
      ADD_FAILURE() << "not refused";
    } catch (const support::Failure& f) {
      const std::string msg = f.what();
      EXPECT_EQ(f.status, support::kStatusInput);
      EXPECT_EQ(msg.rfind("standard input, line " + std::to_string(c.line) + ": " + c.named, 0), 0u) << msg;
      EXPECT_NE(msg.find(c.range), std::string::npos) << msg;
    }
    EXPECT_EQ(trace.size(), 9u);
  }
}

// What is not refused: values the chosen model does not use (files commonly
// hold 0 there), the edges of the admissible ranges, and values whose
// consequences the coefficient stages check themselves (a negative coef_b13
// meets the friction control, a water proportion above 1 the volume-fraction
// sum).
TEST(Readata, AcceptsUnusedValuesBoundariesAndWhatLaterChecksCatch) {
  struct Change {
    int line;
    const char* text;
  };
  struct Case {
    const char* name;
    int key_model;
    std::vector<Change> changes;
  };
  const Case cases[] = {
      {"permafrost: shale values unused", 0, {{20, "-5"}, {21, "0"}, {22, "-1e-6"}, {40, "0"}, {41, "-1"}, {42, "0"}}},
      {"shaley sand: ice values unused", 1,
       {{16, "0"}, {18, "0"}, {19, "-1e-13"}, {36, "-3"}, {38, "0"}, {39, "0"}}},
      {"permafrost: boundaries", 0, {{13, "0"}, {17, "0"}, {16, "1.0"}, {33, "0.0"}}},
      {"shaley sand: boundaries", 1, {{20, "1.0"}, {40, "1"}, {37, "0"}}},
      {"left to later checks", 1, {{23, "-5.0e7"}, {17, "1.5"}, {24, "0"}, {25, "-1"}, {44, "-1e3"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = c.key_model == 0 ? two_layer_file() : shaley_two_layer_file();
    for (const Change& ch : c.changes) lines[static_cast<std::size_t>(ch.line - 1)] = ch.text;
    std::vector<std::string> trace;
    EXPECT_NO_THROW(read_lines(lines, EchoStyle::AsStored, trace));
    EXPECT_EQ(trace.size(), kAsStoredTrace.size());
  }
}

// Grid sizes up to the largest int are read (the driver decides whether the
// grid fits in memory); one more is not an int and is refused as unreadable.
TEST(Readata, ExtremeGridSizes) {
  std::vector<std::string> lines = two_layer_file();
  lines[4] = "2147483647";
  lines[5] = "2147483647";
  std::vector<std::string> trace;
  const DataFile d = read_lines(lines, EchoStyle::AsStored, trace);
  EXPECT_EQ(d.run.nx, 2147483647);
  EXPECT_EQ(d.run.ny, 2147483647);
  EXPECT_EQ(d.run.h, 0.2 / 2147483647.0);

  lines[4] = "2147483648";
  try {
    read_lines(lines, EchoStyle::AsStored, trace);
    ADD_FAILURE() << "not refused";
  } catch (const support::Failure& f) {
    EXPECT_EQ(f.status, support::kStatusInput);
    EXPECT_EQ(std::string(f.what()),
              "standard input, line 5: expected nx (free-format integer), found \"2147483648\"");
  }
}

// Free format skips empty lines, so the message names the line the value
// was found on.
TEST(Readata, RefusalNamesTheLineAfterSkippedEmptyLines) {
  std::vector<std::string> lines = two_layer_file();
  lines[4] = "0";
  lines.insert(lines.begin() + 4, {"", "   "});
  std::vector<std::string> trace;
  try {
    read_lines(lines, EchoStyle::GpaMetres, trace);
    ADD_FAILURE() << "not refused";
  } catch (const support::Failure& f) {
    EXPECT_NE(std::string(f.what()).find("line 7: nx = 0"), std::string::npos) << f.what();
  }
}

// A line that is not a number, or a file that ends early, fails with the
// input status and a message naming the value that was expected.
TEST(Readata, UnreadableOrShortInputFails) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    const char* expected;
  };
  std::vector<std::string> bad_nx = two_layer_file();
  bad_nx[4] = "four";
  std::vector<std::string> bad_akf = two_layer_file();
  bad_akf[10] = "2.25x9";
  std::vector<std::string> short_file = two_layer_file();
  short_file.resize(33);
  const Case cases[] = {
      {"nx not a number", bad_nx, "nx"},
      {"akf(1) not a number", bad_akf, "akf(1)"},
      {"ends inside layer 2", short_file, "ro1(2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> trace;
    try {
      read_lines(c.lines, EchoStyle::AsStored, trace);
      ADD_FAILURE() << "no failure";
    } catch (const support::Failure& f) {
      EXPECT_EQ(f.status, support::kStatusInput);
      EXPECT_NE(std::string(f.what()).find(c.expected), std::string::npos) << f.what();
      EXPECT_NE(std::string(f.what()).find("standard input"), std::string::npos) << f.what();
    }
  }
}

}  // namespace
