#pragma once
// The stress-loaded tests of comptest, comptest_mass and sheartest: a unit
// stress on the loaded edges, the effective modulus read from the
// displacement of the sample's edges, and the fluid-pressure fields.
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "experiment/experiment.hpp"
#include "experiment/passivity_warning.hpp"
#include "experiment/profile.hpp"

namespace driver {

class ModulusExperiment : public Experiment {
 public:
  explicit ModulusExperiment(const Profile& profile) : profile_(profile), passivity_(profile) {}
  const Profile& profile() const override { return profile_; }
  std::vector<ResultFile> result_files() const override;
  void write_headers(ResultStreams& files, const std::string& data_label, const TableColumns& columns) const override;
  void prepare(const Sample& sample, std::ostream& out) override;
  int factorizations_per_frequency(bool) const override { return 1; }
  std::unique_ptr<MeshSolve> solve_on(const fem::Mesh& mesh, const SolveSetup& setup) const override;
  std::vector<LinearProblem> linear_problems(const fem::Mesh& mesh) const override;
  std::vector<cplx> values_from(const fem::Mesh& mesh, double omega,
                                const std::vector<std::vector<cplx>>& solutions) const override;
  std::vector<cplx> moduli(const fem::Mesh& mesh, const std::vector<cplx>& values) const override;
  // the compressibility test without inertia: p33 of deltavol1, the work of
  // the load (the shear test's reading is not its load's work)
  std::vector<ConjugateReading> conjugate_readings() const override;
  std::string zener_file() const override;
  bool converges() const override { return true; }
  std::vector<MainReading> main_readings(const fem::Mesh& mesh, const std::vector<cplx>& values) const override;
  void read(const fem::Mesh& mesh, const Cycle& cycle, const std::vector<cplx>& values, ResultStreams& files,
            std::ostream& out) override;
  void kept_rows(const std::string& table, const std::string& rows) override;

 private:
  const Profile& profile_;
  // what the readings need of the sample, from prepare()
  double rob_med_ = 0.0;
  double sample_length_ = 0.0;
  double s1_ = 0.0, s3_ = 0.0;
  double phi_layer_1_ = 0.0;
  PassivityWarning passivity_;  // once per run
};

// Average density of the sample as the three tests take it, each term divided
// by the number of cells before it is added; the solid fractions are those of
// the last cell.
double average_density(const input::RunParameters& run, const input::LayerTable& layers,
                       const support::CellArray<int>& matnum, const support::CellArray<double>& phi,
                       const rockphysics::VolumeFractions& f);

}  // namespace driver
