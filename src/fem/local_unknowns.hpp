#pragma once
// The 20 local unknowns of a cell, l = 1..20, named once for every code that
// reads an element or a solution by cell: the displacements of solid 1 and
// solid 3 at the four nodes (counter-clockwise from the bottom-left corner)
// and the normal fluid displacement on the four edges.
//   1-4 solid-1 x at nodes 1..4, 5-8 solid-1 y, 9-12 fluid on the L, R, B, T
//   edges, 13-16 solid-3 x, 17-20 solid-3 y.
namespace fem {

inline constexpr int kLocalUnknowns = 20;

// Nodes of a cell, counter-clockwise from the bottom-left corner.
enum class Node { BottomLeft = 1, BottomRight = 2, TopRight = 3, TopLeft = 4 };
// Edges of a cell.
enum class Edge { Left = 1, Right = 2, Bottom = 3, Top = 4 };

constexpr int node_number(Node v) { return static_cast<int>(v); }
constexpr int solid1_x(int node) { return node; }         // node 1..4
constexpr int solid1_y(int node) { return 4 + node; }
constexpr int fluid(int edge) { return 8 + edge; }        // edge 1..4: L, R, B, T
constexpr int solid3_x(int node) { return 12 + node; }
constexpr int solid3_y(int node) { return 16 + node; }
constexpr int solid1_x(Node v) { return solid1_x(node_number(v)); }
constexpr int solid1_y(Node v) { return solid1_y(node_number(v)); }
constexpr int solid3_x(Node v) { return solid3_x(node_number(v)); }
constexpr int solid3_y(Node v) { return solid3_y(node_number(v)); }
constexpr int fluid(Edge e) { return fluid(static_cast<int>(e)); }

static_assert(solid1_x(1) == 1 && solid1_y(1) == 5 && fluid(Edge::Left) == 9 && fluid(Edge::Top) == 12 &&
              solid3_x(1) == 13 && solid3_y(Node::TopLeft) == kLocalUnknowns);

}  // namespace fem
