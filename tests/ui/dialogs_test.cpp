// The dialogs' data exchange: values in, values out, and the validation
// messages that keep a dialog open; the vibrational-pattern file written
// and read back; the pattern set-up with its acceptance and refusal.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <fstream>

#include "arith/group_table.h"
#include "platform/cores.h"
#include "platform/printable_text.h"
#include "platform/profile.h"
#include "platform/recording_sink.h"
#include "project/pelk_doc.h"
#include "ui/comb_diff_dialog.h"
#include "ui/file_dialogs.h"
#include "ui/fit_manager_view.h"
#include "ui/intensity_fit_dialog.h"
#include "ui/level_info_dialog.h"
#include "ui/model_dialog.h"
#include "ui/new_polyad_dialog.h"
#include "ui/new_transition_dialog.h"
#include "ui/options_dialog.h"
#include "ui/pen_widths_dialog.h"
#include "ui/pick_dialogs.h"
#include "ui/posit_fit_dialog.h"
#include "ui/threshold_dialog.h"
#include "ui_test_support.h"

namespace {

using uitest::Child;
using uitest::SetText;

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::App();
    uitest::UseCommittedTables();
    previousProfile_ = SetAppProfile(profile_);
  }
  void TearDown() override {
    SetAppProfile(previousProfile_);
    SetFileChooser({});
  }

  std::shared_ptr<MemoryProfile> profile_ = std::make_shared<MemoryProfile>();
  std::shared_ptr<Profile> previousProfile_;
  ScopedRecordingSink sink_;
  uitest::TempDir temp_;
};

