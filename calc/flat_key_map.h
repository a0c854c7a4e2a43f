// A hash map from 64-bit keys to values, for the caches of the kernels: open
// addressing with linear probing in one array, so that a lookup touches one
// or two cache lines and an insertion allocates only when the table grows.
// Values stay in place until the table grows (references are valid until
// the next insertion).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

template <class Value>
class FlatKeyMap {
 public:
  // The value of `key`, default-constructed when new; `inserted` tells.
  Value& FindOrInsert(std::uint64_t key, bool& inserted) {
    if (2 * (size_ + 1) > slots_.size()) Grow();
    const size_t mask = slots_.size() - 1;
    for (size_t i = Hash(key) & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (!slot.used) {
        slot.used = true;
        slot.key = key;
        ++size_;
        inserted = true;
        return slot.value;
      }
      if (slot.key == key) {
        inserted = false;
        return slot.value;
      }
    }
  }
  void Clear() {
    slots_.clear();
    size_ = 0;
  }

 private:
  struct Slot {
    std::uint64_t key = 0;
    bool used = false;
    Value value{};
  };
  static size_t Hash(std::uint64_t key) {
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdULL;
    key ^= key >> 33;
    return static_cast<size_t>(key);
  }
  void Grow() {
    std::vector<Slot> old(std::max<size_t>(64, 2 * slots_.size()));
    old.swap(slots_);
    size_ = 0;
    for (Slot& slot : old)
      if (slot.used) {
        bool inserted = false;
        FindOrInsert(slot.key, inserted) = std::move(slot.value);
      }
  }
  std::vector<Slot> slots_;
  size_t size_ = 0;
};
