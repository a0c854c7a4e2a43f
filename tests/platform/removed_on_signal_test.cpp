/*
 * Each case runs in a forked child, so the signal ends only that child and the test reads the
 * outcome from its wait status. RemoveOnSignal registers a file and ForgetOnSignal takes one back.
 * An ending signal must remove the registered files, keep the forgotten ones and still end the
 * child by that same signal. A signal the process already ignored must stay ignored.
 */
#include "platform/removed_on_signal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

void Touch(const fs::path& path) { std::ofstream(path) << "partial"; }

// Runs `body` in a child process and returns its wait status.
template <class Body>
int InChild(Body body) {
  const pid_t child = fork();
  if (child == 0) {
    body();
    // _exit ends the child without returning into the test runner, and status 0 marks a body that
    // no signal ended.
    _exit(0);
  }
  int status = -1;
  waitpid(child, &status, 0);
  return status;
}

}  // namespace

TEST(RemovedOnSignal, AnEndingSignalRemovesTheRegisteredFilesAndEndsTheProcess) {
  const fs::path dir = ScratchFolder("pelk_removed_on_signal");
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    const fs::path registered = dir / ("registered" + std::to_string(signal));
    const fs::path forgotten = dir / ("forgotten" + std::to_string(signal));
    const int status = InChild([&] {
      Touch(registered);
      Touch(forgotten);
      RemoveOnSignal(registered.string());
      RemoveOnSignal(forgotten.string());
      ForgetOnSignal(forgotten.string());
      raise(signal);
    });
    // Being killed by the signal, rather than exiting after the removal, is part of the rule
    // tested.
    ASSERT_TRUE(WIFSIGNALED(status)) << signal;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_FALSE(fs::exists(registered)) << signal;
    EXPECT_TRUE(fs::exists(forgotten)) << signal;
  }
  fs::remove_all(dir);
}

TEST(RemovedOnSignal, AnIgnoredSignalStaysIgnored) {
  const fs::path dir = ScratchFolder("pelk_ignored_signal");
  const fs::path registered = dir / "registered";
  const int status = InChild([&] {
    signal(SIGHUP, SIG_IGN);  // as nohup starts a program
    Touch(registered);
    RemoveOnSignal(registered.string());
    raise(SIGHUP);
  });
  // A normal exit shows that raise returned, so the SIGHUP ignored beforehand kept its
  // disposition.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(fs::exists(registered));
  fs::remove_all(dir);
}
