// The command handlers of the project view: the Model commands, the
// Calculus commands and View > Font. The commands whose backends have not
// landed are listed in command_availability.cpp.
#include <QFontDialog>
#include <cmath>
#include <cstring>

#include "calc/matr_elm_builder.h"
#include "operators/set_up_vibrational_pattern.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/project_lock.h"
#include "project/calculation_road.h"
#include "project/partition_function_command.h"
#include "project/pelk_doc.h"
#include "project/project_folder_locks.h"
#include "ui/background_calculation.h"
#include "ui/comb_diff_dialog.h"
#include "ui/command_ids.h"
#include "ui/comments_dialog.h"
#include "ui/file_dialogs.h"
#include "ui/intensity_fit_dialog.h"
#include "ui/interrupt_dialog.h"
#include "ui/level_info_dialog.h"
#include "ui/model_dialog.h"
#include "ui/model_edits.h"
#include "ui/new_polyad_dialog.h"
#include "ui/new_transition_dialog.h"
#include "ui/options_dialog.h"
#include "ui/pelk_app.h"
#include "ui/pelk_view.h"
#include "ui/pick_dialogs.h"
#include "ui/posit_fit_dialog.h"
#include "ui/wait_cursor.h"

// Sends a command id to its handler and returns false only for an id it does not know. It does not
// consult ViewCommandEnabled, so a disabled id that is listed still runs its handler.
bool CPELKView::RunCommand(int commandId) {
  switch (commandId) {
    case ID_MODEL_NEW_PATTERN:
      OnModelNewVibrationalPattern();
      return true;
    case ID_MODEL_OPEN_PATTERN:
      OnModelOpenVibrationalPattern();
      return true;
    case ID_MODEL_PATTERN_PROPERTIES:
      OnModelVibrationalPatternProperties();
      return true;
    case ID_MODEL_ADD_POLYAD:
      OnModelAddPolyad();
      return true;
    case ID_MODEL_POLYAD_PROPERTIES:
      OnModelPolyadProperties();
      return true;
    case ID_MODEL_DELETE_POLYAD:
      OnModelDeletePolyad();
      return true;
    case ID_MODEL_ADD_TRANSITION:
      OnModelAddTransition();
      return true;
    case ID_MODEL_TRANSITION_PROPERTIES:
      OnModelTransitionProperties();
      return true;
    case ID_MODEL_DELETE_TRANSITION:
      OnModelDeleteTransition();
      return true;
    case ID_MODEL_COMMENTS:
      OnModelComments();
      return true;
    case ID_CALCULUS_PARAMETERS:
      OnCalculusParameters();
      return true;
    case ID_CALCULUS_BUILD:
      OnCalculusBuild();
      return true;
    case ID_CALCULUS_REBUILD:
      OnCalculusRebuild();
      return true;
    case ID_CALCULUS_EIGENVECTORS:
      OnCalculusEigenVectors();
      return true;
    case ID_CALCULUS_PREDICTIONS:
      OnCalculusPredictions();
      return true;
    case ID_CALCULUS_PARTITION_FUNCTION:
      OnCalculusPartitionFunction();
      return true;
    case ID_CALCULUS_OPTIONS:
      OnCalculusOptions();
      return true;
    case ID_CALCULUS_VERIFY_STATUS:
      OnCalculusVerifyStatus();
      return true;
    case ID_CALCULUS_LEVEL_INFO:
      OnCalculusLevelInfo();
      return true;
    case ID_FIT_POSITIONS:
      OnFitPositions();
      return true;
    case ID_FIT_INTENSITIES:
      OnFitIntensities();
      return true;
    case ID_CALCULUS_COMBINATIONAL_DIFFERENCES:
      OnCalculusCombinationalDifferences();
      return true;
    case ID_FIT_STATISTICS:
      OnFitStatistics();
      return true;
    case ID_VIEW_FONT:
      OnViewFont();
      return true;
    default:
      return false;
  }
}

