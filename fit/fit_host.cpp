/*
 * Formats the present local date and time, in the fields the fit reports write after their title.
 */
#include "fit/fit_host.h"

#include <ctime>

#include "platform/messages.h"

std::string FitReportDateTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills a local struct instead of a shared static one.
  localtime_r(&now, &local);
  char date[32] = "", time[32] = "";
  std::strftime(date, sizeof date, "%m/%d/%y", &local);
  std::strftime(time, sizeof time, "%H:%M:%S", &local);
  return FormatString("Date: M/D/Y %s ", date) + FormatString("Time: H/M/S %s \n", time);
}
