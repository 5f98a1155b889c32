// Geometric nested dissection of the grid's unknowns.
//
// Every unknown sits at a site of the grid: the four unknowns of a node at the
// node, the fluid unknown of an edge at the edge. In coordinates doubled so
// that they are integers, node (i, k) is the site (2i, 2k), the horizontal
// edge from node (i, k) to (i+1, k) is (2i+1, 2k), the vertical edge from
// (i, k) to (i, k+1) is (2i, 2k+1); cell (j, k) has its centre at
// (2j-1, 2k-1) and holds the eight sites around it. Two unknowns are coupled
// exactly when some cell holds both of their sites.
//
// A block is a box of sites [x0, x1] x [y0, y1]. The sites of a line x = c
// with c even (nodes and vertical edges) separate the sites x < c from the
// sites x > c: a cell holding sites on both sides would span three columns
// of sites. So the block is split at the even line nearest its middle, across
// its longer side; the two halves are ordered first, then the line. A block
// too small to split usefully is ordered by minimum degree, the sites of the
// lines around it (ordered later) counted in the degrees. The unknowns of one
// site share all their couplings, so the orderings work on sites weighted by
// their number of remaining unknowns, and a site's unknowns follow one another
// in the pivot order.
#include "fem/grid_ordering.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "fem/local_unknowns.hpp"
#include "fem/numbering.hpp"

namespace fem {
namespace {

inline std::size_t sz(long long i) { return static_cast<std::size_t>(i); }

// A block with at most this many sites across and up (a 2 x 2 block of
// cells has 5) is ordered by minimum degree instead of being split further.
// Splitting down to such blocks gave the least work in the factors of the
// element systems (a few percent less than blocks of 3 x 3 cells).
constexpr int kLeafSpan = 5;

struct Box {
  int x0, x1, y0, y1;  // inclusive
};

class Dissection {
 public:
  Dissection(int nx, int ny, std::vector<int> weight)
      : w_(2 * nx + 1), h_(2 * ny + 1), weight_(std::move(weight)) {}

  // Sites in pivot order: every site of the grid with a remaining unknown.
  std::vector<int> order() {
    order_.clear();
    order_.reserve(weight_.size());
    split({0, w_ - 1, 0, h_ - 1});
    return std::move(order_);
  }

 private:
  int site(int x, int y) const { return y * w_ + x; }
  bool is_site(int x, int y) const { return (x % 2 == 0 || y % 2 == 0) && x >= 0 && x < w_ && y >= 0 && y < h_; }

  // The even coordinate in (lo, hi) nearest the middle; -1 if there is none.
  static int cut_line(int lo, int hi) {
    int c = (lo + hi) / 2;
    if (c % 2 != 0) c = c + 1 < hi ? c + 1 : c - 1;
    return c > lo && c < hi ? c : -1;
  }

  void split(const Box& b) {
    if (b.x0 > b.x1 || b.y0 > b.y1) return;
    const int span_x = b.x1 - b.x0 + 1, span_y = b.y1 - b.y0 + 1;
    if (span_x <= kLeafSpan && span_y <= kLeafSpan) {
      leaf(b);
      return;
    }
    const int cx = cut_line(b.x0, b.x1), cy = cut_line(b.y0, b.y1);
    const bool across_x = cx >= 0 && (span_x >= span_y || cy < 0);
    if (across_x) {
      split({b.x0, cx - 1, b.y0, b.y1});
      split({cx + 1, b.x1, b.y0, b.y1});
      for (int y = b.y0; y <= b.y1; ++y) take(cx, y);
    } else if (cy >= 0) {
      split({b.x0, b.x1, b.y0, cy - 1});
      split({b.x0, b.x1, cy + 1, b.y1});
      for (int x = b.x0; x <= b.x1; ++x) take(x, cy);
    } else {
      leaf(b);
    }
  }

  void take(int x, int y) {
    if (is_site(x, y) && weight_[sz(site(x, y))] > 0) order_.push_back(site(x, y));
  }

