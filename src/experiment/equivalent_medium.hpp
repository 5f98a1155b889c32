#pragma once
// The complex stiffness of the equivalent medium of a sample (C11, C13, C33,
// C55 of a medium transversely isotropic about the vertical axis, in the x-z
// plane) from three strain-controlled tests, and its plane waves by angle.
//
// In each test both solids follow the affine field u = grad(u) x on the
// boundary unknowns listed for it, the others are free:
//   X (e_xx = 1) and Z (e_zz = 1): rollers, normal displacement prescribed,
//     tangential free, fluid sealed -- the symmetry planes of the sample
//     mirrored about its edges;
//   S (shear, gamma = du_x/dz = 1): tangential displacement prescribed,
//     normal free, fluid drained -- its antisymmetry planes.
// The stress is read from the reactions r = G z at the prescribed unknowns,
// G the element rows before any boundary treatment, friction included:
// V C_ab = g_b^T r_a. The result is complex symmetric and, when every cell's
// friction form is, passive; three checks printed per frequency confirm it.
#include <array>
#include <complex>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "fem/constraints.hpp"
#include "fem/global_system.hpp"
#include "fem/numbering.hpp"
#include "rockphysics/coefficients.hpp"
#include "solver/sparse_solver.hpp"

namespace driver {

using cplx = std::complex<double>;

enum class StrainTest { X, Z, S };

// The prescribed unknowns of a test on the grid of xnod (cell side h) and
// their values: the affine field of the test at the boundary nodes, zero for
// the sealed fluid edges.
fem::Prescribed strain_test_prescribed(StrainTest test, const fem::DofMap& xnod, const fem::ElementSizes& sizes);
inline fem::Prescribed strain_test_prescribed(StrainTest test, const fem::DofMap& xnod, double h) {
  return strain_test_prescribed(test, xnod, fem::ElementSizes::uniform(xnod.nx(), xnod.ny(), h));
}

// The four moduli of the medium (Pa).
struct TiStiffness {
  cplx c11, c13, c33, c55;
};

// The result of the three tests at one frequency and its checks.
struct EquivalentStiffness {
  cplx c11, c13, c31, c33, c55;  // c13 from test Z (F_x on the right), c31 from test X (F_z on the top)
  std::array<double, 3> dissipation{};  // D_a = omega h^2 z_a^H R z_a / V, a = X, Z, S
  double reciprocity = 0;               // |C13 - C31| / |C13|
  std::array<double, 3> energy_balance{};  // |Im C_aa - D_a| / |C_aa|, a = X, Z, S
  double passivity = 0;                 // smallest eigenvalue of Im C over max |C|
  TiStiffness moduli() const { return {c11, (c13 + c31) / 2.0, c33, c55}; }
};

// Fills the three checks of s from its moduli and dissipations.
void stiffness_checks(EquivalentStiffness& s);

// A check beyond this is a fault of the computation.
inline constexpr double kCheckTolerance = 1e-8;

// What the tests need that does not change with the frequency.
struct StiffnessSample {
  const fem::DofMap& xnod;
  const fem::YalePattern& pattern;
  const rockphysics::ElasticCoefficients& elastic;
  const rockphysics::InertialCoefficients& inertial;
  const fem::ElementSizes& sizes;
  double h;  // the scale of the frequency terms (mesh.h())
};

// The three tests on one sample: X and Z share one matrix (their prescribed
// unknowns are the same) and so one factorization with two right-hand sides;
// S has its own. Each of the two solvers analyses its pattern once, at the
// first frequency, and keeps its factors for the next frequency; with
// `one_frequency` each solver is released once its tests are solved, so that
// the two factorizations are never held at once (solve() may then be called
// once only).
class StiffnessTests {
 public:
  StiffnessTests(const StiffnessSample& sample, const solver::SolverOptions& options, bool one_frequency = false);
  // Analyses the patterns of both matrices on the systems of omega at once
  // (worker processes that factorize the frequencies inherit the analysis);
  // without it, each is analysed on the first frequency solved.
  solver::Outcome analyse(double omega);
  // The stiffness at angular frequency omega, checks filled. A failed solver
  // step is returned at once (the solver's notes go to the error stream).
  solver::Outcome solve(double omega, EquivalentStiffness& e);
  // The same, ending the run on a failed solver step as the other programs
  // do (trace lines on `out`, stop 9 or 99).
  EquivalentStiffness solve(double omega, std::ostream& out);
  // Gives up the factors of both systems (the analyses are kept).
  void release_factors() {
    if (normal_) normal_->release_factors();
    if (shear_) shear_->release_factors();
  }
  // Says on the error stream what a singular system usually means (given the
  // solver's flag), before the run stops; may be empty.
  std::function<void(long long)> explain_singular;

 private:
  const StiffnessSample& sample_;
  fem::Prescribed x_, z_, s_;
  std::unique_ptr<solver::SparseSolver> normal_, shear_;
  bool analysed_ = false;
  bool one_frequency_ = false;
};

// The stiffness of the three tests from their solutions zx, zz, zs (X, Z, S,
// in that order, with the prescribed unknowns of each): the reactions at the
// prescribed unknowns read from the element rows, and the dissipation of
// each test; checks filled.
EquivalentStiffness read_equivalent_stiffness(const StiffnessSample& sample,
                                              const std::array<const fem::Prescribed*, 3>& prescribed, double omega,
                                              const std::array<const std::vector<cplx>*, 3>& z);

// Stops with 99998 when the friction form of some cell is not positive
// semidefinite (b11 b22 - b12^2 < 0), naming the cell: passivity of the
// equivalent medium needs every cell's, not only cell (1,1)'s.
void check_friction_forms(const rockphysics::InertialCoefficients& inertial, int nx, int ny, std::ostream& out);

// The quasi-P and quasi-SV plane waves at an angle from the vertical.
struct WavesAtAngle {
  double vp, qinv_p;   // qP phase velocity (m/s) and 1000/Q
  double vs, qinv_s;   // qSV
};
// From the complex Christoffel equation of the x-z plane; rho the density.
WavesAtAngle christoffel(const TiStiffness& c, double rho, double angle_degrees);

}  // namespace driver
