// The element of the harmonic three-phase problem on one rectangle of width
// hx and height hy (a square cell: hx = hy = h).
//
// Solid 1 and solid 3 use bilinear nodal displacements, the fluid the
// lowest-order Raviart-Thomas displacement (one normal component per edge).
// Stiffness K, mass M and friction R are exact integrals over the rectangle,
// written as cell coefficients times the elementary tables below, which are
// those of the unit square. On the rectangle an x-derivative carries 1/hx and
// a y-derivative 1/hy, the fluid's divergence 1/hx on the L, R edges and 1/hy
// on B, T, and the area hx hy: the stiffness tables scale with hy/hx, hx/hy or
// 1, mass and friction with hx hy (for the square: 1 and h^2).
#include "fem/local_sys.hpp"

#include "fem/boundary_conditions.hpp"
#include "fem/local_unknowns.hpp"

namespace fem {
namespace {

using Table4 = std::array<std::array<double, 4>, 4>;

// Rows and columns: local nodes 1..4 (counter-clockwise from the bottom-left
// corner) or edges L, R, B, T.

// integral of d(phi_i)/dx d(phi_j)/dx
constexpr Table4 Kxx = {{{2. / 6, -2. / 6, -1. / 6, 1. / 6},
                         {-2. / 6, 2. / 6, 1. / 6, -1. / 6},
                         {-1. / 6, 1. / 6, 2. / 6, -2. / 6},
                         {1. / 6, -1. / 6, -2. / 6, 2. / 6}}};
// integral of d(phi_i)/dy d(phi_j)/dy
constexpr Table4 Kyy = {{{2. / 6, 1. / 6, -1. / 6, -2. / 6},
                         {1. / 6, 2. / 6, -2. / 6, -1. / 6},
                         {-1. / 6, -2. / 6, 2. / 6, 1. / 6},
                         {-2. / 6, -1. / 6, 1. / 6, 2. / 6}}};
// integral of d(phi_i)/dx d(phi_j)/dy
constexpr Table4 Kxy = {{{.25, .25, -.25, -.25}, {-.25, -.25, .25, .25}, {-.25, -.25, .25, .25}, {.25, .25, -.25, -.25}}};
// integral of phi_i phi_j / h^2
constexpr Table4 Mn = {{{4. / 36, 2. / 36, 1. / 36, 2. / 36},
                        {2. / 36, 4. / 36, 2. / 36, 1. / 36},
                        {1. / 36, 2. / 36, 4. / 36, 2. / 36},
                        {2. / 36, 1. / 36, 2. / 36, 4. / 36}}};
// integral of d(phi_i)/dx div(psi_e) and d(phi_i)/dy div(psi_e)
constexpr Table4 Gx = {{{.5, -.5, .5, -.5}, {-.5, .5, -.5, .5}, {-.5, .5, -.5, .5}, {.5, -.5, .5, -.5}}};
constexpr Table4 Gy = {{{.5, -.5, .5, -.5}, {.5, -.5, .5, -.5}, {-.5, .5, -.5, .5}, {-.5, .5, -.5, .5}}};
// integral of div(psi_e) div(psi_f)
constexpr Table4 Dw = {{{1, -1, 1, -1}, {-1, 1, -1, 1}, {1, -1, 1, -1}, {-1, 1, -1, 1}}};
// integral of psi_e . psi_f / h^2 (x-edges and y-edges do not mix)
constexpr Table4 Mf = {{{2. / 6, 1. / 6, 0, 0}, {1. / 6, 2. / 6, 0, 0}, {0, 0, 2. / 6, 1. / 6}, {0, 0, 1. / 6, 2. / 6}}};
// integral of phi_i times the normal component of psi_e / h^2, as 4 x 4 tables:
// NxW = [Nx | 0] (edges L, R carry x-components), NyW = [0 | Ny] (edges B, T).
constexpr Table4 NxW = {{{2. / 12, 1. / 12, 0, 0}, {1. / 12, 2. / 12, 0, 0}, {1. / 12, 2. / 12, 0, 0}, {2. / 12, 1. / 12, 0, 0}}};
constexpr Table4 NyW = {{{0, 0, 2. / 12, 1. / 12}, {0, 0, 2. / 12, 1. / 12}, {0, 0, 1. / 12, 2. / 12}, {0, 0, 1. / 12, 2. / 12}}};

// Groups of the local unknowns (4 each): U1x, U1y, W, U3x, U3y.
enum Group { U1x = 0, U1y = 1, W = 2, U3x = 3, U3y = 4 };

// A real 20 x 20 table, [l-1][m-1]; only the upper block triangle is filled.
using Table20 = std::array<std::array<double, 20>, 20>;

// Writes block (rg, cg) of T with entries f(i, j), i, j = 0..3.
template <class F>
inline void block(Table20& T, Group rg, Group cg, F f) {
  for (int i = 0; i < 4; ++i)
    for (int jj = 0; jj < 4; ++jj) T[static_cast<std::size_t>(rg * 4 + i)][static_cast<std::size_t>(cg * 4 + jj)] = f(i, jj);
}

inline double at(const Table4& t, int i, int j) { return t[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]; }

// The unit-square tables carried to a rectangle of aspect rx = hy/hx, ry =
// hx/hy (exactly the square's tables when rx = ry = 1).
struct RectangleTables {
  Table4 kxx, kyy, kxy, gx, gy, dw;
  RectangleTables(double rx, double ry) : kxy(Kxy) {
    for (std::size_t i = 0; i < 4; ++i) {
      for (std::size_t e = 0; e < 4; ++e) {
        const bool x_edge = e < 2;  // edges L, R carry x-components
        kxx[i][e] = rx * Kxx[i][e];
        kyy[i][e] = ry * Kyy[i][e];
        gx[i][e] = x_edge ? rx * Gx[i][e] : Gx[i][e];
        gy[i][e] = x_edge ? Gy[i][e] : ry * Gy[i][e];
        const bool x_row = i < 2;
        dw[i][e] = x_row && x_edge ? rx * Dw[i][e] : (!x_row && !x_edge ? ry * Dw[i][e] : Dw[i][e]);
      }
    }
  }
};

void stiffness(const CellCoefficients& c, ElementSize size, Table20& K) {
  const RectangleTables t(size.hy / size.hx, size.hx / size.hy);
  const double h1 = c.lambda1 + 2 * c.mu1;
  const double h3 = c.lambda3 + 2 * c.mu3;
  const double d13 = c.d3 + c.mu13;
  const double half13 = c.mu13 / 2;
  // solid 1
  block(K, U1x, U1x, [&](int i, int j) { return h1 * at(t.kxx, i, j) + c.mu1 * at(t.kyy, i, j); });
  block(K, U1x, U1y, [&](int i, int j) { return c.lambda1 * at(t.kxy, i, j) + c.mu1 * at(t.kxy, j, i); });
  block(K, U1y, U1y, [&](int i, int j) { return h1 * at(t.kyy, i, j) + c.mu1 * at(t.kxx, i, j); });
  // solid 1 - fluid
  block(K, U1x, W, [&](int i, int j) { return c.b1 * at(t.gx, i, j); });
  block(K, U1y, W, [&](int i, int j) { return c.b1 * at(t.gy, i, j); });
  // solid 1 - solid 3
  block(K, U1x, U3x, [&](int i, int j) { return d13 * at(t.kxx, i, j) + half13 * at(t.kyy, i, j); });
  block(K, U1x, U3y, [&](int i, int j) { return c.d3 * at(t.kxy, i, j) + half13 * at(t.kxy, j, i); });
  block(K, U1y, U3x, [&](int i, int j) { return c.d3 * at(t.kxy, j, i) + half13 * at(t.kxy, i, j); });
  block(K, U1y, U3y, [&](int i, int j) { return d13 * at(t.kyy, i, j) + half13 * at(t.kxx, i, j); });
  // fluid, fluid - solid 3
  block(K, W, W, [&](int i, int j) { return c.m * at(t.dw, i, j); });
  block(K, W, U3x, [&](int i, int j) { return c.b2 * at(t.gx, j, i); });
  block(K, W, U3y, [&](int i, int j) { return c.b2 * at(t.gy, j, i); });
  // solid 3
  block(K, U3x, U3x, [&](int i, int j) { return h3 * at(t.kxx, i, j) + c.mu3 * at(t.kyy, i, j); });
  block(K, U3x, U3y, [&](int i, int j) { return c.lambda3 * at(t.kxy, i, j) + c.mu3 * at(t.kxy, j, i); });
  block(K, U3y, U3y, [&](int i, int j) { return h3 * at(t.kyy, i, j) + c.mu3 * at(t.kxx, i, j); });
}

void mass(double p11, double p12, double p13, double p22, double p23, double p33, Table20& M) {
  block(M, U1x, U1x, [&](int i, int j) { return p11 * at(Mn, i, j); });
  block(M, U1y, U1y, [&](int i, int j) { return p11 * at(Mn, i, j); });
  block(M, U1x, W, [&](int i, int j) { return p12 * at(NxW, i, j); });
  block(M, U1y, W, [&](int i, int j) { return p12 * at(NyW, i, j); });
  block(M, U1x, U3x, [&](int i, int j) { return p13 * at(Mn, i, j); });
  block(M, U1y, U3y, [&](int i, int j) { return p13 * at(Mn, i, j); });
  block(M, W, W, [&](int i, int j) { return p22 * at(Mf, i, j); });
  block(M, W, U3x, [&](int i, int j) { return p23 * at(NxW, j, i); });
  block(M, W, U3y, [&](int i, int j) { return p23 * at(NyW, j, i); });
  block(M, U3x, U3x, [&](int i, int j) { return p33 * at(Mn, i, j); });
  block(M, U3y, U3y, [&](int i, int j) { return p33 * at(Mn, i, j); });
}

// Friction acts on the relative motion: f11 on (u1 - u3), f22 on w and f12
// couples the two.
void friction(const CellCoefficients& c, Table20& R) {
  block(R, U1x, U1x, [&](int i, int j) { return c.f11 * at(Mn, i, j); });
  block(R, U1y, U1y, [&](int i, int j) { return c.f11 * at(Mn, i, j); });
  block(R, U1x, W, [&](int i, int j) { return -c.f12 * at(NxW, i, j); });
  block(R, U1y, W, [&](int i, int j) { return -c.f12 * at(NyW, i, j); });
  block(R, U1x, U3x, [&](int i, int j) { return -c.f11 * at(Mn, i, j); });
  block(R, U1y, U3y, [&](int i, int j) { return -c.f11 * at(Mn, i, j); });
  block(R, W, W, [&](int i, int j) { return c.f22 * at(Mf, i, j); });
  block(R, W, U3x, [&](int i, int j) { return c.f12 * at(NxW, j, i); });
  block(R, W, U3y, [&](int i, int j) { return c.f12 * at(NyW, j, i); });
  block(R, U3x, U3x, [&](int i, int j) { return c.f11 * at(Mn, i, j); });
  block(R, U3y, U3y, [&](int i, int j) { return c.f11 * at(Mn, i, j); });
}

// Unit stress carried by solid 1 on the loaded edges of the sample: each of
// the two nodes of a loaded edge receives half its length of the traction
// (hx on the top, hy on the sides). Only free rows are loaded.
void load(int j, int k, int nx, int ny, ElementSize size, TestKind test, const std::array<bool, 20>& fixed,
          ElementLoad& b) {
  b.fill(cplx(0.0, 0.0));
  auto set = [&](int l, double value) {
    if (!fixed[static_cast<std::size_t>(l - 1)]) b[static_cast<std::size_t>(l - 1)] = value;
  };
  using enum Node;
  if (test == TestKind::Compressibility) {
    if (k == ny) {  // normal traction (0, -1) on the top
      set(solid1_y(TopRight), -size.hx / 2);
      set(solid1_y(TopLeft), -size.hx / 2);
    }
  } else {
    if (k == ny) {  // traction (+1, 0) on the top
      set(solid1_x(TopRight), size.hx / 2);
      set(solid1_x(TopLeft), size.hx / 2);
    }
    if (j == 1) {  // traction (0, -1) on the left edge
      set(solid1_y(BottomLeft), -size.hy / 2);
      set(solid1_y(TopLeft), -size.hy / 2);
    }
    if (j == nx) {  // traction (0, +1) on the right edge
      set(solid1_y(BottomRight), size.hy / 2);
      set(solid1_y(TopRight), size.hy / 2);
    }
  }
}

// The stiffness, mass and friction tables of a cell (mass zero without inertia).
struct Tables {
  Table20 K{}, M{}, R{};
};

void tables(const CellCoefficients& c, ElementSize size, bool inertia, Tables& t) {
  stiffness(c, size, t.K);
  // Without inertia the six mass coefficients are taken as zero (the cell
  // arrays themselves are left as they are).
  if (inertia) mass(c.p11, c.p12, c.p13, c.p22, c.p23, c.p33, t.M);
  else mass(0, 0, 0, 0, 0, 0, t.M);
  friction(c, t.R);
}

// The element rows with the unknowns flagged in `fixed` held at zero (none:
// the element before any boundary treatment).
void element(int j, int k, int nx, int ny, double omega, ElementSize size, const CellCoefficients& c,
             const ElementVariant& variant, const std::array<bool, 20>& fixed, ElementMatrix& A, ElementLoad& b) {
  Tables t;
  tables(c, size, variant.inertia, t);
  const Table20 &K = t.K, &M = t.M, &R = t.R;

  const double w2h2 = omega * omega * size.hx * size.hy;
  const double wh2 = omega * size.hx * size.hy;
  // Rows in order. A fixed row keeps only its diagonal, without the mass part.
  // A free row copies its left part from the rows above as already formed (so
  // the column of a fixed unknown is zero below its diagonal) and computes the
  // rest from the upper triangle of K, M and R.
  for (int l = 1; l <= 20; ++l) {
    const std::size_t r = static_cast<std::size_t>(l - 1);
    if (fixed[r]) {
      for (int m = 1; m <= 20; ++m) A(l, m) = cplx(0.0, 0.0);
      A(l, l) = cplx(K[r][r], wh2 * R[r][r]);
      continue;
    }
    for (int m = 1; m < l; ++m) A(l, m) = A(m, l);
    for (int m = l; m <= 20; ++m) {
      const std::size_t s = static_cast<std::size_t>(m - 1);
      A(l, m) = cplx(K[r][s] - w2h2 * M[r][s], wh2 * R[r][s]);
    }
  }

  load(j, k, nx, ny, size, variant.test, fixed, b);
}

}  // namespace

void local_sys(int j, int k, int nx, int ny, double omega, ElementSize size, const CellCoefficients& c,
               const ElementVariant& variant, ElementMatrix& A, ElementLoad& b) {
  element(j, k, nx, ny, omega, size, c, variant, boundary_flags(j, k, nx, ny, variant.test), A, b);
}

void local_sys_unconstrained(int j, int k, int nx, int ny, double omega, ElementSize size,
                             const CellCoefficients& c, const ElementVariant& variant, ElementMatrix& A,
                             ElementLoad& b) {
  element(j, k, nx, ny, omega, size, c, variant, std::array<bool, 20>{}, A, b);
}

// The same tables as local_sys, with both triangles filled from the upper one;
// R and M carry the element's area relative to h_ref^2 (1 for a square of
// side h_ref).
void element_tables(const CellCoefficients& c, ElementTables& t, bool inertia, ElementSize size, double h_ref) {
  Tables tables_of_cell;
  tables(c, size, inertia, tables_of_cell);
  const double area = (size.hx * size.hy) / (h_ref * h_ref);
  const Table20 &K = tables_of_cell.K, &R = tables_of_cell.R, &M = tables_of_cell.M;
  for (std::size_t r = 0; r < 20; ++r)
    for (std::size_t s = r; s < 20; ++s) {
      t.k[s * 20 + r] = t.k[r * 20 + s] = K[r][s];
      t.r[s * 20 + r] = t.r[r * 20 + s] = area * R[r][s];
      t.m[s * 20 + r] = t.m[r * 20 + s] = area * M[r][s];
    }
}

}  // namespace fem
