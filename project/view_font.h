// The description of the model view's font as the project file keeps it:
// a 60-byte font record (five int32, eight single bytes, a zero-terminated
// face name of 32 characters). The desktop
// program maps it to a font of its own; the model only stores it.
#pragma once

#include <array>
#include <cstdint>

struct LogFontA {
  std::int32_t height = 0;
  std::int32_t width = 0;
  std::int32_t escapement = 0;
  std::int32_t orientation = 0;
  std::int32_t weight = 0;
  std::uint8_t italic = 0;
  std::uint8_t underline = 0;
  std::uint8_t strikeOut = 0;
  std::uint8_t charSet = 0;
  std::uint8_t outPrecision = 0;
  std::uint8_t clipPrecision = 0;
  std::uint8_t quality = 0;
  std::uint8_t pitchAndFamily = 0;
  std::array<char, 32> faceName{};

  bool operator==(const LogFontA&) const = default;
};

// Bytes of the record in the project file.
inline constexpr int kLogFontBytes = 60;
