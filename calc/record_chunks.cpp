/*
 * Keeps a pool of fixed-size record chunks shared under a mutex, plus a per-unit append list built
 * on that pool. Take reuses a chunk that was handed back when there is one; otherwise it allocates
 * a new chunk and records it in `all_`. Return moves chunks to the free list. Chunks are
 * deallocated only by the pool's destructor, so memory is reused rather than released while the
 * pool lives.
 */
#include "calc/record_chunks.h"

RecordChunkPool::~RecordChunkPool() {
  for (MatrElmRecord* chunk : all_) LargeArrayAllocator<MatrElmRecord>().deallocate(chunk, chunkRecords_);
}

MatrElmRecord* RecordChunkPool::Take() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!free_.empty()) {
      MatrElmRecord* chunk = free_.back();
      free_.pop_back();
      return chunk;
    }
    // Room for every chunk in both lists, so that handing chunks back
    // never allocates.
    all_.reserve(all_.size() + 1);
    free_.reserve(all_.size() + 1);
  }
  // A new chunk (touched once, by the thread that fills it).
  MatrElmRecord* chunk = LargeArrayAllocator<MatrElmRecord>().allocate(chunkRecords_);
  const std::lock_guard<std::mutex> lock(mutex_);
  all_.push_back(chunk);
  return chunk;
}

void RecordChunkPool::Return(std::vector<MatrElmRecord*>& chunks) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    free_.insert(free_.end(), chunks.begin(), chunks.end());
  }
  chunks.clear();
}

void ChunkedRecords::NextChunk() {
  // Reserving first means that a throwing Take leaves `chunks_` unchanged.
  chunks_.reserve(chunks_.size() + 1);
  chunks_.push_back(pool_->Take());
  fill_ = 0;
}

void ChunkedRecords::Spans(std::size_t begin, std::size_t end,
                           std::vector<std::span<const MatrElmRecord>>& spans) const {
  spans.clear();
  const std::size_t n = chunkRecords_;
  while (begin < end) {
    // With 32768 records per chunk, begin 32760 and end 32800 give 8 records at offset 32760 of
    // chunk 0, then 32 records from the start of chunk 1.
    const std::size_t chunk = begin / n, offset = begin % n, run = std::min(end - begin, n - offset);
    spans.emplace_back(chunks_[chunk] + offset, run);
    begin += run;
  }
}

void ChunkedRecords::Clear() {
  pool_->Return(chunks_);
  // Setting fill_ to a full chunk makes the next push_back take a fresh chunk.
  fill_ = chunkRecords_;
  size_ = 0;
}