  // The sites coupled with (x, y): those of the cells around it.
  template <class F>
  void for_each_neighbour(int x, int y, F&& f) const {
    // cell centres (odd, odd) within one site of (x, y)
    for (int cy = y - 1 + (y % 2 == 0 ? 0 : 1); cy <= y + 1; cy += 2) {
      if (cy < 1 || cy > h_ - 2) continue;
      for (int cx = x - 1 + (x % 2 == 0 ? 0 : 1); cx <= x + 1; cx += 2) {
        if (cx < 1 || cx > w_ - 2) continue;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int u = cx + dx, v = cy + dy;
            if ((dx != 0 || dy != 0) && (u != x || v != y)) f(u, v);
          }
        }
      }
    }
  }

  // Minimum-degree order of the sites of a small block. The degree of a site
  // is the number of unknowns it is coupled with in the graph that the
  // eliminations so far leave, the sites around the block included (they are
  // eliminated later and are never chosen here).
  void leaf(const Box& b) {
    // The order depends only on the block's shape and on the remaining
    // unknowns of the sites within reach of it (two sites around): the many
    // blocks of the same kind inside the grid are ordered once, and the
    // others take that order, moved.
    leaf_key_.assign({b.x1 - b.x0, b.y1 - b.y0, b.x0 % 2, b.y0 % 2});
    for (int y = b.y0 - 2; y <= b.y1 + 2; ++y) {
      for (int x = b.x0 - 2; x <= b.x1 + 2; ++x) {
        leaf_key_.push_back(x >= 0 && x < w_ && y >= 0 && y < h_ ? weight_[sz(site(x, y))] : -1);
      }
    }
    if (const auto known = leaf_orders_.find(leaf_key_); known != leaf_orders_.end()) {
      for (const auto& [dx, dy] : known->second) order_.push_back(site(b.x0 + dx, b.y0 + dy));
      return;
    }
    const std::size_t ordered_before = order_.size();
    leaf_by_minimum_degree(b);
    std::vector<std::pair<int, int>>& relative = leaf_orders_[leaf_key_];
    for (std::size_t i = ordered_before; i < order_.size(); ++i) {
      relative.emplace_back(order_[i] % w_ - b.x0, order_[i] / w_ - b.y0);
    }
  }

  void leaf_by_minimum_degree(const Box& b) {
    local_.clear();
    const auto local_of = [&](int s) -> int {
      for (std::size_t i = 0; i < local_.size(); ++i) {
        if (local_[i] == s) return static_cast<int>(i);
      }
      return -1;
    };
    for (int y = b.y0; y <= b.y1; ++y) {
      for (int x = b.x0; x <= b.x1; ++x) {
        if (is_site(x, y) && weight_[sz(site(x, y))] > 0) local_.push_back(site(x, y));
      }
    }
    const std::size_t inner = local_.size();
    if (inner == 0) return;
    // the sites around the block that the block's sites are coupled with
    for (std::size_t i = 0; i < inner; ++i) {
      const int s = local_[i];
      for_each_neighbour(s % w_, s / w_, [&](int u, int v) {
        const int t = site(u, v);
        if (weight_[sz(t)] > 0 && local_of(t) < 0) local_.push_back(t);
      });
    }
    const std::size_t m = local_.size();
    adjacent_.assign(m * m, 0);
    for (std::size_t i = 0; i < inner; ++i) {
      const int s = local_[i];
      for_each_neighbour(s % w_, s / w_, [&](int u, int v) {
        const int t = local_of(site(u, v));
        if (t >= 0) {
          adjacent_[i * m + sz(t)] = 1;
          adjacent_[sz(t) * m + i] = 1;
        }
      });
    }
    std::vector<char> eliminated(m, 0);
    std::vector<int> neighbours;
    for (std::size_t step = 0; step < inner; ++step) {
      std::size_t best = inner;
      long long best_degree = 0;
      for (std::size_t i = 0; i < inner; ++i) {
        if (eliminated[i] != 0) continue;
        long long degree = 0;
        for (std::size_t j = 0; j < m; ++j) {
          if (adjacent_[i * m + j] != 0 && eliminated[j] == 0) degree += weight_[sz(local_[j])];
        }
        if (best == inner || degree < best_degree) {
          best = i;
          best_degree = degree;
        }
      }
      // eliminating `best` couples all its neighbours with one another
      eliminated[best] = 1;
      order_.push_back(local_[best]);
      neighbours.clear();
      for (std::size_t j = 0; j < m; ++j) {
        if (adjacent_[best * m + j] != 0 && eliminated[j] == 0) neighbours.push_back(static_cast<int>(j));
      }
      for (int p : neighbours) {
        for (int q : neighbours) {
          if (p != q) adjacent_[sz(p) * m + sz(q)] = 1;
        }
      }
    }
  }

