#include "input/porosity.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "support/fortran_read.hpp"
#include "support/stop.hpp"

namespace input {

namespace {

[[noreturn]] void refuse_file(const std::string& path, const std::string& why) {
  throw support::Failure{support::kStatusInput, path + ": " + why};
}

std::string os_reason(int err) { return err != 0 ? std::strerror(err) : "unknown error"; }

// Opens the porosity file after making sure it is a regular file: a
// directory cannot be read line by line, and opening a FIFO would wait for
// a writer that may never come.
std::ifstream open_porosity_file(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int err = errno;
    refuse_file(path, "cannot open for reading (" + os_reason(err) + ")");
  }
  if (S_ISDIR(st.st_mode)) refuse_file(path, "is a directory, not a porosity file");
  if (!S_ISREG(st.st_mode))
    refuse_file(path, "is not a regular file (a FIFO, device or socket); the porosity field must be a file");
  errno = 0;
  std::ifstream file(path);
  if (!file) {
    const int err = errno;
    refuse_file(path, "cannot open for reading (" + os_reason(err) + ")");
  }
  return file;
}

// A file written for another grid: more values than the cells of this one.
// They are not used (the first nx*ny values fill the grid); the user hears
// of it with both counts. Blank lines are not values.
void warn_of_extra_values(support::LineSource& src, long long cells, std::ostream& warnings,
                          const std::string& prefix) {
  long long extra = 0;
  for (;;) {
    std::string line;
    try {
      line = src.next_line("");
    } catch (const support::Failure&) {
      break;  // the end of the file (or a line no value can be read from)
    }
    if (line.find_first_not_of(" \t") != std::string::npos) ++extra;
  }
  if (extra > 0) {
    warnings << prefix << src.name() << " holds " << cells + extra << " values but the grid has " << cells
             << " cells (nx*ny): the first " << cells << " are used, the other " << extra << " are ignored\n";
  }
}

}  // namespace

void porosity(int nx, int ny, const support::LayerArray<double>& half_values, int model,
              support::CellArray<double>& phi, const std::string& fractal_path, std::ostream* warnings,
              const std::string& warning_prefix) {
  // The cell counters run from 0 (cell (j0 + 1, k0 + 1)) so that no counter
  // steps past the largest int, whatever nx and ny.
  if (model == 0) {
    // Layered sample: lower half (rounded down, so an odd middle row belongs
    // to the upper half) takes value 1, the rest value 2.
    const int half = ny / 2;
    for (int k0 = 0; k0 < ny; ++k0) {
      const double value = k0 < half ? half_values(1) : half_values(2);
      for (int j0 = 0; j0 < nx; ++j0) phi(j0 + 1, k0 + 1) = value;
    }
  } else if (model == 1) {
    // Fractal sample: one value per line, bottom row first, each row left to
    // right (the order of the element numbers). A porosity is a volume
    // fraction: a negative value is refused where it is read. Values above
    // the admissible fractions of the rock model are left to the
    // volume-fraction check of the coefficient stage.
    std::ifstream file = open_porosity_file(fractal_path);
    support::LineSource src(file, fractal_path);
    if (warnings != nullptr) src.warn_to(*warnings, warning_prefix, true);
    for (int k0 = 0; k0 < ny; ++k0) {
      for (int j0 = 0; j0 < nx; ++j0) {
        const std::string cell = "(" + std::to_string(j0 + 1) + "," + std::to_string(k0 + 1) + ")";
        const double value = support::read_real_field(src, 12, 4, "porosity of cell " + cell);
        if (value < 0.0) {
          throw support::Failure{support::kStatusInput,
                                 src.name() + ", line " + std::to_string(src.line_number()) + ": porosity of cell " +
                                     cell + " = " + support::value_text(value) +
                                     " refused: a porosity cannot be negative (phi >= 0)"};
        }
        phi(j0 + 1, k0 + 1) = value;
      }
    }
    if (warnings != nullptr) warn_of_extra_values(src, static_cast<long long>(nx) * ny, *warnings, warning_prefix);
  }
  // Any other model: the field is left as it was.
}

}  // namespace input
