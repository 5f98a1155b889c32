// The porosity field: two halves in the layered model, one value per cell
// from the fractal file (bottom row first, each row left to right).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "input/porosity.hpp"
#include "support/stop.hpp"

namespace {

namespace fs = std::filesystem;

// A scratch directory of its own for each test.
class FractalFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("rockfem_porosity_" + std::to_string(::getpid()) + "_" + info->name());
    fs::create_directories(dir_);
    path_ = (dir_ / "porosity.frac").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::vector<std::string>& lines) const {
    std::ofstream f(path_);
    for (const auto& l : lines) f << l << "\n";
  }

  fs::path dir_;
  std::string path_;
};

TEST(Porosity, LayeredModelSplitsTheSampleInTwoHalves) {
  struct Case {
    int nx, ny;
    std::vector<double> rows;  // bottom row first
  };
  const Case cases[] = {
      {2, 5, {0.2, 0.2, 0.3, 0.3, 0.3}},  // odd: the middle row belongs to the upper half
      {3, 4, {0.2, 0.2, 0.3, 0.3}},
      {3, 1, {0.3}},                      // half = 0: the single row is the upper half
  };
  for (const Case& c : cases) {
    support::CellArray<double> phi(c.nx, c.ny, -1.0);
    input::porosity(c.nx, c.ny, support::LayerArray<double>{{0.2, 0.3}}, 0, phi);
    for (int k = 1; k <= c.ny; ++k)
      for (int j = 1; j <= c.nx; ++j)
        EXPECT_EQ(phi(j, k), c.rows[static_cast<std::size_t>(k - 1)]) << "ny=" << c.ny << " cell " << j << "," << k;
  }
}

TEST(Porosity, OtherModelLeavesTheFieldAsItWas) {
  support::CellArray<double> phi(2, 2, -1.0);
  input::porosity(2, 2, support::LayerArray<double>{{0.2, 0.3}}, 2, phi, "/nonexistent/porosity.frac");
  for (int k = 1; k <= 2; ++k)
    for (int j = 1; j <= 2; ++j) EXPECT_EQ(phi(j, k), -1.0);
}

TEST_F(FractalFile, FillsRowsFromTheBottomLeftToRight) {
  // Lines after the first nx*ny are never read, even when unreadable.
  write({"0.11", "0.12", "0.13", "0.21", "0.22", "0.23", "not a porosity"});
  support::CellArray<double> phi(3, 2, -1.0);
  input::porosity(3, 2, support::LayerArray<double>{{0.5, 0.5}}, 1, phi, path_);
  const double expected[2][3] = {{0.11, 0.12, 0.13}, {0.21, 0.22, 0.23}};
  for (int k = 1; k <= 2; ++k)
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(phi(j, k), expected[k - 1][j - 1]) << "cell " << j << "," << k;
}

// "(e12.4)": blanks ignored, four implied decimals without point or exponent,
// columns from 13 on ignored.
TEST_F(FractalFile, ReadsEachLineAsE12Point4) {
  struct Case {
    std::string line;
    double expected;
  };
  const Case cases[] = {
      {"0.25", 0.25},          {"25", 2.5e-3},         {"  2 5", 2.5e-3},
      {"2.5e-1", 0.25},        {"1.5E-01", 0.15},      {"", 0.0},
      {"0.25        9", 0.25}, {"            0.3", 0.0},
  };
  for (const Case& c : cases) {
    write({c.line});
    support::CellArray<double> phi(1, 1, -1.0);
    input::porosity(1, 1, support::LayerArray<double>{}, 1, phi, path_);
    EXPECT_EQ(phi(1, 1), c.expected) << "'" << c.line << "'";
  }
}

TEST_F(FractalFile, MissingFileFails) {
  support::CellArray<double> phi(2, 2);
  try {
    input::porosity(2, 2, support::LayerArray<double>{}, 1, phi, path_);
    ADD_FAILURE() << "no failure";
  } catch (const support::Failure& f) {
    EXPECT_EQ(f.status, support::kStatusInput);
    EXPECT_EQ(std::string(f.what()), path_ + ": cannot open for reading (No such file or directory)");
  }
  EXPECT_FALSE(fs::exists(path_));  // opened as an existing file, never created
}