  int w_, h_;
  std::vector<int> weight_;  // remaining unknowns per site
  std::vector<int> order_;
  std::vector<int> local_;         // sites of the block being ordered, then those around it
  std::vector<char> adjacent_;     // their elimination graph, m x m
  std::vector<int> leaf_key_;      // what the order of a small block depends on
  std::map<std::vector<int>, std::vector<std::pair<int, int>>> leaf_orders_;  // its sites, relative to its corner
};

}  // namespace

std::vector<int> grid_nested_dissection(int nx, int ny, const std::vector<int>& global_of) {
  if (nx < 1 || ny < 1) return {};
  const long long n = number_of_unknowns(nx, ny);
  const int w = 2 * nx + 1, h = 2 * ny + 1;

  // the site of every global unknown, from the cells' lists of unknowns
  DofMap xnod(nx, ny);
  global_numbering(nx, ny, xnod);
  std::vector<int> site_of(sz(n), -1);
  for (int k = 1; k <= ny; ++k) {
    for (int j = 1; j <= nx; ++j) {
      const int ne = (k - 1) * nx + j;
      const int xl = 2 * (j - 1), xr = 2 * j, yb = 2 * (k - 1), yt = 2 * k;
      // nodes counter-clockwise from the bottom-left corner
      const int node_site[4] = {yb * w + xl, yb * w + xr, yt * w + xr, yt * w + xl};
      for (int node = 1; node <= 4; ++node) {
        for (int l : {solid1_x(node), solid1_y(node), solid3_x(node), solid3_y(node)}) {
          site_of[sz(xnod(ne, l) - 1)] = node_site[node - 1];
        }
      }
      site_of[sz(xnod(ne, fluid(Edge::Left)) - 1)] = (2 * k - 1) * w + xl;
      site_of[sz(xnod(ne, fluid(Edge::Right)) - 1)] = (2 * k - 1) * w + xr;
      site_of[sz(xnod(ne, fluid(Edge::Bottom)) - 1)] = yb * w + 2 * j - 1;
      site_of[sz(xnod(ne, fluid(Edge::Top)) - 1)] = yt * w + 2 * j - 1;
    }
  }

  // the remaining unknowns of every site
  std::vector<int> weight(sz(w) * sz(h), 0);
  for (int g : global_of) {
    if (g < 0 || g >= n || site_of[sz(g)] < 0) return {};
    ++weight[sz(site_of[sz(g)])];
  }
  std::vector<std::int64_t> first(weight.size() + 1, 0);
  for (std::size_t s = 0; s < weight.size(); ++s) first[s + 1] = first[s] + weight[s];
  std::vector<int> member(global_of.size());
  {
    std::vector<std::int64_t> next(first.begin(), first.end() - 1);
    for (std::size_t r = 0; r < global_of.size(); ++r) {
      member[sz(next[sz(site_of[sz(global_of[r])])]++)] = static_cast<int>(r);
    }
  }

  std::vector<int> position(global_of.size(), 0);
  const std::vector<int> sites = Dissection(nx, ny, weight).order();
  int p = 0;
  for (int s : sites) {
    for (std::int64_t q = first[sz(s)]; q < first[sz(s) + 1]; ++q) {
      if (position[sz(member[sz(q)])] != 0) return {};  // a global unknown listed twice
      position[sz(member[sz(q)])] = ++p;
    }
  }
  if (static_cast<std::size_t>(p) != global_of.size()) return {};
  return position;
}

}  // namespace fem

namespace fem {

std::function<std::vector<int>(int, const std::vector<int>&)> grid_pivot_order(int nx, int ny) {
  return [nx, ny](int n, const std::vector<int>& global_of) -> std::vector<int> {
    if (nx < 1 || ny < 1 || number_of_unknowns(nx, ny) != n) return {};
    return grid_nested_dissection(nx, ny, global_of);
  };
}

}  // namespace fem
