// Assembly of the global system in compressed rows.
//
// The stored pattern is every (row, column) pair that some cell couples, zero
// values included, so it depends on the grid only. It is built once per run:
// the rows are formed from the cells that touch each unknown, and for every
// element entry the place in its row that receives it is kept (`offset`). Each
// frequency then only clears avec and scatter-adds the element matrices, cell
// by cell in the order j outer, k inner and within a cell l outer, m inner.
// That is the order of the cell-by-cell insertion (assemble_global_system_by_insertion),
// so every stored sum is formed from the same terms in the same order and the
// arrays come out identical, in time linear in the stored entries instead of
// quadratic.
#include "fem/global_system.hpp"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

namespace fem {

CellCoefficients cell_coefficients(int j, int k, const rockphysics::ElasticCoefficients& e,
                                   const rockphysics::InertialCoefficients& p) {
  return CellCoefficients{
      .lambda1 = e.xlamce1_m(j, k),
      .lambda3 = e.xlamce3_m(j, k),
      .mu1 = e.xne1_m(j, k),
      .mu3 = e.xne3_m(j, k),
      .mu13 = e.xne13_m(j, k),
      .b1 = e.b1e_m(j, k),
      .b2 = e.b2e_m(j, k),
      .m = e.xme_m(j, k),
      .d3 = e.d3e_m(j, k),
      .p11 = p.p11_e(j, k),
      .p12 = p.p12_e(j, k),
      .p13 = p.p13_e(j, k),
      .p22 = p.p22_e(j, k),
      .p23 = p.p23_e(j, k),
      .p33 = p.p33_e(j, k),
      .f11 = p.b11(j, k),
      .f12 = p.b12(j, k),
      .f22 = p.b22(j, k),
  };
}

namespace {

inline std::size_t sz(long long i) { return static_cast<std::size_t>(i); }

// The cells in the order of the insertion, j outer and k inner, with the
// memory each one reads requested ahead. In that order consecutive cells are
// a whole grid row apart in every cell array and in the system (thousands of
// unknowns), so each one's coefficients, unknowns and rows of avec would be
// fetched from memory only when needed: the assembly would wait on memory
// for most of its time. The next cell's rows of avec are requested while the
// current one is computed, and the cell after it's coefficients and
// unknowns (which name those rows) one step earlier.
template <class CellWork>
void for_each_cell_ahead(const DofMap& xnod, const YalePattern& pattern, const support::YaleSystem& system,
                         const rockphysics::ElasticCoefficients& e, const rockphysics::InertialCoefficients& p,
                         CellWork&& work) {
  const int nx = xnod.nx();
  const int ny = xnod.ny();
  const double* const coefficient_arrays[] = {
      e.xlamce1_m.data(), e.xlamce3_m.data(), e.xne1_m.data(), e.xne3_m.data(), e.xne13_m.data(), e.b1e_m.data(),
      e.b2e_m.data(),     e.xme_m.data(),     e.d3e_m.data(),  p.p11_e.data(),  p.p12_e.data(),  p.p13_e.data(),
      p.p22_e.data(),     p.p23_e.data(),     p.p33_e.data(),  p.b11.data(),    p.b12.data(),    p.b22.data()};
  const std::size_t cells = sz(xnod.cells());
  auto request_cell = [&](std::size_t c) {  // c = ne - 1
    if (c >= cells) return;
    const std::int32_t* unknowns = xnod.cell(static_cast<int>(c) + 1);
    __builtin_prefetch(unknowns);
    __builtin_prefetch(unknowns + 19);
    for (const double* a : coefficient_arrays) {
      if (a != nullptr) __builtin_prefetch(a + c);
    }
    const std::uint8_t* off = pattern.offset.data() + c * 400;
    for (int line = 0; line < 400; line += 64) __builtin_prefetch(off + line);
  };
  auto request_rows = [&](std::size_t c) {
    if (c >= cells) return;
    const cplx* avec = system.avec.data();
    for (int l = 1; l <= 20; ++l) {
      const int r = xnod(static_cast<int>(c) + 1, l);
      const cplx* first = avec + system.ia[sz(r) - 1] - 1;
      const cplx* last = avec + system.ia[sz(r)] - 1;
      for (const cplx* q = first; q < last; q += 4) __builtin_prefetch(q, 1);
    }
  };
  auto cell_index = [&](int j, int k) { return sz(k - 1) * sz(nx) + sz(j - 1); };
  for (int j = 1; j <= nx; ++j) {
    for (int k = 1; k <= ny; ++k) {
      // the cells one and two steps on in this order
      const int k1 = k < ny ? k + 1 : 1, j1 = k < ny ? j : j + 1;
      const int k2 = k1 < ny ? k1 + 1 : 1, j2 = k1 < ny ? j1 : j1 + 1;
      if (j1 <= nx) request_rows(cell_index(j1, k1));
      if (j2 <= nx) request_cell(cell_index(j2, k2));
      work(j, k, (k - 1) * nx + j);
    }
  }
}

// Whether a cell's element system must be formed, or is that of the cell
// formed before it: the element depends on the cell only through its
// coefficients and through which sides of the sample it lies on (the
// boundary conditions and the load). Cells of one material in a layer come
// one after the other in the assembly order.
class ElementReuse {
 public:
  bool same_as_last(const CellCoefficients& c, ElementSize size, int j, int k, int nx, int ny) {
    const int sides = (j == 1 ? 1 : 0) | (j == nx ? 2 : 0) | (k == 1 ? 4 : 0) | (k == ny ? 8 : 0);
    const bool same = formed_ && sides == sides_ && size.hx == size_.hx && size.hy == size_.hy &&
                      std::memcmp(&c, &last_, sizeof c) == 0;
    last_ = c;
    size_ = size;
    sides_ = sides;
    formed_ = true;
    return same;
  }

