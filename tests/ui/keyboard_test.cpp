// The keyboard in the dialogs: Tab walks every dialog's controls in the
// order they are seen (down a column, along a row, one group box after the
// other), each control once; Enter in the pattern dialog sets the pattern up
// as its default button says and opens no file dialog; the comments dialog
// saves from the keyboard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <functional>
#include <memory>

#include "arith/group_table.h"
#include "calc/binary_to_text.h"
#include "operators/table_commands.h"
#include "platform/profile.h"
#include "platform/recording_sink.h"
#include "program_dialogs.h"
#include "project/pelk_doc.h"
#include "ui/binary_to_ascii_dialog.h"
#include "ui/build_parameters_dialog.h"
#include "ui/comb_diff_dialog.h"
#include "ui/comments_dialog.h"
#include "ui/commutators_dialog.h"
#include "ui/file_dialogs.h"
#include "ui/intensity_fit_dialog.h"
#include "ui/level_info_dialog.h"
#include "ui/model_dialog.h"
#include "ui/model_view_dialog.h"
#include "ui/new_polyad_dialog.h"
#include "ui/new_transition_dialog.h"
#include "ui/options_dialog.h"
#include "ui/pen_widths_dialog.h"
#include "ui/pick_dialogs.h"
#include "ui/posit_fit_dialog.h"
#include "ui/tables_dialog.h"
#include "ui/threshold_dialog.h"
#include "ui_test_support.h"

namespace {

void PressKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers);
  QApplication::sendEvent(target, &release);
}

bool TakesTabFocus(QWidget* w, QWidget* dialog) {
  return w->isVisibleTo(dialog) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && w->focusProxy() == nullptr;
}

std::string Describe(QWidget* w) {
  std::string name = w->objectName().toStdString();
  if (auto* button = qobject_cast<QPushButton*>(w)) name += " '" + button->text().toStdString() + "'";
  return std::string(w->metaObject()->className()) + " " + name;
}

// Shows the dialog and presses Tab until focus comes back to where it
// started; the widgets visited, in order.
std::vector<QWidget*> WalkWithTab(QDialog& dialog) {
  dialog.show();
  dialog.activateWindow();
  QApplication::setActiveWindow(&dialog);
  QApplication::processEvents();
  QWidget* first = nullptr;
  for (QWidget* w : dialog.findChildren<QWidget*>())
    if (TakesTabFocus(w, &dialog)) {
      first = w;
      break;
    }
  std::vector<QWidget*> chain;
  if (first == nullptr) return chain;
  // Start from the first control of the chain: Shift+Tab from it wraps to
  // the last, and Tab then gives the first again.
  first->setFocus(Qt::OtherFocusReason);
  for (int step = 0; step < 200; ++step) {
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr || (!chain.empty() && focus == chain.front())) break;
    chain.push_back(focus);
    PressKey(focus, Qt::Key_Tab);
  }
  return chain;
}

// `b` is seen before `a`: on the same row further left, or above it in the
// same column.
bool SeenBefore(const QRect& b, const QRect& a) {
  const int rowOverlap = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
  const int columnOverlap = std::min(a.right(), b.right()) - std::max(a.left(), b.left());
  if (rowOverlap > std::min(a.height(), b.height()) / 2) return b.right() <= a.left();
  return columnOverlap > 0 && b.bottom() <= a.top();
}

