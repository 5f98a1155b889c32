#include "experiment/grading.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

#include "planewave/plane_waves.hpp"

namespace driver {

const double kGradedContrast = 0.05;

namespace {

// The eighteen coefficients of a cell, for comparing two cells.
std::vector<double> coefficients_of(const rockphysics::ElasticCoefficients& e,
                                    const rockphysics::InertialCoefficients& m, int j, int k) {
  return {e.xlamce1_m(j, k), e.xlamce3_m(j, k), e.xne1_m(j, k), e.xne3_m(j, k), e.xne13_m(j, k), e.b1e_m(j, k),
          e.b2e_m(j, k),     e.xme_m(j, k),     e.d3e_m(j, k),  m.p11_e(j, k),  m.p12_e(j, k),   m.p13_e(j, k),
          m.p22_e(j, k),     m.p23_e(j, k),     m.p33_e(j, k),  m.b11(j, k),    m.b12(j, k),     m.b22(j, k)};
}

double contrast(const std::vector<double>& a, const std::vector<double>& b) {
  double c = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double scale = std::max(std::abs(a[i]), std::abs(b[i]));
    if (scale > 0.0) c = std::max(c, std::abs(a[i] - b[i]) / scale);
  }
  return c;
}

// One side of a cell graded from its end: sizes from `first` growing by
// `ratio`, capped at `cap`, until they cover `length`.
std::vector<double> grow(double first, double ratio, double cap, double length) {
  std::vector<double> sizes;
  double size = std::min(first, cap), sum = 0;
  while (sum < length) {
    sizes.push_back(size);
    sum += size;
    size = std::min(size * ratio, cap);
  }
  return sizes;
}

// The division of a line of cells (a column of rows, or a row of columns)
// whose cell c has its lower end graded from low[c] and its upper end from
// high[c] (0: not graded). Where an element at the end of one cell is more
// than `ratio` times smaller than the one across the cell line, the growth
// continues into the neighbouring cell, so that no two neighbouring elements
// differ by more than the ratio anywhere.
std::vector<std::vector<double>> divide_line(std::vector<double> low, std::vector<double> high, double ratio) {
  const std::size_t n = low.size();
  std::vector<std::vector<double>> parts(n);
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t c = 0; c < n; ++c) parts[c] = graded_cell(low[c], high[c], ratio);
    for (std::size_t c = 0; c + 1 < n; ++c) {
      const double below = parts[c].back(), above = parts[c + 1].front();
      // (a little slack: the scaling to a whole cell shrinks the first elements)
      if (above > ratio * below * 1.0001 && (low[c + 1] == 0.0 || low[c + 1] > ratio * below)) {
        low[c + 1] = ratio * below;
        changed = true;
      }
      if (below > ratio * above * 1.0001 && (high[c] == 0.0 || high[c] > ratio * above)) {
        high[c] = ratio * above;
        changed = true;
      }
    }
  }
  return parts;
}

// The length a graded line starts from in a cell: the shortest length over
// which a slow wave of the cell varies, 1 / (|s| omega) over every wave but
// the fast compressional and the fast shear one. It counts the slow waves
// whether they are diffusive (below Biot's frequency, delta = v / omega
// within a factor sqrt 2) or propagate (above it: their wavelength), and the
// slow modes of a phase that nearly vanishes: they cost a few elements at
// each graded line (the grading is geometric), and a test that does not
// excite them loses nothing by it.
double grading_length(int j, int k, double omega, const rockphysics::ElasticCoefficients& elastic,
                      const rockphysics::InertialCoefficients& inertial) {
  std::complex<double> sp[3], ss[2];
  planewave::cell_slownesses(inertial, elastic, j, k, omega, sp, ss);
  auto fastest = [](const std::complex<double>* s, int n) {
    int f = 0;
    for (int i = 1; i < n; ++i)
      if (s[i].real() < s[f].real()) f = i;
    return f;
  };
  const int fast_p = fastest(sp, 3), fast_s = fastest(ss, 2);
  double length = std::numeric_limits<double>::infinity();
  auto count = [&](std::complex<double> s) {
    if (std::isfinite(std::abs(s)) && std::abs(s) > 0.0) length = std::min(length, 1.0 / (std::abs(s) * omega));
  };
  for (int i = 0; i < 3; ++i)
    if (i != fast_p) count(sp[i]);
  for (int i = 0; i < 2; ++i)
    if (i != fast_s) count(ss[i]);
  return length;
}

}  // namespace

GradingLevel grading_level(int level) {
  const double scale = std::ldexp(1.0, -level);
  return {.first = scale / 3.0, .ratio = 1.0 + 0.5 * scale};
}

