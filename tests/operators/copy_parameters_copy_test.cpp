// Copying parameter values between parameter files of different operator
// lists: hand-written two-mode Td files whose operators match directly, as
// transposes of each other, or not at all, with the expected values worked
// out by hand from the matching and sign rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "copy_parameters_support.h"
#include "operators/copy_parameters.h"
#include "operators/operator_set.h"
#include "operators/parameter_file.h"

namespace {

// One operator line of a two-mode Td file, laid out by hand.
std::string Op(int number, int order, const char* rotational, char sign, int tree, const char* G, const char* powers,
               int flag, double value) {
  char line[200];
  std::snprintf(line, sizeof line, "%6d %2d %s V%c(%6d) %s %s %1d %18.10E\n", number, order, rotational, sign, tree, G,
                powers, flag, value);
  return line;
}

std::string Header(int operators, int trees) {
  return ">HAMILTONIAN\n>Td\n>0.000000_4000.000000_300.000000_2917.000|3019.000\n>1|5\n>P0P1\n>" +
         std::to_string(operators) + " " + std::to_string(trees + 1) + " 1 9\n";
}

constexpr const char* kR0 = "R 0( 0, 0A1)";
// T1 and its transpose (leaf parities sum to 0), T2 and its transpose
// (parity 1), and a diagonal tree.
constexpr const char* kT1 = "((1A1 0A1)A1(1000F2 0000A1)F2)F2";
constexpr const char* kT1t = "((0A1 1A1)A1(0000A1 1000F2)F2)F2";
constexpr const char* kT2 = "((0A1 0A1)A1(1101F2 1000F2)F1)F1";
constexpr const char* kT2t = "((0A1 0A1)A1(1000F2 1101F2)F1)F1";
constexpr const char* kT3 = "((1A1 1A1)A1(0000A1 0000A1)A1)A1";

std::string Trees(const std::vector<const char*>& trees) {
  std::string text;
  for (size_t i = 0; i < trees.size(); ++i) text += std::to_string(1000000 + i + 1).substr(1) + " V" + trees[i] + "\n";
  return text;
}

// Source: an operator and its transpose (parity 0), an operator and its
// transpose (parity 1), two operators no destination operator matches.
std::string SourceText() {
  return Header(6, 5) + Op(1, 1, kR0, '+', 1, "F2", "11 00", 1, 1.5) + Op(2, 1, kR0, '+', 2, "F2", "00 11", 2, 0.25) +
         Op(3, 2, kR0, '+', 3, "F1", "02 01", 1, 3.0) + Op(4, 2, kR0, '+', 4, "F1", "01 02", 3, 0.5) +
         Op(5, 2, "R 2( 2, 0E )", '+', 5, "E ", "11 00", 1, 7.0) +
         Op(6, 3, "R 1( 1, 0F1)", '-', 5, "F1", "11 00", 1, -2.0) + Trees({kT1, kT1t, kT2, kT2t, kT3});
}

// Destination: T1, T2, an operator no source operator matches, and T2's
// transpose after T2.
std::string DestinationText() {
  return Header(4, 4) + Op(1, 1, kR0, '+', 1, "F2", "11 00", 0, 9.0) + Op(2, 2, kR0, '+', 2, "F1", "02 01", 0, 9.0) +
         Op(3, 2, kR0, '+', 3, "A1", "11 11", 4, 9.0) + Op(4, 2, kR0, '+', 4, "F1", "01 02", 0, 9.0) +
         Trees({kT1, kT2, kT3, kT2t});
}

std::string FixtureFile(const std::string& name) {
  return std::string(std::getenv("PELK_TEST_DATA")) + "/reference/fixtures/parameter_files/" + name;
}

class CopyParametersTest : public ParameterCommandTest {
 protected:
  void SetUp() override {
    ParameterCommandTest::SetUp();
    source_ = Write("source.par", SourceText());
    destination_ = Write("dest.par", DestinationText());
  }

  // Reads the written copy: flags and values per operator.
  void ExpectCopy(const std::vector<int>& flags, const std::vector<double>& values) {
    COperatorSet set;
    ASSERT_EQ(ReadParameterFile(set, destination_ + ".bak"), 1);
    EXPECT_EQ(set.pFreedom, flags);
    EXPECT_EQ(set.pValues, values);
    EXPECT_EQ(ReadText(destination_), DestinationText());
  }

