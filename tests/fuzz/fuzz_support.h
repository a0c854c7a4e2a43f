// What every fuzz target shares: the input written to a file of the
// process's own scratch folder (the readers take paths), messages that go
// nowhere, and the committed tables with the Td group loaded.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "arith/app_globals.h"
#include "arith/group_table.h"
#include "arith/rational_mode.h"
#include "platform/messages.h"

namespace fuzz {

// Drops every message and answers every question with "No" (or "OK"), so
// that no input makes a reader go on to write or rebuild anything.
class SilentSink : public MessageSink {
 public:
  int Show(const std::string&, unsigned type) override {
    const unsigned kind = type & MB_TYPEMASK;
    if (kind == MB_YESNO || kind == MB_YESNOCANCEL) return IDNO;
    return IDOK;
  }
};

// The scratch folder of this process, made once.
inline const std::string& ScratchDir() {
  static const std::string dir = [] {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("pelk-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    return path.string() + "/";
  }();
  return dir;
}

// Writes the input to `name` in the scratch folder and returns its path.
inline std::string WriteInput(const uint8_t* data, size_t size, const std::string& name) {
  const std::string path = ScratchDir() + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f != nullptr) {
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  return path;
}

// Silent messages, the committed tables, floating mode and the Td group as
// the current one; called before every input, since a reader may load
// another group.
inline void SetUpProgramState() {
  static const bool once = [] {
    SetMessageSink(std::make_shared<SilentSink>());
    g_TablesDir = std::string(PELK_SOURCE_TABLES) + "/";
    return true;
  }();
  (void)once;
  g_bRationalMode = 0;
  if (Group.Loaded <= 0 || std::string(Group.Name, strnlen(Group.Name, sizeof Group.Name)) != "Td") {
    if (Group.Loaded > 0) FreeGroupTable(Group);
    LoadGroupTable(Group, g_TablesDir, "Td");
  }
  g_pCurrentGroup = &Group;
}

}  // namespace fuzz
