// Messages shown to the user: the string table, the numbered error codes and
// the sink that shows them (a message box, the console, or a test recorder).
#pragma once

#include <cstdarg>
#include <memory>
#include <string>
#include <vector>

// Message-box types and answers, with the numeric values the program uses.
enum MessageBoxFlags : unsigned {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_YESNOCANCEL = 0x3,
  MB_YESNO = 0x4,
  MB_ICONHAND = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONEXCLAMATION = 0x30,
  MB_ICONINFORMATION = 0x40,
  MB_DEFBUTTON2 = 0x100,  // the second button is the default (Return), not the first
};
constexpr unsigned MB_TYPEMASK = 0xF;
constexpr unsigned MB_ICONMASK = 0xF0;
constexpr unsigned MB_DEFMASK = 0xF00;

enum MessageAnswer : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// String-table identifiers.
enum MessageId : int {
  IDS_CANT_ADD_TRANSITION = 62001,
  IDS_EIGENVECTORS_NOT_FOUND = 62004,
  IDS_CORRUPTED_EIGENVECTOR_FILE = 62006,
  IDS_MATRIX_ELEMENTS_NOT_FOUND = 62007,
  IDS_CANT_OPEN_FILE = 62008,
  IDS_CANT_READ_FILE = 62009,
  IDS_WRONG_FILE_FORMAT = 62011,
  IDS_NO_MEMORY_ALLOCATION = 62012,
  IDS_NO_MEMORY_REALLOCATION = 62019,
  IDS_WRONG_INPUT_FILE = 62020,
  IDS_INTERNAL_ERROR = 62021,
  IDS_END_OF_CALCULATION = 62022,
  IDS_INTERRUPT_CALCULATION = 62023,
  IDS_SAVE_PROJECT = 62030,
  IDS_OTHER_DIRECTORY = 62031,
  IDS_TWO_POLYADS_FIRST = 62032,
  IDS_INIT_PARAMETERS_ZERO = 62033,
  IDS_EMPTY_JC_BLOCK = 62034,
  IDS_DELETE_TRANSITIONS = 62036,
  IDS_PARAMETER_FILE_REBUILD = 62038,
  IDS_UNKNOWN_LEVELS_FILE = 62041,
  IDS_DELETE_RESULT_FILES = 62042,
  IDS_DELETE_MTE_FILES = 62043,
  IDS_NO_TEXT_62044 = 62044,
  IDS_NO_TEXT_62045 = 62045,
};

// Where messages go. Implementations must accept calls from any thread.
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // Shows `text` with the given MB_* type; returns the ID* of the answer.
  virtual int Show(const std::string& text, unsigned type) = 0;
  // Shows a question whose buttons say what they do: `buttons` holds the
  // texts of Yes, No and Cancel in that order (an empty text keeps the
  // standard one). By default the standard texts.
  virtual int ShowWithButtons(const std::string& text, unsigned type, const std::vector<std::string>& buttons) {
    (void)buttons;
    return Show(text, type);
  }
  // Shows `text` with `details` that a reader may want in full (a long
  // list); by default below the text.
  virtual int ShowWithDetails(const std::string& text, const std::string& details, unsigned type) {
    return Show(text + "\n" + details, type);
  }
  // Where the details of a message are shown, as its text names the place.
  virtual std::string DetailsPlace() const { return "below"; }
  // Whether a person answers the questions. A console answers them itself,
  // so code that would otherwise change a user's files on an answer takes
  // the safe way there and says so.
  virtual bool CanAsk() const { return true; }
};

// Prints messages to standard error. Questions get a fixed answer, since a
// console program has no one to ask: by default the default button
// (DefaultAnswer).
class ConsoleMessageSink : public MessageSink {
 public:
  explicit ConsoleMessageSink(int questionAnswer = 0) : questionAnswer_(questionAnswer) {}
  int Show(const std::string& text, unsigned type) override;
  bool CanAsk() const override { return false; }

 private:
  int questionAnswer_;
};

