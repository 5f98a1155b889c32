#include "experiment/passivity_warning.hpp"

#include <cstdio>

namespace driver {
namespace {

// Columns of the results table (from 0): the frequency, then 1000/Q of the
// shear modulus, or of p33 from deltavol1 (the compressibility test's main
// measure, the work of its load).
constexpr std::size_t kFrecColumn = 0;
constexpr std::size_t kMainInverseQColumn = 5;

}  // namespace

// The reading each test checks: the shear test's modulus (from the tangent
// of the shear angle, which is not the work of its stresses), and the
// compressibility test's main measure, deltavol1. The solid-3 reading
// deltavol3 and the weighted deltavol are boundary-layer readings that are
// negative on ordinary samples (README, "Is my grid fine enough?"): a
// warning on them would be given on every run and mean nothing.
void PassivityWarning::check(double frec, const CycleSummary& s, std::ostream& err) {
  if (profile_.modulus_trace == ModulusTrace::Shear) {
    warn("the shear modulus", frec, s.shear.qinv_fe, err);
  } else {
    warn("p33 from deltavol1", frec, s.deltavol1.qinv_fe, err);
  }
}

void PassivityWarning::check_row(const std::vector<double>& row, std::ostream& err) {
  if (row.size() <= kMainInverseQColumn) return;
  warn(profile_.modulus_trace == ModulusTrace::Shear ? "the shear modulus" : "p33 from deltavol1", row[kFrecColumn],
       row[kMainInverseQColumn], err);
}

void PassivityWarning::warn(const char* reading, double frec, double qinv, std::ostream& err) {
  if (warned_ || !(qinv < 0.0)) return;
  warned_ = true;
  const bool shear = profile_.modulus_trace == ModulusTrace::Shear;
  const char* why = shear ? "the tangent of the shear angle is not the work-conjugate of the applied stresses and "
                            "need not be passive"
                    : profile_.element.inertia
                        ? "with the mass terms the reading holds the sample's own resonances, not only its losses"
                        : "the area change of solid 1 is the work of the load, passive when the friction of every "
                          "cell is (see the warnings of the cells' checks)";
  char text[800];
  std::snprintf(text, sizeof text,
                "%s: warning: 1000/Q of %s is negative (%.3g at %.6g Hz, the first such frequency): the reading is "
                "not passive here, and its 1000/Q is not an attenuation of the rock (%s); the %s modulus of the "
                "medium is %s of stiffness (README, \"Which modulus?\")\n",
                profile_.name.c_str(), reading, qinv, frec, why, shear ? "shear" : "plane-wave",
                shear ? "C55" : "C33");
  err << text;
}

}  // namespace driver
