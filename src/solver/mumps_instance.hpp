#pragma once
// One MUMPS instance of either complex precision, its control parameters by
// their 1-based numbers as the library's manual gives them, and the figures
// it reports. Every call goes through mumps_call (mumps_call.hpp).
#include <algorithm>
#include <climits>

#include "solver/mumps_call.hpp"

namespace solver {

template <class Struc>
struct Precision;
template <>
struct Precision<ZMUMPS_STRUC_C> {
  using Complex = ZMUMPS_COMPLEX;
  using Real = double;
};
template <>
struct Precision<CMUMPS_STRUC_C> {
  using Complex = CMUMPS_COMPLEX;
  using Real = float;
};

// Initialized on construction (job -1, on every process of the run), its
// memory freed (job -2) on every path out.
template <class Struc>
class Mumps {
 public:
  explicit Mumps(MUMPS_INT sym) : id_{} {
    id_.job = -1;
    id_.par = 1;
    id_.sym = sym;
    id_.comm_fortran = mumps_communicator();  // every process of the run
    mumps_call(id_);
  }
  ~Mumps() {
    id_.job = -2;
    mumps_call(id_);
  }
  Mumps(const Mumps&) = delete;
  Mumps& operator=(const Mumps&) = delete;

  Struc& id() { return id_; }
  const Struc& id() const { return id_; }
  MUMPS_INT& icntl(int i) { return id_.icntl[i - 1]; }
  typename Precision<Struc>::Real& cntl(int i) { return id_.cntl[i - 1]; }
  MUMPS_INT infog(int i) const { return id_.infog[i - 1]; }
  // a factorization (job 2) with the request its work space was sized by
  MUMPS_INT run(MUMPS_INT job, const WorkspaceRequest& room = {}) {
    id_.job = job;
    mumps_call(id_, room);
    return infog(1);
  }

 private:
  Struc id_;
};

// A MUMPS count that is negative when given in millions.
inline long long mumps_count(MUMPS_INT v) { return v >= 0 ? v : -static_cast<long long>(v) * 1000000LL; }

// The storage figure of a failed phase ("ESP=" of the trace): for a memory
// failure the shortfall MUMPS reports in complex words, negated (as the work
// space excess of a package is negative when the factors do not fit),
// clamped to the int range; 0 for every other failure.
template <class Struc>
long long storage_figure(const Mumps<Struc>& m) {
  switch (m.infog(1)) {
    case -8: case -9: case -11: case -12: case -13: case -14: case -15: case -17: case -19: case -20: {
      return -std::min<long long>(mumps_count(m.infog(2)), INT_MAX);
    }
    default:
      return 0;
  }
}

}  // namespace solver
