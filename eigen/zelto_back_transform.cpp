// Back-transformation of the tridiagonal eigenvectors by the stored
// Householder reflections, cluster orthogonalisation and normalisation.
//
// Each vector x takes the reflections of steps N-3 down to 0 in turn:
// tau = sum of w(j) x(j) for j from N-1 down to i+1, then
// x(j) = -(tau / pivot) w(j) + x(j). The update by one reflection and the sum
// tau of the next share one pass over x, which forms the same values in the
// same order.
//
// A block kernel carries several vectors interleaved (component j of lane g
// at j*P + g) through the reflections, so that every reflection vector is
// read once per block. Per lane the arithmetic is that of a single vector, so
// every width gives the same bits; and since the lanes never meet before they
// are finished, consecutive blocks of G are carried together, up to 16 lanes,
// and finished in order.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "eigen/zelto_stages.h"

namespace {

using Index = std::ptrdiff_t;

// Offset of column k in the column-packed triangle: element (i, k) at
// ColumnStart(n, k) + i.
inline Index ColumnStart(Index n, Index k) { return k * n - k * (k + 1) / 2; }

typedef double V4 __attribute__((vector_size(32)));
typedef double V8 __attribute__((vector_size(64)));

template <typename V>
[[gnu::always_inline]] inline V Load(const double* p) {
  V v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

template <typename V>
[[gnu::always_inline]] inline void Store(double* p, V v) {
  __builtin_memcpy(p, &v, sizeof v);
}

struct Reflections {
  Index n;
  const double* c;           // column-packed Householder data
  const double* reciprocal;  // 1/pivot of step i, 0 for a skipped step
};

// Applies every reflection to a block of K vectors of type V per component
// (P = K * lanes of V), in place.
template <int K, typename V>
[[gnu::always_inline]] inline void ApplyReflections(const Reflections& h, double* x) {
  constexpr int kLanes = sizeof(V) / sizeof(double);
  constexpr Index P = K * kLanes;
  const Index n = h.n;
  auto previousActive = [&](Index i) {
    --i;
    while (i >= 0 && h.reciprocal[i] == 0) --i;
    return i;
  };
  Index i = previousActive(n - 2);
  if (i < 0) return;
  V tau[K] = {};
  const double* w = h.c + ColumnStart(n, i);
  for (Index j = n - 1; j > i; --j)
    for (int v = 0; v < K; ++v) tau[v] += w[j] * Load<V>(x + j * P + v * kLanes);
  while (i >= 0) {
    V t[K];
    for (int v = 0; v < K; ++v) t[v] = -(tau[v] * h.reciprocal[i]);
    const Index next = previousActive(i);
    if (next < 0) {
      for (Index j = n - 1; j > i; --j)
        for (int v = 0; v < K; ++v) {
          double* xj = x + j * P + v * kLanes;
          Store<V>(xj, t[v] * w[j] + Load<V>(xj));
        }
      return;
    }
    const double* wn = h.c + ColumnStart(n, next);
    V sum[K] = {};
    for (Index j = n - 1; j > i; --j)
      for (int v = 0; v < K; ++v) {
        double* xj = x + j * P + v * kLanes;
        const V y = t[v] * w[j] + Load<V>(xj);
        Store<V>(xj, y);
        sum[v] += wn[j] * y;
      }
    for (Index j = i; j > next; --j)
      for (int v = 0; v < K; ++v) sum[v] += wn[j] * Load<V>(x + j * P + v * kLanes);
    for (int v = 0; v < K; ++v) tau[v] = sum[v];
    i = next;
    w = wn;
  }
}

// The padded lane counts of a block, compiled once for each instruction set;
// `wide` is the vector type of the 16-lane block.
#define ZELTO_DEFINE_APPLY(name, target, wide)                                     \
  target void name(int lanes, const Reflections& h, double* x) {                   \
    switch (lanes) {                                                               \
      case 1:                                                                      \
        return ApplyReflections<1, double>(h, x);                                  \
      case 4:                                                                      \
        return ApplyReflections<1, V4>(h, x);                                      \
      case 8:                                                                      \
        return ApplyReflections<2, V4>(h, x);                                      \
      case 12:                                                                     \
        return ApplyReflections<3, V4>(h, x);                                      \
      default:                                                                     \
        return ApplyReflections<16 / (sizeof(wide) / sizeof(double)), wide>(h, x); \
    }                                                                              \
  }

ZELTO_DEFINE_APPLY(ApplyGeneric, , V4)
ZELTO_DEFINE_APPLY(ApplyAvx2, __attribute__((target("avx2"))), V4)
ZELTO_DEFINE_APPLY(ApplyAvx512, __attribute__((target("avx512f,avx512vl"))), V8)

// lanes: 1, 4, 8, 12 or 16.
void Apply(int lanes, const Reflections& h, double* x) {
  switch (ZeltoActiveKernels()) {
    case ZeltoKernelSet::kAvx512:
      return ApplyAvx512(lanes, h, x);
    case ZeltoKernelSet::kAvx2:
      return ApplyAvx2(lanes, h, x);
    default:
      return ApplyGeneric(lanes, h, x);
  }
}

struct Finisher {
  Index n;
  double ctol;
  bool ortho;
  const double* e;
  Index lv;
  double* a;

  // Orthogonalises column k (0-based), back-transformed in place, against
  // the earlier members of its cluster, starting the search at the cluster
  // start `start` (updated), and normalises it.
  void operator()(Index k, Index& start) const {
    double* x = a + k * lv;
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
    for (Index q = 0; q < n; ++q) x[q] = f * x[q];
  }
};

// Transforms the `count` columns from `first` (0-based) as one block padded
// to `lanes` (unused lanes are zero and stay zero), then finishes them in
// order.
void TransformBlock(const Reflections& h, const Finisher& finish, Index first, int count, int lanes, Index* start,
                    double* block) {
  const Index n = h.n;
  std::fill(block, block + n * lanes, 0.0);
  for (int g = 0; g < count; ++g) {
    const double* col = finish.a + (first + g) * finish.lv;
    for (Index j = 0; j < n; ++j) block[j * lanes + g] = col[j];
  }
  Apply(lanes, h, block);
  for (int g = 0; g < count; ++g) {
    double* col = finish.a + (first + g) * finish.lv;
    for (Index j = 0; j < n; ++j) col[j] = block[j * lanes + g];
    finish(first + g, start[g]);
  }
}

// Block width G for a clamped width.
int BlockWidth(int width) {
  static constexpr int kWidths[17] = {1, 1, 2, 3, 4, 5, 6, 8, 8, 10, 10, 12, 12, 16, 16, 16, 16};
  return kWidths[width];
}

int PaddedLanes(int count) { return (count + 3) / 4 * 4; }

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
  const int together = g * (16 / g);  // lanes of the blocks carried together
  const Index n = N;
  double* reciprocal = WORK;
  double* block = WORK + n;

  for (Index i = 0; i + 2 < n; ++i) {
    const double pivot = C[ColumnStart(n, i) + i];
    reciprocal[i] = pivot != 0 ? 1 / pivot : 0;
  }
  const Reflections h{n, C, reciprocal};
  const Finisher finish{n, values.CTOL, ORTHO != 0, E, LV, A};

  // The first (count mod G) vectors one at a time, the rest in blocks. Each
  // lane keeps its own cluster start; one start serves the single vectors.
  const Index first = NV1 - 1, count = NVX - NV1 + 1;
  const Index singles = g == 1 ? count : count % g;
  Index start[16] = {};
  for (Index k = first; k < first + singles; ++k) {
    Apply(1, h, A + k * static_cast<Index>(LV));
    finish(k, start[0]);
  }
  if (g == 1) return;
  std::fill(start, start + 16, 0);
  Index k = first + singles;
  for (; k + together <= first + count; k += together)
    TransformBlock(h, finish, k, together, PaddedLanes(together), start, block);
  for (; k < first + count; k += g) TransformBlock(h, finish, k, g, PaddedLanes(g), start, block);
}
