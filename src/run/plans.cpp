#include "run/plans.hpp"

#include <algorithm>
#include <iostream>
#include <stdexcept>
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
    pipeline_.emplace(
        in_flight_, [this](int cycle, std::vector<cplx>& values) { return solve_->solve(omega_of_(cycle), values); },
        [this] { solve_->drop_kept(); });
    while (pipeline_->started() < std::min(cycles_, pipeline_->in_flight())) pipeline_->start();
  }
  check_solver(pipeline_->finish(result.values), out, explain_);
  if (pipeline_->started() < cycles_) pipeline_->start();
  result.mesh = &mesh_;
  result.converged.reset();
}

namespace {

// A level's reading and the cycle's figures as complex values: the tail
// after the solution, its length last.
constexpr std::size_t kLevelsHead = 3;

}  // namespace

void pack_levels(const ConvergedCycle& c, std::vector<cplx>& values) {
  const std::size_t start = values.size();
  values.emplace_back(c.refine, static_cast<double>(c.readings.size()));
  values.emplace_back(c.modulus_change, c.qinv_change);
  values.emplace_back(c.reached ? 1.0 : 0.0, c.capped_by_memory ? 1.0 : 0.0);
  for (const auto& [refine, r] : c.readings) {
    values.emplace_back(refine, r.qinv);
    values.push_back(r.modulus);
  }
  values.emplace_back(static_cast<double>(values.size() - start + 1), 0.0);
}

ConvergedCycle unpack_levels(std::vector<cplx>& values) {
  if (values.empty()) throw std::logic_error("a cycle of the ladder came back without its levels");
  const auto tail = static_cast<std::size_t>(values.back().real());
  if (tail < kLevelsHead + 1 || tail > values.size()) throw std::logic_error("a cycle of the ladder came back cut");
  const std::size_t start = values.size() - tail;
  ConvergedCycle c;
  c.refine = static_cast<int>(values[start].real());
  const auto levels = static_cast<std::size_t>(values[start].imag());
  c.modulus_change = values[start + 1].real();
  c.qinv_change = values[start + 1].imag();
  c.reached = values[start + 2].real() != 0.0;
  c.capped_by_memory = values[start + 2].imag() != 0.0;
  if (tail != kLevelsHead + 2 * levels + 1) throw std::logic_error("a cycle of the ladder came back cut");
  for (std::size_t l = 0; l < levels; ++l) {
    const cplx head = values[start + kLevelsHead + 2 * l];
    c.readings.emplace_back(static_cast<int>(head.real()),
                            MainReading{.modulus = values[start + kLevelsHead + 2 * l + 1], .qinv = head.imag()});
  }
  values.resize(start);
  return c;
}

ConvergencePlan::ConvergencePlan(const Experiment& experiment, const Sample& sample, bool mixed_precision,
                                 Levels levels, int cycles, int in_flight, AngularFrequency omega_of,
                                 AngularFrequency frec_of, ExplainSingular explain)
    : experiment_(experiment),
      sample_(sample),
      ladder_(experiment, sample.elastic, sample.inertial, sample.file.run.h, omega_of(1), mixed_precision, in_flight),
      levels_(levels),
      cycles_(cycles),
      omega_of_(std::move(omega_of)),
      frec_of_(std::move(frec_of)),
      explain_(std::move(explain)),
      pipeline_(in_flight, [this](int cycle, std::vector<cplx>& values) {
        ConvergedCycle c;
        const solver::Outcome o = converge_cycle(ladder_, experiment_, omega_of_(cycle), levels_.start,
                                                 levels_.max_refine, levels_.tol, values, c);
        if (o.status == solver::Outcome::Status::Ok) pack_levels(c, values);
        return o;
      }) {}

const fem::Mesh& ConvergencePlan::mesh_of(int refine) {
  if (const RefinementLevel* level = ladder_.held(refine)) return *level->mesh;
  std::unique_ptr<fem::Mesh>& m = meshes_[refine];
  if (!m) m = std::make_unique<fem::Mesh>(sample_.elastic, sample_.inertial, sample_.file.run.h, refine);
  return *m;
}

// The levels of one cycle, from --refine up, each level's analysis kept for
// the next cycles (of the process that solves them).
void ConvergencePlan::solve(int index, std::ostream& out, CycleSolution& result) {
  if (index == 1) {
    while (pipeline_.started() < std::min(cycles_, pipeline_.in_flight())) pipeline_.start();
  }
  check_solver(pipeline_.finish(result.values), out, explain_);
  if (pipeline_.started() < cycles_) pipeline_.start();
  ConvergedCycle converged = unpack_levels(result.values);
  const fem::Mesh& mesh = mesh_of(converged.refine);
  report_convergence(experiment_.profile().name, frec_of_(index), levels_.tol, levels_.max_refine, converged, out,
                     std::cerr);
  mesh.print(out);
  print_unknowns(mesh, out);
  result.mesh = &mesh;
  result.converged = std::move(converged);
}

}  // namespace driver
