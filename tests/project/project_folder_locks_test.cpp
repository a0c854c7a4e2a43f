// The folders a run on a project writes in, and their locks taken against
// another process: a project whose polyads' files lie in another folder
// holds that folder too, so a run of a project of that folder (here held by
// a second process) refuses it, naming the folder, the project and the
// holder; once the holder has ended, the folders are this run's.
#include "project/project_folder_locks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "document_test_support.h"
#include "platform/recording_sink.h"
#include "tests/tools/run_program.h"

using namespace doctest;

namespace {

class FolderProject {
 public:
  FolderProject() {
    std::filesystem::create_directories(dir / "shared");
    std::filesystem::create_directories(dir / "lines");
    doc.SetUi(&ui);
    doc.OnNewDocument();
    doc.m_strProjectPath = dir / "project.plk";
    doc.m_bOpened = 1;
    AddPolyad(doc, 0, "P0", "P1.par")->m_bAddToUpper = 1;
    // The upper polyad's files in the folder "shared", twice named.
    AddPolyad(doc, 1, dir / "shared/P1", dir / "shared/P1.par");
    CTransition* t = AddTransition(doc, 1, 0, dir / "shared/../shared/T10");
    t->m_strExpFile = dir / "lines/T10.exp";
    t->m_bUseObserved = 1;
  }

  TempDir dir;
  RecordingUi ui;
  CPELKDoc doc;
};

TEST(ProjectFolderLocks, OtherFoldersAreThoseTheItemsWriteIn) {
  FolderProject p;
  EXPECT_EQ(ProjectOtherFolders(p.doc, p.doc.m_strProjectPath, false), std::vector<std::string>{p.dir / "shared/"});
  // A fit also writes its copies beside the observed lines.
  EXPECT_EQ(ProjectOtherFolders(p.doc, p.doc.m_strProjectPath, true),
            (std::vector<std::string>{p.dir / "shared/", p.dir / "lines/"}));
}

// A second process that holds the folder `folder` for a project there, until
// it is killed.
pid_t HoldFolder(const std::string& folder) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    ProjectLock lock;
    std::string refusal;
    const char held = LockProject(lock, folder + "shared.plk", "--build shared.plk", refusal) ? 'y' : 'n';
    if (write(ready[1], &held, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char held = 'n';
  if (child < 0 || read(ready[0], &held, 1) != 1 || held != 'y') {
    if (child > 0) kill(child, SIGKILL);
    close(ready[0]);
    return -1;
  }
  close(ready[0]);
  return child;
}

TEST(ProjectFolderLocks, AnotherFolderHeldByAnotherProcessRefusesTheRun) {
  ScopedRecordingSink sink;
  FolderProject p;
  const pid_t holder = HoldFolder(p.dir / "shared/");
  ASSERT_GT(holder, 0);
  tooltest::KilledAtEnd ended(holder);

  {
    ProjectLock lock;
    EXPECT_FALSE(LockProjectFoldersOrSay(lock, p.doc, "Calculus > Build"));
    ASSERT_EQ(sink->Count(), 1u);
    const std::string expected = "The folder '" + (p.dir / "shared/") + "', where the project '" +
                                 p.doc.m_strProjectPath + "' writes files, is in use by another process: ";
    EXPECT_EQ(sink->Last().rfind(expected, 0), 0u) << sink->Last();
    EXPECT_NE(sink->Last().find(FormatString("(process %d) running --build shared.plk.", static_cast<int>(holder))),
              std::string::npos)
        << sink->Last();
  }
  // The project's own folder was given back with the refusal.
  EXPECT_FALSE(Exists(p.dir / "pelk.lock"));

  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  ended.Reaped();
  sink->Clear();
  ProjectLock lock;
  EXPECT_TRUE(LockProjectFoldersOrSay(lock, p.doc, "Calculus > Build")) << sink->Last();
  EXPECT_TRUE(Exists(p.dir / "pelk.lock"));
  EXPECT_TRUE(Exists(p.dir / "shared/pelk.lock"));
  lock.Release();
  EXPECT_FALSE(Exists(p.dir / "pelk.lock"));
  EXPECT_FALSE(Exists(p.dir / "shared/pelk.lock"));
}

}  // namespace
