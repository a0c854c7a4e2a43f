/*
 * Implements Fit > Statistics. OnFitStatistics reads the statistics file and asks for a report
 * path; that path and its ".1" companion pass the output guard. It then locks the project and
 * checks, through StatisticsMismatch, that current.par holds the fitted values before anything is
 * written. ParameterErrors writes the report and fills an N-by-N row-major covariance matrix,
 * indexed by position in the statistics' parameter list. WriteDiagonalVariances and
 * FixUndeterminedParameters both read that matrix.
 */
#include "ui/fit_statistics.h"

#include <QDateTime>
#include <QDialog>
#include <QFileInfo>
#include <cmath>
#include <filesystem>

#include "arith/group_table.h"
#include "calc/matr_elm_file.h"
#include "fit/parameter_errors.h"
#include "operators/operator_set.h"
#include "operators/parameter_file.h"
#include "platform/archive.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/project_lock.h"
#include "project/pelk_doc.h"
#include "ui/file_dialogs.h"
#include "ui/pelk_view.h"
#include "ui/threshold_dialog.h"

namespace {

// Polyads numbered above this are skipped, so the table covers polyads 0 to 4.
constexpr int kHighestListedPolyad = 4;

// Returns the position of operatorIndex in the fitted-parameter list, which is also its row and
// column in the covariance matrix, or -1 when that operator was not fitted. It is a linear search,
// run once for every diagonal record.
int FindNumber(const std::vector<std::int32_t>& numbers, int operatorIndex) {
  for (size_t j = 0; j < numbers.size(); ++j)
    if (numbers[j] == operatorIndex) return static_cast<int>(j);
  return -1;
}

}  // namespace

bool WriteDiagonalVariances(const CPELKDoc& doc, const std::string& projectPath, const std::string& outputPath,
                            const std::vector<std::int32_t>& numbers, const std::vector<double>& covariance) {
  const size_t N = numbers.size();
  const int irreps = doc.m_groupTable.NumberRepr;
  std::string text;
  for (const auto& polyad : doc.m_polyads) {
    if (polyad->m_nNumber > kHighestListedPolyad) continue;
    std::string path;
    if (!CheckProjectDirectory(projectPath, polyad->m_strMteFile, IDS_OTHER_DIRECTORY, path)) return false;
    CMatrElmFile file;
    file.m_strFileName = path;
    if (file.OpenMatrElmFile() != 1) return false;
    if (file.LoadMatrElmParameters() != 1) {
      file.CloseMatrElmFile();
      return false;
    }
    std::vector<MatrElmRecord> body;
    // Each block is keyed by polyad, J and irrep, with irreps counted from 1 to the group table's
    // count. A missing block or a failed load ends the whole table, and the file is closed first.
    for (int J = 0; J <= polyad->m_nJMax; ++J) {
      for (int C = 1; C <= irreps; ++C) {
        const BlockKey key{polyad->m_nNumber, J, C, 0, 0, 0};
        const MatrElmBlockAddress* block = file.FindBlock(key);
        if (block == nullptr || file.LoadMatrElm(key, &body) == nullptr) {
          if (block == nullptr) ReportError(11, path);  // "Matrix Element %s\n"
          file.CloseMatrElmFile();
          return false;
        }
        // Each diagonal element is a linear combination of fitted operators, so its variance is
        // the sum over pairs p, q on element (m,m) of cov(p,q) times their two coefficients.
        // Example: coefficients 2 and 3 on the operators at positions 0 and 1 give 4·C00 + 6·C01 +
        // 6·C10 + 9·C11.
        const int n = block->Functions();
        std::vector<double> variance(static_cast<size_t>(std::max(n, 0)), 0.0);
        for (const MatrElmRecord& p : body) {
          // Off-diagonal records, and rows at or beyond the block's function count, add nothing.
          if (p.row != p.column || p.row >= n) continue;
          const int j = FindNumber(numbers, p.operatorIndex);
          if (j < 0) continue;
          for (const MatrElmRecord& q : body) {
            if (q.row != q.column || q.row != p.row) continue;
            const int i = FindNumber(numbers, q.operatorIndex);
            if (i < 0) continue;
            variance[p.row] += covariance[static_cast<size_t>(j) * N + static_cast<size_t>(i)] * p.value * q.value;
          }
        }
        for (int m = 0; m < n; ++m)
          text += FormatString("%2d %3d %2d %4d %15.5le %15.5le\n", polyad->m_nNumber, J, C, m, variance[m],
                               std::sqrt(variance[m]));
      }
    }
    file.CloseMatrElmFile();
  }
  // The text of every polyad is gathered first and written in one call, so a stop partway through
  // writes no file.
  if (!WriteFileAtomically(outputPath, text)) {
    ReportError(7, outputPath);  // "Can't open file %s\n"
    return false;
  }
  return true;
}