// The Model section written to the profile is what the dialog starts from; the three numbers of
// DownUpIntr come back in the same order in the written file, and the dialog shows the second of
// them, 6200, as its maximum wavenumber.
TEST_F(Dialogs, PatternDialogSetsUpThePatternWritesAndReadsItsFile) {
  profile_->WriteString("Model", "Group", "C3v");
  profile_->WriteString("Model", "DownUpIntr", "0.000000 6200.000000 300.000000");
  profile_->WriteString("Model", "Frequencies", "2917|1534|3019");
  profile_->WriteString("Model", "Representations", "1|3|3");
  profile_->WriteString("Model", "NuclearStatWeight", "4|4|2");
  CPELKDoc doc;
  doc.OnNewDocument();
  {
    // The block scope destroys the dialog before the document is checked, so the checks after it
    // see only what the dialog left in the shared group table, pattern and weights it was given by
    // reference.
    CModel dialog(nullptr, doc.m_groupTable, doc.m_pattern, doc.m_nNuclearWeights);
    EXPECT_EQ(Child<QComboBox>(&dialog, "group")->currentText(), "C3v");
    EXPECT_EQ(Child<QLineEdit>(&dialog, "maxWavenumber")->text(), "6200");
    EXPECT_FALSE(Child<QLineEdit>(&dialog, "minWavenumber")->isEnabled());

    // Out of range, not a number, a list too long: each keeps the dialog open.
    SetText(&dialog, "separation", "-1");
    // TakeFields returns false on the first field it refuses and says why through the sink; a
    // separation of -1 lies below the allowed 0 to 1000000000.
    EXPECT_FALSE(dialog.TakeFields());
    EXPECT_EQ(sink_->Last(), "Please enter a number between 0 and 1000000000.");
    // A trailing letter makes the whole text refused, although its start would read as 300.
    SetText(&dialog, "separation", "3e2x");
    EXPECT_FALSE(dialog.TakeFields());
    SetText(&dialog, "separation", "300");
    // 256 characters is one more than the 255 the frequency list may hold.
    SetText(&dialog, "frequencies", std::string(256, '1').c_str());
    EXPECT_FALSE(dialog.TakeFields());
    EXPECT_EQ(sink_->Last(), "Please enter no more than 255 characters.");
    SetText(&dialog, "frequencies", "2917|1534|3019");

    // Refusing the polyad structure leaves no pattern and no table.
    uitest::WhenModal([](QWidget* view) {
      EXPECT_EQ(view->windowTitle(), "View Polyads");
      EXPECT_FALSE(view->findChild<QPlainTextEdit*>("stateList")->toPlainText().isEmpty());
      // Looks at every push button for one labelled Refuse; reject() then stands for pressing it.
      bool refuse = false;
      for (QPushButton* button : view->findChildren<QPushButton*>()) refuse = refuse || button->text() == "Refuse";
      EXPECT_TRUE(refuse);
      static_cast<QDialog*>(view)->reject();
    });
    // OnOK opens the View Polyads window, where the handler above refuses; the refusal must leave
    // the document without a pattern and without a loaded table, and the pattern dialog itself
    // ends Rejected.
    dialog.OnOK();
    EXPECT_EQ(doc.m_pattern.m_bDefined, 0);
    EXPECT_EQ(doc.m_groupTable.Loaded, 0);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);

    // The same fields with the polyads accepted: the pattern is set and the dialog ends Accepted.
    uitest::WhenModal([](QWidget* view) { static_cast<QDialog*>(view)->accept(); });
    dialog.OnOK();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
  ASSERT_EQ(doc.m_pattern.m_bDefined, 1);
  // Three modes follow from the three frequencies, the weights text "4|4|2" is parsed into
  // integers, and the frequency list goes back to the profile as typed.
  EXPECT_EQ(doc.m_pattern.m_nModes, 3);
  EXPECT_EQ(doc.m_nNuclearWeights, (std::vector<std::int32_t>{4, 4, 2}));
  EXPECT_EQ(profile_->GetString("Model", "Frequencies"), "2917|1534|3019");

  // From a defined pattern the lists carry no padding, so that the file
  // written from them reads back.
  const std::string path = temp_ / "pattern.mod";
  {
    CModel dialog(nullptr, doc.m_groupTable, doc.m_pattern, doc.m_nNuclearWeights);
    // A defined pattern fills the list from its numbers, each with three decimals and joined by
    // '|', which is the form the file line below carries.
    EXPECT_EQ(Child<QLineEdit>(&dialog, "frequencies")->text(), "2917.000|1534.000|3019.000");
    // WriteToFile returns 1 on success and also records the path under "Model File" in the
    // profile.
    ASSERT_EQ(dialog.WriteToFile(path), 1);
  }
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  // One line of seven space-separated fields: group, the three range numbers with six decimals,
  // then frequencies, representations and weights.
  EXPECT_EQ(line, "C3v 0.000000 6200.000000 300.000000 2917.000|1534.000|3019.000 1|3|3 4|4|2");
  EXPECT_EQ(profile_->GetString("Model", "Model File"), path);

  // A second document, so that what is read back cannot come from the first document's state.
  CPELKDoc other;
  other.OnNewDocument();
  CModel reader(nullptr, other.m_groupTable, other.m_pattern, other.m_nNuclearWeights);
  std::string emptied = path;
  // NewFile empties the fields; it is given a copy so that path still names the written file.
  reader.NewFile(emptied);
  EXPECT_EQ(Child<QLineEdit>(&reader, "frequencies")->text(), "");
  // ReadFromFile fills the fields and TakeFields moves them into the members, which hold the
  // values as the file wrote them, frequencies still as text with three decimals.
  ASSERT_EQ(reader.ReadFromFile(path), 1);
  ASSERT_TRUE(reader.TakeFields());
  EXPECT_EQ(reader.m_strGroup, "C3v");
  EXPECT_EQ(reader.m_dMaxWaveNumber, 6200.0);
  EXPECT_EQ(reader.m_strFrequencies, "2917.000|1534.000|3019.000");
  EXPECT_EQ(reader.m_strNuclearWeights, "4|4|2");

  // Six fields where the written line has seven: ReadFromFile returns 0 and names the file in its
  // message.
  std::ofstream(temp_ / "short.mod") << "C3v 0 6200 300 1|2 1|3";
  EXPECT_EQ(reader.ReadFromFile(temp_ / "short.mod"), 0);
  EXPECT_EQ(sink_->Last(), "Wrong format for the file '" + temp_ / "short.mod" + "'");
}

