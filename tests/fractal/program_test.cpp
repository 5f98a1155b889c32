// fractal_porosity run as a program: help, refusals and their status, the
// same file for the same seed, and comptest run on a generated field.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "helpers/run_helpers.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::Sample;

struct ProgramRun {
  int status = -1;
  std::string out, err;
};

std::string slurp(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class FractalProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / ("rockfem_fractal_prog_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs a program of the build tree in the scratch directory.
  ProgramRun run(const std::string& command_line) const {
    const std::string cmd = "cd '" + dir_.string() + "' && " + std::string(ROCKFEM_BIN_DIR) + "/" + command_line +
                            " > out.txt 2> err.txt";
    const int raw = std::system(cmd.c_str());
    ProgramRun r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(dir_ / "out.txt");
    r.err = slurp(dir_ / "err.txt");
    return r;
  }
  std::string file(const std::string& name) const { return slurp(dir_ / name); }
  bool has(const std::string& name) const { return fs::exists(dir_ / name); }
  void write_data(const Sample& s) const { std::ofstream(dir_ / "data.dat") << testing_support::data_file(s); }

  fs::path dir_;
};

const std::string kGrid = "fractal_porosity --nx 20 --ny 10 --length 0.1 --mean 0.25 --std 0.05 --corr 0.01 --hurst 0.5";

}  // namespace

TEST_F(FractalProgram, HelpAndRefusals) {
  const ProgramRun help = run("fractal_porosity --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: fractal_porosity"), std::string::npos);
  // the options without which no field is made are marked, the optional ones are not
  auto entry = [&](const std::string& option) {  // the option's lines of the usage
    const std::size_t at = help.out.find("\n  " + option);
    if (at == std::string::npos) return std::string("(not found)");
    const std::size_t next = help.out.find("\n  -", at + 1);
    return help.out.substr(at, next - at);
  };
  for (const char* option : {"--std S", "--hurst NU"}) EXPECT_NE(entry(option).find("(required)"), std::string::npos);
  for (const char* option : {"--nx N", "--ny N", "--length L", "--mean M"})
    EXPECT_NE(entry(option).find("(required unless --from)"), std::string::npos) << entry(option);
  for (const char* option : {"--seed N", "--min V", "--from DATAFILE"})
    EXPECT_EQ(entry(option).find("required"), std::string::npos) << entry(option);

  struct Case {
    std::string args;
    std::string message;
  };
  const Case cases[] = {
      {" --hurst 1.5", "fractal_porosity: option --hurst given twice"},
      {" --min 0.3", "fractal_porosity: --mean = 0.25: the mean must lie within the bounds [0.3, 1]"},
      {" --bogus", "fractal_porosity: unknown option \"--bogus\""},
  };
  for (const Case& c : cases) {
    const ProgramRun r = run(kGrid + c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    EXPECT_FALSE(has("porosity.frac")) << c.args;
  }
  const ProgramRun nx0 = run("fractal_porosity --nx 0 --ny 10 --length 0.1 --mean 0.25 --std 0.05 --corr 0.01 --hurst 0.5");
  EXPECT_EQ(nx0.status, 2);
  EXPECT_NE(nx0.err.find("--nx = 0"), std::string::npos) << nx0.err;
  // Correlation lengths with which the field would not vary over the sample
  // (rounding leaves nothing of it to scale to the standard deviation asked).
  for (const char* corr : {"--corr 1e307", "--corr-x 1e100 --corr-y 1", "--corr-x 0.01 --corr-y 1e98"}) {
    const ProgramRun r =
        run(std::string("fractal_porosity --nx 32 --ny 32 --length 0.1 --mean 0.2 --std 0.05 --hurst 0.5 ") + corr);
    EXPECT_EQ(r.status, 2) << corr << "\n" << r.err;
    EXPECT_NE(r.err.find("the field does not vary over the sample"), std::string::npos) << corr << "\n" << r.err;
    EXPECT_FALSE(has("porosity.frac")) << corr;
  }
  // Unwritable output: status 5, the file named.
  const ProgramRun unwritable = run(kGrid + " -o no_such_dir/field.frac");
  EXPECT_EQ(unwritable.status, 5);
  EXPECT_NE(unwritable.err.find("no_such_dir/field.frac: cannot write"), std::string::npos) << unwritable.err;
}

