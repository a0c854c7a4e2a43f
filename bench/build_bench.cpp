// Times the calculations a spectroscopist runs, on the machine it runs on:
// the default coefficient tables (Build Default J50, and J80 order 10), the
// CH3D dyad of the bundled example at J max 30 and 50, and a CH4-like
// tetrahedral project (ground state, dyad nu2/nu4, pentad at order 4, the
// transition from the ground state to the pentad) at J max 30 and 50. Every run is
// a child process, so that its peak resident memory is its own; the table
// figures are the minimum and the median of repeated runs at one thread and
// at every core.
//
// With --processes it times what a user runs instead: whole "pelk --build"
// processes (at one thread and at every core) on the CH3D dyad at J max 30
// and 50 and the CH4-like pentad at J max 50 order 4 and J max 80 order 6,
// on the tables of Build Default J80 order 10. Each run starts from the same
// prepared project (parameter files with their values), so that it
// calculates the matrix elements, eigenvectors, transition moments, levels
// and predictions; the runs of each --pelk program and thread count are
// interleaved, so that old and new programs are timed side by side.
//
//   pelk_build_bench [--repeat N] [--threads N] [--only NAME] [--jmax-scan]
//                    [--keep DIR] [--jmax J] [--work DIR]
//   pelk_build_bench --processes [--pelk PROGRAM]... [--repeat N]
//                    [--threads N] [--only NAME] [--keep DIR] [--work DIR]
//
//   --repeat N   runs of each case and thread count (default 3)
//   --threads N  the many-thread count (default: the available cores)
//   --only NAME  only the cases whose name contains NAME ("tables", "CH3D",
//                "CH4", "J80", ...)
//   --jmax-scan  adds the CH3D dyad at J max 10, 20, 30, 40 and 50 (one
//                thread), for the growth of time and memory with J max
//   --keep DIR   writes every project's files, at one thread and at N
//                threads, into DIR/<case>-t<threads>/ (no timing table);
//                with --jmax J the projects run at J max J; with --only
//                tables the tables of Build Default J25 and J80 order 10,
//                and those of J25 in exact arithmetic
//   --work DIR   working directory (default: a new one under /tmp)
//   --processes  times whole "pelk --build" processes: wall time and the
//                process's peak resident memory (with --keep DIR, the
//                files of each program's first run at each thread count
//                stay in DIR/<case>-p<program>-t<threads>/)
//   --pelk PATH  a program to time (repeatable; default: the pelk beside
//                this program)
#include <fcntl.h>
#include <omp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "arith/app_globals.h"
#include "arith/group_table.h"
#include "arith/rational_mode.h"
#include "calc/calculation_progress.h"
#include "operators/parameter_file.h"
#include "operators/set_up_vibrational_pattern.h"
#include "operators/table_commands.h"
#include "platform/heap_reuse.h"
#include "platform/messages.h"
#include "project/pelk_doc.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Errors go to standard error; information and questions are silent (the
// first button answers).
class QuietSink : public MessageSink {
 public:
  int Show(const std::string& text, unsigned type) override {
    if ((type & 0xF0) == MB_ICONHAND) std::fprintf(stderr, "  message: %s\n", text.c_str());
    return DefaultAnswer(type);
  }
};

struct StepTime {
  std::string step;
  double seconds = 0.0;
};

struct RunResult {
  bool ok = false;
  std::vector<StepTime> steps;
  double peakMegabytes = 0.0;
};

