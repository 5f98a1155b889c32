// Mass and friction coefficients of every cell, with the first-cell trace of
// cell (1,1) and its two friction-determinant checks.
#include "rockphysics/mass_visco_coef.hpp"

#include "rockphysics/cell_mass_visco.hpp"
#include "rockphysics/undefined_coef.hpp"
#include "rockphysics/volume_fractions.hpp"
#include "support/fortran_format.hpp"
#include "support/stop.hpp"

namespace rockphysics {

namespace {

using support::list_line;
using Variant = MassViscoVariant;

// list_line with no items gives the empty lines of the trace.
void empty_line(std::ostream& out) { list_line(out, {}); }
void two_stars(std::ostream& out) {
  list_line(out, {"************************** "});
  list_line(out, {"************************** "});
}

// One formatted write gives the porosity, then one empty line (from the doubled slash), then the
// four fractions on their own lines, each in a g10.5 field.
void fraction_record(std::ostream& out, double phi, const CellFractions& f) {
  support::write_formatted(out,
                           "('porosity (water proportion)  =',g10.5,/,/,"
                           "'bulk solid 1 fraction phi1 en mass_visco  =',g10.5,/,"
                           "'bulk solid 3 fraction phi3   =',g10.5,/,"
                           "'solid 1 matrix fraction s1 en mass_visco  =',g10.5,/,"
                           "'solid 3 matrix fraction s3   =',g10.5)",
                           {phi, f.phi1, f.phi3, f.s1, f.s3});
}

// control is printed here, before check_fraction_sum runs, so a cell that stops with 555 still
// shows its failing sum in the trace.
void permafrost_fraction_trace(std::ostream& out, double phi, const CellFractions& f) {
  list_line(out, {"ice content s3_prima=", f.s3_prima});
  list_line(out, {" water saturation  Sw=", f.Sw});
  two_stars(out);
  empty_line(out);
  list_line(out, {"  control (must be = 1) =  ", f.control});
  empty_line(out);
  two_stars(out);
  fraction_record(out, phi, f);
  empty_line(out);
  empty_line(out);
  two_stars(out);
}

// The Record form reuses the five-value record of the permafrost trace; the other form prints six
// labelled lines. Neither prints s3_prima or Sw, which volume_fractions leaves at 0 for shaley
// sand.
void shaley_fraction_trace(std::ostream& out, double phi, const CellFractions& f, Variant::ShaleyFractions form) {
  if (form == Variant::ShaleyFractions::Record) {
    fraction_record(out, phi, f);
    return;
  }
  list_line(out, {"phi(j,k)  ", phi});
  list_line(out, {"phi1", f.phi1});
  list_line(out, {"phi3", f.phi3});
  list_line(out, {"control", f.control});
  list_line(out, {"s1", f.s1});
  list_line(out, {"s3", f.s3});
}

// ro1, ro2 and ro3 are read straight from the layer table for material m; only ro and ro_prim are
// values computed for the cell.
void density_trace(std::ostream& out, const input::LayerTable& layers, int m, const CellMassVisco& c) {
  empty_line(out);
  list_line(out, {" mass densities for each phase"});
  support::write_formatted(out, "(/1x,' ro1(Kgr/m^3)     =',e20.10)", {layers.ro1(m)});
  support::write_formatted(out, "(/1x,' ro2(Kgr/m^3)     =',e20.10)", {layers.ro2(m)});
  support::write_formatted(out, "(/1x,' ro3(Kgr/m^3)     =',e20.10)", {layers.ro3(m)});
  support::write_formatted(out, "(/1x,' ro(Kgr/m^3)      =',e20.10)", {c.ro});
  support::write_formatted(out, "(/1x,' ro_prim(Kgr/m^3) =',e20.10)", {c.ro_prim});
}

// b13 comes from the caller, which reads it from the layer table; it is not a field of the cell
// result.
void mass_trace(std::ostream& out, const CellMassVisco& c, double b13, const Variant::Trace& v) {
  list_line(out, {"mass coef."});
  list_line(out, {"p11(Kgr/m^3) = ", c.p11});
  list_line(out, {"p12(Kgr/m^3) = ", c.p12});
  list_line(out, {"p13(Kgr/m^3) = ", c.p13});
  list_line(out, {"p22(Kgr/m^3) = ", c.p22});
  list_line(out, {"p23(Kgr/m^3) = ", c.p23});
  list_line(out, {"p33(Kgr/m^3) = ", c.p33});
  if (v.coef_b13_line) list_line(out, {"coef_b13 ", b13});
}

// A radius printed as the program holds it: single precision when the radii
// are rounded to float.
support::ListItem radius_item(double R, const Variant& v) {
  // Printing the float shows the digits of the rounded radius the coefficients were computed from,
  // not those of the double.
  if (v.physics.single_precision_radii) return static_cast<float>(R);
  return R;
}

// The permafrost branch ignores radii_lines and split_friction_lines: it prints no radii and
// always puts both friction coefficients on one line.
void permeability_trace(std::ostream& out, bool permafrost, const CellMassVisco& c, const Variant& v) {
  if (permafrost) {
    empty_line(out);
    list_line(out, {"permeabilities for the permafrost model (m^2)"});
    list_line(out, {"capa_1=,", c.capa_1});
    list_line(out, {"capa_3=,", c.capa_3});
    list_line(out, {"capa=,", c.capa});
    list_line(out, {"coef_b12, coef_b23 ", c.coef_b12, c.coef_b23});
    return;
  }
  if (v.trace.radii_lines == Variant::RadiiLines::BeforeHeader) {
    empty_line(out);
    list_line(out, {"Average Radious solid grains R_s1 (cm)= ", radius_item(c.R_s1, v)});
    list_line(out, {"Average Radious clay grains R_s3 (cm) = ", radius_item(c.R_s3, v)});
  }
  empty_line(out);
  list_line(out, {" permeabilities for the shaley-sand model (m^2)"});
  list_line(out, {"capa_1 = ", c.capa_1});
  list_line(out, {"capa_3 = ", c.capa_3});
  list_line(out, {"capa   = ", c.capa});
  if (v.trace.split_friction_lines) {
    list_line(out, {"coef_b12 ", c.coef_b12});
    list_line(out, {"coef_b23 ", c.coef_b23});
  } else {
    list_line(out, {"coef_b12, coef_b23 ", c.coef_b12, c.coef_b23});
  }
  if (v.trace.radii_lines == Variant::RadiiLines::AfterCoefficients) {
    // These lines always print the radii as float, whatever single_precision_radii says, unlike
    // radius_item before the header.
    list_line(out, {"rs1      ", static_cast<float>(c.R_s1)});
    list_line(out, {"rs3      ", static_cast<float>(c.R_s3)});
  }
}

// b11 is printed as stored, so per the header it includes b13 only when b11_adds_b13 is set.
void friction_block(std::ostream& out, const CellMassVisco& c, double b13) {
  list_line(out, {"coef_b13  ", b13});
  list_line(out, {"b11  = ", c.b11});
  list_line(out, {"b12  = ", c.b12});
  list_line(out, {"b22  = ", c.b22});
}

}  // namespace

VolumeFractions mass_visco_coef(const input::RunParameters& run, const input::LayerTable& layers,
                                const CellArray<int>& matnum, const CellArray<double>& phi_cell,
                                const MassViscoVariant& variant, std::ostream& out,
                                InertialCoefficients& inertial, CellChecks* checks,
                                const CellArray<char>* first_cells) {
  const bool permafrost = run.key_model == 0;  // otherwise shaley sand (the only other model read)
  // Built once and passed unchanged to every cell, so the whole grid shares one radius precision
  // and one b11 rule.
  const FrictionRule rule{variant.physics.single_precision_radii, variant.physics.b11_adds_b13};
  if (variant.trace.entry_line) list_line(out, {"enters  mass_visco_coef  key_model ", run.key_model});

  // The fractions handed back are those of the last cell visited, (nx, ny).
  VolumeFractions last;
  // j outer, k inner, as in the elastic stage.
  for (int j = 1; j <= run.nx; ++j) {
    for (int k = 1; k <= run.ny; ++k) {
      const int m = matnum(j, k);
      const double phi = phi_cell(j, k);
      // the cells whose blocks the trace shows and whose checks stop the run:
      // cell (1,1), or those given (the first cell of each layer of a stack)
      const bool first = first_cells != nullptr ? (*first_cells)(j, k) != 0 : j == 1 && k == 1;

      // volume_fractions can stop with 45678 for a permafrost cell before any trace of that cell
      // is written.
      const CellFractions f = volume_fractions(run.key_model, layers, m, phi);
      if (first) {
        if (permafrost) {
          permafrost_fraction_trace(out, phi, f);
        } else {
          shaley_fraction_trace(out, phi, f, variant.trace.shaley_fractions);
        }
      }
      // Runs after the fraction trace, so the stop with 555 comes after the failing control value
      // has been printed.
      check_fraction_sum(f);
      // Overwritten on every cell; if nx or ny is 0 the loop never runs and the default
      // VolumeFractions is returned.
      last = f.volume();

      const CellMassVisco c = cell_mass_visco(run.key_model, layers, m, phi, f, rule);
      // Only the six mass and three friction coefficients are stored per cell; ro, the
      // permeabilities and the f and control values serve only the trace and the checks.
      inertial.p11_e(j, k) = c.p11;
      inertial.p12_e(j, k) = c.p12;
      inertial.p13_e(j, k) = c.p13;
      inertial.p22_e(j, k) = c.p22;
      inertial.p23_e(j, k) = c.p23;
      inertial.p33_e(j, k) = c.p33;
      inertial.b11(j, k) = c.b11;
      inertial.b12(j, k) = c.b12;
      inertial.b22(j, k) = c.b22;

      if (first) {
        // Every coefficient the trace shows is a number (a huge radius or
        // reference permeability overflows the permeabilities, whose
        // combination then is not one, while the friction stays finite).
        require_finite({{"ro", c.ro},
                        {"ro_prim", c.ro_prim},
                        {"p11", c.p11},
                        {"p12", c.p12},
                        {"p13", c.p13},
                        {"p22", c.p22},
                        {"p23", c.p23},
                        {"p33", c.p33},
                        {"capa_1", c.capa_1},
                        {"capa_3", c.capa_3},
                        {"capa", c.capa},
                        {"coef_b12", c.coef_b12},
                        {"coef_b23", c.coef_b23},
                        {"f11", c.f11},
                        {"f12", c.f12},
                        {"f22", c.f22},
                        {"control1", c.control1},
                        {"b11", c.b11},
                        {"b12", c.b12},
                        {"b22", c.b22},
                        {"control2", c.control2}},
                       j, k, m, "porosity, fractions, densities, permeabilities and radii");
        // Read per material here, so the coef_b13 line and the friction block show the table
        // value, even when b11 does not include it.
        const double b13 = layers.coef_b13(m);
        density_trace(out, layers, m, c);
        mass_trace(out, c, b13, variant.trace);
        permeability_trace(out, permafrost, c, variant);

        // The friction matrices must not have a negative determinant; only
        // cell (1,1) is checked, and zero passes.
        list_line(out, {"f11      =", c.f11});
        list_line(out, {"f12      =", c.f12});
        list_line(out, {"f22      =", c.f22});
        list_line(out, {"control1 (must be  positive)  =", c.control1});
        // The stop comes right after the control1 line is written, so the failing value is the
        // last line of the trace and no friction block follows.
        if (c.control1 < 0.0) throw support::Stop{99999};
        list_line(out, {"Coef. de friccion "});
        friction_block(out, c, b13);
        // With this option the control2 line appears twice: once inside this block and once below
        // it, before the check.
        if (variant.trace.friction_block_twice) {
          list_line(out, {"Coef. de friccion for j,k  ", j, k});
          friction_block(out, c, b13);
          list_line(out, {"control2 (must be  positive)  =", c.control2});
        }
        list_line(out, {"control2 (must be  positive)  =", c.control2});
        // Like control1, a zero determinant passes and only a negative one stops the run, here
        // with 99998.
        if (c.control2 < 0.0) throw support::Stop{99998};
        if (variant.trace.blank_after_control2) empty_line(out);
      } else if (checks != nullptr) {
        if (c.control1 < 0.0) checks->control1.add(j, k, c.control1);
        if (c.control2 < 0.0) checks->control2.add(j, k, c.control2);
      }

      // Every cell checks the nine stored values under the names of the arrays they go into; for
      // first cells this repeats part of the check above.
      require_finite({{"p11_e", c.p11},
                      {"p12_e", c.p12},
                      {"p13_e", c.p13},
                      {"p22_e", c.p22},
                      {"p23_e", c.p23},
                      {"p33_e", c.p33},
                      {"b11", c.b11},
                      {"b12", c.b12},
                      {"b22", c.b22}},
                     j, k, m, "porosity, fractions, densities, permeabilities and radii");
    }
  }
  // Only the fractions of cell (nx, ny) leave this function; all other cells leave only their
  // stored coefficients in inertial.
  return last;
}

}  // namespace rockphysics
