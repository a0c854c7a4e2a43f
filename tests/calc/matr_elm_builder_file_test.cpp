// The matrix-element files the builder writes, read back through the
// reader: the blocks of a polyad and of a transition, the stored operator
// sets, the same file on 1 and 4 threads, the refusals and interruptions.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "calc/calculation_progress.h"
#include "matr_elm_builder_support.h"
#include "platform/recording_sink.h"

namespace {

using namespace mte_test;

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Files of a C3v pattern with an A1 and an E mode: the basis functions of
// polyads 0 and 1, the add-lower Hamiltonian of polyads 0 to 2 and the
// dipole moment of the transition 0 -> 1.
class MatrElmBuilderFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ws_.BuildTables("C3v", 4, 4, 4));
    pattern_ = Pattern({1000.0, 1050.0}, {1, 3}, 2200.0, 300.0);
    ASSERT_TRUE(WriteFunctionFile(ws_.File("p1.fun"), pattern_, 1, kJMax));
    ASSERT_TRUE(WriteFunctionFile(ws_.File("p0.fun"), pattern_, 0, kJMax));
    ASSERT_TRUE(WriteHamiltonianFile(ws_.File("h.par"), pattern_, {{0, 2}, {1, 1}, {2, 1}}));
    ASSERT_TRUE(WriteTransitionFile(ws_.File("t.par"), pattern_, 0, 1, 1));
  }
  int Polyad1(const std::string& out, int threads = 1, int jMin = 0, CalculationProgress* progress = nullptr) {
    return BuildMatrElmFile(threads, jMin, 1, ws_.File("h.par"), ws_.File("p1.fun"), ws_.File("p1.fun"), 1,
                            ws_.File(out), progress);
  }
  int Transition(const std::string& out, int threads = 1) {
    return BuildMatrElmFile(threads, 0, 1, ws_.File("t.par"), ws_.File("p0.fun"), ws_.File("p1.fun"), 4, ws_.File(out));
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(ws_.File(name)); }
  // Files of the workspace other than its tables and inputs.
  std::vector<std::string> Outputs() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(ws_.Root())) {
      const std::string name = e.path().filename().string();
      if (e.is_regular_file() && name.find(".fun") == std::string::npos && name.find(".par") == std::string::npos)
        names.push_back(name);
    }
    return names;
  }

  static constexpr int kJMax = 3;
  Workspace ws_;
  CVibrationalPattern pattern_;
};

TEST_F(MatrElmBuilderFile, PolyadBlocks) {
  ASSERT_EQ(Polyad1("p1.mte"), 1);
  COperatorSet functions, parameters;
  ASSERT_TRUE(ReadWithValues(ws_.File("p1.fun"), functions));
  ASSERT_TRUE(ReadWithValues(ws_.File("h.par"), parameters));

  CMatrElmFile file;
  file.m_strFileName = ws_.File("p1.mte");
  ASSERT_EQ(file.OpenMatrElmFile(), 1);
  ASSERT_EQ(file.LoadMatrElmParameters(), 1);
  ASSERT_EQ(file.LoadMatrElmFunctions(), 1);
  EXPECT_EQ(file.m_nKind, 17);
  EXPECT_EQ(file.m_parameters.pTensors.size(), parameters.pTensors.size());
  EXPECT_EQ(file.m_functions.pTensors.size(), functions.pTensors.size());
  for (const COperatorSet* set : {&file.m_parameters, &file.m_functions})
    for (const TensorOperator& op : set->pTensors) EXPECT_EQ(op.cross, op.tree / set->nodesPerTree);

  // One block for every (J, G); the block's functions are those of its J
  // and G, in order of their trees.
  ASSERT_EQ(file.m_nAddresses, (kJMax + 1) * 3);
  const auto& stored = file.m_functions.pTensors;
  int withElements = 0;
  for (int J = 0; J <= kJMax; ++J)
    for (int G = 1; G <= 3; ++G) {
      std::vector<MatrElmRecord> body;
      std::vector<MatrElmRefer> refer;
      const MatrElmBlockAddress* a = file.LoadMatrElm(BlockKey{1, J, G, 0, 0, 0}, &body);
      ASSERT_NE(a, nullptr) << J << " " << G;
      ASSERT_NE(file.LoadMatrElmRefer(BlockKey{1, J, G, 0, 0, 0}, &refer), nullptr);
      const long expected = std::count_if(functions.pTensors.begin(), functions.pTensors.end(),
                                          [&](const TensorOperator& f) { return f.J() == J && f.G() == G; });
      if (expected == 0) {
        EXPECT_EQ(a->firstFunction, -1);
        EXPECT_EQ(a->endFunction, -1);
        EXPECT_TRUE(body.empty());
      } else {
        EXPECT_EQ(a->Functions(), expected);
        for (int i = a->firstFunction; i < a->endFunction; ++i) {
          EXPECT_EQ(stored[static_cast<size_t>(i)].J(), J);
          EXPECT_EQ(stored[static_cast<size_t>(i)].G(), G);
          if (i > a->firstFunction)
            EXPECT_LE(stored[static_cast<size_t>(i) - 1].cross, stored[static_cast<size_t>(i)].cross);
        }
      }
      ASSERT_EQ(refer.size(), file.m_parameters.pTensors.size());
      EXPECT_EQ(refer.front().first, 0);
      EXPECT_EQ(refer.back().end, static_cast<std::int64_t>(body.size()));
      for (size_t o = 0; o < refer.size(); ++o) {
        if (o > 0) EXPECT_EQ(refer[o].first, refer[o - 1].end);
        // Operators of polyad 2 have no elements in polyad 1.
        if (file.m_parameters.pTensors[o].order() > 1) EXPECT_EQ(refer[o].first, refer[o].end);
        for (auto r = refer[o].first; r < refer[o].end; ++r) {
          const MatrElmRecord& e = body[static_cast<size_t>(r)];
          EXPECT_EQ(e.operatorIndex, static_cast<int>(o));
          EXPECT_LE(e.row, e.column);
          EXPECT_LT(e.column, a->Functions());
          EXPECT_NE(e.value, 0.0);
        }
      }
      withElements += !body.empty();
    }
  EXPECT_GT(withElements, 0);
  file.CloseMatrElmFile();
  EXPECT_EQ(Outputs(), std::vector<std::string>{"p1.mte"});
}