// The group list offers the point groups; a group outside it that a
// pattern file holds (the diatomic pseudo-group A1g) is shown as it stands.
// A group whose matrix elements cannot be built is said when its pattern is
// set, before its polyads are accepted.
TEST_F(Dialogs, PatternDialogOffersThePointGroupsAndTellsAGroupWithoutMatrixElementsAtOnce) {
  CPELKDoc doc;
  doc.OnNewDocument();
  CModel dialog(nullptr, doc.m_groupTable, doc.m_pattern, doc.m_nNuclearWeights);
  QComboBox* group = Child<QComboBox>(&dialog, "group");
  QStringList offered;
  for (int i = 0; i < group->count(); ++i) offered << group->itemText(i);
  // Exactly these five groups, in this order.
  EXPECT_EQ(offered, (QStringList{"C3v", "Td", "Oh", "D3h", "C2v"}));

  // A group from a file that is not among the offered ones is still read, shown and taken as it
  // stands.
  std::ofstream(temp_ / "diatomic.mod") << "A1g 0 5000 300 2000 1 1";
  ASSERT_EQ(dialog.ReadFromFile(temp_ / "diatomic.mod"), 1);
  EXPECT_EQ(group->currentText(), "A1g");
  ASSERT_TRUE(dialog.TakeFields());
  EXPECT_EQ(dialog.m_strGroup, "A1g");

  group->setCurrentText("D3h");
  SetText(&dialog, "maxWavenumber", "2500");
  SetText(&dialog, "separation", "300");
  SetText(&dialog, "frequencies", "1000|2000");
  SetText(&dialog, "representations", "1|3");
  SetText(&dialog, "nuclearWeights", "1|1|1|1|1|1");
  // Emptied so that Count() counts only what OnOK says.
  sink_->Clear();
  bool viewed = false;
  uitest::WhenModal([this, &viewed](QWidget* view) {
    viewed = true;
    // Said before the polyads are shown, so that the user can refuse them.
    EXPECT_EQ(sink_->Count(), 1u);
    static_cast<QDialog*>(view)->accept();
  });
  dialog.OnOK();
  EXPECT_TRUE(viewed);
  // The warning does not stop the pattern: it is set, and the one message is still the only one
  // after the polyads are accepted.
  EXPECT_EQ(doc.m_pattern.m_bDefined, 1);
  ASSERT_EQ(sink_->Count(), 1u);
  // rfind with position 0 is 0 only when the message starts with the quoted text.
  EXPECT_EQ(sink_->Last().rfind("Rotational matrix elements are not available for the group D3h", 0), 0u)
      << sink_->Last();
}

TEST_F(Dialogs, PatternPropertiesAreReadOnly) {
  CPELKDoc doc;
  doc.OnNewDocument();
  // The trailing true makes the dialog show a pattern without changing it: every editing control,
  // file button and OK are disabled, only Cancel and View Polyads stay usable.
  CModel dialog(nullptr, doc.m_groupTable, doc.m_pattern, doc.m_nNuclearWeights, true);
  for (const char* name : {"group", "maxWavenumber", "separation", "frequencies", "representations", "nuclearWeights",
                           "fileNew", "fileOpen", "fileSave", "fileSaveAs", "ok"})
    EXPECT_FALSE(Child<QWidget>(&dialog, name)->isEnabled()) << name;
  EXPECT_TRUE(Child<QWidget>(&dialog, "cancel")->isEnabled());
  EXPECT_TRUE(Child<QWidget>(&dialog, "viewPolyads")->isEnabled());
}

TEST_F(Dialogs, PolyadDialogOffersDefaultsAndDerivesFileNames) {
  CPELKDoc doc;
  // The number 1 shapes the defaults, giving the name Polyad1; number 2 gives Polyad2 in the
  // file-name test further down.
  CNewPolyad dialog(doc, 1, nullptr);
  EXPECT_EQ(dialog.windowTitle(), "Add New Polyad");
  EXPECT_EQ(Child<QLineEdit>(&dialog, "name")->text(), "Polyad1");
  EXPECT_EQ(Child<QLineEdit>(&dialog, "jMax")->text(), "5");
  EXPECT_EQ(Child<QLineEdit>(&dialog, "order")->text(), "4");
  // The observed-file button follows the useObserved check box.
  EXPECT_FALSE(Child<QPushButton>(&dialog, "observedFile")->isEnabled());
  Child<QCheckBox>(&dialog, "useObserved")->setChecked(true);
  EXPECT_TRUE(Child<QPushButton>(&dialog, "observedFile")->isEnabled());

  // 64 lies one above the range 0 to 63, -1 one below, and "four" is not an integer; each keeps
  // the dialog open. The message checked after the loop comes from "four", so even a non-number
  // gets the range message.
  for (const char* order : {"64", "-1", "four"}) {
    SetText(&dialog, "order", order);
    dialog.OnOK();
    EXPECT_NE(dialog.result(), QDialog::Accepted) << order;
  }
  EXPECT_EQ(sink_->Last(), "Please enter an integer between 0 and 63.");
  SetText(&dialog, "order", "6");
  // jMax is refused below zero; 30 is taken.
  SetText(&dialog, "jMax", "-1");
  dialog.OnOK();
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  SetText(&dialog, "jMax", "30");
  SetText(&dialog, "name", "P2");

  // The stub stands in for the file dialog: the offered path is the polyad name P2 with ".par",
  // and the answer has an upper-case extension.
  SetFileChooser([](const FileRequest& request) {
    EXPECT_EQ(request.initialPath, "P2.par");
    EXPECT_EQ(request.filter, "Hamiltonian Parameter Files (*.par)|*.par||");
    return std::string("/x/ham.PAR");
  });
  dialog.OnChangeFileNames();
  dialog.OnOK();
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.m_fields.name, "P2");
  EXPECT_EQ(dialog.m_fields.jMax, 30);
  EXPECT_EQ(dialog.m_fields.order, 6);
  EXPECT_EQ(dialog.m_fields.useObserved, 1);
  EXPECT_EQ(dialog.m_fields.parFile, "/x/ham.PAR");
  // The other two file names are derived from the chosen parameter file by replacing its
  // extension, so "/x/ham.PAR" gives "/x/ham.fun" and "/x/ham.elv" in lower case.
  EXPECT_EQ(dialog.m_fields.funFile, "/x/ham.fun");
  EXPECT_EQ(dialog.m_fields.elvFile, "/x/ham.elv");
}

