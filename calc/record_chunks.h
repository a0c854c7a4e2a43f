// The records of the units of work a matrix-element build has under way, in
// chunks of fixed size that a written unit hands back for the next: the
// memory in use follows the units under way, and once the pool holds enough
// chunks no unit touches fresh pages (nor frees any, which would make every
// thread's processor drop its page mappings).
#pragma once

#include <cstddef>
#include <mutex>
#include <span>
#include <vector>

#include "calc/matr_elm_file.h"
#include "platform/large_array_allocator.h"

class RecordChunkPool {
 public:
  // Half a megabyte of records: small units waste little of their last
  // chunk.
  static constexpr std::size_t kChunkRecords = (std::size_t{1} << 19) / sizeof(MatrElmRecord);
  // A huge page of records, for units of megabytes: a chunk of this size
  // lies on one huge page, touched first with one page fault instead of
  // 512 (faults that the threads filling fresh chunks pay side by side).
  static constexpr std::size_t kHugePageChunkRecords = kHugePageBytes / sizeof(MatrElmRecord);

  explicit RecordChunkPool(std::size_t chunkRecords = kChunkRecords) : chunkRecords_(chunkRecords) {}
  std::size_t ChunkRecords() const { return chunkRecords_; }
  ~RecordChunkPool();
  RecordChunkPool(const RecordChunkPool&) = delete;
  RecordChunkPool& operator=(const RecordChunkPool&) = delete;

  // A chunk handed back, or a new one; throws std::bad_alloc. Safe on
  // several threads.
  MatrElmRecord* Take();
  // Hands the chunks back (and empties `chunks`).
  void Return(std::vector<MatrElmRecord*>& chunks);

 private:
  const std::size_t chunkRecords_;
  std::mutex mutex_;
  std::vector<MatrElmRecord*> free_;
  std::vector<MatrElmRecord*> all_;
};

// The records of one unit, appended one at a time, in chunks of a pool.
class ChunkedRecords {
 public:
  explicit ChunkedRecords(RecordChunkPool& pool) : pool_(&pool), chunkRecords_(pool.ChunkRecords()) {}
  ~ChunkedRecords() { Clear(); }
  ChunkedRecords(const ChunkedRecords&) = delete;
  ChunkedRecords& operator=(const ChunkedRecords&) = delete;

  void push_back(const MatrElmRecord& record) {
    if (fill_ == chunkRecords_) NextChunk();
    chunks_.back()[fill_++] = record;
    ++size_;
  }
  std::size_t size() const { return size_; }
  // The records [begin, end) as spans of consecutive records, one for each
  // chunk they touch.
  void Spans(std::size_t begin, std::size_t end, std::vector<std::span<const MatrElmRecord>>& spans) const;
  // Hands every chunk back to the pool.
  void Clear();

 private:
  void NextChunk();

  RecordChunkPool* pool_;
  std::size_t chunkRecords_;
  std::vector<MatrElmRecord*> chunks_;
  std::size_t fill_ = chunkRecords_;  // records in the last chunk
  std::size_t size_ = 0;
};
