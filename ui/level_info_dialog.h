// "Level Info": for one calculated level (polyad, J, symmetry and number in
// its block) the experimental energy that the observations give it, their
// spread and count, and every observation behind it with the file it came
// from; for a whole polyad the same for every level whose spread exceeds a
// threshold, written to a text file. The observations are reloaded when the
// project's files are newer than the last load.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

class CPELKDoc;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// Resolves a marker of an information text: the observed-data file of the
// transition from lower polyad `lower` (PL=), or the polyad's observed
// levels file (lower -1, PU=). False when the user refused the path.
using SourcePathFinder = std::function<bool(int lower, std::string& path)>;

// The information text with its markers replaced by the source paths, for
// the display. Stops at a marker whose number cannot be read, or after a
// refused path (`complete` false), with the text reached so far.
std::string InsertSourcePaths(const std::string& text, const SourcePathFinder& find, bool& complete);

// The information text as file lines: each entry without its leading line
// break, its marker replaced by the source path, then ">\n". Stops at a
// marker whose number cannot be read or after a refused path.
std::string InformationFileLines(const std::string& text, const SourcePathFinder& find, bool& complete);

class CLevelInfoDialog : public QDialog {
  Q_OBJECT

 public:
  CLevelInfoDialog(QWidget* parent, CPELKDoc& document);

  // "OK(View)": shows the chosen level, or writes the file of all levels.
  void OnOK();
  void OnPolyadChange();
  void OnBlockChange();
  void OnOutputFile();

  int m_nJIndex = 0;
  int m_nSymmetryIndex = 0;
  int m_nNumberIndex = 0;
  int m_nPolyadIndex = 0;
  double m_dSigmaThreshold = 0.0;
  std::string m_strOutputPath;

 private:
  void FillJList();
  void FillNumberList();
  bool EnsureObservedData(const std::string& projectPath);
  SourcePathFinder Finder(const std::string& projectPath) const;

  CPELKDoc& m_document;
  QComboBox* polyad_;
  QComboBox* j_;
  QComboBox* symmetry_;
  QComboBox* number_;
  QLineEdit* threshold_;
  QPushButton* outputButton_;
  QLabel* outputFile_;
  QPushButton* ok_;
  QPlainTextEdit* result_;
};