TEST_F(MatrElmBuilderFile, TransitionBlocks) {
  ASSERT_EQ(Transition("t.mte"), 1);
  CMatrElmFile file;
  file.m_strFileName = ws_.File("t.mte");
  ASSERT_EQ(file.OpenMatrElmFile(), 1);
  ASSERT_EQ(file.LoadMatrElmFunctions(), 1);
  EXPECT_EQ(file.m_nKind, 20);
  EXPECT_FALSE(file.m_functions.pTensors.empty());
  EXPECT_FALSE(file.m_upperFunctions.pTensors.empty());
  // Upper (J, G) with the lower J - 1, J, J + 1 that exist, the lower G the
  // one joined by the dipole's A2.
  int blocks = 0, elements = 0;
  const int lowerG[4] = {0, 2, 1, 3};
  for (int Ju = 0; Ju <= kJMax; ++Ju)
    for (int Gu = 1; Gu <= 3; ++Gu)
      for (int Jl = Ju - 1; Jl <= Ju + 1; ++Jl) {
        const BlockKey key{0, Jl, lowerG[Gu], 1, Ju, Gu};
        const MatrElmBlockAddress* a = file.FindBlock(key);
        if (Jl < 0 || Jl > kJMax) {
          EXPECT_EQ(a, nullptr);
          continue;
        }
        ASSERT_NE(a, nullptr) << Ju << " " << Gu << " " << Jl;
        ++blocks;
        std::vector<MatrElmRecord> body;
        ASSERT_NE(file.LoadMatrElm(key, &body), nullptr);
        for (const MatrElmRecord& e : body) {
          EXPECT_LT(e.row, a->Functions());
          EXPECT_LT(e.column, a->UpperFunctions());
        }
        elements += static_cast<int>(body.size());
      }
  EXPECT_EQ(blocks, file.m_nAddresses);
  EXPECT_GT(elements, 0);
  file.CloseMatrElmFile();
}

// A transition inside one polyad joins each pair of its vibrational states
// both ways: lower-state trees above the upper-state trees have elements
// too.
TEST_F(MatrElmBuilderFile, TransitionInsideAPolyad) {
  ASSERT_TRUE(WriteTransitionFile(ws_.File("t11.par"), pattern_, 1, 1, 1));
  ASSERT_EQ(
      BuildMatrElmFile(1, 0, 1, ws_.File("t11.par"), ws_.File("p1.fun"), ws_.File("p1.fun"), 4, ws_.File("t11.mte")),
      1);
  CMatrElmFile file;
  file.m_strFileName = ws_.File("t11.mte");
  ASSERT_EQ(file.OpenMatrElmFile(), 1);
  ASSERT_EQ(file.LoadMatrElmFunctions(), 1);
  int below = 0, above = 0;
  for (const MatrElmBlockAddress& a : file.m_addresses) {
    std::vector<MatrElmRecord> body;
    ASSERT_NE(file.LoadMatrElm(a.key, &body), nullptr);
    for (const MatrElmRecord& e : body) {
      const int lowerTree = file.m_functions.pTensors[static_cast<size_t>(a.firstFunction + e.row)].cross;
      const int upperTree = file.m_upperFunctions.pTensors[static_cast<size_t>(a.firstUpperFunction + e.column)].cross;
      below += lowerTree < upperTree;
      above += lowerTree > upperTree;
    }
  }
  file.CloseMatrElmFile();
  EXPECT_GT(below, 0);
  EXPECT_EQ(above, below);
}

