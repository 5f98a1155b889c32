/*
 * Turns the arguments of fractal_porosity into a Plan in two stages. parse_command_line runs an
 * option table whose handlers convert each value with whole-token checks and write it into a
 * Request, leaving options that were not given unset. make_plan then takes the grid either from a
 * --from data file or from --nx, --ny and --length, and complete_field fills in the other field
 * options with their defaults before checking them. Every refusal is a support::Failure with
 * kStatusInput. usage builds its text from the same option table, so the help text and the parser
 * describe the same options.
 */
#include "fractal/command_line.hpp"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>

#include "support/command_line.hpp"
#include "support/fortran_read.hpp"
#include "support/stop.hpp"

namespace fractal {

namespace {

// Being [[noreturn]] lets the value converters below end without a return on the refused path.
[[noreturn]] void refuse(const std::string& message) {
  throw support::Failure{support::kStatusInput, message};
}

std::string in_quotes(const std::string& s) { return "'" + s + "'"; }

// Whole-token numbers: "12abc", "" and non-finite values are refused.
double real_value(const std::string& name, const std::string& text) {
  // strtod sets errno only on failure, so a stale ERANGE left by an earlier call would otherwise
  // refuse a good value.
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // The end pointer must reach the end of the text. For "12abc" it stops at offset 2 of 5, so the
  // value is refused. An overflow such as "1e999" is caught by ERANGE or by the finiteness test.
  if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v))
    refuse(name + ": expected a number, found " + in_quotes(text));
  return v;
}

int int_value(const std::string& name, const std::string& text) {
  errno = 0;
  char* end = nullptr;
  // The value is read as long long and then range-checked, so "3000000000" parses without ERANGE
  // but is refused as above INT_MAX.
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE || v < INT_MIN || v > INT_MAX)
    refuse(name + ": expected an integer, found " + in_quotes(text));
  return static_cast<int>(v);
}

std::uint64_t seed_value(const std::string& name, const std::string& text) {
  errno = 0;
  char* end = nullptr;
  // strtoull accepts a leading sign and negates, so "-1" would come back as 2^64 - 1 with no
  // error. Requiring digits only refuses signs and blanks before the call.
  const bool digits_only = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  if (!digits_only || end != text.c_str() + text.size() || errno == ERANGE)
    refuse(name + ": expected a non-negative integer below 2^64, found " + in_quotes(text));
  return static_cast<std::uint64_t>(v);
}

[[noreturn]] void missing(const std::string& what) { refuse("missing " + what + " (see --help)"); }

// The data file, read by the programs' own reader; its echo is discarded.
input::DataFile read_data_file(const std::string& path) {
  // The error_code overload keeps a nonexistent path from throwing here: is_directory then returns
  // false, and the open below reports the failure.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) refuse(path + ": is a directory, not a data file");
  // errno is cleared so that the message reports only this open. An ifstream need not set errno at
  // all, hence the "unknown error" fallback.
  errno = 0;
  std::ifstream file(path);
  if (!file) {
    const int err = errno;
    refuse(path + ": cannot open for reading (" + (err != 0 ? std::strerror(err) : "unknown error") + ")");
  }
  // The LineSource tracks the line number that the Stop message quotes. The echo goes to a string
  // stream that is never read.
  support::LineSource src(file, path);
  src.warn_to(std::cerr, "fractal_porosity: warning: ");  // a real written without a decimal point
  std::ostringstream echo;
  try {
    return input::read_data_file(src, echo, input::EchoStyle::GpaMetres);
  } catch (const support::Stop& stop) {
    // The reader's one stop: an ice-model layer whose water proportion is not
    // below its absolute porosity (no room for ice).
    refuse(path + ", line " + std::to_string(src.line_number()) +
           ": phi_layer_m is not below phi_a_m in the permafrost model; the programs stop with code " +
           std::to_string(stop.code) + " on this data file");
  }
}

}  // namespace

