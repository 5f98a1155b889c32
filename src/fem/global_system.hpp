#pragma once
// Assembly of the global system: the sum of the element systems of all cells
// at the global numbers of their unknowns.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fem/local_sys.hpp"
#include "fem/numbering.hpp"
#include "fem/yale.hpp"
#include "rockphysics/coefficients.hpp"

#include "support/large_allocator.hpp"

namespace fem {

// The pattern of the global matrix (it depends on the grid only) and, for
// every cell and every one of its 400 element entries, the place in avec
// that receives it. Built once per run.
//
// The place is kept as the offset of the entry within its row (a row holds at
// most 48 entries, so a byte each): a quarter of the memory of absolute
// positions, which on a large grid is a quarter of a gigabyte less to fill
// and to stream through at every assembly.
struct YalePattern {
  int n = 0;
  support::LargeVector<std::int32_t> ia;
  support::LargeVector<std::int32_t> ja;
  // 400 per cell ne (l outer, m inner): the entry (l, m) of cell ne is the
  // offset-th stored entry of row xnod(ne, l)
  support::LargeVector<std::uint8_t> offset;

  // The 0-based index into avec of entry (l, m) of cell ne.
  std::size_t position(const DofMap& xnod, int ne, int l, int m) const {
    const std::size_t row_start = static_cast<std::size_t>(ia[static_cast<std::size_t>(xnod(ne, l) - 1)] - 1);
    return row_start + offset[static_cast<std::size_t>(ne - 1) * 400 + static_cast<std::size_t>((l - 1) * 20 + (m - 1))];
  }
};

YalePattern build_yale_pattern(const DofMap& xnod);

// Assembles avec and rhs_m for angular frequency omega in the cell order
// j outer, k inner (each sum formed in the same order as the insertion
// primitive would), reusing the pattern.
void assemble_global_system(double omega, const ElementSizes& sizes, const DofMap& xnod, const YalePattern& pattern,
                 const rockphysics::ElasticCoefficients& elastic,
                 const rockphysics::InertialCoefficients& inertial, const ElementVariant& variant,
                 YaleSystem& system);
// (on the uniform grid of element side h)
inline void assemble_global_system(double omega, double h, const DofMap& xnod, const YalePattern& pattern,
                                   const rockphysics::ElasticCoefficients& elastic,
                                   const rockphysics::InertialCoefficients& inertial, const ElementVariant& variant,
                                   YaleSystem& system) {
  assemble_global_system(omega, ElementSizes::uniform(xnod.nx(), xnod.ny(), h), xnod, pattern, elastic, inertial,
                         variant, system);
}

// The same for the last assembly on this pattern: its ia and ja move into
// the system instead of being copied (a copy of a large grid's column
// indices is a few hundred MB to fill), and the pattern keeps only its
// offsets, which the assembly reads.
void assemble_global_system(double omega, const ElementSizes& sizes, const DofMap& xnod, YalePattern&& pattern,
                 const rockphysics::ElasticCoefficients& elastic,
                 const rockphysics::InertialCoefficients& inertial, const ElementVariant& variant,
                 YaleSystem& system);

// The coefficients of cell (j, k) under the element's names.
CellCoefficients cell_coefficients(int j, int k, const rockphysics::ElasticCoefficients& elastic,
                                   const rockphysics::InertialCoefficients& inertial);

// Assembles the unconstrained system K + i omega h^2 R (no inertia, no
// boundary treatment, zero right-hand side) on the pattern: the matrix whose
// rows give the reactions at prescribed unknowns.
void assemble_unconstrained_system(double omega, const ElementSizes& sizes, const DofMap& xnod,
                                   const YalePattern& pattern, const rockphysics::ElasticCoefficients& elastic,
                                   const rockphysics::InertialCoefficients& inertial, YaleSystem& system);
inline void assemble_unconstrained_system(double omega, double h, const DofMap& xnod, const YalePattern& pattern,
                                          const rockphysics::ElasticCoefficients& elastic,
                                          const rockphysics::InertialCoefficients& inertial, YaleSystem& system) {
  assemble_unconstrained_system(omega, ElementSizes::uniform(xnod.nx(), xnod.ny(), h), xnod, pattern, elastic,
                                inertial, system);
}

// Reference assembly with the insertion primitive, cell by cell (quadratic
// time; for tests on small grids).
void assemble_global_system_by_insertion(double omega, const ElementSizes& sizes, const DofMap& xnod,
                              const rockphysics::ElasticCoefficients& elastic,
                              const rockphysics::InertialCoefficients& inertial,
                              const ElementVariant& variant, YaleSystem& system);
inline void assemble_global_system_by_insertion(double omega, double h, const DofMap& xnod,
                                                const rockphysics::ElasticCoefficients& elastic,
                                                const rockphysics::InertialCoefficients& inertial,
                                                const ElementVariant& variant, YaleSystem& system) {
  assemble_global_system_by_insertion(omega, ElementSizes::uniform(xnod.nx(), xnod.ny(), h), xnod, elastic,
                                      inertial, variant, system);
}

}  // namespace fem
