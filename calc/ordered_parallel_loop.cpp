#include "calc/ordered_parallel_loop.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>

OrderedLoopEnd RunOrderedParallelLoop(std::size_t count, int threads,
                                      const std::function<bool(std::size_t, int)>& compute,
                                      const std::function<bool(std::size_t)>& write) {
  threads = static_cast<int>(std::clamp<std::size_t>(count, 1, static_cast<std::size_t>(std::max(threads, 1))));
  std::atomic<bool> stop{false}, noMemory{false};
  const std::unique_ptr<std::atomic<bool>[]> done(new std::atomic<bool>[count]());
  std::mutex doneMutex;
  std::condition_variable doneChanged;
  std::size_t next = 0;  // the first item not written
  auto finished = [&](std::size_t item, bool ok) {
    {
      const std::lock_guard<std::mutex> lock(doneMutex);
      done[item] = true;
      if (!ok) stop = true;
    }
    doneChanged.notify_all();
  };
  // Writes the complete items that come next; with `wait`, every item,
  // waiting for each.
  auto writeReady = [&](bool wait) {
    while (next < count && !stop.load()) {
      if (!done[next].load()) {
        if (!wait) return;
        std::unique_lock<std::mutex> lock(doneMutex);
        doneChanged.wait(lock, [&] { return done[next].load() || stop.load(); });
        continue;
      }
      if (!write(next)) {
        stop = true;
        return;
      }
      ++next;
    }
  };
#pragma omp parallel num_threads(threads)
  {
    const int thread = omp_get_thread_num();
#pragma omp for schedule(dynamic, 1) nowait
    for (std::size_t item = 0; item < count; ++item) {
      bool ok = false;
      if (!stop.load()) {
        try {
          ok = compute(item, thread);
        } catch (const std::bad_alloc&) {
          noMemory = true;
        }
      }
      finished(item, ok);
      if (thread == 0) writeReady(false);
    }
    if (thread == 0) writeReady(true);
  }
  if (noMemory.load()) return OrderedLoopEnd::kNoMemory;
  return stop.load() ? OrderedLoopEnd::kStopped : OrderedLoopEnd::kComplete;
}