// Installs the process-wide sink (a console sink until one is installed) and
// returns the previous one.
std::shared_ptr<MessageSink> SetMessageSink(std::shared_ptr<MessageSink> sink);
std::shared_ptr<MessageSink> GetMessageSink();

// The default answer of a sink that cannot ask: the default button of the
// type, the first one unless MB_DEFBUTTON2 names the second.
int DefaultAnswer(unsigned type);

// printf-style formatting into a string of any length, in the "C" locale's
// number format whatever the process locale (numbers in messages and files
// are always written with a decimal point).
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatStringV(const char* format, va_list args);

// The string-table text of `id`; empty for an identifier without text.
const char* MessageText(int id);

// The message of a numbered error code, unformatted ("Undescribed error\n"
// for an unknown code).
const char* ErrorMessageText(int code);

// Shows the string-table text of `id` filled with the printf arguments;
// returns the answer. `owner` names the window the box belongs to (unused
// outside the desktop program). IDS_CANT_OPEN_FILE ("Not able to open the
// file '%s'") ends with why, from errno and the file system (": the folder
// '...' does not exist.", see OpenFailureCause), when that can be told, and
// for a file that cannot be written, with what to do on a line of its own
// (OpenFailureWayOut).
int ShowMessage(void* owner, unsigned type, int id, ...);

// The numbered errors of memory that ran out, "Can't allocate memory for
// %s\n" and "Can't reallocate memory for %s\n". ReportError follows their
// line with OutOfMemoryFollowUp: how much was asked for and how far to
// raise the limit of the address space (ShowMessage does the same for
// IDS_NO_MEMORY_ALLOCATION and IDS_NO_MEMORY_REALLOCATION).
inline constexpr int kErrorCantAllocateMemory = 3;
inline constexpr int kErrorCantReallocateMemory = 5;

// Shows the message of a numbered error code with its argument in an OK box.
// Always returns 0, so that callers can return it as their failure value.
// Code 7 ("Can't open file %s") after a reader refused a file that is not
// a regular file (errno kNotRegularFile) ends with why: ": it is a FIFO,
// not a regular file.".
int ReportError(int code, const char* argument = "");
int ReportError(int code, const std::string& argument);
int ReportError(int code, int argument);  // code 20 takes an integer

// Shows an already formatted text.
int ShowText(const std::string& text, unsigned type = MB_OK);
// Shows a text with its details (see MessageSink::ShowWithDetails).
int ShowTextWithDetails(const std::string& text, const std::string& details, unsigned type = MB_OK);
// Where the installed sink shows the details of a message: "below" (the
// console), "under Show Details" (a message box).
std::string MessageDetailsPlace();
// Shows a question with button texts that say what each does (Yes, No,
// Cancel in that order; see MessageSink::ShowWithButtons).
int ShowQuestion(const std::string& text, unsigned type, const std::vector<std::string>& buttons);
// Whether the installed sink has a person to answer questions.
bool QuestionsCanBeAsked();
// Whether the messages go to a console run, which has no menus (a sink
// that asks no one), rather than to the desktop, also when a unit of work
// there holds its messages back.
bool MessagesGoToConsole();

// Holds back the messages shown on the constructing thread for its lifetime
// (questions get their default answer), so that a unit of parallel work
// can have its messages shown later, in the order of a serial run, or
// dropped. Scopes nest; each holds the messages of its own lifetime.
class ScopedMessageCapture {
 public:
  struct Message {
    std::string text;
    unsigned type = MB_OK;
  };
  ScopedMessageCapture();
  ~ScopedMessageCapture();
  ScopedMessageCapture(const ScopedMessageCapture&) = delete;
  ScopedMessageCapture& operator=(const ScopedMessageCapture&) = delete;
  // Takes the messages held so far.
  std::vector<Message> Take();

 private:
  std::vector<Message>* previous_;
  std::vector<Message> messages_;
};

// Shows held messages through the sink, in order.
void ShowMessages(const std::vector<ScopedMessageCapture::Message>& messages);