void CPELKView::OnModelNewVibrationalPattern() {
  CModel dialog(this, document_.m_groupTable, document_.m_pattern, document_.m_nNuclearWeights);
  // The document is marked modified only on Accepted, but the view is repainted either way.
  if (dialog.exec() == QDialog::Accepted) document_.SetModifiedFlag();
  viewport()->update();
}

void CPELKView::OnModelVibrationalPatternProperties() {
  CModel dialog(this, document_.m_groupTable, document_.m_pattern, document_.m_nNuclearWeights, true);
  // The dialog's result is ignored and the document is never marked modified here.
  dialog.exec();
}

void CPELKView::OnModelOpenVibrationalPattern() {
  FileRequest request;
  request.filter = "Model Files (*.mod)|*.mod||";
  request.defaultExtension = "mod";
  // The chooser starts from a path stored among the application's model settings.
  request.initialPath = CPELKApp::GetModelSetting(5);
  request.mustExist = true;
  const std::string path = ChooseFile(this, request);
  if (path.empty()) return;
  ModelFileLine f;
  // A file ReadPatternFile rejects leaves the pattern untouched and the stored path unchanged.
  if (!ReadPatternFile(path, f)) return;
  if (SetUpVibrationalPattern(document_.m_groupTable, document_.m_pattern, document_.m_nNuclearWeights, f.minWavenumber,
                              f.maxWavenumber, f.separation, f.group, f.wavenumbers, f.irreps, f.weights)) {
    document_.SetModifiedFlag();  // the project has a new pattern to save
    CheckRotationalMatrixElements(document_.m_groupTable);
  } else {
    // The pattern then counts as undefined, which is what re-enables New and Open Pattern under
    // PatternUndefined.
    document_.m_pattern.m_bDefined = 0;
  }
  // The path is remembered whether or not the pattern was set up.
  AppProfile().WriteString("Model", "Model File", path);
  viewport()->update();
}

void CPELKView::OnModelAddPolyad() {
  CNewPolyad dialog(document_, static_cast<int>(document_.m_polyads.size()), this);
  // The polyad dialog is built before this check. Without a pattern, the New Pattern dialog opens
  // first, and a cancelled or failed pattern ends the command before the polyad dialog shows.
  if (document_.m_pattern.m_bDefined != 1) {
    OnModelNewVibrationalPattern();
    if (document_.m_pattern.m_bDefined != 1) return;
  }
  if (dialog.exec() != QDialog::Accepted) return;
  AddPolyadFromFields(document_, dialog.m_fields);
  // The polyad list has grown, so the scroll layout is recomputed.
  ResetScrollLayout();
}

void CPELKView::OnModelPolyadProperties() {
  CDeletePolyad dialog(document_.m_polyads, false, true, this);
  // A negative or out-of-range selection returns before the polyad list is indexed.
  if (dialog.exec() != QDialog::Accepted || dialog.m_nSelected < 0 ||
      dialog.m_nSelected >= static_cast<int>(document_.m_polyads.size()))
    return;
  UpdatePolyad(*document_.m_polyads[static_cast<size_t>(dialog.m_nSelected)]);
}

void CPELKView::UpdatePolyad(CPolyad& polyad) {
  CNewPolyad dialog(document_, polyad, this);
  if (dialog.exec() != QDialog::Accepted) return;
  UpdatePolyadFromFields(document_, polyad, dialog.m_fields);
}

void CPELKView::OnModelDeletePolyad() {
  CDeletePolyad dialog(document_.m_polyads, true, false, this);
  if (dialog.exec() != QDialog::Accepted || dialog.m_nSelected < 0) return;
  // Only a negative selection is rejected here; the index goes to DeletePolyadAt, and the layout
  // is reset only when it reports a deletion.
  if (DeletePolyadAt(document_, dialog.m_nSelected)) ResetScrollLayout();
}

void CPELKView::OnModelAddTransition() {
  if (document_.m_polyads.empty()) {
    // With no polyads the message has no parent window and no transition dialog opens.
    ShowMessage(nullptr, MB_OK, IDS_TWO_POLYADS_FIRST);
    return;
  }
  CNewTransition dialog(document_, this);
  if (dialog.exec() != QDialog::Accepted) return;
  AddTransitionFromFields(document_, dialog.m_fields);
}

