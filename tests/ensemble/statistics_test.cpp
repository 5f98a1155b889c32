// The statistics of an ensemble of curves, the realizations' tables they are
// read from and the table they are written to, checked on small hand-made
// tables whose statistics are worked out by hand.
#include "ensemble/statistics.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ensemble/ensemble_table.hpp"
#include "ensemble/realization_tables.hpp"
#include "experiment/profile.hpp"
#include "experiment/stiffness_experiment.hpp"
#include "helpers/run_helpers.hpp"
#include "support/stop.hpp"

namespace fs = std::filesystem;
using ensemble::Curve;
using ensemble::RealizationCurves;

namespace {

// A folder of hand-made tables, removed at the end.
struct Folder : testing_support::FilesFolder {
  explicit Folder(const std::vector<std::pair<std::string, std::string>>& files)
      : FilesFolder("rockfem_ensemble", files) {}
};

}  // namespace

// Three realizations of two quantities at two frequencies. Worked by hand:
// values 1, 2, 6 -> mean 3, deviations -2, -1, 3, squares 14, /(3-1) = 7,
// std sqrt(7); values 10, 10, 10 -> std 0; values -4, 0, 1 -> mean -1,
// squares 9 + 1 + 4 = 14, std sqrt(7).
TEST(EnsembleStatistics, MeanSampleStandardDeviationMinimumMaximumPerFrequency) {
  const std::vector<double> frec = {10.0, 100.0};
  auto realization = [&](double a0, double a1, double b0, double b1) {
    return RealizationCurves{Curve{frec, {a0, a1}}, Curve{frec, {b0, b1}}};
  };
  const ensemble::EnsembleStatistics e = ensemble::ensemble_statistics(
      {realization(1.0, 10.0, -4.0, 5.0), realization(2.0, 10.0, 0.0, 5.0), realization(6.0, 10.0, 1.0, 5.0)});
  ASSERT_EQ(e.frec, frec);
  ASSERT_EQ(e.realizations, 3);
  ASSERT_EQ(e.spread.size(), 2u);
  struct Expected {
    std::size_t f, q;
    double mean, std_dev, min, max;
  };
  const Expected cases[] = {{0, 0, 3.0, std::sqrt(7.0), 1.0, 6.0},
                            {1, 0, 10.0, 0.0, 10.0, 10.0},
                            {0, 1, -1.0, std::sqrt(7.0), -4.0, 1.0},
                            {1, 1, 5.0, 0.0, 5.0, 5.0}};
  for (const Expected& c : cases) {
    const ensemble::Spread& s = e.spread[c.f][c.q];
    SCOPED_TRACE("frequency " + std::to_string(c.f) + ", quantity " + std::to_string(c.q));
    EXPECT_DOUBLE_EQ(s.mean, c.mean);
    EXPECT_DOUBLE_EQ(s.std_dev, c.std_dev);
    EXPECT_EQ(s.min, c.min);
    EXPECT_EQ(s.max, c.max);
  }
  // One realization: its values, no spread.
  const ensemble::Spread one = ensemble::spread_of({2.5});
  EXPECT_EQ(one.mean, 2.5);
  EXPECT_EQ(one.std_dev, 0.0);
  // A narrow spread of large values keeps its digits (two passes, not the
  // difference of sums of squares): 1e9 + {1, 2, 3} has std 1.
  EXPECT_DOUBLE_EQ(ensemble::spread_of({1e9 + 1.0, 1e9 + 2.0, 1e9 + 3.0}).std_dev, 1.0);

  // Curves of other frequencies are not averaged together.
  EXPECT_FALSE(ensemble::same_frequencies(
      realization(1, 2, 3, 4), RealizationCurves{Curve{{10.0, 200.0}, {1, 2}}, Curve{{10.0, 200.0}, {3, 4}}}));
  EXPECT_THROW(ensemble::ensemble_statistics(
                   {realization(1, 2, 3, 4), RealizationCurves{Curve{{10.0}, {1}}, Curve{{10.0}, {3}}}}),
               std::invalid_argument);
}