// Each handler keeps a reference into `r`, so `r` must outlive the table's parse. With condition
// "with --realizations", --std reads "with --realizations; required". With "", it reads
// "required".
void add_field_options(support::CommandLine& cl, Request& r, const std::string& condition) {
  // The returned handler captures `slot` by reference, and `slot` is a member of the Request, so
  // parsing writes straight into it.
  auto real = [](std::optional<double>& slot, const char* name) {
    return [&slot, name](const std::string& v) { slot = real_value(name, v); };
  };
  const std::string required = condition.empty() ? "required" : condition + "; required";
  const std::string corr_required = (condition.empty() ? "" : condition + "; ") + "required unless --corr-x and --corr-y";
  cl.option({{"--std"}, "S", "standard deviation of the water proportion", required, real(r.std_dev, "--std")});
  cl.option({{"--corr"}, "A", "correlation length in metres (both directions)", corr_required, real(r.corr, "--corr")});
  cl.option({{"--corr-x"}, "A", "correlation length along x (anisotropic field)", condition,
             real(r.corr_x, "--corr-x")});
  cl.option({{"--corr-y"}, "A", "correlation length along y (anisotropic field)", condition,
             real(r.corr_y, "--corr-y")});
  cl.option({{"--hurst"}, "NU",
             "Hurst exponent in (0, 1]: 0.5 gives an exponential\ncorrelation, smaller values rougher fields (fractal\n"
             "dimension 3 - NU)",
             required, real(r.hurst, "--hurst")});
  // The seed has its own converter because it is unsigned 64-bit, not a double.
  cl.option({{"--seed"}, "N",
             "seed of the random numbers (default 1): the same seed\ngives the same file", condition,
             [&r](const std::string& v) { r.seed = seed_value("--seed", v); }});
  cl.option({{"--min"}, "V", "lower bound of the water proportion (default 0);\nsmaller values are clipped to it",
             condition, real(r.min, "--min")});
  cl.option({{"--max"}, "V", "upper bound of the water proportion (default 1);\nlarger values are clipped to it",
             condition, real(r.max, "--max")});
}

namespace {

// The option table of fractal_porosity; `r` receives what the command line sets.
support::CommandLine option_table(Request& r) {
  // The handlers capture `r` by reference. parse fills the caller's Request, and usage calls this
  // with a throwaway one.
  support::CommandLine cl;
  auto real = [](std::optional<double>& slot, const char* name) {
    return [&slot, name](const std::string& v) { slot = real_value(name, v); };
  };
  cl.heading("Grid (give either --nx, --ny and --length, or --from):");
  cl.option({{"--nx"}, "N", "cells along x", "required unless --from",
             [&r](const std::string& v) { r.nx = int_value("--nx", v); }});
  cl.option({{"--ny"}, "N", "cells along y", "required unless --from",
             [&r](const std::string& v) { r.ny = int_value("--ny", v); }});
  cl.option({{"--length"}, "L",
             "side of the sample along y in metres\n(sample_length); the cell side is L/ny",
             "required unless --from", real(r.length, "--length")});
  cl.option({{"--from"}, "DATAFILE",
             "take nx, ny and sample_length from a data file, and\nthe mean from phi_layer_m of layer 1 unless --mean\n"
             "is given",
             "", [&r](const std::string& v) {
               // An empty file name is refused while parsing, not when the file is opened.
               if (v.empty()) refuse("--from: empty file name");
               r.from = v;
             }});
  cl.heading("Field:");
  cl.option({{"--mean"}, "M", "mean water proportion", "required unless --from", real(r.mean, "--mean")});
  add_field_options(cl, r, "");
  cl.option({{"-o", "--output"}, "FILE", "file to write (default porosity.frac); a regular file\nor a new name (a device, FIFO, directory or symbolic\nlink there is refused and left as it is)", "", [&r](const std::string& v) {
               if (v.empty()) refuse("--output: empty file name");
               r.output = v;
             }});
  cl.option({{"--properties"}, "FILE",
             "also write the field as a cell-properties table for\n"
             "the programs' --cell-properties (\"# j k phi_layer_m\",\n"
             "a row per cell)",
             "", [&r](const std::string& v) {
               if (v.empty()) refuse("--properties: empty file name");
               r.properties = v;
             }});
  cl.option({{"--permeability"}, "K0,N",
             "with --properties: a column capa_1_0 = K0 (phi / mean)^N,\n"
             "a permeability that follows the water proportion\n"
             "(N = 3: Kozeny-Carman's power of the porosity)",
             "", [&r](const std::string& v) {
               // Splits at the first comma only. "1e-12,3" gives K0 = 1e-12 and N = 3, while
               // "1e-12,3,4" leaves "3,4" as N, which real_value refuses. N may be any finite
               // number, negative included.
               const std::size_t comma = v.find(',');
               if (comma == std::string::npos) refuse("--permeability: \"" + v + "\" is not K0,N (e.g. 1e-12,3)");
               const double k0 = real_value("--permeability", v.substr(0, comma));
               const double n = real_value("--permeability", v.substr(comma + 1));
               if (!(k0 > 0.0)) refuse("--permeability: K0 must be positive");
               r.permeability = std::pair{k0, n};
             }});
  // Only sets the flag; the caller decides what to print and whether to go on.
  cl.option({{"-h", "--help"}, "", "this text", "", [&r](const std::string&) { r.help = true; }});
  return cl;
}

}  // namespace

