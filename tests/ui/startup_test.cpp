// Start-up of the desktop program: it shows no message, keeps the "C"
// number format under a comma-decimal user locale, records the working
// directory in its INI profile and builds the tables path on it; a project
// of the command line that cannot be read ends it. The INI profile round
// trip, its readers, its take-over from the old location, and the console check of the bundled
// example.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QSettings>
#include <clocale>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "arith/app_globals.h"
#include "arith/group_table.h"
#include "fit/numerical_library.h"
#include "platform/recording_sink.h"
#include "project/pelk_doc.h"
#include "ui/child_frame.h"
#include "ui/help.h"
#include "ui/main_frame.h"
#include "ui/pelk_app.h"
#include "ui/project_summary.h"
#include "ui/settings_profile.h"
#include "ui_test_support.h"

namespace {

bool HasCommaLocale() {
  locale_t l = newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr);
  if (l == nullptr) return false;
  freelocale(l);
  return true;
}

// Both run-time libraries are looked for beside the running program (this
// test runs from the build's bin/ folder, as the program does), not in the
// system folders nor in the working directory, and load with their entry
// points.
void ExpectLoadableLibrariesBesideTheProgram() {
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  for (const auto& [path, entry] : {std::pair{g_NumericalDllPath, "FC_DR8LIN"}, std::pair{g_QrvDllPath, "FC_KCUBU"}}) {
    EXPECT_EQ(std::filesystem::path(path).parent_path().string(), program) << path;
    NumericalLibrary library;
    EXPECT_TRUE(library.Open(path)) << path << " does not load";
    EXPECT_NE(library.Symbol(entry), nullptr) << path << " has no " << entry;
  }
}

class Startup : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* name : kSetVariables)
      if (const char* value = std::getenv(name)) savedVariables_[name] = value;
    savedLocale_ = std::setlocale(LC_ALL, nullptr);
    home_ = new uitest::TempDir;
    setenv("HOME", home_->str().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (*home_ / "config").c_str(), 1);
    if (HasCommaLocale()) setenv("LC_ALL", "de_DE.UTF-8", 1);
    // The application object takes the user's locale when it is made; an
    // earlier case of this program may have made it under another.
    uitest::App();
    std::setlocale(LC_ALL, "");
  }
  static void TearDownTestSuite() {
    delete home_;
    home_ = nullptr;
    // The cases after these find the environment and the locale as they were.
    for (const char* name : kSetVariables) {
      const auto saved = savedVariables_.find(name);
      if (saved != savedVariables_.end())
        setenv(name, saved->second.c_str(), 1);
      else
        unsetenv(name);
    }
    savedVariables_.clear();
    std::setlocale(LC_ALL, savedLocale_.c_str());
  }

  // Runs start-up in a working directory that holds the tables.
  bool Start(CPELKApp& app, const std::vector<std::string>& files) {
    std::filesystem::create_directory_symlink(std::getenv("PELK_TABLES"), work_ / "tables");
    char previous[4096];
    EXPECT_NE(getcwd(previous, sizeof previous), nullptr);
    EXPECT_EQ(chdir(work_.str().c_str()), 0);
    const bool started = app.InitInstance(files, false, [this](const QString& text, unsigned type) {
      messages_.push_back(text.toStdString());
      return DefaultAnswer(type);
    });
    EXPECT_EQ(chdir(previous), 0);
    return started;
  }

  static inline uitest::TempDir* home_ = nullptr;
  static constexpr const char* kSetVariables[] = {"HOME", "XDG_CONFIG_HOME", "LC_ALL"};
  static inline std::map<std::string, std::string> savedVariables_;
  static inline std::string savedLocale_;
  uitest::TempDir work_;
  std::vector<std::string> messages_;
};

TEST_F(Startup, ShowsNoMessageKeepsCNumbersAndRecordsTheWorkingDirectory) {
  CPELKApp app;
  ASSERT_TRUE(Start(app, {}));
  EXPECT_TRUE(messages_.empty());

  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  if (HasCommaLocale()) EXPECT_NE(std::string(std::setlocale(LC_CTYPE, nullptr)).find("de_DE"), std::string::npos);
  char number[16];
  std::snprintf(number, sizeof number, "%.1f", 2.5);
  EXPECT_STREQ(number, "2.5");
  double read = 0;
  EXPECT_EQ(std::sscanf("2.5", "%lf", &read), 1);
  EXPECT_EQ(read, 2.5);

  const std::string working = std::filesystem::canonical(work_.str()).string() + "/";
  EXPECT_EQ(g_TablesDir, working + "tables/");
  ExpectLoadableLibrariesBesideTheProgram();
  const QString ini = QString::fromStdString(*home_ / "config") + "/Pelk/PELK.ini";
  EXPECT_EQ(QSettings(ini, QSettings::IniFormat).value("Pelk5 Path/Path").toString().toStdString(), working);

  // A new project is open, and its group table is the current one.
  ASSERT_EQ(app.MainFrame()->Children().size(), 1u);
  CPELKDoc& doc = app.MainFrame()->Children()[0]->Document();
  EXPECT_EQ(g_pCurrentGroup, &doc.m_groupTable);
  EXPECT_FALSE(doc.IsModified());
  if (!HasCommaLocale())
    GTEST_SKIP() << "C numbers under a comma-decimal locale were not tried: none is installed (de_DE.UTF-8)";
}

TEST_F(Startup, AProjectThatCannotBeReadEndsStartUp) {
  CPELKApp app;
  EXPECT_FALSE(Start(app, {work_ / "missing.plk"}));
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find("missing.plk"), std::string::npos);
}

