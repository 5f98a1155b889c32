#pragma once
// Stages of a run shared by the programs: the grid check, the material map,
// the frequencies of the sweep and the end of a run on a failed solver step.
#include <functional>
#include <ostream>

#include "driver/output_file.hpp"
#include "driver/profile.hpp"
#include "input/data_file.hpp"
#include "rockphysics/coefficients.hpp"
#include "solver/sparse_solver.hpp"
#include "support/cell_array.hpp"

namespace driver {

// Refuses (status 4) a grid whose system cannot be indexed with 32-bit
// integers or whose run would not fit in the memory available.
void check_grid_fits(int nx, int ny, bool sweep);

// Cells of a grid side refined K times, held within the range the grid check
// refuses (so that the product cannot overflow).
int refined_extent(int cells, int refine);

// The material map of every cell, listed in the map files; stops with 222 on a
// number outside 1..nlayers.
void assign_material_map(const input::RunParameters& run, support::CellArray<int>& matnum, OutputFile& map_file,
                         OutputFile& gnu_file, std::ostream& out);

// Average density of the sample as the three tests take it (the solid
// fractions of the last cell).
double average_density(const input::RunParameters& run, const input::LayerTable& layers,
                       const support::CellArray<int>& matnum, const support::CellArray<double>& phi,
                       const rockphysics::VolumeFractions& f);

// Frequency of cycle i of the logarithmic sweep; a one-frequency sweep is frec_min.
double sweep_frequency(int i, const input::RunParameters& run, double log_max, double log_min);

// Ends the run on a failed solver step: "FLAG=" and stop 9 for the analysis,
// "ESP=", "FLAG=" and stop 99 for the factorization and solution.
// `explain`, when given, says on the error stream what a failed
// factorization usually means.
void check_solver(const solver::Outcome& r, std::ostream& out, const std::function<void(long long)>& explain = {});

// What a failed factorization usually means, in plain words on the error
// stream, with the values of the data file that switch a coupling off.
void explain_singular(const Profile& profile, const input::DataFile& file, long long flag);

}  // namespace driver