// -o names something that is not a regular file: it is refused with status 5
// and left as it was (a device node is not replaced by a regular file, a
// symbolic link and the file it points to stay as they are).
TEST_F(FractalProgram, OutputThatIsNotARegularFileIsLeftAsItIs) {
  std::ofstream(dir_ / "real.frac") << "keep\n";
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0644), 0);
  fs::create_symlink("real.frac", dir_ / "link");
  fs::create_symlink("missing.frac", dir_ / "dangling");
  fs::create_directory(dir_ / "folder");
  // A device node of our own (as root), the same as /dev/null.
  const bool device = ::mknod((dir_ / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  struct Case {
    const char* target;
    const char* what;
    mode_t type;
  };
  std::vector<Case> cases = {{"fifo", "is a FIFO", S_IFIFO},
                             {"link", "is a symbolic link", S_IFLNK},
                             {"dangling", "is a symbolic link", S_IFLNK},
                             {"folder", "is a directory", S_IFDIR}};
  if (device) cases.push_back({"null", "is a device", S_IFCHR});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const ProgramRun r = run(kGrid + " -o " + c.target);
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_NE(r.err.find(std::string(c.target) + ": " + c.what + ", not a regular file"), std::string::npos) << r.err;
    struct stat st {};
    ASSERT_EQ(::lstat((dir_ / c.target).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.type);
    if (c.type == S_IFCHR) {
      EXPECT_EQ(st.st_rdev, makedev(1, 3));
    }
  }
  EXPECT_EQ(file("real.frac"), "keep\n");
  EXPECT_FALSE(has("missing.frac"));
  // Nothing else appeared (no temporary file left behind).
  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(dir_)) {
    entries += e.path().filename() != "out.txt" && e.path().filename() != "err.txt";
  }
  EXPECT_EQ(entries, device ? 6u : 5u);
  if (!device) GTEST_SKIP() << "mknod not permitted here: the device case was not run";
}

TEST_F(FractalProgram, SameSeedSameFileOtherSeedOtherFile) {
  ASSERT_EQ(run(kGrid + " --seed 5 -o a.frac").status, 0);
  const ProgramRun again = run(kGrid + " --seed 5 -o b.frac");
  ASSERT_EQ(again.status, 0);
  ASSERT_EQ(run(kGrid + " --seed 6 -o c.frac").status, 0);
  const std::string a = file("a.frac"), b = file("b.frac"), c = file("c.frac");
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(testing_support::lines_of(a).size(), 200u);
  // Lines that differ between the seeds: nearly all.
  const auto la = testing_support::lines_of(a), lc = testing_support::lines_of(c);
  int differ = 0;
  for (std::size_t i = 0; i < la.size(); ++i) differ += la[i] != lc[i];
  EXPECT_GT(differ, 190);
  // The summary on the error stream: the requested mean and std (no clipping).
  EXPECT_NE(again.err.find("fractal_porosity: b.frac: 20 x 10 cells: mean 0.25, std 0.05, min "),
            std::string::npos)
      << again.err;
  EXPECT_NE(again.err.find("clipped 0 %"), std::string::npos) << again.err;
  EXPECT_TRUE(again.out.empty());
}

// The file a seed gives is part of what users keep (a field is named by its
// options and seed): this one is pinned, so a change of the noise, its order,
// the transform or the scaling that would silently give users other fields
// for the same seed shows here.
TEST_F(FractalProgram, SeedOneOfASmallGridGivesThePinnedFile) {
  const ProgramRun r =
      run("fractal_porosity --nx 4 --ny 3 --length 1 --mean 0.3 --std 0.1 --corr 0.5 --hurst 0.5 --seed 1");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(file("porosity.frac"),
            "0.4505022441\n0.3055446541\n0.2853223107\n0.4490915377\n"
            "0.4214314367\n0.2224138436\n0.2253781453\n0.2210166794\n"
            "0.2067600512\n0.1344367363\n0.2993791073\n0.3787232536\n");
}

