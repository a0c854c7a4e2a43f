#include "platform/ordered_parallel_loop.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "platform/address_space.h"
#include "platform/captured_failure.h"

namespace {

// About 10-50 microseconds of polling before a wait sleeps.
constexpr int kSpins = 4000;

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Runs `step` and turns std::bad_alloc into false with `noMemory` set, and
// any other exception into false with the exception kept in `failure`:
// none may leave the parallel region.
template <class Step>
bool Guarded(std::atomic<bool>& noMemory, CapturedFailure& failure, Step step) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    noMemory = true;
    return false;
  } catch (...) {
    failure.Capture();
    return false;
  }
}

}  // namespace

OrderedLoopEnd RunOrderedParallelLoop(std::size_t count, int threads,
                                      const std::function<bool(std::size_t, int)>& compute,
                                      const std::function<bool(std::size_t)>& write, std::size_t window,
                                      OrderedLoopWriter writer) {
  threads = static_cast<int>(std::clamp<std::size_t>(count, 1, static_cast<std::size_t>(std::max(threads, 1))));
  // No more computing threads than items under way: the others could only
  // wait for the writer, and waking them would cost it time at every item.
  if (window == 0) window = OrderedLoopWindow(threads);
  threads = static_cast<int>(std::min(static_cast<std::size_t>(threads), window));
  std::atomic<bool> stop{false}, noMemory{false};
  CapturedFailure failure;
  auto end = [&] {
    if (noMemory.load()) return OrderedLoopEnd::kNoMemory;
    if (failure.Report()) return OrderedLoopEnd::kStopped;
    return stop.load() ? OrderedLoopEnd::kStopped : OrderedLoopEnd::kComplete;
  };
  if (threads == 1) {
    for (std::size_t item = 0; item < count && !stop.load(); ++item)
      if (!Guarded(noMemory, failure, [&] { return compute(item, 0); }) ||
          !Guarded(noMemory, failure, [&] { return write(item); }))
        stop = true;
    return end();
  }

  // The calling thread writes each item as soon as it is complete and
  // computes items itself while the next one to write is not (unless it
  // only writes, beside `threads` others); the others compute. Items are taken in order, at most `window` ahead of the
  // writer (so that few computed items wait in memory). A thread that must wait polls a little, then sleeps; it is
  // woken only when it sleeps (waking is slow, and most items are short).
  const bool writerComputes = writer == OrderedLoopWriter::kComputesToo;
  // No more threads than the limit of the address space has room for.
  const int team = ThreadsWithinLimit(writerComputes ? threads : threads + 1);
  const std::unique_ptr<std::atomic<bool>[]> done(new std::atomic<bool>[count]());
  std::atomic<std::size_t> nextItem{0}, written{0};
  std::atomic<int> writerSleeps{0}, computersSleep{0};
  std::mutex doneMutex, writtenMutex;
  std::condition_variable doneChanged, writtenChanged;
  auto wakeWriter = [&] {
    if (writerSleeps.load() == 0) return;
    { const std::lock_guard<std::mutex> lock(doneMutex); }
    doneChanged.notify_one();
  };
  // A write frees one place in the window, which one thread is enough to
  // take; the end of the loop (every item within the window, or a stop)
  // wakes them all.
  auto wakeComputers = [&](bool all) {
    if (computersSleep.load() == 0) return;
    { const std::lock_guard<std::mutex> lock(writtenMutex); }
    if (all)
      writtenChanged.notify_all();
    else
      writtenChanged.notify_one();
  };
  auto stopAll = [&] {
    stop = true;
    wakeWriter();
    wakeComputers(true);
  };
  // Takes the next item when it lies within the window; false otherwise.
  auto take = [&](std::size_t& item) {
    item = nextItem.load();
    while (item < count && item < written.load() + window)
      if (nextItem.compare_exchange_weak(item, item + 1)) return true;
    return false;
  };
  auto computeItem = [&](std::size_t item, int thread) {
    if (!Guarded(noMemory, failure, [&] { return compute(item, thread); })) stopAll();
    done[item] = true;
    wakeWriter();
  };
  // Polls `ready`, then sleeps on `changed` until it holds; `sleepers`
  // counts the sleeping threads, so that the other side wakes them only
  // then.
  auto await = [&](std::mutex& mutex, std::condition_variable& changed, std::atomic<int>& sleepers, auto ready) {
    for (int spin = 0; spin < kSpins; ++spin) {
      if (ready()) return;
      Pause();
    }
    ++sleepers;
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, ready);
    }
    --sleepers;
  };
#pragma omp parallel num_threads(team)
  {
    const int member = omp_get_thread_num();
    // The computing threads are numbered from 0 to threads - 1. A writer
    // left alone (a team smaller than asked) computes too.
    const bool computes = writerComputes || omp_get_num_threads() == 1;
    const int thread = writerComputes ? member : member - 1;
    if (member == 0) {
      for (std::size_t item = 0; item < count && !stop.load();) {
        if (done[item].load()) {
          if (!Guarded(noMemory, failure, [&] { return write(item); })) stopAll();
          written = ++item;
          wakeComputers(item + window >= count);
          continue;
        }
        std::size_t own = 0;
        if (computes && take(own)) {
          computeItem(own, 0);
          continue;
        }
        await(doneMutex, doneChanged, writerSleeps, [&] { return done[item].load() || stop.load(); });
      }
      wakeComputers(true);  // those waiting for a write when the loop stopped
    } else {
      for (std::size_t item = 0; !stop.load() && nextItem.load() < count;) {
        if (take(item))
          computeItem(item, thread);
        else
          await(writtenMutex, writtenChanged, computersSleep,
                [&] { return nextItem.load() >= count || nextItem.load() < written.load() + window || stop.load(); });
      }
    }
  }
  return end();
}

std::size_t OrderedLoopWindow(int threads, std::size_t itemsPerThread) {
  return std::max<std::size_t>(itemsPerThread, 1) * static_cast<std::size_t>(std::max(threads, 1));
}
