// The loading of BLAS under a limit of the address space, each case in a
// child process of its own (the library loads once per process, and the
// limit must not reach the other tests): with too little room the loading
// is refused with a message whose advice, followed, lets it load; with room
// for the library but not for a buffer per thread, the threads that may
// call it at once all multiply matrices at the same moment and end, where
// more of them would wait for their buffers for ever. The sanitized build
// leaves these cases out (tests/platform/CMakeLists.txt): the sanitizers
// reserve more address space than any limit allows.
#include "platform/blas_library.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/address_space.h"
#include "platform/openmp_threads.h"

namespace {

extern "C" {
using Dgemm = void(const char* transa, const char* transb, const int* m, const int* n, const int* k,
                   const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,
                   const double* beta, double* c, const int* ldc, std::size_t transa_len, std::size_t transb_len);
}

constexpr std::uint64_t kMegabyte = std::uint64_t(1) << 20;

// Runs `body` in a child whose address space is limited to what it uses
// now and `room` more (or to `limit` bytes when given), for at most 60
// seconds; the child's exit code, or -1 when it was stopped by a signal.
// What the child writes to `message` comes back in it.
int InChild(std::uint64_t room, const std::function<int(std::string&)>& body, std::string* message = nullptr,
            std::uint64_t limit = 0) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return -2;
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    alarm(60);
    const rlim_t bytes = limit != 0 ? limit : AddressSpaceInUse() + room;
    const struct rlimit rlimit { bytes, bytes };
    if (setrlimit(RLIMIT_AS, &rlimit) != 0) _exit(90);
    std::string text;
    const int code = body(text);
    if (!text.empty() && write(pipeEnds[1], text.data(), text.size()) < 0) _exit(91);
    _exit(code);
  }
  close(pipeEnds[1]);
  std::string text;
  char buffer[512];
  for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(got));
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (message != nullptr) *message = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(BlasLibrary, TooLittleRoomIsRefusedWithAdviceThatWorks) {
  std::string failure;
  const int code = InChild(
      100 * kMegabyte, [](std::string& text) { return LoadBlasLibrary(&text) ? 1 : 0; }, &failure);
  ASSERT_EQ(code, 0) << "the library loaded, or the child ended otherwise: " << failure;
  EXPECT_NE(failure.find("cannot start: it needs about"), std::string::npos) << failure;
  EXPECT_NE(failure.find("(ulimit -v) and"), std::string::npos) << failure;
  unsigned long long advised = 0;
  const std::size_t at = failure.find("(ulimit -v ");
  ASSERT_NE(at, std::string::npos) << failure;
  ASSERT_EQ(std::sscanf(failure.c_str() + at, "(ulimit -v %llu)", &advised), 1) << failure;

  // The advised limit (in KB, as ulimit -v takes it) lets the library load
  // and multiply.
  std::string second;
  const int loaded = InChild(
      0,
      [](std::string& text) {
        auto* dgemm = reinterpret_cast<Dgemm*>(BlasRoutine("dgemm_", &text));
        if (dgemm == nullptr) return 1;
        const ScopedOpenMpThreads oneThread(1);
        const int n = 300;
        const double one = 1.0, zero = 0.0;
        std::vector<double> a(n * n, 1.0), c(n * n, 0.0);
        dgemm("N", "N", &n, &n, &n, &one, a.data(), &n, a.data(), &n, &zero, c.data(), &n, 1, 1);
        return c[0] == n ? 0 : 2;
      },
      &second, advised << 10);
  EXPECT_EQ(loaded, 0) << second;
}

TEST(BlasLibrary, ThreadsWithinTheLimitAllMultiplyAtOnce) {
  constexpr int kWanted = 8;
  std::string report;
  // Room for the library and two or three threads with their buffers.
  const int code = InChild(
      800 * kMegabyte,
      [](std::string& text) {
        auto* dgemm = reinterpret_cast<Dgemm*>(BlasRoutine("dgemm_", &text));
        if (dgemm == nullptr) return 1;
        const int threads = BlasCallersWithinLimit(kWanted);
        text = std::to_string(threads) + " threads";
        if (threads < 2) return 2;
        // Every thread inside the library at the same moment, each with a
        // product large enough to take a buffer of its own and to hold it
        // while the others take theirs. (Threads of their own: OpenMP does
        // not run in a child forked from a process that used it.)
        const int n = 700;
        std::vector<std::vector<double>> a(threads, std::vector<double>(n * n, 1.0));
        std::vector<std::vector<double>> c(threads, std::vector<double>(n * n, 0.0));
        std::barrier start(threads);
        std::atomic<int> wrong{0};
        std::vector<std::thread> team;
        for (int t = 0; t < threads; ++t)
          team.emplace_back([&, t] {
            const ScopedOpenMpThreads oneThread(1);  // the library on this thread alone
            const double one = 1.0, zero = 0.0;
            start.arrive_and_wait();
            dgemm("T", "N", &n, &n, &n, &one, a[t].data(), &n, a[t].data(), &n, &zero, c[t].data(), &n, 1, 1);
            if (c[t][0] != n) ++wrong;
          });
        for (std::thread& thread : team) thread.join();
        return wrong == 0 ? 0 : 3;
      },
      &report);
  EXPECT_EQ(code, 0) << report << " (-1: stopped, waiting for a buffer)";
}

}  // namespace
