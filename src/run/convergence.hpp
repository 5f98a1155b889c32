#pragma once
// Levels of refinement of one sample, each a mesh with the experiment's solve
// on it (its numbering, pattern and analysed solver), kept for the whole run
// so that every cycle of a sweep reuses the analysis of a level it has
// reached before. The levels are uniform meshes (K = 1, 2, 4, ... elements
// per cell side) or graded ones (grading levels 0, 1, 2, ..., each tighter).
// Used by --converge: each cycle solves the levels in turn until the main
// readings of the experiment change by less than the tolerance between the
// last two.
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

// The meshes of the levels: uniform (a level is K, the next 2K) or graded
// for angular frequency graded_omega (a level is the grading level, the next
// one more).
struct LevelMeshes {
  const rockphysics::ElasticCoefficients& elastic;
  const rockphysics::InertialCoefficients& inertial;
  double h;
  double graded_omega = 0.0;  // 0: uniform levels

  bool graded() const { return graded_omega > 0.0; }
  int next(int level) const { return graded() ? level + 1 : 2 * level; }
  std::unique_ptr<fem::Mesh> make(int level, bool numbered = true) const;
  // elements along x and y of a level (without building it)
  std::pair<long long, long long> extent(int level) const;
};

struct RefinementLevel {
  std::unique_ptr<fem::Mesh> mesh;
  std::unique_ptr<MeshSolve> solve;
  bool analysed = false;
};

class RefinementLadder {
 public:
  // `concurrent`: ladders of other processes solving at the same time (the
  // BLAS threads of each solver are shared among them).
  RefinementLadder(const Experiment& experiment, const LevelMeshes& meshes, double analysis_omega,
                   bool mixed_precision, int concurrent = 1);
  const LevelMeshes& meshes() const { return meshes_; }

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
  LevelMeshes meshes_;
  double analysis_omega_;
  bool mixed_precision_;
  int concurrent_;
  std::map<int, RefinementLevel> levels_;
};

// The estimated error of a graded level: the larger of this factor times the
// last change between levels and the change before it over this factor.
extern const double kGradedSafety;

// Solves the levels from start (K = start, 2 start, 4 start, ...; or grading
// levels start, start + 1, ...) at omega until both relative changes of every
// main reading are below tol (graded levels: until the estimate from the last
// three levels is, see kGradedSafety), or the next level would exceed
// max_level or not fit the memory check. The experiment turns the values of
// a level into its reading; `values` ends with those of the last level. A
// solver failure is returned at once.
solver::Outcome converge_cycle(RefinementLadder& ladder, const Experiment& experiment, double omega, int start,
                               int max_level, double tol, std::vector<std::complex<double>>& values,
                               ConvergedCycle& result);

// The trace lines of the levels of a cycle (of graded levels also the mesh
// of each) and of the level reached; when the tolerance was not reached, a
// warning on `err` with the change reached.
void report_convergence(const std::string& program, double frec, double tol, int max_level,
                        const LevelMeshes& meshes, const ConvergedCycle& c, std::ostream& out, std::ostream& err);

// The relative change of a reading between two levels, |fine - coarse| / |fine|:
// 0 when both are 0, infinite when only the finer one is.
double relative_change(double coarse, double fine);
double relative_change_complex(double coarse_re, double coarse_im, double fine_re, double fine_im);

}  // namespace driver
