#include "experiment/solver_outcome.hpp"

#include <iostream>
#include <string>

#include "support/fortran_format.hpp"
#include "support/stop.hpp"

namespace driver {

using support::list_line;

// What a failed factorization usually means, in plain words on the error
// stream (the trace keeps its "FLAG=" line only): the system is singular
// because a coefficient of the data file switches a coupling off. Every
// cell takes the properties of layer 1, so those are the values named.
void explain_singular(const Profile& profile, const input::DataFile& file, long long flag) {
  const input::LayerTable& t = file.layers;
  std::string text = profile.name + ": the sparse solver could not factorize the system (FLAG = " +
                     std::to_string(flag) +
                     " in the trace): the system is singular, some unknowns are not determined by the equations.\n"
                     "  Usually a coefficient of the data file switches a coupling off; check in layer 1 (the material "
                     "of every cell):\n"
                     "  - eta > 0: without viscous coupling (eta = 0) the fluid flux is not determined;\n"
                     "  - coef_b13: with coef_b13 = 0 and no other friction the two solids slide freely on each "
                     "other;\n"
                     "  - the moduli and densities: a zero or tiny value (a number written without a decimal point "
                     "reads with implied decimals) leaves a phase without stiffness.\n";
  if (file.run.nlayers >= 1) {
    if (t.eta(1) == 0.0) text += "  Here eta(1) = 0.\n";
    if (t.coef_b13(1) == 0.0) text += "  Here coef_b13(1) = 0.\n";
  }
  std::cerr << text;
}

// Ends the run on a failed solver step: the "FLAG=" line and stop 9 for the
// ordering and analysis, the "ESP=" and "FLAG=" lines and stop 99 for the
// factorization and solution (with a word on the error stream of what that
// usually means).
void check_solver(const solver::Outcome& r, std::ostream& out, const std::function<void(long long)>& explain) {
  if (r.status != solver::Outcome::Status::Ok && r.out_of_memory) {
    throw support::Failure(support::kStatusNoMemory,
                           "not enough memory: the sparse solver could not allocate its work space for this grid");
  }
  if (r.status == solver::Outcome::Status::OrderingFailed) {
    list_line(out, {"FLAG=", static_cast<int>(r.flag)});
    throw support::Stop{9};
  }
  if (r.status == solver::Outcome::Status::FactorizationFailed) {
    list_line(out, {"ESP=", static_cast<int>(r.storage)});
    list_line(out, {"FLAG=", static_cast<int>(r.flag)});
    if (explain) explain(r.flag);
    throw support::Stop{99};
  }
}

solver::Outcome noted(solver::Outcome outcome) {
  for (const std::string& note : outcome.notes) std::cerr << note << '\n';
  return outcome;
}

}  // namespace driver
