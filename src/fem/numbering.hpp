#pragma once
// Numbering of the unknowns: four per grid node (solid-1 x, y, solid-3 x, y)
// and one fluid unknown per cell edge (normal component).
#include <cstdint>
#include <vector>

namespace fem {

// Number of unknowns of an nx x ny grid.
inline long long number_of_unknowns(int nx, int ny) {
  return static_cast<long long>(ny) * (6LL * nx + 5) + 5LL * nx + 4;
}

// Entries stored in the global system of an nx x ny grid: every pair of
// unknowns that some cell couples (an interior node couples with the nodes
// and edges of its four cells). Exact for every grid of at least one cell.
inline long long stored_entries(int nx, int ny) {
  return 254LL * nx * ny + 65LL * (static_cast<long long>(nx) + ny) + 16;
}

// The DOF map: for every cell ne = (k-1) nx + j, the global numbers (1-based)
// of its 20 local unknowns, local column l = 1..20 (local_unknowns.hpp).
class DofMap {
 public:
  DofMap() = default;
  DofMap(int nx, int ny)
      : nx_(nx), ny_(ny), xnod_(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny) * 20, 0) {}
  int operator()(int ne, int l) const { return xnod_[idx(ne, l)]; }
  int& operator()(int ne, int l) { return xnod_[idx(ne, l)]; }
  // The 20 unknowns of cell ne, in the order of l.
  const std::int32_t* cell(int ne) const { return xnod_.data() + idx(ne, 1); }
  int nx() const { return nx_; }
  int ny() const { return ny_; }
  int cells() const { return nx_ * ny_; }

 private:
  // stored with the 20 columns of one cell together (cache-friendly assembly)
  std::size_t idx(int ne, int l) const { return static_cast<std::size_t>(ne - 1) * 20 + static_cast<std::size_t>(l - 1); }
  int nx_ = 0;
  int ny_ = 0;
  std::vector<std::int32_t> xnod_;
};

// Fills xnod for every cell from the closed form of the numbering.
void global_numbering(int nx, int ny, DofMap& xnod);

}  // namespace fem
