// Text listings of the binary files against the texts that
// tests/reference/listings.py computes from the file layouts (the operator
// sets at their end are the parameter printer's), the coupling-table
// listing against the table's own dump, and the command's choice of
// listing by extension with its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "arith/g6_table.h"
#include "arith/rational_mode.h"
#include "calc/binary_to_text.h"
#include "calc/eigen_vector_file.h"
#include "calc/matr_elm_file.h"
#include "operators/binary_operator_set.h"
#include "operators/parameter_file.h"
#include "platform/archive.h"
#include "platform/recording_sink.h"
#include "tests/arith/group_tables_dir.h"

namespace {

namespace fs = std::filesystem;

// Every fixture path is taken under the directory named by the PELK_TEST_DATA environment
// variable, so that variable must be set when the tests run.
std::string Fixture(const std::string& name) {
  return std::string(std::getenv("PELK_TEST_DATA")) + "/reference/fixtures/" + name;
}

// A file that cannot be read yields a text naming its path, not an empty string. A comparison with
// an expected listing then fails and shows which file was absent, instead of passing against an
// empty output.
std::string ReadText(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes)) return "<missing " + path + ">";
  return std::string(bytes.begin(), bytes.end());
}

// Each test starts in group Td in the floating (non-rational) mode and works in its own temporary
// directory. The directory name carries the process id, so concurrent test processes do not share
// files, and the directory is removed with everything in it afterwards.
class BinaryToText : public ::testing::Test {
 protected:
  void SetUp() override {
    UseGroup("Td");
    // The rational mode is a global that the coupling-table test flips, so it is reset here and
    // again in TearDown to keep the tests independent of their order.
    g_bRationalMode = 0;
    dir_ = fs::temp_directory_path() / ("pelk_binary_to_text_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    g_bRationalMode = 0;
    fs::remove_all(dir_);
  }
  std::string Temp(const std::string& name) const { return (dir_ / name).string(); }

  // The listing a writer gives for `input`.
  std::string Listing(const std::function<int(const std::string&, std::FILE*)>& writer, const std::string& input,
                      int expected = 1) {
    // Every call reuses one output name, and opening with "w" truncates the previous listing, so
    // the returned text is only this writer's output.
    const std::string path = Temp("listing.out");
    std::FILE* out = std::fopen(path.c_str(), "w");
    EXPECT_NE(out, nullptr);
    // expected is 1 for success by default; refusal cases pass 0 and then check that the listing
    // stayed empty.
    EXPECT_EQ(writer(input, out), expected);
    // The stream is closed before reading so that its buffered text has reached the file.
    std::fclose(out);
    return ReadText(path);
  }

  fs::path dir_;
};

TEST_F(BinaryToText, EigenVectorListing) {
  ScopedRecordingSink sink;
  // The reference listing is computed from the file layout alone, and a zero message count shows
  // that the writer reported nothing on a well-formed file.
  EXPECT_EQ(Listing(WriteEigenVectorListing, Fixture("listings/p0.egn")), ReadText(Fixture("listings/p0.egn.out")));
  EXPECT_EQ(sink->Count(), 0u);
}

TEST_F(BinaryToText, TransitionMomentListing) {
  ScopedRecordingSink sink;
  CEigenVectorFile file;
  file.m_strFileName = Fixture("listings/t10.tir");
  ASSERT_EQ(file.OpenEigenVectorFile(), 1);
  ASSERT_EQ(file.LoadEigenVectorOperators(), 1);
  // The dipole set is the first set behind the address table.
  COperatorSet dipole;
  std::FILE* stream = std::fopen(file.m_strFileName.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  // The offset is the header length, plus eight bytes for each stored double, plus 56 bytes for
  // each entry of the address table.
  ASSERT_EQ(fseeko(stream, 54 + 8 * file.m_nTotalDoubles + 56 * file.m_nBlocks, SEEK_SET), 0);
  ASSERT_EQ(READ_OPERATORS_BINARY(stream, dipole), 1);
  std::fclose(stream);
  EXPECT_EQ(dipole.type, kTransitionIR);
  // The expected text is the block part produced by the reference script, followed by the dipole,
  // lower-function and upper-function sets in that order, all formatted by the same printer.
  const std::string expected = ReadText(Fixture("listings/t10.tir.blocks")) + FormatOperators(dipole, 6) +
                               "Functions Lower:\n" + FormatOperators(file.m_functions, 6) + "Functions Upper:\n" +
                               FormatOperators(file.m_upperFunctions, 6);
  EXPECT_EQ(Listing(WriteTransitionMomentListing, Fixture("listings/t10.tir")), expected);
  EXPECT_EQ(sink->Count(), 0u);
}

// The header's J range (fields at 34 and 38, four characters each) bounds
// nothing by itself: the listings walk only the J of the stored functions,
// so the widest range the fields hold lists the same text, and such a
// header on a cut file is refused with the reader's message.
TEST_F(BinaryToText, HeaderJRangeBeyondTheStoredBlocks) {
  ScopedRecordingSink sink;
  for (const char* name : {"p0.egn", "t10.tir"}) {
    // The extension picks the writer, so one loop covers both the eigenvector file and the
    // transition-moment file.
    const auto writer = std::string(name).ends_with(".egn") ? WriteEigenVectorListing : WriteTransitionMomentListing;
    const std::string expected = Listing(writer, Fixture(std::string("listings/") + name));
    std::string bytes = ReadText(Fixture(std::string("listings/") + name));
    // Eight bytes from offset 34 cover both four-character J fields, which become "-999" and
    // "9999", the widest range the fields can hold.
    bytes.replace(34, 8, "-9999999");
    const std::string wide = Temp(std::string("wide_") + name);
    std::ofstream(wide, std::ios::binary) << bytes;
    EXPECT_EQ(Listing(writer, wide), expected) << name;
    EXPECT_EQ(sink->Count(), 0u) << name;

    // Truncating to 200 bytes keeps the widened header but drops the data behind it, so the reader
    // must refuse the file.
    bytes.resize(200);
    std::ofstream(wide, std::ios::binary | std::ios::trunc) << bytes;
    // On refusal the writer returns 0, and the output file that fopen created stays empty.
    EXPECT_EQ(Listing(writer, wide, 0), "") << name;
    EXPECT_EQ(sink->Last(), "Wrong format of EigenVector file " + wide + "\n") << name;
    // Clearing lets the next iteration's zero-count check see only its own messages.
    sink->Clear();
  }
}

// The operator sets that end a matrix-element listing.
std::string MatrElmSets(const std::string& path, bool transition) {
  CMatrElmFile file;
  file.m_strFileName = path;
  EXPECT_EQ(file.OpenMatrElmFile(), 1);
  EXPECT_EQ(file.LoadMatrElmParameters(), 1);
  EXPECT_EQ(file.LoadMatrElmFunctions(), 1);
  // The matrix-element listing labels its sets "Functions(Lower):" and "Functions(Upper):", unlike
  // the eigenvector listing's "Functions Lower:". Only transition files (kind 4) add the upper
  // set.
  std::string text =
      FormatOperators(file.m_parameters, 6) + "Functions(Lower):\n" + FormatOperators(file.m_functions, 6);
  if (transition) text += "Functions(Upper):\n" + FormatOperators(file.m_upperFunctions, 6);
  return text;
}

TEST_F(BinaryToText, MatrixElementListings) {
  ScopedRecordingSink sink;
  for (const auto& [name, kind] : {std::pair<std::string, int>{"p1.mte", 1}, {"t10.mte", 4}}) {
    CBinaryToASCII dialog;
    dialog.m_strBinaryPath = Fixture("listings/" + name);
    dialog.m_nFileKind = kind;
    // Clearing for each file makes Texts() hold exactly the one completion message of the next
    // write.
    sink->Clear();
    ASSERT_EQ(dialog.WriteToFile(Temp("mte.out")), 1) << name;
    EXPECT_EQ(sink->Texts(), std::vector<std::string>{"End of calculation\nThe listing of '" + dialog.m_strBinaryPath +
                                                      "' is written in '" + Temp("mte.out") + "'."});
    const std::string sets = MatrElmSets(dialog.m_strBinaryPath, kind == 4);
    EXPECT_EQ(ReadText(Temp("mte.out")), ReadText(Fixture("listings/" + name + ".blocks")) + sets) << name;

    // Only blocks of the chosen J range are listed; an empty range keeps the
    // first line and the operator sets.
    dialog.m_nJUpMin = 1;
    dialog.m_nJUpMax = 1;
    ASSERT_EQ(dialog.WriteToFile(Temp("mte.out")), 1);
    const std::string one = ReadText(Temp("mte.out"));
    // With JUp limited to 1..1, the J 0 block must be absent and the J 1 block present.
    EXPECT_EQ(one.find("J= 0"), std::string::npos);
    EXPECT_NE(one.find("J= 1"), std::string::npos);
    dialog.m_nJUpMin = 3;
    // A minimum above the maximum selects no block, yet the write must still succeed.
    dialog.m_nJUpMax = 2;
    ASSERT_EQ(dialog.WriteToFile(Temp("mte.out")), 1);
    EXPECT_EQ(ReadText(Temp("mte.out")),
              " <F|H|F> corresponded numbres <F| and H in the end of file\nHamiltonian:\n" + sets);
  }
  // Only the second file's messages remain after its Clear: three writes, with one completion
  // message each.
  EXPECT_EQ(sink->Count(), 3u);

  CBinaryToASCII none;
  // A dialog without a binary path names its kind "Unknown" and refuses to write.
  EXPECT_EQ(none.FileText(), "Unknown");
  EXPECT_EQ(none.WriteToFile(Temp("none.out")), 0);
  CBinaryToASCII unwritable;
  unwritable.m_strBinaryPath = Fixture("listings/p1.mte");
  // The parent folder does not exist, so the write fails, and the message names both the file and
  // that folder.
  EXPECT_EQ(unwritable.WriteToFile(Temp("no/such/dir.out")), 0);
  EXPECT_EQ(sink->Last(), "Not able to write the file '" + Temp("no/such/dir.out") + "' in the folder '" +
                              Temp("no/such") +
                              "': the folder does not exist.\nSave the project in a folder you can write to (File > "
                              "Save As) and work there.");
}

TEST_F(BinaryToText, ParameterListing) {
  ScopedRecordingSink sink;
  EXPECT_EQ(Listing(WriteParameterListing, Fixture("parameter_files/hamiltonian_td.par")),
            ReadText(Fixture("listings/hamiltonian_td.par.out")));
  EXPECT_EQ(sink->Count(), 0u);

  // In a group of NumberOfGroup 5 BETA is sqrt(a! b!) of the quanta of the
  // operator's leaf; a one-mode set writes no tree lines.
  const std::string path = Fixture("parameter_files/generation_td.par");
  COperatorSet set;
  ASSERT_EQ(ReadParameterFile(set, path), 1);
  // NumberOfGroup is switched to 5 only for this listing, which then prints the COEFF1/BETA table,
  // and it is put back to 0 right after.
  Group.NumberOfGroup = 5;
  const std::string text = Listing(WriteParameterListing, path);
  Group.NumberOfGroup = 0;
  std::string expected =
      "COEFF1=1./Group->r[Ham.pTensors[i1].r.G-1].SqrtSpace\n"
      "if(Ham.pTensors[i1].Diag==1) COEFF1/=2.\n"
      "__#___ D _______COEFF1____________ _______BETA______________\n";
  for (size_t i = 0; i < set.pTensors.size(); ++i) {
    const TensorOperator& op = set.pTensors[i];
    // op.tree counts leaves from 1, hence the minus one when indexing pLeaves.
    const VibrationalLeaf& leaf = set.pLeaves[static_cast<size_t>(op.tree - 1)];
    // BETA is rebuilt as sqrt(a! b!) using tgamma(n + 1) = n!. For word powers 2 and 1 that gives
    // sqrt(2! · 1!) = sqrt 2 ≈ 1.414213562373095, the value searched for below.
    const double beta =
        std::sqrt(std::tgamma(VibWordPower(leaf.first) + 1.0) * std::tgamma(VibWordPower(leaf.second) + 1.0));
    // COEFF1 is 1 / SqrtSpace of the operator's irrep, halved when Diag() is 1, following the two
    // formula lines at the head of the expected text.
    const double coeff1 = 1.0 / Group.Irrep(op.GR()).SqrtSpace / (op.Diag() ? 2.0 : 1.0);
    expected += FormatString("%6d %1d %25.15lf %25.15lf\n", static_cast<int>(i) + 1, op.Diag(), coeff1, beta);
  }
  EXPECT_EQ(text, expected);
  // The generation set has leaves with quanta on both words.
  EXPECT_NE(text.find("1.414213562373095"), std::string::npos) << text;

  // A missing parameter file makes the writer return 0 and write nothing.
  EXPECT_EQ(Listing(WriteParameterListing, Temp("absent.par"), 0), "");
}

// The table is written in one mode and listed while the other mode and another group are current.
// The listing must therefore take group and mode from the file name alone and leave both as it
// found them.
TEST_F(BinaryToText, CouplingTableListingReadsTheChosenFileInItsMode) {
  ScopedRecordingSink sink;
  for (const int exact : {0, 1}) {
    UseGroup("C3v");
    g_bRationalMode = exact;
    CG6SymbolTable table;
    ASSERT_EQ(table.Build(), 1);
    // Upper-case names are read as their group and mode.
    const std::string file = Temp(exact ? "G6_R_C3V.TBL" : "g6_c3v.tbl");
    ASSERT_EQ(table.WriteFile(file), 1);
    ASSERT_EQ(table.Dump(Temp("expected.dem")), 1);
    table.Free();

    UseGroup("Td");
    // The opposite mode is made current, so a listing that used the global mode instead of the
    // name would differ from the dump.
    g_bRationalMode = 1 - exact;
    // The group pointer is saved to check that listing a C3v table leaves the Td group current.
    GROUP_TABLE* current = g_pCurrentGroup;
    ASSERT_EQ(WriteTableListing(file, Temp("table.out")), 1);
    EXPECT_EQ(ReadText(Temp("table.out")), ReadText(Temp("expected.dem")));
    EXPECT_EQ(g_bRationalMode, 1 - exact);
    EXPECT_EQ(g_pCurrentGroup, current);
    EXPECT_STREQ(Group.Name, "Td");  // the current group is left as it was
  }
  EXPECT_EQ(sink->Count(), 0u);
  // A point-group table name is refused with a message that lists the accepted prefixes.
  EXPECT_EQ(WriteTableListing(Temp("GroupTd.tbl"), Temp("table.out")), 0);
  EXPECT_EQ(sink->Last(), "Unknown type of file '" + Temp("GroupTd.tbl") +
                              "'\nA coefficient table's name begins with G6_, K_, X_ or Y_ (G6_r_, K_r_, X_r_ or Y_r_ "
                              "for an exact table); the point-group tables Group*.tbl have no listing.");
}

// Answers the command's file dialogs from preset paths, with an empty path acting as a cancelled
// dialog. It counts how often an output is asked for and keeps a copy of every matrix-element
// dialog instead of showing it.
class ScriptedUi : public BinaryToTextUi {
 public:
  bool ChooseInputFile(std::string& path) override {
    path = input;
    return !input.empty();
  }
  bool ChooseOutputFile(std::string& path) override {
    ++outputDialogs;
    path = output;
    return !output.empty();
  }
  // A copy is kept so the test can inspect the dialog's fields after the command returns.
  void RunMatrElmDialog(CBinaryToASCII& dialog) override { dialogs.push_back(dialog); }

  std::string input, output;
  int outputDialogs = 0;
  std::vector<CBinaryToASCII> dialogs;
};

TEST_F(BinaryToText, CommandChoosesTheListingByExtension) {
  ScopedRecordingSink sink;
  ScriptedUi ui;
  // Matrix elements go to the dialog, with the kind of the header.
  for (const auto& [name, copy, kind] :
       {std::tuple<std::string, std::string, int>{"p1.mte", "P1.MTE", 1}, {"t10.mte", "t10.mte", 4}}) {
    fs::copy_file(Fixture("listings/" + name), Temp(copy));
    ui.input = Temp(copy);
    OnRewriteBinaryInAscii(ui);
    ASSERT_FALSE(ui.dialogs.empty());
    const CBinaryToASCII& dialog = ui.dialogs.back();
    EXPECT_EQ(dialog.m_strBinaryPath, Temp(copy));
    EXPECT_EQ(dialog.m_nFileKind, kind);
    EXPECT_EQ(dialog.m_nJUpMin, 0);
    EXPECT_EQ(dialog.m_nJUpMax, 5);
  }
  // Matrix-element files never ask for an output file, since they go to the dialog.
  EXPECT_EQ(ui.outputDialogs, 0);
  EXPECT_EQ(sink->Count(), 0u);

  // A kind other than 1 and 4, or an incomplete file, is refused.
  for (const auto& [offset, text] : {std::pair<size_t, std::string>{48, "  22"}, {56, "   0"}}) {
    std::string bytes = ReadText(Fixture("listings/p1.mte"));
    bytes.replace(offset, 4, text);
    std::ofstream(Temp("bad.mte"), std::ios::binary) << bytes;
    ui.input = Temp("bad.mte");
    OnRewriteBinaryInAscii(ui);
    EXPECT_EQ(sink->Last(), "Corrupted matrix elements file '" + Temp("bad.mte") + "'\n");
  }
  // Two dialogs in all: the refused files added none.
  EXPECT_EQ(ui.dialogs.size(), 2u);

  // Other files ask for the output first.
  fs::copy_file(Fixture("listings/p0.egn"), Temp("P0.EGN"));
  ui.input = Temp("P0.EGN");
  ui.output = Temp("p0.out");
  OnRewriteBinaryInAscii(ui);
  // An eigenvector file is listed straight to the chosen output, identical to the reference
  // listing.
  EXPECT_EQ(ReadText(Temp("p0.out")), ReadText(Fixture("listings/p0.egn.out")));
  EXPECT_EQ(sink->Last(),
            "End of calculation\nThe listing of '" + Temp("P0.EGN") + "' is written in '" + Temp("p0.out") + "'.");

  std::ofstream(Temp("notes.dat")) << "x";
  ui.input = Temp("notes.dat");
  ui.output = Temp("notes.out");
  OnRewriteBinaryInAscii(ui);
  EXPECT_EQ(sink->Last(), "Unknown type of file '" + Temp("notes.dat") + "'");
  // A file of unknown type is refused before anything is created at the output path.
  EXPECT_FALSE(fs::exists(Temp("notes.out")));

  // A file that cannot be read leaves an earlier listing whole.
  std::string cut = ReadText(Fixture("listings/p0.egn"));
  // Half the file keeps the header but loses data, so reading fails.
  cut.resize(cut.size() / 2);
  std::ofstream(Temp("cut.egn"), std::ios::binary) << cut;
  ui.input = Temp("cut.egn");
  ui.output = Temp("p0.out");
  OnRewriteBinaryInAscii(ui);
  // The failed read leaves the earlier listing in p0.out whole, so the output is not truncated
  // before the input has been read.
  EXPECT_EQ(ReadText(Temp("p0.out")), ReadText(Fixture("listings/p0.egn.out")));
  ui.output = Temp("notes.out");

  sink->Clear();
  // An empty output path acts as a cancelled dialog: nothing is written and nothing is reported.
  ui.output.clear();
  ui.input = Temp("P0.EGN");
  OnRewriteBinaryInAscii(ui);
  EXPECT_EQ(sink->Count(), 0u);

  ui.input = Temp("absent.egn");
  OnRewriteBinaryInAscii(ui);
  // A missing input file is reported by its name.
  EXPECT_EQ(sink->Last(), "Can't open file " + Temp("absent.egn") + "\n");
}

}  // namespace
