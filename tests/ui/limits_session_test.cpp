// What a spectroscopist meets in the main window (offscreen) at the limits
// of the model and its tables: nuclear weights of 0 in the pattern, the
// largest J max in the polyad dialog and in Tools > Tables, and a D3h
// project, made in the window and given its tables by the shipped program's
// "pelk --build-tables". This test program lies in the build's bin/ folder,
// beside the libraries that start-up finds there, and works in a folder of
// its own that holds the committed tables.
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <filesystem>

#include "arith/j_max_limit.h"
#include "main_window_session.h"
#include "operators/table_commands.h"
#include "ui/command_ids.h"

namespace {

namespace fs = std::filesystem;
using uitest::Child;
using uitest::ClickOk;
using uitest::SetText;

class LimitsSession : public uitest::MainWindowSession {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(MainWindowSession::SetUp());
    Start({});
  }

  // File > Save As names the project "project.plk".
  std::string Choose(const FileRequest& request) override {
    return request.defaultExtension == "plk" ? File("project.plk") : std::string();
  }

  // Model > New Vibrational Pattern: the group, two modes and the weights
  // typed, each list refused (the dialog stays open) until the last.
  void NewPattern(const char* group, const char* irreps, const std::vector<const char*>& weights) {
    Command(ID_MODEL_NEW_PATTERN, [=](QWidget* dialog) {
      Child<QComboBox>(dialog, "group")->setCurrentText(group);
      SetText(dialog, "maxWavenumber", "2500");
      SetText(dialog, "separation", "300");
      SetText(dialog, "frequencies", "1000|2000");
      SetText(dialog, "representations", irreps);
      for (size_t i = 0; i < weights.size(); ++i) {
        SetText(dialog, "nuclearWeights", weights[i]);
        if (i + 1 == weights.size()) uitest::WhenModal(ClickOk);  // the polyad structure shown for acceptance
        ClickOk(dialog);
        EXPECT_EQ(dialog->isVisible(), i + 1 < weights.size()) << weights[i];
      }
      if (dialog->isVisible()) static_cast<QDialog*>(dialog)->reject();
    });
  }
};

// Nuclear weights of 0 or more, at least one above 0: "0|4|2" (a PH3-type
// molecule, whose A1 levels do not exist) is taken; every weight 0, or one
// below 0, is refused with its reason.
TEST_F(LimitsSession, PatternTakesWeightsOfZeroBesideOneAboveZero) {
  NewPattern("C3v", "1|3", {"0|0|0", "-1|4|2", "0|4|2"});
  ASSERT_EQ(messages_.size(), 2u) << ::testing::PrintToString(messages_);
  EXPECT_EQ(messages_[0],
            "Wrong nuclear stat weights: '0|0|0'\nEvery weight is 0: no level would be left.\nGive one "
            "whole number of 0 or more for each irreducible representation of C3v, in this order: 1 A1, "
            "2 A2, 3 E (separated by '|'), at least one of them above 0.");
  EXPECT_EQ(messages_[1].rfind("Wrong nuclear stat weights: '-1|4|2'\nThe weight '-1' of A1 is not a whole number of "
                               "0 or more.",
                               0),
            0u)
      << messages_[1];
  ASSERT_EQ(document().m_pattern.m_bDefined, 1);
  EXPECT_EQ(document().m_nNuclearWeights, (std::vector<std::int32_t>{0, 4, 2}));
}

