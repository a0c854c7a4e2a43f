/*
 * Turns string-table identifiers and numbered error codes into text and sends it either to one
 * process-wide sink or to the calling thread's innermost capture list. Each Show* entry point
 * checks the thread-local capture first: a captured message gets DefaultAnswer at once and reaches
 * the sink only when ShowMessages replays it. Formatting always runs in the "C" locale.
 * ShowMessage and ReportError read errno before doing anything else, so that they can append the
 * cause of a failed open or the follow-up for memory that ran out.
 */
#include "messages.h"

#include <locale.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/address_space.h"
#include "platform/open_failure.h"
#include "platform/regular_file.h"
#include "platform/trusted_links.h"

namespace {

// One row of the string table; MessageText searches these rows in order.
struct StringEntry {
  int id;
  const char* text;
};

// An identifier with no row here, such as 62044 or 62045, gets an empty text from MessageText.
constexpr StringEntry kStringTable[] = {
    {62001, "Can't add this transition"},
    {62004, "EigenVectors not found"},
    {62006, "Corrupted EigenVector file"},
    {62007, "Matrix Elements not found"},
    {62008, "Not able to open the file '%s'"},
    {62009, "Not able to read the file '%s'"},
    {62011, "Wrong format for the file '%s'"},
    {62012, "Not enough memory for allocation '%s' array"},
    {62019, "Not enough memory for reallocation '%s' array"},
    {62020, "Wrong input file"},
    {62021, "Internal Error"},
    {62022, "End of calculation"},
    {62023, "Do you really want to interrupt calculation"},
    {62030, "Do you want save this project?"},
    {62031,
     "You want to save file '%s' in another directory than the project directory '%s'. We  "
     "recommend to save all files in the project directory."},
    {62032, "Create at least two polyads before adding transitions"},
    {62033,
     "Some project parameters (*.par) files will be initialized with zero values:\n%s"
     "Each is kept first under the name shown. To bring its values back afterwards: Tools > Copy parameters "
     "(Expert User) with the kept copy as source and the new file as destination, then put the file it writes in "
     "place of the new one.\nKeep the files and stop, or re-initialise them?"},
    {62034, "Empty JC block for one polyad. (Internal Error)"},
    {62036, "Delete all(%d) transitions for this polyad ?"},
    {62038, "Not able to open parameter file '%s'. Rebuild All ?"},
    {62041, "Unknown energy levels file"},
    {62042, "Do you really want delete files (*.elv, *.prd, *.egn, *.tir,*.fun) for current project"},
    {62043, "Do you really want delete matrix elements files (*.mte) for current project"},
};

// Indexed directly by error code. The null entries at 0 and 10 make those codes "Undescribed
// error". Entry 20 is the only one with %d, which is why ReportError treats code 20 apart.
const char* const kErrorTable[] = {
    nullptr,
    "Fatal Error %s\n",
    "Input error %s\n",
    "Can't allocate memory for %s\n",
    "Not enough allocated memory. Increase parameter %s\n",
    "Can't reallocate memory for %s\n",
    "Error: Intensity aRe & aIm > 0. File: %s\n",
    "Can't open file %s\n",
    "Incorrect Vibr Phase file %s\n",
    "Incorrect Stat Weight file %s\n",
    nullptr,
    "Matrix Element %s\n",
    "EigenVectors %s\n",
    "Corrupted structure of vibrational tree. File %s\n",
    "Internal error in source file %s\n",
    "Can't load group %s other than project group\n",
    "Polyad %s not found in list of polyads\n",
    "Number (%s) is too big or too little\n",
    "Intensities calculations error in file: '%s'\n",
    "Group reloading impossible\n",
    "Parameter '%d' not found in Matrix Elements",
    "Wrong format of vibrational tree: '%s'\n",
    "Wrong format. Line: '%s'\n",
    "Corrupted matrix elements file '%s'\n",
    "Wrong format of energy levels file. Line: %s\n",
    "Corrupted tables file '%s'\n",
    "Wrong format of binary file\n",
    "Wrong format of Matrix Elements file %s\n",
    "Wrong format of EigenVector file %s\n",
    "Wrong IRREP of VibrMods: '%s'",
    "Wrong nuclear stat weights: '%s'",
    "Can't represent KSymbol for Td group in rational form",
    "Unknown type of file '%s'",
    "Dll file '%s' not found",
    "Wrong format of *.exp file. Line: '%s'",
    "Bad Threshold value",
    "Wrong number parameters in Statistic file '%s'",
    "%s",
    "Unknown OneDimensional IrRep '%s'",
    "Too big (>31) # of scan parameters '%s'",
    "Wrong group name '%s'",
    "Wrong IrRep definition in function 'MakeRepr'",
    "Wrong 3J Symbol",
};
// 43 entries, so codes 1 to 42 can have a text; 43 and above are undescribed.
constexpr int kErrorCount = sizeof(kErrorTable) / sizeof(kErrorTable[0]);
const char* const kUndescribed = "Undescribed error\n";

// Guards g_sink. Callers copy the shared_ptr under this mutex, so a sink that SetMessageSink
// replaces stays alive until Show calls already running on it return.
std::mutex g_sinkMutex;
std::shared_ptr<MessageSink> g_sink;

// A "C" locale for number formatting, created once.
locale_t CLocale() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

}  // namespace

