// Linked into every test program: gives the tests the paths of the source
// tree and of the build, unless the environment already names them.
#include <cstdlib>

namespace {
struct TestEnvironment {
  TestEnvironment() {
    setenv("PELK_TEST_DATA", PELK_TEST_DATA_DIR, 0);
    setenv("PELK_TABLES", PELK_TABLES_DIR, 0);
    setenv("PELK_BIN", PELK_BIN_DIR, 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
  }
} const g_testEnvironment;
}  // namespace
