#pragma once
// The experiment of the stiffness program: three strain-controlled tests of
// the sample (X, Z, S) read as the complex stiffness C11, C13, C33, C55 of the
// equivalent medium, its checks, and its quasi-P and quasi-SV waves by angle.
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "experiment/experiment.hpp"
#include "experiment/profile.hpp"

namespace driver {

// The profile of the program: comptest's data file, traces and coefficients.
const Profile& stiffness_profile();

class StiffnessExperiment : public Experiment {
 public:
  const Profile& profile() const override { return stiffness_profile(); }
  std::vector<ResultFile> result_files() const override;
  void write_headers(ResultStreams& files, const std::string& data_label, const TableColumns& columns) const override;
  // the friction form of every cell must be positive semidefinite
  void check_cells(const Sample& sample, std::ostream& out) const override;
  void prepare(const Sample& sample, std::ostream& out) override;
  // Over a sweep the tests keep two factorizations (X and Z share one, S has
  // its own); a run of one frequency holds one at a time.
  int factorizations_per_frequency(bool sweep) const override { return sweep ? 2 : 1; }
  std::unique_ptr<MeshSolve> solve_on(const fem::Mesh& mesh, const SolveSetup& setup) const override;
  // C11, C13, C33, C55: the work of the held values of the X, Z and S tests
  std::vector<ConjugateReading> conjugate_readings() const override;
  std::string zener_file() const override { return "zener_stiffness.dat"; }
  std::vector<LinearProblem> linear_problems(const fem::Mesh& mesh) const override;
  std::vector<cplx> values_from(const fem::Mesh& mesh, double omega,
                                const std::vector<std::vector<cplx>>& solutions) const override;
  std::vector<cplx> moduli(const fem::Mesh& mesh, const std::vector<cplx>& values) const override;
  bool converges() const override { return true; }
  // C11, C13, C33 and C55 (C13 without a 1000/Q of its own)
  std::vector<MainReading> main_readings(const fem::Mesh& mesh, const std::vector<cplx>& values) const override;
  void read(const fem::Mesh& mesh, const Cycle& cycle, const std::vector<cplx>& values, ResultStreams& files,
            std::ostream& out) override;

 private:
  double rho_ = 0.0;  // mean bulk density of the cells
};

// Mean bulk density of the cells, each with its own volume fractions.
double mean_bulk_density(const input::RunParameters& run, const input::LayerTable& layers,
                         const support::CellArray<int>& matnum, const support::CellArray<double>& phi);

}  // namespace driver