// The stiffness program's quantities read from its two tables: the moduli and
// their 1000/Q from stiffness.dat, the velocities of C11 (qP at 90 degrees),
// C33 (qP at 0) and C55 (qSV at 0) from the rows of angles.dat at that angle.
TEST(RealizationTables, StiffnessQuantitiesFromTheirColumnsAndRows) {
  const std::string stiffness =
      "# frec(Hz) omega(rad/s) Re_C11(Pa) Im_C11(Pa) Re_C13(Pa) Im_C13(Pa) Re_C33(Pa) Im_C33(Pa) Re_C55(Pa) "
      "Im_C55(Pa) reciprocity energy_balance passivity\n"
      "10 62.8 1000 2 200 -1 3000 9 400 0.4 0 0 0\n"
      "20 125.7 1100 3 210 -2 3100 6 410 0.82 0 0 0\n";
  std::string angles = "# frec(Hz) angle_from_vertical(deg) vel_qP(m/s) 1000/Q_qP vel_qSV(m/s) 1000/Q_qSV\n";
  for (int f : {10, 20})
    for (int a = 0; a <= 90; a += 5)
      angles += std::to_string(f) + " " + std::to_string(a) + " " + std::to_string(f * 100 + a) + " 0 " +
                std::to_string(f * 1000 + a) + " 0\n";
  const Folder folder({{"stiffness.dat", stiffness}, {"angles.dat", angles}});
  const auto& quantities = driver::stiffness_profile().ensemble_quantities;
  const RealizationCurves c = ensemble::read_realization(folder.dir, quantities);
  std::map<std::string, std::vector<double>> by_name;
  for (std::size_t q = 0; q < quantities.size(); ++q) {
    EXPECT_EQ(c[q].frec, (std::vector<double>{10.0, 20.0})) << quantities[q].name;
    by_name[quantities[q].name] = c[q].value;
  }
  using V = std::vector<double>;
  EXPECT_EQ(by_name["Re_C11(Pa)"], (V{1000.0, 1100.0}));
  EXPECT_EQ(by_name["Re_C55(Pa)"], (V{400.0, 410.0}));
  EXPECT_EQ(by_name["vel_C11(m/s)"], (V{1090.0, 2090.0}));    // qP at 90 degrees
  EXPECT_EQ(by_name["vel_C33(m/s)"], (V{1000.0, 2000.0}));    // qP at 0 degrees
  EXPECT_EQ(by_name["vel_C55(m/s)"], (V{10000.0, 20000.0}));  // qSV at 0 degrees
  EXPECT_EQ(by_name.count("vel_C13(m/s)"), 0u);               // a coupling term: no wave of its own
  EXPECT_DOUBLE_EQ(by_name["1000/Q_C11"][0], 2.0);            // 1000 Im / Re
  EXPECT_DOUBLE_EQ(by_name["1000/Q_C13"][1], -1000.0 * 2.0 / 210.0);
  EXPECT_DOUBLE_EQ(by_name["1000/Q_C33"][0], 3.0);
  EXPECT_DOUBLE_EQ(by_name["1000/Q_C55"][1], 2.0);
}

// A table a realization did not write whole is refused, naming the file and
// the line.
TEST(RealizationTables, RefusesWhatIsNotAWholeTable) {
  const auto& quantities = driver::comptest_profile().ensemble_quantities;
  const std::string header =
      "# comptest, data file: d\n# frec(Hz) omega(rad/s) Re_p33_deltavol1(Pa) Im_p33_deltavol1(Pa) "
      "vel_deltavol1(m/s) 1000/Q_deltavol1 Q_deltavol1\n";
  struct Case {
    std::string table;
    std::string message;
  };
  const Case cases[] = {
      {"", "sweep_p33.dat: no row"},
      {header + "10 62 1 2 3 4 5\n20 125 1 2 3 4\n", "sweep_p33.dat, line 4: 6 values where the header names 7"},
      {header + "10 62 1 2 x 4 5\n", "sweep_p33.dat, line 3, column 5: \"x\" is not a number"},
      {"# frec(Hz) omega(rad/s) Re_mu(Pa)\n10 62 1\n", "sweep_p33.dat: no column Re_p33_deltavol1(Pa)"},
  };
  for (const Case& c : cases) {
    const Folder folder({{"sweep_p33.dat", c.table}});
    try {
      ensemble::read_realization(folder.dir, quantities);
      ADD_FAILURE() << "accepted: " << c.table;
    } catch (const support::Failure& f) {
      EXPECT_EQ(f.status, support::kStatusInput);
      EXPECT_NE(std::string(f.what()).find(c.message), std::string::npos) << f.what();
    }
  }
  const Folder none({});
  EXPECT_THROW(ensemble::read_realization(none.dir, quantities), support::Failure);
  // "inf" (Q of a lossless sample) is a number of the table
  const Folder lossless({{"sweep_p33.dat", header + "10 62 1 0 3 0 inf\n"}});
  EXPECT_EQ(ensemble::read_realization(lossless.dir, quantities)[2].value, std::vector<double>{0.0});
}

