// Combinational Differences on a small band (Td, 40 upper levels of three
// predictions each, their observed lines 0.3 cm-1 above them) whose last
// upper level has the sublevel number given: 2, as every other level, or a
// number as large as a damaged prediction line may hold. The report writes
// the histograms of the sublevel numbers that have couples, so the time and
// the report's size stay those of the band whatever the number; the run of
// number 2 is the reference.
//
//   combination_differences_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "arith/app_globals.h"
#include "arith/group_table.h"
#include "fit/combination_differences.h"
#include "platform/messages.h"
#include "project/pelk_doc.h"
#include "tests/fit/combination_differences_project.h"

namespace fs = std::filesystem;

namespace {

constexpr int kUpperLevels = 40;
constexpr int kPredictionsPerLevel = 3;

class QuietSink : public MessageSink {
 public:
  int Show(const std::string&, unsigned) override { return IDOK; }
};

// A folder of its own for the project's files, removed at the end.
class Folder {
 public:
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "combination_differences_bench.XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~Folder() {
    std::error_code error;
    if (!path_.empty()) fs::remove_all(path_, error);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// "%2d %2d %3s %3d" labels, in the predictions' own layout: the sublevel
// number stands at column 61.
std::string Prediction(double position, int lowerJ, int upperN, int sublevel) {
  return FormatString("%11.5lf %9.2le %2d %2d %3s %3d %2d %2d %3s %3d K%2d %2d V%3d %3d", position, 1e-20, 0, lowerJ,
                      "A1", 1, 1, 2, "F2", upperN, 0, 0, 0, sublevel) +
         std::string(20, ' ');
}

std::string Observed(int number, double position) {
  return FormatString("%5d  %11.5lf   %10.3le +  %8.5lf %7.3lf  ", number, position, 1e-20, 0.001, 0.05);
}

bool WriteBand(const std::string& folder, int lastSublevel) {
  std::ofstream predictions(folder + "/t.prd"), observed(folder + "/t.exp");
  int number = 0;
  for (int level = 1; level <= kUpperLevels; ++level)
    for (int k = 0; k < kPredictionsPerLevel; ++k) {
      const double position = 3000.0 + 100.0 * level + 10.0 * k;
      predictions << Prediction(position, k + 1, level, level == kUpperLevels ? lastSublevel : 2) << '\n';
      observed << Observed(++number, position + 0.3) << '\n';
    }
  return static_cast<bool>(predictions) && static_cast<bool>(observed);
}

void Search(benchmark::State& state) {
  const int sublevel = static_cast<int>(state.range(0));
  g_TablesDir = std::string(PELK_SOURCE_DIR) + "/tables/";
  FreeGroupTable(Group);
  if (LoadGroupTable(Group, g_TablesDir, "Td") != 1) return state.SkipWithError("no group table Td");
  g_pCurrentGroup = &Group;
  const auto previous = SetMessageSink(std::make_shared<QuietSink>());
  Folder folder;
  if (folder.Path().empty() || !WriteBand(folder.Path(), sublevel)) {
    SetMessageSink(previous);
    return state.SkipWithError("no folder for the band");
  }
  CPELKDoc document;
  combination_differences_test::AddTwoPolyadProject(document);
  CCombinationalDifferences search(&document, folder.Path() + "/project.plk");
  const std::string report = folder.Path() + "/CombDiff.out";
  for (auto _ : state)
    if (search.Search(report) != 1) {
      state.SkipWithError("the search failed");
      break;
    }
  std::error_code error;
  state.counters["report_bytes"] = static_cast<double>(fs::file_size(report, error));
  SetMessageSink(previous);
}

BENCHMARK(Search)->ArgName("sublevel")->Arg(2)->Arg(200000)->Arg(2000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
