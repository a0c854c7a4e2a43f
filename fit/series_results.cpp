/*
 * Writes the results of a series of Advanced Fit (Add) or (Scan) regressions as a table, names the
 * run with the lowest sum of squares, and says what the fit's files hold after the series. Each
 * output reads the SeriesResults the series collected. Deviation and RunText give the standard
 * deviation and the run's name in the same way for the table and for the texts.
 */
#include "fit/series_results.h"

#include <cmath>

#include "platform/messages.h"

namespace {

// A null stream writes nothing, so the table can be produced without a file.
void Put(std::FILE* out, const std::string& text) {
  if (out != nullptr) std::fputs(text.c_str(), out);
}

// The standard deviation is sqrt(SSE/DFE), and 0 when there are no degrees of freedom; SSE 8 with
// DFE 2 gives 2.
double Deviation(const SeriesResult& run) { return run.DFE > 0 ? std::sqrt(run.SSE / run.DFE) : 0.0; }

// "candidate 1 of 4 (parameter 2, its value)" as the run is named, or "step
// 20 of 40 (parameter 2 = 0.66, parameter 3 = 1e-06)".
std::string RunText(const SeriesResults& series, const SeriesResult& run) {
  // A candidate's name is used as it stands; a scan step appends each scanned parameter with its
  // value.
  if (series.candidates || run.parameters.empty()) return run.name;
  std::string text;
  for (const auto& [number, value] : run.parameters)
    text += (text.empty() ? "" : ", ") + FormatString("parameter %d = %.10g", number, value);
  return run.name + " (" + text + ")";
}

}  // namespace

int SeriesResults::Best() const {
  int best = -1;
  for (std::size_t i = 0; i < runs.size(); ++i)
    if (best < 0 || runs[i].SSE < runs[static_cast<std::size_t>(best)].SSE) best = static_cast<int>(i);
  return best;
}

void WriteSeriesTable(std::FILE* out, const SeriesResults& series) {
  if (series.empty()) return;
  if (series.candidates) {
    Put(out, FormatString("The candidates of Advanced Fit (Add), %d of %d fitted: the sum of squares (SSE) and "
                          "standard deviation of each fit\n",
                          static_cast<int>(series.runs.size()), series.total));
    Put(out, "  Run Parameter Sign              Value                SSE        St.Dev. Converged Set file\n");
  } else {
    Put(out, FormatString("The steps of Advanced Fit (Scan), %d of %d fitted: the scanned parameters, the sum of "
                          "squares (SSE) and standard deviation of each fit\n",
                          static_cast<int>(series.runs.size()), series.total));
    Put(out, " Step Parameter              Value                SSE        St.Dev. Converged Set file\n");
  }
  for (std::size_t i = 0; i < series.runs.size(); ++i) {
    const SeriesResult& run = series.runs[i];
    // Each run prints one row per parameter, and still one row, with parameter 0 and value 0, when
    // it has none. Only the first row carries the run number, sign, SSE, deviation, convergence
    // and set file.
    for (std::size_t p = 0; p < run.parameters.size() || p == 0; ++p) {
      const bool first = p == 0;
      const int number = p < run.parameters.size() ? run.parameters[p].first : 0;
      const double value = p < run.parameters.size() ? run.parameters[p].second : 0.0;
      std::string line =
          first ? FormatString("%5d %9d", static_cast<int>(i) + 1, number) : FormatString("%5s %9d", "", number);
      // Five blanks match the width of " %4d", so the value column stays aligned on continuation
      // rows.
      if (series.candidates) line += first ? FormatString(" %4d", run.sign) : std::string(5, ' ');
      line += FormatString(" %18.10E", value);
      if (first) {
        line += FormatString(" %18.10E %14.6E %-9s %s", run.SSE, Deviation(run), run.converged ? "yes" : "no",
                             run.setFile.c_str());
        if (run.undetermined)
          line += run.zeroStart ? " undetermined at its start 0: needs a non-zero start" : " undetermined";
      }
      Put(out, line + "\n");
    }
  }
}

std::string SeriesBestText(const SeriesResults& series) {
  const int best = series.Best();
  // When no run ended, there is nothing to name.
  if (best < 0) return std::string();
  const SeriesResult& run = series.runs[static_cast<std::size_t>(best)];
  std::string text =
      FormatString("The best %s is %s: the lowest sum of squares, SSE= %g, standard deviation %g",
                   series.candidates ? "candidate" : "step", RunText(series, run).c_str(), run.SSE, Deviation(run));
  if (!run.converged) text += " (its fit did not converge)";
  if (run.undetermined) text += " (the data do not determine the candidate)";
  return text + "; its parameter set is in " + run.setFile + ".";
}

std::string SeriesFilesText(const SeriesResults& series, const std::string& currentPar, const std::string& backup) {
  if (series.empty()) return std::string();
  // The fit's files hold the last run, so the text names runs.back() whatever Best() chose.
  const SeriesResult& last = series.runs.back();
  if (series.candidates)
    return FormatString("%s and statist.fit hold the fit of the last candidate, %s, also in %s.", currentPar.c_str(),
                        RunText(series, last).c_str(), last.setFile.c_str());
  return FormatString(
      "%s and %s hold the values of the last step, %s, without the scan's end values (a parameter file keeps no end "
      "value after a fit); %s holds the set the fit started from, and the project's own parameter file keeps the end "
      "values for another scan.",
      currentPar.c_str(), last.setFile.c_str(), last.name.c_str(), backup.c_str());
}
