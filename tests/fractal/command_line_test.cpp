// The command line of fractal_porosity: options, defaults, the grid and mean
// taken from a data file, and the refusals with their messages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "helpers/run_helpers.hpp"
#include "fractal/command_line.hpp"
#include "support/stop.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::Sample;

// The line is split on whitespace only, so no test value may contain a space, and an empty line
// gives no words.
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Both parsing and planning run, so a check in either stage can refuse a line.
fractal::Plan plan(const std::string& line) { return fractal::make_plan(fractal::parse_command_line(words(line))); }

// The message of the input Failure a command line gets ("" when accepted).
std::string refusal(const std::string& line) {
  // Only support::Failure is caught, and any other exception leaves the test. A failure whose
  // status is not kStatusInput is reported, but its message is still returned.
  try {
    plan(line);
  } catch (const support::Failure& f) {
    EXPECT_EQ(f.status, support::kStatusInput) << line;
    return f.what();
  }
  return "";
}

// Data files in a scratch directory of their own.
class DataFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps concurrent test processes apart. Tests within one process reuse the
    // name, and TearDown removes the directory after each test.
    dir_ = fs::temp_directory_path() / ("rockfem_fractal_cli_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The sample is written through the shared data_file helper, and the full path comes back ready
  // to follow --from.
  std::string write(const std::string& name, const Sample& s) const {
    const std::string path = (dir_ / name).string();
    std::ofstream(path) << testing_support::data_file(s);
    return path;
  }
  fs::path dir_;
};

// These are the three field options every plan needs besides the grid and mean. The leading space
// lets the string be appended to a line.
const std::string kField = " --std 0.05 --corr 0.01 --hurst 0.3";

}  // namespace

TEST(FractalCommandLine, OptionsAndDefaults) {
  // The line mixes the space and equals forms of a value, and sets both --corr and --corr-y to
  // show which one wins on each axis.
  const fractal::Plan p = plan("--nx 40 --ny=30 --length 0.2 --mean 0.3 --std 0.05 --corr 0.01 --corr-y 0.002 "
                               "--hurst 0.7 -o field.frac");
  EXPECT_EQ(p.field.nx, 40);
  EXPECT_EQ(p.field.ny, 30);
  EXPECT_EQ(p.field.sample_length, 0.2);
  EXPECT_EQ(p.field.mean, 0.3);
  EXPECT_EQ(p.field.std_dev, 0.05);
  EXPECT_EQ(p.field.corr_x, 0.01);   // from --corr
  EXPECT_EQ(p.field.corr_y, 0.002);  // --corr-y overrides --corr along y
  EXPECT_EQ(p.field.hurst, 0.7);
  // Options that are not given take their defaults: seed 1 and bounds [0, 1].
  EXPECT_EQ(p.field.seed, 1u);
  EXPECT_EQ(p.field.min, 0.0);
  EXPECT_EQ(p.field.max, 1.0);
  EXPECT_EQ(p.output, "field.frac");
  EXPECT_FALSE(p.data.has_value());

  // Edge values are accepted: a zero standard deviation, a Hurst exponent of exactly 1 and the
  // largest 64-bit seed, 2^64 - 1. Without -o, the output is porosity.frac.
  const fractal::Plan q = plan("--nx 4 --ny 4 --length 1 --mean 0.2 --std 0 --corr-x 2 --corr-y 3 --hurst 1 "
                               "--seed 18446744073709551615 --min 0.1 --max 0.5");
  EXPECT_EQ(q.field.corr_x, 2.0);
  EXPECT_EQ(q.field.corr_y, 3.0);
  EXPECT_EQ(q.field.seed, 18446744073709551615u);
  EXPECT_EQ(q.field.min, 0.1);
  EXPECT_EQ(q.field.max, 0.5);
  EXPECT_EQ(q.output, "porosity.frac");

  // Only parse_command_line runs here, so help is reported even beside an --nx 0 that make_plan
  // would refuse.
  EXPECT_TRUE(fractal::parse_command_line({"--help"}).help);
  EXPECT_TRUE(fractal::parse_command_line({"--nx", "0", "-h"}).help);
}

