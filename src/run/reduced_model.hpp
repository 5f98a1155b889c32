#pragma once
// A reduced model of an experiment over a band of frequencies. The systems
// of a quasi-static test are A(omega) = K + i omega h^2 R (and - omega^2 h^2 M
// with inertia), K, R, M real symmetric and the same at every frequency, with
// loads and held values that do not depend on omega. Their solutions over a
// band lie close to the span of a few of them: the model solves the full
// system at a few frequencies, projects K, R and M on an orthonormal real
// basis of those solutions (real and imaginary parts, zero on the held
// unknowns) and solves the small projected system at any frequency. Its
// estimate of the error at a frequency is the relative residual of the full
// system, ||b(omega) - A(omega) V y|| / ||b(omega)|| on the free unknowns,
// computed exactly (not from a difference of squares) from a QR
// factorization of the vectors the residual is a combination of. Frequencies
// are added where the estimate is largest until it is below the tolerance
// everywhere on the band, as many at once as there are solves in flight
// (the largest peaks of the estimate, each where no other is between).
#include <complex>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "experiment/experiment.hpp"
#include "fem/frequency_operators.hpp"
#include "fem/mesh.hpp"
#include "solver/sparse_solver.hpp"

namespace driver {

class ReducedModel {
 public:
  struct Settings {
    double tol = 1e-6;       // the largest estimate the band may keep
    int max_solves = 40;     // full solves (frequencies) at most, per matrix
    bool mixed_precision = false;
    int derivatives = 6;     // derivatives in omega of each full solution that join the basis
  };

  // A full solve the model asks for: the problems of matrix `part` at
  // `omega`, with `derivatives` derivatives of each solution.
  struct Request {
    int part = 0;
    double omega = 0.0;
    int derivatives = 0;
  };
  // Runs a batch of requests (at once, where it can) and hands back, per
  // request, what full_solution() hands back. Without one, build() and
  // solve_full() solve their requests here, one after another.
  using Batch = std::function<solver::Outcome(const std::vector<Request>&, std::vector<std::vector<cplx>>&)>;

  // The experiment's problems on `mesh` (which must outlive the model).
  ReducedModel(const Experiment& experiment, const fem::Mesh& mesh, const Settings& settings);
  ~ReducedModel();
  ReducedModel(const ReducedModel&) = delete;
  ReducedModel& operator=(const ReducedModel&) = delete;

  // The matrices (sets of problems sharing one) the model projects.
  int parts() const { return static_cast<int>(groups_.size()); }
  // The analysis of every matrix's pattern, on its system at omega: before
  // any full solve, and before the processes that run batches are forked
  // (they inherit it).
  solver::Outcome analyse(double omega);
  // A full solve of a request, here: the solution of each problem of the
  // part followed by its derivatives in omega, one after another in
  // `packed` (all from one factorization).
  solver::Outcome full_solution(const Request& request, std::vector<cplx>& packed);

  // Builds the model for the band of `omegas` (angular frequencies, the
  // requested ones first; the band is their range): full solves at its ends,
  // then, `at_once` per round (at least one per matrix still above the
  // tolerance), at the frequencies of the largest peaks of the estimate
  // (among the requested ones and a grid of 24 per decade between them)
  // until every estimate is below the tolerance or the solves run out. A
  // failed solver step is returned.
  solver::Outcome build(const std::vector<double>& omegas, int at_once = 1, const Batch& batch = {});

  // One more full solve at omega, not added to the model (the check of the
  // estimate): the full solutions of every problem, and the largest relative
  // difference between them and the model's on the free unknowns.
  solver::Outcome solve_full(double omega, std::vector<std::vector<cplx>>& solutions, double& difference,
                             const Batch& batch = {});
  // The same in two steps, for a caller that runs the requests itself (while
  // it does other work): the requests of the check at omega, and what their
  // packed solutions give.
  std::vector<Request> full_requests(double omega) const;
  void compare_full(double omega, const std::vector<std::vector<cplx>>& packed,
                    std::vector<std::vector<cplx>>& solutions, double& difference) const;

  // The model's solutions of every problem at omega (full vectors, held
  // values included) and its estimate there (the largest of the problems).
  std::vector<std::vector<cplx>> solve(double omega, double& estimate) const;
  double estimate(double omega) const;

  // A reading of the problems as a sum of Debye terms from the pencil of the
  // projected stiffness and friction, R_r phi = mu K_r phi (no inertia):
  //   F(omega) = constant + sum_j c_j / (1 + i omega t_j),  t_j = h^2 mu_j > 0,
  // the terms of mu_j = 0 folded into the constant. held_work: the work
  // g_b^T A(omega) z_a of problem a against the held values of problem b (one
  // matrix, no load; the friction must not reach the held unknowns, else the
  // reading has a viscous term and no such form); load_work: the work b^T z
  // of a problem's own load (held values zero). False when the reading has
  // no such form.
  struct Debye {
    double constant = 0.0;
    std::vector<double> t, c;
  };
  bool held_work(std::size_t a, std::size_t b, Debye& d) const;
  bool load_work(std::size_t a, Debye& d) const;

  // The frequencies (angular) solved in full, per matrix, in order.
  std::vector<std::vector<double>> solved() const;
  // The largest estimate over the band when build() ended.
  double largest_estimate() const { return largest_; }
  bool reached() const { return largest_ < settings_.tol; }

 private:
  struct Group;
  solver::Outcome run(const std::vector<Request>& requests, std::vector<std::vector<cplx>>& packed,
                      const Batch& batch);
  solver::Outcome analyse(Group& g, fem::YaleSystem& system);
  // Adds the solutions and derivatives of a full solve (packed) to the basis.
  void add_to_basis(Group& g, const std::vector<cplx>& packed);
  // Adds the columns of b (n x columns, zero on the held unknowns).
  void add_block_to_basis(Group& g, std::vector<double> b, std::size_t columns);
  std::vector<cplx> reduced_solution(const Group& g, std::size_t p, double omega) const;
  double group_estimate(const Group& g, double omega) const;
  const Group* group_of(std::size_t problem, std::size_t& index) const;
  bool pencil(const Group& g, std::vector<double>& mu, std::vector<double>& phi, std::vector<double>& scale) const;

  const Experiment& experiment_;
  const fem::Mesh& mesh_;
  Settings settings_;
  fem::FrequencyOperators ops_;
  std::vector<LinearProblem> problems_;
  std::vector<std::unique_ptr<Group>> groups_;
  double largest_ = 0.0;
  double band_lo_ = 1.0, band_hi_ = 1.0;  // angular frequencies of the band built
};

// The grid the estimate is watched on: the requested frequencies and `per_decade`
// log-spaced ones between the smallest and the largest, sorted.
std::vector<double> estimate_grid(const std::vector<double>& omegas, int per_decade);

}  // namespace driver