// Runs `body` in a child process in `directory`; the steps it times come
// back through a pipe, its peak resident memory from the kernel.
RunResult RunInChild(const fs::path& directory, int threads, const std::function<bool(std::vector<StepTime>&)>& body) {
  RunResult result;
  int channel[2];
  if (pipe(channel) != 0) return result;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    close(channel[0]);
    // What the steps print goes nowhere; the timings go through the pipe.
    if (!std::freopen("/dev/null", "w", stdout)) _exit(1);
    fs::create_directories(directory);
    fs::current_path(directory);
    SetMessageSink(std::make_shared<QuietSink>());
    KeepFreedMemoryForReuse();  // as pelk does at its start
    InitStartupPaths();
    ResetProcessGroupTable();
    omp_set_num_threads(threads);
    std::vector<StepTime> steps;
    const bool ok = body(steps);
    std::string text;
    for (const StepTime& s : steps) text += s.step + '\t' + std::to_string(s.seconds) + '\n';
    text += ok ? "ok\n" : "failed\n";
    const char* p = text.data();
    for (size_t left = text.size(); left > 0;) {
      const ssize_t n = write(channel[1], p, left);
      if (n <= 0) break;
      p += n, left -= static_cast<size_t>(n);
    }
    close(channel[1]);
    std::fflush(nullptr);
    _exit(ok ? 0 : 1);
  }
  close(channel[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(channel[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  result.peakMegabytes = usage.ru_maxrss / 1024.0;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = text.substr(start, end - start);
    const size_t tab = line.find('\t');
    if (tab != std::string::npos)
      result.steps.push_back({line.substr(0, tab), std::atof(line.c_str() + tab + 1)});
    else
      result.ok = line == "ok";
  }
  result.ok = result.ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

// The tables directory of a run: every entry of the committed tables, with
// the built coefficient tables of `built` (when given) over them.
void LinkTables(const fs::path& run, const fs::path& committed, const fs::path& built) {
  const fs::path tables = run / "tables";
  fs::create_directories(tables);
  for (const fs::path& source : {committed, built}) {
    if (source.empty() || !fs::exists(source)) continue;
    for (const auto& entry : fs::directory_iterator(source)) {
      const fs::path link = tables / entry.path().filename();
      std::error_code ignored;
      fs::remove(link, ignored);
      fs::create_symlink(fs::absolute(entry.path()), link);
    }
  }
}

// Every operator of a parameter file fixed (freedom 1) at the value that
// `value` gives its index and its rotational degree.
bool SetParameterValues(const std::string& path, int width, const std::function<double(int, int)>& value) {
  COperatorSet set;
  set.withValues = 1;
  if (!ReadParameterFile(set, path)) return false;
  set.path = path;
  for (int i = 0; i < set.nTensors; ++i) {
    set.pFreedom[static_cast<size_t>(i)] = 1;
    set.pValues[static_cast<size_t>(i)] = value(i, set.pTensors[static_cast<size_t>(i)].J());
  }
  return WriteParameterFile(set, width) == 1;
}

// Splits the matrix-element step by the file each build writes.
class StepSplitter : public CalculationProgress {
 public:
  explicit StepSplitter(std::vector<StepTime>& steps) : steps_(steps) {}
  void ShowFile(const std::string& path) override {
    Close();
    current_ = path;
    start_ = Clock::now();
  }
  void Close() {
    if (current_.empty()) return;
    const bool transition = transitionFiles_.count(fs::path(current_).filename().string()) != 0;
    Add(transition ? "transition matrix elements" : "Hamiltonian matrix elements", Seconds(start_, Clock::now()));
    current_.clear();
  }
  void Add(const std::string& step, double seconds) {
    for (StepTime& s : steps_)
      if (s.step == step) {
        s.seconds += seconds;
        return;
      }
    steps_.push_back({step, seconds});
  }
  std::map<std::string, int> transitionFiles_;

 private:
  std::vector<StepTime>& steps_;
  std::string current_;
  Clock::time_point start_;
};

// What a project run does: the steps of Build timed here, or only the
// parameter step and the values (for "pelk --build" processes to time).
enum class ProjectRun { kTimedSteps, kPrepare };

// The steps of Calculus > Build on a saved project, each timed;
// `setValues` gives the parameter files their values after the parameter
// step, as a user would. With ProjectRun::kPrepare the project is saved
// after the values.
bool TimedBuild(CPELKDoc& doc, std::vector<StepTime>& steps, const std::function<bool(CPELKDoc&)>& setValues,
                ProjectRun mode = ProjectRun::kTimedSteps) {
  auto timed = [&steps](const char* name, const std::function<int()>& step) {
    const auto start = Clock::now();
    const int ok = step();
    steps.push_back({name, Seconds(start, Clock::now())});
    if (!ok) std::fprintf(stderr, "  step '%s' failed\n", name);
    return ok != 0;
  };
  if (!timed("parameters", [&] { return doc.BuildParameters(0); })) return false;
  if (!setValues(doc)) return false;
  if (mode == ProjectRun::kPrepare) return doc.OnSaveDocument(doc.m_strProjectPath) != 0;
  StepSplitter splitter(steps);
  for (const auto& t : doc.m_transitions) splitter.transitionFiles_[fs::path(t->m_strMteFile).filename().string()] = 1;
  const int built = doc.BuildMatrixElements(0, &splitter);
  splitter.Close();
  if (!built) {
    std::fprintf(stderr, "  matrix-element step failed\n");
    return false;
  }
  // Eigenvectors of the polyads first, then the transition moments alone.
  auto transitions = std::move(doc.m_transitions);
  doc.m_transitions.clear();
  const bool vectors = timed("eigenvectors", [&] { return doc.BuildEigenVectors(0); });
  doc.m_transitions = std::move(transitions);
  if (!vectors) return false;
  if (!timed("transition moments", [&] { return doc.BuildEigenVectors(0); })) return false;
  if (!timed("levels", [&] { return doc.WriteEnergyLevels(0); })) return false;
  if (!timed("predictions", [&] { return doc.WritePredictions(0); })) return false;
  return doc.OnSaveDocument(doc.m_strProjectPath) != 0;
}

std::string SourceDir() { return PELK_SOURCE_DIR; }

// The CH3D example with every polyad at J max `jMax`.
bool RunCh3d(int jMax, int threads, std::vector<StepTime>& steps, ProjectRun mode = ProjectRun::kTimedSteps) {
  const fs::path project = fs::current_path() / "ch3d.plk";
  // The project with the observed lines its transition uses.
  for (const char* name : {"ch3d.plk", "Ground_Dyad.exp"})
    fs::copy_file(fs::path(SourceDir()) / "examples" / name, fs::current_path() / name,
                  fs::copy_options::overwrite_existing);
  CPELKDoc doc;
  if (!doc.OnOpenDocument(project.string())) return false;
  doc.MakeCurrent();
  for (auto& p : doc.m_polyads) p->m_nJMax = jMax;
  doc.m_nOmpKernels = threads;
  if (!doc.OnSaveDocument(project.string())) return false;
  return TimedBuild(
      doc, steps,
      [](CPELKDoc& d) {
        // The values of the example: rotational constants of the ground state,
        // band centres of nu3 and nu6, two dipole-moment parameters.
        const std::map<int, double> hamiltonian{{0, 3.28}, {1, 0.66}, {13, 1300.0}, {19, 1161.0}};
        const int width = d.m_nOperatorFieldLength;
        return SetParameterValues("Dyad.par", width,
                                  [&](int i, int) { return hamiltonian.count(i) ? hamiltonian.at(i) : 0.0; }) &&
               SetParameterValues("Ground_Dyad.par", width, [](int i, int) {
                 return i == 0 ? 0.1 : i == 1 ? 0.05 : 0.0;
               });
      },
      mode);
}

CPolyad* AddPolyad(CPELKDoc& doc, int number, const char* name, const char* parameters, int order, int jMax) {
  CPolyad* p = doc.AddPolyad();
  const std::string stem = name;
  p->m_nNumber = number;
  p->m_nOrder = order;
  p->m_nJMax = jMax;
  p->m_strName = stem;
  p->m_strFunFile = stem + ".fun";
  p->m_strParFile = parameters;
  p->m_strMteFile = stem + ".mte";
  p->m_strEgnFile = stem + ".egn";
  p->m_strElvFile = stem + ".elv";
  return p;
}

// A CH4-like tetrahedral project: modes A1, E, F2, F2 near 2917, 1534, 3019
// and 1306 cm-1; the ground state, the dyad (nu2, nu4) and the pentad (nu1,
// nu3, 2nu2, nu2+nu4, 2nu4) at Hamiltonian order `order` (4 by default)
// sharing one parameter file, and the transition from the ground state to
// the pentad.
bool RunCh4(int jMax, int threads, std::vector<StepTime>& steps, ProjectRun mode = ProjectRun::kTimedSteps,
            int order = 4) {
  const fs::path project = fs::current_path() / "ch4.plk";
  CPELKDoc doc;
  doc.OnNewDocument();
  if (SetUpVibrationalPattern(doc.m_groupTable, doc.m_pattern, doc.m_nNuclearWeights, 0.0, 3200.0, 300.0, "Td",
                              "2917|1534|3019|1306", "1|3|5|5", "5|5|2|3|3") != 1)
    return false;
  doc.MakeCurrent();
  AddPolyad(doc, 0, "Ground", "Pentad.par", order, jMax);
  AddPolyad(doc, 1, "Dyad", "Pentad.par", order, jMax);
  AddPolyad(doc, 2, "Pentad", "Pentad.par", order, jMax);
  CTransition* t = doc.AddTransition();
  t->m_nLower = 0;
  t->m_nUpper = 2;
  t->m_nDipoleOrder = 1;
  t->m_strName = "Ground_Pentad";
  t->m_strParFile = "Ground_Pentad.par";
  t->m_strMteFile = "Ground_Pentad.mte";
  t->m_strTirFile = "Ground_Pentad.tir";
  t->m_strPrdFile = "Ground_Pentad.prd";
  doc.m_nOmpKernels = threads;
  if (!doc.OnSaveDocument(project.string())) return false;
  return TimedBuild(
      doc, steps,
      [](CPELKDoc& d) {
        // A rotational constant, and small deterministic values elsewhere so
        // that every block is a full matrix; they fall with the rotational
        // degree, as a molecule's constants do, so that the energies stay
        // within the columns of the listings up to J 50.
        const int width = d.m_nOperatorFieldLength;
        return SetParameterValues("Pentad.par", width,
                                  [](int i, int degree) {
                                    return i == 0 ? 5.24 : 1e-3 * ((i * 7919) % 97 + 1) * std::pow(1e-4, degree / 2);
                                  }) &&
               SetParameterValues("Ground_Pentad.par", width, [](int i, int) { return 0.05 / (i + 1); });
      },
      mode);
}

struct Case {
  std::string name;
  bool tables = false;  // a table build (threads from OpenMP) or a project
  std::function<bool(int threads, std::vector<StepTime>&)> run;
  bool manyThreads = true;  // also run at the many-thread count
};

// Times each table file of a Build Default by the file it announces.
class TableSplitter : public CalculationProgress {
 public:
  explicit TableSplitter(std::vector<StepTime>& steps) : steps_(steps) {}
  void ShowFile(const std::string& path) override {
    Close();
    current_ = fs::path(path).filename().string();
    start_ = Clock::now();
  }
  void Close() {
    if (!current_.empty()) steps_.push_back({"  " + current_, Seconds(start_, Clock::now())});
    current_.clear();
  }

 private:
  std::vector<StepTime>& steps_;
  std::string current_;
  Clock::time_point start_;
};

// The whole Build Default as `step`, then each of its tables.
bool BuildTables(int command, std::vector<StepTime>& steps, const char* step) {
  std::vector<StepTime> tables;
  TableSplitter splitter(tables);
  const auto start = Clock::now();
  int ok = 0;
  {
    ScopedCalculationProgress installed(&splitter);
    ok = OnBuildDefault(command);
    splitter.Close();
  }
  steps.push_back({step, Seconds(start, Clock::now())});
  steps.insert(steps.end(), tables.begin(), tables.end());
  return ok != 0;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0.0 : n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double Minimum(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

struct Samples {
  std::vector<std::string> order;
  std::map<std::string, std::vector<double>> seconds;
  std::vector<double> peak;
  void Add(const RunResult& r) {
    double total = 0.0;
    for (const StepTime& s : r.steps) {
      if (!seconds.count(s.step)) order.push_back(s.step);
      seconds[s.step].push_back(s.seconds);
      if (s.step.rfind("  ", 0) != 0) total += s.seconds;  // indented: a part of the step above
    }
    if (!seconds.count("total")) order.push_back("total");
    seconds["total"].push_back(total);
    peak.push_back(r.peakMegabytes);
  }
};

void PrintCase(const std::string& name, const Samples& one, const Samples& many, int threads, bool withMany) {
  std::printf("\n%s\n", name.c_str());
  std::printf("  %-28s %17s", "step", "1 thread min/med");
  if (withMany) std::printf(" %17s %8s", (std::to_string(threads) + " threads min/med").c_str(), "speed-up");
  std::printf("\n");
  for (const std::string& step : one.order) {
    const auto& a = one.seconds.at(step);
    std::printf("  %-28s %8.3f %8.3f", step.c_str(), Minimum(a), Median(a));
    if (withMany && many.seconds.count(step)) {
      const auto& b = many.seconds.at(step);
      const double speedUp = Minimum(b) > 0.0 ? Minimum(a) / Minimum(b) : 0.0;
      std::printf(" %8.3f %8.3f %7.2fx", Minimum(b), Median(b), speedUp);
    }
    std::printf("\n");
  }
  std::printf("  %-28s %8.1f %8.1f", "peak resident memory (MB)", Minimum(one.peak), Median(one.peak));
  if (withMany) std::printf(" %8.1f %8.1f", Minimum(many.peak), Median(many.peak));
  std::printf("\n");
  std::fflush(stdout);
}

// Whole "pelk --build" processes.

struct ProcessRun {
  bool ok = false;
  double seconds = 0.0;
  double peakMegabytes = 0.0;
};

// Copies the regular files of `from` into `to` with their modification
// times, by which the project knows its files as up to date.
bool CopyProjectFiles(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::create_directories(to, error);
  for (const auto& entry : fs::directory_iterator(from)) {
    if (!entry.is_regular_file()) continue;
    const fs::path target = to / entry.path().filename();
    if (!fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing, error)) return false;
    fs::last_write_time(target, fs::last_write_time(entry.path()), error);
    if (error) return false;
  }
  return true;
}

// Runs "program --build --threads N project" in `directory` (its output in
// build.log there), timed from the fork to the end of the process.
ProcessRun RunPelkBuild(const fs::path& program, const fs::path& directory, const std::string& project, int threads) {
  ProcessRun result;
  const std::string count = std::to_string(threads);
  std::fflush(nullptr);
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    if (chdir(directory.c_str()) != 0) _exit(127);
    const int log = open("build.log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int none = open("/dev/null", O_RDONLY);
    if (log < 0 || none < 0 || dup2(none, 0) < 0 || dup2(log, 1) < 0 || dup2(log, 2) < 0) _exit(127);
    execl(program.c_str(), program.c_str(), "--build", "--threads", count.c_str(), project.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return result;
  result.seconds = Seconds(start, Clock::now());
  result.peakMegabytes = usage.ru_maxrss / 1024.0;
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

struct ProcessCase {
  std::string name;
  std::string project;  // the project file's name
  std::function<bool(int threads, std::vector<StepTime>&)> prepare;
};

struct ProcessOptions {
  std::vector<fs::path> programs;
  int repeat = 3;
  int threads = 1;
  std::string only;
  fs::path keep;
};

// Times "pelk --build" of each case with each program at one thread and at
// `threads`, the runs interleaved (run r of every program and count before
// run r + 1 of any).
int TimeProcesses(const ProcessOptions& options, const fs::path& work, const fs::path& committed) {
  const std::vector<ProcessCase> cases = {
      {"CH3D dyad J30", "ch3d.plk",
       [](int t, std::vector<StepTime>& s) { return RunCh3d(30, t, s, ProjectRun::kPrepare); }},
      {"CH3D dyad J50", "ch3d.plk",
       [](int t, std::vector<StepTime>& s) { return RunCh3d(50, t, s, ProjectRun::kPrepare); }},
      {"CH4 pentad J50 order 4", "ch4.plk",
       [](int t, std::vector<StepTime>& s) { return RunCh4(50, t, s, ProjectRun::kPrepare, 4); }},
      {"CH4 pentad J80 order 6", "ch4.plk",
       [](int t, std::vector<StepTime>& s) { return RunCh4(80, t, s, ProjectRun::kPrepare, 6); }},
  };
  const fs::path tables = work / "tables-J80K10";
  if (!fs::exists(tables / "K_Td.tbl")) {
    std::printf("Building the tables of Build Default J80 order 10 in %s\n", tables.c_str());
    std::fflush(stdout);
    const fs::path run = work / "prepare";
    fs::remove_all(run);
    LinkTables(run, committed, {});
    const RunResult r = RunInChild(run, options.threads, [](std::vector<StepTime>& steps) {
      return BuildTables(ID_BUILD_DEFAULT_J80K10, steps, "tables");
    });
    if (!r.ok) {
      std::fprintf(stderr, "The tables could not be built\n");
      return 1;
    }
    fs::create_directories(tables);
    for (const auto& entry : fs::directory_iterator(run / "tables"))
      if (entry.is_regular_file() && !entry.is_symlink())
        fs::copy_file(entry.path(), tables / entry.path().filename(), fs::copy_options::overwrite_existing);
    fs::remove_all(run);
  }
  std::printf("pelk_build_bench --processes: \"pelk --build\" at 1 and %d threads, %d runs each, in %s\n",
              options.threads, options.repeat, work.c_str());
  for (size_t p = 0; p < options.programs.size(); ++p)
    std::printf("  program %zu: %s\n", p + 1, options.programs[p].c_str());
  const std::vector<int> counts = options.threads > 1 ? std::vector<int>{1, options.threads} : std::vector<int>{1};
  int failures = 0;
  for (const ProcessCase& c : cases) {
    if (!options.only.empty() && c.name.find(options.only) == std::string::npos) continue;
    std::string stem = c.name;
    std::replace(stem.begin(), stem.end(), ' ', '-');
    const fs::path prepared = work / ("prepared-" + stem);
    fs::remove_all(prepared);
    LinkTables(prepared, committed, tables);
    if (!RunInChild(prepared, options.threads, [&c, &options](std::vector<StepTime>& s) {
           return c.prepare(options.threads, s);
         }).ok) {
      std::fprintf(stderr, "%s could not be prepared\n", c.name.c_str());
      ++failures;
      continue;
    }
    // seconds[program][count index], peak likewise
    std::vector<std::vector<std::vector<double>>> seconds(options.programs.size(),
                                                          std::vector<std::vector<double>>(counts.size()));
    auto peaks = seconds;
    bool failed = false;
    for (int r = 0; r < options.repeat && !failed; ++r)
      for (size_t p = 0; p < options.programs.size() && !failed; ++p)
        for (size_t k = 0; k < counts.size() && !failed; ++k) {
          const fs::path run = r == 0 && !options.keep.empty()
                                   ? fs::absolute(options.keep) /
                                         (stem + "-p" + std::to_string(p + 1) + "-t" + std::to_string(counts[k]))
                                   : work / "run";
          fs::remove_all(run);
          LinkTables(run, committed, tables);
          if (!CopyProjectFiles(prepared, run)) {
            failed = true;
            break;
          }
          const ProcessRun result = RunPelkBuild(options.programs[p], run, c.project, counts[k]);
          if (!result.ok) {
            std::fprintf(stderr, "%s: %s at %d threads failed (see %s)\n", c.name.c_str(), options.programs[p].c_str(),
                         counts[k], (run / "build.log").c_str());
            failed = true;
            break;
          }
          seconds[p][k].push_back(result.seconds);
          peaks[p][k].push_back(result.peakMegabytes);
        }
    if (failed) {
      ++failures;
      continue;
    }
    std::printf("\n%s: pelk --build, seconds min/med, peak resident memory (MB) min/med\n", c.name.c_str());
    std::printf("  %-8s %17s", "program", "1 thread");
    if (counts.size() > 1)
      std::printf(" %17s %8s %13s %13s", (std::to_string(options.threads) + " threads").c_str(), "speed-up",
                  "MB 1 thread", ("MB " + std::to_string(options.threads) + " threads").c_str());
    else
      std::printf(" %13s", "MB 1 thread");
    std::printf("\n");
    for (size_t p = 0; p < options.programs.size(); ++p) {
      std::printf("  %-8zu %8.3f %8.3f", p + 1, Minimum(seconds[p][0]), Median(seconds[p][0]));
      if (counts.size() > 1) {
        const double speedUp = Minimum(seconds[p][1]) > 0.0 ? Minimum(seconds[p][0]) / Minimum(seconds[p][1]) : 0.0;
        std::printf(" %8.3f %8.3f %7.2fx", Minimum(seconds[p][1]), Median(seconds[p][1]), speedUp);
      }
      for (size_t k = 0; k < counts.size(); ++k) std::printf(" %6.0f %6.0f", Minimum(peaks[p][k]), Median(peaks[p][k]));
      std::printf("\n");
    }
    std::fflush(stdout);
    fs::remove_all(prepared);
  }
  fs::remove_all(work / "run");
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 3;
  int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::string only, keep;
  int keepJMax = 6;
  bool scan = false, processes = false;
  std::vector<fs::path> programs;
  fs::path work;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--repeat")
      repeat = std::max(1, std::atoi(value().c_str()));
    else if (a == "--threads")
      threads = std::max(1, std::atoi(value().c_str()));
    else if (a == "--only")
      only = value();
    else if (a == "--keep")
      keep = value();
    else if (a == "--jmax")
      keepJMax = std::max(0, std::atoi(value().c_str()));
    else if (a == "--jmax-scan")
      scan = true;
    else if (a == "--work")
      work = value();
    else if (a == "--processes")
      processes = true;
    else if (a == "--pelk")
      programs.push_back(fs::absolute(value()));
    else {
      std::fprintf(stderr,
                   "usage: %s [--repeat N] [--threads N] [--only NAME] [--jmax-scan] [--keep DIR] "
                   "[--jmax J] [--work DIR]\n"
                   "       %s --processes [--pelk PROGRAM]... [--repeat N] [--threads N] [--only NAME] "
                   "[--keep DIR] [--work DIR]\n",
                   argv[0], argv[0]);
      return 2;
    }
  }
  if (work.empty()) {
    char pattern[] = "/tmp/pelk-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    work = pattern;
  }
  work = fs::absolute(work);
  const fs::path committed = fs::path(SourceDir()) / "tables";
  if (processes) {
    if (programs.empty()) {
      std::error_code error;
      programs.push_back(fs::read_symlink("/proc/self/exe", error).parent_path() / "pelk");
    }
    for (const fs::path& program : programs)
      if (access(program.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "%s: no such program\n", program.c_str());
        return 2;
      }
    return TimeProcesses({programs, repeat, threads, only, keep}, work, committed);
  }

  std::vector<Case> cases;
  if (!keep.empty() && only.find("tables") != std::string::npos) {
    // The built tables, kept for a comparison (--keep DIR --only tables).
    cases.push_back({"tables J25 order 8", true, [](int, std::vector<StepTime>& s) {
                       return BuildTables(ID_BUILD_DEFAULT_J25, s, "tables J25 order 8");
                     }});
    cases.push_back({"tables J80 order 10", true, [](int, std::vector<StepTime>& s) {
                       return BuildTables(ID_BUILD_DEFAULT_J80K10, s, "tables J80 order 10");
                     }});
    cases.push_back({"exact tables J25 order 8", true, [](int, std::vector<StepTime>& s) {
                       g_bRationalMode = 1;
                       return BuildTables(ID_BUILD_DEFAULT_J25, s, "exact tables J25 order 8");
                     }});
  } else if (!keep.empty()) {
    cases.push_back({"CH3D dyad J" + std::to_string(keepJMax), false,
                     [keepJMax](int t, std::vector<StepTime>& s) { return RunCh3d(keepJMax, t, s); }});
    cases.push_back({"CH4 pentad J" + std::to_string(keepJMax), false,
                     [keepJMax](int t, std::vector<StepTime>& s) { return RunCh4(keepJMax, t, s); }});
  } else {
    cases.push_back({"tables J50 order 8", true, [](int, std::vector<StepTime>& s) {
                       return BuildTables(ID_BUILD_DEFAULT_J50, s, "tables J50 order 8");
                     }});
    cases.push_back({"tables J80 order 10", true, [](int, std::vector<StepTime>& s) {
                       return BuildTables(ID_BUILD_DEFAULT_J80K10, s, "tables J80 order 10");
                     }});
    for (int j : {30, 50})
      cases.push_back({"CH3D dyad J" + std::to_string(j), false,
                       [j](int t, std::vector<StepTime>& s) { return RunCh3d(j, t, s); }});
    for (int j : {30, 50})
      cases.push_back({"CH4 pentad J" + std::to_string(j), false,
                       [j](int t, std::vector<StepTime>& s) { return RunCh4(j, t, s); }});
    if (scan)
      for (int j : {10, 20, 30, 40, 50})
        cases.push_back({"CH3D dyad scan J" + std::to_string(j), false,
                         [j](int t, std::vector<StepTime>& s) { return RunCh3d(j, t, s); }, false});
  }

  bool needsProjectTables = false;
  for (const Case& c : cases)
    if (!c.tables && (only.empty() || c.name.find(only) != std::string::npos)) needsProjectTables = true;
  // The coefficient tables of the projects: Build Default J50, or J25 for
  // the small projects of --keep.
  const bool small = !keep.empty() && keepJMax <= 20;
  const fs::path projectTables = work / (small ? "tables-J25" : "tables-J50");
  if (needsProjectTables && !fs::exists(projectTables / "K_Td.tbl")) {
    std::printf("Building the project tables in %s\n", projectTables.c_str());
    std::fflush(stdout);
    const fs::path run = work / "prepare";
    fs::remove_all(run);
    LinkTables(run, committed, {});
    const RunResult r = RunInChild(run, threads, [small](std::vector<StepTime>& steps) {
      return BuildTables(small ? ID_BUILD_DEFAULT_J25 : ID_BUILD_DEFAULT_J50, steps, "tables");
    });
    if (!r.ok) {
      std::fprintf(stderr, "The project tables could not be built\n");
      return 1;
    }
    fs::create_directories(projectTables);
    for (const char* name :
         {"G6_C3v.tbl", "Y_C3v.tbl", "X_C3v.tbl", "K_C3v.tbl", "G6_Td.tbl", "Y_Td.tbl", "X_Td.tbl", "K_Td.tbl"})
      fs::copy_file(run / "tables" / name, projectTables / name, fs::copy_options::overwrite_existing);
    fs::remove_all(run);
  }

  std::printf("pelk_build_bench: %d threads at most, %d runs each, working in %s\n", threads, repeat, work.c_str());
  int failures = 0;
  for (const Case& c : cases) {
    if (!only.empty() && c.name.find(only) == std::string::npos) continue;
    Samples one, many;
    const std::vector<int> counts = c.manyThreads && threads > 1 ? std::vector<int>{1, threads} : std::vector<int>{1};
    for (int count : counts) {
      for (int r = 0; r < (keep.empty() ? repeat : 1); ++r) {
        std::string stem = c.name;
        std::replace(stem.begin(), stem.end(), ' ', '-');
        const fs::path run = keep.empty() ? work / "run" : fs::absolute(keep) / (stem + "-t" + std::to_string(count));
        fs::remove_all(run);
        LinkTables(run, committed, c.tables ? fs::path() : projectTables);
        const RunResult result =
            RunInChild(run, count, [&c, count](std::vector<StepTime>& steps) { return c.run(count, steps); });
        if (!result.ok) {
          std::fprintf(stderr, "%s at %d threads failed\n", c.name.c_str(), count);
          ++failures;
          break;
        }
        (count == 1 ? one : many).Add(result);
      }
    }
    if (keep.empty())
      PrintCase(c.name, one, many, threads, counts.size() > 1);
    else
      std::printf("%s: files kept in %s\n", c.name.c_str(), keep.c_str());
  }
  if (keep.empty()) fs::remove_all(work / "run");
  return failures == 0 ? 0 : 1;
}
