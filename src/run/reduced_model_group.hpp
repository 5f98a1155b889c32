#pragma once
// What the reduced model keeps of each matrix it projects (one per set of
// held unknowns), shared by the model's files: the basis, the projected
// matrices, the right-hand sides and the QR of the residual's vectors.
#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "run/reduced_model.hpp"
#include "solver/dense_blocks.hpp"

namespace driver {
namespace reduced_detail {

using Column = std::vector<double>;

// (four partial sums: the loop vectorizes, and the rounding is no worse)
inline double dot(const Column& a, const Column& b) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  const std::size_t n = a.size(), n4 = n - n % 4;
  for (std::size_t i = 0; i < n4; i += 4) {
    s0 += a[i] * b[i];
    s1 += a[i + 1] * b[i + 1];
    s2 += a[i + 2] * b[i + 2];
    s3 += a[i + 3] * b[i + 3];
  }
  for (std::size_t i = n4; i < n; ++i) s0 += a[i] * b[i];
  return (s0 + s1) + (s2 + s3);
}

inline double norm(const Column& a) { return std::sqrt(dot(a, a)); }

// x = A^-1 b for a small dense complex matrix (row-major, m x m), Gaussian
// elimination with partial pivoting.
inline std::vector<cplx> dense_solve(std::vector<cplx> a, std::vector<cplx> b) {
  const std::size_t m = b.size();
  for (std::size_t c = 0; c < m; ++c) {
    std::size_t p = c;
    for (std::size_t r = c + 1; r < m; ++r)
      if (std::abs(a[r * m + c]) > std::abs(a[p * m + c])) p = r;
    if (p != c) {
      for (std::size_t k = 0; k < m; ++k) std::swap(a[c * m + k], a[p * m + k]);
      std::swap(b[c], b[p]);
    }
    const cplx pivot = a[c * m + c];
    if (pivot == cplx(0.0, 0.0)) continue;  // a dependent direction: its component stays 0
    for (std::size_t r = c + 1; r < m; ++r) {
      const cplx f = a[r * m + c] / pivot;
      if (f == cplx(0.0, 0.0)) continue;
      for (std::size_t k = c; k < m; ++k) a[r * m + k] -= f * a[c * m + k];
      b[r] -= f * b[c];
    }
  }
  std::vector<cplx> x(m);
  for (std::size_t c = m; c-- > 0;) {
    cplx s = b[c];
    for (std::size_t k = c + 1; k < m; ++k) s -= a[c * m + k] * x[k];
    x[c] = a[c * m + c] == cplx(0.0, 0.0) ? cplx(0.0, 0.0) : s / a[c * m + c];
  }
  return x;
}

// Orthonormal columns of n entries, kept in the blocks they were added in
// (each block contiguous, column-major: no copy when the set grows).
class Blocks {
 public:
  std::size_t size() const { return cols_; }
  const double* col(std::size_t j) const { return where_[j]; }

  // The block b (n x k, column-major) minus its components along the
  // columns held (one pass of classical Gram-Schmidt); the components
  // removed, column by column of b, in `coeff` (size() of them each).
  void project_out(std::vector<double>& b, std::size_t k, std::size_t n, std::vector<double>& coeff) const {
    coeff.assign(cols_ * k, 0.0);
    std::vector<double> c;
    std::size_t first = 0;
    for (const Block& blk : blocks_) {
      c.assign(blk.cols * k, 0.0);
      solver::transposed_product(blk.data.data(), blk.cols, b.data(), k, n, c.data());
      solver::subtract_product(blk.data.data(), blk.cols, c.data(), k, n, b.data());
      for (std::size_t j = 0; j < k; ++j)
        for (std::size_t i = 0; i < blk.cols; ++i) coeff[j * cols_ + first + i] += c[j * blk.cols + i];
      first += blk.cols;
    }
  }

  // c (size() x k, column-major) = the columns held, transposed, times b (n x k).
  void transposed_times(const double* b, std::size_t k, std::size_t n, std::vector<double>& c) const {
    c.assign(cols_ * k, 0.0);
    std::vector<double> part;
    std::size_t first = 0;
    for (const Block& blk : blocks_) {
      part.assign(blk.cols * k, 0.0);
      solver::transposed_product(blk.data.data(), blk.cols, b, k, n, part.data());
      for (std::size_t j = 0; j < k; ++j)
        for (std::size_t i = 0; i < blk.cols; ++i) c[j * cols_ + first + i] = part[j * blk.cols + i];
      first += blk.cols;
    }
  }