std::vector<double> graded_cell(double low, double high, double ratio) {
  const bool graded_low = low > 0.0 && low < 1.0, graded_high = high > 0.0 && high < 1.0;
  if (!graded_low && !graded_high) return {1.0};
  std::vector<double> sizes;
  if (graded_low && graded_high) {
    // both ends grow, the smaller front first, until they meet: the two
    // elements that meet differ by at most the ratio
    std::vector<double> lower, upper;
    double next_low = low, next_high = high, sum = 0;
    while (sum < 1.0) {
      std::vector<double>& side = next_low <= next_high ? lower : upper;
      double& next = next_low <= next_high ? next_low : next_high;
      side.push_back(next);
      sum += next;
      next = std::min(next * ratio, 1.0);
    }
    sizes = lower;
    sizes.insert(sizes.end(), upper.rbegin(), upper.rend());
  } else if (graded_low) {
    sizes = grow(low, ratio, 1.0, 1.0);
  } else {
    sizes = grow(high, ratio, 1.0, 1.0);
    std::reverse(sizes.begin(), sizes.end());
  }
  double sum = 0;
  for (const double s : sizes) sum += s;
  for (double& s : sizes) s /= sum;
  return sizes;
}

fem::Division graded_division(const rockphysics::ElasticCoefficients& elastic,
                              const rockphysics::InertialCoefficients& inertial, double h_cell, double omega,
                              int level) {
  const int nx = elastic.xlamce1_m.nx(), ny = elastic.xlamce1_m.ny();
  const GradingLevel g = grading_level(level);
  // decay length of every cell, and which lines between cells are graded
  support::CellArray<double> delta(nx, ny);
  for (int k = 1; k <= ny; ++k)
    for (int j = 1; j <= nx; ++j) {
      const bool same_as_left = j > 1 && contrast(coefficients_of(elastic, inertial, j, k),
                                                  coefficients_of(elastic, inertial, j - 1, k)) == 0.0;
      delta(j, k) = same_as_left ? delta(j - 1, k) : grading_length(j, k, omega, elastic, inertial);
    }
  // y-line i (0..ny) lies between rows i and i + 1; x-line i between columns i and i + 1
  std::vector<bool> y_line(static_cast<std::size_t>(ny) + 1, false), x_line(static_cast<std::size_t>(nx) + 1, false);
  y_line.front() = y_line.back() = true;
  bool laterally_uniform = true;
  for (int k = 1; k <= ny; ++k)
    for (int j = 1; j <= nx; ++j) {
      const std::vector<double> c = coefficients_of(elastic, inertial, j, k);
      if (k < ny && contrast(c, coefficients_of(elastic, inertial, j, k + 1)) > kGradedContrast)
        y_line[static_cast<std::size_t>(k)] = true;
      if (j < nx) {
        const double across = contrast(c, coefficients_of(elastic, inertial, j + 1, k));
        if (across > 0.0) laterally_uniform = false;
        if (across > kGradedContrast) x_line[static_cast<std::size_t>(j)] = true;
      }
    }
  if (!laterally_uniform) x_line.front() = x_line.back() = true;
  else std::fill(x_line.begin(), x_line.end(), false);

  // the first element along line i: a fraction of the thinnest delta of the
  // cells beside it (0: not graded)
  const double inf = std::numeric_limits<double>::infinity();
  auto first_along = [&](bool graded, double thinnest) {
    if (!graded || !std::isfinite(thinnest)) return 0.0;
    return g.first * thinnest / h_cell;
  };
  auto row_delta = [&](int k) {
    double d = inf;
    if (k >= 1 && k <= ny)
      for (int j = 1; j <= nx; ++j) d = std::min(d, delta(j, k));
    return d;
  };
  auto column_delta = [&](int j) {
    double d = inf;
    if (j >= 1 && j <= nx)
      for (int k = 1; k <= ny; ++k) d = std::min(d, delta(j, k));
    return d;
  };
  std::vector<double> low(static_cast<std::size_t>(ny)), high(static_cast<std::size_t>(ny));
  for (int k = 1; k <= ny; ++k) {
    const double below = std::min(row_delta(k - 1), row_delta(k)), above = std::min(row_delta(k), row_delta(k + 1));
    low[static_cast<std::size_t>(k - 1)] = first_along(y_line[static_cast<std::size_t>(k - 1)], below);
    high[static_cast<std::size_t>(k - 1)] = first_along(y_line[static_cast<std::size_t>(k)], above);
  }
  fem::Division division;
  division.rows = divide_line(low, high, g.ratio);
  low.assign(static_cast<std::size_t>(nx), 0.0);
  high.assign(static_cast<std::size_t>(nx), 0.0);
  for (int j = 1; j <= nx; ++j) {
    const double left = std::min(column_delta(j - 1), column_delta(j)),
                 right = std::min(column_delta(j), column_delta(j + 1));
    low[static_cast<std::size_t>(j - 1)] = first_along(x_line[static_cast<std::size_t>(j - 1)], left);
    high[static_cast<std::size_t>(j - 1)] = first_along(x_line[static_cast<std::size_t>(j)], right);
  }
  division.columns = divide_line(low, high, g.ratio);
  return division;
}

}  // namespace driver
