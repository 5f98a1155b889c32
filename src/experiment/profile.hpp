#pragma once
// Everything that differs between comptest, comptest_mass and sheartest.
#include <optional>
#include <string>

#include "fem/local_sys.hpp"
#include "input/data_file.hpp"
#include "planewave/plane_waves.hpp"
#include "rockphysics/e_modulus.hpp"
#include "rockphysics/mass_visco_coef.hpp"

namespace driver {

// Layout of the effective-modulus trace of the compressibility test.
enum class ModulusTrace {
  StarredBlocks,  // compressibility test: stars around each block, " in driver s1, s3 "
  PlainBlocks,    // compressibility test: no stars, "s1, s3 "
  Shear,          // the shear test's four lines
};

struct Profile {
  std::string name;
  std::string description;  // what the program does, for its usage text
  // files, in the order they are opened
  std::string velocity_file;
  std::string inverse_q_file;
  std::string pressure_file;
  std::string gradient_file;
  // the node coordinates of each cycle's elements, beside the two field files
  // of a run on graded meshes (whose element indices say nothing of sizes)
  std::string element_grid_file;
  bool velocity_file_free_format;  // velocity line list-directed instead of (g15.5,2x,g15.5)
  // physics
  fem::ElementVariant element;
  std::optional<double> forced_water_proportion;  // phi_layer_m of both layers after the echo
  // traces
  input::EchoStyle echo;
  rockphysics::EModulusTrace e_modulus;
  rockphysics::MassViscoVariant mass_visco;
  planewave::PlaneWaveTrace plane_wave;
  ModulusTrace modulus_trace;
  // end of run
  bool sweep_files;           // fort.16, fort.17, fort.54, fort.18 at the end of the cycle
  std::string sweep_table;    // the table of a --sweep run, one row per frequency
  bool quasi_static_check;    // warn when the sample is not small beside the fast P wavelength
  bool report_running_time;   // "running time=" record
  int normal_stop;
  // --converge: the programs with one main reading to converge on (stiffness
  // refuses it: four moduli)
  bool converge_option = true;
};

const Profile& comptest_profile();
const Profile& comptest_mass_profile();
const Profile& sheartest_profile();

}  // namespace driver