TEST_F(Dialogs, SimpleFitChooserSaysWhatChoosingAFileDoes) {
  QDialog fitDialog;
  const FitHost host = DesktopFitHost(&fitDialog);
  FileRequest asked;
  SetFileChooser([&asked](const FileRequest& request) {
    asked = request;
    // An empty answer is how the chooser reports Cancel, and the host passes it on as an empty
    // file name.
    return std::string();  // Cancel
  });
  EXPECT_EQ(host.chooseEigenVectorFile(), "");
  EXPECT_NE(asked.title.find("Follow assignment jumps"), std::string::npos) << asked.title;
  EXPECT_TRUE(asked.mustExist);

  // The dialog itself says it, whether the window shows its title or not.
  SetFileChooser({});
  std::string said;
  bool inside = false;
  // Finds the visible label that mentions Cancel, keeps its text, and tests whether its rectangle,
  // mapped into the chooser's coordinates, lies wholly inside the chooser.
  uitest::WhenModal([&](QWidget* chooser) {
    for (QLabel* label : chooser->findChildren<QLabel*>())
      if (label->isVisible() && label->text().contains("Cancel")) {
        said = label->text().toStdString();
        inside =
            QRect(QPoint(0, 0), chooser->size()).contains(QRect(label->mapTo(chooser, QPoint(0, 0)), label->size()));
      }
    static_cast<QDialog*>(chooser)->reject();
  });
  EXPECT_EQ(host.chooseEigenVectorFile(), "");
  for (const char* words :
       {"Follow", "assignment jumps", "eigenvector file", "no fit is run", "Cancel runs the Simple Fit"})
    EXPECT_NE(said.find(words), std::string::npos) << words << " in '" << said << "'";
  EXPECT_TRUE(inside) << said;
}