// Refusals raised by the handlers are also caught here. A message such as "--nx: expected an
// integer, found 'x'" therefore ends with " (see --help)" as well.
Request parse_command_line(const std::vector<std::string>& args) {
  Request r;
  try {
    option_table(r).parse(args);
  } catch (const support::Failure& failure) {
    refuse(std::string(failure.what()) + " (see --help)");
  }
  return r;
}

namespace {

// The field on a grid already set in `o`: the mean from --mean, else (with a
// data file, `from` naming it) phi_layer_m of layer 1; the other options from
// the command line, checked.
// (`remedy`: what to change when the data file's mean lies outside the bounds.)
void complete_field(const Request& r, const input::DataFile* data, const std::string& from, FieldOptions& o,
                    const std::string& remedy) {
  // The mean is taken from --mean first, else from the data file's layer 1, else it is refused as
  // missing.
  bool mean_from_data = false;
  if (r.mean) {
    o.mean = *r.mean;
  } else if (data != nullptr) {
    // Layer 1 is read only after this check, so a file without layers gives a message rather than
    // a read of an absent layer.
    if (data->run.nlayers < 1)
      refuse(from + " has no layer record to take the mean (phi_layer_m of layer 1) from: give --mean");
    o.mean = data->layers.phi_layer_m(1);
    mean_from_data = true;
  } else {
    missing("--mean (mean water proportion)");
  }
  if (!r.std_dev) missing("--std (standard deviation of the water proportion)");
  o.std_dev = *r.std_dev;
  if (!r.hurst) missing("--hurst (Hurst exponent in (0, 1])");
  o.hurst = *r.hurst;
  // The two checks above guarantee that *r.corr is dereferenced only when --corr was given. --corr
  // 0.01 --corr-y 0.02 gives corr_x = 0.01 and corr_y = 0.02.
  if (!r.corr_x && !r.corr) missing("--corr or --corr-x (correlation length along x, m)");
  if (!r.corr_y && !r.corr) missing("--corr or --corr-y (correlation length along y, m)");
  o.corr_x = r.corr_x ? *r.corr_x : *r.corr;
  o.corr_y = r.corr_y ? *r.corr_y : *r.corr;
  o.seed = r.seed.value_or(1);
  o.min = r.min.value_or(0.0);
  o.max = r.max.value_or(1.0);

  // This check runs only for a mean taken from the data file, so the message can name the file and
  // the remedy. When min >= max, it is skipped and check_field_options reports the bounds instead.
  // Example: phi_layer_m = 0.4 with --max 0.3 is refused here.
  if (mean_from_data && o.min < o.max && !(o.mean >= o.min && o.mean <= o.max)) {
    refuse(from + ": the mean taken from phi_layer_m of layer 1, " + shortest_text(o.mean) + ", lies outside [" +
           shortest_text(o.min) + ", " + shortest_text(o.max) + "]: " + remedy);
  }
  check_field_options(o);
}

}  // namespace

namespace {

// The grid comes from data.run alone; --nx, --ny and --length in `r` are not read.
FieldOptions field_of_data_file(const Request& r, const input::DataFile& data, const std::string& name,
                                const std::string& remedy) {
  FieldOptions o;
  o.nx = data.run.nx;
  o.ny = data.run.ny;
  o.sample_length = data.run.sample_length;
  complete_field(r, &data, name, o, remedy);
  return o;
}

}  // namespace