// The columns of each program's ensemble table, and a row as written: the
// frequency, then mean, std, min, max of each quantity in turn.
TEST(EnsembleTable, ColumnsOfEachProgramAndTheRowsWritten) {
  using Names = std::vector<std::string>;
  auto four = [](const std::string& q) { return Names{"mean_" + q, "std_" + q, "min_" + q, "max_" + q}; };
  auto joined = [&](std::initializer_list<std::string> quantities) {
    Names n{"frec(Hz)"};
    for (const std::string& q : quantities) {
      const Names f = four(q);
      n.insert(n.end(), f.begin(), f.end());
    }
    return n;
  };
  EXPECT_EQ(ensemble::column_names(driver::comptest_profile().ensemble_quantities),
            joined({"Re_p33(Pa)", "vel_p33(m/s)", "1000/Q_p33"}));
  EXPECT_EQ(ensemble::column_names(driver::sheartest_profile().ensemble_quantities),
            joined({"Re_mu(Pa)", "vel_mu(m/s)", "1000/Q_mu"}));
  EXPECT_EQ(ensemble::column_names(driver::stiffness_profile().ensemble_quantities),
            joined({"Re_C11(Pa)", "vel_C11(m/s)", "1000/Q_C11", "Re_C13(Pa)", "1000/Q_C13", "Re_C33(Pa)",
                    "vel_C33(m/s)", "1000/Q_C33", "Re_C55(Pa)", "vel_C55(m/s)", "1000/Q_C55"}));
  EXPECT_EQ(driver::comptest_mass_profile().ensemble_table, "ensemble_p33.dat");
  EXPECT_EQ(driver::stiffness_profile().ensemble_table, "ensemble_stiffness.dat");

  const std::vector<driver::EnsembleQuantity> quantities = {driver::table_column("a", "t", "a"),
                                                            driver::table_column("b", "t", "b")};
  ensemble::EnsembleStatistics e;
  e.frec = {10.0, 0.1};
  e.spread = {{{1.5, 0.25, 1.0, 2.0}, {-3.0, 0.0, -3.0, -3.0}}, {{1.0 / 3.0, 1e-20, 0.0, 1.0}, {7.0, 1.0, 6.0, 8.0}}};
  e.realizations = 2;
  std::ostringstream out;
  ensemble::write_ensemble_table(out, {.program = "comptest", .data_label = "rock\n.dat", .lines = {"two of them"}},
                                 quantities, e);
  EXPECT_EQ(out.str(),
            "# comptest, data file: rock?.dat\n"
            "# two of them\n"
            "# frec(Hz) mean_a std_a min_a max_a mean_b std_b min_b max_b\n"
            "10 1.5 0.25 1 2 -3 0 -3 -3\n"
            "0.10000000000000001 0.33333333333333331 9.9999999999999995e-21 0 1 7 1 6 8\n");
  // numpy and gnuplot read it: every row has the header's number of columns
  for (const std::string& line : testing_support::lines_of(out.str())) {
    if (line[0] == '#') continue;
    EXPECT_EQ(testing_support::table_rows(line).front().size(), ensemble::column_names(quantities).size());
  }
}