TEST_F(Dialogs, TransitionDialogOffersTheFirstFreePairAndKeepsPolyadsInUpdates) {
  CPELKDoc doc;
  // Each polyad's number is its position in the list: Ground 0, Polyad1 1.
  for (const char* name : {"Ground", "Polyad1"}) {
    CPolyad& p = *doc.AddPolyad();
    p.m_nNumber = static_cast<int>(doc.m_polyads.size()) - 1;
    p.m_strName = name;
  }
  // With 0→0 and 0→1 taken, the first free pair with lower not above upper is 1→1, so the new
  // dialog offers "Polyad1_Polyad1" with lower "1 Polyad1" and upper index 1.
  for (int upper : {0, 1}) {
    CTransition& t = *doc.AddTransition();
    t.m_nLower = 0;
    t.m_nUpper = upper;
    t.m_strName = upper ? "Ground_Polyad1" : "Ground_Ground";
    t.m_strParFile = t.m_strName + ".par";
  }
  CNewTransition fresh(doc, nullptr);
  EXPECT_EQ(fresh.windowTitle(), "Add New Transition");
  EXPECT_EQ(Child<QLineEdit>(&fresh, "name")->text(), "Polyad1_Polyad1");
  EXPECT_EQ(Child<QComboBox>(&fresh, "lower")->currentText(), "1 Polyad1");
  EXPECT_EQ(Child<QComboBox>(&fresh, "upper")->currentIndex(), 1);
  // 13 is one above the 0 to 12 range of the order field.
  SetText(&fresh, "order", "13");
  fresh.OnOK();
  EXPECT_NE(fresh.result(), QDialog::Accepted);
  EXPECT_EQ(sink_->Last(), "Please enter an integer between 0 and 12.");
  SetText(&fresh, "order", "2");

  // A pair that cannot be added is refused with its reason and remedy; the
  // dialog stays open with what the user typed.
  const struct {
    int lower, upper;
    const char* reason;
  } refusals[] = {
      {1, 0, "Can't add this transition: the lower polyad (1 Polyad1) lies above the upper polyad (0 Ground)."},
      {0, 1,
       "Can't add this transition: the project has a transition from polyad 0 Ground to polyad 1 Polyad1 "
       "already ('Ground_Polyad1')."},
  };
  // Each refusal is a pair the document rules out, lower above upper or a pair already present;
  // the message must start with the reason, and the typed name and order must still be in the
  // fields.
  for (const auto& refusal : refusals) {
    Child<QComboBox>(&fresh, "lower")->setCurrentIndex(refusal.lower);
    Child<QComboBox>(&fresh, "upper")->setCurrentIndex(refusal.upper);
    SetText(&fresh, "name", "Typed name");
    fresh.OnOK();
    EXPECT_NE(fresh.result(), QDialog::Accepted);
    EXPECT_EQ(sink_->Last().rfind(refusal.reason, 0), 0u) << sink_->Last();
    EXPECT_EQ(Child<QLineEdit>(&fresh, "name")->text(), "Typed name");
    EXPECT_EQ(Child<QLineEdit>(&fresh, "order")->text(), "2");
  }
  Child<QComboBox>(&fresh, "lower")->setCurrentIndex(1);
  Child<QComboBox>(&fresh, "upper")->setCurrentIndex(1);
  SetText(&fresh, "name", "Polyad1_Polyad1");
  Child<QComboBox>(&fresh, "units")->setCurrentIndex(0);
  fresh.OnOK();
  ASSERT_EQ(fresh.result(), QDialog::Accepted);
  EXPECT_EQ(fresh.m_fields.lower, 1);
  EXPECT_EQ(fresh.m_fields.upper, 1);
  EXPECT_EQ(fresh.m_fields.dipoleOrder, 2);
  EXPECT_EQ(fresh.m_fields.intensityUnits, 0);
  // The intensity file name is the transition name with ".tir".
  EXPECT_EQ(fresh.m_fields.tirFile, "Polyad1_Polyad1.tir");

  // Adding 1→1 takes every allowed pair of the two polyads; a new dialog then offers the name
  // "Think a little!". It is created with fresh as its parent, which owns and deletes it.
  doc.AddTransition()->m_nLower = 1;
  doc.m_transitions.back()->m_nUpper = 1;
  EXPECT_EQ(Child<QLineEdit>(new CNewTransition(doc, &fresh), "name")->text(), "Think a little!");

  // The update constructor takes an existing transition: its title differs, its polyads are locked
  // and its name is shown.
  CNewTransition update(doc, *doc.m_transitions[1], nullptr);
  EXPECT_EQ(update.windowTitle(), "Update Transition Properties");
  EXPECT_FALSE(Child<QComboBox>(&update, "lower")->isEnabled());
  EXPECT_FALSE(Child<QComboBox>(&update, "upper")->isEnabled());
  EXPECT_EQ(Child<QLineEdit>(&update, "name")->text(), "Ground_Polyad1");
}

