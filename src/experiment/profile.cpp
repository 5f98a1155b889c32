/*
 * Defines the three program profiles as function-local statics, each built on its first call and
 * returned by reference for the rest of the run. They are written with designated initializers,
 * which must follow the member order of Profile; any member left out, such as converge_option,
 * takes its default. The two compressibility profiles share their ensemble quantities through one
 * helper. The shear profile lists its quantities inline, against the p55 sweep table.
 */
#include "experiment/profile.hpp"

namespace driver {

using rockphysics::MassViscoVariant;

namespace {

// The ensemble of the compressibility tests gathers their main measure, p33
// from the area change of solid 1 (deltavol1).
std::vector<EnsembleQuantity> p33_ensemble() {
  // The first quantity's file supplies the ensemble's frequencies. All three read sweep_p33.dat,
  // which is also the sweep_table of both compressibility profiles, so the columns named here must
  // match that table's header.
  return {table_column("Re_p33(Pa)", "sweep_p33.dat", "Re_p33_deltavol1(Pa)"),
          table_column("vel_p33(m/s)", "sweep_p33.dat", "vel_deltavol1(m/s)"),
          table_column("1000/Q_p33", "sweep_p33.dat", "1000/Q_deltavol1")};
}

}  // namespace

// The plain compressibility test: no mass terms, water proportion as read, starred modulus blocks,
// no sweep files, normal stop 7.
const Profile& comptest_profile() {
  // The reference stays valid after return because the object is static; since C++11 its
  // initialization runs once, even when several threads call at the same time.
  static const Profile p{
      .name = "comptest",
      .description = "Oscillatory compressibility test of a 2D three-phase porous sample (unit normal\n"
                     "stress on the top, roller sides and base): effective plane-wave modulus p33,\n"
                     "velocity, Q and 1000/Q, plane waves of the medium and fluid-pressure fields.",
      .velocity_file = "vp_eq.phi",
      .inverse_q_file = "1000_over_q_eq.phi",
      .pressure_file = "mod_pressure_p33",
      .gradient_file = "mod_grad_pressure_p33",
      .element_grid_file = "element_grid_p33",
      .velocity_file_free_format = false,
      .element = {fem::TestKind::Compressibility, /*inertia=*/false},
      .forced_water_proportion = std::nullopt,
      .echo = input::EchoStyle::GpaMetres,
      .e_modulus = {.consolidation_lines = true, .shaley_fraction_lines = true, .krief_moduli_lines = true},
      .mass_visco = {.physics = {.single_precision_radii = false, .b11_adds_b13 = true},
                     .trace = {.entry_line = true,
                               .shaley_fractions = MassViscoVariant::ShaleyFractions::SixLines,
                               .coef_b13_line = true,
                               .radii_lines = MassViscoVariant::RadiiLines::BeforeHeader,
                               .split_friction_lines = false,
                               .friction_block_twice = true,
                               .blank_after_control2 = true}},
      .plane_wave = {.quality_factor_lines = false},
      .modulus_trace = ModulusTrace::StarredBlocks,
      .sweep_files = false,
      .sweep_table = "sweep_p33.dat",
      .quasi_static_check = false,
      .report_running_time = false,
      .normal_stop = 7,
      .ensemble_table = "ensemble_p33.dat",
      .ensemble_quantities = p33_ensemble(),
  };
  // Callers keep this reference, not a copy.
  return p;
}

// Differs from comptest in keeping the inertial terms and forcing the water proportion of both
// layers to 0.1 after the echo. It also writes the sweep files, checks the quasi-static size,
// reports the running time and stops normally with 40.
const Profile& comptest_mass_profile() {
  // With inertia on, the passivity warning gives mass-term resonances as its reason for a negative
  // 1000/Q.
  static const Profile p{
      .name = "comptest_mass",
      .description = "Oscillatory compressibility test with the inertial terms kept and the water\n"
                     "proportion of both layers forced to 0.1: effective plane-wave modulus p33,\n"
                     "velocity, Q and 1000/Q, fluid-pressure fields and the processor time.",
      .velocity_file = "vp_eq.dat",
      .inverse_q_file = "1000_over_Qp_eq_ice.phi",
      .pressure_file = "mod_pressure_p33_ice",
      .gradient_file = "mod_grad_pressure_p33_ice",
      .element_grid_file = "element_grid_p33_ice",
      .velocity_file_free_format = true,
      .element = {fem::TestKind::Compressibility, /*inertia=*/true},
      .forced_water_proportion = 0.1,
      .echo = input::EchoStyle::AsStored,
      .e_modulus = {.consolidation_lines = false, .shaley_fraction_lines = false, .krief_moduli_lines = false},
      .mass_visco = {.physics = {.single_precision_radii = false, .b11_adds_b13 = true},
                     .trace = {.entry_line = true,
                               .shaley_fractions = MassViscoVariant::ShaleyFractions::Record,
                               .coef_b13_line = false,
                               .radii_lines = MassViscoVariant::RadiiLines::None,
                               .split_friction_lines = false,
                               .friction_block_twice = false,
                               .blank_after_control2 = true}},
      .plane_wave = {.quality_factor_lines = false},
      .modulus_trace = ModulusTrace::PlainBlocks,
      .sweep_files = true,
      .sweep_table = "sweep_p33.dat",
      .quasi_static_check = true,
      .report_running_time = true,
      .normal_stop = 40,
      .ensemble_table = "ensemble_p33.dat",
      .ensemble_quantities = p33_ensemble(),
  };
  // Both compressibility profiles write the same sweep and ensemble table names, so runs of both
  // in one directory share those files.
  return p;
}

// The only profile whose modulus_trace is Shear, which switches the passivity warning to the shear
// modulus and to C55.
const Profile& sheartest_profile() {
  // The mass-visco physics differs from both compressibility profiles: single-precision radii, and
  // B11 without B13.
  static const Profile p{
      .name = "sheartest",
      .description = "Oscillatory shear test of a 2D three-phase porous sample (unit tangential\n"
                     "stresses on the top and sides, clamped base): effective shear modulus,\n"
                     "velocity, Q and 1000/Q, plane waves of the medium and fluid-pressure fields.",
      .velocity_file = "vs_eq.dat",
      .inverse_q_file = "1000_over_qs_eq.dat",
      .pressure_file = "mod_pressure_p55_ice",
      .gradient_file = "mod_grad_pressure_p55_ice",
      .element_grid_file = "element_grid_p55_ice",
      .velocity_file_free_format = false,
      .element = {fem::TestKind::Shear, /*inertia=*/false},
      .forced_water_proportion = std::nullopt,
      .echo = input::EchoStyle::AsStored,
      .e_modulus = {.consolidation_lines = true, .shaley_fraction_lines = false, .krief_moduli_lines = false},
      .mass_visco = {.physics = {.single_precision_radii = true, .b11_adds_b13 = false},
                     .trace = {.entry_line = false,
                               .shaley_fractions = MassViscoVariant::ShaleyFractions::Record,
                               .coef_b13_line = false,
                               .radii_lines = MassViscoVariant::RadiiLines::AfterCoefficients,
                               .split_friction_lines = true,
                               .friction_block_twice = false,
                               .blank_after_control2 = false}},
      .plane_wave = {.quality_factor_lines = true},
      .modulus_trace = ModulusTrace::Shear,
      .sweep_files = false,
      .sweep_table = "sweep_p55.dat",
      .quasi_static_check = false,
      .report_running_time = false,
      .normal_stop = 7,
      .ensemble_table = "ensemble_p55.dat",
      .ensemble_quantities = {table_column("Re_mu(Pa)", "sweep_p55.dat", "Re_mu(Pa)"),
                              table_column("vel_mu(m/s)", "sweep_p55.dat", "vel(m/s)"),
                              table_column("1000/Q_mu", "sweep_p55.dat", "1000/Q")},
  };
  // The ensemble's three quantities read sweep_p55.dat, matching this profile's sweep_table; their
  // column names differ from the p33 table's.
  return p;
}

}  // namespace driver
