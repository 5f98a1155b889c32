// The porosity file: read back by the programs' own reader it gives the
// generated field to the precision of the format, each value in its cell; it
// is written whole or not at all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fractal/porosity_file.hpp"
#include "fractal/water_proportion.hpp"
#include "input/porosity.hpp"
#include "support/fortran_format.hpp"
#include "support/stop.hpp"

namespace {

namespace fs = std::filesystem;

class PorosityFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / ("rockfem_fractal_file_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "porosity.frac").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<std::string> lines() const {
    std::ifstream f(path_);
    std::vector<std::string> out;
    for (std::string l; std::getline(f, l);) out.push_back(l);
    return out;
  }
  std::vector<std::string> directory_entries() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    return out;
  }
  // The field as the programs read it (fractal model).
  support::CellArray<double> read_back(int nx, int ny) const {
    support::CellArray<double> phi(nx, ny, -1.0);
    input::porosity(nx, ny, support::LayerArray<double>{}, 1, phi, path_);
    return phi;
  }

  fs::path dir_;
  std::string path_;
};

}  // namespace

// A field with a known gradient in x and y: cell (j, k) holds 0.1 k + 0.01 j,
// so every line says which cell it belongs to (bottom row first, each row
// left to right), and the programs' reader puts it back in that cell.
TEST_F(PorosityFile, CellOrderIsBottomRowFirstLeftToRight) {
  support::CellArray<double> phi(3, 2);
  for (int k = 1; k <= 2; ++k)
    for (int j = 1; j <= 3; ++j) phi(j, k) = 0.1 * k + 0.01 * j;
  fractal::write_porosity_file(path_, phi);
  const std::vector<std::string> expected = {"0.1100000000", "0.1200000000", "0.1300000000",
                                             "0.2100000000", "0.2200000000", "0.2300000000"};
  EXPECT_EQ(lines(), expected);
  const auto back = read_back(3, 2);
  for (int k = 1; k <= 2; ++k)
    for (int j = 1; j <= 3; ++j) EXPECT_NEAR(back(j, k), 0.1 * k + 0.01 * j, 1e-15) << j << "," << k;
}

// A generated field (clipped at both bounds) read back by the programs'
// reader: every cell within half a unit of the tenth decimal.
TEST_F(PorosityFile, GeneratedFieldRoundTripsThroughTheProgramsReader) {
  fractal::FieldOptions o;
  o.nx = 37;
  o.ny = 23;
  o.sample_length = 0.1;
  o.corr_x = 0.02;
  o.corr_y = 0.005;
  o.hurst = 0.4;
  o.mean = 0.2;
  o.std_dev = 0.1;
  o.min = 0.05;
  o.max = 0.35;
  o.seed = 99;
  const fractal::WaterProportion w = fractal::water_proportion(o);
  ASSERT_GT(w.clipped.below, 0u);
  ASSERT_GT(w.clipped.above, 0u);
  fractal::write_porosity_file(path_, w.phi);
  EXPECT_EQ(lines().size(), 37u * 23u);
  const auto back = read_back(37, 23);
  double worst = 0;
  for (int k = 1; k <= 23; ++k)
    for (int j = 1; j <= 37; ++j) worst = std::max(worst, std::abs(back(j, k) - w.phi(j, k)));
  EXPECT_LE(worst, 5.0e-11 * (1 + 1e-9));
  EXPECT_GT(worst, 0.0);  // the values do have more digits than the file
}

// Each line is the F12.10 edit of the value, twelve columns with a decimal
// point (so no implied decimals apply on reading), also for the values at the
// ends of [0, 1], a tie in the eleventh decimal (2^-11) and values that round
// up to the next unit.
TEST_F(PorosityFile, EachLineIsTheF12_10EditOfItsValue) {
  const std::vector<double> values = {0.0, 1.0, 1e-12, 0.99999999999, std::ldexp(1.0, -11), 0.123456789012345,
                                      5.5e-11, 0.3};
  support::CellArray<double> phi(static_cast<int>(values.size()), 1);
  for (std::size_t i = 0; i < values.size(); ++i) phi(static_cast<int>(i) + 1, 1) = values[i];
  fractal::write_porosity_file(path_, phi);
  const auto got = lines();
  ASSERT_EQ(got.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(got[i], support::edit_f(values[i], 12, 10)) << values[i];
    EXPECT_EQ(got[i].size(), 12u);
    EXPECT_NE(got[i].find('.'), std::string::npos);
  }
}

// Failures leave no half-written file: an existing file keeps its content and
// no temporary file is left behind; the message names the file.
TEST_F(PorosityFile, FailuresLeaveNoHalfWrittenFile) {
  support::CellArray<double> good(2, 2, 0.25);
  {
    std::ofstream(path_) << "old\n";
    support::CellArray<double> bad(2, 2, 0.25);
    bad(2, 1) = 1.5;  // not a water proportion
    try {
      fractal::write_porosity_file(path_, bad);
      FAIL() << "value 1.5 accepted";
    } catch (const support::Failure& f) {
      EXPECT_EQ(f.status, support::kStatusInput);
      EXPECT_NE(std::string(f.what()).find("cell (2,1)"), std::string::npos) << f.what();
    }
    EXPECT_EQ(lines(), std::vector<std::string>{"old"});
  }
  {
    const std::string missing_dir = (dir_ / "no_such_dir" / "porosity.frac").string();
    try {
      fractal::write_porosity_file(missing_dir, good);
      FAIL() << "written into a missing directory";
    } catch (const support::Failure& f) {
      EXPECT_EQ(f.status, support::kStatusFile);
      EXPECT_NE(std::string(f.what()).find(missing_dir), std::string::npos) << f.what();
    }
  }
  {
    // The target is a directory: the temporary file is written, the final
    // rename fails, and the temporary file is removed.
    fs::create_directories(dir_ / "taken");
    EXPECT_THROW(fractal::write_porosity_file((dir_ / "taken").string(), good), support::Failure);
  }
  std::vector<std::string> entries = directory_entries();
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"porosity.frac", "taken"}));
  // Success replaces the old content.
  fractal::write_porosity_file(path_, good);
  EXPECT_EQ(lines(), std::vector<std::string>(4, "0.2500000000"));
  EXPECT_EQ(directory_entries().size(), 2u);
}
