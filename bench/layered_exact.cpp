// The exact answer of a layered sample, the reference that finite-element
// runs on it (refined or graded grids) are measured against: the complex
// stiffness C11, C13, C33, C55 of the stiffness program and the modulus p33
// of comptest and comptest_mass, from the continuum equations of the
// element solved exactly across the layers (tests/helpers/layered_exact.hpp),
// with the coefficients the programs compute for the cells of the sample.
//
//   build/layered_exact DATA_FILE [--layer-stack] [--each-frequency] [FREQUENCY_HZ ...]
//
// The layer model is the programs': the two halves of porosity of the data
// file, or with --layer-stack each layer's own record. Without frequencies,
// those of the data file's sweep (what --sweep solves). The coefficients'
// one rate-dependent term is taken at frec_min, as a sweep computes it; with
// --each-frequency at each frequency, as a run whose frec_min is that
// frequency. sheartest has no laterally uniform answer (its side stresses
// are carried by solid 1 alone) and is not given.
//
// Output: the layers ('#' lines), then one row per frequency: for each of
// C11, C13, C33, C55, p33 from deltavol1, deltavol3 and deltavol (comptest)
// and p33 from deltavol1 with the mass terms (comptest_mass, water proportion
// 0.1), its real and imaginary parts (Pa) and 1000/Q. Exit status 2: the
// arguments or the data file refused; 3: no exact answer (the fractal model, a
// coefficient stage that stops the run, modes of a layer too nearly parallel).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <functional>
#include <iostream>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "experiment/profile.hpp"
#include "experiment/stiffness_experiment.hpp"
#include "helpers/layered_exact.hpp"
#include "helpers/layered_sample.hpp"
#include "run/stages.hpp"
#include "support/stop.hpp"

namespace {

using testing_support::exact::cplx;
using testing_support::exact::SampleLayers;

constexpr const char* kUsage =
    "usage: layered_exact DATA_FILE [--layer-stack] [--each-frequency] [FREQUENCY_HZ ...]\n";

[[noreturn]] void refuse(const std::string& message) {
  std::cerr << "layered_exact: " << message << '\n' << kUsage;
  std::exit(2);
}

double positive_number(const std::string& text) {
  std::size_t used = 0;
  double v = 0;
  try {
    v = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || !(v > 0) || !std::isfinite(v))
    refuse("frequency '" + text + "' is not a positive number of hertz");
  return v;
}

SampleLayers read_layers(const std::string& path, const driver::Profile& profile, bool stack, double omega0) {
  std::ifstream in(path);
  if (!in) refuse("cannot open the data file " + path);
  return testing_support::exact::sample_layers(in, path, profile, stack, omega0);
}

void print_layers(const char* what, const SampleLayers& s) {
  std::printf("# %s: %zu layer(s) from the base (rows, thickness m, lambda1, mu1, M, b11, b22 of their cells):\n",
              what, s.rows.size());
  for (std::size_t l = 0; l < s.rows.size(); ++l) {
    const auto& c = s.column.layers[l].c;
    std::printf("#   %3zu  %4d  %-10.6g  %.6g  %.6g  %.6g  %.6g  %.6g\n", l + 1, s.rows[l],
                s.column.layers[l].thickness, c.lambda1, c.mu1, c.m, c.f11, c.f22);
  }
}

void put(cplx m) {
  std::printf(" %.12e %.12e %.8g", m.real(), m.imag(), 1000.0 * m.imag() / m.real());
}

}  // namespace

int main(int argc, char** argv) {
  std::string data;
  bool stack = false, each_frequency = false;
  std::vector<double> frequencies;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--layer-stack") stack = true;
    else if (a == "--each-frequency") each_frequency = true;
    else if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (a.rfind("--", 0) == 0) refuse("unknown option " + a);
    else if (data.empty()) data = a;
    else frequencies.push_back(positive_number(a));
  }
  if (data.empty()) refuse("no data file");

  try {
    // the comptest and stiffness coefficients (the same stages), and comptest_mass's
    const driver::Profile& plain = driver::stiffness_profile();
    const driver::Profile& mass = driver::comptest_mass_profile();
    auto layers_at = [&](const driver::Profile& p, double f) {
      return read_layers(data, p, stack, each_frequency ? 2 * std::numbers::pi * f : 0.0);
    };
    const SampleLayers first = layers_at(plain, 0.0);
    if (frequencies.empty()) {
      const input::RunParameters& run = first.run;
      for (int i = 1; i <= run.nfrec; ++i)
        frequencies.push_back(driver::sweep_frequency(i, run, std::log10(run.frec_max), std::log10(run.frec_min)));
    }
    // comptest_mass forces the water proportion 0.1, which a model may refuse
    std::optional<std::string> mass_refused;
    auto mass_layers = [&](double f) -> std::optional<SampleLayers> {
      if (mass_refused) return std::nullopt;
      try {
        return layers_at(mass, f);
      } catch (const std::runtime_error& e) {
        mass_refused = e.what();
        return std::nullopt;
      }
    };
    const std::optional<SampleLayers> first_mass = mass_layers(frequencies.front());
    std::printf("# layered_exact %s%s: sample %g m, %d x %d cells; coefficients at %s\n", data.c_str(),
                stack ? " --layer-stack" : "", first.run.sample_length, first.run.nx, first.run.ny,
                each_frequency ? "each frequency" : "frec_min (as a sweep)");
    if (!each_frequency) {
      print_layers("comptest, stiffness", first);
      if (first_mass) print_layers("comptest_mass (water proportion 0.1)", *first_mass);
    }
    if (mass_refused) std::printf("# comptest_mass: %s\n", mass_refused->c_str());
    std::printf("# frec(Hz)");
    for (const char* m : {"C11", "C13", "C33", "C55", "p33_deltavol1", "p33_deltavol3", "p33_deltavol",
                          "p33_mass_deltavol1"})
      std::printf(" Re_%s(Pa) Im_%s(Pa) 1000/Q_%s", m, m, m);
    std::printf("\n");
    for (double f : frequencies) {
      const double omega = 2 * std::numbers::pi * f;
      const SampleLayers s = each_frequency ? layers_at(plain, f) : first;
      const auto c = testing_support::exact::exact_stiffness(s.column, omega);
      const auto p = testing_support::exact::exact_compressibility(s.column, omega, false, s.s1, s.s3);
      cplx pm(std::nan(""), std::nan(""));
      if (const std::optional<SampleLayers> sm = each_frequency ? mass_layers(f) : first_mass)
        pm = testing_support::exact::exact_compressibility(sm->column, omega, true, sm->s1, sm->s3).p33_1;
      std::printf("%.8g", f);
      for (cplx m : {c.c11, 0.5 * (c.c13 + c.c31), c.c33, c.c55, p.p33_1, p.p33_3, p.p33_weighted, pm}) put(m);
      std::printf("\n");
      if (std::abs(c.c13 - c.c31) > 1e-8 * std::abs(c.c13))
        std::fprintf(stderr, "layered_exact: warning: at %g Hz C13 from the sides and C31 from the top differ by %.3g\n",
                     f, std::abs(c.c13 - c.c31) / std::abs(c.c13));
    }
  } catch (const support::Failure& e) {
    std::cerr << "layered_exact: " << e.what() << '\n';
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "layered_exact: " << e.what() << '\n';
    return 3;
  }
  return 0;
}
