// The nested-dissection order of the grid's unknowns: a permutation on every
// grid shape, the last block a full line of nodes that splits the grid, and
// far less fill in the factors than the numbering's own order.
#include "fem/grid_ordering.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "fem/global_system.hpp"
#include "fem/numbering.hpp"

namespace {

std::size_t sz(long long i) { return static_cast<std::size_t>(i); }

// Every unknown of the grid, or every one but each `skip`-th (as the fixed
// unknowns of a boundary leave the system).
std::vector<int> remaining_unknowns(int nx, int ny, int skip) {
  std::vector<int> g;
  const int n = static_cast<int>(fem::number_of_unknowns(nx, ny));
  for (int i = 0; i < n; ++i) {
    if (skip == 0 || i % skip != 0) g.push_back(i);
  }
  return g;
}

TEST(GridOrdering, IsAPermutationOnEveryGridShape) {
  struct Case {
    int nx, ny;
  };
  const Case cases[] = {{1, 1}, {1, 2}, {2, 1}, {1, 9}, {9, 1}, {1, 40}, {40, 1}, {2, 2},  {3, 2},
                        {2, 3}, {4, 4}, {5, 3}, {3, 5}, {7, 7}, {8, 3}, {13, 21}, {21, 13}, {30, 30}};
  for (const Case& c : cases) {
    for (int skip : {0, 3}) {
      SCOPED_TRACE(testing::Message() << c.nx << " x " << c.ny << ", skip " << skip);
      const std::vector<int> g = remaining_unknowns(c.nx, c.ny, skip);
      const std::vector<int> position = fem::grid_nested_dissection(c.nx, c.ny, g);
      ASSERT_EQ(position.size(), g.size());
      std::vector<int> sorted = position;
      std::sort(sorted.begin(), sorted.end());
      for (std::size_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[i], static_cast<int>(i) + 1);
    }
  }
}

TEST(GridOrdering, RefusesUnknownsThatAreNotTheGrids) {
  EXPECT_TRUE(fem::grid_nested_dissection(3, 2, {0, 1, 65}).empty());  // 65 unknowns: 0..64
  EXPECT_TRUE(fem::grid_nested_dissection(3, 2, {-1, 4}).empty());
  EXPECT_TRUE(fem::grid_nested_dissection(0, 2, {0}).empty());
}

// The global numbers of the unknowns on the node line x = i (its nodes and
// its vertical edges) and on the node line y = k (its nodes and horizontal
// edges), from the cells' lists of unknowns: local columns 1-8 and 13-20 are
// the nodes counter-clockwise from the bottom-left corner, 9-12 the left,
// right, bottom and top edges.
struct Lines {
  std::vector<std::set<int>> vertical, horizontal;  // by i = 0..nx, k = 0..ny
};

Lines grid_lines(int nx, int ny) {
  fem::DofMap xnod(nx, ny);
  fem::global_numbering(nx, ny, xnod);
  Lines lines;
  lines.vertical.resize(sz(nx) + 1);
  lines.horizontal.resize(sz(ny) + 1);
  for (int k = 1; k <= ny; ++k) {
    for (int j = 1; j <= nx; ++j) {
      const int ne = (k - 1) * nx + j;
      const int node_i[4] = {j - 1, j, j, j - 1}, node_k[4] = {k - 1, k - 1, k, k};
      for (int t = 0; t < 4; ++t) {
        for (int first : {1, 5, 13, 17}) {
          lines.vertical[sz(node_i[t])].insert(xnod(ne, first + t) - 1);
          lines.horizontal[sz(node_k[t])].insert(xnod(ne, first + t) - 1);
        }
      }
      lines.vertical[sz(j - 1)].insert(xnod(ne, 9) - 1);
      lines.vertical[sz(j)].insert(xnod(ne, 10) - 1);
      lines.horizontal[sz(k - 1)].insert(xnod(ne, 11) - 1);
      lines.horizontal[sz(k)].insert(xnod(ne, 12) - 1);
    }
  }
  return lines;
}

TEST(GridOrdering, EndsWithAFullInteriorLineOfNodes) {
  struct Case {
    int nx, ny;
  };
  for (const Case& c : {Case{12, 12}, Case{20, 7}, Case{7, 20}, Case{9, 1}, Case{1, 9}, Case{31, 16}}) {
    for (int skip : {0, 3}) {
      SCOPED_TRACE(testing::Message() << c.nx << " x " << c.ny << ", skip " << skip);
      const std::vector<int> g = remaining_unknowns(c.nx, c.ny, skip);
      const std::vector<int> position = fem::grid_nested_dissection(c.nx, c.ny, g);
      ASSERT_EQ(position.size(), g.size());
      std::vector<int> by_position(g.size());
      for (std::size_t r = 0; r < g.size(); ++r) by_position[sz(position[r] - 1)] = g[r];

      // some interior line holds exactly the unknowns ordered last
      const Lines lines = grid_lines(c.nx, c.ny);
      bool found = false;
      auto check = [&](const std::set<int>& line) {
        std::set<int> remaining;
        for (int u : line) {
          if (std::binary_search(g.begin(), g.end(), u)) remaining.insert(u);
        }
        const std::set<int> last(by_position.end() - static_cast<std::ptrdiff_t>(remaining.size()), by_position.end());
        if (last == remaining) found = true;
      };
      for (int i = 1; i < c.nx; ++i) check(lines.vertical[sz(i)]);
      for (int k = 1; k < c.ny; ++k) check(lines.horizontal[sz(k)]);
      EXPECT_TRUE(found);
    }
  }
}

// Entries of the Cholesky factor of the pattern eliminated in the order
// `position` (0-based new index of each unknown): the symbolic elimination
// column by column, each column's structure the union of its own entries
// below it and its children's in the elimination tree.
long long factor_entries(const fem::YalePattern& p, const std::vector<int>& position) {
  const int n = p.n;
  std::vector<int> unknown_at(sz(n));
  for (int u = 0; u < n; ++u) unknown_at[sz(position[sz(u)])] = u;
  std::vector<std::vector<int>> structure(sz(n));
  std::vector<std::vector<int>> children(sz(n));
  long long entries = 0;
  for (int j = 0; j < n; ++j) {
    const int u = unknown_at[sz(j)];
    std::vector<int> s;
    for (int q = p.ia[sz(u)] - 1; q < p.ia[sz(u) + 1] - 1; ++q) {
      const int v = position[sz(p.ja[sz(q)] - 1)];
      if (v > j) s.push_back(v);
    }
    for (int c : children[sz(j)]) {
      for (int v : structure[sz(c)]) {
        if (v > j) s.push_back(v);
      }
      structure[sz(c)].clear();
      structure[sz(c)].shrink_to_fit();
    }
    std::sort(s.begin(), s.end());
    s.erase(std::unique(s.begin(), s.end()), s.end());
    entries += static_cast<long long>(s.size()) + 1;
    if (!s.empty()) children[sz(s.front())].push_back(j);
    structure[sz(j)] = std::move(s);
  }
  return entries;
}

TEST(GridOrdering, FillsFarLessThanTheNumberingOrder) {
  struct Case {
    int nx, ny;
    double at_most;  // factor entries relative to the numbering's own order
  };
  for (const Case& c : {Case{48, 48, 0.45}, Case{96, 6, 0.2}}) {
    SCOPED_TRACE(testing::Message() << c.nx << " x " << c.ny);
    fem::DofMap xnod(c.nx, c.ny);
    fem::global_numbering(c.nx, c.ny, xnod);
    const fem::YalePattern pattern = fem::build_yale_pattern(xnod);
    const std::vector<int> g = remaining_unknowns(c.nx, c.ny, 0);
    const std::vector<int> nd = fem::grid_nested_dissection(c.nx, c.ny, g);
    ASSERT_EQ(nd.size(), g.size());
    std::vector<int> nd_position(nd.size()), natural(nd.size());
    for (std::size_t u = 0; u < nd.size(); ++u) {
      nd_position[u] = nd[u] - 1;
      natural[u] = static_cast<int>(u);
    }
    const long long with_nd = factor_entries(pattern, nd_position);
    const long long with_numbering = factor_entries(pattern, natural);
    EXPECT_LT(static_cast<double>(with_nd), c.at_most * static_cast<double>(with_numbering))
        << with_nd << " against " << with_numbering;
  }
}

}  // namespace
