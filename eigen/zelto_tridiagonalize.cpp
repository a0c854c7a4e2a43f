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

// One pass over rows and columns kb..n-1 of the packed matrix. With kUpdate
// it applies the rank-two update of (vc, q); with kMatvec it forms the
// product with vn: p[j] = vn[j] A(j,j) + sum over k < j of A(j,k) vn[k] in
// increasing k, and u[k] += A(j,k) vn[j] in increasing j (u zeroed by the
// caller). Rows go singly first, then D at a time.
template <int D, bool kUpdate, bool kMatvec>
void TrailingPass(Index n, Index kb, double* a, const double* vc, const double* q, const double* vn, double* u,
                  double* p) {
  auto single = [&](Index j) {
    double* r = Row(a, j);
    const double vcj = vc[j], qj = q[j], vnj = vn[j];
    if constexpr (kUpdate) r[j] = (vcj * q[j] + r[j]) + qj * vc[j];
    double acc = 0;
    if constexpr (kMatvec) acc = vnj * r[j];
    for (Index k = kb; k < j; ++k) {
      double e = r[k];
      if constexpr (kUpdate) {
        e = (vcj * q[k] + e) + qj * vc[k];
        r[k] = e;
      }
      if constexpr (kMatvec) {
        acc += e * vn[k];
        u[k] += e * vnj;
      }
    }
    if constexpr (kMatvec) p[j] = acc;
  };

  const Index rows = n - kb;
  const Index lead = rows % D;
  for (Index j = kb; j < kb + lead; ++j) single(j);

  for (Index j0 = kb + lead; j0 < n; j0 += D) {
    double* r[D];
    double vcj[D], qj[D], vnj[D], acc[D];
    for (int t = 0; t < D; ++t) {
      const Index j = j0 + t;
      r[t] = Row(a, j);
      vcj[t] = vc[j];
      qj[t] = q[j];
      vnj[t] = vn[j];
      if constexpr (kUpdate) r[t][j] = (vcj[t] * q[j] + r[t][j]) + qj[t] * vc[j];
      acc[t] = 0;
      if constexpr (kMatvec) acc[t] = vnj[t] * r[t][j];
    }
    // Columns that every row of the group has below its diagonal.
    for (Index k = kb; k < j0; ++k) {
      double vck = 0, qk = 0, vnk = 0, uk = 0;
      if constexpr (kUpdate) vck = vc[k], qk = q[k];
      if constexpr (kMatvec) vnk = vn[k], uk = u[k];
      for (int t = 0; t < D; ++t) {
        double e = r[t][k];
        if constexpr (kUpdate) {
          e = (vcj[t] * qk + e) + qj[t] * vck;
          r[t][k] = e;
        }
        if constexpr (kMatvec) {
          acc[t] += e * vnk;
          uk += e * vnj[t];
        }
      }
      if constexpr (kMatvec) u[k] = uk;
    }
    // The small triangle inside the group.
    for (int t = 1; t < D; ++t) {
      for (Index k = j0; k < j0 + t; ++k) {
        double e = r[t][k];
        if constexpr (kUpdate) {
          e = (vcj[t] * q[k] + e) + qj[t] * vc[k];
          r[t][k] = e;
        }
        if constexpr (kMatvec) {
          acc[t] += e * vn[k];
          u[k] += e * vnj[t];
        }
      }
    }
    if constexpr (kMatvec)
      for (int t = 0; t < D; ++t) p[j0 + t] = acc[t];
  }
}

template <int D>
void RunPass(bool update, bool matvec, Index n, Index kb, double* a, const double* vc, const double* q,
             const double* vn, double* u, double* p) {
  if (update && matvec)
    TrailingPass<D, true, true>(n, kb, a, vc, q, vn, u, p);
  else if (update)
    TrailingPass<D, true, false>(n, kb, a, vc, q, vn, u, p);
  else if (matvec)
    TrailingPass<D, false, true>(n, kb, a, vc, q, vn, u, p);
}

using PassFunction = void (*)(bool, bool, Index, Index, double*, const double*, const double*, const double*, double*,
                              double*);

PassFunction PassForDepth(int depth) {
  switch (depth) {
    case 1:
      return RunPass<1>;
    case 2:
      return RunPass<2>;
    case 3:
      return RunPass<3>;
    case 4:
      return RunPass<4>;
    case 5:
    case 6:
      return RunPass<6>;
    default:
      return RunPass<8>;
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
  const PassFunction pass = PassForDepth(NB1);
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
      pass(false, true, n, 1, A, vc, q, vc, u, p);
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
      pass(cur.active, next.active, n, i + 2, A, vc, q, vn, u, p);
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
