// What the fuzz targets of the program's readers share: the input written
// to the scratch folder, messages that go nowhere but into the outcome of
// the input, and the committed tables with the group and the mode the
// input's first byte chooses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "arith/app_globals.h"
#include "arith/group_table.h"
#include "arith/rational_mode.h"
#include "fuzz_files.h"
#include "fuzz_outcome.h"
#include "platform/messages.h"

namespace fuzz {

// Records every message and answers every question with "No" (or "OK"), so
// that no input makes a reader go on to write or rebuild anything.
class SilentSink : public MessageSink {
 public:
  int Show(const std::string& text, unsigned type) override {
    AddMessage(text);
    const unsigned kind = type & MB_TYPEMASK;
    if (kind == MB_YESNO || kind == MB_YESNOCANCEL) return IDNO;
    return IDOK;
  }
};

// The groups an input may choose, in the order of the selector byte.
inline constexpr std::array<const char*, 5> kGroups = {"C3v", "Td", "Oh", "D3h", "C2v"};

// The group and mode of a selector byte: its low four bits modulo 5 give the
// group (0 C3v, 1 Td, 2 Oh, 3 D3h, 4 C2v), bit 4 the exact mode.
inline const char* SelectedGroup(uint8_t selector) { return kGroups[(selector & 0x0F) % kGroups.size()]; }
inline bool SelectedExactMode(uint8_t selector) { return (selector & 0x10) != 0; }

// The committed point-group table of `name`, loaded once.
inline GROUP_TABLE& CommittedGroup(const char* name) {
  static std::array<GROUP_TABLE, kGroups.size()> tables{};
  for (size_t i = 0; i < kGroups.size(); ++i) {
    if (std::strcmp(kGroups[i], name) != 0) continue;
    if (tables[i].Loaded <= 0) LoadGroupTable(tables[i], g_TablesDir, name);
    return tables[i];
  }
  return tables[0];
}

// A new input: a fresh outcome, silent messages, the committed tables, and
// the group and mode that the input's first byte chooses as the current
// ones. The byte is taken off the input; false for an empty input.
inline bool SetUpProgramState(const uint8_t*& data, size_t& size) {
  static const bool once = [] {
    SetMessageSink(std::make_shared<SilentSink>());
    g_TablesDir = std::string(PELK_SOURCE_TABLES) + "/";
    return true;
  }();
  (void)once;
  StartOutcome();
  if (size < 1) return false;
  const uint8_t selector = data[0];
  ++data;
  --size;
  g_bRationalMode = SelectedExactMode(selector) ? 1 : 0;
  g_pCurrentGroup = &CommittedGroup(SelectedGroup(selector));
  return true;
}

}  // namespace fuzz
