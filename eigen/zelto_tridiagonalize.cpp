// Householder reduction of a packed symmetric matrix to tridiagonal form.
//
// Step i works on column i and the trailing matrix of rows and columns
// i+1..N-1. With s the 1-norm of the sub-column and v = sub-column / s, the
// step forms sigma = +-|v|, the reflection v(i+1) += sigma with pivot
// H s^2 (H = sigma v(i+1)), the product y = (trailing matrix) v split into a
// row part p and a column part u, x = y / H, K = (x.v) / (2H), q = K v - x,
// and the rank-two update A(j,k) = (v(j) q(k) + A(j,k)) + q(j) v(k).
//
// The rank-two update of step i and the product of step i+1 share one pass
// over the trailing matrix: column i+1 is updated first (it defines v of
// step i+1), then every later row is updated and at once multiplied by the
// new v. Each element sees the same operations in the same order whatever the
// number of rows a pass handles, so every depth gives the same bits.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "eigen/zelto_stages.h"

namespace {

using Index = std::ptrdiff_t;

inline double* Row(double* a, Index j) { return a + j * (j + 1) / 2; }

// Four neighbouring columns. A row sum of the product keeps four partial
// sums, one for each residue of the column index modulo 4, combined as
// (s0 + s1) + (s2 + s3) at the end of the row; since the residue is that of
// the absolute column, the sums come out the same however rows are grouped.
typedef double V4 __attribute__((vector_size(32)));

[[gnu::always_inline]] inline V4 Load(const double* p) {
  V4 v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

[[gnu::always_inline]] inline void Store(double* p, V4 v) { __builtin_memcpy(p, &v, sizeof v); }

[[gnu::always_inline]] inline double Fold(V4 s) { return (s[0] + s[1]) + (s[2] + s[3]); }

struct PassArgs {
  Index n, kb;
  double* a;
  const double *vc, *q, *vn;
  double *u, *p;
};

// One pass over rows and columns kb..n-1 of the packed matrix, D rows at a
// time after the leading (n-kb) mod D rows. With kUpdate it applies the
// rank-two update of (vc, q): A(j,k) = (vc[j] q[k] + A(j,k)) + q[j] vc[k].
// With kMatvec it forms the product with vn: u[k] += A(j,k) vn[j] over rows j
// in increasing order (u zeroed by the caller), and p[j] = vn[j] A(j,j) plus
// the row sum of A(j,k) vn[k], k < j, in the four partial sums above.
template <int D, bool kUpdate, bool kMatvec>
[[gnu::always_inline]] inline void RowGroup(const PassArgs& w, Index j0) {
  const Index kb = w.kb;
  const double *vc = w.vc, *q = w.q, *vn = w.vn;
  double* u = w.u;
  double* r[D];
  double vcj[D], qj[D], vnj[D], diag[D];
  V4 acc[D];
  for (int t = 0; t < D; ++t) {
    const Index j = j0 + t;
    r[t] = Row(w.a, j);
    vcj[t] = vc[j];
    qj[t] = q[j];
    vnj[t] = vn[j];
    if constexpr (kUpdate) r[t][j] = (vcj[t] * q[j] + r[t][j]) + qj[t] * vc[j];
    diag[t] = 0;
    if constexpr (kMatvec) diag[t] = vnj[t] * r[t][j];
    acc[t] = V4{0, 0, 0, 0};
  }
  auto scalar = [&](int t, Index k) {
    double e = r[t][k];
    if constexpr (kUpdate) {
      e = (vcj[t] * q[k] + e) + qj[t] * vc[k];
      r[t][k] = e;
    }
    if constexpr (kMatvec) {
      acc[t][k & 3] += e * vn[k];
      u[k] += e * vnj[t];
    }
  };
  // Columns that every row of the group has below its diagonal.
  Index k = kb;
  for (; k < j0 && (k & 3) != 0; ++k)
    for (int t = 0; t < D; ++t) scalar(t, k);
  for (; k + 4 <= j0; k += 4) {
    V4 vck{}, qk{}, vnk{}, uk{};
    if constexpr (kUpdate) vck = Load(vc + k), qk = Load(q + k);
    if constexpr (kMatvec) vnk = Load(vn + k), uk = Load(u + k);
    for (int t = 0; t < D; ++t) {
      V4 e = Load(r[t] + k);
      if constexpr (kUpdate) {
        e = (vcj[t] * qk + e) + qj[t] * vck;
        Store(r[t] + k, e);
      }
      if constexpr (kMatvec) {
        acc[t] += e * vnk;
        uk += e * vnj[t];
      }
    }
    if constexpr (kMatvec) Store(u + k, uk);
  }
  for (; k < j0; ++k)
    for (int t = 0; t < D; ++t) scalar(t, k);
  // The small triangle inside the group.
  for (int t = 1; t < D; ++t)
    for (Index c = j0; c < j0 + t; ++c) scalar(t, c);
  if constexpr (kMatvec)
    for (int t = 0; t < D; ++t) w.p[j0 + t] = diag[t] + Fold(acc[t]);
}

template <int D, bool kUpdate, bool kMatvec>
[[gnu::always_inline]] inline void TrailingPass(const PassArgs& w) {
  const Index lead = (w.n - w.kb) % D;
  for (Index j = w.kb; j < w.kb + lead; ++j) RowGroup<1, kUpdate, kMatvec>(w, j);
  for (Index j0 = w.kb + lead; j0 < w.n; j0 += D) RowGroup<D, kUpdate, kMatvec>(w, j0);
}

template <int D>
[[gnu::always_inline]] inline void PassOfDepth(bool update, bool matvec, const PassArgs& w) {
  if (update && matvec)
    TrailingPass<D, true, true>(w);
  else if (update)
    TrailingPass<D, true, false>(w);
  else if (matvec)
    TrailingPass<D, false, true>(w);
}

// The kernels of every depth, compiled once for each instruction set; the
// arithmetic is the same in all of them.
#define ZELTO_DEFINE_PASS(name, target)                                      \
  target void name(int depth, bool update, bool matvec, const PassArgs& w) { \
    switch (depth) {                                                         \
      case 1:                                                                \
        return PassOfDepth<1>(update, matvec, w);                            \
      case 2:                                                                \
        return PassOfDepth<2>(update, matvec, w);                            \
      case 3:                                                                \
        return PassOfDepth<3>(update, matvec, w);                            \
      case 4:                                                                \
        return PassOfDepth<4>(update, matvec, w);                            \
      case 5:                                                                \
      case 6:                                                                \
        return PassOfDepth<6>(update, matvec, w);                            \
      default:                                                               \
        return PassOfDepth<8>(update, matvec, w);                            \
    }                                                                        \
  }

ZELTO_DEFINE_PASS(PassGeneric, )
ZELTO_DEFINE_PASS(PassAvx2, __attribute__((target("avx2"))))
ZELTO_DEFINE_PASS(PassAvx512, __attribute__((target("avx512f,avx512vl"))))

void RunPass(int depth, bool update, bool matvec, Index n, Index kb, double* a, const double* vc, const double* q,
             const double* vn, double* u, double* p) {
  const PassArgs args{n, kb, a, vc, q, vn, u, p};
  switch (ZeltoActiveKernels()) {
    case ZeltoKernelSet::kAvx512:
      return PassAvx512(depth, update, matvec, args);
    case ZeltoKernelSet::kAvx2:
      return PassAvx2(depth, update, matvec, args);
    default:
      return PassGeneric(depth, update, matvec, args);
  }
}

// What one step keeps between its head and its product.
struct Step {
  bool active = false;  // false when the sub-column is zero
  double f = 0;         // 1/H
};

// Head of step i: alpha, the scale, beta, v (into v[i+1..n)), sigma and the
// pivot, from column i as the previous steps left it.
Step Head(Index n, Index i, double* a, double* beta, double* alpha, double* v) {
  Step step;
  alpha[i] = Row(a, i)[i];
  double s = 0;
  for (Index j = i + 1; j < n; ++j) s += std::fabs(Row(a, j)[i]);
  beta[i] = Row(a, i + 1)[i];
  double pivot = 0;
  if (s > 0) {
    const double rs = 1 / s;
    double sum = 0;
    for (Index j = i + 1; j < n; ++j) {
      v[j] = rs * Row(a, j)[i];
      sum += v[j] * v[j];
    }
    double sigma = std::sqrt(sum);
    if (v[i + 1] < 0) sigma = -sigma;
    beta[i] = -s * sigma;
    v[i + 1] = v[i + 1] + sigma;
    Row(a, i + 1)[i] = v[i + 1] * s;
    const double h = sigma * v[i + 1];
    pivot = h * (s * s);
    step.active = true;
    step.f = 1 / h;
  }
  Row(a, i)[i] = pivot;
  return step;
}

// Completes step i once u and p hold the product: x = (u + p) f, K, and
// q = K v - x into q[i+1..n).
void FinishProduct(Index n, Index i, const Step& step, const double* v, const double* u, const double* p, double* q) {
  double kx = 0;
  for (Index j = i + 1; j < n; ++j) {
    q[j] = (u[j] + p[j]) * step.f;
    kx += q[j] * v[j];
  }
  const double k = kx * 0.5 * step.f;
  for (Index j = i + 1; j < n; ++j) q[j] = k * v[j] - q[j];
}

}  // namespace

void ZeltoTridiagonalize(int32_t& NB1, const int32_t& N, double* A, double* BETA, double* ALPHA, double* SCRATCH) {
  NB1 = std::clamp(NB1, 1, 8);
  const Index n = N;
  double* u = SCRATCH;
  double* p = SCRATCH + n;
  // v of consecutive steps alternates between the free tail of ALPHA and
  // this buffer; q lives in the free tail of BETA.
  double* vOther = SCRATCH + 2 * n;
  double* q = BETA;

  if (n > 2) {
    double* vc = ALPHA;
    Step cur = Head(n, 0, A, BETA, ALPHA, vc);
    if (cur.active) {
      std::fill(u + 1, u + n, 0.0);
      RunPass(NB1, false, true, n, 1, A, vc, q, vc, u, p);
      FinishProduct(n, 0, cur, vc, u, p, q);
    }
    for (Index i = 0; i + 2 < n; ++i) {
      if (cur.active) {
        const double vci1 = vc[i + 1], qi1 = q[i + 1];
        for (Index j = i + 1; j < n; ++j) {
          double& e = Row(A, j)[i + 1];
          e = (vc[j] * qi1 + e) + q[j] * vci1;
        }
      }
      double* vn = vc == ALPHA ? vOther : ALPHA;
      Step next;
      if (i + 3 < n) next = Head(n, i + 1, A, BETA, ALPHA, vn);
      if (next.active) std::fill(u + i + 2, u + n, 0.0);
      RunPass(NB1, cur.active, next.active, n, i + 2, A, vc, q, vn, u, p);
      if (next.active) FinishProduct(n, i + 1, next, vn, u, p, q);
      cur = next;
      vc = vn;
    }
  }
  ALPHA[n - 2] = Row(A, n - 2)[n - 2];
  ALPHA[n - 1] = Row(A, n - 1)[n - 1];
  BETA[n - 2] = Row(A, n - 1)[n - 2];
  BETA[n - 1] = 0;
}
