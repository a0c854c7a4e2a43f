/*
 * Tests the path helpers through their results. CheckProjectDirectory places a bare file name in
 * the project's directory, and asks a yes/no/cancel question only when a path names another
 * directory. MakeRelativePath, ChangeFileName and PrefixDirectory rewrite strings, and
 * CompareDoubles orders values by decreasing magnitude. Each ScopedRecordingSink captures the
 * messages shown while it lives, and Answer gives the reply the question receives.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "platform/recording_sink.h"

namespace {

TEST(CheckProjectDirectory, BareNameGoesIntoProjectDirectory) {
  ScopedRecordingSink sink;
  std::string out;
  // The project "/p/proj" is a file, so its directory "/p/" prefixes the bare name.
  EXPECT_EQ(CheckProjectDirectory("/p/proj", "out.par", 62031, out), 1);
  EXPECT_EQ(out, "/p/out.par");
  EXPECT_EQ(sink->Count(), 0u);
}

TEST(CheckProjectDirectory, SameDirectoryNeedsNoQuestion) {
  ScopedRecordingSink sink;
  std::string out;
  EXPECT_EQ(CheckProjectDirectory("/p/proj.plk", "/p/x.elv", 62031, out), 1);
  EXPECT_EQ(out, "/p/x.elv");
  // "/p/./x.elv" counts as the same directory, and out keeps the "./" as given.
  EXPECT_EQ(CheckProjectDirectory("/p/proj.plk", "/p/./x.elv", 62031, out), 1);
  EXPECT_EQ(out, "/p/./x.elv");
  EXPECT_EQ(sink->Count(), 0u);
}

TEST(CheckProjectDirectory, OtherDirectoryAsks) {
  struct Case {
    int answer;
    int result;
    std::string out;
  };
  // Names compare case-sensitively: /P/ is another directory than /p/.
  for (const std::string file : {"/q/x.par", "/P/x.par"}) {
    // Yes moves the file into the project directory, No keeps the given path, and Cancel returns 0
    // and leaves out untouched.
    for (const Case& c : {Case{IDYES, 1, "/p/x.par"}, Case{IDNO, 1, file}, Case{IDCANCEL, 0, "unset"}}) {
      ScopedRecordingSink sink;
      sink->Answer({c.answer});
      std::string out = "unset";
      EXPECT_EQ(CheckProjectDirectory("/p/proj", file, 62031, out), c.result);
      EXPECT_EQ(out, c.out);
      ASSERT_EQ(sink->Count(), 1u);
      EXPECT_EQ(sink->Entries()[0].type, static_cast<unsigned>(MB_YESNOCANCEL));
      // The message is matched exactly, spacing included.
      EXPECT_EQ(sink->Last(), "You want to save file '" + file +
                                  "' in another directory than the project directory '/p/'. We  recommend to save all "
                                  "files in the project directory.");
    }
  }
}

TEST(CheckProjectDirectory, EmptyInputs) {
  ScopedRecordingSink sink;
  std::string out = "x";
  // An empty project or file name returns 0 and clears out.
  EXPECT_EQ(CheckProjectDirectory("", "a.par", 62031, out), 0);
  EXPECT_EQ(out, "");
  out = "x";
  EXPECT_EQ(CheckProjectDirectory("/p/proj", "", 62031, out), 0);
  EXPECT_EQ(out, "");
}

TEST(PathOperations, Examples) {
  std::string out;
  EXPECT_EQ(MakeRelativePath("/p/proj", "/p/sub/x.par", out), 1);
  EXPECT_EQ(out, "sub/x.par");
  EXPECT_EQ(MakeRelativePath("/p/proj", "/d/x.par", out), 1);
  EXPECT_EQ(out, "/d/x.par");
  EXPECT_EQ(MakeRelativePath("/p/proj", "/P/x.par", out), 1);
  EXPECT_EQ(out, "/P/x.par");
  EXPECT_EQ(MakeRelativePath("", "/p/x.par", out), 0);
  EXPECT_EQ(out, "");

  // The suffix goes before the last extension. A dot in a directory ("/a.b/noext") does not count,
  // so the suffix is appended.
  EXPECT_EQ(ChangeFileName("/p/fit.out", ".fit", out), 1);
  EXPECT_EQ(out, "/p/fit.fit.out");
  EXPECT_EQ(ChangeFileName("x.par", ".cur", out), 1);
  EXPECT_EQ(out, "x.cur.par");
  EXPECT_EQ(ChangeFileName("/a.b/noext", ".1", out), 1);
  EXPECT_EQ(out, "/a.b/noext.1");
  EXPECT_EQ(ChangeFileName("", ".1", out), 0);
  EXPECT_EQ(out, "");

  std::string name = "tables/";
  // The directory part of the second argument, up to its last slash, is put in front:
  // "/opt/pelk/bin/pelk" gives "/opt/pelk/bin/".
  PrefixDirectory(name, "/home/u/work/");
  EXPECT_EQ(name, "/home/u/work/tables/");
  name = "qrv";
  PrefixDirectory(name, "/opt/pelk/bin/pelk");
  EXPECT_EQ(name, "/opt/pelk/bin/qrv");
  name = "x";
  PrefixDirectory(name, "/noslash");
  EXPECT_EQ(name, "x");
  // A 402-character directory is still put in front whole.
  std::string longDir = "/" + std::string(400, 'd') + "/";
  name = "tables/";
  PrefixDirectory(name, longDir);
  EXPECT_EQ(name, longDir + "tables/");

  EXPECT_EQ(ToPosixSeparators("sub\\x.par"), "sub/x.par");
}

TEST(CompareDoubles, DecreasingMagnitude) {
  std::vector<double> values = {-1.0, 3.0, -5.0, 0.0};
  std::qsort(values.data(), values.size(), sizeof(double), CompareDoubles);
  EXPECT_EQ(values, (std::vector<double>{-5.0, 3.0, -1.0, 0.0}));
  // 2 and -2 have equal magnitude, so they compare as 0.
  double a = 2, b = -2;
  EXPECT_EQ(CompareDoubles(&a, &b), 0);
}

}  // namespace
