#pragma once
// The checks of the coefficient stages that stop the run only in cell (1,1):
// what they find in the other cells, for a warning (their coefficients are
// used as they are).
namespace rockphysics {

struct CellChecks {
  struct Tally {
    long long cells = 0;  // cells other than (1,1) that fail
    int j = 0, k = 0;     // the first of them (j outer, k inner)
    double value = 0.0;   // its value
    void add(int cj, int ck, double v) {
      if (cells++ == 0) {
        j = cj;
        k = ck;
        value = v;
      }
    }
  };
  Tally lambda1;   // lambda1 <= 0
  Tally lambda3;   // lambda3 <= 0
  Tally control1;  // control1 < 0 (friction form f11 f22 - f12^2)
  Tally control2;  // control2 < 0 (friction form b11 b22 - b12^2)
  Tally stopped;   // the cell whose lambda1 <= 0 stopped the run (12345), when one did
};

}  // namespace rockphysics
