// Every polyad and transition writes files of its own. The add and update
// dialogs refuse an empty name and a name whose files another polyad or
// transition writes, saying why, with the dialog left open and what was
// typed kept; names compare case-sensitively, as file names do. A project
// that already holds such a pair (written by an earlier version) says so
// when it is opened, in the main window and in the console modes, and no
// command writes over those files. No item reads as its observations a
// file that an item writes (its own predictions, levels or eigenvectors):
// the dialogs refuse it, and such a project is treated as one that shares
// files.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "main_window_session.h"
#include "platform/project_open_mark.h"
#include "platform/recording_sink.h"
#include "ui/command_ids.h"

namespace {

namespace fs = std::filesystem;
using uitest::ClickOk;
using uitest::SetText;
using uitest::Text;

// What a folder holds: each file's size and modification time. The mark
// of a project open in the main window (platform/project_open_mark.h) is
// no file a command writes.
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> Snapshot(const std::string& folder) {
  std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file() && !IsProjectOpenMarkName(entry.path().filename()))
      files[entry.path().filename()] = {entry.file_size(), entry.last_write_time()};
  return files;
}

class ItemFiles : public uitest::MainWindowSession {
 protected:
  // Tries each name in a polyad or transition dialog: each is refused with
  // a message holding its expected part, the dialog stays open and keeps
  // the name; then the dialog is cancelled.
  void Refused(QWidget* dialog, const std::vector<std::pair<QString, std::string>>& names) {
    for (const auto& [name, expected] : names) {
      messages_.clear();
      SetText(dialog, "name", name);
      ClickOk(dialog);
      EXPECT_TRUE(dialog->isVisible()) << name.toStdString();
      EXPECT_EQ(Text(dialog, "name"), name);
      ASSERT_EQ(messages_.size(), 1u) << name.toStdString();
      EXPECT_NE(messages_[0].find(expected), std::string::npos) << messages_[0];
    }
    static_cast<QDialog*>(dialog)->reject();
  }

  QPoint Centre(const PainterRect& r) { return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

  // A copy of the example's project, saved as `project` after `change`,
  // which every command refuses, saying `said`.
  struct ChangedProject {
    const char* project;
    std::function<void(CPELKDoc&)> change;
    std::string said;
  };
  // Saves each project of `cases`; every console mode on each says its
  // refusal and `advice`, exits with 1 and writes nothing; the main window
  // says the first case's refusal when it opens it, and its Build too,
  // writing nothing.
  void RefusedEverywhere(const std::vector<ChangedProject>& cases, const std::string& advice) {
    for (const ChangedProject& c : cases) {
      CPELKDoc doc;
      {
        ScopedRecordingSink quiet;
        ASSERT_TRUE(doc.LoadForReading(File("ch3d.plk")));
      }
      c.change(doc);
      ASSERT_TRUE(doc.OnSaveDocument(File(c.project)));
    }
    const auto before = Snapshot(folder_);
    for (const ChangedProject& c : cases)
      for (const std::vector<std::string>& args : {std::vector<std::string>{"--check", c.project},
                                                   {"--build", c.project},
                                                   {"--fit", c.project, "--task", "simple"},
                                                   {"--fit", c.project, "--intensities"}}) {
        const tooltest::RunResult run = Pelk(args);
        SCOPED_TRACE(args[0] + " " + c.project);
        EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(advice), std::string::npos) << run.output;
        EXPECT_EQ(run.exit_code, 1) << run.output;
        EXPECT_EQ(Snapshot(folder_), before);
      }

    Start({cases[0].project});
    ASSERT_EQ(messages_.size(), 1u) << ::testing::PrintToString(messages_);
    EXPECT_NE(messages_[0].find(cases[0].said), std::string::npos) << messages_[0];
    messages_.clear();
    Command(ID_CALCULUS_BUILD);
    EXPECT_TRUE(Said(cases[0].said)) << ::testing::PrintToString(messages_);
    EXPECT_FALSE(Said("End of calculation"));
    EXPECT_EQ(Snapshot(folder_), before);
  }
};

