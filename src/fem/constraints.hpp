#pragma once
// Unknowns held at prescribed values (Dirichlet conditions with values that
// need not be zero) and their symmetric elimination from the global system.
#include <complex>
#include <cstdint>
#include <vector>

#include "fem/yale.hpp"

namespace fem {

struct Prescribed {
  std::vector<std::int32_t> unknowns;  // 1-based global numbers, increasing
  std::vector<cplx> values;            // the value of each, same order
};

// Eliminates the prescribed unknowns from system, keeping it symmetric when it
// was: with P the prescribed set, F the free one and g the values,
//   rhs_F -= A_FP g,  A_FP = A_PF = 0,  A_PP = diag(d),  rhs_P = d g,
// d the stored diagonal of each prescribed row. The pattern is kept (the
// cleared entries are stored zeros). The solution of the new system is the
// solution of the old one restricted to u_P = g.
// Throws std::invalid_argument when a prescribed unknown is out of range, the
// list is not increasing, the lengths differ, or a prescribed row stores no
// diagonal entry.
void eliminate_prescribed(const Prescribed& prescribed, YaleSystem& system);

// The right-hand side eliminate_prescribed gives a system of zero load, read
// from the system before the elimination: -A_FP g on the free rows, d g on
// the prescribed ones. Several sets of values on the same prescribed unknowns
// then share one eliminated matrix (and one factorization). Same errors.
std::vector<cplx> prescribed_load(const Prescribed& prescribed, const YaleSystem& system);

}  // namespace fem
