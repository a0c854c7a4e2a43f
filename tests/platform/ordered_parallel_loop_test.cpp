#include "platform/ordered_parallel_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/recording_sink.h"

namespace {

// Items of uneven cost, so that they complete out of order on many threads.
void Work(std::size_t item) { std::this_thread::sleep_for(std::chrono::microseconds((item * 7919) % 13 * 50)); }

// With either writer; a writer that only writes computes nothing itself
// (on more than one thread), beside `threads` computing threads.
TEST(OrderedParallelLoop, WritesEveryItemInOrderOnTheCallingThread) {
  for (const OrderedLoopWriter writer : {OrderedLoopWriter::kComputesToo, OrderedLoopWriter::kWritesOnly})
    for (const int threads : {1, 2, 8, 40}) {
      for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{200}}) {
        const auto caller = std::this_thread::get_id();
        std::vector<std::atomic<int>> computed(count);
        std::vector<std::atomic<int>> byThread(static_cast<std::size_t>(threads));
        std::atomic<bool> computedByCaller{false};
        std::vector<std::size_t> written;
        bool writtenElsewhere = false;
        const OrderedLoopEnd end = RunOrderedParallelLoop(
            count, threads,
            [&](std::size_t item, int thread) {
              Work(item);
              ++computed[item];
              if (std::this_thread::get_id() == caller) computedByCaller = true;
              EXPECT_GE(thread, 0);
              EXPECT_LT(thread, threads);
              if (thread >= 0 && thread < threads) ++byThread[static_cast<std::size_t>(thread)];
              return true;
            },
            [&](std::size_t item) {
              EXPECT_EQ(computed[item].load(), 1) << "written before it was computed";
              writtenElsewhere = writtenElsewhere || std::this_thread::get_id() != caller;
              written.push_back(item);
              return true;
            },
            0, writer);
        EXPECT_EQ(end, OrderedLoopEnd::kComplete);
        ASSERT_EQ(written.size(), count) << threads << " threads";
        for (std::size_t i = 0; i < count; ++i) {
          EXPECT_EQ(written[i], i);
          EXPECT_EQ(computed[i].load(), 1);
        }
        EXPECT_FALSE(writtenElsewhere);
        if (writer == OrderedLoopWriter::kWritesOnly && threads > 1 && count > 1) {
          EXPECT_FALSE(computedByCaller.load()) << threads << " threads, " << count << " items";
          // Up to `threads` computing threads, indices from 0.
          int used = 0;
          for (const auto& n : byThread) used += n.load() > 0;
          EXPECT_GE(used, 1);
        }
      }
    }
}

