// Elastic coefficients of the composite: hand-computed cells of both rock
// models, physical limits, the first-cell trace of each program, the stops
// and the undefined-coefficient failure.
#include "rockphysics/e_modulus.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "fixtures.hpp"
#include "rockphysics/cell_moduli.hpp"
#include "support/stop.hpp"

namespace {

using namespace rp_test;
using rockphysics::cell_moduli;
using rockphysics::e_modulus;
using rockphysics::volume_fractions;

// The nine stored coefficients, in storing order.
struct Nine {
  // Fields follow the order in which stored() fills them. HandComputedCellOfEachModel reads them
  // through a pointer to the first field as nine consecutive doubles, so reordering them or adding
  // a member shifts the coefficient index used in its failure messages and the expected tables.
  double xlamce1_m, xlamce3_m, xne1_m, xne3_m, xne13_m, b1e_m, b2e_m, xme_m, d3e_m;
};
// Reads cell (j,k) of each of the nine elastic arrays. Every test calls it with (1,1) for the
// first cell of the grid.
Nine stored(const rockphysics::ElasticCoefficients& e, int j, int k) {
  return {e.xlamce1_m(j, k), e.xlamce3_m(j, k), e.xne1_m(j, k), e.xne3_m(j, k), e.xne13_m(j, k),
          e.b1e_m(j, k),     e.b2e_m(j, k),     e.xme_m(j, k),  e.d3e_m(j, k)};
}

// Runs e_modulus; returns the stop code (0 when it returns normally).
int run(Sample& s, double omega0, const rockphysics::EModulusTrace& trace, std::ostream& out) {
  // Only support::Stop is turned into a return code. support::Failure and any other exception pass
  // through, so UndefinedCoefficientNamesCell calls e_modulus directly to catch it.
  try {
    e_modulus(s.run, s.layers, s.matnum, s.phi, omega0, trace, out, s.elastic);
  } catch (const support::Stop& st) {
    return st.code;
  }
  // None of the stop codes these tests expect is 0, so a 0 here always means e_modulus returned
  // normally.
  return 0;
}

// ---------------------------------------------------------------------------
// Hand-computed cells (values worked out independently from the closed-form
// expressions of the model, in double precision).

TEST(EModulus, HandComputedCellOfEachModel) {
  struct Case {
    const char* what;
    Sample sample;
    double omega0;
    Nine expected;
  };
  // Each case carries its own Sample by value, so each run fills a separate set of elastic arrays.
  // The expected values are in pascals and come with their angular frequency: 10 Hz for
  // permafrost, 100 Hz for shaley sand.
  Case cases[] = {
      {"permafrost, phi 0.10 of 0.30, 10 Hz", permafrost_sample(), kOmegaPermafrost,
       {1318952240.1339417, 616137976.46051168, 15266528879.288622, 146053654.11968717, 0.12818691557076017,
        5479725387.4084826, 2655483273.3956027, 13739487408.31159, 1059087480.904211}},
      {"shaley sand, phi 0.20, 20 % clay, 100 Hz", shaley_sample(), kOmegaShaley,
       {4638954371.465107, 1400319942.7695649, 10805374542.45706, 641125410.56166959, 0.30516779163648644,
        4356365934.925663, 1089091483.7314157, 10045981894.361097, 472276487.06747657}},
  };
  // The loop variable is non-const because run() writes the result into c.sample.elastic.
  for (Case& c : cases) {
    std::ostringstream out;
    // ASSERT_EQ returns from the whole test, so a stop in the first case also skips the second
    // case.
    ASSERT_EQ(run(c.sample, c.omega0, kComptestElastic, out), 0) << c.what;
    const Nine got = stored(c.sample.elastic, 1, 1);
    const double* g = &got.xlamce1_m;
    const double* e = &c.expected.xlamce1_m;
    // A relative tolerance of 1e-12 leaves only the last few digits of a double free. Any change
    // in the order of operations in the model can therefore show up here.
    for (int i = 0; i < 9; ++i) EXPECT_TRUE(rel_near(g[i], e[i], 1e-12)) << c.what << ", coefficient " << i;
  }
}

// Ties the printed trace to the stored arrays: the arrays hold pascals, while the trace divides by
// 1e9. For example, xme_m = 13739487408.31159 Pa is printed as 13.73948740831159.
TEST(EModulus, StoresPascalsAndTracesGigapascals) {
  Sample s = permafrost_sample();
  std::ostringstream out;
  ASSERT_EQ(run(s, kOmegaPermafrost, kComptestElastic, out), 0);
  const std::string t = out.str();
  // Kav = M, shown in GPa also where the label says Pa.
  EXPECT_TRUE(rel_near(values_after(t, "Kav(GPa)    = ").at(0), 13.73948740831159, 1e-12));
  EXPECT_TRUE(rel_near(values_after(t, "M=k_av(Pa)        = ").at(0), 13.73948740831159, 1e-12));
  EXPECT_TRUE(rel_near(values_after(t, "xlambda1(GPa) (2D) = ").at(0), 1.3189522401339417, 1e-12));
  // The same number as the two trace lines above, but read from the array, confirming that M is
  // stored unscaled.
  EXPECT_TRUE(rel_near(s.elastic.xme_m(1, 1), 13739487408.31159, 1e-12));
  // The three-dimensional forms take two thirds of the rigidity instead of one.
  const double lambda1_3d = values_after(t, "xlambda1(GPa) (3D) = ").at(0);
  // The 3D lambda differs from the stored 2D value by a third of mu1. Worked: (1318952240.13 +
  // 15266528879.29 / 3) / 1e9 = (1.3190 + 5.0888) GPa ≈ 6.4078 GPa.
  EXPECT_TRUE(rel_near(lambda1_3d, (s.elastic.xlamce1_m(1, 1) + s.elastic.xne1_m(1, 1) / 3.0) / 1e9, 1e-12));
  // Consolidation coefficients: frame over uncemented mineral; 14.4 GPa / (0.7 * 38 GPa).
  EXPECT_TRUE(rel_near(values_after(t, "c1 = ").at(0), 14.4 / (0.7 * 38.0), 1e-12));
  // Compares the whole line, so the list-directed layout of the two cell indices after the label
  // is fixed as well as the label itself.
  EXPECT_EQ(line_with(t, " element j,k = "), support::list_directed({" element j,k = ", 1, 1}));
  EXPECT_EQ(line_with(t, "for j, k  = "), support::list_directed({"for j, k  = ", 1, 1}));
}

// ---------------------------------------------------------------------------
// Limits of the frame models.

TEST(EModulus, PermafrostSolidFrameBulkModulusIsFixed) {
  struct Case {
    double ak_s1, ak_air, phi_a, phi;
  };
  // The three cases vary the grain and air bulk moduli, the pore limit phi_a and the water
  // proportion, including a zero air modulus. Exact equality with 1.44e10 means K_s1m must not
  // depend on any of them, not even through rounding.
  const Case cases[] = {{38e9, 1.4e5, 0.30, 0.10}, {20e9, 1e9, 0.45, 0.02}, {70e9, 0.0, 0.10, 0.09}};
  for (const Case& c : cases) {
    Sample s = permafrost_sample();
    s.layers.ak_s1(1) = c.ak_s1;
    s.layers.ak_air(1) = c.ak_air;
    s.layers.phi_a_m(1) = c.phi_a;
    // Model key 0 selects permafrost, and 1 is the material index into the layer table.
    const auto f = volume_fractions(0, s.layers, 1, c.phi);
    EXPECT_EQ(rockphysics::permafrost_frames(s.layers, 1, f).K_s1m, 1.44e10);
  }
}

TEST(EModulus, PermafrostIceContentLimits) {
  Sample s = permafrost_sample();
  const auto& L = s.layers;
  // Almost no ice: the grain frame takes its ice-free rigidity of 13.1 GPa and
  // the ice frame vanishes.
  {
    // phi sits just below phi_a_m = 0.30. The ice share is phi_a - phi (0.30 - 0.10 gives phi3 =
    // 0.20 in the sample's fraction record), so here it is only 3e-7.
    const auto f = volume_fractions(0, L, 1, 0.30 * (1.0 - 1e-6));
    const auto fr = rockphysics::permafrost_frames(L, 1, f);
    EXPECT_TRUE(rel_near(fr.mu_s1m, 1.31e10, 1e-12));
    // The bound is in pascals, so it is effectively zero next to moduli of order 1e9.
    EXPECT_LT(std::abs(fr.K_s3m), 1e-9);
    EXPECT_LT(std::abs(fr.mu_s3m), 1e-9);
  }
  // Pores full of ice: both frames are the Kuster-Toksoz frames themselves.
  {
    // With no water the whole pore limit is ice, which s3_prima = 1 confirms before the frames are
    // compared.
    const auto f = volume_fractions(0, L, 1, 0.0);
    EXPECT_DOUBLE_EQ(f.s3_prima, 1.0);
    const auto fr = rockphysics::permafrost_frames(L, 1, f);
    // The reference frames use air concentrations of 0.30 in the grains and 0.70 in the ice. These
    // are fed to kt with the layer's own grain, ice and air moduli.
    const auto kt1 = rockphysics::kt(38e9, 44e9, 1.4e5, 1e3, 0.30);
    const auto kt3 = rockphysics::kt(8.6e9, 3.7e9, 1.4e5, 1e3, 0.70);
    EXPECT_TRUE(rel_near(fr.mu_s1m, kt1.mu_kt, 1e-12));
    EXPECT_TRUE(rel_near(fr.K_s3m, kt3.K_kt, 1e-12));
    EXPECT_TRUE(rel_near(fr.mu_s3m, kt3.mu_kt, 1e-12));
  }
}

TEST(EModulus, KriefFramesOfHandComputedCell) {
  const Sample s = shaley_sample();
  const auto f = volume_fractions(1, s.layers, 1, 0.20);
  // Krief frames with model key 1 at phi 0.20. In the hand-computed shaley cell, the stored xne1_m
  // and xne3_m exceed these mu values by about 1.8 Pa and 0.05 Pa, because eta there is 1.8e-3.
  const auto fr = rockphysics::krief_frames(s.layers, 1, 0.20, f);
  EXPECT_TRUE(rel_near(fr.K_s1m, 13555222965.041927, 1e-12));
  EXPECT_TRUE(rel_near(fr.mu_s1m, 10805374540.697607, 1e-12));
  EXPECT_TRUE(rel_near(fr.K_s3m, 1923376231.5262194, 1e-12));
  EXPECT_TRUE(rel_near(fr.mu_s3m, 641125410.50873983, 1e-12));
}

TEST(EModulus, InviscidFluidGivesNoAverageShearModulus) {
  for (int key_model : {0, 1}) {
    // Both a zero and a negative viscosity must give the inviscid case. The checks then demand
    // exact equalities, not tolerances.
    for (double eta : {0.0, -1e-3}) {
      Sample s = key_model == 0 ? permafrost_sample() : shaley_sample();
      s.layers.eta(1) = eta;
      const double phi = s.phi(1, 1);
      const auto f = volume_fractions(key_model, s.layers, 1, phi);
      // Both models run at 10 Hz here. Without viscosity muav and mu13 are exactly zero, and mu1
      // and mu3 are exactly the frame rigidities.
      const auto c = cell_moduli(key_model, s.layers, 1, phi, f, kTwoPi * 10.0);
      EXPECT_EQ(c.muav, 0.0);
      EXPECT_EQ(c.mu1, c.frame.mu_s1m);
      EXPECT_EQ(c.mu3, c.frame.mu_s3m);
      EXPECT_EQ(c.mu13, 0.0);
      std::ostringstream out;
      // Repeats the check through the full e_modulus pass to see that the stored xne13_m and
      // xne1_m carry the same exact values.
      ASSERT_EQ(run(s, kTwoPi * 10.0, kComptestElastic, out), 0);
      EXPECT_EQ(s.elastic.xne13_m(1, 1), 0.0);
      EXPECT_EQ(s.elastic.xne1_m(1, 1), c.frame.mu_s1m);
    }
  }
}

// With (almost) no clay the shaley sand is a two-phase Biot medium: the
// average modulus is Biot's M, H1 Gassmann's undrained modulus and B1 = alpha M.
TEST(EModulus, CleanSandReducesToBiotGassmann) {
  Sample s = shaley_sample();
  // A clay share of 1e-9 rather than zero. The comparisons below allow for it with a 1e-7 relative
  // tolerance instead of 1e-12.
  s.layers.s3(1) = 1e-9;
  const double phi = 0.2, Ks = 37e9, Kf = 2.25e9;
  // The exponent is 1 + 2/0.8 = 3.5. 0.8^3.5 ≈ 0.45795, so Kb ≈ 16.94 GPa and alpha ≈ 0.54205.
  const double Kb = Ks * std::pow(1.0 - phi, 1.0 + 2.0 / (1.0 - phi));  // Krief dry frame
  const double alpha = 1.0 - Kb / Ks;
  // Worked: 1 / (0.34205/37e9 + 0.2/2.25e9) = 1 / 9.813e-11 ≈ 10.19 GPa. K_undrained ≈ 16.94 +
  // 0.2938 × 10.19 ≈ 19.94 GPa.
  const double M = 1.0 / ((alpha - phi) / Ks + phi / Kf);
  const double K_undrained = Kb + alpha * alpha * M;
  // Gassmann's equation in its usual form gives the same undrained modulus.
  const double gassmann = Kb + (1.0 - Kb / Ks) * (1.0 - Kb / Ks) / (phi / Kf + (1.0 - phi) / Ks - Kb / (Ks * Ks));
  // Checks the two reference formulas against each other before anything is compared with the
  // code, so a mismatch here points at the test's own arithmetic.
  ASSERT_TRUE(rel_near(K_undrained, gassmann, 1e-12));

  const auto f = volume_fractions(1, s.layers, 1, phi);
  const auto c = cell_moduli(1, s.layers, 1, phi, f, kOmegaShaley);
  EXPECT_TRUE(rel_near(c.Kav, M, 1e-7));
  EXPECT_TRUE(rel_near(c.H1, K_undrained, 1e-7));
  EXPECT_TRUE(rel_near(c.B1, alpha * M, 1e-7));
}

// ---------------------------------------------------------------------------
// First-cell trace of each program.

std::vector<Expect> stars() { return {L("************************** "), L("************************** ")}; }

// Sixteen lines for a permafrost cell. The fraction record sits at indices 9 to 14, which
// FractionRecordInG10_5 reads by position.
std::vector<Expect> permafrost_fraction_lines() {
  std::vector<Expect> t{L("ice content s3_prima="), L("j,k, water saturation  Sw =")};
  append(t, stars());
  append(t, {L("for j, k  = "), L("  control (must be = 1) =  "), E()});
  append(t, stars());
  append(t, {F("porosity (water proportion)  ="), E(), F("bulk solid 1 fraction phi1 en e_mod   ="),
             F("bulk solid 3 fraction phi3   ="), F("solid 1 matrix fraction s1 en e_mod  ="),
             F("solid 3 matrix fraction s3   ="), E(), E()});
  append(t, stars());
  return t;
}
// The shaley-sand fraction lines, each a list-directed label. first_cell_trace adds them only when
// the profile's shaley_fraction_lines flag is set.
std::vector<Expect> shaley_fraction_lines() {
  return {L("here in e-modulos key_model.eq.1"), L("phi(j,k)  "), L("phi1"), L("phi3"), L("control"), L("s1"),
          L("s3")};
}
std::vector<Expect> krief_lines(bool moduli) {
  // With krief_moduli_lines off, only the formatted header remains, without the surrounding blank
  // lines and the two modulus lines.
  if (!moduli) return {F(" output of  Krief s model  eqs. (A.8)-(A.9)")};
  return {E(), F(" output of  Krief s model  eqs. (A.8)-(A.9)"), L("K_s1m, mu_s1m (GPa)="),
          L("K_s3m, mu_s3m (GPa)="), E()};
}
std::vector<Expect> consolidation_lines() {
  return {L(" coef. consolidacion (A.1) y (A.3)"), L("c1 = "), L(" "), L("g1 = ")};
}
std::vector<Expect> moduli_lines() {
  return {E(), L("Moduli  as in eqs. (A.2),(A.5),(A.6),(A.7)"), E(), L("used in contitutive eqs. (4.6)--(4.8)"), E(),
          L("alfa1,alfa3 ="), E(), E(), L("Kav(GPa)    = "), L("K1(GPa)     = "), L("K2(GPa)     = "),
          L("K3(GPa)     = "), L("C12(GPa)    = "), L("C13(GPa)    = "), L("C23(GPa)    = "), E(), E(),
          L(" rigidity modulus mu1,mu3,mu13,muav eqs.  (A.1)"), L("xmuav(GPa)  = "), E(), L("mu1(GPa)    = "),
          L("mu3(GPa)    = "), L("mu13(GPA)   = "), E(), E(), L("  Gassmann moduli  eqs. (A.7)"), E(),
          L("KG1(GPa)    = "), L("KG3(GPa)    = "), L("KG(GPa)     = ")};
}
std::vector<Expect> final_lines() {
  return {L(" element j,k = "), E(), E(), L("Modulos elasticos notacion Tolvek et al. JASA 04"), L("(en Pa)"), E(),
          L("H1=K_{G1}(GPa)     = "), L("H3=K_{G3}(GPa)     = "), L("B1(GPa)            = "),
          L("B2(GPa)            = "), L("B3(GPa)            = "), L("M=k_av(Pa)        = "),
          L("xlambda1(GPa) (2D) = "), L("xlambda3(GPa) (2D) = "), L("d3(GPa) (2D)       = "),
          L("xlambda1(GPa) (3D) = "), L("xlambda3(GPa) (3D) = "), L("d3(GPa) (3D)       = "),
          L("mu1(GPa)           = "), L("mu3(GPa)           = "), L("mu13(GPA)          = "), E()};
}

// Builds the blocks in trace order. The fraction block depends on the model; the Krief and
// consolidation blocks are optional per profile; the moduli and final blocks always close the
// trace. expect_trace requires the exact line count, so every flag must match the profile.
std::vector<Expect> first_cell_trace(int key_model, const rockphysics::EModulusTrace& v) {
  std::vector<Expect> t;
  if (key_model == 0) append(t, permafrost_fraction_lines());
  if (key_model == 1 && v.shaley_fraction_lines) append(t, shaley_fraction_lines());
  if (key_model == 1) append(t, krief_lines(v.krief_moduli_lines));
  if (v.consolidation_lines) append(t, consolidation_lines());
  append(t, moduli_lines());
  append(t, final_lines());
  return t;
}

TEST(EModulusTrace, FirstCellTraceOfEachProgramAndModel) {
  struct Case {
    const char* program;
    rockphysics::EModulusTrace variant;
  };
  const Case programs[] = {
      {"comptest", kComptestElastic}, {"comptest_mass", kComptestMassElastic}, {"sheartest", kSheartestElastic}};
  for (const Case& p : programs) {
    for (int key_model : {0, 1}) {
      SCOPED_TRACE(std::string(p.program) + (key_model == 0 ? ", permafrost" : ", shaley sand"));
      // A 2 x 2 sample: only cell (1,1) writes a trace.
      Sample s = key_model == 0 ? permafrost_sample(2, 2) : shaley_sample(2, 2);
      std::ostringstream out;
      // With a 2 x 2 grid, any trace from cells after (1,1) adds lines, and the exact line count
      // of expect_trace then fails.
      ASSERT_EQ(run(s, key_model == 0 ? kOmegaPermafrost : kOmegaShaley, p.variant, out), 0);
      expect_trace(out.str(), first_cell_trace(key_model, p.variant));
    }
  }
}

// Indices follow permafrost_fraction_lines: 0 and 1 are the ice and saturation lines, 2–3 stars,
// 4–6 the cell and control lines with a blank, 7–8 stars, and 9 the porosity record.
TEST(EModulusTrace, FractionRecordInG10_5) {
  Sample s = permafrost_sample();
  std::ostringstream out;
  ASSERT_EQ(run(s, kOmegaPermafrost, kComptestMassElastic, out), 0);
  const auto lines = lines_of(out.str());
  ASSERT_GT(lines.size(), 15u);
  // phi 0.1, phi1 0.7, phi3 0.2, s1 7/9, s3 2/9 (layout as gfortran writes g10.5).
  EXPECT_EQ(lines[9], "porosity (water proportion)  =.10000    ");
  // The record is written in two parts, so a blank line separates the porosity from phi1.
  EXPECT_EQ(lines[10], "");
  EXPECT_EQ(lines[11], "bulk solid 1 fraction phi1 en e_mod   =.70000    ");
  EXPECT_EQ(lines[12], "bulk solid 3 fraction phi3   =.20000    ");
  EXPECT_EQ(lines[13], "solid 1 matrix fraction s1 en e_mod  =.77778    ");
  EXPECT_EQ(lines[14], "solid 3 matrix fraction s3   =.22222    ");
}

// ---------------------------------------------------------------------------
// Stops: code, where the trace ends, and what the arrays hold.

TEST(EModulusStops, EachCheckAtTheFirstCell) {
  struct Case {
    const char* what;
    Sample sample;
    int code;
    std::vector<Expect> trace;  // whole expected trace
    bool stored;                // cell (1,1) stored before the stop
  };
  // Takes the Sample by value, applies the change to its layer table and returns the copy, so each
  // case in the table below gets its own modified sample.
  auto with = [](Sample s, auto change) {
    change(s.layers);
    return s;
  };
  const auto full_shaley = first_cell_trace(1, kComptestElastic);
  // Appends to a copy, so full_shaley stays unchanged for the other cases.
  auto plus = [](std::vector<Expect> t, const std::vector<Expect>& more) {
    append(t, more);
    return t;
  };
  // The final block comes after the warning of a negative lambda1.
  std::vector<Expect> neg_lambda1 = first_cell_trace(1, kComptestElastic);
  // The warning goes in just before the final block. A second copy is appended after that block,
  // so the expected trace holds the warning line twice.
  neg_lambda1.insert(neg_lambda1.end() - static_cast<long>(final_lines().size()), L(" neg. lambda1 j,k   "));
  neg_lambda1.push_back(L(" neg. lambda1 j,k   "));

  // The stored flag records whether cell (1,1) was written before the stop. Only the two
  // strain-energy checks come after storing.
  Case cases[] = {
      {"no ice in a permafrost cell", with(permafrost_sample(), [](auto& l) { l.phi_a_m(1) = 0.10; }), 45678, {},
       false},
      {"fractions do not add up to one", with(shaley_sample(), [](auto& l) { l.s3(1) = 100.3; }), 555,
       shaley_fraction_lines(), false},
      {"negative lambda1", with(shaley_sample(), [](auto& l) { l.xmu_s1(1) = 400e9; }), 12345, neg_lambda1, false},
      {"negative lambda3", with(shaley_sample(), [](auto& l) { l.xmu_s3(1) = 400e9; }), 12346, full_shaley, false},
      {"dilatational energy not positive",
       with(shaley_sample(), [](auto& l) { l.xmu_s3(1) = -70e9; l.eta(1) = 0.0; }), 45687,
       plus(full_shaley, {L(" strain energy not positive definite ")}), true},
      {"shear energy not positive", with(shaley_sample(), [](auto& l) { l.xmu_s3(1) = -1e6; l.eta(1) = 0.0; }),
       45688, plus(full_shaley, {L(" strain energy not positive definite")}), true},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ostringstream out;
    EXPECT_EQ(run(c.sample, kOmegaShaley, kComptestElastic, out), c.code);
    expect_trace(out.str(), c.trace);
    // The message lines are written in full, without anything after them.
    const auto lines = lines_of(out.str());
    // The two strain-energy messages differ only by a trailing space, so the code picks which
    // exact line must end the output.
    if (c.code == 45687) {
      EXPECT_EQ(lines.back(), support::list_directed({" strain energy not positive definite "}));
    }
    if (c.code == 45688) {
      EXPECT_EQ(lines.back(), support::list_directed({" strain energy not positive definite"}));
    }
    const Nine got = stored(c.sample.elastic, 1, 1);
    // xme_m and xne3_m serve as markers. The arrays start at zero (see EmptyGridDoesNothing), so a
    // nonzero value means the cell was written.
    EXPECT_EQ(got.xme_m != 0.0, c.stored);
    EXPECT_EQ(got.xne3_m != 0.0, c.stored);
  }
}

TEST(EModulusStops, NegativeLambda1LineGivesValueInPascals) {
  Sample s = shaley_sample();
  s.layers.xmu_s1(1) = 400e9;
  std::ostringstream out;
  ASSERT_EQ(run(s, kOmegaShaley, kComptestElastic, out), 12345);
  const auto lines = lines_of(out.str());
  EXPECT_EQ(lines.back().rfind(support::list_directed({" neg. lambda1 j,k   ", 1, 1}), 0), 0u) << lines.back();
  // The line holds j, k and lambda1, so index 2 is the value. With xmu_s1 = 400 GPa it is about
  // -82.8 GPa, printed in pascals rather than GPa.
  EXPECT_TRUE(rel_near(values_after(out.str(), " neg. lambda1 j,k   ").at(2), -82786348730.5428, 1e-12));
}

// Cells are visited j outer, k inner: after (1,1) comes (1,2), and a stop
// there leaves (2,1) unvisited. Cell (1,1) is stored and traced in full.
TEST(EModulusStops, StopAtLaterCellKeepsEarlierCells) {
  Layer no_ice = permafrost_layer();
  no_ice.phi_a_m = 0.10;  // equal to the water proportion
  Sample s(0, 2, 2, 0.10, permafrost_layer(), no_ice);
  // The cells are visited in the order (1,1), (1,2), (2,1), (2,2); only (1,2) uses the ice-free
  // material.
  s.matnum(1, 2) = 2;
  // Cell (2,1) is a valid permafrost cell, so its zero below shows it was never visited, not that
  // it failed.
  s.matnum(2, 1) = 1;
  std::ostringstream out;
  EXPECT_EQ(run(s, kOmegaPermafrost, kComptestElastic, out), 45678);
  expect_trace(out.str(), first_cell_trace(0, kComptestElastic));
  EXPECT_TRUE(rel_near(s.elastic.xlamce1_m(1, 1), 1318952240.1339417, 1e-12));
  EXPECT_EQ(s.elastic.xlamce1_m(1, 2), 0.0);
  EXPECT_EQ(s.elastic.xlamce1_m(2, 1), 0.0);
}

TEST(EModulusStops, NegativeLambda1ElsewhereOnlyWarns) {
  Layer soft = shaley_layer();
  soft.xmu_s1 = 400e9;
  // The too-rigid material sits in cell (1,2), not the first cell. There the negative lambda1 is
  // written and stored, and the run still returns 0.
  Sample s(1, 1, 2, 0.20, shaley_layer(), soft);
  s.matnum(1, 2) = 2;
  std::ostringstream out;
  ASSERT_EQ(run(s, kOmegaShaley, kComptestElastic, out), 0);
  auto expected = first_cell_trace(1, kComptestElastic);
  expected.push_back(L(" neg. lambda1 j,k   "));
  expect_trace(out.str(), expected);
  const auto v = values_after(out.str(), " neg. lambda1 j,k   ");
  ASSERT_EQ(v.size(), 3u);
  // The warning carries the cell indices as reals: 1 and 2 for (1,2).
  EXPECT_EQ(v[0], 1.0);
  EXPECT_EQ(v[1], 2.0);
  EXPECT_TRUE(rel_near(s.elastic.xlamce1_m(1, 2), -82786348730.5428, 1e-12));
  EXPECT_TRUE(rel_near(v[2], -82786348730.5428, 1e-12));
}

TEST(EModulusStops, UndefinedCoefficientNamesCell) {
  // A permafrost cell without water: B1 and B2 divide zero by zero.
  Sample s = permafrost_sample(1, 3);
  // phi 0 at the last cell of a 1 x 3 grid. Cells (1,1) and (1,2) are finished with normal values
  // before the failure.
  s.phi(1, 3) = 0.0;
  std::ostringstream out;
  try {
    e_modulus(s.run, s.layers, s.matnum, s.phi, kOmegaPermafrost, kComptestElastic, out, s.elastic);
    // Reached only when e_modulus returns without throwing. A support::Stop would also escape this
    // test uncaught.
    FAIL() << "no failure";
  } catch (const support::Failure& f) {
    // The message names the first non-finite coefficient, b1e_m, together with the cell and its
    // material number.
    EXPECT_EQ(f.status, support::kStatusUndefinedCoef);
    EXPECT_STREQ(f.what(),
                 "coefficient b1e_m of cell (j=1, k=3) is not a finite number (nan): check porosity, volume "
                 "fractions and moduli of material 1");
  }
  EXPECT_TRUE(rel_near(s.elastic.b1e_m(1, 2), 5479725387.4084826, 1e-12));
  EXPECT_TRUE(std::isnan(s.elastic.b1e_m(1, 3)));
}

TEST(EModulus, EmptyGridDoesNothing) {
  Sample s = permafrost_sample(1, 1);
  // With nx = 0 no cell is visited: nothing is written to the stream and the preallocated 1 x 1
  // arrays keep their zeros.
  s.run.nx = 0;
  std::ostringstream out;
  EXPECT_EQ(run(s, kOmegaPermafrost, kComptestElastic, out), 0);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(s.elastic.xme_m(1, 1), 0.0);
}

}  // namespace