TEST_F(ItemFiles, TheDialogsRefuseAnEmptyNameAndAnotherItemsFiles) {
  fs::copy_file(uitest::Examples() + "/ch3d.plk", File("ch3d.plk"));
  Start({"ch3d.plk"});
  ASSERT_EQ(document().m_polyads.size(), 2u);      // Ground, Dyad
  ASSERT_EQ(document().m_transitions.size(), 1u);  // Ground_Dyad

  Command(ID_MODEL_ADD_TRANSITION, [this](QWidget* dialog) {
    Refused(dialog, {{"", "The transition has no name."},
                     {"  ", "The transition has no name."},
                     {"Dyad", "The transition Dyad would write Dyad.par and Dyad.mte, which the polyad Dyad writes"},
                     {"Ground_Dyad",
                      "would write Ground_Dyad.par, Ground_Dyad.mte, Ground_Dyad.tir and Ground_Dyad.prd, which the "
                      "transition Ground_Dyad writes"}});
  });
  EXPECT_EQ(document().m_transitions.size(), 1u);
  Command(ID_MODEL_ADD_POLYAD, [this](QWidget* dialog) {
    Refused(dialog, {{"", "The polyad has no name."},
                     {"Ground_Dyad",
                      "The polyad Ground_Dyad would write Ground_Dyad.par and Ground_Dyad.mte, which the "
                      "transition Ground_Dyad writes"},
                     {"Dyad", "would write Dyad.fun, Dyad.mte, Dyad.egn and Dyad.elv, which the polyad Dyad writes"}});
  });
  EXPECT_EQ(document().m_polyads.size(), 2u);

  // File names differ by case: "dyad" is a name of its own.
  Command(ID_MODEL_ADD_TRANSITION, [](QWidget* dialog) {
    SetText(dialog, "name", "dyad");
    ClickOk(dialog);
  });
  ASSERT_EQ(document().m_transitions.size(), 2u);
  EXPECT_EQ(document().m_transitions[1]->m_strParFile, "dyad.par");

  // The properties of what a right-click finds. The dyad may not take the
  // band's name, nor the ground polyad's (whose parameters go to the dyad's
  // file, so that only its other files would be shared); the band may not
  // take the ground polyad's name.
  view().resize(900, 700);
  view().viewport()->grab();
  uitest::WhenModal([this](QWidget* dialog) {
    EXPECT_EQ(dialog->windowTitle(), "Update Polyad Properties");
    Refused(dialog, {{"", "The polyad has no name."},
                     {"Ground_Dyad",
                      "The polyad Ground_Dyad would write Ground_Dyad.par and Ground_Dyad.mte, which "
                      "the transition Ground_Dyad writes"},
                     {"Ground",
                      "would write Ground.fun, Ground.mte, Ground.egn and Ground.elv, which the polyad "
                      "Ground writes"}});
  });
  view().OnRButtonDown(Centre(document().m_polyads[1]->m_rect));
  EXPECT_EQ(document().m_polyads[1]->m_strName, "Dyad");
  uitest::WhenModal([this](QWidget* dialog) {
    EXPECT_EQ(dialog->windowTitle(), "Update Transition Properties");
    Refused(dialog, {{"Ground", "The transition Ground would write Ground.mte, which the polyad Ground writes"}});
  });
  view().OnRButtonDown(Centre(document().m_transitions[0]->m_rect));
  // A name of its own is taken, with its files.
  uitest::WhenModal([](QWidget* dialog) {
    SetText(dialog, "name", "Band");
    ClickOk(dialog);
  });
  view().OnRButtonDown(Centre(document().m_transitions[0]->m_rect));
  EXPECT_EQ(document().m_transitions[0]->m_strName, "Band");
  EXPECT_EQ(document().m_transitions[0]->m_strMteFile, "Band.mte");
}

