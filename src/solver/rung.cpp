/*
 * Holds what the rungs share: the factory by strategy, recording a failure into an Outcome,
 * readying the double-precision instance, the last check of a solution, scattering it into the
 * global numbering, and the optional note on the factors. ready_in_double_precision must come
 * before any double-precision factorization. It releases the single-precision factors and analyses
 * the instance only when none exists, so both double-precision rungs reuse one analysis.
 * set_rejection builds its flag on solution_flag and records it through set_failure.
 */
#include "solver/rung.hpp"

#include <cstdio>
#include <cstdlib>

#include "solver/dense_vectors.hpp"
#include "solver/singularity_probe.hpp"

namespace solver {

std::unique_ptr<Rung> make_rung(Strategy s, ReducedSystem& system, Engines& engines) {
  switch (s) {
    case Strategy::Single: return make_single_precision_rung(system, engines);
    case Strategy::Double: return make_pivot_free_rung(system, engines);
    case Strategy::Pivoting: return make_pivoting_rung(system, engines);
  }
  // Reached only for a Strategy value outside the three cases; the caller then gets a null rung.
  return nullptr;
}

void set_failure(Outcome& out, const ReducedSystem& system, Outcome::Status status, long long flag,
                 long long storage) {
  out.status = status;
  out.flag = flag;
  out.storage = storage;
  out.symmetric = system.symmetry.value;
  out.out_of_memory = flag == -13;  // INFO(1) = -13: an allocation failed
}

MUMPS_INT analyse_in_double_precision(ReducedSystem& system, Engines& engines) {
  Engine<ZMUMPS_STRUC_C>& e = engines.double_precision;
  return analyse_pattern(e, system.symmetry.value, system.free.nr, system.entries, system.entries.a.data(),
                         system.order);
}

bool ready_in_double_precision(ReducedSystem& system, Engines& engines, Outcome& out) {
  engines.single_precision.reset();  // one set of factors at a time
  // A live instance means the analysis was already done by the other double-precision rung, so it
  // is reused.
  if (engines.double_precision.mumps != nullptr) return true;
  const MUMPS_INT info = analyse_in_double_precision(system, engines);
  if (info >= 0) return true;
  // The failed instance is dropped so that a later call analyses afresh rather than factorizing in
  // it.
  engines.double_precision.reset();
  set_failure(out, system, Outcome::Status::OrderingFailed, info);
  return false;
}

long long solution_flag(const ReducedSystem& system, const std::vector<cplx>& z, const std::vector<cplx>& load) {
  const long long n = static_cast<long long>(z.size());
  // Finiteness is tested first because a NaN would make the comparison below false and pass.
  if (!all_finite(z)) return 10 * n + 2;
  // ||A z|| = ||b|| with ||z|| this large: ||A^-1|| ||A|| is at least the
  // ratio, and the solution is the rounding error of a singular system
  if (system.free.norm_a * norm_inf(z) > kSingularAmplification * norm_inf(load)) return 10 * n + 3;
  return 0;
}

void set_rejection(Outcome& out, const ReducedSystem& system, const std::vector<cplx>& z,
                   const std::vector<cplx>& load) {
  const long long flag = solution_flag(system, z, load);
  set_failure(out, system, Outcome::Status::FactorizationFailed,
              flag != 0 ? flag : 10 * static_cast<long long>(z.size()) + 4);
}

void place(const ReducedSystem& system, const std::vector<cplx>& x, std::vector<cplx>& z) {
  const FreeUnknowns& fr = system.free;
  for (int i = 0; i < fr.nr; ++i) {
    // Only the free unknowns are written; the prescribed entries of z keep their values, so z must
    // already have all n places.
    z[static_cast<std::size_t>(fr.global_of[static_cast<std::size_t>(i)])] = x[static_cast<std::size_t>(i)];
  }
}

void report_factors(Outcome& out, const ReducedSystem& system, const char* precision, const char* pivoting,
                    double flops, long long entries, int megabytes) {
  // The mere presence of the variable turns the note on, whatever its value.
  if (std::getenv("ROCKFEM_STAGE_TIMES") == nullptr) return;
  char text[64];
  std::snprintf(text, sizeof text, "%.3e", flops);
  out.notes.push_back(std::string("solver: ") + (system.symmetry.value ? "LDL^T" : "LU") + " in " + precision +
                      " precision, " + pivoting + ", unknowns " + std::to_string(system.free.nr) + " of " +
                      std::to_string(system.n) + ", entries " + std::to_string(system.entries.size()) +
                      ", entries in factors " + std::to_string(entries) + ", operations " + text + ", memory " +
                      std::to_string(megabytes) + " MB");
}

}  // namespace solver
