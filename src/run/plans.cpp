#include "run/plans.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "experiment/solver_outcome.hpp"
#include "fem/numbering.hpp"
#include "solver/blas_threads.hpp"
#include "support/constants.hpp"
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
void DirectPlan::solve(int, std::ostream& out, CycleSolution& result) {
  print_unknowns(mesh_, out);
  if (!pipeline_) {
    check_solver(solve_->analyse(omega_of_(1), in_flight_ > 1), out, explain_);
    clock_.lap("analysis");
    pipeline_.emplace(
        in_flight_,
        [this](int cycle, const FrequencyPipeline::Order&, std::vector<cplx>& values) {
          return solve_->solve(omega_of_(cycle), values);
        },
        [this] { solve_->drop_kept(); });
    pipeline_->begin_at(first_);
    pipeline_->fill(cycles_);
  }
  check_solver(pipeline_->finish(result.values), out, explain_);
  pipeline_->fill(cycles_);
  result.mesh = &mesh_;
  result.converged.reset();
}

ReducedPlan::ReducedPlan(const Experiment& experiment, const fem::Mesh& mesh, const ReducedModel::Settings& settings,
                         int cycles, int in_flight, AngularFrequency omega_of, ExplainSingular explain,
                         std::ostream& out)
    : experiment_(experiment),
      mesh_(mesh),
      omega_of_(std::move(omega_of)),
      explain_(std::move(explain)),
      cycles_(cycles),
      in_flight_(in_flight),
      model_(experiment, mesh, settings) {
  support::StageClock clock;
  std::vector<double> omegas;
  for (int i = 1; i <= cycles; ++i) omegas.push_back(omega_of_(i));
  // The full solves in worker processes, forked once the patterns are
  // analysed (they inherit the analyses, the operators and the problems).
  // A batch of solves runs at once, each with the BLAS threads of the
  // cores left to it; the solutions come back in the order asked.
  ReducedModel::Batch batch;
  if (in_flight > 1) {
    check_solver(model_.analyse(*std::min_element(omegas.begin(), omegas.end())), out, explain_);
    pipeline_.emplace(in_flight, [this](int, const FrequencyPipeline::Order& order, std::vector<cplx>& packed) {
      if (order.threads > 0) solver::set_blas_threads(order.threads);
      return model_.full_solution({.part = order.part, .omega = order.omega, .derivatives = order.detail}, packed);
    });
    batch = [this](const std::vector<ReducedModel::Request>& requests, std::vector<std::vector<cplx>>& packed) {
      const int at_once = std::min(static_cast<int>(requests.size()), pipeline_->in_flight());
      const int threads = std::max(1, solver::available_cores() / std::max(at_once, 1));
      for (const ReducedModel::Request& r : requests)
        pipeline_->start({.omega = r.omega, .part = r.part, .threads = threads, .detail = r.derivatives});
      // The run's own process factorizes nothing once the workers exist: its
      // products of tall blocks (the basis, the QR) are bound by the memory's
      // rate, and one thread keeps them from contending with the workers.
      if (pipeline_->workers() > 0) solver::set_blas_threads(1);
      packed.assign(requests.size(), {});
      solver::Outcome failed;
      for (std::vector<cplx>& p : packed) {
        const solver::Outcome o = pipeline_->finish(p);
        if (o.status != solver::Outcome::Status::Ok && failed.status == solver::Outcome::Status::Ok) failed = o;
      }
      return failed;
    };
  }
  check_solver(model_.build(omegas, std::max(in_flight, 1), batch), out, explain_);
  clock.lap("reduced model");
  for (const std::vector<double>& solved : model_.solved()) {
    std::vector<support::ListItem> line{"reduced model: frequencies solved in full (Hz) "};
    for (double w : solved) line.emplace_back(w / support::kTwoPi);
    support::list_line_of(out, line);
  }
  support::list_line(out, {"reduced model: largest estimate of the relative error on the band, tolerance ",
                           model_.largest_estimate(), settings.tol});
  if (!model_.reached()) {
    char text[300];
    std::snprintf(text, sizeof text,
                  "%s: warning: the reduced model stopped at %d full solves with an estimate of %.3g "
                  "(tolerance %g): the frequencies where it is largest are less accurate\n",
                  experiment.profile().name.c_str(), settings.max_solves, model_.largest_estimate(), settings.tol);
    std::cerr << text;
  }
  // The check: the requested frequency of the largest estimate that was not
  // solved in full, solved in full now. In the workers it runs while the
  // run's own process goes on (the Zener model), and is read by finish_check().
  check_omega_ = -1.0;
  for (double w : omegas) {
    bool solved = false;
    for (const std::vector<double>& s : model_.solved()) solved = solved || std::find(s.begin(), s.end(), w) != s.end();
    if (solved) continue;
    const double e = model_.estimate(w);
    if (e > check_estimate_) {
      check_estimate_ = e;
      check_omega_ = w;
    }
  }
  if (check_omega_ > 0.0 && pipeline_ && pipeline_->workers() > 0) {
    const std::vector<ReducedModel::Request> requests = model_.full_requests(check_omega_);
    // one core stays with the run's own process
    const int threads = std::max(1, (solver::available_cores() - 1) /
                                        std::max(1, std::min(static_cast<int>(requests.size()),
                                                             pipeline_->in_flight())));
    for (const ReducedModel::Request& r : requests)
      pipeline_->start({.omega = r.omega, .part = r.part, .threads = threads, .detail = r.derivatives});
    check_started_ = static_cast<int>(requests.size());
  }
}

