// The volume-fraction rule shared by the elastic and the mass/friction stages.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "rockphysics/volume_fractions.hpp"
#include "support/stop.hpp"

namespace {

using rockphysics::check_fraction_sum;
using rockphysics::volume_fractions;
using rp_test::Sample;

// Runs the fraction rule on layer 1 at porosity phi, then the sum check, and returns the code of
// the first support::Stop either one throws, or 0 when neither stops.
int stop_code(const Sample& s, double phi) {
  try {
    check_fraction_sum(volume_fractions(s.run.key_model, s.layers, 1, phi));
  } catch (const support::Stop& st) {
    return st.code;
  }
  return 0;
}

TEST(VolumeFractions, PermafrostSplitsPoreSpaceBetweenWaterAndIce) {
  const Sample s = rp_test::permafrost_sample();  // phi_a_m 0.30
  // With phi_a_m 0.30 and water 0.10, the ice is 0.30 - 0.10 = 0.2 and the matrix is 0.7, so s1
  // and s3 split 0.9 between them; the pores hold 0.2/0.3 ice and 0.1/0.3 water.
  const auto f = volume_fractions(0, s.layers, 1, 0.10);
  EXPECT_NEAR(f.phi1, 0.7, 1e-15);
  EXPECT_NEAR(f.phi3, 0.2, 1e-15);
  EXPECT_NEAR(f.s3, 0.2 / 0.9, 1e-15);
  EXPECT_NEAR(f.s1, 0.7 / 0.9, 1e-15);
  EXPECT_NEAR(f.s3_prima, 2.0 / 3.0, 1e-15);  // two thirds of the pores hold ice
  EXPECT_NEAR(f.Sw, 1.0 / 3.0, 1e-15);
  EXPECT_NEAR(f.control, 1.0, 1e-15);
}

TEST(VolumeFractions, ShaleySandSplitsMatrixByShaleProportion) {
  const Sample s = rp_test::shaley_sample();  // s3 0.20
  // The matrix of 1 - 0.20 = 0.8 splits by the shale proportion 0.20, giving phi3 = 0.16 and phi1
  // = 0.64.
  const auto f = volume_fractions(1, s.layers, 1, 0.20);
  EXPECT_NEAR(f.phi1, 0.64, 1e-15);
  EXPECT_NEAR(f.phi3, 0.16, 1e-15);
  EXPECT_DOUBLE_EQ(f.s1, 0.8);
  EXPECT_DOUBLE_EQ(f.s3, 0.2);
  EXPECT_DOUBLE_EQ(f.control, 1.0);
}

TEST(VolumeFractions, StopsOnIceOutsideUnitIntervalOrBrokenSum) {
  struct Case {
    const char* what;
    int key_model;
    double phi;
    double s3;
    int code;
  };
  // The ice cases show that an ice share of exactly zero stops with 45678, while 0.2999 passes.
  const Case cases[] = {
      {"no ice: water fills the pores", 0, 0.30, 0.0, 45678},
      {"more water than pore space", 0, 0.35, 0.0, 45678},
      {"ice fraction above one", 0, -0.75, 0.0, 45678},
      {"ice fraction just inside", 0, 0.2999, 0.0, 0},
      {"shaley sand has no ice test", 1, 0.20, 1.5, 0},
      {"fractions far from a partition of unity", 1, 0.20, 100.3, 555},
      // Large, inconsistent shale proportions: sums off by 1.8e-15 and 8.9e-16.
      {"sum off by just over the tolerance", 1, 0.20, 11.6, 555},
      {"sum off by just under the tolerance", 1, 0.20, 10.3, 0},
  };
  for (const Case& c : cases) {
    Sample s = c.key_model == 0 ? rp_test::permafrost_sample() : rp_test::shaley_sample();
    // Only layer 1's s3 is overwritten, and that is the layer stop_code reads.
    s.layers.s3(1) = c.s3;
    EXPECT_EQ(stop_code(s, c.phi), c.code) << c.what;
  }
}

}  // namespace
