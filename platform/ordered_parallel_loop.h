// A loop over the blocks of a file whose blocks are computed in parallel and
// written in the file's order: the threads take the items in order, and the
// calling thread writes each as soon as it and every item before it are
// complete (computing items itself in between, unless it only writes). Only
// the calling thread writes, so progress and interruption are polled where
// they were in a serial loop, and the file
// does not depend on the number of threads. One parallel region serves the
// whole loop (no barrier between chunks while the file is written), and
// the writer keeps up with the computing threads, so few computed items
// wait in memory.
#pragma once

#include <cstddef>
#include <functional>

// Who writes the items of a loop on more than one thread: the calling
// thread, computing items itself while the next to write is not complete;
// or the calling thread alone, beside `threads` computing threads (for
// files whose writing is long enough to hold up the threads that wait for
// it).
enum class OrderedLoopWriter { kComputesToo, kWritesOnly };

enum class OrderedLoopEnd {
  kComplete,  // every item computed and written
  kStopped,   // a computation or a write returned false (after its message), or
              // threw (its message "Internal Error: ..." shown on the calling thread)
  kNoMemory,  // a computation or a write ran out of memory (no message yet)
};

// Computes compute(item, thread) for every item in [0, count) on up to
// `threads` threads (thread in [0, threads)), and write(item) on the calling
// thread in the order of the items. With one thread the calling thread
// computes and writes each item in turn; with more, it writes and computes
// beside `threads` - 1 computing threads, or (kWritesOnly) only writes
// beside `threads` computing threads. The first false from either (or an
// exception from either) stops the loop: the items not yet taken are not
// computed and no further item is written. No exception leaves the loop.
// `window` (0: OrderedLoopWindow(threads)) bounds the items taken and not
// yet written, see below, and so the computing threads: no more than
// `window` of them take part.
OrderedLoopEnd RunOrderedParallelLoop(std::size_t count, int threads,
                                      const std::function<bool(std::size_t item, int thread)>& compute,
                                      const std::function<bool(std::size_t item)>& write, std::size_t window = 0,
                                      OrderedLoopWriter writer = OrderedLoopWriter::kComputesToo);

// The most items taken and not yet written: item i is computed only after
// item i - window has been written, so that the items can keep their
// buffers in `window` slots (item i in slot i % window). The default is
// `itemsPerThread` items a thread; a loop whose items are small in memory
// but uneven in time takes more, so that the threads do not wait for the
// writer while it computes a long item.
std::size_t OrderedLoopWindow(int threads, std::size_t itemsPerThread = 2);
