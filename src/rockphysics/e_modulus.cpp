// Elastic coefficients of the three-phase composite, cell by cell, with the
// first-cell trace of cell (1,1) and the positive-definiteness checks.
#include "rockphysics/e_modulus.hpp"

#include "rockphysics/cell_moduli.hpp"
#include "rockphysics/undefined_coef.hpp"
#include "rockphysics/volume_fractions.hpp"
#include "support/fortran_format.hpp"
#include "support/stop.hpp"

namespace rockphysics {

namespace {

using support::list_line;

// Every GPa line of the trace divides by this, including the M line and the lines under the "(en
// Pa)" label.
constexpr double kGPa = 1e9;  // the trace shows moduli in GPa

// Passes no items to list_line; these give the separator lines between the trace blocks.
void empty_line(std::ostream& out) { list_line(out, {}); }
void two_stars(std::ostream& out) {
  list_line(out, {"************************** "});
  list_line(out, {"************************** "});
}

// Permafrost fraction block of the first cell: ice content and saturation, then the fraction-sum
// control, then the five fractions written with g10.5 in one formatted write. The order of the
// lines and separators is the trace layout.
void permafrost_fraction_trace(std::ostream& out, int j, int k, double phi, const CellFractions& f) {
  list_line(out, {"ice content s3_prima=", f.s3_prima});
  list_line(out, {"j,k, water saturation  Sw =", j, k, f.Sw});
  two_stars(out);
  list_line(out, {"for j, k  = ", j, k});
  list_line(out, {"  control (must be = 1) =  ", f.control});
  empty_line(out);
  two_stars(out);
  support::write_formatted(out,
                           "('porosity (water proportion)  =',g10.5,/,/,"
                           "'bulk solid 1 fraction phi1 en e_mod   =',g10.5,/,"
                           "'bulk solid 3 fraction phi3   =',g10.5,/,"
                           "'solid 1 matrix fraction s1 en e_mod  =',g10.5,/,"
                           "'solid 3 matrix fraction s3   =',g10.5)",
                           {phi, f.phi1, f.phi3, f.s1, f.s3});
  empty_line(out);
  empty_line(out);
  two_stars(out);
}

// Written only when the program asks for shaley_fraction_lines; it shows the same fractions as
// list-directed lines, without the g10.5 format.
void shaley_fraction_trace(std::ostream& out, double phi, const CellFractions& f) {
  list_line(out, {"here in e-modulos key_model.eq.1"});
  list_line(out, {"phi(j,k)  ", phi});
  list_line(out, {"phi1", f.phi1});
  list_line(out, {"phi3", f.phi3});
  list_line(out, {"control", f.control});
  list_line(out, {"s1", f.s1});
  list_line(out, {"s3", f.s3});
}

// The Krief header is always written. With moduli_lines it gets a blank line before it, the two
// frame lines after it in GPa, and a closing blank line.
void krief_trace(std::ostream& out, const FrameModuli& fr, bool moduli_lines) {
  if (moduli_lines) empty_line(out);
  support::write_formatted(out, "(' output of  Krief s model  eqs. (A.8)-(A.9)')", {});
  if (moduli_lines) {
    list_line(out, {"K_s1m, mu_s1m (GPa)=", fr.K_s1m / kGPa, fr.mu_s1m / kGPa});
    list_line(out, {"K_s3m, mu_s3m (GPa)=", fr.K_s3m / kGPa, fr.mu_s3m / kGPa});
    empty_line(out);
  }
}

// The consolidation coefficients c1, c3 (bulk) and g1, g3 (shear) that cell_moduli derives from
// the frames.
void consolidation_trace(std::ostream& out, const CellModuli& c) {
  list_line(out, {" coef. consolidacion (A.1) y (A.3)"});
  list_line(out, {"c1 = ", c.c1, " c3 = ", c.c3});
  list_line(out, {" "});
  list_line(out, {"g1 = ", c.g1, " g3 = ", c.g3});
}

// Moduli of the constitutive equations, rigidities and Gassmann moduli.
void moduli_trace(std::ostream& out, const CellModuli& c) {
  empty_line(out);
  list_line(out, {"Moduli  as in eqs. (A.2),(A.5),(A.6),(A.7)"});
  empty_line(out);
  list_line(out, {"used in contitutive eqs. (4.6)--(4.8)"});
  empty_line(out);
  list_line(out, {"alfa1,alfa3 =", c.alfa1, c.alfa3});
  empty_line(out);
  empty_line(out);
  list_line(out, {"Kav(GPa)    = ", c.Kav / kGPa});
  list_line(out, {"K1(GPa)     = ", c.K1 / kGPa});
  list_line(out, {"K2(GPa)     = ", c.K2 / kGPa});
  list_line(out, {"K3(GPa)     = ", c.K3 / kGPa});
  list_line(out, {"C12(GPa)    = ", c.C12 / kGPa});
  list_line(out, {"C13(GPa)    = ", c.C13 / kGPa});
  list_line(out, {"C23(GPa)    = ", c.C23 / kGPa});
  empty_line(out);
  empty_line(out);
  list_line(out, {" rigidity modulus mu1,mu3,mu13,muav eqs.  (A.1)"});
  list_line(out, {"xmuav(GPa)  = ", c.muav / kGPa});
  empty_line(out);
  list_line(out, {"mu1(GPa)    = ", c.mu1 / kGPa});
  list_line(out, {"mu3(GPa)    = ", c.mu3 / kGPa});
  list_line(out, {"mu13(GPA)   = ", c.mu13 / kGPa});
  empty_line(out);
  empty_line(out);
  list_line(out, {"  Gassmann moduli  eqs. (A.7)"});
  empty_line(out);
  list_line(out, {"KG1(GPa)    = ", c.KG1 / kGPa});
  list_line(out, {"KG3(GPa)    = ", c.KG3 / kGPa});
  list_line(out, {"KG(GPa)     = ", c.KG / kGPa});
}

// Final coefficients, all in GPa whatever the label says; the
// three-dimensional forms are shown for comparison only.
void final_coefficients_trace(std::ostream& out, int j, int k, const CellModuli& c) {
  list_line(out, {" element j,k = ", j, k});
  empty_line(out);
  empty_line(out);
  list_line(out, {"Modulos elasticos notacion Tolvek et al. JASA 04"});
  list_line(out, {"(en Pa)"});
  empty_line(out);
  list_line(out, {"H1=K_{G1}(GPa)     = ", c.H1 / kGPa});
  list_line(out, {"H3=K_{G3}(GPa)     = ", c.H3 / kGPa});
  list_line(out, {"B1(GPa)            = ", c.B1 / kGPa});
  list_line(out, {"B2(GPa)            = ", c.B2 / kGPa});
  list_line(out, {"B3(GPa)            = ", c.B3 / kGPa});
  list_line(out, {"M=k_av(Pa)        = ", c.M / kGPa});
  list_line(out, {"xlambda1(GPa) (2D) = ", c.lambda1 / kGPa});
  list_line(out, {"xlambda3(GPa) (2D) = ", c.lambda3 / kGPa});
  list_line(out, {"d3(GPa) (2D)       = ", c.d3 / kGPa});
  // The 3D forms subtract 2/3 of the rigidity and mu13/3 instead of mu1 and mu13/2. For example,
  // H1 = 30 GPa and mu1 = 9 GPa give 21 GPa in 2D and 24 GPa in 3D.
  list_line(out, {"xlambda1(GPa) (3D) = ", (c.H1 - 2.0 * c.mu1 / 3.0) / kGPa});
  list_line(out, {"xlambda3(GPa) (3D) = ", (c.H3 - 2.0 * c.mu3 / 3.0) / kGPa});
  list_line(out, {"d3(GPa) (3D)       = ", (c.B3 - c.mu13 / 3.0) / kGPa});
  list_line(out, {"mu1(GPa)           = ", c.mu1 / kGPa});
  list_line(out, {"mu3(GPa)           = ", c.mu3 / kGPa});
  list_line(out, {"mu13(GPA)          = ", c.mu13 / kGPa});
  empty_line(out);
}

// For a first cell with lambda1 <= 0 this line appears twice: once before the final coefficients
// block and once after it, just before the stop.
void neg_lambda1_line(std::ostream& out, int j, int k, double lambda1) {
  list_line(out, {" neg. lambda1 j,k   ", j, k, lambda1});
}

}  // namespace

// For each cell it computes the fractions and then the moduli, writes the trace of the first
// cells, and applies the sign checks. It then stores the nine coefficients, checks positive
// definiteness and finally checks finiteness. A stop leaves the arrays filled up to the failing
// cell, and that cell's own coefficients are stored only if the lambda checks let it through.
void e_modulus(const input::RunParameters& run, const input::LayerTable& layers,
               const CellArray<int>& matnum, const CellArray<double>& phi_cell, double omega0,
               const EModulusTrace& trace, std::ostream& out, ElasticCoefficients& elastic, CellChecks* checks,
               const CellArray<char>* first_cells) {
  const bool permafrost = run.key_model == 0;  // otherwise shaley sand (the only other model read)
  // j outer, k inner: cell (1,1) first, and a stop happens at the first
  // failing cell in this order.
  for (int j = 1; j <= run.nx; ++j) {
    for (int k = 1; k <= run.ny; ++k) {
      const int m = matnum(j, k);
      const double phi = phi_cell(j, k);
      // the cells whose blocks the trace shows and whose checks stop the run:
      // cell (1,1), or those given (the first cell of each layer of a stack)
      const bool first = first_cells != nullptr ? (*first_cells)(j, k) != 0 : j == 1 && k == 1;

      // The first cell's fraction lines are written before check_fraction_sum runs, so they are in
      // the output whatever that check does.
      const CellFractions f = volume_fractions(run.key_model, layers, m, phi);
      if (first) {
        if (permafrost) {
          permafrost_fraction_trace(out, j, k, phi, f);
        } else if (trace.shaley_fraction_lines) {
          shaley_fraction_trace(out, phi, f);
        }
      }
      check_fraction_sum(f);

      // omega0 reaches only the viscous fluid term of the average shear modulus.
      const CellModuli c = cell_moduli(run.key_model, layers, m, phi, f, omega0);
      if (first) {
        if (!permafrost) krief_trace(out, c.frame, trace.krief_moduli_lines);
        if (trace.consolidation_lines) consolidation_trace(out, c);
        moduli_trace(out, c);
      }

      // A non-positive lambda1 is only a warning, except at the first cell.
      if (c.lambda1 <= 0.0) neg_lambda1_line(out, j, k, c.lambda1);
      if (first) {
        final_coefficients_trace(out, j, k, c);
        if (c.lambda1 <= 0.0) {
          neg_lambda1_line(out, j, k, c.lambda1);
          // The stopped tally records only this lambda1 case. A stop on lambda3 (12346) leaves no
          // tally entry.
          if (checks != nullptr) checks->stopped.add(j, k, c.lambda1);
          throw support::Stop{12345};
        }
        // Checked only after lambda1 has passed, so a cell with both non-positive stops with
        // 12345.
        if (c.lambda3 <= 0.0) throw support::Stop{12346};
      } else if (checks != nullptr) {
        if (c.lambda1 <= 0.0) checks->lambda1.add(j, k, c.lambda1);
        if (c.lambda3 <= 0.0) checks->lambda3.add(j, k, c.lambda3);
      }

      // Stored before the definiteness checks below, so a cell that fails them is already in the
      // arrays when the run stops.
      elastic.xlamce1_m(j, k) = c.lambda1;
      elastic.xlamce3_m(j, k) = c.lambda3;
      elastic.xne1_m(j, k) = c.mu1;
      elastic.xne3_m(j, k) = c.mu3;
      elastic.xne13_m(j, k) = c.mu13;
      elastic.b1e_m(j, k) = c.B1;
      elastic.b2e_m(j, k) = c.B2;
      elastic.xme_m(j, k) = c.M;
      elastic.d3e_m(j, k) = c.d3;

      // The strain energy of the two solids must be positive definite: the
      // dilatational block and the shear block separately.
      if ((c.lambda1 + 2.0 * c.mu1) * (c.lambda3 + 2.0 * c.mu3) - (c.d3 + c.mu13) * (c.d3 + c.mu13) <= 0.0) {
        list_line(out, {" strain energy not positive definite "});
        throw support::Stop{45687};
      }
      // These checks apply to every cell, not just the first. For example, mu1 = 4, mu3 = 1 and
      // mu13 = 4 give 4 - 16*0.25 = 0, which stops with 45688. In the block above, lambda1+2mu1 =
      // 10, lambda3+2mu3 = 5 and d3+mu13 = 8 give 50 - 64 < 0, which stops with 45687.
      if (c.mu1 * c.mu3 - c.mu13 * c.mu13 * 0.25 <= 0.0) {
        list_line(out, {" strain energy not positive definite"});
        throw support::Stop{45688};
      }

      // This comes last because a NaN makes every <= 0.0 comparison above false. A NaN coefficient
      // therefore passes the sign and definiteness checks unnoticed and is caught only here.
      require_finite({{"xlamce1_m", c.lambda1},
                      {"xlamce3_m", c.lambda3},
                      {"xne1_m", c.mu1},
                      {"xne3_m", c.mu3},
                      {"xne13_m", c.mu13},
                      {"b1e_m", c.B1},
                      {"b2e_m", c.B2},
                      {"xme_m", c.M},
                      {"d3e_m", c.d3}},
                     j, k, m, "porosity, volume fractions and moduli");
    }
  }
}

}  // namespace rockphysics