TEST_F(Startup, TheProfileRoundTripsThroughItsIniFile) {
  const QString path = QString::fromStdString(work_ / "profile.ini");
  {
    SettingsProfile profile(path);
    profile.WriteString("Model", "Model File", "/data/my models/ch3d.mod");
    profile.WriteString("Model", "DownUpIntr", "0.000000 1400.000000 200.000000");
    profile.WriteString("DEMO COMMUTATOR", "OUTPUT", "comm.out");
  }
  auto reopened = std::make_shared<SettingsProfile>(path);
  EXPECT_EQ(reopened->GetString("Model", "Model File"), "/data/my models/ch3d.mod");
  EXPECT_EQ(reopened->GetString("Model", "Group", "none"), "none");
  const auto previous = SetAppProfile(reopened);
  EXPECT_EQ(CPELKApp::GetModelSetting(7), "/data/my models/ch3d.mod");
  EXPECT_EQ(CPELKApp::GetModelSetting(1), "0.000000 1400.000000 200.000000");
  EXPECT_EQ(CPELKApp::GetCommutatorSetting(-1), "comm.out");
  EXPECT_EQ(CPELKApp::GetCommutatorSetting(0), "");

  SetAppProfile(previous);

  // The user's profile file lives under the configuration directory.
  EXPECT_EQ(SettingsProfile().FileName(), QString::fromStdString(*home_ / "config") + "/Pelk/PELK.ini");
}

TEST_F(Startup, TheProfileOfEarlierVersionsIsTakenOverOnce) {
  const std::string config = work_ / "config";
  const std::string previous = std::getenv("XDG_CONFIG_HOME");
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  const std::string legacy = config + "/" + kLegacyProfileOrganisation + "/PELK.ini";
  std::filesystem::create_directories(std::filesystem::path(legacy).parent_path());
  const std::string text = "[Model]\nGroup=td\nModel File=/data/ch4.mod\n\n[Pelk5 Path]\nPath=/data/\n";
  std::ofstream(legacy) << text;
  {
    SettingsProfile profile;
    EXPECT_EQ(profile.FileName().toStdString(), config + "/Pelk/PELK.ini");
    EXPECT_EQ(profile.GetString("Model", "Model File"), "/data/ch4.mod");
    EXPECT_EQ(profile.GetString("Pelk5 Path", "Path"), "/data/");
    profile.WriteString("Model", "Group", "c3v");
  }
  // The new file is the profile from now on; the old one is left as it was.
  std::ofstream(legacy) << "[Model]\nGroup=oh\n";
  EXPECT_EQ(SettingsProfile().GetString("Model", "Group"), "c3v");
  // Without XDG_CONFIG_HOME the profile lives under ~/.config.
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(UserProfilePath(), QDir::homePath() + "/.config/Pelk/PELK.ini");
  setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
}

// A profile that is not a regular file (a FIFO would block start-up, a
// device be read without end) is neither read nor replaced: start-up says
// so, and the settings hold for the run.
TEST_F(Startup, AProfileThatIsNoRegularFileIsNeitherReadNorReplaced) {
  const std::string config = work_ / "config";
  const std::string previous = std::getenv("XDG_CONFIG_HOME");
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  const std::string ini = config + "/Pelk/PELK.ini";
  std::filesystem::create_directories(config + "/Pelk");
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[&] { ASSERT_EQ(mkfifo(ini.c_str(), 0644), 0); }, "it is a FIFO, not a regular file"},
      {[&] { std::filesystem::create_symlink("/dev/null", ini); },
       "it is a symbolic link to the device '/dev/null', not a regular file"},
  };
  for (const auto& [make, cause] : cases) {
    std::filesystem::remove(ini);
    make();
    SCOPED_TRACE(cause);
    messages_.clear();
    {
      CPELKApp app;
      ASSERT_TRUE(Start(app, {}));
      std::filesystem::remove(work_ / "tables");
    }
    ASSERT_EQ(messages_.size(), 1u) << ::testing::PrintToString(messages_);
    EXPECT_EQ(messages_[0],
              "The profile '" + ini + "' is not read: " + cause + ". The settings chosen now hold for this run only.");
    EXPECT_FALSE(std::filesystem::is_regular_file(std::filesystem::symlink_status(ini)));
    SettingsProfile profile;
    profile.WriteString("Model", "Group", "c3v");
    EXPECT_EQ(profile.GetString("Model", "Group"), "c3v");
    EXPECT_EQ(profile.FileName().toStdString(), ini);
  }
  setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
}

TEST_F(Startup, TheConsoleCheckSummarisesTheBundledExample) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  g_NumericalDllPath = kNumericalLibraryName;  // as a fresh process holds them
  g_QrvDllPath = kQrvLibraryName;
  EXPECT_EQ(RunProjectCheck({std::string(PELK_SOURCE_DIR) + "/examples/ch3d.plk"}, out), 0);
  ExpectLoadableLibrariesBesideTheProgram();
  std::rewind(out);
  std::string text;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, out) != nullptr) text += buffer;
  std::fclose(out);
  EXPECT_NE(text.find("Point group: C3v"), std::string::npos) << text;
  EXPECT_NE(text.find("Vibrational pattern: 6 modes"), std::string::npos) << text;
  EXPECT_NE(text.find("Polyads: 2"), std::string::npos) << text;
  EXPECT_NE(text.find("Transitions: 1"), std::string::npos) << text;
  EXPECT_NE(text.find("Ground_Dyad"), std::string::npos) << text;
}

}  // namespace