// Example: MB_YESNO | MB_DEFBUTTON2 = 0x104 gives type bits 4 and default bits 0x100, so the
// result is IDNO. MB_OK and any unlisted type give IDOK.
int DefaultAnswer(unsigned type) {
  const bool second = (type & MB_DEFMASK) == MB_DEFBUTTON2;
  switch (type & MB_TYPEMASK) {
    case MB_YESNO:
    case MB_YESNOCANCEL:
      return second ? IDNO : IDYES;
    case MB_OKCANCEL:
      return second ? IDCANCEL : IDOK;
    default:
      return IDOK;
  }
}

// printMutex serialises output from all threads so that messages do not interleave. A newline is
// added only when the text lacks one. Plain MB_OK boxes return IDOK without consulting
// questionAnswer_.
int ConsoleMessageSink::Show(const std::string& text, unsigned type) {
  static std::mutex printMutex;
  {
    std::lock_guard<std::mutex> lock(printMutex);
    std::fputs(text.c_str(), stderr);
    if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
    std::fflush(stderr);
  }
  if ((type & MB_TYPEMASK) == MB_OK) return IDOK;
  return questionAnswer_ != 0 ? questionAnswer_ : DefaultAnswer(type);
}

// The swap leaves the new sink installed and hands the old one back to the caller.
std::shared_ptr<MessageSink> SetMessageSink(std::shared_ptr<MessageSink> sink) {
  std::lock_guard<std::mutex> lock(g_sinkMutex);
  std::swap(g_sink, sink);
  return sink;
}

std::shared_ptr<MessageSink> GetMessageSink() {
  std::lock_guard<std::mutex> lock(g_sinkMutex);
  // Created lazily. Installing nullptr makes the next call create a fresh console sink.
  if (!g_sink) g_sink = std::make_shared<ConsoleMessageSink>();
  return g_sink;
}

// Switches only this thread's locale and restores it before returning. vsnprintf consumes a
// va_list, so the first pass uses a copy and `args` stays intact for a second pass. Example: a
// 600-character result gives n = 600, which is at least 512, so a 601-byte buffer is formatted
// again. A negative n gives an empty string.
std::string FormatStringV(const char* format, va_list args) {
  locale_t previous = uselocale(CLocale());
  va_list copy;
  va_copy(copy, args);
  char small[512];
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  std::string out;
  if (n < 0) {
    out.clear();
  } else if (static_cast<size_t>(n) < sizeof small) {
    out.assign(small, static_cast<size_t>(n));
  } else {
    std::vector<char> buffer(static_cast<size_t>(n) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    out.assign(buffer.data(), static_cast<size_t>(n));
  }
  uselocale(previous);
  return out;
}

std::string FormatString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = FormatStringV(format, args);
  va_end(args);
  return out;
}

// An unknown id gives "", which then formats to an empty message.
const char* MessageText(int id) {
  for (const auto& entry : kStringTable)
    if (entry.id == id) return entry.text;
  return "";
}

// Covers zero, negative, null-entry and out-of-range codes alike.
const char* ErrorMessageText(int code) {
  if (code <= 0 || code >= kErrorCount || kErrorTable[code] == nullptr) return kUndescribed;
  return kErrorTable[code];
}

namespace {
// Points to the innermost live capture's list on this thread; null when none is active.
thread_local std::vector<ScopedMessageCapture::Message>* t_capture = nullptr;
}  // namespace

// Saves the enclosing capture and the destructor restores it, so nesting holds only if scopes end
// in reverse order on the same thread. Messages never taken are destroyed with the scope.
ScopedMessageCapture::ScopedMessageCapture() : previous_(t_capture) { t_capture = &messages_; }

ScopedMessageCapture::~ScopedMessageCapture() { t_capture = previous_; }

// Leaves the list empty, so messages shown afterwards start a new batch.
std::vector<ScopedMessageCapture::Message> ScopedMessageCapture::Take() { return std::exchange(messages_, {}); }

// Goes through ShowText, so when called inside another capture the messages are captured again
// rather than shown.
void ShowMessages(const std::vector<ScopedMessageCapture::Message>& messages) {
  for (const auto& m : messages) ShowText(m.text, m.type);
}