void ReducedPlan::finish_check(std::ostream& out) {
  if (check_omega_ <= 0.0) return;
  const double check = check_omega_;
  check_omega_ = -1.0;
  support::StageClock clock;
  // the moduli read from the full solutions against the model's, and the
  // solutions themselves (the residual bounds the error of the solution
  // only up to the conditioning of the system; the moduli, read by
  // weights of the solution the projection treats alike, are far closer)
  std::vector<std::vector<cplx>> full;
  double solution_difference = 0.0;
  if (check_started_ > 0) {
    std::vector<std::vector<cplx>> packed(static_cast<std::size_t>(check_started_));
    for (std::vector<cplx>& p : packed) check_solver(pipeline_->finish(p), out, explain_);
    check_started_ = 0;
    model_.compare_full(check, packed, full, solution_difference);
  } else {
    check_solver(model_.solve_full(check, full, solution_difference), out, explain_);
  }
  double unused = 0.0;
  const std::vector<cplx> exact = experiment_.moduli(mesh_, experiment_.values_from(mesh_, check, full));
  const std::vector<cplx> reduced =
      experiment_.moduli(mesh_, experiment_.values_from(mesh_, check, model_.solve(check, unused)));
  double moduli_difference = 0.0;
  for (std::size_t i = 0; i < exact.size(); ++i)
    if (std::abs(exact[i]) > 0.0)
      moduli_difference = std::max(moduli_difference, std::abs(reduced[i] - exact[i]) / std::abs(exact[i]));
  support::list_line(out, {"reduced model check at frec (Hz): estimate, true relative difference of the moduli, "
                           "of the solution ",
                           check / support::kTwoPi, check_estimate_, moduli_difference, solution_difference});
  clock.lap("reduced check");
}

void ReducedPlan::begin_at(int first) {
  if (first != 1) throw std::logic_error("a reduced sweep is not taken up from an interrupted one");
}

