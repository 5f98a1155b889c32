#pragma once
// The Zener file of a reduced sweep: for each reading of the experiment that
// is the work of its own load or held values, the generalized Zener model
// from the pencil of the reduced model, compressed to a few mechanisms for a
// wave code, with its deviation from the computed curve over the band.
#include <ostream>
#include <string>

#include "experiment/experiment.hpp"
#include "run/plans.hpp"

namespace driver {

void write_zener_file(const Experiment& experiment, const ReducedPlan& plan, double omega_lo, double omega_hi,
                      int mechanisms, const std::string& data_label, std::ostream& file);

}  // namespace driver
