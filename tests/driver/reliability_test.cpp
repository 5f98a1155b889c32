// Runs that go wrong: every failure is reported with its status and a message
// naming the file and the reason, a refused input leaves the files of an
// earlier run untouched, and nothing non-finite passes under a normal status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>

#include "run_helpers.hpp"

using namespace testing_support;

namespace {

bool contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// A result file left by an earlier run.
void earlier_run(const fs::path& dir) {
  for (const char* f : {"vp_eq.phi", "1000_over_q_eq.phi", "mod_pressure_p33", "matnum_p33"})
    std::ofstream(dir / f) << "earlier run\n";
}

}  // namespace

TEST(Reliability, FailuresAreReportedWithTheirStatusAndReason) {
  struct Case {
    const char* what;
    std::string data;
    RunSetup setup;
    int status;
    std::vector<std::string> in_errors;     // expected on the error stream
    bool computed;                          // the solve was reached
  };
  Sample ok;
  Sample bad_nx = ok;
  std::string unreadable = data_file(bad_nx);
  unreadable.replace(unreadable.find("\n4\n") + 1, 1, "x");  // nx unreadable (line 5)
  Sample huge = ok;
  huge.nx = INT_MAX;  // nothing about it may overflow
  Sample tall = ok;
  tall.nx = 1;
  tall.ny = INT_MAX;
  Sample big = ok;
  big.nx = big.ny = 200;  // about 1 GB, beyond the 0.2 GB the run is told it has
  const std::vector<Case> cases = {
      {"a result file on a full device",
       data_file(ok),
       {.prepare = [](const fs::path& d) { fs::create_symlink("/dev/full", d / "vp_eq.phi"); }},
       5,
       {"vp_eq.phi: cannot write (No space left on device)"},
       true},
      {"the trace on a full device",
       data_file(ok),
       {.stdout_to = "/dev/full"},
       5,
       {"standard output: cannot write (No space left on device)"},
       true},
      {"an unwritable result file, found before computing",
       data_file(ok),
       {.prepare = [](const fs::path& d) { fs::create_directory(d / "mod_grad_pressure_p33"); }},
       5,
       {"mod_grad_pressure_p33: cannot open for writing (Is a directory)"},
       false},
      {"an unreadable data file", unreadable, {.prepare = earlier_run}, 2, {"line 5"}, false},
      {"a grid that cannot be indexed", data_file(huge), {.prepare = earlier_run}, 4, {"cannot be indexed"}, false},
      {"a column that cannot be indexed", data_file(tall), {.prepare = earlier_run}, 4, {"cannot be indexed"}, false},
      {"a grid beyond the memory", data_file(big),
       {.prepare = earlier_run, .environment = "ROCKFEM_AVAILABLE_MEMORY=2e8"}, 4,
       {"200 x 200", "needs about 1.", "0.2 GB are available"}, false},
      {"an unknown option", data_file(ok), {.args = "--swep", .prepare = earlier_run}, 2,
       {"unknown option \"--swep\"", "Usage: comptest"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = run_program("comptest", c.data, "", c.setup);
    EXPECT_EQ(r.status, c.status) << r.errors;
    for (const std::string& e : c.in_errors) EXPECT_TRUE(contains(r.errors, e)) << r.errors;
    if (c.setup.stdout_to == "trace.txt") {
      EXPECT_EQ(contains(r.trace, "number of unknowns"), c.computed);
    }
    if (c.setup.prepare && c.status != 5) {
      // a refused run leaves every file of the earlier run as it was
      for (const char* f : {"vp_eq.phi", "1000_over_q_eq.phi", "mod_pressure_p33", "matnum_p33"})
        EXPECT_EQ(r.file(f), "earlier run\n") << f;
      EXPECT_FALSE(r.has("mod_grad_pressure_p33"));
    }
    fs::remove_all(r.dir);
  }
}

// Every result file of comptest_mass, the fort.* files included, is emptied
// when the run starts: an unwritable fort.54 stops the run before the solve,
// and a run that ends early never leaves files of two runs side by side.
TEST(Reliability, EveryResultFileIsOpenedBeforeTheComputation) {
  Sample s;
  const RunResult r = run_program("comptest_mass", data_file(s), "",
                                  {.prepare = [](const fs::path& d) { fs::create_directory(d / "fort.54"); }});
  EXPECT_EQ(r.status, 5);
  EXPECT_TRUE(contains(r.errors, "fort.54: cannot open for writing")) << r.errors;
  EXPECT_FALSE(contains(r.trace, "number of unknowns"));

  Sample no_layers;
  no_layers.layers.clear();  // stop 222 in the material map, after the files are opened
  const RunResult r222 = run_program("comptest_mass", data_file(no_layers), "", {.prepare = [](const fs::path& d) {
                                       for (const char* f : {"fort.16", "fort.18", "vp_eq.dat"})
                                         std::ofstream(d / f) << "earlier run\n";
                                     }});
  EXPECT_EQ(r222.status, 222);
  for (const char* f : {"fort.16", "fort.18", "vp_eq.dat", "fort.17", "fort.54"}) EXPECT_EQ(r222.file(f), "") << f;
}

// A data file given as a directory is refused with a clear message.
TEST(Reliability, DirectoryAsDataFileIsRefused) {
  const RunResult r = run_program("sheartest", data_file(Sample{}), "",
                                  {.prepare = [](const fs::path& d) { fs::create_directory(d / "dir"); },
                                   .stdin_from = "dir"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(contains(r.errors, "standard input: is a directory")) << r.errors;
}

// With inertia the result is a modulus only while the sample is much smaller
// than the fast P wavelength (about 4 km/s / 100 Hz = 40 m here): a warning
// on the error stream beyond a tenth of it, the trace unchanged.
TEST(Reliability, InertialTestWarnsWhenTheSampleIsNotSmallBesideTheWavelength) {
  struct Case {
    const char* program;
    double sample_length;
    bool warning;
  };
  for (const Case& c : {Case{"comptest_mass", 200.0, true}, Case{"comptest_mass", 3.0, false},
                        Case{"comptest", 200.0, false}}) {
    Sample s;
    s.sample_length = c.sample_length;
    const RunResult r = run_program(c.program, data_file(s));
    EXPECT_EQ(contains(r.errors, "is not small beside the fast P wavelength"), c.warning)
        << c.program << " " << c.sample_length << ": " << r.errors;
    EXPECT_FALSE(contains(r.trace, "warning"));
    fs::remove_all(r.dir);
  }
}

// One layer in the layered model: a homogeneous sample, as two identical layers.
TEST(Reliability, OneLayerMeansAHomogeneousSample) {
  Sample one;
  one.layers.resize(1);
  one.layers[0].nl = 3;
  Sample two = one;
  two.layers = {one.layers[0], one.layers[0]};
  for (const char* program : {"comptest", "sheartest"}) {
    SCOPED_TRACE(program);
    const RunResult r1 = run_program(program, data_file(one));
    const RunResult r2 = run_program(program, data_file(two));
    ASSERT_EQ(r1.status, 7) << r1.errors;
    ASSERT_EQ(r2.status, 7) << r2.errors;
    const std::string vel = program == std::string("comptest") ? "vp_eq.phi" : "vs_eq.dat";
    EXPECT_EQ(r1.file(vel), r2.file(vel));
    const std::string pres = program == std::string("comptest") ? "mod_pressure_p33" : "mod_pressure_p55_ice";
    EXPECT_EQ(r1.file(pres), r2.file(pres));
    fs::remove_all(r1.dir);
    fs::remove_all(r2.dir);
  }
}
