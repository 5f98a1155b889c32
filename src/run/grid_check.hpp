#pragma once
// What a run's memory allows: the grid check before anything large is
// allocated, and how many frequencies of a sweep may be factorized at once.
#include "run/options.hpp"

namespace driver {

// Refuses (status 4) a grid of nx x ny elements whose system cannot be
// indexed with 32-bit integers or whose run would not fit in the memory
// available. A sweep keeps the pattern and a system beside the factors.
void check_grid_fits(int nx, int ny, bool sweep);

// Refuses (status 4) a sweep whose frequencies each hold `factorizations` > 1
// factorizations at once (the stiffness tests: two) when the memory does not
// hold them; `what` names them in the message.
void check_memory_for_factorizations(int nx, int ny, int factorizations, const char* what);

// How many frequencies of a sweep to factorize at once, each holding
// `factorizations` factorizations of `elements` elements (the ladder of
// --converge holds its levels: 4/3 of its finest): two when both cores and
// the memory of two are there; --in-flight N, capped by the memory the run
// may take (as in the grid check).
int frequencies_in_flight(const RunOptions& options, int cycles, long long elements, double factorizations);

}  // namespace driver