void ReducedPlan::solve(int index, std::ostream& out, CycleSolution& result) {
  print_unknowns(mesh_, out);
  result.mesh = &mesh_;
  result.converged.reset();
  // The model's solutions and what the experiment reads of them (for the
  // stiffness tests, element by element: most of a cycle's time), in worker
  // processes forked once the model is built (they inherit it), the cycles
  // coming back in order; the run's own process writes the files meanwhile.
  auto cycle = [this](double omega, std::vector<cplx>& values) {
    double estimate = 0.0;
    values = experiment_.values_from(mesh_, omega, model_.solve(omega, estimate));
    values.emplace_back(estimate, 0.0);  // the estimate travels last
  };
  if (in_flight_ > 1 && cycles_ > 1) {
    if (!cycle_pipeline_) {
      pipeline_.reset();  // the workers of the full solves are done
      cycle_pipeline_.emplace(in_flight_, [this, cycle](int c, const FrequencyPipeline::Order&, std::vector<cplx>& values) {
        cycle(omega_of_(c), values);
        return solver::Outcome{};
      });
      cycle_pipeline_->begin_at(index);
      cycle_pipeline_->fill(cycles_);
    }
    check_solver(cycle_pipeline_->finish(result.values), out, explain_);
    cycle_pipeline_->fill(cycles_);
  } else {
    cycle(omega_of_(index), result.values);
  }
  result.estimate = result.values.back().real();
  result.values.pop_back();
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
  for (const auto& [refine, readings] : c.readings) {
    values.emplace_back(refine, static_cast<double>(readings.size()));
    for (const MainReading& r : readings) {
      values.emplace_back(r.qinv, r.qinv_floor);
      values.push_back(r.modulus);
    }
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
  std::size_t at = start + kLevelsHead;
  const std::size_t end = values.size() - 1;
  auto next = [&]() {
    if (at >= end) throw std::logic_error("a cycle of the ladder came back cut");
    return values[at++];
  };
  for (std::size_t l = 0; l < levels; ++l) {
    const cplx head = next();
    std::vector<MainReading> readings(static_cast<std::size_t>(head.imag()));
    for (MainReading& r : readings) {
      const cplx q = next();
      r.qinv = q.real();
      r.qinv_floor = q.imag();
      r.modulus = next();
    }
    c.readings.emplace_back(static_cast<int>(head.real()), std::move(readings));
  }
  if (at != end) throw std::logic_error("a cycle of the ladder came back cut");
  values.resize(start);
  return c;
}

ConvergencePlan::ConvergencePlan(const Experiment& experiment, const Sample& sample, bool mixed_precision,
                                 Levels levels, int cycles, int in_flight, AngularFrequency omega_of,
                                 AngularFrequency frec_of, ExplainSingular explain)
    : experiment_(experiment),
      sample_(sample),
      level_meshes_{sample.elastic, sample.inertial, sample.file.run.h, levels.graded_omega},
      ladder_(experiment, level_meshes_, omega_of(1), mixed_precision, in_flight),
      levels_(levels),
      cycles_(cycles),
      omega_of_(std::move(omega_of)),
      frec_of_(std::move(frec_of)),
      explain_(std::move(explain)),
      pipeline_(in_flight, [this](int cycle, const FrequencyPipeline::Order&, std::vector<cplx>& values) {
        ConvergedCycle c;
        const solver::Outcome o = converge_cycle(ladder_, experiment_, omega_of_(cycle), levels_.start,
                                                 levels_.max_refine, levels_.tol, values, c);
        if (o.status == solver::Outcome::Status::Ok) pack_levels(c, values);
        return o;
      }) {}

const fem::Mesh& ConvergencePlan::mesh_of(int refine) {
  if (const RefinementLevel* level = ladder_.held(refine)) return *level->mesh;
  std::unique_ptr<fem::Mesh>& m = meshes_[refine];
  if (!m) m = level_meshes_.make(refine);
  return *m;
}

// The levels of one cycle, from --refine up, each level's analysis kept for
// the next cycles (of the process that solves them).
void ConvergencePlan::solve(int index, std::ostream& out, CycleSolution& result) {
  pipeline_.fill(cycles_);
  check_solver(pipeline_.finish(result.values), out, explain_);
  pipeline_.fill(cycles_);
  ConvergedCycle converged = unpack_levels(result.values);
  const fem::Mesh& mesh = mesh_of(converged.refine);
  report_convergence(experiment_.profile().name, frec_of_(index), levels_.tol, levels_.max_refine, level_meshes_, converged,
                     out, std::cerr);
  if (!level_meshes_.graded()) mesh.print(out);  // (graded: printed with its level)
  print_unknowns(mesh, out);
  result.mesh = &mesh;
  result.converged = std::move(converged);
}

}  // namespace driver
