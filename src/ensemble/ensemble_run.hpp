#pragma once
// An ensemble of random samples (--realizations N): N fractal water-proportion
// fields of the generator of fractal_porosity, seeds S, S+1, ..., each run by
// the program itself as a run of its own in a subfolder of the output folder
// (realization_001, ...), two at a time on two cores; then per frequency the
// mean, standard deviation, minimum and maximum of the program's main
// measure over the realizations, in the ensemble table.
#include <ostream>

#include "run/program_main.hpp"

namespace ensemble {

// The ensemble of the program `call` describes, in the output folder (the
// working folder by now); its trace on `out`. Returns the program's normal
// stop code when every realization ended normally and the table is whole.
// Throws support::Failure: status 2 for a refused data file (a layered one
// included) or field option; a realization that failed makes the run end
// with its status (its stop code) after the others, the table of those that
// ended normally left as NAME.part.
int run_ensemble(const driver::EnsembleCall& call, std::ostream& out);

}  // namespace ensemble
