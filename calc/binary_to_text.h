// Tools > Rewrite binary in ASCII: readable text listings of the binary
// files of a calculation, chosen by the extension of the file (compared
// without regard to case):
//
//   .mte  matrix elements: per block of the chosen J range its header, the
//         operators' reference ranges and the elements, then the operator
//         sets (through the "Binary To ASCII" dialog, CBinaryToASCII)
//   .par  parameter file: its vibrational trees, then per operator its
//         normalisation factor COEFF1 and the coefficient BETA
//   .egn  eigenvectors: per level its label, energy and three largest
//         eigenvector components with their basis functions
//   .tir  transition moments: per block pair the intensity and weighted
//         moment matrices, then the operator sets
//   .tbl  6G, K, X or Y coupling table: the table's own text dump
//
// The user interface (file dialogs, the dialog of the .mte listing) is
// reached through BinaryToTextUi; messages go to the message sink.
#pragma once

#include <cstdio>
#include <string>

// The logic of dialog 143 "Binary To ASCII" for a matrix-element file.
class CBinaryToASCII {
 public:
  int m_nJUpMin = 0;            // edit 1003 "JUpMin:"
  int m_nJUpMax = 5;            // edit 1004 "JUpMax:"
  std::string m_strBinaryPath;  // the matrix-element file, shown in static 1015
  int m_nFileKind = 0;          // 1 polyad, 4 transition (the header's kind less 16)

  // The text of static 1015: the file, or "Unknown" without one.
  std::string FileText() const { return m_strBinaryPath.empty() ? "Unknown" : m_strBinaryPath; }

  // Writes the listing of the blocks whose J (the lower J of a transition
  // block) lies in m_nJUpMin .. m_nJUpMax and that hold elements, then the
  // operator sets. 1 when written, after ListingWrittenText; 0 when there is
  // no file, the output cannot be opened (message 62008) or the file cannot
  // be read (the reader's message).
  int WriteToFile(const std::string& outputPath);
};

// What the command asks of the user interface.
class BinaryToTextUi {
 public:
  virtual ~BinaryToTextUi() = default;
  // The open-file dialog (matrix elements, eigenvectors, transition
  // moments, tables, all files); false when cancelled.
  virtual bool ChooseInputFile(std::string& path) = 0;
  // The save-file dialog of the listing ("*.out"); false when cancelled.
  virtual bool ChooseOutputFile(std::string& path) = 0;
  // Runs the dialog of a matrix-element file modally; its Save buttons call
  // WriteToFile.
  virtual void RunMatrElmDialog(CBinaryToASCII& dialog) = 0;
};

// The command: asks for the file and writes its listing; a listing written
// ends with ListingWrittenText.
void OnRewriteBinaryInAscii(BinaryToTextUi& ui);

// The final message of a listing: "End of calculation", then which file's
// listing was written where.
std::string ListingWrittenText(const std::string& input, const std::string& output);

// The listings of one file each, written to an open text stream (the .tbl
// listing to a path: the table's dump writes its own file). Each returns 1
// when the listing is complete and 0 when it stopped after a message.
int WriteParameterListing(const std::string& path, std::FILE* out);
int WriteEigenVectorListing(const std::string& path, std::FILE* out);
int WriteTransitionMomentListing(const std::string& path, std::FILE* out);
// A table file whose name does not begin with "G6_", "K_", "X_" or "Y_"
// (each with "r_" for an exact table) writes nothing and gives 0 after
// "Unknown type of file '%s'" with the names that have a listing. The table
// is read from the chosen file, in the mode its name gives, against the
// group its name gives; the current group and the rational mode are
// restored afterwards.
int WriteTableListing(const std::string& path, const std::string& outputPath);
