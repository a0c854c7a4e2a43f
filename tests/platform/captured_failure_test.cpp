// Exceptions thrown inside an OpenMP parallel region are carried out of it
// (one leaving the region would end the process) and reported afterwards.
#include "platform/captured_failure.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>

#include "platform/recording_sink.h"

namespace {

// Each of the 64 iterations catches its own exception, so nothing leaves the parallel region;
// iterations 10 and 40 throw and the other 62 finish. Which of the two gets captured depends on
// the threads' timing, so the report may carry either text, but it is one message.
TEST(CapturedFailure, AnExceptionInAParallelRegionIsCarriedOutAndReported) {
  ScopedRecordingSink sink;
  CapturedFailure failure;
  std::atomic<int> finished{0};
#pragma omp parallel for schedule(dynamic, 1) num_threads(4)
  for (int i = 0; i < 64; ++i) {
    try {
      if (i == 10 || i == 40) throw std::runtime_error("block " + std::to_string(i) + " inconsistent");
      ++finished;
    } catch (...) {
      failure.Capture();
    }
  }
  EXPECT_EQ(finished.load(), 62);
  ASSERT_TRUE(failure.Captured());
  EXPECT_TRUE(failure.Report());
  ASSERT_EQ(sink->Count(), 1u);
  EXPECT_TRUE(sink->Last() == "Internal Error: block 10 inconsistent" ||
              sink->Last() == "Internal Error: block 40 inconsistent")
      << sink->Last();
  EXPECT_THROW(failure.Rethrow(), std::runtime_error);
}

TEST(CapturedFailure, NothingCapturedReportsAndRethrowsNothing) {
  ScopedRecordingSink sink;
  const CapturedFailure failure;
  EXPECT_FALSE(failure.Captured());
  EXPECT_FALSE(failure.Report());
  EXPECT_NO_THROW(failure.Rethrow());
  EXPECT_EQ(sink->Count(), 0u);
}

// Throws `e` and catches it, so that `InternalErrorText` gets a live exception pointer of each
// type.
template <class E>
std::exception_ptr Thrown(E e) {
  try {
    throw e;
  } catch (...) {
    return std::current_exception();
  }
}

// An empty message, a thrown non-exception such as an int, and a null pointer all give the bare
// text with no colon. Out of memory gets its own prefix.
TEST(CapturedFailure, InternalErrorTextOfEachKind) {
  EXPECT_EQ(InternalErrorText(Thrown(std::runtime_error("bad key"))), "Internal Error: bad key");
  EXPECT_EQ(InternalErrorText(Thrown(std::bad_alloc())).rfind("Not enough memory. ", 0), 0u);
  EXPECT_EQ(InternalErrorText(Thrown(std::runtime_error(""))), "Internal Error");
  EXPECT_EQ(InternalErrorText(Thrown(42)), "Internal Error");
  EXPECT_EQ(InternalErrorText(nullptr), "Internal Error");
}

}  // namespace
