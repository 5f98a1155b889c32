#pragma once
// Running the real programs on small data files in temporary directories.
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <system_error>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

#include "helpers/text_lines.hpp"

namespace testing_support {

namespace fs = std::filesystem;

// One layer record (SI units).
struct Layer {
  int nl = 1;
  double akf = 2.25e9, ro2 = 1000.0, eta = 1.0e-3, ro1 = 2650.0, ro3 = 2580.0, phi_a_m = 0.35,
         phi_layer_m = 0.25, capa_1_0 = 1.0e-12, capa_3_0 = 1.0e-13, s3 = 0.2, rs1 = 5.0e-5, rs3 = 1.0e-6,
         coef_b13 = 1.0e7, ak_air = 1.0e6, xmu_air = 1.0e3, ak_s1 = 37.0e9, xmu_s1 = 44.0e9, ak_s3 = 21.0e9,
         xmu_s3 = 7.0e9;
};

struct Sample {
  double frec_min = 100.0, frec_max = 1.0e5;
  int nfrec = 10;
  double sample_length = 0.1;
  int nx = 4, ny = 3, key_model = 1, model = 0;
  std::vector<Layer> layers{Layer{}, Layer{}};
};

inline std::string real20(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%-20.12e", v);
  return buf;
}

// Two layers of `rows` rows each on nx columns, contrasting in water
// proportion, 1 Hz to 10 kHz in nfrec frequencies.
inline Sample two_layer_sample(int nx, int rows, int nfrec) {
  Sample s;
  s.nx = nx;
  s.ny = 2 * rows;
  s.frec_min = 1.0;
  s.frec_max = 1.0e4;
  s.nfrec = nfrec;
  s.layers[0].nl = s.layers[1].nl = rows;
  s.layers[1].phi_layer_m = 0.15;
  return s;
}

// 4 x 6 cells in 3 frequencies: a small sample a graded mesh grades toward
// its interface and edges.
inline Sample two_layer_graded_sample() { return two_layer_sample(4, 3, 3); }

// A stack of the given layer records (ice model, absolute porosity 0.40) on
// 3 x ny cells, 10 Hz to 10 kHz in 3 frequencies.
inline Sample ice_layer_stack(std::vector<Layer> layers, int ny) {
  Sample s;
  s.nx = 3;
  s.ny = ny;
  s.nfrec = 3;
  s.frec_min = 10.0;
  s.frec_max = 1.0e4;
  s.key_model = 0;
  for (Layer& l : layers) l.phi_a_m = 0.40;
  s.layers = std::move(layers);
  return s;
}

// The data file of a sample, laid out line by line as the programs read it.
inline std::string data_file(const Sample& s) {
  std::ostringstream o;
  char i5[16];
  o << s.frec_min << "\n" << s.frec_max << "\n" << s.nfrec << "\n" << s.sample_length << "\n" << s.nx << "\n"
    << s.ny << "\n";
  std::snprintf(i5, sizeof i5, "%5d", s.key_model);
  o << i5 << "\n";
  std::snprintf(i5, sizeof i5, "%5d", s.model);
  o << i5 << "\n" << s.layers.size() << "\n";
  for (const Layer& l : s.layers) {
    o << l.nl << "\n";
    for (double v : {l.akf, l.ro2, l.eta, l.ro1, l.ro3, l.phi_a_m, l.phi_layer_m, l.capa_1_0, l.capa_3_0, l.s3,
                     l.rs1, l.rs3, l.coef_b13, l.ak_air, l.xmu_air, l.ak_s1, l.xmu_s1, l.ak_s3, l.xmu_s3})
      o << real20(v) << "\n";
  }
  return o.str();
}

// A fresh folder under the temporary directory holding the given files
// (name, text), removed at the end of the test; `prefix` names the tests it
// belongs to.
struct FilesFolder {
  fs::path dir;
  explicit FilesFolder(const std::string& prefix, const std::vector<std::pair<std::string, std::string>>& files = {}) {
    static int counter = 0;  // one per test process: the pid tells processes apart
    dir = fs::temp_directory_path() /
          (prefix + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& [name, text] : files) std::ofstream(dir / name) << text;
  }
  FilesFolder(const FilesFolder&) = delete;
  FilesFolder& operator=(const FilesFolder&) = delete;
  ~FilesFolder() { fs::remove_all(dir); }
};

// A scratch folder removed when the last RunResult holding it goes away
// (kept when the environment sets ROCKFEM_KEEP_SCRATCH, for looking into a
// failed test).
class ScratchDir {
 public:
  explicit ScratchDir(fs::path dir) : dir_(std::move(dir)) {}
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() {
    const char* keep = std::getenv("ROCKFEM_KEEP_SCRATCH");
    if (keep != nullptr && *keep != '\0') return;
    std::error_code ec;
    // a test may have made a folder read-only: give the owner its rights back first
    for (auto it = fs::recursive_directory_iterator(dir_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }

 private:
  fs::path dir_;
};

struct RunResult {
  int status = -1;
  std::string trace;
  std::string errors;
  fs::path dir;
  std::shared_ptr<ScratchDir> scratch;  // removes `dir` with the last copy of the result
  std::string file(const std::string& name) const {
    std::ifstream f(dir / name);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  bool has(const std::string& name) const { return fs::exists(dir / name); }
};

// The command that starts the programs, put before the program's path: the
// environment variable ROCKFEM_LAUNCHER (e.g. "mpirun -q -np 2" for the MPI
// build), nothing when it is unset.
inline std::string launcher() {
  const char* l = std::getenv("ROCKFEM_LAUNCHER");
  return l != nullptr && *l != '\0' ? std::string(l) + " " : std::string();
}

// How a program is started besides its data file.
struct RunSetup {
  std::string args = "";                              // command-line options
  std::function<void(const fs::path&)> prepare = {};  // called on the fresh directory before the run
  std::string stdin_from = "data.dat";                // what standard input reads (relative to the directory)
  std::string stdout_to = "trace.txt";                // where the trace goes ("&-": standard output closed)
  std::string stderr_to = "errors.txt";               // where the error stream goes ("&-": closed)
  std::string environment = "";                       // variable assignments put before the program
  std::string limits = "";                            // shell commands run before it (e.g. "ulimit -v 400000;")
};

// A redirection of the command line: to a file of the directory, or "&-" (closed).
inline std::string redirect(const char* op, const std::string& to) {
  return to == "&-" ? std::string(" ") + op + "&-" : std::string(" ") + op + " '" + to + "'";
}

// Runs a program of the build tree on `data` in a fresh directory.
inline RunResult run_program(const std::string& program, const std::string& data, const std::string& porosity_frac,
                             const RunSetup& setup) {
  RunResult r;
  static int counter = 0;
  r.dir = fs::temp_directory_path() /
          ("rockfem_e2e_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
  fs::remove_all(r.dir);
  fs::create_directories(r.dir);
  r.scratch = std::make_shared<ScratchDir>(r.dir);
  std::ofstream(r.dir / "data.dat") << data;
  if (!porosity_frac.empty()) std::ofstream(r.dir / "porosity.frac") << porosity_frac;
  if (setup.prepare) setup.prepare(r.dir);
  const std::string cmd = "cd '" + r.dir.string() + "' && " + setup.limits + " " + setup.environment + " " +
                          launcher() + "'" + std::string(ROCKFEM_BIN_DIR) + "/" + program + "' " + setup.args +
                          " < '" + setup.stdin_from + "'" + redirect(">", setup.stdout_to) +
                          redirect("2>", setup.stderr_to);
  const int raw = std::system(cmd.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.trace = r.file("trace.txt");
  r.errors = r.file("errors.txt");
  return r;
}

inline RunResult run_program(const std::string& program, const std::string& data,
                             const std::string& porosity_frac = "") {
  return run_program(program, data, porosity_frac, RunSetup{});
}


// A file of examples/ as it is shipped.
inline std::string shipped_example(const std::string& name) {
  std::ifstream f(std::string(ROCKFEM_SOURCE_DIR) + "/examples/" + name);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The first number after `label` on the first trace line that starts with it
// (after the record's leading blank).
inline double value_after(const std::string& trace, const std::string& label) {
  for (const std::string& l : lines_of(trace)) {
    if (l.rfind(" " + label, 0) == 0) return std::stod(l.substr(label.size() + 1));
  }
  return std::nan("");
}

// The rows of a result table as numbers, its '#' lines left out.
inline std::vector<std::vector<double>> table_rows(const std::string& text) {
  std::vector<std::vector<double>> rows;
  for (const std::string& l : lines_of(text)) {
    if (l.empty() || l[0] == '#') continue;
    std::istringstream in(l);
    std::vector<double> row;
    for (std::string item; in >> item;) row.push_back(std::stod(item));
    rows.push_back(row);
  }
  return rows;
}

}  // namespace testing_support
