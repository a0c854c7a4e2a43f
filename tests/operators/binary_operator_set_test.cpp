// Binary operator sets: the byte image of every type against records packed
// independently (tests/reference/parameter_files.py), stream and archive
// round trips, records back to back, and refusals of short or inconsistent
// records.
#include "operators/binary_operator_set.h"

#include <cstring>

#include "operator_test_support.h"
#include "platform/archive.h"

namespace {

// Copies the file's characters as raw bytes so that records compare as byte vectors.
std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Compares raw memory, so the element types need no operator==; empty vectors skip memcmp because
// data() may be null.
template <class T>
bool SameBytes(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// values gates pFreedom and pValues, which are compared only when the record carries them.
void ExpectSameSet(const COperatorSet& a, const COperatorSet& b, bool values) {
  EXPECT_EQ(a.type, b.type);
  EXPECT_EQ(a.phase, b.phase);
  EXPECT_EQ(a.nTensors, b.nTensors);
  EXPECT_EQ(a.nLeaves, b.nLeaves);
  EXPECT_EQ(a.nTrees, b.nTrees);
  EXPECT_EQ(a.nodesPerTree, b.nodesPerTree);
  EXPECT_EQ(a.NumberVibrMods, b.NumberVibrMods);
  EXPECT_EQ(a.leafSize, b.leafSize);
  EXPECT_EQ(a.pModes, b.pModes);
  EXPECT_TRUE(SameBytes(a.pTensors, b.pTensors));
  EXPECT_TRUE(SameBytes(a.pHyperfine, b.pHyperfine));
  EXPECT_TRUE(SameBytes(a.pLeaves, b.pLeaves));
  EXPECT_TRUE(SameBytes(a.pNodes, b.pNodes));
  if (values) {
    EXPECT_EQ(a.pFreedom, b.pFreedom);
    EXPECT_EQ(a.pValues, b.pValues);
  }
}

// Only the "function_td" fixture is written without values.
int ValuesFlag(const std::string& name) { return name == "function_td" ? 0 : 1; }

using BinaryOperatorSetTest = OperatorFileTest;

// Each fixture's serialisation must match its independently packed .bin byte for byte, and
// totalSize and OperatorSetBinarySize must both equal that length.
TEST_F(BinaryOperatorSetTest, EveryTypeMatchesTheIndependentRecord) {
  for (const char* name : kParameterFixtures) {
    SCOPED_TRACE(name);
    COperatorSet set;
    ASSERT_EQ(ReadFixture(name, set), 1);
    const std::vector<uint8_t> expected = Bytes(ReadText(FixtureDir() + name + ".bin"));
    EXPECT_EQ(OperatorSetBytes(set, ValuesFlag(name)), expected);
    EXPECT_EQ(set.totalSize, static_cast<int>(expected.size()));
    EXPECT_EQ(OperatorSetBinarySize(set, ValuesFlag(name)), static_cast<int64_t>(expected.size()));

    // The independent record read back gives the parameter file again.
    std::FILE* f = std::fopen((FixtureDir() + name + ".bin").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    COperatorSet fromBinary;
    EXPECT_EQ(READ_OPERATORS_BINARY(f, fromBinary), 1);
    // The reader must have consumed the record exactly, leaving nothing after it.
    EXPECT_EQ(std::fgetc(f), EOF);
    std::fclose(f);
    EXPECT_EQ(fromBinary.withValues, ValuesFlag(name));
    // The header is taken from the parameter-file set before formatting, so the comparison covers
    // everything but the header.
    fromBinary.header = set.header;
    EXPECT_EQ(FormatParameterFile(fromBinary, 6), FormatParameterFile(set, 6));
  }
}

TEST_F(BinaryOperatorSetTest, StreamAndArchiveRoundTripsBackToBack) {
  std::vector<COperatorSet> sets(std::size(kParameterFixtures));
  for (size_t i = 0; i < sets.size(); ++i) ASSERT_EQ(ReadFixture(kParameterFixtures[i], sets[i]), 1);
  // The stream: every set after the other, with values; then each once more
  // without values.
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  // All sets are written with values, then all again without, and they are read back in that same
  // order over two passes.
  for (COperatorSet& set : sets) ASSERT_EQ(WriteOperatorsBinary(f, set, 1), 1);
  for (COperatorSet& set : sets) ASSERT_EQ(WriteOperatorsBinary(f, set, 0), 1);
  std::rewind(f);
  for (int pass = 0; pass < 2; ++pass)
    for (size_t i = 0; i < sets.size(); ++i) {
      SCOPED_TRACE(kParameterFixtures[i]);
      COperatorSet back;
      ASSERT_EQ(READ_OPERATORS_BINARY(f, back), 1);
      EXPECT_EQ(back.withValues, pass == 0 ? 1 : 0);
      // Sets of type kFunction are compared without values in either pass.
      ExpectSameSet(sets[i], back, pass == 0 && sets[i].type != kFunction);
      if (pass == 1) {
        EXPECT_TRUE(back.pFreedom.empty());
        EXPECT_TRUE(back.pValues.empty());
      }
    }
  // Both passes together consumed the stream exactly.
  EXPECT_EQ(std::fgetc(f), EOF);
  std::fclose(f);

  // The archive, always with values.
  std::vector<uint8_t> bytes;
  {
    // The storing archive lives in its own block, so its lifetime ends before bytes is opened for
    // loading.
    Archive store = Archive::ForStoring(bytes);
    for (COperatorSet& set : sets) ASSERT_EQ(WriteOperatorsArchive(store, set), 1);
  }
  Archive load = Archive::ForLoading(bytes);
  for (size_t i = 0; i < sets.size(); ++i) {
    SCOPED_TRACE(kParameterFixtures[i]);
    COperatorSet back;
    ASSERT_EQ(ReadOperatorsArchive(load, back), 1);
    EXPECT_EQ(back.withValues, 1);
    ExpectSameSet(sets[i], back, sets[i].type != kFunction);
  }
  // Every stored byte was read back, and no message was reported on the way.
  EXPECT_EQ(*load.Remaining(), 0u);
  EXPECT_EQ(sink_->Count(), 0u);
}

TEST_F(BinaryOperatorSetTest, RefusesShortAndInconsistentRecords) {
  COperatorSet set;
  ASSERT_EQ(ReadFixture("hamiltonian_td", set), 1);
  const std::vector<uint8_t> whole = OperatorSetBytes(set, 1);
  // The sum gives 36+12+112+84 = 244, so the cut record keeps 264 bytes.
  const size_t leavesStart = 36 + 4 * 3 + 16 * 7 + 12 * 7;
  std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(leavesStart + 20));
  std::vector<uint8_t> huge = whole;
  const int32_t count = 0x100000;
  std::memcpy(huge.data() + 12, &count, 4);  // nTensors no longer matches the size
  std::vector<uint8_t> hugeAndSized = huge;
  // Size and counts agree, but the file is far shorter.
  const int32_t total = static_cast<int32_t>(whole.size()) + (16 + 12) * (count - 7);
  std::memcpy(hugeAndSized.data(), &total, 4);
  std::vector<uint8_t> badFlag = whole;
  const int32_t flag = 2;
  // The values flag is set to 2, which is neither 0 nor 1.
  std::memcpy(badFlag.data() + 24, &flag, 4);
  // Only the first 20 bytes of the record are kept.
  const std::vector<uint8_t> header(whole.begin(), whole.begin() + 20);

  // Records whose sizes agree but whose fields or trees are unsound.
  auto changed = [](const COperatorSet& from, auto change) {
    COperatorSet copy;
    CopyOperatorSet(copy, from);
    copy.withValues = 1;
    change(copy);
    return OperatorSetBytes(copy, 1);
  };
  const int perTree = set.nodesPerTree;
  // With no trees the node bytes come to zero whatever nodesPerTree holds, so only a bound on that
  // field itself can reject the record.
  const std::vector<uint8_t> hugeNodesNoTrees = changed(set, [](COperatorSet& s) {
    s.nTrees = 0;
    s.pNodes.clear();
    s.nodesPerTree = 0x7FFFFFFF;
  });
  const std::vector<uint8_t> cyclic = changed(set, [&](COperatorSet& s) {
    // Index perTree is the first node after the first tree's nodesPerTree nodes.
    s.pNodes[static_cast<size_t>(perTree)].left = 0;
    s.pNodes[static_cast<size_t>(perTree)].right = 0;
  });
  const std::vector<uint8_t> shared = changed(set, [&](COperatorSet& s) {
    s.pNodes[static_cast<size_t>(perTree)].left = 1;
    s.pNodes[static_cast<size_t>(perTree)].right = 1;
  });
  const std::vector<uint8_t> leafBeyond =
      changed(set, [&](COperatorSet& s) { s.pNodes[static_cast<size_t>(perTree)].left = VibLeafReference(s.nLeaves); });
  // nTrees*nodesPerTree is one past the last index of pNodes.
  const std::vector<uint8_t> treeBeyond =
      changed(set, [&](COperatorSet& s) { s.pTensors[0].tree = s.nTrees * s.nodesPerTree; });
  COperatorSet oneMode;
  ASSERT_EQ(ReadTextInto(">HAMILTONIAN\n>Td\n>x\n>5\n>x\n>1 0 1 1\n"
                         "     1  0 R 0( 0, 0A1) V+(     1) A1 0 0 1   1.0000000000E+00\n"
                         "     1 V(0000A1 0000A1)A1\n",
                         oneMode),
            1);
  // In a one-mode set the tree field names a leaf by number, and INT32_MIN is the value chosen for
  // it here.
  const std::vector<uint8_t> oneModeTree = changed(oneMode, [](COperatorSet& s) { s.pTensors[0].tree = INT32_MIN; });

  for (const auto& [name, bytes] : {std::pair{"cut in the leaves", cut},
                                    {"count", huge},
                                    {"short file", hugeAndSized},
                                    {"values flag", badFlag},
                                    {"header", header},
                                    {"nodes per tree beyond int without trees", hugeNodesNoTrees},
                                    {"cyclic tree", cyclic},
                                    {"shared descendant", shared},
                                    {"operator tree beyond the trees", treeBeyond},
                                    {"one-mode tree field of INT32_MIN", oneModeTree}}) {
    SCOPED_TRACE(name);
    std::FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    sink_->Clear();
    COperatorSet fromStream;
    // The path given to the reader appears in its message; stream failures report
    // DamagedOperatorSetText, while archive failures report a fixed text.
    EXPECT_EQ(READ_OPERATORS_BINARY(f, fromStream, "/p/Dyad.egn"), 0);
    std::fclose(f);
    EXPECT_EQ(sink_->Texts(), std::vector<std::string>{DamagedOperatorSetText("/p/Dyad.egn")});
    sink_->Clear();
    COperatorSet fromArchive;
    Archive load = Archive::ForLoading(bytes);
    EXPECT_EQ(ReadOperatorsArchive(load, fromArchive), 0);
    EXPECT_EQ(sink_->Texts(), std::vector<std::string>{"Wrong format of binary file\n"});
    // A refused record leaves the caller's set as it was.
    EXPECT_EQ(fromArchive.nTensors, 0);
    EXPECT_TRUE(fromArchive.pTensors.empty());
  }
  // The sound record still reads.
  COperatorSet again;
  // The unaltered record reads, so each refusal above comes from its own damage.
  Archive load = Archive::ForLoading(whole);
  EXPECT_EQ(ReadOperatorsArchive(load, again), 1);
  ExpectSameSet(again, set, true);
}

}  // namespace