std::string StatisticsMismatch(const FitStatistics& s, const COperatorSet& current) {
  // A parameter file keeps eleven significant digits.
  constexpr double kKeptDigits = 1e-9;
  std::vector<std::string> differences;
  const std::size_t N = static_cast<std::size_t>(std::max(s.N, 0));
  // The loop stops at the shortest of N, values and numbers, so indexes stay within all three.
  for (std::size_t k = 0; k < N && k < s.values.size() && k < s.numbers.size(); ++k) {
    const std::int32_t number = s.numbers[k];
    const double value = s.values[k];
    if (number < 0 || number >= current.nTensors || static_cast<std::size_t>(number) >= current.pValues.size()) {
      // Parameter numbers are held from 0 but reported from 1. A number outside current's
      // operators counts as a difference in itself.
      differences.push_back(FormatString("parameter %lld is not in current.par, which has %d",
                                         static_cast<long long>(number) + 1, current.nTensors));
      continue;
    }
    const double held = current.pValues[static_cast<std::size_t>(number)];
    // Values agree when they differ by at most 1e-9 of the larger magnitude: 1.2345678901 and
    // 1.2345678902 differ by 1e-10, below about 1.23e-9, so they agree. The negated <= makes a NaN
    // on either side a difference.
    if (!(std::fabs(value - held) <= kKeptDigits * std::max(std::fabs(value), std::fabs(held))))
      differences.push_back(
          FormatString("parameter %d is %.10g in the statistics and %.10g in current.par", number + 1, value, held));
  }
  if (differences.empty()) return std::string();
  std::string text;
  constexpr std::size_t kNamed = 5;
  // At most five differences are named, joined by "; ". With eight of them, the text ends "; and 3
  // more".
  for (std::size_t i = 0; i < differences.size() && i < kNamed; ++i) text += (i == 0 ? "" : "; ") + differences[i];
  if (differences.size() > kNamed) text += FormatString("; and %d more", static_cast<int>(differences.size() - kNamed));
  return text;
}

int FixUndeterminedParameters(COperatorSet& set, const FitStatistics& s, const std::vector<double>& covariance,
                              double threshold, const std::string& statisticsPath) {
  const size_t N = static_cast<size_t>(s.N);
  // The work is done on a copy of the freedoms, so a stop partway through leaves set unchanged.
  // The copy replaces them only after every parameter has passed.
  std::vector<std::int32_t> freedom = set.pFreedom;
  int count = 0;
  for (size_t k = 0; k < N; ++k) {
    const double error = std::sqrt(covariance[k * N + k]);
    // A parameter is undetermined when |value| < threshold × its standard error, the root of its
    // covariance diagonal. With error 1 and threshold 1, a value of 0.5 is chosen and a value of 2
    // is not. The negated test also passes over a NaN error.
    if (!(std::fabs(s.values[k]) < error * threshold)) continue;
    const std::int32_t number = s.numbers[k];
    // Only a parameter whose freedom is 2 may be changed. Any other freedom, or a number outside
    // the set, stops with -1.
    if (number < 0 || number >= static_cast<std::int32_t>(freedom.size()) ||
        freedom[static_cast<size_t>(number)] != 2) {
      ReportError(36, statisticsPath);  // "Wrong number parameters in Statistic file '%s'"
      return -1;
    }
    freedom[static_cast<size_t>(number)] = 5;
    ++count;
  }
  set.pFreedom = std::move(freedom);
  return count;
}

