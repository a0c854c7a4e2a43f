// Linked into every test program: gives the tests the paths of the source
// tree and of the build, unless the environment already names them, and a
// temporary directory of their own, so that test programs running in
// parallel never share a scratch file.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {
struct TestEnvironment {
  std::string scratch;

  TestEnvironment() {
    setenv("PELK_TEST_DATA", PELK_TEST_DATA_DIR, 0);
    setenv("PELK_TABLES", PELK_TABLES_DIR, 0);
    setenv("PELK_BIN", PELK_BIN_DIR, 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/pelk-test-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) {
      scratch = pattern;
      setenv("TMPDIR", (scratch + "/").c_str(), 1);
      setenv("TEST_TMPDIR", (scratch + "/").c_str(), 1);
    }
  }

  ~TestEnvironment() {
    if (!scratch.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(scratch, ignored);
    }
  }
} g_testEnvironment;
}  // namespace
