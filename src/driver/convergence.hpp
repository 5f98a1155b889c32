#pragma once
// Levels of refinement of one sample (K = 1, 2, 4, ... elements per cell
// side), each with its own numbering, pattern and analysed solver, kept for
// the whole run so that every cycle of a sweep reuses the analysis of a level
// it has reached before. Used by --converge: each cycle solves the levels in
// turn until the main reading of the test changes by less than the tolerance
// between the last two.
#include <complex>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "driver/effective_modulus.hpp"
#include "driver/profile.hpp"
#include "driver/refinement.hpp"
#include "fem/global_system.hpp"
#include "fem/numbering.hpp"
#include "rockphysics/coefficients.hpp"
#include "solver/sparse_solver.hpp"

namespace driver {

struct RefinementLevel {
  GridLevel grid;
  rockphysics::ElasticCoefficients elastic;
  rockphysics::InertialCoefficients inertial;
  fem::DofMap xnod;
  fem::YalePattern pattern;
  std::unique_ptr<solver::SparseSolver> sparse;
  bool analysed = false;
};

class RefinementLadder {
 public:
  RefinementLadder(const rockphysics::ElasticCoefficients& elastic, const rockphysics::InertialCoefficients& inertial,
                   int nx, int ny, double h, const fem::ElementVariant& element, bool mixed_precision);

  // Whether level K can be added to the levels held: its system indexable in
  // 32 bits and its estimated peak within the memory still available beside
  // the levels held (always true for a level already held).
  bool fits(int refine) const;

  // The level K (built on first use).
  RefinementLevel& level(int refine);

  // Assembles level K at omega, factorizes and solves into z (the analysis
  // is made on the first system of the level and kept).
  solver::Outcome solve(int refine, double omega, std::vector<std::complex<double>>& z);

 private:
  const rockphysics::ElasticCoefficients& elastic_;
  const rockphysics::InertialCoefficients& inertial_;
  int nx_, ny_;
  double h_;
  fem::ElementVariant element_;
  bool mixed_precision_;
  std::map<int, RefinementLevel> levels_;
};

// The main reading of a test at one level: the complex modulus and 1000/Q.
struct MainReading {
  std::complex<double> modulus;
  double qinv = 0.0;
};

// The outcome of the levels of one cycle.
struct ConvergedCycle {
  int refine = 1;                // K of the last level solved (the one reported)
  // |dM| / |M| and |d(1000/Q)| / |1000/Q| between the last two levels (the
  // estimated error of the coarser one); not a number when one level only was solved
  double modulus_change = std::numeric_limits<double>::quiet_NaN();
  double qinv_change = std::numeric_limits<double>::quiet_NaN();
  bool reached = false;          // both changes below the tolerance
  bool capped_by_memory = false; // the next level would not fit the memory check (else --max-refine)
  std::vector<std::pair<int, MainReading>> readings;  // every level solved, in order
};

// Solves the levels start, 2 start, 4 start, ... at omega until both relative
// changes of the main reading are below tol, or the next level would exceed
// max_refine or not fit the memory check. `read` turns the solution of a level
// into its reading; `solved` is called with each level's solution (so the
// caller keeps the last one). A solver failure is returned at once.
solver::Outcome converge_cycle(RefinementLadder& ladder, double omega, int start, int max_refine, double tol,
                               const std::function<MainReading(const RefinementLevel&,
                                                               const std::vector<std::complex<double>>&)>& read,
                               std::vector<std::complex<double>>& z, ConvergedCycle& result);

// The main reading of a test from its cycle summary: the modulus and 1000/Q
// from deltavol1 in the compressibility tests, of the shear modulus in the
// shear test.
MainReading main_reading(const Profile& profile, const CycleSummary& summary);

// The trace lines of the levels of a cycle and of the K reached; when the
// tolerance was not reached, a warning on `err` with the change reached.
void report_convergence(const std::string& program, double frec, double tol, int max_refine,
                        const ConvergedCycle& c, std::ostream& out, std::ostream& err);

}  // namespace driver