// Tab visits every control of the dialog once, and never goes back to a
// control seen before the current one.
void ExpectTabFollowsTheLayout(QDialog& dialog, const char* what) {
  SCOPED_TRACE(what);
  const std::vector<QWidget*> chain = WalkWithTab(dialog);
  ASSERT_FALSE(chain.empty());
  std::vector<QWidget*> reachable;
  for (QWidget* w : dialog.findChildren<QWidget*>())
    if (TakesTabFocus(w, &dialog)) reachable.push_back(w);
  EXPECT_EQ(chain.size(), reachable.size());
  for (QWidget* w : reachable)
    EXPECT_EQ(std::count(chain.begin(), chain.end(), w), 1) << Describe(w) << " is not visited once";
  // The walk may begin anywhere in the cycle: it is read from the control
  // nearest the top left.
  auto position = [&dialog](QWidget* w) { return QRect(w->mapTo(&dialog, QPoint(0, 0)), w->size()); };
  size_t start = 0;
  for (size_t i = 1; i < chain.size(); ++i) {
    const QRect r = position(chain[i]), s = position(chain[start]);
    if (std::make_pair(r.top(), r.left()) < std::make_pair(s.top(), s.left())) start = i;
  }
  for (size_t k = 0; k + 1 < chain.size(); ++k) {
    QWidget* a = chain[(start + k) % chain.size()];
    QWidget* b = chain[(start + k + 1) % chain.size()];
    EXPECT_FALSE(SeenBefore(position(b), position(a))) << Describe(a) << " -> " << Describe(b);
  }
  dialog.hide();
}

class Keyboard : public uitest::DyadProjectTest {};

TEST_F(Keyboard, TabFollowsTheLayoutInEveryDialog) {
  for (const auto& [name, make] : uitest::ProgramDialogs(doc_)) {
    std::unique_ptr<QDialog> dialog = make();
    ExpectTabFollowsTheLayout(*dialog, name);
  }
  CBinaryToASCII listing;
  BinaryToAsciiDialog binary(listing, nullptr);
  ExpectTabFollowsTheLayout(binary, "Binary To ASCII");
  std::string comments = "first line";
  CComments commentsDialog(comments, nullptr);
  ExpectTabFollowsTheLayout(commentsDialog, "Comments");
}

TEST_F(Keyboard, EnterInThePatternDialogSetsThePatternUpAndOpensNoFileDialog) {
  int fileDialogs = 0;
  SetFileChooser([&](const FileRequest&) {
    ++fileDialogs;
    return std::string();
  });
  AppProfile().WriteString("Model", "Group", "C3v");
  AppProfile().WriteString("Model", "DownUpIntr", "0.000000 6200.000000 300.000000");
  AppProfile().WriteString("Model", "Frequencies", "2917|1534|3019");
  AppProfile().WriteString("Model", "Representations", "1|3|3");
  AppProfile().WriteString("Model", "NuclearStatWeight", "4|4|2");
  CPELKDoc doc;
  doc.OnNewDocument();
  CModel dialog(nullptr, doc.m_groupTable, doc.m_pattern, doc.m_nNuclearWeights);
  auto* ok = dialog.findChild<QPushButton*>("ok");
  EXPECT_TRUE(ok->isDefault());
  EXPECT_FALSE(dialog.findChild<QPushButton*>("fileSave")->isDefault());
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  dialog.findChild<QLineEdit*>("nuclearWeights")->setFocus();
  // OK shows the polyad structure to accept.
  uitest::WhenModal([](QWidget* view) { static_cast<QDialog*>(view)->accept(); });
  PressKey(dialog.findChild<QLineEdit*>("nuclearWeights"), Qt::Key_Return);
  EXPECT_EQ(fileDialogs, 0);
  EXPECT_TRUE(sink_->Texts().empty()) << sink_->Last();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(doc.m_pattern.m_bDefined, 1);
}

TEST_F(Keyboard, TheCommentsAreSavedFromTheKeyboard) {
  std::string comments = "old";
  CComments dialog(comments, nullptr);
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  auto* edit = dialog.findChild<QPlainTextEdit*>("comments");
  edit->setFocus();
  edit->setPlainText("CH3D\nground state and dyad");
  // Enter is a new line in the text; Ctrl+Enter saves.
  PressKey(edit, Qt::Key_Return);
  EXPECT_TRUE(dialog.isVisible());
  PressKey(edit, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_NE(comments.find("CH3D\r\nground state and dyad"), std::string::npos) << comments;
}

}  // namespace
