// Phase velocities and attenuations of the plane waves of the three-phase
// medium (solid 1, fluid, solid 3) in every cell: the reference values printed
// beside the effective modulus of the finite-element experiment, and a check
// that every cell carries only propagating waves.
//
// A plane wave exp(i (omega t - s omega x)) with slowness s satisfies
// (s^2 E - A) U = 0, so the squared slownesses are the eigenvalues of
// S = E^-1 A, with E the stiffness matrix and A the complex effective density
// matrix (mass minus i/omega times friction). The unknowns are, in order:
//   1 solid 1 along the propagation, 2 solid 1 across it, 3 fluid along it,
//   4 solid 3 along it, 5 solid 3 across it.
// Compressional waves couple 1, 3, 4; shear waves couple 2 and 5 (the fluid
// carries no shear stress and is eliminated from the transverse densities).
//
// E and A are block diagonal over these two groups, so the eigenvalues of S
// are the roots of det(A_p - lambda E_p) (compressional, a cubic) and of
// det(A_s - lambda E_s) (shear, a quadratic), divided by det E_p and det E_s:
// the characteristic polynomials of the two diagonal blocks of S.
//
// Why the polynomials are not formed from S itself: the friction matrix
// [[b11, -b12, -b11], [-b12, b22, b12], [-b11, b12, b11]] over (solid 1,
// fluid, solid 3) does not resist the two solids moving together, and at low
// frequency (large b/omega) it dominates A. The fast waves, whose squared
// slownesses are orders of magnitude below those of the slow diffusive waves,
// live in that frictionless common motion: their eigenvalue is the small
// remainder of det A after the friction terms cancel. Formed from E^-1 A, or
// from A column by column, the cancellation is left to rounding and the fast
// waves keep only a few digits, their attenuation (the tiny imaginary part)
// none. Replacing the solid 1 column by the sum of the solid 1 and solid 3
// columns (a column operation of determinant 1) cancels the friction exactly,
// because every friction entry appears in the two columns with opposite signs
// and the same rounded value; every determinant is then a sum of terms of its
// own size.
#include "planewave/plane_waves.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "planewave/complex_helpers.hpp"
#include "support/fortran_format.hpp"
#include "support/stop.hpp"

