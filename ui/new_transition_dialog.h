// "Add (Update) IR Transition": the lower and upper polyads, name, dipole
// order, intensity units and files of a new or an existing transition.
#pragma once

#include <QDialog>
#include <string>

#include "project/polyad.h"
#include "project/transition.h"
#include "ui/model_edits.h"

class CPELKDoc;
class QCheckBox;
class QLabel;
class QComboBox;
class QLineEdit;
class QPushButton;

class CNewTransition : public QDialog {
  Q_OBJECT

 public:
  // New mode: the first pair of the document's polyads (lower first, upper
  // from the lower one up) without a transition is offered, named
  // "<lower>_<upper>"; "Think a little!" when every pair has one. OK
  // refuses a pair that cannot be added (saying why) and keeps the dialog
  // open.
  explicit CNewTransition(const CPELKDoc& document, QWidget* parent = nullptr);
  // Update mode: an existing transition of the document; its polyads
  // cannot be changed.
  CNewTransition(const CPELKDoc& document, CTransition& transition, QWidget* parent = nullptr);

  // Both modes: OK refuses an empty name and files that another polyad or
  // transition writes (ItemRefusal), saying why; the dialog stays open.
  void OnOK();
  void OnChangeFileNames();
  void OnObservedFile();

  TransitionFields m_fields;
  bool m_bNew = true;
  bool m_bFileChosen = false;

 private:
  void Build();
  void OnPolyadSelection();
  // The parameter and observed files the transition will use.
  void ShowFiles();
  // Its parameter file: the one chosen, else the one named after it
  // (ProposedFileBase: never a working file of the fits).
  std::string ParameterFile() const;
  std::string ProposedBase() const;

  const CPELKDoc& m_document;
  const PolyadList& m_polyads;
  CTransition* m_pTransition = nullptr;  // update mode: the transition edited
  QLineEdit* name_;
  QLineEdit* order_;
  QComboBox* units_;
  QCheckBox* useObserved_;
  QComboBox* lower_;
  QComboBox* upper_;
  QCheckBox* divideBy2_;
  QPushButton* observedButton_;
  QLabel* expFile_;
  QLabel* parFile_;
};

// The file names of a transition: base as for a polyad; ".mte", ".tir",
// ".prd" beside the parameter file.
void DeriveTransitionFileNames(TransitionFields& fields, bool fileChosen);
