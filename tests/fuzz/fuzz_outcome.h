// What the reader of a fuzz target made of the last input: whether it
// refused it, and the messages it gave. The replay of a corpus checks that
// every regression input is refused with its reader's message.
#pragma once

#include <string>

namespace fuzz {

struct Outcome {
  bool refused = false;
  std::string messages;  // every message, each ended by a line end
};

inline Outcome& LastOutcome() {
  static Outcome outcome;
  return outcome;
}

// A new input: nothing refused, no message yet.
inline void StartOutcome() { LastOutcome() = Outcome(); }

// The reader's verdict on the input.
inline void Accepted(bool accepted) { LastOutcome().refused = !accepted; }

inline void AddMessage(const std::string& text) {
  LastOutcome().messages += text;
  if (text.empty() || text.back() != '\n') LastOutcome().messages += '\n';
}

}  // namespace fuzz
