#pragma once
// Per-cell storage of the sample grid: one value per cell (j, k), j = 1..nx the
// column (x, left to right) running fastest, k = 1..ny the row (y, bottom to top).
// Sized from the grid of the run.
#include <array>
#include <cstddef>
#include <vector>

namespace support {

template <class T>
class CellArray {
 public:
  CellArray() = default;
  CellArray(int nx, int ny, T init = T{})
      : nx_(nx), ny_(ny),
        data_(static_cast<std::size_t>(nx > 0 ? nx : 0) * static_cast<std::size_t>(ny > 0 ? ny : 0), init) {}

  T& operator()(int j, int k) { return data_[index(j, k)]; }
  const T& operator()(int j, int k) const { return data_[index(j, k)]; }

  int nx() const { return nx_; }
  int ny() const { return ny_; }
  std::size_t size() const { return data_.size(); }
  T* data() { return data_.data(); }
  const T* data() const { return data_.data(); }

 private:
  std::size_t index(int j, int k) const {
    return static_cast<std::size_t>(k - 1) * static_cast<std::size_t>(nx_) + static_cast<std::size_t>(j - 1);
  }
  int nx_ = 0;
  int ny_ = 0;
  std::vector<T> data_;
};

// A per-layer property, selected by the material number 1, 2, ...: two
// entries (the layer table of the specified model), more in a layer stack.
template <class T>
struct LayerArray {
  std::vector<T> v = std::vector<T>(2);
  T& operator()(int m) { return v[static_cast<std::size_t>(m - 1)]; }
  const T& operator()(int m) const { return v[static_cast<std::size_t>(m - 1)]; }
  // Room for `layers` entries (never fewer than two).
  void hold(int layers) {
    if (layers > static_cast<int>(v.size())) v.resize(static_cast<std::size_t>(layers));
  }
  int size() const { return static_cast<int>(v.size()); }
};

}  // namespace support
