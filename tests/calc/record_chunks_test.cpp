// The records of a unit in chunks of a pool: any range comes back whole and
// in order across chunk boundaries, and chunks handed back serve the next
// unit.
#include "calc/record_chunks.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// Chunks of n records.
void RangesComeBackInOrder(std::size_t n) {
  RecordChunkPool pool(n);
  ChunkedRecords records(pool);
  const std::size_t count = 3 * n + 5;
  for (std::size_t i = 0; i < count; ++i)
    records.push_back({static_cast<double>(i), static_cast<std::int32_t>(i % 7), 0, 0});
  ASSERT_EQ(records.size(), count);
  std::vector<std::span<const MatrElmRecord>> spans;
  const std::pair<std::size_t, std::size_t> ranges[] = {{0, 0},         {0, count},     {n - 1, n + 1}, {n, 2 * n},
                                                        {5, 3 * n + 2}, {3 * n, count}, {count, count}};
  for (const auto& [begin, end] : ranges) {
    records.Spans(begin, end, spans);
    std::size_t next = begin;
    for (const auto& span : spans) {
      ASSERT_FALSE(span.empty());
      ASSERT_LE(span.size(), n);
      for (const MatrElmRecord& r : span) EXPECT_EQ(r.value, static_cast<double>(next++));
    }
    EXPECT_EQ(next, end) << begin << ".." << end;
  }

  // A unit cleared hands its chunks to the next one.
  std::set<const MatrElmRecord*> first;
  records.Spans(0, count, spans);
  for (const auto& span : spans) first.insert(span.data());
  records.Clear();
  EXPECT_EQ(records.size(), 0u);
  ChunkedRecords next(pool);
  for (std::size_t i = 0; i < count; ++i) next.push_back({1.0, 0, 0, 0});
  next.Spans(0, count, spans);
  for (const auto& span : spans) EXPECT_TRUE(first.count(span.data())) << "a fresh chunk while handed-back ones wait";
}

TEST(ChunkedRecords, RangesComeBackInOrderAcrossChunks) {
  for (const std::size_t n : {RecordChunkPool::kChunkRecords, RecordChunkPool::kHugePageChunkRecords}) {
    SCOPED_TRACE(n);
    RangesComeBackInOrder(n);
  }
}

}  // namespace