TEST_F(Dialogs, OptionsDialogRefusesValuesOutOfRange) {
  OptionValues values;
  COptions dialog(values, nullptr);
  EXPECT_EQ(Child<QLineEdit>(&dialog, "temperature")->text(), "296");
  EXPECT_EQ(Child<QLineEdit>(&dialog, "minIntensity")->text(), "1e-25");
  EXPECT_TRUE(Child<QCheckBox>(&dialog, "useBeta")->isChecked());
  // The thread count goes up to the machine's cores.
  const std::string tooManyThreads = std::to_string(DefaultCalculationThreads() + 1);
  // Each refused value is tried on a fresh dialog, so that one bad field cannot hide another;
  // fieldLength is refused at both 3 and 10, kernels at 0 and at one more than the core count.
  const std::pair<const char*, const char*> refused[] = {{"jMinFunction", "256"},
                                                         {"fieldLength", "3"},
                                                         {"fieldLength", "10"},
                                                         {"kernels", "0"},
                                                         {"kernels", tooManyThreads.c_str()},
                                                         {"maxRotDegree", "-2"},
                                                         {"temperature", "-1"}};
  for (const auto& [name, text] : refused) {
    // All the fresh dialogs share values, and none of them is accepted, so dialog below still
    // starts from the defaults.
    COptions fresh(values, nullptr);
    SetText(&fresh, name, text);
    fresh.OnOK();
    EXPECT_NE(fresh.result(), QDialog::Accepted) << name << " " << text;
  }
  SetText(&dialog, "temperature", "150.5");
  SetText(&dialog, "kernels", std::to_string(DefaultCalculationThreads()).c_str());
  // 255 is accepted where 256 is refused, so it is the upper limit.
  SetText(&dialog, "jMinFunction", "255");
  Child<QComboBox>(&dialog, "diagProgram")->setCurrentIndex(2);
  Child<QCheckBox>(&dialog, "useBeta")->setChecked(false);
  dialog.OnOK();
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.m_values.temperature, 150.5);
  EXPECT_EQ(dialog.m_values.ompKernels, DefaultCalculationThreads());
  EXPECT_EQ(dialog.m_values.jMinFunction, 255);
  EXPECT_EQ(dialog.m_values.diagProgram, 2);
  EXPECT_EQ(dialog.m_values.useBeta, 0);
  // The partition function, never edited here, comes out as 1000.
  EXPECT_EQ(dialog.m_values.partitionFunction, 1000.0);
}

TEST_F(Dialogs, PenWidthsDialogKeepsWidthsBetweenOneAndTwenty) {
  // The constructor's 3 and 7 become the starting thin and thick widths.
  CPenWidthsDlg dialog(3, 7, nullptr);
  EXPECT_EQ(Child<QLineEdit>(&dialog, "thin")->text(), "3");
  // 0 and 21 lie just outside the range 1 to 20.
  for (const char* width : {"0", "21"}) {
    SetText(&dialog, "thick", width);
    dialog.OnOK();
    EXPECT_NE(dialog.result(), QDialog::Accepted) << width;
  }
  EXPECT_EQ(sink_->Last(), "Please enter an integer between 1 and 20.");
  // The default button resets the widths to 2 and 5 without closing the dialog.
  Child<QPushButton>(&dialog, "default")->click();
  EXPECT_EQ(Child<QLineEdit>(&dialog, "thin")->text(), "2");
  EXPECT_EQ(Child<QLineEdit>(&dialog, "thick")->text(), "5");
  EXPECT_FALSE(dialog.isVisible());
  SetText(&dialog, "thick", "20");
  dialog.OnOK();
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.m_nThinWidth, 2);
  EXPECT_EQ(dialog.m_nThickWidth, 20);
}

