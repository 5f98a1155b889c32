#pragma once
// Everything that differs between comptest, comptest_mass and sheartest.
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// A quantity an ensemble of realizations (--realizations) gathers from each
// realization's tables, one value per frequency: a column of a table (found
// by its name in the header), or 1000 times its ratio to another column (the
// 1000/Q of a complex modulus), from every row or from the rows whose column
// `row_column` holds `row_value` (one angle of the waves by angle).
struct EnsembleQuantity {
  std::string name;         // in the ensemble table: mean_<name>, std_<name>, min_<name>, max_<name>
  std::string file;         // the realization's table
  std::string column;       // the column, by its header name
  std::string over_column;  // when not empty: 1000 * column / over_column
  std::string row_column;   // when not empty: the rows whose row_column is row_value
  double row_value = 0.0;
};

// A column of a table, by its header name.
inline EnsembleQuantity table_column(std::string name, std::string file, std::string column) {
  EnsembleQuantity q;
  q.name = std::move(name);
  q.file = std::move(file);
  q.column = std::move(column);
  return q;
}
// 1000 Im/Re of a modulus from its two columns.
inline EnsembleQuantity inverse_q_of(std::string name, std::string file, std::string im, std::string re) {
  EnsembleQuantity q = table_column(std::move(name), std::move(file), std::move(im));
  q.over_column = std::move(re);
  return q;
}
// A column in the rows where `row_column` holds `row_value`.
inline EnsembleQuantity column_where(std::string name, std::string file, std::string column, std::string row_column,
                                     double row_value) {
  EnsembleQuantity q = table_column(std::move(name), std::move(file), std::move(column));
  q.row_column = std::move(row_column);
  q.row_value = row_value;
  return q;
}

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
  // --realizations: the table of the ensemble (per frequency the statistics
  // of each quantity over the realizations) and the quantities, the first
  // one's file giving the frequencies
  std::string ensemble_table;
  std::vector<EnsembleQuantity> ensemble_quantities;
};

const Profile& comptest_profile();
const Profile& comptest_mass_profile();
const Profile& sheartest_profile();

}  // namespace driver
