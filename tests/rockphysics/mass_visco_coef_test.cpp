// Mass and friction coefficients: hand-computed cells of both rock models, the
// rigid-motion density identity, the differences between the programs, the
// first-cell traces, the stops and the undefined-coefficient failure.
#include "rockphysics/mass_visco_coef.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "fixtures.hpp"
#include "rockphysics/cell_mass_visco.hpp"
#include "support/stop.hpp"

namespace {

using namespace rp_test;
using rockphysics::mass_visco_coef;
using rockphysics::MassViscoVariant;
using rockphysics::VolumeFractions;

// The nine inertial coefficients in the order stored() fills them. The hand-computed test reads
// them as consecutive doubles from p11, so that order must match its tables.
struct Nine {
  double p11, p12, p13, p22, p23, p33, b11, b12, b22;
};
// Reads the six mass and three friction coefficients of cell (j,k).
Nine stored(const rockphysics::InertialCoefficients& c, int j, int k) {
  return {c.p11_e(j, k), c.p12_e(j, k), c.p13_e(j, k), c.p22_e(j, k), c.p23_e(j, k),
          c.p33_e(j, k), c.b11(j, k),   c.b12(j, k),   c.b22(j, k)};
}

// Runs mass_visco_coef; returns the stop code (0 on a normal return).
int run(Sample& s, const MassViscoVariant& v, std::ostream& out, VolumeFractions* last = nullptr) {
  // The returned VolumeFractions are copied out only when the caller asks for them and the call
  // returns normally; on a stop *last is left as it was.
  try {
    const VolumeFractions f = mass_visco_coef(s.run, s.layers, s.matnum, s.phi, v, out, s.inertial);
    if (last) *last = f;
  } catch (const support::Stop& st) {
    // Only support::Stop is turned into a code; support::Failure passes through to the tests that
    // catch it themselves.
    return st.code;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Hand-computed cells (values worked out independently in double precision).

TEST(MassViscoCoef, HandComputedCellOfEachModel) {
  struct Case {
    const char* what;
    Sample sample;
    Nine expected;
  };
  // The permafrost case sums to its average density: 2079.69 - 2 × 146.91 + 353.13 ≈ 2139 kg/m^3 =
  // 2650 × 0.7 + 1000 × 0.1 + 920 × 0.2.
  Case cases[] = {
      {"permafrost, phi 0.10 of 0.30", permafrost_sample(),
       {2079.6877572016456, 1942.1759259259259, -146.90997942386829, 67570.833333333314, -942.17592592592587,
        353.13220164609049, 16723506172.839493, -212342222222.22205, 2792599999999.9971}},
      {"shaley sand, phi 0.20, 20 % clay", shaley_sample(),
       {2686.6366984126994, 977.57460317460323, -830.63669841269871, 23132.063492063491, 22.425396825396792,
        1283.4366984126989, 33218336000.000015, -206841600000.00006, 1308960000000.0002}},
  };
  for (Case& c : cases) {
    std::ostringstream out;
    VolumeFractions last;
    ASSERT_EQ(run(c.sample, kComptestInertial, out, &last), 0) << c.what;
    const Nine got = stored(c.sample.inertial, 1, 1);
    const double* g = &got.p11;
    const double* e = &c.expected.p11;
    // The relative tolerance of 1e-12 covers the friction terms of order 1e12 as well as the
    // densities of order 1e3.
    for (int i = 0; i < 9; ++i) EXPECT_TRUE(rel_near(g[i], e[i], 1e-12)) << c.what << ", coefficient " << i;
  }
}

// When all three phases move together the kinetic energy is that of the
// average density: p11 + 2 p13 + p33 = ro1 phi1 + ro2 phi + ro3 phi3, whatever
// the coupling factors are.
TEST(MassViscoCoef, RigidMotionCarriesAverageDensity) {
  for (int key_model : {0, 1}) {
    for (double phi : {0.02, 0.10, 0.25}) {
      Sample s = key_model == 0 ? permafrost_sample() : shaley_sample();
      // A pore limit of 0.30 stays above every tested phi, so the permafrost cells keep some ice
      // and do not stop with 45678. The shaley layer takes the same value.
      s.layers.phi_a_m(1) = 0.30;
      s.phi(1, 1) = phi;
      std::ostringstream out;
      ASSERT_EQ(run(s, kComptestMassInertial, out), 0);
      const auto f = rockphysics::volume_fractions(key_model, s.layers, 1, phi);
      // The fractions come from the same volume_fractions function, so the identity checks how the
      // coefficients are combined, not how the fractions are derived.
      const double rho = s.layers.ro1(1) * f.phi1 + s.layers.ro2(1) * phi + s.layers.ro3(1) * f.phi3;
      const Nine c = stored(s.inertial, 1, 1);
      EXPECT_TRUE(rel_near(c.p11 + 2.0 * c.p13 + c.p33, rho, 1e-12)) << key_model << " " << phi;
    }
  }
}

TEST(MassViscoCoef, PermafrostSolidsHaveNoKineticCoupling) {
  const Sample s = permafrost_sample();
  const auto f = rockphysics::volume_fractions(0, s.layers, 1, 0.10);
  // Worked mixture densities: ro = (184 + 100) / 0.3 ≈ 946.67 and ro_prim = (2650 × 0.7 + 1000 ×
  // 0.1) / 0.8 = 1955 / 0.8 = 2443.75. The trace prints both.
  const auto c = rockphysics::cell_mass_visco(0, s.layers, 1, 0.10, f, {false, true});
  EXPECT_EQ(c.a31, 1.0);
  EXPECT_EQ(c.a13, 1.0);
  // Mixture densities: ice with water, grains with water.
  EXPECT_TRUE(rel_near(c.ro, (920.0 * 0.2 + 1000.0 * 0.1) / 0.3, 1e-14));
  EXPECT_TRUE(rel_near(c.ro_prim, 2443.75, 1e-14));
}

// comptest and comptest_mass add the solid-solid friction b13 once more to
// b11; sheartest does not. The other coefficients are the same.
TEST(MassViscoCoef, B11DiffersByB13BetweenPrograms) {
  Sample comp = permafrost_sample(), shear = permafrost_sample();
  // Both runs write into the same stream; only the stored coefficients are compared, not the
  // traces.
  std::ostringstream out;
  ASSERT_EQ(run(comp, kComptestInertial, out), 0);
  ASSERT_EQ(run(shear, kSheartestInertial, out), 0);
  // sheartest: b13 + s1^2 coef_b23 + s3^2 coef_b12.
  EXPECT_TRUE(rel_near(shear.inertial.b11(1, 1), 16673506172.839493, 1e-12));
  EXPECT_NEAR(comp.inertial.b11(1, 1) - shear.inertial.b11(1, 1), 5e7, 1e-4);
  const Nine a = stored(comp.inertial, 1, 1), b = stored(shear.inertial, 1, 1);
  EXPECT_EQ(a.b12, b.b12);
  EXPECT_EQ(a.b22, b.b22);
  EXPECT_EQ(a.p11, b.p11);
  EXPECT_EQ(a.p22, b.p22);
}

// sheartest rounds the grain radii (2e-5 m, 1e-6 m) to single precision and
// squares them there; the drag coefficients move in the eighth digit.
TEST(MassViscoCoef, SinglePrecisionRadiiInSheartest) {
  Sample s = shaley_sample();
  std::ostringstream out;
  ASSERT_EQ(run(s, kSheartestInertial, out), 0);
  // Compared with comptest's 33218336000, b11 is about 9999866 lower: the coef_b13 of 1e7 that
  // sheartest does not add twice, less a shift of about 134 from the rounded radii.
  EXPECT_TRUE(rel_near(s.inertial.b11(1, 1), 33208336133.733158, 1e-12));
  EXPECT_TRUE(rel_near(s.inertial.b12(1, 1), -206841600799.5199, 1e-12));
  EXPECT_TRUE(rel_near(s.inertial.b22(1, 1), 1308960005904.8066, 1e-12));
  // The radii are printed as the rounded floats, so the trace shows single-precision digits.
  EXPECT_EQ(line_with(out.str(), "rs1      "), support::list_directed({"rs1      ", 2e-5f}));
  EXPECT_EQ(line_with(out.str(), "rs3      "), support::list_directed({"rs3      ", 1e-6f}));
}

TEST(MassViscoCoef, ReturnsFractionsOfLastCell) {
  // Each cell gets its own phi, and the result must come from (2,2), the last visited cell.
  Sample s = permafrost_sample(2, 2);
  s.phi(1, 2) = 0.15;
  s.phi(2, 1) = 0.12;
  s.phi(2, 2) = 0.05;
  std::ostringstream out;
  VolumeFractions last;
  ASSERT_EQ(run(s, kComptestInertial, out, &last), 0);
  EXPECT_NEAR(last.phi1, 0.70, 1e-15);
  // Worked with phi 0.05: phi3 = 0.30 - 0.05 = 0.25 and phi1 = 0.70, so s3 = 0.25/0.95 and s1 =
  // 0.70/0.95.
  EXPECT_NEAR(last.phi3, 0.25, 1e-15);
  EXPECT_NEAR(last.s3, 0.25 / 0.95, 1e-15);
  EXPECT_NEAR(last.s1, 0.70 / 0.95, 1e-15);
}

// ---------------------------------------------------------------------------
// First-cell trace of each program.

std::vector<Expect> stars() { return {L("************************** "), L("************************** ")}; }
// Formatted lines, matched by prefix, so their g10.5 values are checked separately in
// RecordsAndItems.
std::vector<Expect> fraction_record() {
  return {F("porosity (water proportion)  ="), E(), F("bulk solid 1 fraction phi1 en mass_visco  ="),
          F("bulk solid 3 fraction phi3   ="), F("solid 1 matrix fraction s1 en mass_visco  ="),
          F("solid 3 matrix fraction s3   =")};
}

// Every optional line follows a flag of the variant's trace settings. For shaley sand, radii_lines
// places the radius lines either before the permeability header or after the friction
// coefficients.
std::vector<Expect> first_cell_trace(int key_model, const MassViscoVariant& v) {
  using V = MassViscoVariant;
  std::vector<Expect> t;
  if (v.trace.entry_line) t.push_back(L("enters  mass_visco_coef  key_model "));
  if (key_model == 0) {
    append(t, {L("ice content s3_prima="), L(" water saturation  Sw=")});
    append(t, stars());
    append(t, {E(), L("  control (must be = 1) =  "), E()});
    append(t, stars());
    append(t, fraction_record());
    append(t, {E(), E()});
    append(t, stars());
  } else if (v.trace.shaley_fractions == V::ShaleyFractions::Record) {
    append(t, fraction_record());
  } else {
    append(t, {L("phi(j,k)  "), L("phi1"), L("phi3"), L("control"), L("s1"), L("s3")});
  }
  append(t, {E(), L(" mass densities for each phase"), E(), F("  ro1(Kgr/m^3)     ="), E(),
             F("  ro2(Kgr/m^3)     ="), E(), F("  ro3(Kgr/m^3)     ="), E(), F("  ro(Kgr/m^3)      ="), E(),
             F("  ro_prim(Kgr/m^3) =")});
  append(t, {L("mass coef."), L("p11(Kgr/m^3) = "), L("p12(Kgr/m^3) = "), L("p13(Kgr/m^3) = "),
             L("p22(Kgr/m^3) = "), L("p23(Kgr/m^3) = "), L("p33(Kgr/m^3) = ")});
  if (v.trace.coef_b13_line) t.push_back(L("coef_b13 "));
  if (key_model == 0) {
    append(t, {E(), L("permeabilities for the permafrost model (m^2)"), L("capa_1=,"), L("capa_3=,"), L("capa=,"),
               L("coef_b12, coef_b23 ")});
  } else {
    if (v.trace.radii_lines == V::RadiiLines::BeforeHeader) {
      append(t, {E(), L("Average Radious solid grains R_s1 (cm)= "), L("Average Radious clay grains R_s3 (cm) = ")});
    }
    append(t, {E(), L(" permeabilities for the shaley-sand model (m^2)"), L("capa_1 = "), L("capa_3 = "),
               L("capa   = ")});
    if (v.trace.split_friction_lines) {
      append(t, {L("coef_b12 "), L("coef_b23 ")});
    } else {
      t.push_back(L("coef_b12, coef_b23 "));
    }
    if (v.trace.radii_lines == V::RadiiLines::AfterCoefficients) append(t, {L("rs1      "), L("rs3      ")});
  }
  append(t, {L("f11      ="), L("f12      ="), L("f22      ="), L("control1 (must be  positive)  =")});
  const std::vector<Expect> block{L("coef_b13  "), L("b11  = "), L("b12  = "), L("b22  = ")};
  t.push_back(L("Coef. de friccion "));
  append(t, block);
  // When the friction block is printed twice, a first control2 line follows the second block. The
  // unconditional push below then adds another, so that trace has two control2 lines.
  if (v.trace.friction_block_twice) {
    t.push_back(L("Coef. de friccion for j,k  "));
    append(t, block);
    t.push_back(L("control2 (must be  positive)  ="));
  }
  t.push_back(L("control2 (must be  positive)  ="));
  if (v.trace.blank_after_control2) t.push_back(E());
  return t;
}

TEST(MassViscoCoefTrace, FirstCellTraceOfEachProgramAndModel) {
  struct Case {
    const char* program;
    MassViscoVariant variant;
  };
  const Case programs[] = {
      {"comptest", kComptestInertial}, {"comptest_mass", kComptestMassInertial}, {"sheartest", kSheartestInertial}};
  for (const Case& p : programs) {
    for (int key_model : {0, 1}) {
      SCOPED_TRACE(std::string(p.program) + (key_model == 0 ? ", permafrost" : ", shaley sand"));
      Sample s = key_model == 0 ? permafrost_sample(2, 2) : shaley_sample(2, 2);
      std::ostringstream out;
      ASSERT_EQ(run(s, p.variant, out), 0);
      expect_trace(out.str(), first_cell_trace(key_model, p.variant));
    }
  }
}

TEST(MassViscoCoefTrace, RecordsAndItems) {
  Sample s = permafrost_sample();
  std::ostringstream out;
  ASSERT_EQ(run(s, kComptestInertial, out), 0);
  const std::string t = out.str();
  const auto lines = lines_of(t);
  // Needs an exact whole-line match, unlike the prefix matching of expect_trace.
  auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
  // Densities in e20.10, fractions in g10.5 (layouts as gfortran writes them).
  EXPECT_TRUE(has("  ro1(Kgr/m^3)     =    0.2650000000E+04"));
  EXPECT_TRUE(has("  ro3(Kgr/m^3)     =    0.9200000000E+03"));
  EXPECT_TRUE(has("  ro(Kgr/m^3)      =    0.9466666667E+03"));
  EXPECT_TRUE(has("  ro_prim(Kgr/m^3) =    0.2443750000E+04"));
  EXPECT_TRUE(has("bulk solid 1 fraction phi1 en mass_visco  =.70000    "));
  EXPECT_TRUE(has("solid 3 matrix fraction s3   =.22222    "));
  EXPECT_EQ(line_with(t, "enters  mass_visco_coef  key_model "),
            support::list_directed({"enters  mass_visco_coef  key_model ", 0}));
  EXPECT_EQ(line_with(t, "Coef. de friccion for j,k  "), support::list_directed({"Coef. de friccion for j,k  ", 1, 1}));
  EXPECT_EQ(values_after(t, "coef_b13 ").at(0), 5e7);
  const auto drag = values_after(t, "coef_b12, coef_b23 ");
  ASSERT_EQ(drag.size(), 2u);
  // The two drag coefficients are read in order from one list-directed line.
  EXPECT_TRUE(rel_near(drag[0], 486000000.0, 1e-12));
  EXPECT_TRUE(rel_near(drag[1], 27440000000.0, 1e-12));
  EXPECT_TRUE(rel_near(values_after(t, "control1 (must be  positive)  =").at(0), 1.4732139999999862e+21, 1e-12));
}

TEST(MassViscoCoef, EmptyGridWritesOnlyEntryLine) {
  Sample s = shaley_sample();
  s.run.nx = 0;
  std::ostringstream out;
  // Starts from nonzero fractions, so the zero phi1 below shows the call returns cleared fractions
  // when no cell is visited.
  VolumeFractions last{1, 1, 1, 1};
  ASSERT_EQ(run(s, kComptestInertial, out, &last), 0);
  // Even on an empty grid the entry line is written, so the comptest profile writes it before the
  // cell loop.
  expect_trace(out.str(), {L("enters  mass_visco_coef  key_model ")});
  EXPECT_EQ(last.phi1, 0.0);
}

// ---------------------------------------------------------------------------
// Stops.

TEST(MassViscoCoefStops, EachCheckAtTheFirstCell) {
  // Truncates the full first-cell trace after the given label (its last
  // occurrence when `last`).
  auto upto = [](std::vector<Expect> t, std::string_view label, bool last) {
    // If the label is not found, at stays -1 and the trace is cut to nothing.
    const std::string p = L(label).prefix;
    long at = -1;
    for (long i = 0; i < static_cast<long>(t.size()); ++i) {
      if (t[static_cast<std::size_t>(i)].prefix == p) {
        at = i;
        if (!last) break;
      }
    }
    // Keeps everything up to and including the matched line, since the stop comes right after that
    // line.
    t.resize(static_cast<std::size_t>(at + 1));
    return t;
  };
  struct Case {
    const char* what;
    int key_model;
    double phi_a_m, s3, coef_b13, eta;
    MassViscoVariant variant;
    int code;
    std::vector<Expect> trace;
    bool stored;
  };
  // With coef_b13 = -1e9, control1 is already negative. With -3.5e8, only the second determinant,
  // which counts b13 again, turns negative; sheartest counts it once and passes.
  const Case cases[] = {
      {"no ice in a permafrost cell", 0, 0.10, 0.0, 5e7, 1.8e-3, kComptestInertial, 45678,
       {L("enters  mass_visco_coef  key_model ")}, false},
      {"fractions do not add up to one", 1, 0.35, 100.3, 1e7, 1.8e-3, kComptestInertial, 555,
       upto(first_cell_trace(1, kComptestInertial), "s3", false), false},
      {"negative solid-solid friction: control1 < 0", 1, 0.35, 0.20, -1e9, 1.8e-3, kComptestInertial, 99999,
       upto(first_cell_trace(1, kComptestInertial), "control1 (must be  positive)  =", false), true},
      {"b13 added twice makes control2 < 0", 1, 0.35, 0.20, -3.5e8, 1.8e-3, kComptestInertial, 99998,
       upto(first_cell_trace(1, kComptestInertial), "control2 (must be  positive)  =", true), true},
      {"same in comptest_mass", 1, 0.35, 0.20, -3.5e8, 1.8e-3, kComptestMassInertial, 99998,
       upto(first_cell_trace(1, kComptestMassInertial), "control2 (must be  positive)  =", true), true},
      {"b13 counted once: control2 = control1 > 0", 1, 0.35, 0.20, -3.5e8, 1.8e-3, kSheartestInertial, 0,
       first_cell_trace(1, kSheartestInertial), true},
      // No fluid drag: f12 = f22 = 0, both determinants are exactly zero, which passes.
      {"inviscid fluid: zero determinants pass", 1, 0.35, 0.20, 1e7, 0.0, kComptestInertial, 0,
       first_cell_trace(1, kComptestInertial), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sample s = c.key_model == 0 ? permafrost_sample() : shaley_sample();
    s.layers.phi_a_m(1) = c.phi_a_m;
    s.layers.s3(1) = c.s3;
    // Each case overrides the same four layer fields, leaving the rest of the sample at its
    // defaults.
    s.layers.coef_b13(1) = c.coef_b13;
    s.layers.eta(1) = c.eta;
    std::ostringstream out;
    EXPECT_EQ(run(s, c.variant, out), c.code);
    expect_trace(out.str(), c.trace);
    // b11 and p33_e serve as markers; nonzero means the first cell was stored before the stop.
    EXPECT_EQ(s.inertial.b11(1, 1) != 0.0, c.stored);
    EXPECT_EQ(s.inertial.p33_e(1, 1) != 0.0, c.stored);
  }
}

// Negative friction determinants are only checked at cell (1,1).
TEST(MassViscoCoefStops, OtherCellsAreNotChecked) {
  Layer bad = shaley_layer();
  // This coef_b13 stops the run with 99999 at cell (1,1), but here it is used only by cell (1,2).
  bad.coef_b13 = -1e9;
  Sample s(1, 1, 2, 0.20, shaley_layer(), bad);
  s.matnum(1, 2) = 2;
  std::ostringstream out;
  ASSERT_EQ(run(s, kComptestInertial, out), 0);
  // Since b11 = f11 + b13, adding 1e9 recovers f11, and the determinant f11 b22 - b12^2 shows the
  // negative value that went unchecked.
  const double f11 = s.inertial.b11(1, 2) + 1e9;  // b11 = f11 + b13
  EXPECT_LT(f11 * s.inertial.b22(1, 2) - s.inertial.b12(1, 2) * s.inertial.b12(1, 2), 0.0);
}

TEST(MassViscoCoefStops, UndefinedCoefficientNamesCell) {
  // A zero grain radius in the material of cell (2,1): infinite drag.
  Layer no_radius = shaley_layer();
  no_radius.rs1 = 0.0;
  Sample s(1, 2, 2, 0.20, shaley_layer(), no_radius);
  // Only cell (2,1) uses the zero-radius material. (1,1) and (1,2) come first and finish normally;
  // (2,2) is never reached.
  s.matnum(2, 1) = 2;
  std::ostringstream out;
  try {
    mass_visco_coef(s.run, s.layers, s.matnum, s.phi, kComptestInertial, out, s.inertial);
    FAIL() << "no failure";
  } catch (const support::Failure& f) {
    EXPECT_EQ(f.status, support::kStatusUndefinedCoef);
    EXPECT_STREQ(f.what(),
                 "coefficient b11 of cell (j=2, k=1) is not a finite number (inf): check porosity, fractions, "
                 "densities, permeabilities and radii of material 2");
  }
  // Cells (1,1) and (1,2) come before (2,1) and keep their values.
  EXPECT_TRUE(rel_near(s.inertial.b11(1, 2), 33218336000.000015, 1e-12));
  EXPECT_EQ(s.inertial.b11(2, 2), 0.0);
}

TEST(MassViscoCoefStops, ZeroPermeabilityIsUndefined) {
  Sample s = permafrost_sample();
  s.layers.capa_3_0(1) = 0.0;
  std::ostringstream out;
  try {
    // A zero ice permeability in the sheartest variant; the failure must name coef_b23 before any
    // value of it is printed.
    mass_visco_coef(s.run, s.layers, s.matnum, s.phi, kSheartestInertial, out, s.inertial);
    FAIL() << "no failure";
  } catch (const support::Failure& f) {
    EXPECT_EQ(f.status, support::kStatusUndefinedCoef);
    // the friction the zero permeability makes infinite, named before anything is printed
    EXPECT_NE(std::string(f.what()).find("coefficient coef_b23 of cell (j=1, k=1)"), std::string::npos) << f.what();
    // The output stream must not contain an infinite value, which confirms that the check comes
    // before the line carrying the friction coefficients.
    EXPECT_EQ(out.str().find("Infinity"), std::string::npos) << out.str();
  }
}

}  // namespace
