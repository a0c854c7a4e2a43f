// The limit of the CPU time one input may take, for the fuzz targets built
// with libFuzzer: linked with --wrap=LLVMFuzzerTestOneInput, so that every
// call libFuzzer makes of a target's entry comes here first. With
// PELK_FUZZ_CPU_SECONDS set (scripts/fuzz.sh sets it), an input whose run
// takes more CPU time than that (the process's, all its threads) is
// stopped with SIGABRT, which libFuzzer reports as a crash with the stack
// where the time went and saves the input. CPU time grows far less than
// the wall clock of libFuzzer's -timeout on a busy machine; scripts/fuzz.sh
// replays an input stopped here alone before it takes it for slow code.
// scripts/fuzz.sh tells this stop from a crash by the message written here
// ("ERROR: the input took more than ... s of CPU time"): change both
// together.
//
// For the check of that judgement (tests/fuzz/slow_inputs.sh), inputs can
// be made slow on purpose, as on a busy machine and as in slow code: with
// PELK_FUZZ_SLOW_SECONDS set, an input whose bytes are those of the file
// that PELK_FUZZ_SLOW_INPUT names takes that much CPU time on every run;
// and the first input of the process that removes the file that
// PELK_FUZZ_SLOW_ONCE names takes it once, an input slow only that time.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

// The thread a timer signals (SIGEV_THREAD_ID), which glibc names only
// from version 2.37.
#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif

extern "C" int __real_LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::string g_overLimit;  // the message, made before any signal comes

void OverLimit(int) {
  if (write(STDERR_FILENO, g_overLimit.data(), g_overLimit.size()) < 0) {
  }
  std::abort();
}

// The timer on the process's CPU clock that signals this thread, the one
// that runs the inputs; none when no limit is set.
struct CpuTimer {
  timer_t timer{};
  struct itimerspec limit {};
  bool armed = false;

  CpuTimer() {
    const char* text = std::getenv("PELK_FUZZ_CPU_SECONDS");
    if (text == nullptr || *text == '\0') return;
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    if (*end != '\0' || !(seconds > 0)) {
      std::fprintf(stderr, "PELK_FUZZ_CPU_SECONDS=%s is no number of seconds\n", text);
      std::exit(2);
    }
    g_overLimit = "==" + std::to_string(getpid()) + "== ERROR: the input took more than " + text +
                  " s of CPU time (PELK_FUZZ_CPU_SECONDS)\n";
    struct sigaction action {};
    action.sa_handler = OverLimit;
    sigemptyset(&action.sa_mask);
    struct sigevent event {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = SIGXCPU;
    event.sigev_notify_thread_id = gettid();
    if (sigaction(SIGXCPU, &action, nullptr) != 0 || timer_create(CLOCK_PROCESS_CPUTIME_ID, &event, &timer) != 0) {
      std::perror("the CPU time limit of the fuzz target");
      std::exit(2);
    }
    limit.it_value.tv_sec = static_cast<time_t>(seconds);
    limit.it_value.tv_nsec = static_cast<long>((seconds - static_cast<double>(limit.it_value.tv_sec)) * 1e9);
    armed = true;
  }

  void Set(const struct itimerspec& value) const {
    if (armed) timer_settime(timer, 0, &value, nullptr);
  }
};

// The inputs made slow on purpose (see above); none unless
// PELK_FUZZ_SLOW_SECONDS is set.
struct SlowInputs {
  double seconds = 0;
  std::string slowInput;  // the bytes of the input slow on every run
  bool hasSlowInput = false;
  const char* slowOnce = nullptr;  // the file whose removal makes an input slow once
  bool first = true;

  SlowInputs() {
    const char* text = std::getenv("PELK_FUZZ_SLOW_SECONDS");
    if (text == nullptr || *text == '\0') return;
    seconds = std::strtod(text, nullptr);
    if (const char* path = std::getenv("PELK_FUZZ_SLOW_INPUT"); path != nullptr && *path != '\0') {
      std::ifstream in(path, std::ios::binary);
      hasSlowInput = in.is_open();
      slowInput.assign(std::istreambuf_iterator<char>(in), {});
    }
    slowOnce = std::getenv("PELK_FUZZ_SLOW_ONCE");
  }

  bool Slow(const uint8_t* data, size_t size) {
    if (!(seconds > 0)) return false;
    const bool once = first && slowOnce != nullptr && unlink(slowOnce) == 0;
    first = false;
    return once || (hasSlowInput && size == slowInput.size() &&
                    std::equal(data, data + size, slowInput.begin(),
                               [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }));
  }

  // Spends `seconds` of the process's CPU time.
  void Spend() const {
    timespec start{};
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
    volatile unsigned long spin = 0;
    do {
      for (int i = 0; i < 100000; ++i) spin = spin + static_cast<unsigned long>(i);
      clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    } while (static_cast<double>(now.tv_sec - start.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec - start.tv_nsec) <
             seconds);
  }
};

}  // namespace

extern "C" int __wrap_LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const CpuTimer timer;
  static SlowInputs slow;
  timer.Set(timer.limit);
  if (slow.Slow(data, size)) slow.Spend();
  const int result = __real_LLVMFuzzerTestOneInput(data, size);
  timer.Set(itimerspec{});
  return result;
}
