// "Add (Update) Polyad": the name, J max, order of the Hamiltonian
// expansion and files of a new or an existing polyad. OK derives the file
// names from the name (or from a chosen parameter file).
#pragma once

#include <QDialog>
#include <string>

#include "ui/model_edits.h"
#include "ui/parameter_file_names.h"

class CPELKDoc;
class CPolyad;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CNewPolyad : public QDialog {
  Q_OBJECT

 public:
  // New mode: the next polyad of a project with `polyadCount` polyads.
  CNewPolyad(CPELKDoc& document, int polyadCount, QWidget* parent = nullptr);
  // Update mode: an existing polyad.
  CNewPolyad(CPELKDoc& document, CPolyad& polyad, QWidget* parent = nullptr);

  // OK: takes the controls, derives the file names and closes; the dialog
  // stays open after a validation message.
  void OnOK();
  // "Change File Names": chooses the parameter file.
  void OnChangeFileNames();
  // " File (*.elv)": chooses the observed energy-levels file.
  void OnObservedFile();
  // "View": the polyad structure of the project's pattern, this polyad marked.
  void OnView();

  PolyadFields m_fields;
  bool m_bNew = true;
  bool m_bFileChosen = false;

 private:
  void Build();
  void UpdateObservedButton();
  // The parameter and observed files the polyad will use.
  void ShowFiles();
  // Its parameter file: the one chosen, else the one named after it
  // (ProposedFileBase: never a working file of the fits).
  std::string ParameterFile() const;
  std::string ProposedBase() const;

  CPELKDoc& m_document;
  CPolyad* m_pPolyad = nullptr;
  QLineEdit* name_;
  QLineEdit* jMax_;
  QCheckBox* addLower_;
  QLineEdit* order_;
  QCheckBox* useObserved_;
  QPushButton* observedButton_;
  QLabel* observedFile_;
  QLabel* parFile_;
};

// The file names of a polyad from its dialog: the base is the chosen
// parameter file without ".par" (any case), or the whole chosen path, or the
// name; the parameter file is the chosen path or base + ".par", the others
// base + ".fun", ".mte", ".egn", ".elv".
void DerivePolyadFileNames(PolyadFields& fields, bool fileChosen);