void CPELKView::OnFitStatistics() {
  CPELKDoc& doc = document_;
  std::string projectPath;
  if (!doc.PrepareProjectForCommand(projectPath)) return;
  std::string statisticsPath;
  if (!CheckProjectDirectory(projectPath, kFitStatisticsFileName, IDS_OTHER_DIRECTORY, statisticsPath)) return;
  FitStatistics statistics;
  // A failed read is told apart by whether the file exists, so the message says either to run a
  // fit or to run it again.
  if (!ReadFitStatistics(statisticsPath, statistics)) {
    std::error_code error;
    if (!std::filesystem::exists(statisticsPath, error))
      ShowText("No fit has written its statistics yet: the fit statistics file '" + statisticsPath +
                   "' does not exist. It is written by Fit > Positions with the task Simple Fit or Advanced Fit (Add) "
                   "and by Fit > Intensities with Simple Fit or Advanced Fit (Del); the other tasks do not write it, "
                   "and remove the one of an earlier fit when they end, as does a fit that stops before it writes "
                   "its own. Run one of these fits first.",
               MB_OK | MB_ICONHAND);
    else
      ShowText("The fit statistics file '" + statisticsPath +
                   "' cannot be read (it is damaged or from another program). Run the fit again to write it anew.",
               MB_OK | MB_ICONHAND);
    return;
  }
  std::string defaultReport;
  if (!CheckProjectDirectory(projectPath, "fiterror.out", IDS_OTHER_DIRECTORY, defaultReport)) return;
  FileRequest request;
  request.save = true;
  request.filter = "Output Files (*.out)||";
  request.defaultExtension = "out";
  request.initialPath = defaultReport;
  // The report's ".1" file is written beside it: both are refused before
  // the question whether to replace the report.
  request.refusal = [this](const std::string& path) {
    const std::string refusal = OutputPathRefusal(this, path);
    return refusal.empty() ? OutputPathRefusal(this, path + ".1") : refusal;
  };
  std::string report = ChooseFile(this, request);
  // Both paths are checked again after the chooser through OutputPathAllowed, which shows any
  // refusal itself.
  std::string variances = report + ".1";
  if (report.empty() || !OutputPathAllowed(this, report) || !OutputPathAllowed(this, variances)) return;
  ProjectLock lock;
  // The lock is a local that lives until the function returns, so it covers the reading of
  // current.par and every file written below.
  if (!LockProjectOrSay(lock, projectPath, "Fit > Statistics")) return;

  // The statistics must be those of the fit whose values current.par holds.
  std::string currentPath;
  if (!CheckProjectDirectory(projectPath, "current.par", IDS_OTHER_DIRECTORY, currentPath)) return;
  // The statistics file's modification time identifies the run in every message below.
  const std::string written =
      QFileInfo(QString::fromStdString(statisticsPath)).lastModified().toString("yyyy-MM-dd hh:mm:ss").toStdString();
  const std::string which = "The fit statistics file '" + statisticsPath + "' (written " + written + ")";
  COperatorSet current;
  current.withValues = 1;
  std::error_code error;
  std::string unreadable;
  // Existence and file type are checked first so the message can say which failed. Read errors are
  // captured and appended to the message.
  if (!std::filesystem::exists(currentPath, error)) {
    unreadable = "does not exist";
  } else if (!std::filesystem::is_regular_file(currentPath, error)) {
    unreadable = "is not a file";
  } else {
    ScopedMessageCapture reading;
    if (!ReadParameterFile(current, currentPath)) {
      unreadable = "cannot be read";
      for (const auto& message : reading.Take()) unreadable += ": " + message.text;
    }
  }
  if (!unreadable.empty()) {
    ShowText(which + " cannot be told to belong to a fit: current.par ('" + currentPath + "'), the parameter set " +
                 "that every fit writing statistics leaves beside them, " + unreadable +
                 ". Run the fit again to write both.",
             MB_OK | MB_ICONHAND);
    return;
  }
  if (const std::string mismatch = StatisticsMismatch(statistics, current); !mismatch.empty()) {
    ShowText(which + " is not that of the fit whose values current.par ('" + currentPath + "') holds: " + mismatch +
                 ". They are of different runs: a fit since was killed on its way and left current.par "
                 "with the values it was trying, or the files were changed. Run the fit whose errors "
                 "you want (Simple Fit) again and choose Fit > Statistics after it.",
             MB_OK | MB_ICONHAND);
    return;
  }
  // The parameter set's type chooses the wording of the closing summary.
  const char* kind = current.type == kHamiltonian    ? "position fit "
                     : current.type == kTransitionIR ? "intensity fit "
                                                     : "fit ";
  const std::string reported = FormatString(
      "The errors are those of the %swhose values current.par ('%s') holds: %d fitted parameter%s, "
      "standard deviation %g; its statistics were written %s.",
      kind, currentPath.c_str(), statistics.N, statistics.N == 1 ? "" : "s",
      statistics.DFE > 0 ? std::sqrt(statistics.SSE / statistics.DFE) : 0.0, written.c_str());

  const size_t N = static_cast<size_t>(statistics.N);
  // ParameterErrors writes the report and fills this matrix, which both steps below read.
  std::vector<double> covariance(N * N, 0.0);
  ParameterErrors(report.c_str(), statistics.N, statistics.values, statistics.numbers, statistics.R, covariance,
                  statistics.SSE, statistics.DFE);
  // The variance table is written before the threshold dialog opens; a failure here ends the
  // command without offering that dialog.
  if (!WriteDiagonalVariances(doc, projectPath, variances, statistics.numbers, covariance)) return;

  CThresholdUndetermined dialog(this);
  if (dialog.exec() == QDialog::Accepted) {
    if (dialog.m_dThreshold < 0.001 || dialog.m_dThreshold > 1000.0) ShowText("Bad Threshold value", MB_OK);
    COperatorSet set;
    set.withValues = 1;
    if (ReadParameterFile(set, dialog.m_strInputPath)) {
      const int count = FixUndeterminedParameters(set, statistics, covariance, dialog.m_dThreshold, statisticsPath);
      // A parameter file is written only when some freedom changed. With -1, whose message was
      // already shown, or with 0, nothing is written, and the count shown is 0.
      if (count > 0) {
        set.path = dialog.m_strOutputPath;
        WriteParameterFile(set, doc.m_nOperatorFieldLength);
      }
      ShowText(FormatString("%d Parameters freedom changed to 5", std::max(count, 0)), MB_OK);
    }
    FreeOperatorSet(set);
  }
  // Every path that reaches the end shows the end-of-calculation message together with the summary
  // of which fit the errors belong to.
  ShowText(std::string(MessageText(IDS_END_OF_CALCULATION)) + "\n" + reported, MB_OK | MB_ICONINFORMATION);
}