// The polyad dialog names the largest J max the calculation carries and
// refuses one above it with the message that names it; the largest itself
// is taken.
TEST_F(LimitsSession, PolyadDialogTakesJMaxUpToTheLargestTheCalculationCarries) {
  NewPattern("C3v", "1|3", {"4|4|4"});
  messages_.clear();
  Command(ID_MODEL_ADD_POLYAD, [this](QWidget* dialog) {
    auto* jMax = Child<QLineEdit>(dialog, "jMax");
    auto* label = qobject_cast<QLabel*>(dialog->findChild<QFormLayout*>()->labelForField(jMax));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text().toStdString(), FormatString("J Max (0 to %d)", kLargestJMax));
    for (int typed : {kLargestJMax + 1, 1000, -1}) {
      SetText(dialog, "jMax", QString::number(typed));
      ClickOk(dialog);
      EXPECT_TRUE(dialog->isVisible()) << typed;
      ASSERT_EQ(messages_.size(), 1u) << typed;
      EXPECT_EQ(messages_.back(), JMaxOutsideLimitText("J Max", typed));
      messages_.clear();
    }
    SetText(dialog, "jMax", QString::number(kLargestJMax));
    ClickOk(dialog);
    EXPECT_FALSE(dialog->isVisible());
  });
  ASSERT_EQ(document().m_polyads.size(), 1u) << ::testing::PrintToString(messages_);
  EXPECT_EQ(document().m_polyads[0]->m_nJMax, kLargestJMax);

  // The console program's help names it too.
  const tooltest::RunResult help = Pelk({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.output.find(FormatString("J max runs from 0 to %d, the largest", kLargestJMax)), std::string::npos)
      << help.output;
}

// Tools > Tables > Build Particular > K: a J field above the largest J max
// is refused with the message that names it, before anything is built.
TEST_F(LimitsSession, BuildParticularRefusesAKTableBeyondTheLargestJMax) {
  Command(ID_TABLES_K, [this](QWidget* dialog) {
    Child<QComboBox>(dialog, "group")->setCurrentText("C3v");
    const std::string typed = FormatString("4|4|%d|%d|0", kLargestJMax + 1, kLargestJMax);
    SetText(dialog, "parameters", QString::fromStdString(typed));
    ClickOk(dialog);
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], "Input error '" + typed + "': " + JMaxOutsideLimitText("JMatr", kLargestJMax + 1) + "\n");
    static_cast<QDialog*>(dialog)->reject();
  });
  EXPECT_FALSE(fs::exists(File("tables/K_C3v.tbl")));
}

// A D3h project made in the window: "pelk --build-tables" builds the tables
// D3h has, says that it has no K table and why, and ends with 0; Tools >
// Tables refuses its K table with the same reason.
TEST_F(LimitsSession, D3hProjectGetsItsTablesWithoutAKTable) {
  NewPattern("D3h", "1|3", {"1|1|1|1|1|1"});
  ASSERT_EQ(document().m_pattern.m_bDefined, 1) << ::testing::PrintToString(messages_);
  Command(ID_MODEL_ADD_POLYAD, [](QWidget* dialog) {
    SetText(dialog, "jMax", "5");
    SetText(dialog, "order", "2");
    ClickOk(dialog);
  });
  Command(ID_FILE_SAVE_AS);
  ASSERT_TRUE(fs::exists(File("project.plk"))) << ::testing::PrintToString(messages_);

  // From another folder that holds the same tables.
  uitest::TempDir elsewhere;
  LinkTables(elsewhere.str());
  const tooltest::RunResult run =
      tooltest::RunProgramIn(elsewhere.str(), tooltest::BuiltProgram("pelk"), {"--build-tables", File("project.plk")});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("  " + NoKTableText("D3h") + "\n"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Wrong group name"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("not built"), std::string::npos) << run.output;
  for (const char* table : {"G6_D3h.tbl", "Y_D3h.tbl"}) EXPECT_TRUE(fs::exists(elsewhere / "tables/" + table)) << table;
  EXPECT_FALSE(fs::exists(elsewhere / "tables/K_D3h.tbl"));

  messages_.clear();
  Command(ID_TABLES_K, [this](QWidget* dialog) {
    Child<QComboBox>(dialog, "group")->setCurrentText("D3h");
    SetText(dialog, "parameters", "4|4|10|10|0");
    ClickOk(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(messages_, std::vector<std::string>{NoKTableText("D3h")});
    static_cast<QDialog*>(dialog)->reject();
  });
  EXPECT_FALSE(fs::exists(File("tables/K_D3h.tbl")));
}

}  // namespace
