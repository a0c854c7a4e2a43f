// Points the K-symbol library binding at the built library and the
// committed data, and calls the bound entry points with plain values.
#pragma once

#include <cstdlib>
#include <string>

#include "arith/app_globals.h"
#include "arith/k_symbol_library.h"

// g_QrvDllPath := the built library; g_ProgramDir := the source tree, whose
// tables/GTD holds the committed data; g_TablesDir := its tables/.
inline void UseBuiltKSymbolLibrary() {
  const char* bin = std::getenv("PELK_BIN");
  const char* tables = std::getenv("PELK_TABLES");
  g_QrvDllPath = std::string(bin ? bin : ".") + "/libqrv_dll.so";
  g_TablesDir = std::string(tables ? tables : "tables") + "/";
  g_ProgramDir = g_TablesDir + "../";
}

inline int Multiplicity(int J, int G, int convention = 1) {
  const int32_t j = J, c = convention, g = G;
  return g_KSymbolLibrary.FC_NSYM1(&j, &c, &g);
}

struct LibrarySymbol {
  double value = 0.0;
  int im = 0;
  int status = 0;
};

inline LibrarySymbol CubicK(int J1, int J2, int J3, int N1, int N2, int N3, int G1, int G2, int G3,
                            int convention = 1) {
  const int32_t j1 = J1, j2 = J2, j3 = J3, n1 = N1, n2 = N2, n3 = N3, g1 = G1, g2 = G2, g3 = G3, c = convention;
  LibrarySymbol k;
  int32_t im = -1;
  k.status = g_KSymbolLibrary.FC_KCUBU(&j1, &j2, &j3, &c, &c, &c, &n1, &n2, &n3, &g1, &g2, &g3, &k.value, &im);
  k.im = im;
  return k;
}
