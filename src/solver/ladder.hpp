#pragma once
// The strategy ladder of the sparse solve: the ways of factorizing and
// solving one system, tried in turn until one gives a solution its own
// acceptance test takes.
//
//   1. single   single-precision factors without pivoting, the solution
//               refined in double precision (refinement.hpp); accepted when
//               the refinement reaches the backward error of a double-
//               precision solve, the solution is finite and not dominated by
//               a null mode, and the probe shows no null pivot
//               (singularity_probe.hpp). Only with mixed precision.
//   2. double   double-precision factors without pivoting (no pivot search,
//               no scaling: about 40 % less time than the library's
//               defaults); accepted when the factorization met no null
//               pivot, the backward error of the load and of the probe is at
//               the level of rounding, and the probe shows no null pivot.
//   3. pivoting double-precision factors with threshold pivoting and
//               scaling; its answer is final: a solution that is finite and
//               not dominated by a null mode, or a failure.
//
// Each rung is an object (rung.hpp) in a file of its own:
// single_precision_rung.cpp, pivot_free_rung.cpp and pivoting_rung.cpp.
// A rung that cannot be had (its analysis or factorization fails) or whose
// solution its test rejects hands over to the next one; a rung that is left
// says why in a note (the outcome's notes). The environment variable
// ROCKFEM_SOLVER_STRATEGY=single|double|pivoting forces one rung alone (for
// debugging the fallback): what it rejects is then a failure.
#include <string>
#include <utility>
#include <vector>

namespace solver {

enum class Strategy { Single, Double, Pivoting };

const char* strategy_name(Strategy s);

// The environment variable that forces one strategy.
inline constexpr const char* kStrategyVariable = "ROCKFEM_SOLVER_STRATEGY";

// The rungs a solve tries, in order: the forced one alone when `forced` names
// one (std::invalid_argument for an unknown name), else single precision
// first when mixed, then double, then pivoting.
std::vector<Strategy> strategy_ladder(bool mixed_precision, const char* forced);

// What a rung's step (factorization or solution) came to.
struct Step {
  enum class Kind { Done, Next, Failed };
  Kind kind = Kind::Done;
  std::string note;  // why the next rung takes over (Next), if worth saying
  static Step done() { return {}; }
  static Step next(std::string why = {}) { return {Kind::Next, std::move(why)}; }
  static Step failed() { return {Kind::Failed, {}}; }
};

}  // namespace solver
