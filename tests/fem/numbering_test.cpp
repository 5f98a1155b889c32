// Numbering of the unknowns: the closed form on small grids and, on several
// grids, a one-to-one map between the geometric unknowns (node and component,
// or edge) and the numbers 1..n.
#include "fem/numbering.hpp"

#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <vector>

namespace {

std::vector<int> row_of(const fem::DofMap& xnod, int ne) {
  std::vector<int> r;
  for (int l = 1; l <= 20; ++l) r.push_back(xnod(ne, l));
  return r;
}

TEST(GlobalNumbering, ClosedFormOnSmallGrids) {
  {
    fem::DofMap xnod(1, 1);
    fem::global_numbering(1, 1, xnod);
    EXPECT_EQ(fem::number_of_unknowns(1, 1), 20);
    EXPECT_EQ(row_of(xnod, 1), (std::vector<int>{1, 6, 17, 12, 2, 7, 18, 13, 10, 11, 5, 16, 3, 8, 19, 14, 4, 9, 20, 15}));
  }
  {
    fem::DofMap xnod(3, 2);
    fem::global_numbering(3, 2, xnod);
    EXPECT_EQ(fem::number_of_unknowns(3, 2), 65);
    EXPECT_EQ(row_of(xnod, 1), (std::vector<int>{1, 6, 29, 24, 2, 7, 30, 25, 20, 21, 5, 28, 3, 8, 31, 26, 4, 9, 32, 27}));
    // cell (3,2), ne = 6, the top-right cell: last node row ends at n = 65
    EXPECT_EQ(row_of(xnod, 6), (std::vector<int>{34, 39, 62, 57, 35, 40, 63, 58, 45, 46, 38, 61, 36, 41, 64, 59, 37, 42, 65, 60}));
  }
  EXPECT_EQ(fem::number_of_unknowns(140, 140), 119004);
  EXPECT_EQ(fem::number_of_unknowns(60, 60), 22204);
}

TEST(GlobalNumbering, SizesAnEmptyMapFromTheGrid) {
  fem::DofMap xnod;
  fem::global_numbering(2, 3, xnod);
  ASSERT_EQ(xnod.cells(), 6);
  EXPECT_EQ(xnod(6, 3), fem::number_of_unknowns(2, 3) - 3);  // top-right node, solid-1 x (its four numbers end the count)
}

// Every local unknown of every cell is named geometrically: a node (in node
// coordinates) with its component, or an edge. The numbering must be a
// bijection between these names and 1..n; this covers the sharing between
// neighbours (same node or edge, same number) and the absence of clashes.
TEST(GlobalNumbering, OneNumberPerNodeComponentAndEdge) {
  for (auto [nx, ny] : {std::pair{1, 1}, {3, 2}, {2, 5}, {7, 4}}) {
    fem::DofMap xnod(nx, ny);
    fem::global_numbering(nx, ny, xnod);
    const long long n = fem::number_of_unknowns(nx, ny);
    // name = (kind, a, b, c): kind 0 node (x, y, component 0..3), 1 vertical edge (x, y), 2 horizontal edge
    using Name = std::tuple<int, int, int, int>;
    std::map<Name, int> number_of;
    std::map<int, Name> name_of;
    const int node_dx[4] = {0, 1, 1, 0}, node_dy[4] = {0, 0, 1, 1};
    for (int j = 1; j <= nx; ++j) {
      for (int k = 1; k <= ny; ++k) {
        const int ne = (k - 1) * nx + j;
        for (int l = 1; l <= 20; ++l) {
          Name name;
          const int g = (l - 1) / 4, i = (l - 1) % 4;
          if (g == 2) {
            if (i == 0) name = {1, j - 1, k - 1, 0};  // left edge
            if (i == 1) name = {1, j, k - 1, 0};      // right edge
            if (i == 2) name = {2, j - 1, k - 1, 0};  // bottom edge
            if (i == 3) name = {2, j - 1, k, 0};      // top edge
          } else {
            const int component = g < 2 ? g : g - 1;  // U1x, U1y, U3x, U3y -> 0, 1, 2, 3
            name = {0, j - 1 + node_dx[i], k - 1 + node_dy[i], component};
          }
          const int num = xnod(ne, l);
          ASSERT_GE(num, 1);
          ASSERT_LE(num, n);
          auto [it, fresh] = number_of.emplace(name, num);
          EXPECT_EQ(it->second, num) << "same unknown, two numbers, cell " << j << "," << k << " l=" << l;
          auto [it2, fresh2] = name_of.emplace(num, name);
          EXPECT_TRUE(it2->second == name) << "number " << num << " given to two unknowns";
        }
      }
    }
    // 4 per node, one per edge, and all of 1..n used
    EXPECT_EQ(static_cast<long long>(number_of.size()),
              4LL * (nx + 1) * (ny + 1) + 1LL * nx * (ny + 1) + 1LL * (nx + 1) * ny);
    EXPECT_EQ(static_cast<long long>(name_of.size()), n);
  }
}

TEST(GlobalNumbering, NeighboursShareTheirCommonNodesAndEdges) {
  const int nx = 4, ny = 3;
  fem::DofMap xnod(nx, ny);
  fem::global_numbering(nx, ny, xnod);
  auto ne = [&](int j, int k) { return (k - 1) * nx + j; };
  for (int j = 1; j < nx; ++j) {
    for (int k = 1; k <= ny; ++k) {
      // right neighbour: its nodes 1, 4 are our nodes 2, 3; its left edge our right edge
      for (int g : {0, 4, 12, 16}) {
        EXPECT_EQ(xnod(ne(j + 1, k), g + 1), xnod(ne(j, k), g + 2));
        EXPECT_EQ(xnod(ne(j + 1, k), g + 4), xnod(ne(j, k), g + 3));
      }
      EXPECT_EQ(xnod(ne(j + 1, k), 9), xnod(ne(j, k), 10));
    }
  }
  for (int j = 1; j <= nx; ++j) {
    for (int k = 1; k < ny; ++k) {
      // upper neighbour: its nodes 1, 2 are our nodes 4, 3; its bottom edge our top edge
      for (int g : {0, 4, 12, 16}) {
        EXPECT_EQ(xnod(ne(j, k + 1), g + 1), xnod(ne(j, k), g + 4));
        EXPECT_EQ(xnod(ne(j, k + 1), g + 2), xnod(ne(j, k), g + 3));
      }
      EXPECT_EQ(xnod(ne(j, k + 1), 11), xnod(ne(j, k), 12));
    }
  }
}

}  // namespace
