#pragma once
// What a program measures, as one interface: the result files it writes, the
// systems it solves on a mesh (its prescribed unknowns and loads), the
// readings it takes from their solutions and what it prints of them. A run
// (run/) chooses a mesh and a frequency plan and asks the experiment for the
// rest; an experiment knows neither the plan nor how the mesh was chosen.
#include <complex>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "experiment/profile.hpp"
#include "fem/constraints.hpp"
#include "fem/mesh.hpp"
#include "input/data_file.hpp"
#include "rockphysics/coefficients.hpp"
#include "solver/sparse_solver.hpp"
#include "support/cell_array.hpp"

namespace driver {

using cplx = std::complex<double>;

// The sample as the coefficient stages left it.
struct Sample {
  const input::DataFile& file;
  const support::CellArray<int>& matnum;
  const support::CellArray<double>& phi;
  const rockphysics::ElasticCoefficients& elastic;  // of the cells
  const rockphysics::InertialCoefficients& inertial;
  rockphysics::VolumeFractions last;  // the fractions of the last cell computed
};

// A result file of an experiment. A table is written as NAME.part and takes
// its own name at the normal end of the run; a table of an earlier run (under
// either name) is removed before anything is written. A file of graded meshes
// is written by a run on graded meshes only; any other run removes the one an
// earlier run left, so that it never stands beside fields it does not describe.
struct ResultFile {
  std::string name;
  bool table = false;
  bool of_graded_mesh = false;
};

// The open result files of a run, by name.
class ResultStreams {
 public:
  virtual ~ResultStreams() = default;
  virtual std::ostream& stream(const std::string& name) = 0;
};

// A main reading of a test: a complex modulus and its 1000/Q, which a
// convergence ladder compares between levels (a coupling term such as C13
// has no 1000/Q of its own: not a number, only its modulus compared).
struct MainReading {
  cplx modulus;
  double qinv = 0.0;
  // the 1000/Q below which a change is measured against this floor instead
  // (a nearly lossless modulus: its 1000/Q is rounding)
  double qinv_floor = 0.0;
};

// The outcome of the levels of one cycle of a convergence ladder.
struct ConvergedCycle {
  int refine = 1;  // the last level solved (the one reported): K, or the grading level
  // |dM| / |M| and |d(1000/Q)| / |1000/Q| between the last two levels (the
  // estimated error of the coarser one), the largest over the main readings;
  // not a number when one level only was solved
  double modulus_change = std::numeric_limits<double>::quiet_NaN();
  double qinv_change = std::numeric_limits<double>::quiet_NaN();
  bool reached = false;           // both changes below the tolerance
  bool capped_by_memory = false;  // the next level would not fit the memory check (else --max-refine)
  std::vector<std::pair<int, std::vector<MainReading>>> readings;  // every level solved, in order
};

// A cycle as the readings see it.
struct Cycle {
  int index = 1;
  double frec = 0.0;
  double omega = 0.0;
  const ConvergedCycle* converged = nullptr;  // the levels, when a convergence ladder solved it
  // the reduced model's estimate of the relative error of the solution, when
  // that model gave it (not a number otherwise)
  double estimate = std::numeric_limits<double>::quiet_NaN();
};

// The columns a plan adds to the results tables.
struct TableColumns {
  bool converge = false;  // K reached (graded: the level), err_modulus, err_1000/Q
  bool graded = false;    // the levels are grading levels
  bool reduced = false;   // est_residual: the reduced model's estimate
};

// A reading that is the work of the experiment's own load or held values
// (energy-conjugate to them): its curve over a quasi-static band is a sum of
// relaxations, which a reduced model writes as a generalized Zener model.
struct ConjugateReading {
  std::string name;         // as the Zener file names it
  bool of_load = false;     // the work of problem a's load (else of b's held values against a)
  std::size_t a = 0, b = 0; // the problems
  std::size_t modulus = 0;  // its index in moduli()
  bool passive = true;      // a modulus of its own (a coupling term such as C13 is not)
};

// One system of an experiment as a problem linear in the frequency:
//     A(omega) z = b,  A(omega) = K + i omega h^2 R - omega^2 h^2 M
// (the element tables without boundary treatment), with the unknowns `held`
// at their values and the load b on the others, neither depending on omega.
// Problems holding the same unknowns share their matrix.
struct LinearProblem {
  fem::Prescribed held;
  std::vector<cplx> load;  // n entries, zero on the held unknowns
};

// The systems of one experiment on one mesh. The pattern is analysed once,
// on the systems of the first frequency; each frequency is then assembled,
// factorized and solved. What a frequency hands back is a vector of complex
// values: the solution, or the experiment's own readings packed (what a
// worker process sends back).
class MeshSolve {
 public:
  virtual ~MeshSolve() = default;
  // Analyses on the systems of omega. `before_workers`: the frequencies will
  // be factorized in forked processes, which must inherit the analysis.
  virtual solver::Outcome analyse(double omega, bool before_workers) = 0;
  // Factorizes and solves at omega; the solver's notes go to the error stream.
  virtual solver::Outcome solve(double omega, std::vector<cplx>& values) = 0;
  // Frees what was kept for a solve in this process (a worker process, or the
  // run's own once the workers exist).
  virtual void drop_kept() {}
  // Gives up the factors of the last solve (their memory serves the next
  // factorization of the process); the next solve factorizes anew.
  virtual void release_factors() {}
};

// What a solve on a mesh is asked to be.
struct SolveSetup {
  bool mixed_precision = false;
  int concurrent_factorizations = 1;  // frequencies factorized at once
  bool one_frequency = false;         // a single solve: what it kept may go at once
};

class Experiment {
 public:
  virtual ~Experiment() = default;
  virtual const Profile& profile() const = 0;

