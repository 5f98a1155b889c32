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
#include "planewave/veloc_aten.hpp"

#include <cmath>
#include <complex>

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

// 5x5 column-major storage, 1-based access.
struct Mat5 {
  cplx a[25];
  cplx& operator()(int i, int j) { return a[(j - 1) * 5 + (i - 1)]; }
  const cplx& operator()(int i, int j) const { return a[(j - 1) * 5 + (i - 1)]; }
};

void set_sym(Mat5& m, int i, int j, cplx value) {
  m(i, j) = value;
  m(j, i) = value;
}

// Stiffness of cell (j, k).
void stiffness(const rockphysics::ElasticCoefficients& el, int j, int k, Mat5& e) {
  for (cplx& x : e.a) x = cplx(0.0, 0.0);
  e(1, 1) = el.xlamce1_m(j, k) + 2.0 * el.xne1_m(j, k);
  set_sym(e, 1, 3, el.b1e_m(j, k));
  set_sym(e, 1, 4, el.xne13_m(j, k) + el.d3e_m(j, k));
  e(3, 3) = el.xme_m(j, k);
  set_sym(e, 3, 4, el.b2e_m(j, k));
  e(4, 4) = el.xlamce3_m(j, k) + 2.0 * el.xne3_m(j, k);
  e(2, 2) = el.xne1_m(j, k);
  set_sym(e, 2, 5, 0.5 * el.xne13_m(j, k));
  e(5, 5) = el.xne3_m(j, k);
}

// Complex effective densities of cell (j, k). The friction matrix over
// (solid 1, fluid, solid 3) is [[b11, -b12, -b11], [-b12, b22, b12],
// [-b11, b12, b11]]. The fluid carries no shear stress: across the
// propagation its motion follows from the inertial and friction coupling
// alone and is eliminated, leaving the Schur complement of r22.
void density(const rockphysics::InertialCoefficients& in, int j, int k, double omega, Mat5& a) {
  const cplx om(omega, 0.0);
  const cplx f11 = cplx(0.0, in.b11(j, k)) / om;
  const cplx f12 = cplx(0.0, in.b12(j, k)) / om;
  const cplx f22 = cplx(0.0, in.b22(j, k)) / om;

  const cplx r11 = in.p11_e(j, k) - f11;
  const cplx r12 = in.p12_e(j, k) + f12;
  const cplx r13 = in.p13_e(j, k) + f11;
  const cplx r22 = in.p22_e(j, k) - f22;
  const cplx r23 = in.p23_e(j, k) - f12;
  const cplx r33 = in.p33_e(j, k) - f11;

  for (cplx& x : a.a) x = cplx(0.0, 0.0);
  a(1, 1) = r11;
  set_sym(a, 1, 3, r12);
  set_sym(a, 1, 4, r13);
  a(3, 3) = r22;
  set_sym(a, 3, 4, r23);
  a(4, 4) = r33;
  a(2, 2) = r11 - r12 * r12 / r22;
  set_sym(a, 2, 5, r13 - r12 * r23 / r22);
  a(5, 5) = r33 - r23 * r23 / r22;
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
// overflowed (velocity 0). A velocity that is not a number (a singular cell)
// compares false and passes.
void check_velocity(std::ostream& out, const char* message, double velocity, int code) {
  if (velocity <= 0.0) {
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
    print_compressional(out, omega, p, trace);
    print_shear(out, sh, trace);
  }
  check_velocity(out, " error, vp1 is negative, vp1 = ", p[0].velocity, 2000);
  check_velocity(out, " error, vp2 is negative, vp2 = ", p[1].velocity, 2001);
  check_velocity(out, " error, vp3 is negative, vp3 = ", p[2].velocity, 2002);
  check_velocity(out, " error, vs1 is negative, vs1 = ", sh[0].velocity, 2003);
  check_velocity(out, " error, vs2 is negative, vs2 = ", sh[1].velocity, 2004);
}

void veloc_aten(int nx, int ny, double omega, const rockphysics::InertialCoefficients& inertial,
                const rockphysics::ElasticCoefficients& elastic, const PlaneWaveTrace& trace,
                std::ostream& out) {
  // Rows, then cells along a row: the first failing cell is found in this order.
  for (int k = 1; k <= ny; ++k) {
    for (int j = 1; j <= nx; ++j) {
      Mat5 e, a, einv, s;
      stiffness(elastic, j, k, e);
      density(inertial, j, k, omega, a);
      einv = e;
      c_invert(5, einv.a);
      for (int l = 1; l <= 5; ++l) {
        for (int i = 1; i <= 5; ++i) {
          cplx sum(0.0, 0.0);
          for (int m = 1; m <= 5; ++m) sum += einv(i, m) * a(m, l);
          s(i, l) = sum;
        }
      }

      // Compressional waves: rows and columns 1, 3, 4 of S. The slowness is
      // the principal root of each eigenvalue (eigenvalue order, not sorted).
      constexpr int kP[3] = {1, 3, 4};
      cplx sp[9];
      for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) sp[c * 3 + r] = s(kP[r], kP[c]);
      cplx lambda[3];
      cautov(sp, lambda);
      const cplx slowness_p[3] = {std::sqrt(lambda[0]), std::sqrt(lambda[1]), std::sqrt(lambda[2])};

      // Shear waves: eigenvalues of the 2x2 block of rows and columns 2, 5.
      const cplx tr = s(2, 2) + s(5, 5);
      const cplx det = s(2, 2) * s(5, 5) - s(2, 5) * s(5, 2);
      const cplx root = std::sqrt(tr * tr - 4.0 * det);
      const cplx slowness_s[2] = {std::sqrt(0.5 * (tr + root)), std::sqrt(0.5 * (tr - root))};

      report_cell_waves(j == 1 && k == 1, omega, slowness_p, slowness_s, trace, out);
    }
  }
  support::list_line(out, {});
}

}  // namespace planewave