TEST_F(FractalProgram, ClippingIsReported) {
  const ProgramRun r = run(kGrid + " --min 0.2 --max 0.3 -o clipped.frac");
  ASSERT_EQ(r.status, 0) << r.err;
  // About 16 % of the cells lie beyond one standard deviation on each side.
  const std::size_t at = r.err.find("clipped ");
  ASSERT_NE(at, std::string::npos) << r.err;
  const double percent = std::stod(r.err.substr(at + 8));
  EXPECT_GT(percent, 15.0) << r.err;
  EXPECT_LT(percent, 50.0) << r.err;
  EXPECT_NE(r.err.find("below 0.2"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("above 0.3"), std::string::npos) << r.err;
  for (const std::string& l : testing_support::lines_of(file("clipped.frac"))) {
    const double v = std::stod(l);
    EXPECT_GE(v, 0.2);
    EXPECT_LE(v, 0.3);
  }
}

// comptest on fields made for its data file. A field without variation
// (std 0) at the water proportion of the layers gives the same sample as the
// layered model with both layers alike, so the same velocity; a fractal
// field gives another, finite one.
TEST_F(FractalProgram, ComptestRunsOnAGeneratedField) {
  Sample s;
  s.nx = 8;
  s.ny = 6;
  s.layers[0].phi_layer_m = s.layers[1].phi_layer_m = 0.25;
  write_data(s);
  const testing_support::RunResult layered = testing_support::run_program("comptest", testing_support::data_file(s));
  ASSERT_EQ(layered.status, 7) << layered.errors;
  const double v_layered = testing_support::value_after(layered.trace, "from deltavol1 Velocity(m/s) FE = ");

  s.model = 1;
  write_data(s);
  const ProgramRun flat = run("fractal_porosity --from data.dat --std 0 --corr 0.02 --hurst 0.5");
  ASSERT_EQ(flat.status, 0) << flat.err;
  EXPECT_NE(flat.err.find("8 x 6 cells: mean 0.25, std 0,"), std::string::npos) << flat.err;
  const ProgramRun homogeneous = run("comptest < data.dat");
  ASSERT_EQ(homogeneous.status, 7) << homogeneous.err;
  const double v_flat = testing_support::value_after(homogeneous.out, "from deltavol1 Velocity(m/s) FE = ");
  EXPECT_NEAR(v_flat, v_layered, 1e-9 * v_layered);

  const ProgramRun gen = run("fractal_porosity --from data.dat --std 0.06 --corr 0.02 --hurst 0.3 --seed 3");
  ASSERT_EQ(gen.status, 0) << gen.err;
  EXPECT_EQ(gen.err.find("warning"), std::string::npos) << gen.err;
  const ProgramRun fractal = run("comptest < data.dat");
  ASSERT_EQ(fractal.status, 7) << fractal.err;
  EXPECT_TRUE(has("vp_eq.phi"));
  EXPECT_TRUE(has("1000_over_q_eq.phi"));
  const double v_fractal = testing_support::value_after(fractal.out, "from deltavol1 Velocity(m/s) FE = ");
  EXPECT_TRUE(std::isfinite(v_fractal));
  EXPECT_GT(std::abs(v_fractal - v_layered), 1e-6 * v_layered);
}

// --properties writes the field as a cell-properties table, with a
// permeability that follows the water proportion (--permeability K0,N); the
// programs read it with --cell-properties, and giving the field's own water
// proportion there changes nothing.
TEST_F(FractalProgram, PropertiesTableOfTheField) {
  Sample s;
  s.nx = 6;
  s.ny = 4;
  s.key_model = 0;  // the permafrost model reads capa_1_0
  for (testing_support::Layer& l : s.layers) l.phi_a_m = 0.45;
  s.model = 1;
  write_data(s);
  const ProgramRun gen = run("fractal_porosity --from data.dat --std 0.03 --corr 0.02 --hurst 0.5 --seed 5 "
                             "--properties props.txt --permeability 2e-12,3");
  ASSERT_EQ(gen.status, 0) << gen.err;
  std::istringstream table(file("props.txt"));
  std::string header;
  std::getline(table, header);
  EXPECT_EQ(header, "# j k phi_layer_m capa_1_0");
  std::istringstream field(file("porosity.frac"));
  int rows = 0;
  for (int j, k; table >> j;) {
    double phi = 0, capa = 0, from_file = 0;
    table >> k >> phi >> capa;
    field >> from_file;
    EXPECT_EQ(j, rows % 6 + 1);
    EXPECT_EQ(k, rows / 6 + 1);
    EXPECT_NEAR(phi, from_file, 1e-9);
    EXPECT_NEAR(capa, 2e-12 * std::pow(phi / 0.25, 3), 1e-9 * capa);
    ++rows;
  }
  EXPECT_EQ(rows, 24);
  const ProgramRun plain = run("comptest --sweep < data.dat");
  ASSERT_EQ(plain.status, 7) << plain.err;
  const std::string plain_table = file("sweep_p33.dat");
  const ProgramRun with = run("comptest --sweep --cell-properties props.txt < data.dat");
  ASSERT_EQ(with.status, 7) << with.err;
  EXPECT_NE(file("sweep_p33.dat"), plain_table) << "each cell's permeability reaches it";
  // the water proportion alone (the field's own, to 1e-10) changes the results by its rounding only
  ASSERT_EQ(run("fractal_porosity --from data.dat --std 0.03 --corr 0.02 --hurst 0.5 --seed 5 "
                "--properties water.txt")
                .status,
            0);
  const ProgramRun water = run("comptest --sweep --cell-properties water.txt < data.dat");
  ASSERT_EQ(water.status, 7) << water.err;
  const auto a = testing_support::table_rows(plain_table), b = testing_support::table_rows(file("sweep_p33.dat"));
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    EXPECT_NEAR(b[i][5], a[i][5], 1e-6 * std::abs(a[i][5])) << "1000/Q, row " << i + 1;
  EXPECT_EQ(run("fractal_porosity --from data.dat --std 0.03 --corr 0.02 --hurst 0.5 --permeability 1e-12,3").status,
            2);
}
