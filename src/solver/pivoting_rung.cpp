// Double-precision factors with threshold pivoting and scaling (the
// library's defaults): the last rung, whose answer is final. Its solution is
// accepted when it is finite and not dominated by a null mode; a singular
// system is a failure (the null pivot met, or the flag of the solution).
#include "solver/rung.hpp"

namespace solver {
namespace {

class PivotingRung final : public Rung {
 public:
  PivotingRung(ReducedSystem& system, Engines& engines) : system_(system), engines_(engines) {}

  Strategy strategy() const override { return Strategy::Pivoting; }

  MUMPS_INT analyse() override { return analyse_in_double_precision(system_, engines_); }

  Step factorize(Outcome& out) override {
    if (!ready_in_double_precision(system_, engines_, out)) return Step::failed();
    Engine<ZMUMPS_STRUC_C>& e = engines_.double_precision;
    factorize_values(e, system_.entries.a.data(), Pivoting::Threshold);
    Mumps<ZMUMPS_STRUC_C>& m = *e.mumps;
    if (!clean(m)) {
      set_factorization_failure(out, system_, m);
      return Step::failed();
    }
    report_factors(out, system_, "double", "threshold pivoting", m);
    return Step::done();
  }

  Step solve(const std::vector<cplx>& b, const std::vector<cplx>& load, std::vector<cplx>& z,
             Outcome& out) override {
    Columns rhs{b}, sol;
    if (solve_with(engines_.double_precision, rhs, sol) < 0) {
      const Mumps<ZMUMPS_STRUC_C>& m = *engines_.double_precision.mumps;
      set_failure(out, system_, Outcome::Status::FactorizationFailed, m.infog(1), storage_figure(m));
      return Step::failed();
    }
    place(system_, sol[0], z);
    if (const long long flag = rejection(z, load); flag != 0) {
      set_failure(out, system_, Outcome::Status::FactorizationFailed, flag);
      return Step::failed();
    }
    return Step::done();
  }

 private:
  // The acceptance test: 0 when the solution is taken, else the flag of a
  // solution that is not finite or is dominated by a null mode.
  long long rejection(const std::vector<cplx>& z, const std::vector<cplx>& load) const {
    return solution_flag(system_, z, load);
  }

  ReducedSystem& system_;
  Engines& engines_;
};

}  // namespace

std::unique_ptr<Rung> make_pivoting_rung(ReducedSystem& system, Engines& engines) {
  return std::make_unique<PivotingRung>(system, engines);
}

}  // namespace solver