  // x (n x k, column-major) += the columns held times y (size() x k).
  void add_times(const std::vector<double>& y, std::size_t k, std::size_t n, std::vector<double>& x) const {
    std::vector<double> part;
    std::size_t first = 0;
    for (const Block& blk : blocks_) {
      part.resize(blk.cols * k);
      for (std::size_t j = 0; j < k; ++j)
        for (std::size_t i = 0; i < blk.cols; ++i) part[j * blk.cols + i] = -y[j * cols_ + first + i];
      solver::subtract_product(blk.data.data(), blk.cols, part.data(), k, n, x.data());
      first += blk.cols;
    }
  }

  // Adds the columns of `data` (n rows each, orthonormal to those held).
  void append(std::vector<double> data, std::size_t k) {
    if (k == 0) return;
    blocks_.push_back({std::move(data), k});
    const std::size_t n = blocks_.back().data.size() / k;
    for (std::size_t j = 0; j < k; ++j) where_.push_back(blocks_.back().data.data() + j * n);
    cols_ += k;
  }

 private:
  struct Block {
    std::vector<double> data;
    std::size_t cols;
  };
  std::vector<Block> blocks_;
  std::vector<const double*> where_;
  std::size_t cols_ = 0;
};

// A block of columns made orthonormal against `held` and within itself, in
// order. A column that keeps at most `drop` of its norm is dropped. For
// each column: the coefficients along the held columns, then along the
// columns of the block kept up to it (the last its own, if it is kept).
struct Orthonormalized {
  std::vector<double> kept;            // n x (columns kept), column-major
  std::size_t count = 0;               // columns kept
  std::vector<char> is_kept;           // per column of the block
  std::vector<std::vector<double>> r;  // per column of the block
};

// Gram-Schmidt, twice, within the block: the columns of b kept
// (those above `drop` of their norm `before`, all with drop < 0) moved to the
// front in order, r (count x k, column-major) with b = kept r.
inline std::size_t block_qr(std::vector<double>& b, std::size_t k, std::size_t n, const std::vector<double>& before,
                            double drop, std::vector<double>& r, std::vector<char>& is_kept) {
  r.assign(k * k, 0.0);
  is_kept.assign(k, 0);
  std::size_t count = 0;
  std::vector<double> d(k);
  for (std::size_t j = 0; j < k; ++j) {
    double* w = b.data() + j * n;
    // (the columns kept lie at the front of b: each pass one product with them)
    for (int pass = 0; pass < 2 && count > 0; ++pass) {
      solver::transposed_product(b.data(), count, w, 1, n, d.data());
      solver::subtract_product(b.data(), count, d.data(), 1, n, w);
      for (std::size_t c = 0; c < count; ++c) r[j * k + c] += d[c];
    }
    double after = 0.0;
    for (std::size_t i = 0; i < n; ++i) after += w[i] * w[i];
    after = std::sqrt(after);
    if (before[j] == 0.0 || !(after > 0.0) || (drop >= 0.0 && !(after > drop * before[j]))) continue;
    for (std::size_t i = 0; i < n; ++i) w[i] /= after;
    r[j * k + count] = after;
    if (count != j) std::copy(w, w + n, b.data() + count * n);
    is_kept[j] = 1;
    ++count;
  }
  return count;
}

// Block classical Gram-Schmidt, twice (each pass: the components along the
// held columns, then the QR within the block): twice is enough for columns
// orthonormal to working precision, also when a column is nearly in the span
// of those before it.
inline Orthonormalized orthonormalize(const Blocks& held, std::vector<double> b, std::size_t k, std::size_t n,
                                      double drop) {
  Orthonormalized out;
  std::vector<double> before(k);
  for (std::size_t j = 0; j < k; ++j) {
    double s = 0.0;
    for (std::size_t i = 0; i < n; ++i) s += b[j * n + i] * b[j * n + i];
    before[j] = std::sqrt(s);
  }
  const std::size_t h = held.size();
  // pass 1: b = Q c1 + y, y = y1 r1
  std::vector<double> c1, r1;
  held.project_out(b, k, n, c1);
  const std::size_t count = block_qr(b, k, n, before, drop, r1, out.is_kept);
  b.resize(count * n);
  // pass 2: y1 = Q c2 + z, z = z2 r2
  std::vector<double> c2, r2;
  std::vector<char> all;
  held.project_out(b, count, n, c2);
  const std::vector<double> ones(count, 1.0);
  block_qr(b, count, n, ones, -1.0, r2, all);
  // b = Q (c1 + c2 r1) + z2 (r2 r1)
  for (std::size_t j = 0; j < k; ++j) {
    std::vector<double> r(h + count, 0.0);
    for (std::size_t i = 0; i < h; ++i) {
      double s = c1[j * h + i];
      for (std::size_t c = 0; c < count; ++c) s += c2[c * h + i] * r1[j * k + c];
      r[i] = s;
    }
    std::size_t last = 0;  // the block's columns kept up to j
    for (std::size_t c = 0; c < count; ++c) {
      double s = 0.0;
      for (std::size_t m = c; m < count; ++m) s += r2[m * count + c] * r1[j * k + m];
      r[h + c] = s;
      if (s != 0.0) last = c + 1;
    }
    r.resize(h + last);
    out.r.push_back(std::move(r));
  }
  out.kept = std::move(b);
  out.count = count;
  return out;
}

// The real part of a vector that must be real (loads and held values are).
inline Column real_part(const std::vector<cplx>& v, const char* what) {
  Column r(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i].imag() != 0.0) throw std::logic_error(std::string("a reduced model needs a real ") + what);
    r[i] = v[i].real();
  }
  return r;
}


}  // namespace reduced_detail

