// "Add (Update) IR Transition": the lower and upper polyads, name, dipole
// order, intensity units and files of a new or an existing transition.
#pragma once

#include <QDialog>
#include <string>

#include "project/polyad.h"
#include "project/transition.h"
#include "ui/model_edits.h"

class QCheckBox;
class QLabel;
class QComboBox;
class QLineEdit;
class QPushButton;

class CNewTransition : public QDialog {
  Q_OBJECT

 public:
  // New mode: the first pair of polyads (lower first, upper from the lower
  // one up) without a transition is offered, named "<lower>_<upper>";
  // "Think a little!" when every pair has one. OK refuses a pair that
  // cannot be added (saying why) and keeps the dialog open.
  CNewTransition(const PolyadList& polyads, const TransitionList& transitions, QWidget* parent = nullptr);
  // Update mode: an existing transition; its polyads cannot be changed.
  CNewTransition(const PolyadList& polyads, CTransition& transition, QWidget* parent = nullptr);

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

  const PolyadList& m_polyads;
  const TransitionList* m_transitions = nullptr;  // new mode: the pairs already taken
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