namespace planewave {

namespace {

// 2 pi times 8.685889 dB per neper: attenuation in dB per wavelength from the
// ratio Im(s) / Re(s) of the slowness.
constexpr double kDbPerWavelength = 54.57505014459279;

// One plane wave from its complex slowness s (s^2 an eigenvalue of E^-1 A).
struct Wave {
  double velocity;     // m/s
  double attenuation;  // dB per wavelength
  double coef_q;       // 1000 / Q, signed
};

Wave wave_from(cplx slowness) {
  Wave w;
  w.velocity = 1.0 / slowness.real();
  w.attenuation = std::abs(slowness.imag() / slowness.real()) * kDbPerWavelength;
  w.coef_q = 1000.0 / (slowness.real() / slowness.imag());
  return w;
}

// Complex effective densities of a cell over (solid 1, fluid, solid 3): mass
// coefficients minus i/omega times the friction matrix.
struct Densities {
  cplx r11, r12, r13, r22, r23, r33;
};

Densities densities(const rockphysics::InertialCoefficients& in, int j, int k, double omega) {
  const cplx om(omega, 0.0);
  const cplx f11 = cplx(0.0, in.b11(j, k)) / om;
  const cplx f12 = cplx(0.0, in.b12(j, k)) / om;
  const cplx f22 = cplx(0.0, in.b22(j, k)) / om;
  return {in.p11_e(j, k) - f11, in.p12_e(j, k) + f12, in.p13_e(j, k) + f11,
          in.p22_e(j, k) - f22, in.p23_e(j, k) - f12, in.p33_e(j, k) - f11};
}

using Col2 = std::array<cplx, 2>;
using Col3 = std::array<cplx, 3>;

cplx det2(const Col2& a, const Col2& b) { return a[0] * b[1] - a[1] * b[0]; }

// a . (b x c)
cplx det3(const Col3& a, const Col3& b, const Col3& c) {
  return a[0] * (b[1] * c[2] - b[2] * c[1]) + a[1] * (b[2] * c[0] - b[0] * c[2]) +
         a[2] * (b[0] * c[1] - b[1] * c[0]);
}

// An exact power of two that brings `largest` near 1: the determinants below
// are products of three moduli (or densities), which would overflow or
// underflow long before the eigenvalues do.
double unit_scale(double largest) {
  if (!(largest > 0.0) || !std::isfinite(largest)) return 1.0;
  return std::ldexp(1.0, -std::ilogb(largest));
}

template <std::size_t N>
double largest_modulus(const std::array<std::array<cplx, N>, N>& columns) {
  double m = 0.0;
  for (const auto& col : columns)
    for (const cplx& x : col) m = std::max(m, std::abs(x));
  return m;
}

// The squared slownesses of the compressional waves: roots of
// det(A_p - lambda E_p) over (solid 1, fluid, solid 3) along the propagation,
// in the order cubic_roots gives them for lambda^3 - t lambda^2 + c2 lambda - D
// (t, c2, D the trace, the sum of principal 2x2 minors and the determinant of
// E_p^-1 A_p).
void compressional_eigenvalues(const rockphysics::ElasticCoefficients& el, int j, int k, const Densities& r,
                               cplx (&lambda)[3]) {
  const double e11 = el.xlamce1_m(j, k) + 2.0 * el.xne1_m(j, k);  // E(1,1)
  const double e12 = el.b1e_m(j, k);                               // E(1,3)
  const double e13 = el.xne13_m(j, k) + el.d3e_m(j, k);            // E(1,4)
  const double e22 = el.xme_m(j, k);                               // E(3,3)
  const double e23 = el.b2e_m(j, k);                               // E(3,4)
  const double e33 = el.xlamce3_m(j, k) + 2.0 * el.xne3_m(j, k);   // E(4,4)
  std::array<Col3, 3> e = {Col3{e11, e12, e13}, Col3{e12, e22, e23}, Col3{e13, e23, e33}};
  std::array<Col3, 3> a = {Col3{r.r11, r.r12, r.r13}, Col3{r.r12, r.r22, r.r23}, Col3{r.r13, r.r23, r.r33}};
  const double se = unit_scale(largest_modulus(e));
  const double sa = unit_scale(largest_modulus(a));
  for (Col3& c : e)
    for (cplx& x : c) x *= se;
  for (Col3& c : a)
    for (cplx& x : c) x *= sa;

  // Column 1 replaced by column 1 + column 3: the common motion of the solids.
  const Col3 e_common = {e[0][0] + e[2][0], e[0][1] + e[2][1], e[0][2] + e[2][2]};
  const Col3 a_common = {a[0][0] + a[2][0], a[0][1] + a[2][1], a[0][2] + a[2][2]};

  // det(A - lambda E) = d_a - m1 lambda + m2 lambda^2 - d_e lambda^3.
  const cplx d_a = det3(a_common, a[1], a[2]);
  const cplx m1 = det3(e_common, a[1], a[2]) + det3(a_common, e[1], a[2]) + det3(a_common, a[1], e[2]);
  const cplx m2 = det3(e_common, e[1], a[2]) + det3(e_common, a[1], e[2]) + det3(a_common, e[1], e[2]);
  const cplx d_e = det3(e[0], e[1], e[2]);

  cubic_roots(cplx(1.0, 0.0), -m2 / d_e, m1 / d_e, -d_a / d_e, lambda[0], lambda[1], lambda[2]);
  for (cplx& l : lambda) l *= se / sa;  // eigenvalues of the unscaled pair
}

// The squared slownesses of the shear waves: roots of det(A_s - lambda E_s)
// over (solid 1, solid 3) across the propagation, (tr + root) / 2 for vs1 and
// (tr - root) / 2 for vs2 with tr, det the trace and determinant of
// E_s^-1 A_s and root the principal square root of tr^2 - 4 det.
//
// The fluid carries no shear stress: across the propagation its motion
// follows from the inertial and friction coupling alone and is eliminated,
// leaving the Schur complement of r22 as density matrix,
// A_s = [[r11, r13], [r13, r33]] - [r12, r23]^T [r12, r23] / r22.
void shear_eigenvalues(const rockphysics::ElasticCoefficients& el, int j, int k, const Densities& r,
                       cplx (&lambda)[2]) {
  const double e11 = el.xne1_m(j, k);         // E(2,2)
  const double e12 = 0.5 * el.xne13_m(j, k);  // E(2,5)
  const double e22 = el.xne3_m(j, k);         // E(5,5)
  // Column 2 of A_s, and the common-motion column (column 1 + column 2),
  // formed from the densities so that the friction cancels exactly.
  const cplx r_common = r.r12 + r.r23;
  std::array<Col2, 2> e = {Col2{e11, e12}, Col2{e12, e22}};
  std::array<Col2, 2> a = {Col2{r.r11 + r.r13 - r.r12 * r_common / r.r22, r.r13 + r.r33 - r.r23 * r_common / r.r22},
                           Col2{r.r13 - r.r12 * r.r23 / r.r22, r.r33 - r.r23 * r.r23 / r.r22}};
  const double se = unit_scale(largest_modulus(e));
  const double sa = unit_scale(largest_modulus(a));
  for (Col2& c : e)
    for (cplx& x : c) x *= se;
  for (Col2& c : a)
    for (cplx& x : c) x *= sa;
  const Col2 e_common = {e[0][0] + e[1][0], e[0][1] + e[1][1]};

  // det(A - lambda E) = d_a - m lambda + d_e lambda^2, with a[0] already the
  // common-motion column of A.
  const cplx d_a = det2(a[0], a[1]);
  const cplx m = det2(e_common, a[1]) + det2(a[0], e[1]);
  const cplx d_e = det2(e[0], e[1]);
  const cplx tr = m / d_e;
  const cplx det = d_a / d_e;
  const cplx root = std::sqrt(tr * tr - 4.0 * det);

  // The fast wave's eigenvalue is orders of magnitude smaller than the slow
  // one's: formed as a difference it would cancel. The sum without
  // cancellation gives the large eigenvalue; the small one follows from the
  // product of the two, det.
  const cplx plus = 0.5 * (tr + root);
  const cplx minus = 0.5 * (tr - root);
  lambda[0] = plus;
  lambda[1] = minus;
  if (std::abs(plus) >= std::abs(minus)) {
    if (plus != 0.0) lambda[1] = det / plus;
  } else {
    lambda[0] = det / minus;
  }
  for (cplx& l : lambda) l *= se / sa;
}

void print_compressional(std::ostream& out, double omega, const Wave (&p)[3], const PlaneWaveTrace& trace) {
  support::list_line(out, {"********************************************"});
  support::list_line(out, {});
  support::list_line(out, {" ANGULAR FREQUENCY :  ", omega, " (HZ)"});
  support::list_line(out, {});
  support::list_line(out, {"********************************************"});
  support::list_line(out, {});
  support::list_line(out, {"Compressional wave speeds using eigenvalues"});
  support::list_line(out, {"  of matrix S = E^{-1} A associated with   "});
  support::list_line(out, {" rows and  col. 1,3 y 4  of S,  respec."});
  support::list_line(out, {});
  if (trace.quality_factor_lines) {
    support::list_line(out, {"vp1 =", p[0].velocity, "m/s", " atp1=", p[0].attenuation, "coef_q1=", p[0].coef_q});
    support::list_line(out, {});
    support::list_line(out, {"vp2 =", p[1].velocity, "m/s", " atp2=", p[1].attenuation, "coef_q2=", p[1].coef_q});
    support::list_line(out, {});
    support::list_line(out, {"vp3 =", p[2].velocity, "m/s", " atp3=", p[2].attenuation, "coef_q3=", p[2].coef_q});
  } else {
    support::list_line(out, {"vp1 = ", p[0].velocity, " m/s", " atp1 = ", p[0].attenuation});
    support::list_line(out, {});
    support::list_line(out, {"vp2 = ", p[1].velocity, " m/s", " atp2 = ", p[1].attenuation});
    support::list_line(out, {});
    support::list_line(out, {"vp3 = ", p[2].velocity, " m/s", " atp3 = ", p[2].attenuation});
  }
  support::list_line(out, {});
}

void print_shear(std::ostream& out, const Wave (&s)[2], const PlaneWaveTrace& trace) {
  support::list_line(out, {});
  support::list_line(out, {" Shear  wave speeds and att. using eigenvalues"});
  support::list_line(out, {"  of matrix S = E^{-1} A col. associated with "});
  support::list_line(out, {" rows and  cols. 2 and 5 of  S,  respec."});
  support::list_line(out, {});
  if (trace.quality_factor_lines) {
    support::list_line(out, {"vs1 =", s[0].velocity, " ats1 =", s[0].attenuation, "coef_qs1=", s[0].coef_q});
    support::list_line(out, {});
    support::list_line(out, {"vs2 =", s[1].velocity, " ats2 =", s[1].attenuation, "coef_qs2=", s[1].coef_q});
  } else {
    support::list_line(out, {"vs1 = ", s[0].velocity, " ats1 = ", s[0].attenuation});
    support::list_line(out, {});
    support::list_line(out, {"vs2 = ", s[1].velocity, " ats2 = ", s[1].attenuation});
  }
  support::list_line(out, {});
}

// A wave that does not propagate ends the run. The principal root keeps
// Re(s) >= 0, so what this catches in practice is a slowness that has
// overflowed (velocity 0), a slowness with zero real part (infinite velocity)
// and a cell whose matrices are singular (velocity not a number): none of
// them is a velocity the experiment can be compared with.
void check_velocity(std::ostream& out, const char* message, double velocity, int code) {
  if (!(velocity > 0.0) || !std::isfinite(velocity)) {
    support::list_line(out, {message, velocity});
    throw support::Stop{code};
  }
}

}  // namespace

// The trace of cell (1,1) comes before its checks, so a failing first cell
// still shows its waves.
void report_cell_waves(bool first_cell, double omega, const cplx slowness_p[3], const cplx slowness_s[2],
                       const PlaneWaveTrace& trace, std::ostream& out) {
  const Wave p[3] = {wave_from(slowness_p[0]), wave_from(slowness_p[1]), wave_from(slowness_p[2])};
  const Wave sh[2] = {wave_from(slowness_s[0]), wave_from(slowness_s[1])};
  if (first_cell) {
    // The waves of cell (1,1) are printed: each figure must be a number.
    const std::pair<const char*, const Wave*> waves[] = {
        {"vp1", &p[0]}, {"vp2", &p[1]}, {"vp3", &p[2]}, {"vs1", &sh[0]}, {"vs2", &sh[1]}};
    for (const auto& [name, w] : waves) {
      if (std::isfinite(w->velocity) && std::isfinite(w->attenuation) && std::isfinite(w->coef_q)) continue;
      char text[320];
      std::snprintf(text, sizeof text,
                    "plane wave %s of cell (j=1, k=1) at omega = %g rad/s: velocity %g m/s, attenuation %g is not "
                    "a finite number: check the coefficients of its material",
                    name, omega, w->velocity, w->attenuation);
      throw support::Failure{support::kStatusUndefinedCoef, text};
    }
    print_compressional(out, omega, p, trace);
    print_shear(out, sh, trace);
  }
  check_velocity(out, " error, vp1 is negative, vp1 = ", p[0].velocity, 2000);
  check_velocity(out, " error, vp2 is negative, vp2 = ", p[1].velocity, 2001);
  check_velocity(out, " error, vp3 is negative, vp3 = ", p[2].velocity, 2002);
  check_velocity(out, " error, vs1 is negative, vs1 = ", sh[0].velocity, 2003);
  check_velocity(out, " error, vs2 is negative, vs2 = ", sh[1].velocity, 2004);
}

void cell_slownesses(const rockphysics::InertialCoefficients& inertial, const rockphysics::ElasticCoefficients& elastic,
                     int j, int k, double omega, cplx (&slowness_p)[3], cplx (&slowness_s)[2]) {
  // The slowness of each wave is the principal root of its eigenvalue
  // (eigenvalue order, not sorted).
  const Densities r = densities(inertial, j, k, omega);
  cplx lambda_p[3];
  compressional_eigenvalues(elastic, j, k, r, lambda_p);
  cplx lambda_s[2];
  shear_eigenvalues(elastic, j, k, r, lambda_s);
  for (int w = 0; w < 3; ++w) slowness_p[w] = std::sqrt(lambda_p[w]);
  for (int w = 0; w < 2; ++w) slowness_s[w] = std::sqrt(lambda_s[w]);
}

WaveInputs wave_inputs(const rockphysics::InertialCoefficients& in, const rockphysics::ElasticCoefficients& el,
                       int j, int k) {
  const double v[18] = {in.p11_e(j, k),     in.p12_e(j, k),  in.p13_e(j, k), in.p22_e(j, k),  in.p23_e(j, k),
                        in.p33_e(j, k),     in.b11(j, k),    in.b12(j, k),   in.b22(j, k),    el.xlamce1_m(j, k),
                        el.xlamce3_m(j, k), el.xne1_m(j, k), el.xne3_m(j, k), el.xne13_m(j, k), el.b1e_m(j, k),
                        el.b2e_m(j, k),     el.xme_m(j, k),  el.d3e_m(j, k)};
  WaveInputs bits{};
  for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = std::bit_cast<std::uint64_t>(v[i]);
  return bits;
}

CellVelocities plane_wave_velocities(int nx, int ny, double omega, const rockphysics::InertialCoefficients& inertial,
                          const rockphysics::ElasticCoefficients& elastic, const PlaneWaveTrace& trace,
                          std::ostream& out) {
  CellVelocities first{};
  // The waves of a cell whose coefficients are those of the cell checked
  // just before are those waves again, and pass the same checks: a layer of
  // one material is checked once per run of equal cells, not cell by cell.
  WaveInputs checked{};
  bool any_checked = false;
  // Rows, then cells along a row: the first failing cell is found in this order.
  for (int k = 1; k <= ny; ++k) {
    for (int j = 1; j <= nx; ++j) {
      const WaveInputs inputs = wave_inputs(inertial, elastic, j, k);
      if (any_checked && inputs == checked) continue;
      cplx slowness_p[3];
      cplx slowness_s[2];
      cell_slownesses(inertial, elastic, j, k, omega, slowness_p, slowness_s);

      report_cell_waves(j == 1 && k == 1, omega, slowness_p, slowness_s, trace, out);
      checked = inputs;
      any_checked = true;
      if (j == 1 && k == 1) {
        for (int w = 0; w < 3; ++w) first.vp[w] = wave_from(slowness_p[w]).velocity;
        for (int w = 0; w < 2; ++w) first.vs[w] = wave_from(slowness_s[w]).velocity;
      }
    }
  }
  support::list_line(out, {});
  return first;
}

}  // namespace planewave
