/*
 * Turns numbered error codes into messages, prints them and throws ToolFailure, and gives the
 * tools' mains one wrapper around a run. FatalError builds the text through FatalErrorText and
 * MessageFormat, prints and flushes it, then throws with the numbered flag. RunTool runs the tool
 * inside RunCaught, where EndAfterFailure adds the ENTER prompt for numbered failures.
 * StandardOutputWritten then decides whether the run's exit code stands.
 */
#include "tools/partools/parlib/fatal_error.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>

#include "platform/standard_output.h"

namespace parlib {

namespace {

// Codes outside 1-17 get a text with no %s, so the name is dropped.
const char* MessageFormat(int code) {
  switch (code) {
    case 1:
      return "Fatal Error %s\n";
    case 2:
      return "Input error %s\n";
    case 3:
      return "Can't allocate memory for %s\n";
    case 4:
      return "Not enough memory. Increase %s\n";
    case 5:
      return "Error: Can't reallocate memory for %s\n";
    case 6:
      return "Error: Intensity aRe & aIm > 0. File: %s\n";
    case 7:
      return "Error: Can't open file %s\n";
    case 8:
      return "Error: Incorrect Vibr Phase file %s\n";
    case 9:
      return "Error: Incorrect Stat Weight file %s\n";
    case 10:
      return "Error: Level not found in file %s\n";
    case 11:
      return "Error: Matrix Element not found in file %s\n";
    case 12:
      return "Error: Corrupted structure of vibrational tree. File %s\n";
    case 13:
      return "Internal Error in file %s\n";
    case 14:
      return "Attempting reload other group %s\n";
    case 15:
      return "Polyad %s not found in list of polyads\n";
    case 16:
      return "Number (%s) is too big or too little\n";
    case 17:
      return "Error: VRIntens. File: %s\n";
    default:
      return "Undescribed error\n";
  }
}

}  // namespace

// Only the first %s is replaced, by plain string replacement, so a % in the name appears as it is.
// Example: code 7 with name a.par gives "Error: Can't open file a.par" and a newline.
std::string FatalErrorText(int code, const std::string& name) {
  std::string format = MessageFormat(code);
  std::size_t at = format.find("%s");
  if (at != std::string::npos) format.replace(at, 2, name);
  return format;
}

void FatalError(int code, const std::string& name) {
  std::string text = FatalErrorText(code, name);
  // fputs, not printf, so the name's characters are never read as a format. Flushing before the
  // throw puts the message out ahead of anything printed while the exception unwinds.
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  throw ToolFailure(text, true);
}

int EndAfterFailure(const ToolFailure& failure) {
  if (failure.numbered()) {
    std::fputs("Type ENTER to continue\n", stdout);
    std::fflush(stdout);
    // Without a terminal nothing is read, so piped or redirected runs do not block. With one,
    // input is consumed up to the newline or end of file.
    if (isatty(STDIN_FILENO)) {
      int c;
      while ((c = std::getchar()) != EOF && c != '\n') {
      }
    }
  }
  return 1;
}

namespace {

int RunCaught(int (*run)(int, char**), int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const ToolFailure& failure) {
    return EndAfterFailure(failure);
  } catch (const std::bad_alloc&) {
    std::printf("Error: not enough memory\n");
    return 1;
  } catch (const std::exception& failure) {
    std::printf("Error: %s\n", failure.what());
    return 1;
  }
}

}  // namespace

int RunTool(int (*run)(int, char**), int argc, char** argv) {
  const int exitCode = RunCaught(run, argc, argv);
  // What the tool printed must have reached the standard output.
  const std::string program = argc > 0 ? std::filesystem::path(argv[0]).filename().string() : std::string();
  // The run's exit code stands only when StandardOutputWritten reports success. The program name
  // falls back to "tool" when argv is empty or has no file name.
  return StandardOutputWritten(program.empty() ? "tool" : program) ? exitCode : 1;
}

}  // namespace parlib