  // The result files, in the order they are opened, and the header lines of
  // the tables (data_label: the data file's name; converge: the levels'
  // columns are added).
  virtual std::vector<ResultFile> result_files() const = 0;
  virtual void write_headers(ResultStreams& files, const std::string& data_label, const TableColumns& columns) const = 0;

  // Checks of the cells' coefficients beyond the coefficient stages' own
  // (trace lines and a stop when one fails).
  virtual void check_cells(const Sample& sample, std::ostream& out) const;
  // What the readings need of the sample (its density), with its trace lines.
  virtual void prepare(const Sample& sample, std::ostream& out) = 0;

  // Factorizations one frequency holds at once (for the memory checks).
  virtual int factorizations_per_frequency(bool sweep) const = 0;
  // The systems of the experiment on `mesh` (which must outlive them).
  virtual std::unique_ptr<MeshSolve> solve_on(const fem::Mesh& mesh, const SolveSetup& setup) const = 0;

  // The experiment's systems on `mesh` as problems linear in the frequency
  // (for a model of the whole frequency range), whether they keep the mass
  // terms, and what a frequency hands back (as MeshSolve::solve does) from
  // the full solutions of its problems, in the order of the problems.
  virtual std::vector<LinearProblem> linear_problems(const fem::Mesh& mesh) const = 0;
  bool inertia() const { return profile().element.inertia; }
  virtual std::vector<cplx> values_from(const fem::Mesh& mesh, double omega,
                                        const std::vector<std::vector<cplx>>& solutions) const = 0;

  // The moduli a frequency's values give as the experiment's answer (the main
  // measure of a stress-loaded test: deltavol1's p33 or the shear modulus;
  // the stiffness of the medium), for comparing two solves of it.
  virtual std::vector<cplx> moduli(const fem::Mesh& mesh, const std::vector<cplx>& values) const = 0;

  // The readings a reduced sweep writes as a Zener model, and its file ("":
  // none, e.g. a test with inertia or a reading not conjugate to the load).
  virtual std::vector<ConjugateReading> conjugate_readings() const { return {}; }
  virtual std::string zener_file() const { return ""; }

  // Whether the experiment has a main reading a convergence ladder can follow.
  virtual bool converges() const = 0;
  virtual std::vector<MainReading> main_readings(const fem::Mesh& mesh, const std::vector<cplx>& values) const = 0;

  // The readings of a cycle from what its solve handed back: trace lines on
  // `out`, rows of the result files.
  virtual void read(const fem::Mesh& mesh, const Cycle& cycle, const std::vector<cplx>& values,
                    ResultStreams& files, std::ostream& out) = 0;
  // The rows a resumed sweep keeps of the table `table` (as written, its
  // header included): what the readings would have said of them (warnings).
  virtual void kept_rows(const std::string& /*table*/, const std::string& /*rows*/) {}
};

}  // namespace driver
