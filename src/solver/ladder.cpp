/*
 * Maps strategy names to the enum and builds the ordered list of rungs a solve tries, where a
 * non-empty forced name overrides the mixed-precision choice.
 */
#include "solver/ladder.hpp"

#include <stdexcept>

namespace solver {

const char* strategy_name(Strategy s) {
  switch (s) {
    case Strategy::Single: return "single";
    case Strategy::Double: return "double";
    case Strategy::Pivoting: return "pivoting";
  }
  // Reached only for a value outside the three enumerators.
  return "";
}

std::vector<Strategy> strategy_ladder(bool mixed_precision, const char* forced) {
  // An empty string counts as not forced, the same as null.
  if (forced != nullptr && *forced != '\0') {
    for (const Strategy s : {Strategy::Single, Strategy::Double, Strategy::Pivoting}) {
      if (std::string(forced) == strategy_name(s)) return {s};
    }
    throw std::invalid_argument(std::string(kStrategyVariable) + "=" + forced +
                                ": not a strategy of the solver (single, double or pivoting)");
  }
  if (mixed_precision) return {Strategy::Single, Strategy::Double, Strategy::Pivoting};
  return {Strategy::Double, Strategy::Pivoting};
}

}  // namespace solver
