#pragma once
// A negative 1000/Q is energy created, not dissipated: a reading that is not
// the work of the test's own load need not be passive, and then its 1000/Q
// says nothing of the attenuation of the medium. The warning is given once
// per run, on the error stream, naming the stiffness modulus that measures
// the medium instead.
#include <ostream>
#include <string>
#include <vector>

#include "experiment/effective_modulus.hpp"
#include "experiment/profile.hpp"

namespace driver {

class PassivityWarning {
 public:
  explicit PassivityWarning(const Profile& profile) : profile_(profile) {}
  // The readings of a cycle at frec (Hz).
  void check(double frec, const CycleSummary& s, std::ostream& err);
  // A row of the results table (a cycle a resumed run keeps).
  void check_row(const std::vector<double>& row, std::ostream& err);

 private:
  void warn(const char* reading, double frec, double qinv, std::ostream& err);
  const Profile& profile_;
  bool warned_ = false;
};

}  // namespace driver