// The problems that hold the same unknowns: one matrix, one factorization per
// frequency, one basis of all their solutions.
struct ReducedModel::Group {
  using Column = reduced_detail::Column;
  std::vector<std::size_t> problems;
  std::vector<char> held;  // per unknown
  std::unique_ptr<solver::SparseSolver> sparse;
  bool analysed = false;
  std::vector<double> solved;  // angular frequencies solved in full

  // the basis (zero on the held unknowns); K V, R V and M V live on in the QR below
  reduced_detail::Blocks v;
  // the projected matrices V^T K V, V^T R V, V^T M V (symmetric, grown by a row and a column per vector)
  std::vector<std::vector<double>> kr, rr, mr;
  // per problem: the right-hand side c(omega) = c0 + s' c1 + t' c2 on the
  // free rows (c0 = b - K g, c1 = R g, c2 = M g; s' = -i omega h^2,
  // t' = omega^2 h^2), its projections and the held values g
  struct Rhs {
    Column c[3];
    std::vector<double> f[3];
    std::vector<cplx> g;
  };
  std::vector<Rhs> rhs;
  // QR of W = [c0 c1 c2 of each problem | K v_i, R v_i, M v_i of each basis vector]:
  // the residual of problem p is W alpha, its norm |R alpha|. r[col] holds
  // the column's coefficients along the columns of q (a column of W in the
  // span of those before it adds none).
  reduced_detail::Blocks q;
  std::vector<std::vector<double>> r;

  // Appends the k columns of w (n x k, column-major) to W.
  void append_to_qr(std::vector<double> w, std::size_t k) {
    if (k == 0) return;
    const std::size_t n = w.size() / k;
    reduced_detail::Orthonormalized o = reduced_detail::orthonormalize(q, std::move(w), k, n, 1e-14);
    for (auto& c : o.r) r.push_back(std::move(c));
    q.append(std::move(o.kept), o.count);
  }

  // |R alpha| for the coefficients alpha of the columns of W
  double residual_norm(const std::vector<cplx>& alpha) const {
    std::vector<cplx> s(q.size(), cplx(0.0, 0.0));
    for (std::size_t col = 0; col < r.size(); ++col) {
      if (alpha[col] == cplx(0.0, 0.0)) continue;
      for (std::size_t row = 0; row < r[col].size(); ++row) s[row] += r[col][row] * alpha[col];
    }
    double sum = 0.0;
    for (const cplx& x : s) sum += std::norm(x);
    return std::sqrt(sum);
  }
};

}  // namespace driver