// A false from a computation or a write, memory running out, or another
// exception, stops the loop: nothing from the failure on is written, and
// few items start after it. An exception never leaves the parallel region
// (which would end the process): it is shown once, on the calling thread.
TEST(OrderedParallelLoop, StopsAtTheFirstFailure) {
  enum class Fault { kComputeFalse, kWriteFalse, kComputeNoMemory, kWriteNoMemory, kComputeThrows, kWriteThrows };
  for (const OrderedLoopWriter writer : {OrderedLoopWriter::kComputesToo, OrderedLoopWriter::kWritesOnly})
    for (const int threads : {1, 4}) {
      for (const Fault fault : {Fault::kComputeFalse, Fault::kWriteFalse, Fault::kComputeNoMemory,
                                Fault::kWriteNoMemory, Fault::kComputeThrows, Fault::kWriteThrows}) {
        ScopedRecordingSink sink;
        const std::size_t failing = 20, count = 400;
        std::atomic<std::size_t> started{0};
        std::vector<std::size_t> written;
        const OrderedLoopEnd end = RunOrderedParallelLoop(
            count, threads,
            [&](std::size_t item, int) {
              ++started;
              Work(item);
              if (item == failing && fault == Fault::kComputeNoMemory) throw std::bad_alloc();
              if (item == failing && fault == Fault::kComputeThrows) throw std::runtime_error("block key out of range");
              return !(item == failing && fault == Fault::kComputeFalse);
            },
            [&](std::size_t item) {
              if (item == failing && fault == Fault::kWriteNoMemory) throw std::bad_alloc();
              if (item == failing && fault == Fault::kWriteThrows) throw std::runtime_error("block key out of range");
              if (item == failing && fault == Fault::kWriteFalse) return false;
              written.push_back(item);
              return true;
            },
            0, writer);
        const bool noMemory = fault == Fault::kComputeNoMemory || fault == Fault::kWriteNoMemory;
        EXPECT_EQ(end, noMemory ? OrderedLoopEnd::kNoMemory : OrderedLoopEnd::kStopped);
        // A failed write ends the writing there; a failed computation ends it
        // at once, before some of the items before it perhaps.
        const bool thrown = fault == Fault::kComputeThrows || fault == Fault::kWriteThrows;
        EXPECT_EQ(sink->Texts(), thrown ? std::vector<std::string>{"Internal Error: block key out of range"}
                                        : std::vector<std::string>{});
        const bool writeFault =
            fault == Fault::kWriteFalse || fault == Fault::kWriteNoMemory || fault == Fault::kWriteThrows;
        if (writeFault || threads == 1) {
          EXPECT_EQ(written.size(), failing);
        }
        ASSERT_LE(written.size(), failing);
        for (std::size_t i = 0; i < written.size(); ++i) EXPECT_EQ(written[i], i);
        EXPECT_LT(started.load(), failing + 1 + 4 * static_cast<std::size_t>(threads));
      }
    }
}

// Item i is computed only once item i - window has been written (the
// default window or one the caller gives): the callers keep the items'
// buffers in that many slots.
TEST(OrderedParallelLoop, ComputesNoItemBeforeItsSlotIsWritten) {
  for (const int threads : {2, 3, 8})
    for (const std::size_t given : {std::size_t{0}, OrderedLoopWindow(threads, 4)}) {
      const std::size_t count = 300, window = given == 0 ? OrderedLoopWindow(threads) : given;
      std::atomic<std::size_t> written{0};
      std::atomic<bool> early{false};
      const OrderedLoopEnd end = RunOrderedParallelLoop(
          count, threads,
          [&](std::size_t item, int) {
            if (item >= window && written.load() < item - window + 1) early = true;
            Work(item);
            return true;
          },
          [&](std::size_t item) {
            written = item + 1;
            return true;
          },
          given);
      EXPECT_EQ(end, OrderedLoopEnd::kComplete);
      EXPECT_FALSE(early.load()) << threads << " threads, window " << window;
    }
}

// No more threads compute than the window holds items, in either writer
// mode; the loop still computes and writes every item, in order, while the
// threads it leaves out and those waiting for a place are woken one at a
// time.
TEST(OrderedParallelLoop, TakesNoMoreComputingThreadsThanTheWindow) {
  for (const OrderedLoopWriter writer : {OrderedLoopWriter::kComputesToo, OrderedLoopWriter::kWritesOnly})
    for (const std::size_t window : {std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
      const std::size_t count = 200;
      std::atomic<int> largestThread{-1};
      std::vector<std::size_t> written;
      const OrderedLoopEnd end = RunOrderedParallelLoop(
          count, 8,
          [&](std::size_t item, int thread) {
            for (int seen = largestThread.load();
                 thread > seen && !largestThread.compare_exchange_weak(seen, thread);) {
            }
            Work(item);
            return true;
          },
          [&](std::size_t item) {
            written.push_back(item);
            return true;
          },
          window, writer);
      const char* mode = writer == OrderedLoopWriter::kWritesOnly ? "writes only" : "computes too";
      EXPECT_EQ(end, OrderedLoopEnd::kComplete) << mode << ", window " << window;
      EXPECT_LT(largestThread.load(), static_cast<int>(window)) << mode << ", window " << window;
      ASSERT_EQ(written.size(), count) << mode << ", window " << window;
      for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(written[i], i);
    }
}

}  // namespace
