// Fit statistics ("statist.fit"): the reader, then the parameter errors
// that Fit > Statistics works out from what it read, with their compact
// forms.
#include <dlfcn.h>

#include <cmath>

#include "fit/numerical_library.h"
#include "fit/parameter_errors.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The library stays mapped while the fits load and unload it: a fuzzer
  // reads the coverage counters of every library it has seen.
  static void* const resident = dlopen(PELK_NUMERICAL_LIBRARY, RTLD_NOW | RTLD_NODELETE);
  (void)resident;
  if (!fuzz::SetUpProgramState(data, size)) return 0;
  g_NumericalDllPath = PELK_NUMERICAL_LIBRARY;
  const std::string path = fuzz::WriteInput(data, size, "statist.fit");
  FitStatistics statistics;
  const bool read = ReadFitStatistics(path, statistics) != 0;
  fuzz::Accepted(read);
  if (!read) return 0;
  const size_t n = static_cast<size_t>(statistics.N);
  std::vector<double> covariance(n * n, 0.0);
  ParameterErrors((fuzz::ScratchDir() + "fiterror.out").c_str(), statistics.N, statistics.values, statistics.numbers,
                  statistics.R, covariance, statistics.SSE, statistics.DFE);
  std::string text;
  for (size_t i = 0; i < n; ++i) FormatValueError(statistics.values[i], std::sqrt(covariance[i * n + i]), text);
  return 0;
}
