// "Setup Vibrational Pattern": the point group, the wavenumber window and
// separation criterion of the polyads, the fundamental wavenumbers and
// irreps of the modes and the nuclear spin statistical weights of a
// project, read from and written to vibrational-pattern files (*.mod).
//
// The file holds one line, "%s %lf %lf %lf %s %s %s": group, minimum,
// maximum, criterion, wavenumbers, irreps, weights, the three lists
// separated by '|' and without blanks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "operators/model_file.h"
#include "ui/dialog_f.h"

struct GROUP_TABLE;
class CVibrationalPattern;
class QComboBox;
class QLineEdit;
class QPushButton;

class CModel : public CDialogF {
  Q_OBJECT

 public:
  // Over the document's point-group table, pattern and nuclear weights.
  // Values from a defined pattern, else from the profile section "Model".
  CModel(QWidget* parent, GROUP_TABLE& table, CVibrationalPattern& pattern, std::vector<std::int32_t>& weights,
         bool readOnly = false);

  int WriteToFile(const std::string& path) override;
  int ReadFromFile(const std::string& path) override;
  int NewFile(std::string& path) override;

  // OK: sets up the pattern from the fields and asks to accept its polyad
  // structure; a refusal leaves the project without a pattern and the
  // dialog open.
  void OnOK();
  // Shows the polyad structure of the fields (read-only: of the document's
  // pattern, which stays as it is).
  void OnViewPolyads();

  // Controls into the fields (with validation) and back.
  bool TakeFields() override;
  void PutFields();

  std::string m_strGroup;
  std::string m_strRepresentations;
  std::string m_strFrequencies;
  double m_dMinWaveNumber = 0.0;
  double m_dMaxWaveNumber = 0.0;
  double m_dSeparation = 0.0;
  std::string m_strNuclearWeights;

 private:
  bool SetUpPattern();

  GROUP_TABLE& m_groupTable;
  CVibrationalPattern& m_pattern;
  std::vector<std::int32_t>& m_nuclearWeights;
  bool m_bReadOnly;

  QComboBox* group_;
  QLineEdit* minimum_;
  QLineEdit* maximum_;
  QLineEdit* separation_;
  QLineEdit* frequencies_;
  QLineEdit* representations_;
  QLineEdit* weights_;
};

// The point groups the dialog offers.
inline constexpr const char* kPatternGroups[] = {"C3v", "Td", "Oh", "D3h", "C2v"};
