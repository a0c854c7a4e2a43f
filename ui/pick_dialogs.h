// The dialogs that pick the polyad or transition a properties or delete
// command works on. Both preselect the last entry.
#pragma once

#include <QDialog>

#include "project/polyad.h"
#include "project/transition.h"

class QComboBox;

// "Delete (Update) Polyad": "%d %s" (number, name) of every polyad. In delete
// mode the list is disabled, so that only the last polyad can be deleted.
class CDeletePolyad : public QDialog {
  Q_OBJECT

 public:
  CDeletePolyad(const PolyadList& polyads, bool deleteMode, bool enableList, QWidget* parent = nullptr);
  // The selected list index after OK, -1 before.
  int m_nSelected = -1;

 private:
  QComboBox* list_;
};

// "Delete (Update) Transition": the TransitionListEntry of every transition
// ("0 1 Ground_Dyad").
class CDeleteTransition : public QDialog {
  Q_OBJECT

 public:
  CDeleteTransition(const TransitionList& transitions, bool deleteMode, QWidget* parent = nullptr);
  int m_nSelected = -1;

 private:
  QComboBox* list_;
};
