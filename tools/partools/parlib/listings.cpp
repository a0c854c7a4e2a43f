/*
 * Formats level and line tables from LINE_DATA. Deviation resolves a line's two level indices and
 * computes the position deviation (observed minus the upper-minus-lower energy) and the relative
 * intensity deviation. The listing functions choose lines by comparing these against a threshold.
 * ListLineAssignments also drives LoadEigenVectors in a fixed order: it loads the basis sets
 * first, keeps one eigenvector block per run of lines sharing the upper level's P, J and G, frees
 * each block before finding the next, and frees everything at the end.
 */
#include "tools/partools/parlib/listings.h"

#include <cmath>

#include "tools/partools/parlib/comparators.h"
#include "tools/partools/parlib/fatal_error.h"
#include "tools/partools/parlib/group_data.h"
#include "tools/partools/parlib/tenzor_text.h"

namespace parlib {

namespace {

std::FILE* Out(std::FILE* file) { return file ? file : stdout; }

struct LineDeviation {
  const LevelRecord* upper = nullptr;
  const LevelRecord* lower = nullptr;
  double deviation = 0;
  double relative = 0;  // relative intensity deviation
};

LineDeviation Deviation(const LINE_DATA& data, const LineRecord& line) {
  auto level = [&](int32_t index) -> const LevelRecord& {
    // A level index outside `levels` is reported through FatalError with code 10.
    if (index < 0 || index >= int32_t(data.levels.size())) FatalError(10, "line data");
    return data.levels[index];
  };
  LineDeviation d;
  d.upper = &level(line.upper);
  d.lower = &level(line.lower);
  // Position 1000.5 with energies 1500.25 and 500.0 gives a deviation of 0.5.
  d.deviation = line.position - (d.upper->energy - d.lower->energy);
  // Relative stays 0 when the first intensity is near zero, which avoids dividing by it. First 2,
  // second 1.5 and scale 0.5 give 0.5 / 1.0 = 0.5.
  if (std::fabs(line.firstIntensity) > 1e-9)
    d.relative = (double(line.firstIntensity) - line.secondIntensity) / (double(line.scale) * line.firstIntensity);
  return d;
}

void PrintDeviationLine(std::FILE* out, int number, const LineRecord& line, const LineDeviation& d) {
  const GROUP_DATA& group = LoadedGroup();
  uint32_t lw = d.lower->word, uw = d.upper->word;
  // The columns are the line number, lower J G N, upper J G N, the deviation, 'I' for an intensity
  // line, the relative deviation, the second intensity, the position, and the two energies.
  std::fprintf(out, "%3d  %2d %3s %3d  %2d %3s %3d  %11.5lf %c %11.5f %11.5f %lf %lf %lf\n", number, LevelJ(lw),
               group.ReprName(LevelG(lw)).c_str(), LevelN(lw), LevelJ(uw), group.ReprName(LevelG(uw)).c_str(),
               LevelN(uw), d.deviation, line.intensityFlag >= 1 ? 'I' : ' ', d.relative, double(line.secondIntensity),
               line.position, d.upper->energy, d.lower->energy);
}

}  // namespace

void ListLevels(std::FILE* file, const LINE_DATA& data) {
  std::FILE* out = Out(file);
  for (std::size_t i = 0; i < data.levels.size(); ++i) {
    uint32_t w = data.levels[i].word;
    // Levels are numbered from 0 here, whereas the line listings number lines from 1.
    std::fprintf(out, "%d P=%2d J=%3d G=%2d N=%3d E=%16.6lf\n", int(i), LevelP(w), LevelJ(w), LevelG(w), LevelN(w),
                 data.levels[i].energy);
  }
}

void ListLevelLine(std::FILE* file, int number, int p, int j, int g, int n, double energy) {
  std::fprintf(Out(file), "%4d P=%2d J=%3d G=%2d N=%3d E=%11.5lf", number, p, j, g, n, energy);
}

void ListLevelKey(std::FILE* file, int j, int g, int n) {
  std::fprintf(Out(file), "%2d %3s %3d", j, LoadedGroup().ReprName(g).c_str(), n);
}

void ListLevelKeyOfWord(std::FILE* file, uint32_t word) {
  ListLevelKey(file, LevelJ(word), LevelG(word), LevelN(word));
}

void ListLineDeviations(std::FILE* file, const LINE_DATA& data, double threshold) {
  std::FILE* out = Out(file);
  for (std::size_t i = 0; i < data.lines.size(); ++i) {
    LineDeviation d = Deviation(data, data.lines[i]);
    // The comparison is strict; ListAllLineDeviations passes -1 so that every line passes, since a
    // magnitude is never below 0.
    if (std::fabs(d.deviation) > threshold) PrintDeviationLine(out, int(i + 1), data.lines[i], d);
  }
}

void ListAllLineDeviations(std::FILE* file, const LINE_DATA& data) { ListLineDeviations(file, data, -1.0); }

void ListIntensityDeviations(std::FILE* file, const LINE_DATA& data, double threshold) {
  std::FILE* out = Out(file);
  for (std::size_t i = 0; i < data.lines.size(); ++i) {
    const LineRecord& line = data.lines[i];
    // Only intensity lines are considered, and >= means a threshold of 0 lists all of them.
    if (line.intensityFlag < 1) continue;
    LineDeviation d = Deviation(data, line);
    if (std::fabs(d.relative) >= threshold) PrintDeviationLine(out, int(i + 1), line, d);
  }
}

void ListLineAssignments(std::FILE* file, const LINE_DATA& data, EIGEN_FILE& eigen, double threshold) {
  std::FILE* out = Out(file);
  const GROUP_DATA& group = LoadedGroup();
  LoadEigenVectors(eigen, kReadBasisSets, nullptr);
  const EigenAddress* block = nullptr;
  uint32_t block_word = 0;
  for (std::size_t i = 0; i < data.lines.size(); ++i) {
    const LineRecord& line = data.lines[i];
    LineDeviation d = Deviation(data, line);
    uint32_t uw = d.upper->word;
    // A block is kept while consecutive lines share the upper level's P, J and G, so lines grouped
    // by that key need fewer loads. The remaining key entries are zero.
    if (!block || CompareLevelWordsPJG(uw, block_word) != 0) {
      if (block) LoadEigenVectors(eigen, kFreeBlock, nullptr);
      int32_t key[6] = {LevelP(uw), LevelJ(uw), LevelG(uw), 0, 0, 0};
      block = LoadEigenVectors(eigen, kFindBlock, key);
      if (!block) FatalError(10, eigen.path);
      block_word = uw;
    }
    int32_t size = block->endFunction - block->firstFunction;
    int32_t row = LevelN(uw);
    // Each block row holds `size` coefficients, and row N of the upper level must lie wholly
    // inside the loaded block.
    if (size <= 0 || std::size_t(row + 1) * size > eigen.block.size()) FatalError(10, eigen.path);
    const double* coefficients = eigen.block.data() + std::size_t(row) * size;
    int32_t k = 0;
    // Finds the coefficient of largest magnitude; on ties the first one wins because the
    // comparison is strict. For 0.1, -0.8, 0.8 the result is k=1.
    for (int32_t c = 1; c < size; ++c)
      if (std::fabs(coefficients[c]) > std::fabs(coefficients[k])) k = c;
    // A line within the threshold is skipped only after its block is found, so the upper level of
    // every line must be present in the eigen file.
    if (std::fabs(d.deviation) <= threshold) continue;
    uint32_t lw = d.lower->word;
    std::fprintf(out, "%3d  %2d %3s %3d  %2d %3s %3d ", int(i + 1), LevelJ(lw), group.ReprName(LevelG(lw)).c_str(),
                 LevelN(lw), LevelJ(uw), group.ReprName(LevelG(uw)).c_str(), LevelN(uw));
    int32_t function = block->firstFunction + k;
    // The basis function is printed only when its index falls within the lower basis.
    if (function >= 0 && function < eigen.lowerBasis.OperatorCount())
      PrintTenzorLineShort(out, eigen.lowerBasis, function);
    std::fprintf(out, "%11.5lf %c %lf %f %lf %lf %lf ", d.deviation, line.intensityFlag >= 1 ? 'I' : ' ', d.relative,
                 double(line.secondIntensity), line.position, d.upper->energy, d.lower->energy);
    std::fputc('\n', out);
  }
  // Frees the last block before the basis sets, mirroring the loading order.
  if (block) LoadEigenVectors(eigen, kFreeBlock, nullptr);
  LoadEigenVectors(eigen, kFreeBasisSets, nullptr);
}

void ListDoubles(std::FILE* file, const std::string& title, const double* values, int count) {
  std::FILE* out = Out(file);
  std::fprintf(out, "%s", title.c_str());
  for (int i = 0; i < count; ++i) {
    // A line break comes before each group of five values, so the title always ends its own line;
    // a count of 0 prints the title and one line end.
    if (i % 5 == 0) std::fputc('\n', out);
    std::fprintf(out, "%22.9le ", values[i]);
  }
  std::fputc('\n', out);
}

}  // namespace parlib