// Same as the --from path except for the remedy text, which names only the bounds.
FieldOptions field_for(const Request& r, const input::DataFile& data, const std::string& name) {
  return field_of_data_file(r, data, name, "give other bounds (--min, --max)");
}

Plan make_plan(const Request& r) {
  Plan p;
  p.output = r.output;
  p.properties = r.properties;
  p.permeability = r.permeability;
  // Checked before any data file is read, so this combination is refused without touching the
  // disk.
  if (r.permeability && r.properties.empty()) refuse("--permeability needs --properties FILE (the table it is written to)");
  p.data_path = r.from;

  if (!r.from.empty()) {
    // Any grid option given together with --from is refused, even when it matches the file's
    // value.
    const std::pair<const char*, bool> grid_options[] = {
        {"--nx", r.nx.has_value()}, {"--ny", r.ny.has_value()}, {"--length", r.length.has_value()}};
    for (const auto& [name, given] : grid_options) {
      if (given) refuse(std::string(name) + " and --from both set the grid: give one of them");
    }
    p.data = read_data_file(r.from);
    p.field = field_of_data_file(r, *p.data, r.from, "give --mean or other bounds");
    return p;
  }
  if (!r.nx) missing("--nx (cells along x), or --from DATAFILE");
  if (!r.ny) missing("--ny (cells along y), or --from DATAFILE");
  if (!r.length) missing("--length (side of the sample, m), or --from DATAFILE");
  p.field.nx = *r.nx;
  p.field.ny = *r.ny;
  p.field.sample_length = *r.length;
  // With a null data pointer, mean_from_data stays false, so the empty name and remedy never
  // appear in a message.
  complete_field(r, nullptr, "", p.field, "");
  return p;
}

// Returns an empty list when no data file was given.
std::vector<std::string> data_file_warnings(const Plan& p, const support::CellArray<double>& phi) {
  std::vector<std::string> w;
  if (!p.data) return w;
  const input::DataFile& d = *p.data;
  if (d.run.model != 1) {
    w.push_back(p.data_path + " has model = " + std::to_string(d.run.model) +
                ": the programs read the porosity file only in the fractal model (model = 1)");
  }
  // The comparison is >=, so a cell exactly at phi_a_m counts. With phi_a_m = 0.35, a cell holding
  // 0.35 or 0.36 is counted and one holding 0.349 is not.
  if (d.run.key_model == 0 && d.run.nlayers >= 1) {
    const double phi_a = d.layers.phi_a_m(1);
    std::size_t wet = 0;
    for (std::size_t i = 0; i < phi.size(); ++i)
      if (phi.data()[i] >= phi_a) ++wet;
    if (wet > 0) {
      w.push_back(std::to_string(wet) + " of " + std::to_string(phi.size()) +
                  " cells have a water proportion at or above phi_a_m = " + shortest_text(phi_a) + " of layer 1 in " +
                  p.data_path +
                  ": no room for ice in the permafrost model, the programs will stop on them; give --max below " +
                  shortest_text(phi_a));
    }
  }
  return w;
}

// The table is built only for its usage text, so the throwaway Request's handlers never run.
std::string usage() {
  Request unused;
  return R"(Usage: fractal_porosity [options]

Writes a fractal water-proportion field for the fractal model (model = 1) of
comptest, comptest_mass and sheartest: a stationary Gaussian random field with
a von Karman correlation, scaled to the given mean and standard deviation, then
clipped to [min, max]. One value per line, bottom row first, each row left to
right, as the programs read porosity.frac. Options marked (required) must be
given.
)" + option_table(unused).usage() +
         R"(
The power spectrum is (1 + kx^2 ax^2 + ky^2 ay^2)^-(NU+1), k in rad/m; the
autocorrelation is the von Karman function of r/a. A one-line summary (mean,
standard deviation, min, max, fraction clipped) goes to the error stream.

Exit status: 0 done, 2 refused option (correlation lengths with which the
field would be constant over the sample included) or unreadable data file,
4 grid too large for the memory, 5 output file cannot be written or is not a
regular file.

Example:
  fractal_porosity --from sample.dat --std 0.05 --corr 0.01 --hurst 0.3 --seed 7
)";
}

}  // namespace fractal
