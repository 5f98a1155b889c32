#pragma once
// The widths of the element columns and the heights of the element rows of a
// tensor-product mesh (a uniform mesh: every one equal to h). Node
// coordinates follow from them; the uniform mesh computes them as i * h, so
// that its element systems and readings are those of the square grid.
#include <cstddef>
#include <vector>

namespace fem {

struct ElementSize {
  double hx, hy;  // width and height of one element
};

class ElementSizes {
 public:
  ElementSizes() = default;
  static ElementSizes uniform(int nx, int ny, double h) {
    ElementSizes s;
    s.widths_.assign(static_cast<std::size_t>(nx), h);
    s.heights_.assign(static_cast<std::size_t>(ny), h);
    s.uniform_ = true;
    s.place_nodes(h);
    return s;
  }
  static ElementSizes tensor(std::vector<double> widths, std::vector<double> heights) {
    ElementSizes s;
    s.widths_ = std::move(widths);
    s.heights_ = std::move(heights);
    s.uniform_ = false;
    s.place_nodes(0.0);
    return s;
  }

  int nx() const { return static_cast<int>(widths_.size()); }
  int ny() const { return static_cast<int>(heights_.size()); }
  bool is_uniform() const { return uniform_; }
  double width(int j) const { return widths_[static_cast<std::size_t>(j - 1)]; }    // column j = 1..nx
  double height(int k) const { return heights_[static_cast<std::size_t>(k - 1)]; }  // row k = 1..ny
  ElementSize size(int j, int k) const { return {width(j), height(k)}; }
  // Coordinate of node column i = 0..nx and node row i = 0..ny from the
  // sample's bottom-left corner.
  double x(int i) const { return xs_[static_cast<std::size_t>(i)]; }
  double y(int i) const { return ys_[static_cast<std::size_t>(i)]; }
  double total_width() const { return x(nx()); }
  double total_height() const { return y(ny()); }
  const std::vector<double>& widths() const { return widths_; }
  const std::vector<double>& heights() const { return heights_; }

 private:
  void place_nodes(double h) {
    auto place = [&](const std::vector<double>& sizes, std::vector<double>& at) {
      at.assign(sizes.size() + 1, 0.0);
      for (std::size_t i = 1; i < at.size(); ++i)
        at[i] = uniform_ ? static_cast<double>(i) * h : at[i - 1] + sizes[i - 1];
    };
    place(widths_, xs_);
    place(heights_, ys_);
  }
  std::vector<double> widths_, heights_;
  std::vector<double> xs_, ys_;  // node coordinates
  bool uniform_ = true;
};

}  // namespace fem