 private:
  static_assert(std::is_trivially_copyable_v<CellCoefficients> && sizeof(CellCoefficients) == 18 * sizeof(double),
                "cell coefficients compared bit for bit: doubles only, no padding");
  CellCoefficients last_{};
  ElementSize size_{0.0, 0.0};
  int sides_ = 0;
  bool formed_ = false;
};

// Adds element matrix A of cell ne at its places in avec.
// (ia: the system's row starts, those of the pattern)
inline void scatter_element(const ElementMatrix& A, const DofMap& xnod, const YalePattern& pattern,
                            const std::int32_t* ia, int ne, cplx* avec) {
  const std::uint8_t* off = &pattern.offset[sz(ne - 1) * 400];
  for (int l = 1; l <= 20; ++l) {
    cplx* row = avec + ia[sz(xnod(ne, l)) - 1] - 1;
    const std::uint8_t* o = off + (l - 1) * 20;
    for (int m = 1; m <= 20; ++m) row[o[m - 1]] += A(l, m);
  }
}

}  // namespace

YalePattern build_yale_pattern(const DofMap& xnod) {
  YalePattern pattern;
  const int cells = xnod.cells();
  if (cells <= 0) {
    pattern.ia.assign(1, 1);
    return pattern;
  }
  const int n = static_cast<int>(number_of_unknowns(xnod.nx(), xnod.ny()));
  pattern.n = n;

  // Incidence of the unknowns: for unknown r, the element entries (ne, l) with
  // xnod(ne, l) = r, coded (ne-1)*20 + (l-1). At most four cells share a node.
  std::vector<std::int32_t> inc_start(sz(n) + 2, 0);
  for (int ne = 1; ne <= cells; ++ne)
    for (int l = 1; l <= 20; ++l) ++inc_start[sz(xnod(ne, l)) + 1];
  for (int r = 1; r <= n; ++r) inc_start[sz(r) + 1] += inc_start[sz(r)];
  std::vector<std::int32_t> inc(sz(inc_start[sz(n) + 1]));
  {
    std::vector<std::int32_t> next(inc_start.begin(), inc_start.end() - 1);
    for (int ne = 1; ne <= cells; ++ne)
      for (int l = 1; l <= 20; ++l) inc[sz(next[sz(xnod(ne, l))]++)] = (ne - 1) * 20 + (l - 1);
  }

  // The distinct columns of row r, unsorted, into cols; mark[c] == r flags a
  // column already taken.
  std::vector<std::int32_t> mark(sz(n) + 1, 0);
  std::vector<std::int32_t> cols;
  cols.reserve(80);
  auto row_columns = [&](int r) {
    cols.clear();
    for (std::int32_t q = inc_start[sz(r)]; q < inc_start[sz(r) + 1]; ++q) {
      const int ne = inc[sz(q)] / 20 + 1;
      for (int m = 1; m <= 20; ++m) {
        const int c = xnod(ne, m);
        if (mark[sz(c)] != r) {
          mark[sz(c)] = r;
          cols.push_back(c);
        }
      }
    }
  };

  // Rows whose unknowns lie in the same cells couple the same columns: the
  // four displacement unknowns of a node follow one another, so most rows
  // take the columns of the row before.
  auto same_cells_as_previous = [&](int r) {
    if (r == 1) return false;
    const std::int32_t a = inc_start[sz(r) - 1], b = inc_start[sz(r)], e = inc_start[sz(r) + 1];
    if (e - b != b - a) return false;
    for (std::int32_t q = 0; q < e - b; ++q) {
      if (inc[sz(a + q)] / 20 != inc[sz(b + q)] / 20) return false;
    }
    return true;
  };

  // Count pass: row starts, so that ja is sized to the stored entries exactly.
  pattern.ia.assign(sz(n) + 1, 1);
  for (int r = 1; r <= n; ++r) {
    if (!same_cells_as_previous(r)) row_columns(r);
    pattern.ia[sz(r)] = pattern.ia[sz(r) - 1] + static_cast<std::int32_t>(cols.size());
  }

  // Fill pass: sorted columns, then the place in the row of every element
  // entry of this row through a column -> place map.
  pattern.ja.assign(sz(pattern.ia[sz(n)] - 1), 0);
  pattern.offset.assign(sz(cells) * 400, 0);
  std::fill(mark.begin(), mark.end(), 0);
  std::vector<std::uint8_t> place(sz(n) + 1, 0);
  for (int r = 1; r <= n; ++r) {
    const bool same = same_cells_as_previous(r);
    if (!same) {
      row_columns(r);
      std::sort(cols.begin(), cols.end());
    }
    const std::int32_t first = pattern.ia[sz(r) - 1] - 1;  // 0-based position of the row in ja
    std::copy(cols.begin(), cols.end(), pattern.ja.begin() + first);
    if (!same) {
      for (std::size_t s = 0; s < cols.size(); ++s) {
        place[sz(cols[s])] = static_cast<std::uint8_t>(s);  // s < 48: a row couples at most 48 unknowns
      }
    }
    for (std::int32_t q = inc_start[sz(r)]; q < inc_start[sz(r) + 1]; ++q) {
      const int ne = inc[sz(q)] / 20 + 1;
      const int l = inc[sz(q)] % 20 + 1;
      std::uint8_t* out = &pattern.offset[sz(ne - 1) * 400 + sz(l - 1) * 20];
      for (int m = 1; m <= 20; ++m) out[m - 1] = place[sz(xnod(ne, m))];
    }
  }
  return pattern;
}

namespace {

// The values of the system whose n, ia and ja are set.
void assemble_values(double omega, const ElementSizes& sizes, const DofMap& xnod, const YalePattern& pattern,
                     const rockphysics::ElasticCoefficients& elastic,
                     const rockphysics::InertialCoefficients& inertial, const ElementVariant& variant,
                     YaleSystem& system) {
  const int nx = xnod.nx();
  const int ny = xnod.ny();
  const int n = system.n;
  // The insertion stores the first contribution to an entry as it is and adds
  // the later ones. Starting from -0 reproduces that bit for bit: -0 + x is x
  // for every x, including +0 and -0. Every stored entry receives at least one
  // contribution.
  system.avec.assign(system.ja.size(), cplx(-0.0, -0.0));
  system.rhs_m.assign(sz(n), cplx(0.0, 0.0));

  ElementMatrix A;
  ElementLoad b;
  cplx* avec = system.avec.data();
  cplx* rhs = system.rhs_m.data();
  ElementReuse reuse;
  for_each_cell_ahead(xnod, pattern, system, elastic, inertial, [&](int j, int k, int ne) {
    const CellCoefficients c = cell_coefficients(j, k, elastic, inertial);
    const ElementSize size = sizes.size(j, k);
    if (!reuse.same_as_last(c, size, j, k, nx, ny)) local_sys(j, k, nx, ny, omega, size, c, variant, A, b);
    scatter_element(A, xnod, pattern, system.ia.data(), ne, avec);
    for (int l = 1; l <= 20; ++l) rhs[xnod(ne, l) - 1] += b[sz(l - 1)];
  });
}

}  // namespace

void assemble_global_system(double omega, const ElementSizes& sizes, const DofMap& xnod, const YalePattern& pattern,
                 const rockphysics::ElasticCoefficients& elastic,
                 const rockphysics::InertialCoefficients& inertial, const ElementVariant& variant,
                 YaleSystem& system) {
  system.n = pattern.n;
  system.ia = pattern.ia;
  system.ja = pattern.ja;
  assemble_values(omega, sizes, xnod, pattern, elastic, inertial, variant, system);
}

void assemble_global_system(double omega, const ElementSizes& sizes, const DofMap& xnod, YalePattern&& pattern,
                 const rockphysics::ElasticCoefficients& elastic,
                 const rockphysics::InertialCoefficients& inertial, const ElementVariant& variant,
                 YaleSystem& system) {
  system.n = pattern.n;
  system.ia = std::move(pattern.ia);
  system.ja = std::move(pattern.ja);
  assemble_values(omega, sizes, xnod, pattern, elastic, inertial, variant, system);
}

void assemble_global_system_by_insertion(double omega, const ElementSizes& sizes, const DofMap& xnod,
                              const rockphysics::ElasticCoefficients& elastic,
                              const rockphysics::InertialCoefficients& inertial,
                              const ElementVariant& variant, YaleSystem& system) {
  const int nx = xnod.nx();
  const int ny = xnod.ny();
  const int n = xnod.cells() > 0 ? static_cast<int>(number_of_unknowns(nx, ny)) : 0;
  system.n = n;
  // Empty structure with the capacity of 50 entries per row (a row holds at most 48).
  system.ia.assign(sz(n) + 1, 1);
  system.ja.assign(sz(n) * 50, 0);
  system.avec.assign(sz(n) * 50, cplx(0.0, 0.0));
  system.rhs_m.assign(sz(n), cplx(0.0, 0.0));

  ElementMatrix A;
  ElementLoad b;
  for (int j = 1; j <= nx; ++j) {
    for (int k = 1; k <= ny; ++k) {
      local_sys(j, k, nx, ny, omega, sizes.size(j, k), cell_coefficients(j, k, elastic, inertial), variant, A, b);
      const int ne = (k - 1) * nx + j;
      for (int l = 1; l <= 20; ++l)
        for (int m = 1; m <= 20; ++m)
          add_yale_entry(xnod(ne, m), xnod(ne, l), A(l, m), n, system.ia, system.ja, system.avec);
      for (int l = 1; l <= 20; ++l) system.rhs_m[sz(xnod(ne, l) - 1)] += b[sz(l - 1)];
    }
  }
  // Trim the capacity to the stored entries.
  system.ja.resize(sz(system.stored()));
  system.avec.resize(sz(system.stored()));
}

void assemble_unconstrained_system(double omega, const ElementSizes& sizes, const DofMap& xnod,
                                   const YalePattern& pattern,
                               const rockphysics::ElasticCoefficients& elastic,
                               const rockphysics::InertialCoefficients& inertial, YaleSystem& system) {
  const int nx = xnod.nx();
  const int ny = xnod.ny();
  system.n = pattern.n;
  system.ia = pattern.ia;
  system.ja = pattern.ja;
  system.avec.assign(pattern.ja.size(), cplx(0.0, 0.0));
  system.rhs_m.assign(sz(pattern.n), cplx(0.0, 0.0));
  // No inertia; without boundary treatment the test kind decides only the
  // applied load, which is not used.
  constexpr ElementVariant kNoInertia{TestKind::Compressibility, /*inertia=*/false};
  ElementMatrix A;
  ElementLoad unused_load;
  cplx* avec = system.avec.data();
  ElementReuse reuse;
  for_each_cell_ahead(xnod, pattern, system, elastic, inertial, [&](int j, int k, int ne) {
    const CellCoefficients c = cell_coefficients(j, k, elastic, inertial);
    const ElementSize size = sizes.size(j, k);
    if (!reuse.same_as_last(c, size, j, k, nx, ny)) {
      local_sys_unconstrained(j, k, nx, ny, omega, size, c, kNoInertia, A, unused_load);
    }
    scatter_element(A, xnod, pattern, system.ia.data(), ne, avec);
  });
}

}  // namespace fem
