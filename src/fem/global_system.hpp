#pragma once
// Assembly of the global system: the sum of the element systems of all cells
// at the global numbers of their unknowns.
#include <vector>

#include "fem/local_sys.hpp"
#include "fem/numbering.hpp"
#include "fem/yale.hpp"
#include "rockphysics/coefficients.hpp"

#include "support/large_allocator.hpp"

namespace fem {

// The pattern of the global matrix (it depends on the grid only) and, for
// every cell and every one of its 400 element entries, the position in avec
// that receives it. Built once per run.
struct YalePattern {
  int n = 0;
  support::LargeVector<std::int32_t> ia;
  support::LargeVector<std::int32_t> ja;
  support::LargeVector<std::int32_t> slot;  // 400 per cell ne (l outer, m inner): 0-based index into avec
};

YalePattern build_yale_pattern(const DofMap& xnod);

// Assembles avec and rhs_m for angular frequency omega in the cell order
// j outer, k inner (each sum formed in the same order as the insertion
// primitive would), reusing the pattern.
void assemble_global_system(double omega, double h, const DofMap& xnod, const YalePattern& pattern,
                 const rockphysics::ElasticCoefficients& elastic,
                 const rockphysics::InertialCoefficients& inertial, const ElementVariant& variant,
                 YaleSystem& system);

// The coefficients of cell (j, k) under the element's names.
CellCoefficients cell_coefficients(int j, int k, const rockphysics::ElasticCoefficients& elastic,
                                   const rockphysics::InertialCoefficients& inertial);

// Assembles the unconstrained system K + i omega h^2 R (no inertia, no
// boundary treatment, zero right-hand side) on the pattern: the matrix whose
// rows give the reactions at prescribed unknowns.
void assemble_unconstrained_system(double omega, double h, const DofMap& xnod, const YalePattern& pattern,
                               const rockphysics::ElasticCoefficients& elastic,
                               const rockphysics::InertialCoefficients& inertial, YaleSystem& system);

// Reference assembly with the insertion primitive, cell by cell (quadratic
// time; for tests on small grids).
void assemble_global_system_by_insertion(double omega, double h, const DofMap& xnod,
                              const rockphysics::ElasticCoefficients& elastic,
                              const rockphysics::InertialCoefficients& inertial,
                              const ElementVariant& variant, YaleSystem& system);

}  // namespace fem