TEST(FractalCommandLine, RefusalsNameTheOptionAndTheValue) {
  const std::string grid = "--nx 8 --ny 8 --length 0.1 --mean 0.25";
  struct Case {
    std::string line;
    std::string message;
  };
  // Each message is looked for as a substring, so a case may check just the start of a longer
  // refusal. A missing value after -o is reported under the long name --output.
  const Case cases[] = {
      {"--nx 0 --ny 8 --length 0.1 --mean 0.25" + kField, "--nx = 0: the sample needs at least one cell along x"},
      {"--nx 8 --ny -3 --length 0.1 --mean 0.25" + kField, "--ny = -3"},
      {"--nx 8 --ny 8 --length 0 --mean 0.25" + kField, "--length = 0: a length must be a positive"},
      {grid + " --std -0.01 --corr 0.01 --hurst 0.3", "--std = -0.01: a standard deviation cannot be negative"},
      {grid + " --std 0.05 --corr 0 --hurst 0.3", "--corr-x (or --corr) = 0"},
      {grid + " --std 0.05 --corr 0.01 --corr-y -1 --hurst 0.3", "--corr-y (or --corr) = -1"},
      {grid + " --std 0.05 --corr 0.01 --hurst 0", "--hurst = 0: the Hurst exponent lies in (0, 1]"},
      {grid + " --std 0.05 --corr 0.01 --hurst 1.5", "--hurst = 1.5"},
      {grid + kField + " --min 0.3 --max 0.3", "--min = 0.3: the lower bound must be below the upper bound"},
      {grid + kField + " --min -0.1", "--min = -0.1: a water proportion lies in [0, 1]"},
      {grid + kField + " --max 1.2", "--max = 1.2: a water proportion lies in [0, 1]"},
      {grid + kField + " --max 0.2", "--mean = 0.25: the mean must lie within the bounds [0, 0.2]"},
      {grid + kField + " --min 0.3 --max 0.5", "--mean = 0.25"},
      {grid + kField + " --foo 3", "unknown option \"--foo\""},
      {grid + kField + " stray", "unexpected argument \"stray\""},
      {grid + kField + " --seed", "option --seed needs a value"},
      {grid + kField + " --seed -1", "--seed: expected a non-negative integer below 2^64, found '-1'"},
      {grid + kField + " --seed 18446744073709551616", "--seed: expected a non-negative integer"},
      {"--nx 8.5 --ny 8 --length 0.1 --mean 0.25" + kField, "--nx: expected an integer, found '8.5'"},
      {"--nx 8 --ny 8 --length 0.1x --mean 0.25" + kField, "--length: expected a number, found '0.1x'"},
      {"--nx 8 --ny 8 --length 0.1 --mean nan" + kField, "--mean: expected a number, found 'nan'"},
      {grid + kField + " --nx 9", "option --nx given twice"},
      {"--ny 8 --length 0.1 --mean 0.25" + kField, "missing --nx"},
      {"--nx 8 --ny 8 --mean 0.25" + kField, "missing --length"},
      {"--nx 8 --ny 8 --length 0.1" + kField, "missing --mean"},
      {grid + " --corr 0.01 --hurst 0.3", "missing --std"},
      {grid + " --std 0.05 --corr 0.01", "missing --hurst"},
      {grid + " --std 0.05 --corr-x 0.01 --hurst 0.3", "missing --corr or --corr-y"},
      {grid + kField + " -o", "option --output needs a value"},
      {grid + kField + " --output=", "--output: empty file name"},
  };
  for (const Case& c : cases) {
    const std::string m = refusal(c.line);
    EXPECT_NE(m.find(c.message), std::string::npos) << c.line << "\n  gave: " << m;
  }
}

TEST_F(DataFiles, GridAndMeanComeFromTheDataFile) {
  Sample s;
  s.nx = 12;
  s.ny = 7;
  s.sample_length = 0.35;
  s.layers[0].phi_layer_m = 0.18;
  s.layers[1].phi_layer_m = 0.3;
  const std::string path = write("sample.dat", s);
  // --from supplies --nx, --ny, --length and --mean. The mean is phi_layer_m of the first layer,
  // 0.18, not 0.3 from the second.
  const fractal::Plan p = plan("--from " + path + kField);
  EXPECT_EQ(p.field.nx, 12);
  EXPECT_EQ(p.field.ny, 7);
  EXPECT_EQ(p.field.sample_length, 0.35);
  // The check is near rather than equal because the value went through the text of a data file.
  EXPECT_NEAR(p.field.mean, 0.18, 1e-15);  // layer 1
  ASSERT_TRUE(p.data.has_value());
  EXPECT_EQ(p.data_path, path);
  // An explicit --mean takes precedence over the mean taken from the file.
  EXPECT_EQ(plan("--from=" + path + " --mean 0.2" + kField).field.mean, 0.2);
}

