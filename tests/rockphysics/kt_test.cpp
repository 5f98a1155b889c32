// Kuster-Toksoz moduli of a host with spherical inclusions.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "rockphysics/e_modulus.hpp"

namespace {

using rockphysics::kt;

struct Phases {
  double K_h, mu_h, K_i, mu_i;
};

// Rock grains with air, ice with air, clay with stiff grains: the end members
// of the concentration are the host (c = 0) and the inclusion (c = 1).
const Phases kPhases[] = {
    {38e9, 44e9, 1.4e5, 1e3},
    {8.6e9, 3.7e9, 1.4e5, 1e3},
    {21e9, 7e9, 37e9, 44e9},
};

TEST(Kt, NoInclusionsGivesHost) {
  for (const Phases& p : kPhases) {
    const auto r = kt(p.K_h, p.mu_h, p.K_i, p.mu_i, 0.0);
    EXPECT_DOUBLE_EQ(r.K_kt, p.K_h);
    EXPECT_DOUBLE_EQ(r.mu_kt, p.mu_h);
  }
}

TEST(Kt, FullConcentrationGivesInclusion) {
  for (const Phases& p : kPhases) {
    const auto r = kt(p.K_h, p.mu_h, p.K_i, p.mu_i, 1.0);
    EXPECT_TRUE(rp_test::rel_near(r.K_kt, p.K_i, 1e-9));
    EXPECT_TRUE(rp_test::rel_near(r.mu_kt, p.mu_i, 1e-9));
  }
}

TEST(Kt, HandComputedIntermediateConcentration) {
  // Grains (38, 44 GPa) with 30 % air; values worked out independently.
  const auto r = kt(38e9, 44e9, 1.4e5, 1e3, 0.3);
  EXPECT_TRUE(rp_test::rel_near(r.K_kt, 22272201731.554192, 1e-12));
  EXPECT_TRUE(rp_test::rel_near(r.mu_kt, 23213727937.665249, 1e-12));
  // Soft inclusions soften the host, never stiffen it.
  EXPECT_LT(r.K_kt, 38e9);
  EXPECT_LT(r.mu_kt, 44e9);
}

}  // namespace