// A project of an earlier version whose band is named like the dyad: the
// band's files would be the dyad's Dyad.par and Dyad.mte.
class SharedFiles : public ItemFiles {
 protected:
  void SetUp() override {
    ItemFiles::SetUp();
    ASSERT_NO_FATAL_FAILURE(CopyCalculatedExample());
    CPELKDoc doc;
    {
      ScopedRecordingSink quiet;
      ASSERT_TRUE(doc.LoadForReading(File("ch3d.plk")));
    }
    CTransition& band = *doc.m_transitions[0];
    band.m_strName = "Dyad";
    band.m_strParFile = "Dyad.par";
    band.m_strMteFile = "Dyad.mte";
    band.m_strTirFile = "Dyad.tir";
    band.m_strPrdFile = "Dyad.prd";
    band.m_nStatus = 0;
    ASSERT_TRUE(doc.OnSaveDocument(File("shared.plk")));
    before_ = Snapshot(folder_);
    dyadPar_ = uitest::ReadText(File("Dyad.par"));
  }

  static constexpr const char* kShared = "the polyad Dyad and the transition Dyad: Dyad.par and Dyad.mte";
  std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> before_;
  std::string dyadPar_;  // the dyad's Hamiltonian parameters, with their values
};

TEST_F(SharedFiles, TheConsoleModesSaySoAndWriteNothing) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--check", "shared.plk"},
                                               {"--build", "shared.plk"},
                                               {"--fit", "shared.plk", "--task", "simple"},
                                               {"--fit", "shared.plk", "--intensities"}}) {
    const tooltest::RunResult run = Pelk(args);
    SCOPED_TRACE(args[0] + " " + args.back());
    EXPECT_NE(run.output.find(kShared), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("give one of each pair another name"), std::string::npos) << run.output;
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_EQ(Snapshot(folder_), before_);
  }
}

