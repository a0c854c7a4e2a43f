// Entry points of the cubic K-symbol library (see arith/k_symbol_library.h
// for the protocol). The data handed over by FC_LECTG1 stay loaded until
// the library is unloaded or new data are handed over.
#include <cstdint>
#include <new>
#include <type_traits>

#include "arith/k_symbol_library.h"
#include "tools/qrv/cubic_function_store.h"
#include "tools/qrv/cubic_k_symbol.h"

#define QRV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int32_t kConvention = 1;

CubicFunctionStore g_store;

// No exception crosses the C interface: an entry point that throws (out of
// memory for the handed-over data) fails with 0.
template <class Body>
int32_t Guarded(Body&& body) {
  try {
    return body();
  } catch (...) {
    return 0;
  }
}

}  // namespace

QRV_EXPORT int32_t FC_LECTG() { return 0; }

QRV_EXPORT int32_t FC_LECTG1(const int32_t* integers, const int32_t* lineCount, const double* values,
                             const int32_t* keys, const int32_t* recordCount) {
  if (lineCount == nullptr || recordCount == nullptr) {
    g_store.Clear();
    return 0;
  }
  try {
    return g_store.Load(integers, *lineCount, values, keys, *recordCount) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    g_store.Clear();
    return -1;
  } catch (...) {
    g_store.Clear();
    return 0;
  }
}

QRV_EXPORT int32_t FC_FACTO() { return 1; }

QRV_EXPORT int32_t FC_NSYM1(const int32_t* J, const int32_t* convention, const int32_t* irrep) {
  if (!J || !convention || !irrep || *convention != kConvention) return 0;
  return Guarded([&] { return g_store.Multiplicity(*J, *irrep); });
}

QRV_EXPORT int32_t FC_KCUBU(const int32_t* J1, const int32_t* J2, const int32_t* J3, const int32_t* c1,
                            const int32_t* c2, const int32_t* c3, const int32_t* N1, const int32_t* N2,
                            const int32_t* N3, const int32_t* G1, const int32_t* G2, const int32_t* G3, double* value,
                            int32_t* im) {
  if (!value || !im) return 0;
  *value = 0.0;
  *im = 0;
  if (!J1 || !J2 || !J3 || !c1 || !c2 || !c3 || !N1 || !N2 || !N3 || !G1 || !G2 || !G3) return 0;
  if (*c1 != kConvention || *c2 != kConvention || *c3 != kConvention) return 0;
  const int J[3] = {*J1, *J2, *J3}, N[3] = {*N1, *N2, *N3}, G[3] = {*G1, *G2, *G3};
  CubicKSymbolResult result;
  if (!Guarded([&] { return CubicKSymbol(g_store, J, N, G, result) ? 1 : 0; })) return 0;
  *value = result.value;
  *im = result.im;
  return 1;
}

// The entry points have the types the program binds them with.
static_assert(std::is_same_v<decltype(&FC_LECTG), QrvLectgFunction>);
static_assert(std::is_same_v<decltype(&FC_LECTG1), QrvLectg1Function>);
static_assert(std::is_same_v<decltype(&FC_FACTO), QrvFactoFunction>);
static_assert(std::is_same_v<decltype(&FC_NSYM1), QrvNsym1Function>);
static_assert(std::is_same_v<decltype(&FC_KCUBU), QrvKcubuFunction>);
