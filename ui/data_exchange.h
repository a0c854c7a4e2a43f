// Taking dialog controls into values and putting values into them, with the
// validation of the class library's data exchange: a text that is not a
// number, a number outside its range or a text that is too long shows the
// standard message, gives the control the focus and leaves the value as it
// was. Numbers are read and written in the "C" format.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <limits>
#include <string>

bool TakeInt(QLineEdit* edit, int& value, int min = std::numeric_limits<int>::min(),
             int max = std::numeric_limits<int>::max());
bool TakeDouble(QLineEdit* edit, double& value, double min = -std::numeric_limits<double>::infinity(),
                double max = std::numeric_limits<double>::infinity());
// A number above `floor` (not equal to it) and at most `max`.
bool TakeDoubleAbove(QLineEdit* edit, double& value, double floor, double max);
// maxChars < 0: no limit.
bool TakeText(QLineEdit* edit, std::string& value, int maxChars = -1);
// An Additional selection key of the fits: marks only, printable
// characters other than the blank (SelectionKeyRefusal says why not).
bool TakeSelectionKey(QLineEdit* edit, std::string& value);

// The point group chosen in a drop-down list; false, after the message that
// says to choose one, when none is chosen.
bool TakeGroup(QComboBox* combo, std::string& name);

void PutInt(QLineEdit* edit, int value);
// Fifteen significant digits, as the class library shows doubles.
void PutDouble(QLineEdit* edit, double value);
void PutText(QLineEdit* edit, const std::string& value);

// A drop-down list's selection by text: the first item that starts with the
// text, without regard to case; none (-1) when no item does.
void SelectByPrefix(QComboBox* combo, const std::string& text);

// The standard messages.
inline constexpr const char* kEnterInteger = "Please enter an integer.";
inline constexpr const char* kEnterNumber = "Please enter a number.";
inline constexpr const char* kChooseGroup =
    "No point group is chosen. Choose the point group of the molecule in the list \"Point Group\".";
