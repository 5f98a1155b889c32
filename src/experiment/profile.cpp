#include "experiment/profile.hpp"

namespace driver {

using rockphysics::MassViscoVariant;

const Profile& comptest_profile() {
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
  };
  return p;
}

const Profile& comptest_mass_profile() {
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
  };
  return p;
}

const Profile& sheartest_profile() {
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
  };
  return p;
}

}  // namespace driver