void CPELKView::OnModelTransitionProperties() {
  CDeleteTransition dialog(document_.m_transitions, false, this);
  // The dialog is read with the same bounds check as for polyads before a transition is indexed.
  if (dialog.exec() != QDialog::Accepted || dialog.m_nSelected < 0 ||
      dialog.m_nSelected >= static_cast<int>(document_.m_transitions.size()))
    return;
  UpdateTransition(*document_.m_transitions[static_cast<size_t>(dialog.m_nSelected)]);
}

void CPELKView::UpdateTransition(CTransition& transition) {
  CNewTransition dialog(document_, transition, this);
  if (dialog.exec() != QDialog::Accepted) return;
  UpdateTransitionFromFields(document_, transition, dialog.m_fields);
}

void CPELKView::OnModelDeleteTransition() {
  CDeleteTransition dialog(document_.m_transitions, true, this);
  if (dialog.exec() != QDialog::Accepted || dialog.m_nSelected < 0) return;
  DeleteTransitionAt(document_, dialog.m_nSelected);
}

void CPELKView::OnModelComments() {
  // The text is compared before and after the dialog, so the document is marked modified only if
  // the comments actually changed, whatever button closed the dialog.
  const std::string before = document_.m_strComments;
  CComments dialog(document_.m_strComments, this);
  dialog.exec();
  if (document_.m_strComments != before) {
    document_.SetModifiedFlag();
    viewport()->update();
  }
}

namespace {

// These names appear in the lock messages; the final return covers values outside the enumeration.
const char* CalculusCommandName(CalculusCommand command) {
  switch (command) {
    case CalculusCommand::kParameters:
      return "Calculus > Parameters";
    case CalculusCommand::kBuild:
      return "Calculus > Build";
    case CalculusCommand::kRebuild:
      return "Calculus > Rebuild";
    case CalculusCommand::kEigenVectors:
      return "Calculus > EigenVectors";
    case CalculusCommand::kPredictions:
      return "Calculus > Predictions";
  }
  return "Calculus";
}

// A Calculus command: its steps run on a worker thread under the progress
// window, which closes before the final message. The lock of the project's
// folder is held from the start (for a project saved only by the command's
// first step, from then on), those of the other folders its polyads and
// transitions write in from the steps on.
void RunCalculus(CPELKView& view, CalculusCommand command) {
  CPELKDoc& doc = view.GetDocument();
  // Evaluated at each call, so a project opened by an earlier step yields its path from then on.
  const auto projectPath = [&doc] { return doc.m_bOpened ? doc.m_strProjectPath : std::string(); };
  ProjectLock lock;
  // Each of the three checks returns before any worker starts; one ProjectLock object is passed to
  // both locking calls.
  if (!LockProjectOrSay(lock, projectPath(), CalculusCommandName(command))) return;
  if (!PrepareCalculusCommand(doc, command)) return;
  if (!LockProjectFoldersOrSay(lock, doc, CalculusCommandName(command))) return;
  int result = 0;
  bool interrupted = false, endedWhileAsked = false;
  {
    CInterrupt window(view.window());
    // The lambda captures `doc`, `command` and `window` by reference; the steps' int result comes
    // back through RunOffUserInterfaceThread.
    result = RunOffUserInterfaceThread(window, [&] { return RunCalculusSteps(doc, command, &window); });
    interrupted = window.Interrupted();
    endedWhileAsked = window.EndedWhileAsked();
  }
  FinishCalculusCommand(doc, command, result, interrupted, endedWhileAsked);
  view.viewport()->update();
}

}  // namespace

void CPELKView::OnCalculusParameters() { RunCalculus(*this, CalculusCommand::kParameters); }
void CPELKView::OnCalculusBuild() { RunCalculus(*this, CalculusCommand::kBuild); }
void CPELKView::OnCalculusRebuild() { RunCalculus(*this, CalculusCommand::kRebuild); }
void CPELKView::OnCalculusEigenVectors() { RunCalculus(*this, CalculusCommand::kEigenVectors); }
void CPELKView::OnCalculusPredictions() { RunCalculus(*this, CalculusCommand::kPredictions); }

