/*
 * Runs the Level Info dialog, where the user picks a polyad, a J, a rovibrational symmetry and a
 * level number. OK either shows one level's observed summary with its source files, or, on the
 * last J entry "All J", writes every listed level of the polyad whose sigma exceeds the threshold
 * to an output file. Observed data are loaded into g_ObservedData on demand and reused while they
 * are no older than the document's latest calculation. The "PL=" and "PU=" markers in a level's
 * text are replaced by paths from the finder that Finder builds.
 */
#include "ui/level_info_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>

#include "arith/group_table.h"
#include "levels/observed_data.h"
#include "levels/passed_over_lines.h"
#include "platform/archive.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "project/calculation_road.h"
#include "project/census_names.h"
#include "project/level_matching.h"
#include "project/passed_over_listing.h"
#include "project/pelk_doc.h"
#include "project/project_status.h"
#include "ui/data_exchange.h"
#include "ui/dialog_setup.h"
#include "ui/file_dialogs.h"
#include "ui/help.h"
#include "ui/named_controls.h"
#include "ui/wait_cursor.h"

namespace {

// The next marker at or after `from`: the first "PL=", else the first "PU=".
size_t FindMarker(const std::string& text, size_t from, bool& lowerMarker) {
  // Any "PL=" is taken before an earlier "PU=", so markers are not handled in text order.
  size_t at = text.find("PL=", from);
  lowerMarker = at != std::string::npos;
  if (!lowerMarker) at = text.find("PU=", from);
  return at;
}

// Reads the integer that follows the three marker characters; for example, "PL=7" gives 7.
bool ReadLowerPolyad(const std::string& text, size_t marker, int& lower) {
  return std::sscanf(text.c_str() + marker + 3, "%d", &lower) == 1;
}

// Symmetry numbers start at 1, as in the constructor's loop. Returns "?" without a group or
// without such an irrep, and strips trailing spaces from the name.
std::string IrrepName(int index) {
  if (g_pCurrentGroup == nullptr || !g_pCurrentGroup->HasIrrep(index)) return "?";
  std::string name = g_pCurrentGroup->Irrep(index).Name;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

}  // namespace

// Replaces each marker in place. A "PL=" marker is looked up with its lower polyad and removed
// together with the two characters after it; a "PU=" marker is looked up with -1. For example, "ab
// PL=3 cd" with path "/p" becomes "ab /pcd". An unreadable number or a failing finder clears
// complete and returns the text with its remaining markers unchanged.
std::string InsertSourcePaths(const std::string& text, const SourcePathFinder& find, bool& complete) {
  std::string result = text;
  size_t from = 0;
  complete = true;
  for (;;) {
    bool lowerMarker = false;
    const size_t marker = FindMarker(result, from, lowerMarker);
    if (marker == std::string::npos) return result;
    int lower = -1;
    if (lowerMarker && !ReadLowerPolyad(result, marker, lower)) {
      complete = false;
      return result;
    }
    std::string path;
    if (!find(lowerMarker ? lower : -1, path)) {
      complete = false;
      return result;
    }
    const size_t skip = lowerMarker ? 5 : 3;
    result = result.substr(0, marker) + path + (marker + skip <= result.size() ? result.substr(marker + skip) : "");
    from = marker + path.size();  // a path that holds a marker text is not read again
  }
}

// Builds one line per marker: the text from its third character up to the marker, then the path
// and ">". The text is then cut after its first ">" and searched again from its start. For
// example, "  see PU=>" with path "/f" gives "see /f>\n".
std::string InformationFileLines(const std::string& text, const SourcePathFinder& find, bool& complete) {
  std::string rest = text;
  std::string lines;
  complete = true;
  for (;;) {
    bool lowerMarker = false;
    const size_t marker = FindMarker(rest, 0, lowerMarker);
    if (marker == std::string::npos) return lines;
    int lower = -1;
    if (lowerMarker && !ReadLowerPolyad(rest, marker, lower)) {
      complete = false;
      return lines;
    }
    std::string path;
    if (!find(lowerMarker ? lower : -1, path)) {
      complete = false;
      return lines;
    }
    lines += (marker > 2 ? rest.substr(2, marker - 2) : std::string()) + path + ">\n";
    const size_t close = rest.find('>');
    rest = close == std::string::npos ? std::string() : rest.substr(close + 1);
  }
}

// Starts at the last polyad with its m_nJMax as the J index. FillJList must run before j_ is set,
// because it rebuilds j_. OnBlockChange then fills the level numbers of the chosen block.
CLevelInfoDialog::CLevelInfoDialog(QWidget* parent, CPELKDoc& document) : QDialog(parent), m_document(document) {
  setWindowTitle("Level Info");
  if (!document.m_polyads.empty()) {
    m_nPolyadIndex = static_cast<int>(document.m_polyads.size()) - 1;
    m_nJIndex = document.m_polyads.back()->m_nJMax;
  }
  polyad_ = NamedComboBox(this, "polyad");
  j_ = NamedComboBox(this, "j");
  symmetry_ = NamedComboBox(this, "symmetry");
  number_ = NamedComboBox(this, "number");
  for (const auto& polyad : document.m_polyads) polyad_->addItem(QString::fromStdString(PolyadListEntry(*polyad)));
  const int irreps = g_pCurrentGroup != nullptr ? g_pCurrentGroup->NumberRepr : 0;
  for (int c = 1; c <= irreps; ++c) symmetry_->addItem(QString::fromStdString(IrrepName(c)));
  threshold_ = new QLineEdit(this);
  threshold_->setObjectName("threshold");
  PutDouble(threshold_, m_dSigmaThreshold);
  outputButton_ = new QPushButton("Output File Name", this);
  outputButton_->setObjectName("outputFile");
  outputButton_->setAutoDefault(false);
  result_ = new QPlainTextEdit(this);
  result_->setObjectName("result");
  result_->setReadOnly(true);
  result_->setLineWrapMode(QPlainTextEdit::WidgetWidth);

  auto* form = new QFormLayout;
  form->addRow("Polyad", polyad_);
  form->addRow("J", j_);
  form->addRow("RoVib Symmetry", symmetry_);
  form->addRow("Number in block", number_);
  auto* file = new QGroupBox("Print all levels for polyad in file", this);
  auto* fileForm = new QFormLayout(file);
  fileForm->addRow("Print only levels with Sigma >", threshold_);
  fileForm->addRow("in file:", outputButton_);
  outputFile_ = NewChosenFileLabel(this, "outputFileName");
  fileForm->addRow(outputFile_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  ok_->setText("OK(View)");
  connect(buttons, &QDialogButtonBox::accepted, this, &CLevelInfoDialog::OnOK);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(outputButton_, &QPushButton::clicked, this, &CLevelInfoDialog::OnOutputFile);
  auto* left = new QVBoxLayout;
  left->addLayout(form);
  left->addWidget(file);
  left->addStretch();
  auto* top = new QHBoxLayout;
  top->addLayout(left);
  top->addWidget(result_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(buttons);
  resize(760, 360);
  FinishDialog(this, kHelpLevelInfo);

  polyad_->setCurrentIndex(m_nPolyadIndex);
  FillJList();
  j_->setCurrentIndex(m_nJIndex);
  symmetry_->setCurrentIndex(m_nSymmetryIndex);
  OnBlockChange();
  connect(polyad_, &QComboBox::activated, this, [this] { OnPolyadChange(); });
  connect(j_, &QComboBox::activated, this, [this] { OnBlockChange(); });
  connect(symmetry_, &QComboBox::activated, this, [this] { OnBlockChange(); });
  // An answer is that of the level it was given for: another choice clears
  // it.
  for (QComboBox* list : {polyad_, j_, symmetry_, number_})
    connect(list, &QComboBox::activated, result_, &QPlainTextEdit::clear);
}

// Lists J from 0 to the polyad's listed J max, then "All J", whose index is always count() - 1;
// OnBlockChange and OnPolyadChange rely on that.
void CLevelInfoDialog::FillJList() {
  j_->clear();
  if (m_nPolyadIndex < 0 || m_nPolyadIndex >= static_cast<int>(m_document.m_polyads.size())) return;
  const int jMax = ListedJMax(*m_document.m_polyads[static_cast<size_t>(m_nPolyadIndex)]);
  for (int J = 0; J <= jMax; ++J) j_->addItem(QString::number(J));
  j_->addItem("All J(Print in file)");
}

// List index 0 of symmetry_ is irrep 1, hence the + 1. A failing or missing block leaves the list
// empty.
void CLevelInfoDialog::FillNumberList() {
  number_->clear();
  if (m_nPolyadIndex < 0 || m_nPolyadIndex >= static_cast<int>(m_document.m_polyads.size())) return;
  CPolyad& polyad = *m_document.m_polyads[static_cast<size_t>(m_nPolyadIndex)];
  const std::string projectPath = m_document.m_bOpened ? m_document.m_strProjectPath : std::string();
  int levels = 0;
  // A block the file lacks (a J above the one it was calculated to) has no
  // levels to choose, as an empty one.
  bool missing = false;
  if (!polyad.FindEigenVectorBlock(projectPath, m_nJIndex, m_nSymmetryIndex + 1, levels, nullptr, &missing))
    levels = 0;
  for (int n = 1; n <= levels; ++n) number_->addItem(QString::number(n));
}

// Keeps the J index across polyads. For example, an old index of 10 on a new list of J 0 to 5 plus
// All (allEntry 6) becomes 5, while an old index equal to 6 selects "All J".
void CLevelInfoDialog::OnPolyadChange() {
  const int kept = j_->currentIndex();
  m_nPolyadIndex = polyad_->currentIndex();
  FillJList();
  const int allEntry = j_->count() - 1;
  j_->setCurrentIndex(kept > allEntry ? std::max(allEntry - 1, 0) : kept);
  OnBlockChange();
}

// Stores all four list indices, then switches modes. "All J" enables only the threshold, the
// output file and OK. A single J refills the numbers, keeps the chosen one within the block, and
// disables OK when the block has no levels.
void CLevelInfoDialog::OnBlockChange() {
  m_nPolyadIndex = polyad_->currentIndex();
  m_nJIndex = j_->currentIndex();
  m_nSymmetryIndex = std::max(symmetry_->currentIndex(), 0);
  m_nNumberIndex = number_->currentIndex();
  const bool allJ = m_nJIndex >= 0 && m_nJIndex == j_->count() - 1;
  if (allJ) {
    symmetry_->setEnabled(false);
    number_->setEnabled(false);
    threshold_->setEnabled(true);
    outputButton_->setEnabled(true);
    ok_->setEnabled(true);
    return;
  }
  const int kept = m_nNumberIndex;
  FillNumberList();
  symmetry_->setEnabled(true);
  const bool hasLevels = number_->count() > 0;
  // A new block starts at its first level; a number beyond it takes the last.
  if (hasLevels) number_->setCurrentIndex(kept < 0 ? 0 : std::min(kept, number_->count() - 1));
  m_nNumberIndex = number_->currentIndex();
  number_->setEnabled(hasLevels);
  ok_->setEnabled(hasLevels);
  threshold_->setEnabled(false);
  outputButton_->setEnabled(false);
}

void CLevelInfoDialog::OnOutputFile() {
  FileRequest request;
  request.save = true;
  request.filter = "Output Files (*.out)||";
  request.defaultExtension = "out";
  request.initialPath = m_strOutputPath;
  bool refused = false;
  const std::string path = ChooseFile(this, request, &refused);
  if (refused) m_strOutputPath.clear();  // OK asks for a file
  // An empty result keeps the earlier path.
  if (!path.empty()) m_strOutputPath = path;
  ShowChosenFile(outputFile_, m_strOutputPath);
}

// Reuses g_ObservedData when it is loaded, no older than the latest calculation and owned by this
// document. Otherwise it reloads for this document. The load time recorded is that calculation
// time, so the next check compares the same kind of value.
bool CLevelInfoDialog::EnsureObservedData(const std::string& projectPath) {
  std::int64_t latest = 0;
  m_document.LatestCalculationTime(0, latest);
  if (g_ObservedData.m_bLoaded && g_ObservedData.m_tLoadTime >= latest && CPELKDoc::ObservedDataOwner() == &m_document)
    return true;
  if (!ReportMissingObservedFiles(m_document, projectPath, "Level Info")) return false;
  WaitCursor wait;
  m_document.ClaimObservedData();
  if (!LoadObservedData(g_ObservedData, m_document.m_nJMinFunction, m_document.m_polyads, m_document.m_transitions,
                        m_document.m_nPrincipalComponents, projectPath))
    return false;
  g_ObservedData.m_bLoaded = 1;
  g_ObservedData.m_tLoadTime = latest;
  return true;
}

// The finder reads m_nPolyadIndex when it is called. For a lower polyad it takes the observed file
// of the last matching transition that uses one; for -1 it takes the polyad's levels file. It
// always returns true, even when no file matched.
SourcePathFinder CLevelInfoDialog::Finder(const std::string& projectPath) const {
  return [this, projectPath](int lower, std::string& path) {
    path.clear();
    std::string file;
    if (lower >= 0) {
      for (const auto& t : m_document.m_transitions)
        if (t->m_nLower == lower && t->m_nUpper == m_nPolyadIndex && t->UsesObservedFile()) file = t->m_strExpFile;
    } else {
      const CPolyad& polyad = *m_document.m_polyads[static_cast<size_t>(m_nPolyadIndex)];
      if (polyad.UsesObservedFile()) file = polyad.m_strObsLevelsFile;
    }
    path = ObservedFilePath(projectPath, file);
    return true;
  };
}

namespace {

// The observed energy, spread and count of a level in `format`, or "not
// observed" for a level that no observation reached.
std::string ObservedSummary(const LEVEL& level, const char* format) {
  // A negative mean observed energy marks a level that no observation reached.
  if (level.m_dMeanObsEnergy < 0) return "not observed";
  return FormatString(format, level.m_dMeanObsEnergy, level.m_dSigma, level.m_nObsCount);
}

const LEVEL* FindListedLevel(const LevelList& levels, const LevelLabel& label) {
  for (const auto& level : levels)
    if (level->m_label == label) return level.get();
  return nullptr;
}

// Why "All J" stopped at J `J`, whose block of symmetry `symmetry` the
// polyad's eigenvector file lacks, and what `written` (empty: nothing) holds.
std::string LackingBlockText(const CPolyad& polyad, int J, const std::string& symmetry, const std::string& written) {
  std::string text = FormatString(
      "Level Info stopped at J %d: the eigenvector file '%s' of polyad %d holds no block of J %d (symmetry %s), as "
      "when it was calculated to a smaller J max than the polyad's %d.",
      J, polyad.m_egnReader.m_strFileName.c_str(), polyad.m_nNumber, J, symmetry.c_str(), polyad.m_nJMax);
  text += written.empty() ? std::string(" Nothing was written.")
                          : FormatString(" '%s' lists the levels of J 0 to %d.", written.c_str(), J - 1);
  return text + " Calculus > Build calculates the polyad to its J max.";
}

}  // namespace

void CLevelInfoDialog::OnOK() {
  double threshold = 0.0;
  // A threshold that does not parse stops OK before anything changes.
  if (!TakeDouble(threshold_, threshold)) return;
  m_dSigmaThreshold = threshold;
  OnBlockChange();
  // The project of this dialog's document, not that of another window.
  const std::string projectPath = m_document.m_bOpened ? m_document.m_strProjectPath : std::string();
  if (projectPath.empty() || m_nPolyadIndex < 0 || m_nPolyadIndex >= static_cast<int>(m_document.m_polyads.size()))
    return;
  {
    // The observed lines and levels passed over, named once the load ends,
    // and what the load made of each file's lines.
    const ObservationCensusNotices census(PolyadNamesOf(m_document), TransitionPairsOf(m_document));
    const PassedOverNotices notices(PassedOverListing(m_document, projectPath));
    if (!EnsureObservedData(projectPath)) return;
  }
  CPolyad& polyad = *m_document.m_polyads[static_cast<size_t>(m_nPolyadIndex)];
  const SourcePathFinder find = Finder(projectPath);

  // A J index within the listed J max shows one level; the next index is "All J", which writes the
  // file below.
  if (m_nJIndex <= ListedJMax(polyad)) {
    const LevelLabel label = LevelLabel::Make(m_nPolyadIndex, m_nJIndex, m_nSymmetryIndex + 1, m_nNumberIndex + 1);
    const LEVEL* level = FindListedLevel(g_ObservedData.m_levelList, label);
    if (level == nullptr) {
      result_->setPlainText("Level not found");
      return;
    }
    bool complete = true;
    // Markers that cannot be resolved stay in the text, and complete is not checked here. Carriage
    // returns are removed for display.
    const std::string text = ObservedSummary(*level, "AverageObservedEnergy=%lf Sigma=%lf #=%d") +
                             InsertSourcePaths(level->m_strText, find, complete);
    result_->setPlainText(QString::fromStdString(text).remove('\r'));
    return;
  }

  if (m_strOutputPath.empty()) OnOutputFile();
  if (m_strOutputPath.empty()) return;
  // On a refused path only the label is refreshed, and nothing is written.
  if (!OutputPathAllowed(this, m_strOutputPath)) {
    ShowChosenFile(outputFile_, m_strOutputPath);
    return;
  }
  std::string out;
  const int irreps = g_pCurrentGroup != nullptr ? g_pCurrentGroup->NumberRepr : 0;
  bool complete = true;
  // The first J of a block the eigenvector file lacks (calculated with a
  // smaller J max than the polyad's): the listing stops before it.
  int lacking = -1;
  std::string lackingSymmetry;
  // Lines of a J are added only when that J has no missing block. An unresolved marker clears
  // complete, which ends every loop; the lines gathered so far for that J are still written.
  for (int J = 0; J <= ListedJMax(polyad) && complete && lacking < 0; ++J) {
    std::string levelsOfJ;
    for (int s = 1; s <= irreps && complete; ++s) {
      int levels = 0;
      bool unreadable = false, missing = false;
      // A false return counts as no levels; only the two flags change the flow.
      if (!polyad.FindEigenVectorBlock(projectPath, J, s, levels, &unreadable, &missing)) levels = 0;
      // Its levels would be missing from the file written: nothing is
      // written (the reader has said why).
      if (unreadable) return;
      if (missing) {
        lacking = J;
        lackingSymmetry = IrrepName(s);
        break;
      }
      for (int k = 1; k <= levels && complete; ++k) {
        const LEVEL* level = FindListedLevel(g_ObservedData.m_levelList, LevelLabel::Make(m_nPolyadIndex, J, s, k));
        // The list holds every calculated level; one that no observation
        // reached is not found among the observed ones.
        if (level == nullptr || level->m_dMeanObsEnergy < 0) {
          levelsOfJ += "Level not found\n";
        } else if (level->m_dSigma > m_dSigmaThreshold) {
          levelsOfJ += FormatString("%2d %2d %3s %3d", m_nPolyadIndex, J, IrrepName(s).c_str(), k);
          levelsOfJ += " " + ObservedSummary(*level, "AverageObservedEnergy=%13.6lf Sigma=%25.20lf #=%5d") + "\n";
          levelsOfJ += InformationFileLines(level->m_strText, find, complete);
        }
      }
    }
    if (lacking < 0) out += levelsOfJ;
  }
  // A missing block at J 0 leaves nothing to write. A later missing block first writes J 0 to J -
  // 1, then explains where the listing stopped.
  if (lacking == 0) {
    ShowText(LackingBlockText(polyad, lacking, lackingSymmetry, std::string()), MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  if (!WriteFileAtomically(m_strOutputPath, out)) {
    ShowMessage(nullptr, MB_OK | MB_ICONHAND, IDS_CANT_OPEN_FILE, m_strOutputPath.c_str());
    return;
  }
  if (lacking > 0) {
    ShowText(LackingBlockText(polyad, lacking, lackingSymmetry, m_strOutputPath), MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  ShowMessage(nullptr, MB_OK | MB_ICONINFORMATION, IDS_END_OF_CALCULATION);
}
