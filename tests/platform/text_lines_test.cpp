// Text files as people write them: every way of ending a line, a byte-order
// mark before the first line, and the line numbers.
#include "platform/text_lines.h"

#include <gtest/gtest.h>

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

}  // namespace
