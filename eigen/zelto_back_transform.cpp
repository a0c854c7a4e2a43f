// Back-transformation of the tridiagonal eigenvectors by the stored
// Householder reflections, cluster orthogonalisation and normalisation.
//
// Each vector x takes the reflections of steps N-3 down to 0 in turn:
// tau = sum of w(j) x(j) for j from N-1 down to i+1, then
// x(j) = -(tau / pivot) w(j) + x(j). A block kernel carries G vectors
// interleaved (component j of lane g at j*G + g) through the reflections, so
// that every reflection vector is read once per block; per lane the
// arithmetic is that of a single vector, so every width gives the same bits.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "eigen/zelto_stages.h"

namespace {

using Index = std::ptrdiff_t;

// Offset of column k in the column-packed triangle: element (i, k) at
// ColumnStart(n, k) + i.
inline Index ColumnStart(Index n, Index k) { return k * n - k * (k + 1) / 2; }

struct Reflections {
  Index n;
  const double* c;           // column-packed Householder data
  const double* reciprocal;  // 1/pivot of step i, 0 for a skipped step
};

template <int G>
void ApplyReflections(const Reflections& h, double* x) {
  const Index n = h.n;
  for (Index i = n - 3; i >= 0; --i) {
    const double r = h.reciprocal[i];
    if (r == 0) continue;
    const double* w = h.c + ColumnStart(n, i);
    double tau[G] = {};
    for (Index j = n - 1; j > i; --j) {
      const double wj = w[j];
      const double* xj = x + j * G;
      for (int g = 0; g < G; ++g) tau[g] += wj * xj[g];
    }
    double t[G];
    for (int g = 0; g < G; ++g) t[g] = -(tau[g] * r);
    for (Index j = n - 1; j > i; --j) {
      const double wj = w[j];
      double* xj = x + j * G;
      for (int g = 0; g < G; ++g) xj[g] = t[g] * wj + xj[g];
    }
  }
}

struct Finisher {
  Index n;
  double ctol;
  bool ortho;
  const double* e;
  Index lv;
  double* a;

  // Orthogonalises x, the back-transformed vector of column k (0-based),
  // against the earlier members of its cluster, starting the search at the
  // cluster start `start` (updated), then stores it normalised in column k.
  void operator()(Index k, double* x, Index& start) const {
    if (start > k - 1) {
      start = k;
    } else {
      Index j = start;
      while (j < k && !(std::fabs(e[j] - e[k]) < ctol)) ++j;
      start = j;
      if (ortho)
        for (Index col = j; col < k; ++col) {
          const double* y = a + col * lv;
          double tau = 0;
          for (Index q = 0; q < n; ++q) tau += x[q] * y[q];
          for (Index q = 0; q < n; ++q) x[q] = -tau * y[q] + x[q];
        }
    }
    double sum = 0;
    for (Index q = 0; q < n; ++q) sum += x[q] * x[q];
    const double f = 1 / std::sqrt(sum);
    double* out = a + k * lv;
    for (Index q = 0; q < n; ++q) out[q] = f * x[q];
  }
};

// Transforms columns first..last (0-based) in blocks of exactly G.
template <int G>
void TransformBlocks(const Reflections& h, const Finisher& finish, Index first, Index last, double* single,
                     double* block) {
  const Index n = h.n;
  Index start[G];
  std::fill(start, start + G, 0);
  for (Index k0 = first; k0 <= last; k0 += G) {
    for (int g = 0; g < G; ++g) {
      const double* col = finish.a + (k0 + g) * finish.lv;
      for (Index j = 0; j < n; ++j) block[j * G + g] = col[j];
    }
    ApplyReflections<G>(h, block);
    for (int g = 0; g < G; ++g) {
      for (Index j = 0; j < n; ++j) single[j] = block[j * G + g];
      finish(k0 + g, single, start[g]);
    }
  }
}

using BlockFunction = void (*)(const Reflections&, const Finisher&, Index, Index, double*, double*);

// Block width G and kernel for a clamped width.
int BlockWidth(int width) {
  static constexpr int kWidths[17] = {1, 1, 2, 3, 4, 5, 6, 8, 8, 10, 10, 12, 12, 16, 16, 16, 16};
  return kWidths[width];
}

BlockFunction KernelFor(int g) {
  switch (g) {
    case 2:
      return TransformBlocks<2>;
    case 3:
      return TransformBlocks<3>;
    case 4:
      return TransformBlocks<4>;
    case 5:
      return TransformBlocks<5>;
    case 6:
      return TransformBlocks<6>;
    case 8:
      return TransformBlocks<8>;
    case 10:
      return TransformBlocks<10>;
    case 12:
      return TransformBlocks<12>;
    default:
      return TransformBlocks<16>;
  }
}

}  // namespace

void ZeltoIndexTables(const int32_t& N, const double* A, double* C) {
  const Index n = N;
  // Rows go four at a time after the first n mod 4, so that each column of C
  // receives four neighbouring entries per pass.
  const Index lead = n % 4;
  for (Index i = 0; i < lead; ++i) {
    const double* row = A + i * (i + 1) / 2;
    for (Index k = 0; k <= i; ++k) C[ColumnStart(n, k) + i] = row[k];
  }
  for (Index i = lead; i < n; i += 4) {
    const double* r0 = A + i * (i + 1) / 2;
    const double* r1 = r0 + i + 1;
    const double* r2 = r1 + i + 2;
    const double* r3 = r2 + i + 3;
    for (Index k = 0; k <= i; ++k) {
      double* c = C + ColumnStart(n, k) + i;
      c[0] = r0[k];
      c[1] = r1[k];
      c[2] = r2[k];
      c[3] = r3[k];
    }
    for (Index k = i + 1; k <= i + 3; ++k) {
      double* c = C + ColumnStart(n, k) + i;
      if (k <= i + 1) c[1] = r1[k];
      if (k <= i + 2) c[2] = r2[k];
      c[3] = r3[k];
    }
  }
}

void ZeltoBackTransform(const ZeltoValues& values, int32_t& NB2, const int32_t& N, const int32_t& NV1,
                        const int32_t& NVX, const int32_t& ORTHO, const double* C, const double* E, const int32_t& LV,
                        double* A, double* WORK) {
  NB2 = std::clamp(NB2, 1, 16);
  const int g = BlockWidth(NB2);
  const Index n = N;
  double* single = WORK;
  double* block = WORK + n;
  double* reciprocal = WORK + (g + 1) * n;

  for (Index i = 0; i + 2 < n; ++i) {
    const double pivot = C[ColumnStart(n, i) + i];
    reciprocal[i] = pivot != 0 ? 1 / pivot : 0;
  }
  const Reflections h{n, C, reciprocal};
  const Finisher finish{n, values.CTOL, ORTHO != 0, E, LV, A};

  // The first (count mod G) vectors one at a time, the rest in blocks.
  const Index first = NV1 - 1, last = NVX - 1;
  const Index count = last - first + 1;
  const Index singles = g == 1 ? count : count % g;
  Index start = 0;
  for (Index k = first; k < first + singles; ++k) {
    const double* col = A + k * static_cast<Index>(LV);
    std::copy(col, col + n, single);
    ApplyReflections<1>(h, single);
    finish(k, single, start);
  }
  if (g > 1 && first + singles <= last) KernelFor(g)(h, finish, first + singles, last, single, block);
}
