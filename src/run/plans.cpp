#include "run/plans.hpp"

#include <algorithm>
#include <iostream>
#include <utility>

#include "experiment/solver_outcome.hpp"
#include "fem/numbering.hpp"
#include "support/fortran_format.hpp"

namespace driver {
namespace {

void print_unknowns(const fem::Mesh& mesh, std::ostream& out) {
  support::list_line(out, {"number of unknowns nodos = ", static_cast<int>(mesh.unknowns())});
}

}  // namespace

DirectPlan::DirectPlan(const Experiment& experiment, const fem::Mesh& mesh, bool mixed_precision, int cycles,
                       int in_flight, AngularFrequency omega_of, ExplainSingular explain, support::StageClock& clock)
    : mesh_(mesh),
      cycles_(cycles),
      in_flight_(in_flight),
      omega_of_(std::move(omega_of)),
      explain_(std::move(explain)),
      clock_(clock),
      solve_(experiment.solve_on(mesh, {.mixed_precision = mixed_precision,
                                        .concurrent_factorizations = in_flight,
                                        .one_frequency = cycles == 1})) {}

// The pattern is analysed once, on the systems of cycle 1; every cycle
// assembles, factorizes and solves, up to in_flight factorizations running
// at once, the results handed back in cycle order.
void DirectPlan::solve(int index, std::ostream& out, CycleSolution& result) {
  print_unknowns(mesh_, out);
  if (index == 1) {
    check_solver(solve_->analyse(omega_of_(1), in_flight_ > 1), out, explain_);
    clock_.lap("analysis");
    pipeline_.emplace(*solve_, in_flight_, omega_of_);
    while (pipeline_->started() < std::min(cycles_, pipeline_->in_flight())) pipeline_->start();
  }
  check_solver(pipeline_->finish(result.values), out, explain_);
  if (pipeline_->started() < cycles_) pipeline_->start();
  result.mesh = &mesh_;
  result.converged.reset();
}

ConvergencePlan::ConvergencePlan(const Experiment& experiment, const Sample& sample, bool mixed_precision,
                                 Levels levels, AngularFrequency omega_of, AngularFrequency frec_of,
                                 ExplainSingular explain)
    : experiment_(experiment),
      ladder_(experiment, sample.elastic, sample.inertial, sample.file.run.h, mixed_precision),
      levels_(levels),
      omega_of_(std::move(omega_of)),
      frec_of_(std::move(frec_of)),
      explain_(std::move(explain)) {}

// The levels of one cycle, from --refine up, each level's analysis kept for
// the next cycles.
void ConvergencePlan::solve(int index, std::ostream& out, CycleSolution& result) {
  ConvergedCycle converged;
  check_solver(converge_cycle(ladder_, experiment_, omega_of_(index), levels_.start, levels_.max_refine, levels_.tol,
                              result.values, converged),
               out, explain_);
  const fem::Mesh& mesh = *ladder_.level(converged.refine).mesh;
  report_convergence(experiment_.profile().name, frec_of_(index), levels_.tol, levels_.max_refine, converged, out,
                     std::cerr);
  mesh.print(out);
  print_unknowns(mesh, out);
  result.mesh = &mesh;
  result.converged = std::move(converged);
}

}  // namespace driver