TEST_F(DataFiles, RefusalsOfTheDataFile) {
  Sample ice;
  ice.key_model = 0;
  ice.layers[0].phi_a_m = 0.2;
  ice.layers[0].phi_layer_m = 0.25;  // no room for ice
  Sample no_layers;
  // This data file has no layer record, so --from has no mean to give.
  no_layers.layers.clear();
  Sample ok;
  ok.layers[0].phi_layer_m = 0.25;
  Sample bad_grid;
  // The programs' own reader refuses this grid, so its refusal comes with a file line number.
  bad_grid.nx = 0;
  const std::string ice_path = write("ice.dat", ice);
  const std::string empty_path = write("no_layers.dat", no_layers);
  const std::string ok_path = write("ok.dat", ok);
  const std::string bad_grid_path = write("bad_grid.dat", bad_grid);
  struct Case {
    std::string line;
    std::string message;
  };
  // The expected messages include paths, so each one is built from the actual file name.
  const Case cases[] = {
      {"--from " + (dir_ / "missing.dat").string() + kField, "missing.dat: cannot open for reading"},
      {"--from " + dir_.string() + kField, dir_.string() + ": is a directory, not a data file"},
      {"--from " + ice_path + kField,
       ice_path + ", line 17: phi_layer_m is not below phi_a_m in the permafrost model; the programs stop with "
                  "code 11"},
      {"--from " + empty_path + kField, "no layer record to take the mean"},
      {"--from " + ok_path + " --max 0.2" + kField,
       ok_path + ": the mean taken from phi_layer_m of layer 1, 0.25, lies outside [0, 0.2]"},
      {"--from " + ok_path + " --nx 5" + kField, "--nx and --from both set the grid"},
      {"--from " + ok_path + " --length 1" + kField, "--length and --from both set the grid"},
      {"--from " + bad_grid_path + kField, bad_grid_path + ", line 5"},  // the programs' own refusal
  };
  for (const Case& c : cases) {
    const std::string m = refusal(c.line);
    EXPECT_NE(m.find(c.message), std::string::npos) << c.line << "\n  gave: " << m;
  }
  // Even with no layer to take the mean from, an explicit --mean makes the same file acceptable.
  EXPECT_EQ(plan("--from " + empty_path + " --mean 0.1" + kField).field.mean, 0.1);
}

TEST_F(DataFiles, WarningsAboutTheDataFileTheFieldIsFor) {
  Sample layered;  // model 0: the field would not be read
  Sample ice;      // permafrost, fractal: cells at or above phi_a_m leave no room for ice
  ice.model = 1;
  ice.key_model = 0;
  ice.layers[0].phi_a_m = 0.3;
  ice.layers[0].phi_layer_m = 0.2;
  // Both plans come from data files, and which warning each gets depends on the model and the
  // phi_a_m its file declares.
  const fractal::Plan pl = plan("--from " + write("layered.dat", layered) + kField);
  const fractal::Plan pi = plan("--from " + write("ice.dat", ice) + kField);
  // The field is 4 by 3, filled with 0.2 and indexed (j, k) from 1. Two cells are raised to 0.3
  // and 0.31, at or above the ice file's phi_a_m of 0.3, which gives 2 of 12.
  support::CellArray<double> phi(4, 3, 0.2);
  phi(2, 1) = 0.3;
  phi(4, 3) = 0.31;
  // The layered file gets just the one warning about the model.
  const auto wl = fractal::data_file_warnings(pl, phi);
  ASSERT_EQ(wl.size(), 1u);
  EXPECT_NE(wl[0].find("model = 0"), std::string::npos) << wl[0];
  const auto wi = fractal::data_file_warnings(pi, phi);
  ASSERT_EQ(wi.size(), 1u);
  EXPECT_NE(wi[0].find("2 of 12 cells have a water proportion at or above phi_a_m = 0.3"), std::string::npos)
      << wi[0];
  // Both cells are brought down to 0.29, below phi_a_m, so the ice file gives no warning.
  phi(2, 1) = phi(4, 3) = 0.29;
  EXPECT_TRUE(fractal::data_file_warnings(pi, phi).empty());
  // A plan made without --from has no data file to warn about.
  EXPECT_TRUE(fractal::data_file_warnings(plan("--nx 4 --ny 3 --length 1 --mean 0.2" + kField), phi).empty());
}
