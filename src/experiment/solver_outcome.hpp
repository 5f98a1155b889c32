#pragma once
// The end of a run on a failed solver step, shared by every experiment.
#include <functional>
#include <ostream>

#include "experiment/profile.hpp"
#include "input/data_file.hpp"
#include "solver/sparse_solver.hpp"

namespace driver {

// Ends the run on a failed solver step: "FLAG=" and stop 9 for the analysis,
// "ESP=", "FLAG=" and stop 99 for the factorization and solution.
// `explain`, when given, says on the error stream what a failed
// factorization usually means.
void check_solver(const solver::Outcome& r, std::ostream& out, const std::function<void(long long)>& explain = {});

// What a failed factorization usually means, in plain words on the error
// stream, with the values of the data file that switch a coupling off.
void explain_singular(const Profile& profile, const input::DataFile& file, long long flag);

// The solver's notes of a step (a fallback to another strategy) on the error
// stream; returns the outcome.
solver::Outcome noted(solver::Outcome outcome);

}  // namespace driver
