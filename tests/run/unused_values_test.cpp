// The warnings of what the sample model leaves unused of a data file: layer
// 2's values beside its water proportion (layered model), every other layer's
// values (fractal model), and nl values that are not the two halves the
// layered model makes. The values they name change nothing in the results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers/run_helpers.hpp"

using namespace testing_support;

namespace {

Sample layered(int key_model) {
  Sample s;
  s.nx = 3;
  s.ny = 20;
  s.nfrec = 1;
  s.key_model = key_model;
  for (Layer& l : s.layers) {
    l.nl = 10;
    l.phi_a_m = 0.40;
  }
  s.layers[1].phi_layer_m = 0.15;
  return s;
}

}  // namespace

TEST(UnusedValues, WarnedOnceAndWithoutEffect) {
  struct Case {
    const char* what;
    Sample sample;
    std::vector<std::string> said;  // every one on the error stream ("" : no warning at all)
  };
  std::vector<Case> cases;
  cases.push_back({"as the model reads it", layered(0), {}});
  Sample eta = layered(0);
  eta.layers[1].eta = 1e-2;
  eta.layers[1].capa_1_0 = 1e-10;
  cases.push_back({"layer 2's eta and capa_1_0", eta,
                   {"comptest: warning: in the layered model every cell takes layer 1's record",
                    "eta(2) = 0.01 (layer 1: 0.001), capa_1_0(2) = 1e-10 (layer 1: 1e-12) differ from layer 1's and "
                    "are not used (--layer-stack gives each layer its own record)"}});
  Sample unread = layered(1);
  unread.layers[1].phi_a_m = 0.33;  // the shaley-sand model does not read it
  cases.push_back({"a value the model does not read", unread, {}});
  Sample stack = layered(0);
  stack.layers[0].nl = 4;
  stack.layers[1].nl = 16;
  cases.push_back({"nl of another stack", stack,
                   {"comptest: warning: nl(1) = 4, nl(2) = 16 do not describe the sample the layered model makes: "
                    "the lower 10 rows take the water proportion of layer 1 and the upper 10 that of layer 2"}});
  Sample tall = layered(0);
  tall.layers[0].nl = 30;
  cases.push_back({"nl beyond ny", tall, {"nl(1) + nl(2) exceeds ny = 20"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = run_program("comptest", data_file(c.sample));
    ASSERT_EQ(r.status, 7) << r.errors;
    if (c.said.empty()) {
      EXPECT_EQ(r.errors.find("not used"), std::string::npos) << r.errors;
      EXPECT_EQ(r.errors.find("do not describe"), std::string::npos) << r.errors;
    }
    for (const std::string& s : c.said) {
      const std::size_t at = r.errors.find(s);
      EXPECT_NE(at, std::string::npos) << r.errors;
      EXPECT_EQ(r.errors.find(s, at + 1), std::string::npos) << "said once";
    }
  }
  // what they name is not used: the results are those of the sample without it
  const RunResult plain = run_program("comptest", data_file(layered(0)));
  const RunResult changed = run_program("comptest", data_file(eta));
  EXPECT_EQ(plain.file("sweep_p33.dat"), changed.file("sweep_p33.dat"));
  EXPECT_EQ(plain.file("mod_pressure_p33"), changed.file("mod_pressure_p33"));
}

TEST(UnusedValues, FractalModelUsesLayerOneOnly) {
  Sample s = layered(1);
  s.model = 1;
  s.nx = 3;
  s.ny = 3;
  s.layers[1].ro1 = 2500.0;
  std::string field;
  for (int i = 0; i < 9; ++i) field += "0.2\n";
  for (const char* program : {"sheartest", "stiffness"}) {
    SCOPED_TRACE(program);
    const RunResult r = run_program(program, data_file(s), field);
    ASSERT_EQ(r.status, 7) << r.errors;
    EXPECT_NE(r.errors.find("in the fractal model every cell takes layer 1's record"), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find("ro1(2) = 2500 (layer 1: 2650), phi_layer_m(2) = 0.15 (layer 1: 0.25)"),
              std::string::npos)
        << r.errors;
  }
}
