#pragma once
// Levels of refinement of one sample (K = 1, 2, 4, ... elements per cell
// side), each a mesh with the experiment's solve on it (its numbering,
// pattern and analysed solver), kept for the whole run so that every cycle of
// a sweep reuses the analysis of a level it has reached before. Used by
// --converge: each cycle solves the levels in turn until the main reading of
// the experiment changes by less than the tolerance between the last two.
#include <complex>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "experiment/experiment.hpp"
#include "fem/mesh.hpp"
#include "rockphysics/coefficients.hpp"
#include "solver/sparse_solver.hpp"

namespace driver {

struct RefinementLevel {
  std::unique_ptr<fem::Mesh> mesh;
  std::unique_ptr<MeshSolve> solve;
  bool analysed = false;
};

class RefinementLadder {
 public:
  // `concurrent`: ladders of other processes solving at the same time (the
  // BLAS threads of each solver are shared among them).
  RefinementLadder(const Experiment& experiment, const rockphysics::ElasticCoefficients& elastic,
                   const rockphysics::InertialCoefficients& inertial, double h, double analysis_omega,
                   bool mixed_precision, int concurrent = 1);

  // Whether level K can be added to the levels held: its system indexable in
  // 32 bits and its estimated peak within the memory still available beside
  // the levels held (always true for a level already held).
  bool fits(int refine) const;

  // The level K (built on first use).
  RefinementLevel& level(int refine);
  // The level K when it is held, else null.
  const RefinementLevel* held(int refine) const;

  // Solves level K at omega into `values`. Each level is analysed once, on
  // its system at `analysis_omega` (the first frequency of the run, whichever
  // cycle reaches the level first), so that a cycle's numbers do not depend
  // on which cycles the same process solved before it.
  solver::Outcome solve(int refine, double omega, std::vector<std::complex<double>>& values);

 private:
  const Experiment& experiment_;
  const rockphysics::ElasticCoefficients& elastic_;
  const rockphysics::InertialCoefficients& inertial_;
  double h_;
  double analysis_omega_;
  bool mixed_precision_;
  int concurrent_;
  std::map<int, RefinementLevel> levels_;
};

// Solves the levels start, 2 start, 4 start, ... at omega until both relative
// changes of the main reading are below tol, or the next level would exceed
// max_refine or not fit the memory check. The experiment turns the values of
// a level into its reading; `values` ends with those of the last level. A
// solver failure is returned at once.
solver::Outcome converge_cycle(RefinementLadder& ladder, const Experiment& experiment, double omega, int start,
                               int max_refine, double tol, std::vector<std::complex<double>>& values,
                               ConvergedCycle& result);

// The trace lines of the levels of a cycle and of the K reached; when the
// tolerance was not reached, a warning on `err` with the change reached.
void report_convergence(const std::string& program, double frec, double tol, int max_refine,
                        const ConvergedCycle& c, std::ostream& out, std::ostream& err);

// The relative change of a reading between two levels, |fine - coarse| / |fine|:
// 0 when both are 0, infinite when only the finer one is.
double relative_change(double coarse, double fine);
double relative_change_complex(double coarse_re, double coarse_im, double fine_re, double fine_im);

}  // namespace driver
