#pragma once
// How far two accepted solutions of the same system may lie apart, from what
// the solver guarantees rather than from the digits one machine happens to
// give.
//
// Every solution the solver returns has a normwise backward error
// ||b - A x|| / (||A|| ||x|| + ||b||) of at most kAcceptedBackwardError: the
// mixed-precision refinement stops there (solver::kRefinementTarget, or
// earlier when no column halves its error any more, and then the rung is
// refused), and the factors without pivoting are refused beyond the same
// bound; the factors with threshold pivoting are backward stable, their
// error a few units of rounding. Two solutions x1, x2 of A x = b with backward
// errors w1, w2 both lie within kappa(A) w of the exact one, so
//
//     ||x1 - x2|| / ||x|| <= kappa(A) (w1 + w2) <= 2 kappa(A) kAcceptedBackwardError.
//
// A modulus read from the solution (edge displacements, reactions, a pressure
// field) is linear in it, and moves by as much relative to its own size
// |M| (not to its real or imaginary part alone).
//
// The tests run small samples (tiny grids of a few hundred unknowns, and the
// shipped 20 x 20 examples): their systems amplify a backward error by a few
// hundred (a 4 x 4 sample at 10 kHz moves its moduli by 2e-12 between a
// solution refined to 1e-14 and one at 1e-16; the examples theirs by 1e-14
// between 1e-16 and rounding), far below kSampleCondition. Which rounding
// each machine makes changes the perturbation, not the matrix: the bound
// holds on any of them.
//
// What the moduli give amplifies it further, and the comparisons allow for
// that (output_compare.hpp): an imaginary part small beside the real one
// moves by kBetweenSolves |M|, 1000/Q = 1000 Im M / Re M by about
// 1000 kBetweenSolves (a relative error |M| / |Im M|, i.e. Q times larger,
// which a high Q makes large), and Q by kBetweenSolves Q^2.
namespace testing_support {

inline constexpr double kAcceptedBackwardError = 1e-14;
inline constexpr double kSampleCondition = 5e4;

// Relative difference of any reading linear in the solution (a modulus, a
// pressure field) between two accepted solves of a test sample: 1e-9.
inline constexpr double kBetweenSolves = 2.0 * kSampleCondition * kAcceptedBackwardError;

}  // namespace testing_support
