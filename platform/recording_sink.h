// A message sink for tests: records every message and answers questions
// from a script.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "messages.h"

// Records each message and answers questions from a queue filled by Answer. The mutex guards both
// lists, so threads may show messages while a test reads them.
class RecordingMessageSink : public MessageSink {
 public:
  struct Entry {
    std::string text;
    unsigned type;
  };

  // The text is recorded before the answer is chosen. Any call takes the front queued answer,
  // message or question alike: after Answer({IDNO}), a plain message shown first uses up IDNO.
  // Once the queue is empty, DefaultAnswer(type) decides.
  int Show(const std::string& text, unsigned type) override {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back({text, type});
    if (!answers_.empty()) {
      int answer = answers_.front();
      answers_.pop_front();
      return answer;
    }
    return DefaultAnswer(type);
  }

  // Queues the answers of the next questions (IDYES, IDNO, IDCANCEL, ...).
  void Answer(std::initializer_list<int> answers) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.insert(answers_.end(), answers);
  }

  // Returns a copy made under the lock, so the caller may go through it while other threads keep
  // showing.
  std::vector<Entry> Entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }
  std::vector<std::string> Texts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> texts;
    for (const auto& e : entries_) texts.push_back(e.text);
    return texts;
  }
  std::string Last() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.empty() ? std::string() : entries_.back().text;
  }
  size_t Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
  }
  // Drops the queued answers too, so later questions fall back to DefaultAnswer until Answer is
  // called again.
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
    answers_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  std::deque<int> answers_;
};

// Installs a recording sink for the lifetime of the object and restores the
// previous sink afterwards.
class ScopedRecordingSink {
 public:
  // Members are initialized in declaration order, so sink_ exists before it is passed to
  // SetMessageSink. Declaring previous_ first would hand over an empty pointer.
  ScopedRecordingSink() : sink_(std::make_shared<RecordingMessageSink>()), previous_(SetMessageSink(sink_)) {}
  ~ScopedRecordingSink() { SetMessageSink(previous_); }
  ScopedRecordingSink(const ScopedRecordingSink&) = delete;
  ScopedRecordingSink& operator=(const ScopedRecordingSink&) = delete;
  RecordingMessageSink* operator->() { return sink_.get(); }
  RecordingMessageSink& operator*() { return *sink_; }

 private:
  std::shared_ptr<RecordingMessageSink> sink_;
  std::shared_ptr<MessageSink> previous_;
};
