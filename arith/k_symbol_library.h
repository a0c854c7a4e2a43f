// The cubic K-symbol library (libqrv_dll.so): the K symbols and the
// multiplicities of the rotational functions of the cubic groups, computed
// from the data files "tables/GTD/nbg199" and "tables/GTD/gjc199.bd" under
// the program's start-up directory. The K table binds it around the build
// of a cubic table (group number 0) in floating-point mode.
//
// Entry points, C linkage, every argument by reference:
//   FC_LECTG()                          not used; returns 0
//   FC_LECTG1(integers, lineCount, values, keys, recordCount)
//                                       hands over the two data files;
//                                       1, 0 for inconsistent data, -1
//                                       when memory ran out
//   FC_FACTO()                          prepares the 3j machinery; 1
//   FC_NSYM1(J, 1, G)                   number of rotational functions of
//                                       momentum J and irrep G (1..5),
//                                       0 for none or outside the data
//   FC_KCUBU(J1, J2, J3, 1, 1, 1, N1, N2, N3, G1, G2, G3, value, im)
//                                       the K symbol (N from 0) and its
//                                       imaginary flag in bit 0 of im;
//                                       1, or 0 (value 0, im 0) outside
//                                       the data
// The constant 1 arguments select the convention of the data; any other
// value gives 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
using QrvLectgFunction = int32_t (*)();
using QrvLectg1Function = int32_t (*)(const int32_t* integers, const int32_t* lineCount, const double* values,
                                      const int32_t* keys, const int32_t* recordCount);
using QrvFactoFunction = int32_t (*)();
using QrvNsym1Function = int32_t (*)(const int32_t* J, const int32_t* convention, const int32_t* irrep);
using QrvKcubuFunction = int32_t (*)(const int32_t* J1, const int32_t* J2, const int32_t* J3, const int32_t* c1,
                                     const int32_t* c2, const int32_t* c3, const int32_t* N1, const int32_t* N2,
                                     const int32_t* N3, const int32_t* G1, const int32_t* G2, const int32_t* G3,
                                     double* value, int32_t* im);
}

// The bound entry points; null while the library is not bound.
struct KSymbolLibraryFunctions {
  QrvLectgFunction FC_LECTG = nullptr;
  QrvLectg1Function FC_LECTG1 = nullptr;
  QrvFactoFunction FC_FACTO = nullptr;
  QrvNsym1Function FC_NSYM1 = nullptr;
  QrvKcubuFunction FC_KCUBU = nullptr;
};
extern KSymbolLibraryFunctions g_KSymbolLibrary;

// The data files, under g_ProgramDir.
inline constexpr const char* kKSymbolIntegersFile = "tables/GTD/nbg199";
inline constexpr const char* kKSymbolRecordsFile = "tables/GTD/gjc199.bd";

// Loads the library from g_QrvDllPath (the program's own directory), binds
// the entry points, reads both data files and hands them over. Returns 1,
// or 0 after a message with nothing left loaded: "Not able to open the
// file '%s'" for the library, a missing entry point or a data file that
// cannot be opened (with why the library cannot be loaded); "Wrong format
// for the file '%s'" for a text line that is not an integer or data that
// the library refuses; "Can't allocate memory for %s" (with how much and
// how far to raise the limit) when memory runs out for the data. A library
// already bound is released first.
int BindKSymbolLibrary();
// Unloads the library and clears the entry points.
void ReleaseKSymbolLibrary();
bool KSymbolLibraryBound();

// Reads the record file: R = length / 12 records of an int32 key and a
// double (a partial last record is ignored). False when it cannot be read.
bool ReadKSymbolRecords(const std::string& path, std::vector<int32_t>& keys, std::vector<double>& values);