// The parallel loop writes the same file whatever the number of threads.
TEST_F(MatrElmBuilderFile, SameFileOnOneAndFourThreads) {
  ASSERT_EQ(Polyad1("one.mte", 1), 1);
  ASSERT_EQ(Polyad1("four.mte", 4), 1);
  EXPECT_EQ(ReadBytes(ws_.File("one.mte")), ReadBytes(ws_.File("four.mte")));
  ASSERT_EQ(Transition("t1.mte", 1), 1);
  ASSERT_EQ(Transition("t4.mte", 4), 1);
  EXPECT_EQ(ReadBytes(ws_.File("t1.mte")), ReadBytes(ws_.File("t4.mte")));
}

// A J minimum above every J: a complete file with the operator sets alone.
TEST_F(MatrElmBuilderFile, NoBlocksAboveTheLargestJ) {
  ASSERT_EQ(Polyad1("p1.mte", 1, kJMax + 1), 1);
  CMatrElmFile file;
  file.m_strFileName = ws_.File("p1.mte");
  ASSERT_EQ(file.OpenMatrElmFile(), 1);
  EXPECT_EQ(file.m_nAddresses, 0);
  EXPECT_EQ(file.m_nBody, 0);
  ASSERT_EQ(file.LoadMatrElmParameters(), 1);
  ASSERT_EQ(file.LoadMatrElmFunctions(), 1);
  EXPECT_FALSE(file.m_functions.pTensors.empty());
  file.CloseMatrElmFile();
}

// Inputs refused before anything is written: a dipole file given as a
// Hamiltonian, a function file without its polyad number, a potential
// surface (refused at the start, before its files are read).
TEST_F(MatrElmBuilderFile, RefusedInputs) {
  ScopedRecordingSink sink;
  EXPECT_EQ(BuildMatrElmFile(1, 0, 1, ws_.File("t.par"), ws_.File("p1.fun"), ws_.File("p1.fun"), 1, ws_.File("a.mte")),
            0);
  ASSERT_FALSE(sink->Texts().empty());
  EXPECT_EQ(sink->Texts().back(), "Wrong input file");

  std::string text = ReadBytes(ws_.File("p1.fun"));
  const size_t label = text.find(">1,");
  ASSERT_NE(label, std::string::npos);
  std::ofstream(ws_.File("bad.fun")) << text.replace(label, 3, ">x,");
  sink->Clear();
  EXPECT_EQ(
      BuildMatrElmFile(1, 0, 1, ws_.File("h.par"), ws_.File("bad.fun"), ws_.File("bad.fun"), 1, ws_.File("b.mte")), 0);
  ASSERT_FALSE(sink->Texts().empty());
  EXPECT_EQ(sink->Texts().back(), "Wrong input file");

  std::string potential = ReadBytes(ws_.File("h.par"));
  potential.replace(potential.find(">HAMILTONIAN"), 12, ">POTENTIAL_VOZ");
  std::ofstream(ws_.File("v.par")) << potential;
  sink->Clear();
  EXPECT_EQ(BuildMatrElmFile(1, 0, 1, ws_.File("v.par"), ws_.File("p1.fun"), ws_.File("p1.fun"), 6, ws_.File("c.mte")),
            0);
  EXPECT_EQ(sink->Texts(),
            std::vector<std::string>{"Matrix elements of a potential surface (POTENTIAL_QQ) are not available"});
  EXPECT_TRUE(Outputs().empty());
}

// Interrupted in the vibrational stage no file is made; interrupted in the
// blocks no complete file is left.
class InterruptAt : public CalculationProgress {
 public:
  explicit InterruptAt(bool inBlocks) : inBlocks_(inBlocks) {}
  void ShowFile(const std::string& path) override { file = path; }
  void ShowProgress(const std::string& text) override {
    texts.push_back(text);
    if (text.rfind("J ", 0) == 0) blocksStarted_ = true;
  }
  int CheckInterrupt() override {
    ++polls;
    return inBlocks_ ? blocksStarted_ && polls > 3 : 1;
  }
  std::string file;
  std::vector<std::string> texts;
  int polls = 0;

 private:
  bool inBlocks_;
  bool blocksStarted_ = false;
};

TEST_F(MatrElmBuilderFile, Interruptions) {
  InterruptAt vibrational(false);
  EXPECT_EQ(Polyad1("p1.mte", 2, 0, &vibrational), 0);
  EXPECT_EQ(vibrational.polls, 1);
  EXPECT_EQ(vibrational.file, ws_.File("p1.mte"));
  EXPECT_EQ(vibrational.texts, (std::vector<std::string>{"VIBR", "loading the coefficient tables", "VIBR"}));
  EXPECT_TRUE(Outputs().empty());

  InterruptAt blocks(true);
  EXPECT_EQ(Polyad1("p1.mte", 2, 0, &blocks), 0);
  ASSERT_GE(blocks.texts.size(), 4u);
  EXPECT_EQ(blocks.texts[3].rfind("J 0 of ", 0), 0u) << blocks.texts[3];
  EXPECT_TRUE(Outputs().empty());
}

}  // namespace