int ShowText(const std::string& text, unsigned type) {
  if (t_capture) {
    t_capture->push_back({text, type});
    return DefaultAnswer(type);
  }
  return GetMessageSink()->Show(text, type);
}

// Captured messages join the details below the text, as the default ShowWithDetails does.
int ShowTextWithDetails(const std::string& text, const std::string& details, unsigned type) {
  if (t_capture) {
    t_capture->push_back({text + "\n" + details, type});
    return DefaultAnswer(type);
  }
  return GetMessageSink()->ShowWithDetails(text, details, type);
}

// Under capture the details are appended below the text, hence "below".
std::string MessageDetailsPlace() { return t_capture ? "below" : GetMessageSink()->DetailsPlace(); }

// Button texts are not kept with a captured question.
int ShowQuestion(const std::string& text, unsigned type, const std::vector<std::string>& buttons) {
  if (t_capture) {
    t_capture->push_back({text, type});
    return DefaultAnswer(type);
  }
  return GetMessageSink()->ShowWithButtons(text, type, buttons);
}

// False under capture even when the sink could ask, since captured questions are answered by
// default.
bool QuestionsCanBeAsked() { return !t_capture && GetMessageSink()->CanAsk(); }

// Unlike QuestionsCanBeAsked, this ignores capture and asks only the sink.
bool MessagesGoToConsole() { return !GetMessageSink()->CanAsk(); }

int ShowMessage(void* /*owner*/, unsigned type, int id, ...) {
  // Read before the formatting and lookups below, which may change errno.
  const int error = errno;  // of the failure the message reports
  va_list args;
  va_start(args, id);
  std::string path;
  // The first argument is read through a copy, so `args` still starts at the path when the whole
  // text is formatted.
  if (id == IDS_CANT_OPEN_FILE) {
    va_list copy;
    va_copy(copy, args);
    const char* argument = va_arg(copy, const char*);
    va_end(copy);
    if (argument != nullptr) path = argument;
  }
  std::string text = FormatStringV(MessageText(id), args);
  va_end(args);
  if (id == IDS_CANT_OPEN_FILE)
    if (const std::string cause = OpenFailureCause(path, error); !cause.empty()) {
      text += ": " + cause + ".";
      if (const std::string wayOut = OpenFailureWayOut(path, error); !wayOut.empty()) text += "\n" + wayOut;
    }
  // Memory that ran out: how much was asked for and how far to raise the
  // limit.
  if (id == IDS_NO_MEMORY_ALLOCATION || id == IDS_NO_MEMORY_REALLOCATION) text += "\n" + OutOfMemoryFollowUp();
  return ShowText(text, type);
}

namespace {
// The texts that take no argument must not see one: a literal '%' in an
// argument would otherwise be read as a conversion.
bool TakesArgument(const char* text) { return std::strchr(text, '%') != nullptr; }
constexpr int kCantOpenFileCode = 7;  // "Can't open file %s\n"
}  // namespace

// Texts without '%' are used as they stand, so a stray '%' in the argument cannot be read as a
// conversion. Code 20 parses its string argument with atoi to fill its %d.
int ReportError(int code, const char* argument) {
  const int error = errno;  // of the failure the message reports
  const char* text = ErrorMessageText(code);
  std::string message;
  if (!TakesArgument(text))
    message = text;
  else if (code == 20)
    message = FormatString(text, argument ? std::atoi(argument) : 0);
  else
    message = FormatString(text, argument ? argument : "");
  // A file refused as no regular file, a folder in a file's place, or a path
  // through a link another user made in a shared folder, is told as such
  // when the file system shows it (errno may hold an earlier failure's).
  if (code == kCantOpenFileCode && argument != nullptr)
    if (const std::string cause = RefusalCause(argument, error); !cause.empty()) {
      // Trailing newlines are cut before the cause is added, and one newline is put back after it.
      // Example: "Can't open file a\n" becomes "Can't open file a: <cause>.\n".
      message = message.substr(0, message.find_last_not_of('\n') + 1) + ": " + cause + ".\n";
      if (error == kUntrustedLink) message += OpenFailureWayOut(argument, error) + "\n";
    }
  // Memory that ran out: how much was asked for and how far to raise the
  // limit follow the message's own line.
  if (code == kErrorCantAllocateMemory || code == kErrorCantReallocateMemory) message += OutOfMemoryFollowUp();
  // Shown in an OK box whatever the code; the return value is always 0.
  ShowText(message, MB_OK);
  return 0;
}

int ReportError(int code, const std::string& argument) { return ReportError(code, argument.c_str()); }

// Code 20 formats the integer directly; other codes receive it as a decimal string.
int ReportError(int code, int argument) {
  if (code == 20) {
    ShowText(FormatString(ErrorMessageText(20), argument), MB_OK);
    return 0;
  }
  return ReportError(code, std::to_string(argument));
}
