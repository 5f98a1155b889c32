#pragma once
// Frequency plans: which frequencies are solved, on which mesh, and how. A
// plan runs any experiment; the run asks it, cycle by cycle, for what the
// experiment's solve handed back and the mesh it was solved on.
//   - DirectPlan: every cycle on one mesh (the first frequency, or with
//     --sweep all of them, up to --in-flight at once in worker processes);
//   - ReducedPlan: a sweep from a reduced model of a few full solves, with
//     its estimate of the error at every frequency;
//   - ConvergencePlan: each cycle on the levels K = 1, 2, 4, ... of
//     --converge until the main reading settles (the cycles of a sweep up to
//     --in-flight at once, each worker process with levels of its own).
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "experiment/experiment.hpp"
#include "fem/mesh.hpp"
#include "run/convergence.hpp"
#include "run/frequency_pipeline.hpp"
#include "run/reduced_model.hpp"
#include "support/stage_clock.hpp"

namespace driver {

// What a plan hands the readings of a cycle.
struct CycleSolution {
  const fem::Mesh* mesh = nullptr;
  std::vector<cplx> values;
  std::optional<ConvergedCycle> converged;
  double estimate = std::numeric_limits<double>::quiet_NaN();  // the reduced model's
};

class FrequencyPlan {
 public:
  virtual ~FrequencyPlan() = default;
  // Solves cycle `index` (1, 2, ... in order): the trace lines of its mesh
  // and unknowns on `out`; a failed solver step ends the run.
  virtual void solve(int index, std::ostream& out, CycleSolution& result) = 0;
  // The cycles before `first` are kept from an interrupted run: solving
  // starts there (the analysis stays that of cycle 1's systems). Called
  // before the first solve.
  virtual void begin_at(int first) = 0;
};

using AngularFrequency = std::function<double(int cycle)>;
using ExplainSingular = std::function<void(long long flag)>;

class DirectPlan : public FrequencyPlan {
 public:
  // `cycles` frequencies on `mesh` (which must outlive the plan), `in_flight`
  // of them factorized at once.
  DirectPlan(const Experiment& experiment, const fem::Mesh& mesh, bool mixed_precision, int cycles, int in_flight,
             AngularFrequency omega_of, ExplainSingular explain, support::StageClock& clock);
  void solve(int index, std::ostream& out, CycleSolution& result) override;
  void begin_at(int first) override { first_ = first; }

 private:
  const fem::Mesh& mesh_;
  int cycles_;
  int first_ = 1;
  int in_flight_;
  AngularFrequency omega_of_;
  ExplainSingular explain_;
  support::StageClock& clock_;
  std::unique_ptr<MeshSolve> solve_;
  std::optional<FrequencyPipeline> pipeline_;  // made once cycle 1 is analysed
};

class ReducedPlan : public FrequencyPlan {
 public:
  // Builds the model of the band of the `cycles` frequencies on `mesh` (which
  // must outlive the plan) and checks it with one more full solve; its trace
  // lines go to `out`, a band it could not bring below the tolerance is
  // warned of on the error stream. With `in_flight` above 1 the full solves
  // run in that many worker processes, as many at once.
  ReducedPlan(const Experiment& experiment, const fem::Mesh& mesh, const ReducedModel::Settings& settings,
              int cycles, int in_flight, AngularFrequency omega_of, ExplainSingular explain, std::ostream& out);
  void solve(int index, std::ostream& out, CycleSolution& result) override;
  // the model is built whole before the first cycle: nothing is kept
  void begin_at(int first) override;
  const ReducedModel& model() const { return model_; }
  const fem::Mesh& mesh() const { return mesh_; }
  // The check's trace line (its full solve, started in the workers when the
  // model was built, finished here); before the first cycle.
  void finish_check(std::ostream& out);

 private:
  const Experiment& experiment_;
  const fem::Mesh& mesh_;
  AngularFrequency omega_of_;
  ExplainSingular explain_;
  int cycles_;
  int in_flight_;
  ReducedModel model_;
  std::optional<FrequencyPipeline> pipeline_;        // the workers of the full solves
  std::optional<FrequencyPipeline> cycle_pipeline_;  // then those of the cycles
  double check_omega_ = -1.0;                   // the check's frequency, until finish_check()
  double check_estimate_ = -1.0;                // and the model's estimate there
  int check_started_ = 0;                       // its requests running in the workers
};

class ConvergencePlan : public FrequencyPlan {
 public:
  struct Levels {
    int start = 1;        // K of the first level (--refine), or grading level 0
    int max_refine = 16;  // --max-refine, or --max-level of graded levels
    double tol = 0.0;     // --converge
    double graded_omega = 0.0;  // graded levels for this angular frequency (0: uniform)
  };
  ConvergencePlan(const Experiment& experiment, const Sample& sample, bool mixed_precision, Levels levels,
                  int cycles, int in_flight, AngularFrequency omega_of, AngularFrequency frec_of,
                  ExplainSingular explain);
  void solve(int index, std::ostream& out, CycleSolution& result) override;
  void begin_at(int first) override { pipeline_.begin_at(first); }

 private:
  // The mesh of level K as the readings see it: the ladder's own when this
  // process solved it, else one numbered here (a worker solved it).
  const fem::Mesh& mesh_of(int refine);

  const Experiment& experiment_;
  const Sample& sample_;
  LevelMeshes level_meshes_;
  RefinementLadder ladder_;
  Levels levels_;
  int cycles_;
  AngularFrequency omega_of_, frec_of_;
  ExplainSingular explain_;
  FrequencyPipeline pipeline_;
  std::map<int, std::unique_ptr<fem::Mesh>> meshes_;  // the levels workers solved
};

// The levels of a cycle after the values of its last level, and back: what a
// worker process sends of a cycle of the ladder.
void pack_levels(const ConvergedCycle& c, std::vector<cplx>& values);
ConvergedCycle unpack_levels(std::vector<cplx>& values);

}  // namespace driver
