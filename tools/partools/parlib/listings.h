// Text listings of levels, of observed lines against calculated levels and
// of plain values. Each writes to `file`, or to standard output when it is null.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/partools/parlib/block_loaders.h"

namespace parlib {

// 40 bytes.
struct LineRecord {
  int32_t upper = 0;  // level indices
  int32_t lower = 0;
  int32_t unused1 = 0;
  float scale = 0;
  float firstIntensity = 0;
  float secondIntensity = 0;
  double position = 0;        // observed
  int32_t intensityFlag = 0;  // 1 or more for intensity lines
  int32_t unused2 = 0;
};
static_assert(sizeof(LineRecord) == 40);

// 24 bytes.
struct LevelRecord {
  uint32_t word = 0;  // P bits 0-3, J 4-15, G 16-19, N 20-31
  uint8_t unused[12] = {};
  double energy = 0;
};
static_assert(sizeof(LevelRecord) == 24);

inline int32_t LevelP(uint32_t w) { return int32_t(w & 0xFu); }
inline int32_t LevelJ(uint32_t w) { return int32_t((w >> 4) & 0xFFFu); }
inline int32_t LevelG(uint32_t w) { return int32_t((w >> 16) & 0xFu); }
inline int32_t LevelN(uint32_t w) { return int32_t(w >> 20); }

struct LINE_DATA {
  std::vector<LineRecord> lines;
  std::vector<LevelRecord> levels;
};

void ListLevels(std::FILE* file, const LINE_DATA& data);
void ListLevelLine(std::FILE* file, int number, int p, int j, int g, int n, double energy);
void ListLevelKey(std::FILE* file, int j, int g, int n);
void ListLevelKeyOfWord(std::FILE* file, uint32_t word);
// Lines whose deviation |observed - (upper - lower energy)| exceeds `threshold`.
void ListLineDeviations(std::FILE* file, const LINE_DATA& data, double threshold);
void ListAllLineDeviations(std::FILE* file, const LINE_DATA& data);
// Intensity lines whose relative intensity deviation reaches `threshold`.
void ListIntensityDeviations(std::FILE* file, const LINE_DATA& data, double threshold);
// Lines with the basis function of largest weight in their upper level.
void ListLineAssignments(std::FILE* file, const LINE_DATA& data, EIGEN_FILE& eigen, double threshold);
void ListDoubles(std::FILE* file, const std::string& title, const double* values, int count);

}  // namespace parlib
