/*
 * Moves values between dialog controls and variables. Each Take function reads the control, writes
 * its value only when the text passes, and otherwise goes through Fail. Fail shows the message,
 * focuses the control, selects its text and returns false, so a caller can stop at the first bad
 * field. TakeInt, TakeDouble and TakeDoubleAbove read trimmed text. TakeText and TakeSelectionKey
 * keep the text as typed. The Put functions write numbers in the forms the Take functions read
 * back.
 */
#include "ui/data_exchange.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "levels/selection_key.h"
#include "platform/messages.h"

namespace {

// Returns false, so each caller writes "return Fail(...)". Only a line edit gets its text
// selected; a combo box only gets the focus.
bool Fail(QWidget* field, const std::string& message) {
  ShowText(message, MB_OK | MB_ICONEXCLAMATION);
  field->setFocus();
  if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->selectAll();
  return false;
}

// Blanks at both ends are dropped, so " 12 " reads as 12.
std::string Trimmed(QLineEdit* edit) { return edit->text().trimmed().toStdString(); }

// The field's text read as a number; false when it is empty or holds more
// than a number.
bool ReadNumber(QLineEdit* edit, double& parsed) {
  const std::string text = Trimmed(edit);
  char* end = nullptr;
  parsed = std::strtod(text.c_str(), &end);  // the "C" number locale is kept process-wide
  // An empty text must be refused on its own: strtod then stops at the terminating zero, which
  // would pass the end test. A text like "1.5x" stops at 'x' and fails.
  return !text.empty() && end != nullptr && *end == '\0';
}

}  // namespace

// Parsed as long long, so a value beyond int is refused by the range test instead of wrapping.
// errno is cleared first, so ERANGE can only come from this parse.
bool TakeInt(QLineEdit* edit, int& value, int min, int max) {
  const std::string text = Trimmed(edit);
  char* end = nullptr;
  errno = 0;
  const long long parsed = std::strtoll(text.c_str(), &end, 10);
  // The message names the range when either bound differs from its default. For example, min 0
  // gives "of 0 or more", and min 1, max 10 gives "between 1 and 10". Without bounds,
  // kEnterInteger is shown.
  const bool bounded = min != std::numeric_limits<int>::min() || max != std::numeric_limits<int>::max();
  const std::string rangeMessage = max == std::numeric_limits<int>::max()
                                       ? FormatString("Please enter an integer of %d or more.", min)
                                       : FormatString("Please enter an integer between %d and %d.", min, max);
  if (text.empty() || end == nullptr || *end != '\0') return Fail(edit, bounded ? rangeMessage : kEnterInteger);
  // With the default bounds, "99999999999" is above the int maximum and gets kEnterInteger.
  if (errno == ERANGE || parsed < min || parsed > max) return Fail(edit, bounded ? rangeMessage : kEnterInteger);
  value = static_cast<int>(parsed);
  return true;
}

bool TakeDouble(QLineEdit* edit, double& value, double min, double max) {
  const bool bounded = std::isfinite(min) || std::isfinite(max);
  const std::string rangeMessage = FormatString("Please enter a number between %.15g and %.15g.", min, max);
  double parsed = 0.0;
  // NaN is refused here because every comparison with NaN is false, so it would pass the range
  // test below.
  if (!ReadNumber(edit, parsed) || std::isnan(parsed)) return Fail(edit, bounded ? rangeMessage : kEnterNumber);
  // The range message prints each bound with %.15g. For example, min 0 with no max reads "between
  // 0 and inf".
  if (parsed < min || parsed > max) return Fail(edit, rangeMessage);
  value = parsed;
  return true;
}

bool TakeDoubleAbove(QLineEdit* edit, double& value, double floor, double max) {
  double parsed = 0.0;
  // The test is written negated, so a NaN fails it too. For example, with floor 0 and max 1, "0"
  // is refused and "1" is accepted.
  if (!ReadNumber(edit, parsed) || !(parsed > floor && parsed <= max))
    return Fail(edit, FormatString("Please enter a number above %.15g, at most %.15g.", floor, max));
  value = parsed;
  return true;
}

// Not trimmed. The limit counts the bytes of the UTF-8 text, so a character outside ASCII counts
// as more than one.
bool TakeText(QLineEdit* edit, std::string& value, int maxChars) {
  const std::string text = edit->text().toStdString();
  if (maxChars >= 0 && static_cast<int>(text.size()) > maxChars)
    return Fail(edit, FormatString("Please enter no more than %d characters.", maxChars));
  value = text;
  return true;
}

bool TakeSelectionKey(QLineEdit* edit, std::string& value) {
  const std::string text = edit->text().toStdString();
  // An empty refusal means the key is accepted. A non-empty one is quoted in the message.
  if (const std::string refusal = SelectionKeyRefusal(text); !refusal.empty())
    return Fail(edit, "Wrong Additional selection key: " + refusal + ".");
  value = text;
  return true;
}

bool TakeGroup(QComboBox* combo, std::string& name) {
  // Index -1 (nothing chosen) and an item whose text is only blanks are both refused.
  const QString chosen = combo->currentIndex() >= 0 ? combo->currentText().trimmed() : QString();
  if (chosen.isEmpty()) return Fail(combo, kChooseGroup);
  name = chosen.toStdString();
  return true;
}

void PutInt(QLineEdit* edit, int value) { edit->setText(QString::number(value)); }

// For example, 0.1 shows as "0.1" and 1e-20 as "1e-20". ReadNumber reads both back.
void PutDouble(QLineEdit* edit, double value) { edit->setText(QString::fromStdString(FormatString("%.15g", value))); }

void PutText(QLineEdit* edit, const std::string& value) { edit->setText(QString::fromStdString(value)); }

// An empty text matches no item and leaves the list with nothing chosen, rather than choosing the
// first item.
void SelectByPrefix(QComboBox* combo, const std::string& text) {
  const QString wanted = QString::fromStdString(text);
  for (int i = 0; i < combo->count(); ++i) {
    if (!wanted.isEmpty() && combo->itemText(i).startsWith(wanted, Qt::CaseInsensitive)) {
      combo->setCurrentIndex(i);
      return;
    }
  }
  combo->setCurrentIndex(-1);
}
