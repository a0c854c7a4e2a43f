/*
 * Runs `compute` over items 0 to count-1 on several threads while `write` takes the results
 * strictly in item order on the calling thread. It returns whether the loop completed, stopped on
 * a false return, or ran out of memory. With one thread, each item is computed and then written
 * inline. Otherwise OpenMP thread 0 waits on each item's `done` flag, writes the item and advances
 * `written`. The other threads claim items from an atomic counter and wait until their item lies
 * within `window` of `written`. Any false return or bad_alloc sets `stop`, which every wait also
 * watches, so no thread blocks forever.
 */
#include "calc/ordered_parallel_loop.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>

namespace {

// Runs `step` and turns std::bad_alloc into false with `noMemory` set.
template <class Step>
bool Guarded(std::atomic<bool>& noMemory, Step step) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    noMemory = true;
    return false;
  }
}

}  // namespace

OrderedLoopEnd RunOrderedParallelLoop(std::size_t count, int threads,
                                      const std::function<bool(std::size_t, int)>& compute,
                                      const std::function<bool(std::size_t)>& write) {
  // Caps the computing threads at `count` and at least 1. For example, count 3 with threads 8
  // gives 3, and count 0 gives 1, so the serial path returns kComplete at once.
  threads = static_cast<int>(std::clamp<std::size_t>(count, 1, static_cast<std::size_t>(std::max(threads, 1))));
  std::atomic<bool> stop{false}, noMemory{false};
  auto end = [&] {
    // Running out of memory takes precedence over a plain stop, because Guarded's false return
    // also leads to `stop` being set.
    if (noMemory.load()) return OrderedLoopEnd::kNoMemory;
    return stop.load() ? OrderedLoopEnd::kStopped : OrderedLoopEnd::kComplete;
  };
  if (threads == 1) {
    for (std::size_t item = 0; item < count && !stop.load(); ++item)
      if (!Guarded(noMemory, [&] { return compute(item, 0); }) || !Guarded(noMemory, [&] { return write(item); }))
        stop = true;
    return end();
  }

  // The calling thread writes and waits; `threads` others compute, taking
  // the items in order, at most `window` items ahead of the writer (so that
  // few computed items wait in memory).
  const std::size_t window = 2 * static_cast<std::size_t>(threads);
  // One flag per item; the trailing () value-initializes every flag to false.
  const std::unique_ptr<std::atomic<bool>[]> done(new std::atomic<bool>[count]());
  std::atomic<std::size_t> nextItem{0}, written{0};
  std::mutex doneMutex, writtenMutex;
  std::condition_variable doneChanged, writtenChanged;
#pragma omp parallel num_threads(threads + 1)
  {
    const int thread = omp_get_thread_num();
    if (thread == 0) {
      for (std::size_t item = 0; item < count && !stop.load(); ++item) {
        {
          std::unique_lock<std::mutex> lock(doneMutex);
          doneChanged.wait(lock, [&] { return done[item].load() || stop.load(); });
        }
        // An item that was marked done only because the loop stopped is never written.
        if (stop.load() || !Guarded(noMemory, [&] { return write(item); })) stop = true;
        {
          const std::lock_guard<std::mutex> lock(writtenMutex);
          written = item + 1;
        }
        writtenChanged.notify_all();
      }
      // Wakes the computing threads that wait for a write when the loop
      // stopped.
      { const std::lock_guard<std::mutex> lock(writtenMutex); }
      writtenChanged.notify_all();
    } else {
      // `stop` is checked before an item is claimed, so a stopped loop takes no more items; an
      // index at or past `count` ends this thread.
      for (std::size_t item; !stop.load() && (item = nextItem++) < count;) {
        {
          std::unique_lock<std::mutex> lock(writtenMutex);
          // With threads 4 the window is 8, so once 3 items are written, items up to 10 may be
          // computed.
          writtenChanged.wait(lock, [&] { return item < written.load() + window || stop.load(); });
        }
        if (stop.load()) break;
        const bool ok = Guarded(noMemory, [&] { return compute(item, thread - 1); });
        {
          const std::lock_guard<std::mutex> lock(doneMutex);
          done[item] = true;
          if (!ok) stop = true;
        }
        doneChanged.notify_one();
      }
    }
  }
  return end();
}