TEST_F(SharedFiles, TheMainWindowSaysSoWhenOpenedAndBuildWritesNothing) {
  Start({"shared.plk"});
  ASSERT_EQ(messages_.size(), 1u) << ::testing::PrintToString(messages_);
  EXPECT_NE(messages_[0].find(kShared), std::string::npos) << messages_[0];
  messages_.clear();
  Command(ID_CALCULUS_BUILD);
  EXPECT_TRUE(Said(kShared)) << ::testing::PrintToString(messages_);
  EXPECT_FALSE(Said("End of calculation"));
  EXPECT_EQ(Snapshot(folder_), before_);

  // Renamed, the band has files of its own and builds.
  uitest::WhenModal([](QWidget* dialog) {
    SetText(dialog, "name", "Band");
    ClickOk(dialog);
  });
  view().resize(900, 700);
  view().viewport()->grab();
  const PainterRect r = document().m_transitions[0]->m_rect;
  view().OnRButtonDown(QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
  ASSERT_EQ(document().m_transitions[0]->m_strParFile, "Band.par");
  messages_.clear();
  Command(ID_CALCULUS_BUILD);
  EXPECT_TRUE(Said("End of calculation")) << ::testing::PrintToString(messages_);
  EXPECT_TRUE(fs::exists(File("Band.par")));
  EXPECT_TRUE(fs::exists(File("Band.prd")));
  EXPECT_EQ(uitest::ReadText(File("Dyad.par")), dyadPar_);
}

// The dialogs refuse an observed file that is an output of an item: the
// band's own predictions, the dyad's own levels or eigenvectors, the
// ground state's levels. The dialog stays open with the file chosen.
class ObservedOutputs : public ItemFiles {
 protected:
  std::string Choose(const FileRequest&) override { return observed_; }

  // Ticks "Use file ..." in the update dialog of the item that `pick`
  // selects, chooses `observed_` and presses OK: refused naming `expected`.
  void RefusedObserved(int command, int item, const std::string& file, const std::string& expected) {
    SCOPED_TRACE(file);
    observed_ = File(file);
    messages_.clear();
    bool refused = false;
    Command(command, [&](QWidget* pick) {
      uitest::WhenModal([&](QWidget* dialog) {
        uitest::Child<QCheckBox>(dialog, "useObserved")->setChecked(true);
        uitest::Click(dialog, "observedFile");
        ClickOk(dialog);
        refused = dialog->isVisible();
        static_cast<QDialog*>(dialog)->reject();
      });
      uitest::Child<QComboBox>(pick, "list")->setCurrentIndex(item);
      ClickOk(pick);
    });
    EXPECT_TRUE(refused);
    ASSERT_EQ(messages_.size(), 1u) << ::testing::PrintToString(messages_);
    EXPECT_NE(messages_[0].find(expected), std::string::npos) << messages_[0];
  }

  std::string observed_;
};

TEST_F(ObservedOutputs, TheDialogsRefuseAnObservedFileThatAnItemWrites) {
  CopyCalculatedExample();
  Start({"ch3d.plk"});
  RefusedObserved(ID_MODEL_TRANSITION_PROPERTIES, 0, "Ground_Dyad.prd",
                  "The transition Ground_Dyad reads the observed lines from " + File("Ground_Dyad.prd") +
                      ", the line predictions of the transition Ground_Dyad: a Build would replace the observations "
                      "with calculated results.");
  RefusedObserved(ID_MODEL_POLYAD_PROPERTIES, 1, "Dyad.elv",
                  "The polyad Dyad reads the observed energy levels from " + File("Dyad.elv") +
                      ", the energy levels of the polyad Dyad");
  RefusedObserved(ID_MODEL_POLYAD_PROPERTIES, 1, "Dyad.egn", "the eigenvectors of the polyad Dyad");
  RefusedObserved(ID_MODEL_POLYAD_PROPERTIES, 1, "Ground.elv", "the energy levels of the polyad Ground");
  EXPECT_EQ(document().m_transitions[0]->m_strExpFile, "Ground_Dyad.exp");
  EXPECT_TRUE(document().m_polyads[1]->m_strObsLevelsFile.empty());

  // Observed lines of their own are taken.
  observed_ = File("Ground_Dyad.exp");
  messages_.clear();
  Command(ID_MODEL_TRANSITION_PROPERTIES, [](QWidget* pick) {
    uitest::WhenModal([](QWidget* dialog) { ClickOk(dialog); });
    ClickOk(pick);
  });
  EXPECT_TRUE(messages_.empty()) << ::testing::PrintToString(messages_);
}

// Projects of an earlier version whose items read their own outputs: the
// console modes name the item and write nothing, and neither does Build
// in the main window.
TEST_F(ObservedOutputs, ProjectsWhoseItemsReadWhatTheyWriteAreNeitherCalculatedNorFitted) {
  CopyCalculatedExample();
  const std::vector<ChangedProject> cases = {
      {"reads-prd.plk",
       [](CPELKDoc& doc) {
         doc.m_transitions[0]->m_strExpFile = "Ground_Dyad.prd";
         doc.m_transitions[0]->m_bUseObserved = 1;
       },
       "the transition Ground_Dyad reads the observed lines from Ground_Dyad.prd, the line predictions of the "
       "transition Ground_Dyad"},
      {"reads-elv.plk",
       [this](CPELKDoc& doc) {
         doc.m_polyads[1]->m_strObsLevelsFile = File("Dyad.elv");
         doc.m_polyads[1]->m_bUseObserved = 1;
       },
       "the polyad Dyad reads the observed energy levels from Dyad.elv, the energy levels of the polyad Dyad"},
      {"reads-egn.plk",
       [](CPELKDoc& doc) {
         doc.m_polyads[0]->m_strObsLevelsFile = "Dyad.egn";
         doc.m_polyads[0]->m_bUseObserved = 1;
       },
       "the polyad Ground reads the observed energy levels from Dyad.egn, the eigenvectors of the polyad Dyad"},
  };
  RefusedEverywhere(cases, "choose another file of observed data");
}

// The fits write their working files in the project's folder (current.par,
// parametr.bak, statist.fit, XXXX<n>.cur.par) and beside the files of the
// polyads and transitions (Dyad.fit.egn, Ground_Dyad.fit.tir,
// Ground_Dyad.cur.exp). No polyad or transition takes one of them as its
// file, nor as its observed file: the dialogs give a name whose default
// files would be one other files, refuse one chosen by Change File Names,
// and a project that holds one is neither calculated nor fitted.
class FitWorkingFiles : public ItemFiles {
 protected:
  std::string Choose(const FileRequest&) override { return chosen_; }

  // Opens the dialog of `command` (on the item `item` of the pick list
  // for the properties), lets `fill` fill it in and presses OK: refused
  // with one message holding `expected`, the dialog left open.
  void RefusedIn(int command, int item, const std::function<void(QWidget*)>& fill, const std::string& expected) {
    SCOPED_TRACE(expected);
    messages_.clear();
    bool refused = false;
    const auto answer = [&](QWidget* dialog) {
      fill(dialog);
      ClickOk(dialog);
      refused = dialog->isVisible();
      static_cast<QDialog*>(dialog)->reject();
    };
    if (item < 0) {
      Command(command, answer);
    } else {
      Command(command, [&](QWidget* pick) {
        uitest::WhenModal(answer);
        uitest::Child<QComboBox>(pick, "list")->setCurrentIndex(item);
        ClickOk(pick);
      });
    }
    EXPECT_TRUE(refused);
    ASSERT_EQ(messages_.size(), 1u) << ::testing::PrintToString(messages_);
    EXPECT_NE(messages_[0].find(expected), std::string::npos) << messages_[0];
  }

  std::string chosen_;
};

TEST_F(FitWorkingFiles, TheDialogsRefuseThem) {
  CopyCalculatedExample();
  Start({"ch3d.plk"});
  const auto fileChosen = [this](const char* file) {
    return [this, file](QWidget* dialog) {
      chosen_ = File(file);
      uitest::Click(dialog, "changeFileNames");
    };
  };
  const auto observed = [this](const char* file) {
    return [this, file](QWidget* dialog) {
      chosen_ = File(file);
      uitest::Child<QCheckBox>(dialog, "useObserved")->setChecked(true);
      uitest::Click(dialog, "observedFile");
    };
  };
  const std::string overwritten = ": a fit would overwrite it.";
  // A name whose files would be working files gets others
  // (ANameWhoseFilesTheFitsWriteGetsOthers); a file chosen to be one is
  // refused: by Change File Names, for the top polyad and the transition.
  RefusedIn(ID_MODEL_POLYAD_PROPERTIES, 1, fileChosen("current.par"),
            "The polyad Dyad would write " + File("current.par") +
                ", which the fits write as the fitted parameter set" + overwritten);
  RefusedIn(ID_MODEL_TRANSITION_PROPERTIES, 0, fileChosen("statist.fit"),
            "The transition Ground_Dyad would write " + File("statist.fit") +
                ", which the fits write as the fit statistics file" + overwritten);
  RefusedIn(ID_MODEL_TRANSITION_PROPERTIES, 0, fileChosen("parametr.bak"),
            "which the fits write as the fit's copy of the starting parameters" + overwritten);
  // As observed data.
  std::ofstream(File("current.par")) << "#\n";
  RefusedIn(ID_MODEL_TRANSITION_PROPERTIES, 0, observed("current.par"),
            "The transition Ground_Dyad would read the observed lines from " + File("current.par") +
                ", which the fits write as the fitted parameter set: a fit would replace the observations.");
  EXPECT_EQ(document().m_polyads.size(), 2u);
  EXPECT_EQ(document().m_transitions.size(), 1u);
  EXPECT_EQ(document().m_polyads[1]->m_strParFile, "Dyad.par");
  EXPECT_EQ(document().m_transitions[0]->m_strParFile, "Ground_Dyad.par");
  EXPECT_EQ(document().m_transitions[0]->m_strExpFile, "Ground_Dyad.exp");
  EXPECT_EQ(document().m_polyads[0]->m_strName, "Ground");
}

// A name whose files would be working files of the fits (a polyad named
// "current" would write current.par, the fitted parameter set; a
// transition "XXXX3.cur" the set file XXXX3.cur.par; a polyad "Dyad.fit"
// the fit's eigenvectors of Dyad) gets other files: the dialog shows the
// name followed by "_1", or the next number whose files are free, and OK
// takes them without a word, for a new polyad or transition and for one
// renamed.
TEST_F(FitWorkingFiles, ANameWhoseFilesTheFitsWriteGetsOthers) {
  CopyCalculatedExample();
  Start({"ch3d.plk"});
  const struct {
    int command;
    int item;  // in the pick list of the properties; -1: a new one
    const char* name;
    const char* parFile;  // the files the dialog proposes
    const char* calculated;
  } cases[] = {
      {ID_MODEL_ADD_POLYAD, -1, "current", "current_1.par", "current_1.egn"},
      // current_1 is the new polyad's now.
      {ID_MODEL_ADD_TRANSITION, -1, "current", "current_2.par", "current_2.tir"},
      {ID_MODEL_ADD_POLYAD, -1, "Dyad.fit", "Dyad.fit_1.par", "Dyad.fit_1.egn"},
      {ID_MODEL_TRANSITION_PROPERTIES, 0, "XXXX3.cur", "XXXX3.cur_1.par", "XXXX3.cur_1.tir"},
      {ID_MODEL_ADD_POLYAD, -1, "Triad", "Triad.par", "Triad.egn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages_.clear();
    bool accepted = false;
    QString shown;
    const auto answer = [&](QWidget* dialog) {
      SetText(dialog, "name", c.name);
      shown = uitest::Child<QLabel>(dialog, "parameterFileName")->toolTip();
      ClickOk(dialog);
      accepted = !dialog->isVisible();
      if (!accepted) static_cast<QDialog*>(dialog)->reject();
    };
    if (c.item < 0) {
      Command(c.command, answer);
    } else {
      Command(c.command, [&](QWidget* pick) {
        uitest::WhenModal(answer);
        uitest::Child<QComboBox>(pick, "list")->setCurrentIndex(c.item);
        ClickOk(pick);
      });
    }
    EXPECT_EQ(shown.toStdString(), c.parFile);
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(messages_.empty()) << ::testing::PrintToString(messages_);
    const bool polyad = c.command == ID_MODEL_ADD_POLYAD;
    const bool added = c.item < 0;
    const std::string name = polyad
                                 ? document().m_polyads.back()->m_strName
                                 : document().m_transitions[added ? document().m_transitions.size() - 1 : 0]->m_strName;
    EXPECT_EQ(name, c.name);
    if (polyad) {
      EXPECT_EQ(document().m_polyads.back()->m_strParFile, c.parFile);
      EXPECT_EQ(document().m_polyads.back()->m_strEgnFile, c.calculated);
    } else {
      const CTransition& transition = *document().m_transitions[added ? document().m_transitions.size() - 1 : 0];
      EXPECT_EQ(transition.m_strParFile, c.parFile);
      EXPECT_EQ(transition.m_strTirFile, c.calculated);
    }
  }
}

// Projects of an earlier version whose items name working files of the
// fits: the console modes name the file and write nothing, nor does
// Build in the main window; the fits never start.
TEST_F(FitWorkingFiles, ProjectsThatNameThemAreNeitherCalculatedNorFitted) {
  CopyCalculatedExample();
  const std::vector<ChangedProject> cases = {
      {"top-current.plk",
       [](CPELKDoc& doc) {
         for (auto& polyad : doc.m_polyads) polyad->m_strParFile = "current.par";
         doc.m_polyads[1]->m_strName = "current";
       },
       "the parameter file of the polyad current, current.par, which the fits write as the fitted parameter set"},
      {"transition-statist.plk", [](CPELKDoc& doc) { doc.m_transitions[0]->m_strParFile = "statist.fit"; },
       "the dipole-moment parameter file of the transition Ground_Dyad, statist.fit, which the fits write as the "
       "fit statistics file"},
      {"set-file.plk", [](CPELKDoc& doc) { doc.m_transitions[0]->m_strPrdFile = "XXXX1.cur.par"; },
       "the line predictions of the transition Ground_Dyad, XXXX1.cur.par, which the fits write as a parameter set "
       "file of the fits"},
      {"observed-copy.plk", [](CPELKDoc& doc) { doc.m_polyads[1]->m_strElvFile = "Ground_Dyad.cur.exp"; },
       "the energy levels of the polyad Dyad, Ground_Dyad.cur.exp, which the fits write as the fit's copy of the "
       "observed lines of transition Ground_Dyad"},
  };
  RefusedEverywhere(cases, "Nothing is calculated or fitted until none does");
}

}  // namespace