// A porosity is a volume fraction: a negative one is refused on its line,
// naming the file, the line, the cell and the value. Zero and values above
// what the rock model admits are read as they are (the coefficient stage
// checks the volume fractions).
TEST_F(FractalFile, RefusesANegativePorosityOnItsLine) {
  write({"0.1", "0.0", "1.5", "-0.25", "0.2", "0.3"});
  support::CellArray<double> phi(3, 2, -1.0);
  try {
    input::porosity(3, 2, support::LayerArray<double>{}, 1, phi, path_);
    ADD_FAILURE() << "not refused";
  } catch (const support::Failure& f) {
    EXPECT_EQ(f.status, support::kStatusInput);
    EXPECT_EQ(std::string(f.what()),
              path_ + ", line 4: porosity of cell (1,2) = -0.25 refused: a porosity cannot be negative (phi >= 0)");
  }
  EXPECT_EQ(phi(2, 1), 0.0);
  EXPECT_EQ(phi(3, 1), 1.5);
}

// Only a regular file can hold the porosity field: a directory is refused,
// and so is a FIFO (opening it would wait for a writer), each with a message
// that says what was found.
TEST_F(FractalFile, RefusesADirectoryOrAFifo) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    std::string expected;
  };
  const Case cases[] = {
      {"directory", [](const std::string& p) { fs::create_directory(p); }, ": is a directory, not a porosity file"},
      {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       ": is not a regular file (a FIFO, device or socket); the porosity field must be a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(path_);
    c.make(path_);
    support::CellArray<double> phi(2, 2);
    try {
      input::porosity(2, 2, support::LayerArray<double>{}, 1, phi, path_);
      ADD_FAILURE() << "not refused";
    } catch (const support::Failure& f) {
      EXPECT_EQ(f.status, support::kStatusInput);
      EXPECT_EQ(std::string(f.what()), path_ + c.expected);
    }
  }
}

// The operating system's reason is part of every "cannot open" message (a
// missing file above; here a path through a file that is no directory).
TEST_F(FractalFile, CannotOpenNamesTheReason) {
  write({"0.1"});
  const std::string through_file = path_ + "/porosity.frac";
  support::CellArray<double> phi(1, 1);
  try {
    input::porosity(1, 1, support::LayerArray<double>{}, 1, phi, through_file);
    ADD_FAILURE() << "no failure";
  } catch (const support::Failure& f) {
    EXPECT_EQ(std::string(f.what()), through_file + ": cannot open for reading (Not a directory)");
  }
}

TEST_F(FractalFile, ShortOrUnreadableFileFails) {
  const std::vector<std::vector<std::string>> files = {
      {"0.1", "0.2", "0.3"},           // four cells, three lines
      {"0.1", "0.2", "zero", "0.4"},  // line 3 is not a number
  };
  for (const auto& lines : files) {
    write(lines);
    support::CellArray<double> phi(2, 2);
    try {
      input::porosity(2, 2, support::LayerArray<double>{}, 1, phi, path_);
      ADD_FAILURE() << "no failure";
    } catch (const support::Failure& f) {
      EXPECT_EQ(f.status, support::kStatusInput);
      EXPECT_NE(std::string(f.what()).find(path_), std::string::npos) << f.what();
    }
  }
}

}  // namespace

// A file made for a larger grid: the first nx*ny values fill the grid and the
// user is told both counts; a value with implied decimals is warned of once
// per file (a field of thousands of like lines gives one warning).
TEST_F(FractalFile, WarnsOfExtraValuesAndOfImpliedDecimalsOnce) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<std::string> warnings;  // the texts expected, each once; none when empty
  };
  const Case cases[] = {
      {{"0.1", "0.2", "0.3", "0.4", "0.5", "0.6"}, {}},
      {{"0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "", "   "}, {}},  // blank lines are not values
      {{"0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "", "0.8", "0.9"},
       {"w: " + std::string("PATH") + " holds 9 values but the grid has 6 cells (nx*ny): the first 6 are used, "
                                      "the other 3 are ignored"}},
      {{"0.1", "25", "0.3", "30", "0.5", "0.6"},
       {"w: PATH, line 2: porosity of cell (2,1) is written \"25\" without a decimal point or exponent: it is read "
        "with 4 implied decimals as 0.0025; write 25.0 for 25"}},
  };
  for (const Case& c : cases) {
    write(c.lines);
    std::ostringstream warnings;
    support::CellArray<double> phi(3, 2);
    input::porosity(3, 2, support::LayerArray<double>{}, 1, phi, path_, &warnings, "w: ");
    EXPECT_EQ(phi(3, 2), 0.6);
    std::string expected;
    for (std::string w : c.warnings) {
      w.replace(w.find("PATH"), 4, path_);
      expected += w + "\n";
    }
    EXPECT_EQ(warnings.str(), expected);
  }
}