void CPELKView::OnCalculusPartitionFunction() {
  double sum = 0.0;
  {
    // The wait cursor lives in its own block, so it is restored before the message box and also on
    // the silent early return.
    WaitCursor wait;
    if (!ProjectPartitionFunction(document_, sum)) return;
  }
  ShowText(FormatString("Contribution of currently calculated levels to the partition function: %lf", sum),
           MB_OK | MB_ICONINFORMATION);
}

void CPELKView::OnCalculusOptions() {
  COptions dialog(OptionsOf(document_), this);
  if (dialog.exec() != QDialog::Accepted) return;
  // Options change only when the dialog is accepted.
  ApplyOptions(document_, dialog.m_values);
}

void CPELKView::OnCalculusVerifyStatus() {
  // The check reads no file of a damaged project: it says why.
  if (document_.SaidDamaged("Calculus > Verify Status has stopped: no file was compared.")) return;
  // The view repaints only when VerifyProjectStatus reports true.
  if (document_.VerifyProjectStatus(nullptr)) viewport()->update();
}

// These commands read what was calculated for the items; one the commands
// must not compute with stops them before they ask anything.
void CPELKView::OnCalculusLevelInfo() {
  if (document_.SaidUncomputable("Calculus > Level Info has stopped.")) return;
  // The dialog is a temporary that is constructed and run in one statement.
  CLevelInfoDialog(this, document_).exec();
}

void CPELKView::OnFitPositions() {
  if (document_.SaidUncomputable("Fit > Positions has stopped without saving the project.")) return;
  PositFitDialog(document_, this).exec();
  // The view repaints after the fit dialog closes, whatever its result.
  viewport()->update();
}

void CPELKView::OnFitIntensities() {
  if (document_.SaidUncomputable("Fit > Intensities has stopped without saving the project.")) return;
  IntensityFitDialog(document_, this).exec();
  viewport()->update();
}

void CPELKView::OnCalculusCombinationalDifferences() {
  if (document_.SaidUncomputable("Calculus > Combinational Differences has stopped: no file was written.")) return;
  // The project of this window's document.
  CombDiffDialog(document_, document_.m_bOpened ? document_.m_strProjectPath : std::string(), this).exec();
}

void CPELKView::OnViewFont() {
  // Starts from the description of the font in use when one was created, else from the stored
  // m_logFont.
  LogFontA description = document_.m_font ? *document_.m_font : document_.m_logFont;
  QFont current = DiagramFont(100);
  // A height of 0 falls back to 12, which gives 12*72/100 = 8.64 pt. A stored -20 gives 14.4 pt.
  current.setPointSizeF(std::abs(description.height != 0 ? description.height : 12) * 72.0 / 100.0);
  bool accepted = false;
  const QFont chosen = QFontDialog::getFont(&accepted, current, this, "Font");
  if (!accepted) return;
  ResetScrollLayout();
  // This is the reverse conversion, stored negative. For example, 12 pt gives 12*100/72 = 16.67,
  // which rounds to 17 and is stored as -17.
  description.height = -static_cast<std::int32_t>(std::lround(chosen.pointSizeF() * 100.0 / 72.0));
  description.width = 0;
  description.weight = chosen.weight();
  description.italic = chosen.italic() ? 1 : 0;
  description.underline = chosen.underline() ? 1 : 0;
  description.strikeOut = chosen.strikeOut() ? 1 : 0;
  // The array is zero-filled, then strncpy copies at most size-1 characters, so the last byte
  // stays '\0' even for a long family name.
  description.faceName.fill('\0');
  const std::string family = chosen.family().toStdString();
  std::strncpy(description.faceName.data(), family.c_str(), description.faceName.size() - 1);
  document_.m_logFont = description;
  document_.m_font = document_.Ui().CreateViewFont(description);
  // If the font cannot be created, the system font is used instead.
  if (!document_.m_font) document_.m_font = document_.Ui().SystemFont();
  document_.SetModifiedFlag();  // the font is saved with the project
  viewport()->update();
}