TEST_F(Dialogs, LevelInfoListsTheBlocksOfThePolyadAndAllJForTheFile) {
  CPELKDoc doc;
  doc.OnNewDocument();
  // The C3v table gives the symmetry list its entries; item 2 of it is E.
  ASSERT_EQ(LoadGroupTable(doc.m_groupTable, g_TablesDir, "C3v"), 1);
  doc.MakeCurrent();
  // Polyad 0 gets J max 3 and polyad 1 gets J max 2.
  for (int jMax : {3, 2}) {
    CPolyad& p = *doc.AddPolyad();
    p.m_nNumber = static_cast<int>(doc.m_polyads.size()) - 1;
    p.m_strName = "P" + std::to_string(p.m_nNumber);
    p.m_nJMax = jMax;
  }
  // The dialog selects the last polyad, "1 P1": its J list is 0 to J max plus "All J", so J max 2
  // gives four entries with 2 selected.
  CLevelInfoDialog dialog(nullptr, doc);
  auto* j = Child<QComboBox>(&dialog, "j");
  EXPECT_EQ(Child<QComboBox>(&dialog, "polyad")->currentText(), "1 P1");
  EXPECT_EQ(j->count(), 4);  // 0, 1, 2 and "All J(Print in file)"
  EXPECT_EQ(j->currentText(), "2");
  EXPECT_EQ(Child<QComboBox>(&dialog, "symmetry")->itemText(2), "E");
  // No eigenvector file: the block has no levels.
  EXPECT_EQ(Child<QComboBox>(&dialog, "number")->count(), 0);
  EXPECT_FALSE(Child<QComboBox>(&dialog, "number")->isEnabled());
  EXPECT_FALSE(Child<QLineEdit>(&dialog, "threshold")->isEnabled());

  // Index 3 is "All J"; choosing it disables the symmetry, and enables the threshold and the
  // output file, since the levels go to a file.
  j->setCurrentIndex(3);
  dialog.OnBlockChange();
  EXPECT_FALSE(Child<QComboBox>(&dialog, "symmetry")->isEnabled());
  EXPECT_TRUE(Child<QLineEdit>(&dialog, "threshold")->isEnabled());
  EXPECT_TRUE(Child<QPushButton>(&dialog, "outputFile")->isEnabled());

  // The first polyad has one J more; the "All J" choice moves to its J max.
  Child<QComboBox>(&dialog, "polyad")->setCurrentIndex(0);
  // J max 3 gives 0 to 3 plus "All J", five entries, with 3 selected.
  dialog.OnPolyadChange();
  EXPECT_EQ(j->count(), 5);
  EXPECT_EQ(j->currentText(), "3");

  // A J max beyond the largest the calculation carries, as a project file
  // may give one: J up to that largest, 99, and "All J".
  doc.m_polyads[0]->m_nJMax = 5000;
  dialog.OnPolyadChange();
  EXPECT_EQ(j->count(), 101);
  EXPECT_EQ(j->itemText(99), "99");
  EXPECT_EQ(j->itemText(100), "All J(Print in file)");
}

// Every list of polyads or transitions shows a name as the messages show
// it: its bytes that are not printable as their codes, and a long name cut
// with its length said; a list so long is no wider than a small screen.
TEST_F(Dialogs, EveryListShowsANameAsTheMessagesDo) {
  // 153 bytes, most of them not printable, as a damaged project file gives.
  std::string name("\x99\xA9?", 3);
  // After the three leading bytes the loop appends 'E' every fifth step and a zero byte otherwise,
  // until 153 bytes: E, four zeros, E, and so on.
  for (int i = 0; name.size() < 153; ++i) name += i % 5 == 0 ? 'E' : '\0';
  CPELKDoc doc;
  doc.OnNewDocument();
  ASSERT_EQ(LoadGroupTable(doc.m_groupTable, g_TablesDir, "C3v"), 1);
  doc.MakeCurrent();
  // Polyad 1 and the transition 0→1 both carry the long name, so every list has one entry to
  // check.
  for (int i = 0; i < 2; ++i) {
    CPolyad& p = *doc.AddPolyad();
    p.m_nNumber = i;
    p.m_strName = i == 0 ? "Ground" : name;
    p.m_nJMax = 2;
  }
  CTransition& transition = *doc.AddTransition();
  transition.m_nLower = 0;
  transition.m_nUpper = 1;
  transition.m_strName = name;

  // One list to check: a label for the trace, a factory that builds its dialog, the list's object
  // name, the index of the entry holding the name, and what precedes the name: a polyad number, or
  // a transition's lower and upper numbers.
  struct List {
    const char* dialog;
    std::function<std::unique_ptr<QWidget>()> make;
    const char* list;
    int index;
    const char* prefix;  // before the name
  };
  const std::vector<List> lists = {
      {"Model > Delete Polyad", [&] { return std::make_unique<CDeletePolyad>(doc.m_polyads, true, false); }, "list", 1,
       "1 "},
      {"Model > Polyad Properties", [&] { return std::make_unique<CDeletePolyad>(doc.m_polyads, false, true); }, "list",
       1, "1 "},
      {"Model > Delete Transition", [&] { return std::make_unique<CDeleteTransition>(doc.m_transitions, true); },
       "list", 0, "0 1 "},
      {"Model > Transition Properties", [&] { return std::make_unique<CDeleteTransition>(doc.m_transitions, false); },
       "list", 0, "0 1 "},
      {"Add Transition, its lower polyad", [&] { return std::make_unique<CNewTransition>(doc); }, "lower", 1, "1 "},
      {"Add Transition, its upper polyad", [&] { return std::make_unique<CNewTransition>(doc); }, "upper", 1, "1 "},
      {"Transition Properties, its upper polyad", [&] { return std::make_unique<CNewTransition>(doc, transition); },
       "upper", 1, "1 "},
      {"Level Info", [&] { return std::make_unique<CLevelInfoDialog>(nullptr, doc); }, "polyad", 1, "1 "},
      {"Combinational Differences", [&] { return std::make_unique<CombDiffDialog>(doc, "/p/x.plk", nullptr); },
       "polyad", 1, "1 "},
      {"Fit > Positions", [&] { return std::make_unique<PositFitDialog>(doc, nullptr); }, "polyad", 1, "1 "},
      {"Fit > Intensities", [&] { return std::make_unique<IntensityFitDialog>(doc, nullptr); }, "transition", 0,
       "0 1 "},
  };
  // The first ten bytes of the name as a list must show them, each non-printable byte written as
  // its code.
  const std::string shownStart = "\\x99\\xA9?E\\x00\\x00\\x00\\x00E";
  for (const List& each : lists) {
    SCOPED_TRACE(each.dialog);
    const std::unique_ptr<QWidget> dialog = each.make();
    auto* list = Child<QComboBox>(dialog.get(), each.list);
    ASSERT_NE(list, nullptr);
    ASSERT_GT(list->count(), each.index);
    const std::string entry = list->itemText(each.index).toStdString();
    // PrintableText leaves the entry unchanged only if nothing in it still needs escaping.
    EXPECT_EQ(PrintableText(entry), entry);
    EXPECT_EQ(entry.rfind(each.prefix + shownStart, 0), 0u) << entry;
    // The name is cut, and the end says how long it was: 153 bytes.
    EXPECT_TRUE(entry.ends_with("... (153 bytes)")) << entry;
    EXPECT_LT(entry.size(), 500u) << entry;
    // The widest list keeps the whole dialog within 800 pixels.
    EXPECT_LE(dialog->sizeHint().width(), 800) << entry;
  }
}

