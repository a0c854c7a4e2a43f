// Text files as people write them: every way of ending a line, a byte-order
// mark before the first line, and the line numbers; and what a crash or
// another program leaves in them: control characters, lines without end, a
// file of NUL bytes.
#include "platform/text_lines.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Lines(const std::string& text, std::vector<int>* numbers = nullptr) {
  std::istringstream in(text);
  TextLines lines(in);
  std::vector<std::string> read;
  for (std::string line; lines.Next(line);) {
    read.push_back(line);
    if (numbers != nullptr) numbers->push_back(lines.Number());
  }
  return read;
}

TEST(TextLines, EveryLineEndAndAByteOrderMarkGiveTheSameLines) {
  const std::vector<std::string> expected = {"* comment", "", "   1  1000.0+", "last"};
  const std::string bom = "\xEF\xBB\xBF";
  for (const std::string& text :
       {std::string("* comment\n\n   1  1000.0+\nlast\n"), std::string("* comment\r\n\r\n   1  1000.0+\r\nlast\r\n"),
        std::string("* comment\r\r   1  1000.0+\rlast\r"), std::string("* comment\r\n\n   1  1000.0+\rlast"),
        bom + "* comment\r\n\r\n   1  1000.0+\r\nlast", bom + "* comment\r\r   1  1000.0+\rlast\r"}) {
    std::vector<int> numbers;
    EXPECT_EQ(Lines(text, &numbers), expected) << text;
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4})) << text;
  }
}

TEST(TextLines, OnlyAWholeMarkAtTheStartIsSkipped) {
  EXPECT_EQ(Lines(""), std::vector<std::string>{});
  EXPECT_EQ(Lines("\xEF\xBB\xBF"), std::vector<std::string>{});
  EXPECT_EQ(Lines("\n"), std::vector<std::string>{""});
  // Part of a mark, or a mark after the start, belongs to the line.
  EXPECT_EQ(Lines("\xEF\xBBx\n"), std::vector<std::string>{"\xEF\xBBx"});
  EXPECT_EQ(Lines("\xEFx"), std::vector<std::string>{"\xEFx"});
  EXPECT_EQ(Lines("a\n\xEF\xBB\xBF b"), (std::vector<std::string>{"a", "\xEF\xBB\xBF b"}));
}

// Each line that holds a control character (tab and form feed aside) is
// named by its first one; the lines around it are text.
TEST(TextLines, ControlCharactersAreNotText) {
  struct Case {
    std::string line;
    std::string damage;
  };
  const std::vector<Case> cases = {
      {"   1  1000.0+\t\f", ""},
      {"\xEF\xBB\xBF\xC3\xA9 Latin and UTF-8 letters \xE9", ""},
      {std::string("ab\0c", 4), "the line holds a NUL byte (column 2), which is not text"},
      {"\x1b[0m", "the line holds the control character 0x1B (column 0), which is not text"},
      {"x\x7f\x01", "the line holds the control character 0x7F (column 1), which is not text"},
  };
  for (const Case& c : cases) {
    std::istringstream in("first\n" + c.line + "\nlast\n");
    TextLines lines(in);
    std::string line;
    ASSERT_TRUE(lines.Next(line));
    EXPECT_EQ(lines.Damage(), "");
    ASSERT_TRUE(lines.Next(line));
    EXPECT_EQ(lines.Number(), 2);
    EXPECT_EQ(lines.Damage(), c.damage) << c.line;
    EXPECT_EQ(lines.NotText(), !c.damage.empty());
    ASSERT_TRUE(lines.Next(line));
    EXPECT_EQ(line, "last");
    EXPECT_EQ(lines.Damage(), "");
    EXPECT_FALSE(lines.NoTextAtAll());
  }
}

// A line longer than its format's longest is given cut to it and named,
// with its whole length; the next line is read as it stands.
TEST(TextLines, ALineLongerThanItsFormatIsCutAndNamed) {
  const std::string longLine(100000, 'x');
  std::istringstream in("12345678\n123456789\n" + longLine + std::string(1, '\0') + "\nlast");
  TextLines lines(in, 8);
  std::string line;
  ASSERT_TRUE(lines.Next(line));
  EXPECT_EQ(line, "12345678");
  EXPECT_EQ(lines.Damage(), "");
  ASSERT_TRUE(lines.Next(line));
  EXPECT_EQ(line, "12345678");
  EXPECT_EQ(lines.Damage(), "the line is 9 characters long, longer than any line of its format (at most 8 characters)");
  ASSERT_TRUE(lines.Next(line));
  EXPECT_EQ(line, "xxxxxxxx");
  // A control character beyond the part kept still makes the line no text.
  EXPECT_EQ(lines.Damage(), "the line holds a NUL byte (column 100000), which is not text");
  ASSERT_TRUE(lines.Next(line));
  EXPECT_EQ(line, "last");
  EXPECT_EQ(lines.Number(), 4);
  EXPECT_FALSE(lines.Next(line));
}

// A file is no text at all when every line that holds more than blanks is
// not text, as the NUL bytes a crash leaves in place of a file.
TEST(TextLines, AFileOfNothingButNulBytesHoldsNoText) {
  struct Case {
    std::string text;
    bool noText;
  };
  const std::vector<Case> cases = {
      {std::string(4096, '\0'), true},
      {std::string(10, '\0') + "\r\n  \n\n" + std::string(10, '\0') + "\r", true},
      {std::string(10, '\0') + "\n* a comment\n", false},
      {"text\n" + std::string(10, '\0'), false},
      {"", false},
      {"\n  \n", false},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.text);
    TextLines lines(in, 100);
    for (std::string line; lines.Next(line);) {
    }
    EXPECT_EQ(lines.NoTextAtAll(), c.noText) << c.text.size();
  }
  EXPECT_EQ(NotATextFileText("/p/G.exp"),
            "'/p/G.exp' is not a text file: it holds nothing but lines of NUL bytes or other control characters, as a "
            "crash or a program that writes no text leaves a file.");
}

// A line is copied as it stands, whole however much of it was kept, from a
// file as from a stream.
TEST(TextLines, CopyLineWritesTheLineWhole) {
  const std::string longLine = std::string(70000, 'y') + std::string(1, '\0') + "end";
  const std::string text = "\xEF\xBB\xBF" + longLine + "\r\nshort\rlast";
  const std::string path = std::filesystem::temp_directory_path() / ("pelk_copy_line_" + std::to_string(getpid()));
  std::ofstream(path, std::ios::binary) << text;
  const auto copies = [](std::istream& in) {
    std::FILE* out = std::tmpfile();
    TextLines lines(in, 16);
    for (std::string line; lines.Next(line);) {
      EXPECT_TRUE(lines.CopyLine(line, out));
      std::fputc('\n', out);
    }
    std::rewind(out);
    std::string copied;
    for (int c; (c = std::fgetc(out)) != EOF;) copied.push_back(static_cast<char>(c));
    std::fclose(out);
    return copied;
  };
  const std::string expected = longLine + "\nshort\nlast\n";
  TextFile file;
  ASSERT_TRUE(file.Open(path));
  EXPECT_EQ(copies(file.Stream()), expected);
  EXPECT_EQ(file.ReadError(), 0);
  std::istringstream in(text);
  EXPECT_EQ(copies(in), expected);
  std::filesystem::remove(path);
}

}  // namespace
