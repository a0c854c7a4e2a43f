#include "arith/rotational_functions.h"

#include <cmath>
#include <cstdlib>

#include "arith/group_table.h"

namespace {

// Extra sign (1 = negate) of the C3v functions by parity of J, |k| mod 6 and
// sigma' (the parity flag of a one-dimensional irrep, the component of E).
constexpr int kSignTable[2][6][2] = {
    {{0, 0}, {0, 0}, {1, 0}, {0, 0}, {0, 0}, {0, 1}},
    {{0, 1}, {1, 0}, {0, 0}, {1, 0}, {0, 1}, {0, 0}},
};

// The sign and kind of one coefficient; `found` false when |J, k> does not
// enter the component.
struct Coefficient {
  bool found = false;
  bool unit = false;  // magnitude 1 (k = 0), else 1/sqrt2
  bool negative = false;
  bool imaginary = false;
};

const IRREP* IrrepOf(int irrep, int component) {
  const GROUP_TABLE* group = g_pCurrentGroup;
  if (group == nullptr || group->Loaded <= 0 || irrep < 0 || irrep >= group->NumberRepr) return nullptr;
  const IRREP& r = group->r[static_cast<size_t>(irrep)];
  if (component < 0 || component >= r.Space) return nullptr;
  return &r;
}

Coefficient Trigonal(int J, int k, int kabs, int irrep, int component) {
  Coefficient c;
  const IRREP* r = IrrepOf(irrep, component);
  if (r == nullptr || kabs != std::abs(k) || J < 0) return c;
  const int parity = r->Parity & 1;
  if (k == 0) {
    c.found = r->Space == 1 && ((J + parity) & 1) == 0;
    c.unit = true;
    return c;
  }
  const int f = kabs % 6;
  const bool oneDimensional = f == 0 || f == 3;
  if ((r->Space == 1) != oneDimensional || r->Space > 2) return c;
  const int sigma = r->Space == 1 ? parity : component;
  c.found = true;
  c.negative = ((f + J + sigma) & 1) && k < 0;
  if (kSignTable[J & 1][f][sigma]) c.negative = !c.negative;
  c.imaginary = (J + sigma) & 1;
  return c;
}

// C2v (irreps A1 A2 B1 B2): the pair (k, -k) splits into A1 and A2 for even
// |k|, into B1 and B2 for odd |k|; the parity flag tells the two apart by
// their sign under the reflection in the xz plane.
Coefficient OneDimensional(int J, int k, int kabs, int irrep, int component) {
  Coefficient c;
  const IRREP* r = IrrepOf(irrep, component);
  if (r == nullptr || r->Space != 1 || kabs != std::abs(k) || J < 0 || irrep > 3) return c;
  const int parity = r->Parity & 1;
  const bool symmetricUnderC2 = irrep < 2;
  if (symmetricUnderC2 != ((kabs & 1) == 0)) return c;
  if (k == 0) {
    c.found = ((J + parity) & 1) == 0;
    c.unit = true;
    return c;
  }
  c.found = true;
  c.negative = ((kabs + J + parity) & 1) && k < 0;
  c.imaginary = (J + parity) & 1;
  return c;
}

int ToDouble(const Coefficient& c, double* value, int* imaginary) {
  if (!c.found) return 0;
  const double magnitude = c.unit ? 1.0 : 1.0 / std::sqrt(2.0);
  if (value) *value = c.negative ? -magnitude : magnitude;
  if (imaginary) *imaginary = c.imaginary ? 1 : 0;
  return 1;
}

int ToExact(const Coefficient& c, CRepresentDouble* value, int* imaginary) {
  if (!c.found) return 0;
  if (value) {
    if (c.unit)
      value->Set(c.negative ? -1 : 1, 1, 1);
    else
      value->Set(c.negative ? -1 : 1, 2, 2);
  }
  if (imaginary) *imaginary = c.imaginary ? 1 : 0;
  return 1;
}

void Start(double* value, int* imaginary) {
  if (value) *value = 1.0;
  if (imaginary) *imaginary = 0;
}

void Start(CRepresentDouble* value, int* imaginary) {
  if (value) value->Set(1, 1, 1);
  if (imaginary) *imaginary = 0;
}

}  // namespace

int RotationalSymmetrization(int J, int k, int kabs, int irrep, int component, double* value, int* imaginary) {
  Start(value, imaginary);
  return ToDouble(Trigonal(J, k, kabs, irrep, component), value, imaginary);
}

int ExactRotationalSymmetrization(int J, int k, int kabs, int irrep, int component, CRepresentDouble* value,
                                  int* imaginary) {
  Start(value, imaginary);
  return ToExact(Trigonal(J, k, kabs, irrep, component), value, imaginary);
}

int RotationalSymmetrizationC2v(int J, int k, int kabs, int irrep, int component, double* value, int* imaginary) {
  Start(value, imaginary);
  return ToDouble(OneDimensional(J, k, kabs, irrep, component), value, imaginary);
}

int ExactRotationalSymmetrizationC2v(int J, int k, int kabs, int irrep, int component, CRepresentDouble* value,
                                     int* imaginary) {
  Start(value, imaginary);
  return ToExact(OneDimensional(J, k, kabs, irrep, component), value, imaginary);
}