  std::string source_, destination_;
};

TEST_F(CopyParametersTest, EffectiveCopyTakesTheFirstMatchDirectOrTransposedWithoutSign) {
  EXPECT_EQ(CopyParameters(source_, destination_, CopyMethod::kEffective), 1);
  ExpectCopy({1, 1, 4, 1}, {1.5, 3.0, 9.0, 3.0});
  EXPECT_EQ(sink_->Last(), "Parameters values from file " + source_ + " copied in file " + destination_ + ".bak");
  EXPECT_EQ(sink_->Count(), 1u);
}

TEST_F(CopyParametersTest, FullCopySumsMatchesWithTheSignRuleAndZeroesTheRest) {
  sink_->Answer({IDNO, IDNO});
  EXPECT_EQ(CopyParameters(source_, destination_, CopyMethod::kFull), 1);
  // 1.5 + 0.25 (transposed, vMinus = parity); 3.0 - 0.5 (transposed, vMinus
  // != parity), the last flag; unmatched destination operators: 0 with their
  // own flags (the transpose of T2 was taken by T2 first).
  ExpectCopy({2, 3, 4, 0}, {1.75, 2.5, 0.0, 0.0});
  const auto texts = sink_->Texts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], "Source parameter 5 not found in Destination! Suppress further warning?");
  EXPECT_EQ(texts[1], "Source parameter 6 not found in Destination! Suppress further warning?");
  EXPECT_EQ(sink_->Entries()[0].type & MB_TYPEMASK, MB_YESNOCANCEL);
}

TEST_F(CopyParametersTest, FullCopyWarningAnswers) {
  sink_->Answer({IDYES});
  EXPECT_EQ(CopyParameters(source_, destination_, CopyMethod::kFull), 1);
  EXPECT_EQ(sink_->Count(), 2u);  // one warning, then the closing message

  sink_->Clear();
  std::filesystem::remove(destination_ + ".bak");
  sink_->Answer({IDCANCEL});
  EXPECT_EQ(CopyParameters(source_, destination_, CopyMethod::kFull), 0);
  EXPECT_EQ(sink_->Count(), 1u);
  EXPECT_FALSE(Exists(destination_ + ".bak"));
}

TEST_F(CopyParametersTest, EffectiveCopyOntoItselfKeepsEveryParameter) {
  // A built set holds no operator together with its transpose, so every
  // operator finds itself first.
  const std::string file = Write("self.par", ReadText(FixtureFile("hamiltonian_td.par")));
  EXPECT_EQ(CopyParameters(file, file, CopyMethod::kEffective), 1);
  COperatorSet original, copy;
  ASSERT_EQ(ReadParameterFile(original, file), 1);
  ASSERT_EQ(ReadParameterFile(copy, file + ".bak"), 1);
  EXPECT_EQ(copy.pFreedom, original.pFreedom);
  EXPECT_EQ(copy.pValues, original.pValues);
  EXPECT_EQ(CompareOperatorSets(original, copy), 0);
}

TEST_F(CopyParametersTest, UnwritableOutputIsReportedAndNotClaimedAsCopied) {
  // A destination whose name leaves no room for the output's temporary name.
  const std::string destination = Write(std::string(240, 'd') + ".par", ReadText(destination_));
  EXPECT_EQ(CopyParameters(source_, destination, CopyMethod::kEffective), 0);
  EXPECT_EQ(sink_->Texts(), std::vector<std::string>{"Can't open file " + destination + ".bak\n"});
  EXPECT_FALSE(Exists(destination + ".bak"));
}

// A file where the output would go (a copy the parameters step kept of an
// older file) is never replaced: the output takes the next free name.
TEST_F(CopyParametersTest, AnExistingCopyIsKeptAndTheOutputTakesTheNextName) {
  const std::string kept = Write("dest.par.bak", "kept copy\n");
  ASSERT_EQ(kept, destination_ + ".bak");
  EXPECT_EQ(CopyParameters(source_, destination_, CopyMethod::kEffective), 1);
  EXPECT_EQ(ReadText(kept), "kept copy\n");
  COperatorSet copied;
  EXPECT_EQ(ReadParameterFile(copied, destination_ + ".bak2"), 1);
  EXPECT_EQ(sink_->Last(), "Parameters values from file " + source_ + " copied in file " + destination_ + ".bak2");
}

TEST_F(CopyParametersTest, FilesWithoutParameterValuesOrUnreadableAreRefused) {
  const std::string function =
      std::string(std::getenv("PELK_TEST_DATA")) + "/reference/fixtures/parameter_files/function_td.par";
  ResetProcessGroupTable();
  EXPECT_EQ(CopyParameters(function, destination_, CopyMethod::kEffective), 0);
  EXPECT_EQ(sink_->Last(), "Wrong format for the file '" + function + "'");

  sink_->Clear();
  EXPECT_EQ(CopyParameters(source_, PathOf("missing.par"), CopyMethod::kFull), 0);
  EXPECT_EQ(sink_->Last(), "Can't open file " + PathOf("missing.par") + "\n");
  EXPECT_FALSE(Exists(PathOf("missing.par.bak")));
}

TEST(CopyMethodQuestion, AnswersChooseTheMethod) {
  ScopedRecordingSink sink;
  sink->Answer({IDYES, IDNO, IDCANCEL});
  EXPECT_EQ(AskCopyMethod(), CopyMethod::kEffective);
  EXPECT_EQ(AskCopyMethod(), CopyMethod::kFull);
  EXPECT_EQ(AskCopyMethod(), std::nullopt);
  EXPECT_EQ(sink->Texts()[0], kCopyMethodQuestion);
}

}  // namespace