TEST_F(Dialogs, TheFilesChosenInADialogAreShownInIt) {
  CPELKDoc doc;
  doc.OnNewDocument();
  for (int i = 0; i < 2; ++i) {
    CPolyad& p = *doc.AddPolyad();
    p.m_nNumber = i;
    p.m_strName = i ? "Dyad" : "Ground";
  }
  std::string chosen;
  // The stub returns whatever chosen holds when the dialog asks, so each step sets it first.
  SetFileChooser([&chosen](const FileRequest&) { return chosen; });
  // A chosen file is read from the label's tooltip rather than its text.
  auto shown = [](QWidget* dialog, const char* name) { return Child<QLabel>(dialog, name)->toolTip().toStdString(); };

  CNewPolyad polyad(doc, 2, nullptr);
  // Before a name is typed, the parameter file is derived from the number 2, and renaming updates
  // it at once.
  EXPECT_EQ(shown(&polyad, "parameterFileName"), "Polyad2.par");
  SetText(&polyad, "name", "Pentad");
  EXPECT_EQ(shown(&polyad, "parameterFileName"), "Pentad.par");
  chosen = "/data/ch3d/pentad-levels.elv";
  polyad.OnObservedFile();
  EXPECT_EQ(shown(&polyad, "observedFileName"), chosen);
  chosen = "/data/ch3d/common.par";
  polyad.OnChangeFileNames();
  EXPECT_EQ(shown(&polyad, "parameterFileName"), chosen);

  CNewTransition transition(doc, nullptr);
  // With no transitions, the first free pair is Ground to Ground, so its default files are named
  // from that pair.
  EXPECT_EQ(shown(&transition, "parameterFileName"), "Ground_Ground.par");  // the first free pair
  chosen = "/data/ch3d/Ground_Dyad.exp";
  transition.OnObservedFile();
  EXPECT_EQ(shown(&transition, "observedFileName"), chosen);

  CThresholdUndetermined threshold(nullptr);
  // Before a file is chosen, the input label's text reads "(none)".
  EXPECT_EQ(Child<QLabel>(&threshold, "inputFileName")->text(), "(none)");
  chosen = "/data/ch3d/Dyad.par";
  threshold.OnBrowseInput();
  EXPECT_EQ(shown(&threshold, "inputFileName"), chosen);
  chosen = "/data/ch3d/Dyad-fixed.par";
  threshold.OnBrowseOutput();
  EXPECT_EQ(shown(&threshold, "outputFileName"), chosen);
}

}  // namespace
