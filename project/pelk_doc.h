// The project document: the vibrational pattern and point-group table of a
// molecule, the polyads and transitions of its model, the calculation
// options, the last settings of the two fits, the comments and the drawing
// settings of the model view. It is a plain model class: its views, dialogs
// and clipboard are reached through DocumentUi.
//
// Several documents can be open at once. Each command works in the
// directory of its own document's project file; the document that is
// activated (MakeCurrent) lends its point-group table and pen width to the
// process-wide drawing and numerical code; closing a document clears the
// process-wide observed data only when this document loaded it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arith/group_table.h"
#include "operators/operator_set.h"
#include "operators/vibrational_pattern.h"
#include "platform/project_open_mark.h"
#include "project/document_ui.h"
#include "project/file_versions.h"
#include "project/polyad.h"
#include "project/transition.h"
#include "project/view_font.h"

class Archive;
class CalculationProgress;
class CPELKSrvrItem;

// Command identifiers of the document's commands.
enum DocumentCommand : int {
  ID_THICK_LINE = 32787,
  ID_PEN_WIDTHS = 32795,
  ID_EDIT_CLEAR_ALL = 57633,  // Clean Up
  ID_EDIT_COPY = 57634,
};

class CPELKDoc {
 public:
  CPELKDoc();
  ~CPELKDoc();
  CPELKDoc(const CPELKDoc&) = delete;
  CPELKDoc& operator=(const CPELKDoc&) = delete;

  // The user interface of this document (not owned); null for none.
  void SetUi(DocumentUi* ui) { m_pUi = ui; }
  DocumentUi& Ui() const;

  // --- Lifecycle -----------------------------------------------------------
  // File > New: ResetProject, then empties the document. Returns 1.
  int OnNewDocument();
  // Defaults of a new or reopened project: pen widths 2 and 5, Thick Line
  // off, the document's group table current, pattern and group table
  // emptied, view 600 x 400, not opened, calculation options 1, 0, -1, 6,
  // 0, 1.
  void ResetProject();
  // File > Open. Loads the project file at `path` (a compound file whose
  // stream "Contents" holds the archive, or a bare archive). A file that
  // cannot be read or is corrupted is reported and leaves the document
  // empty: 0. Otherwise the project is marked open in this program for
  // the others when it stays open in a window (DocumentUi::
  // KeepsProjectOpen, platform/project_open_mark.h), the status check runs
  // with `path` and 1 is returned, also when the check did not finish.
  int OnOpenDocument(const std::string& path);
  // Loads the project file as File > Open does, without the status check
  // and the recent-file list: for commands that only read the model. 1, or
  // 0 after the message of what could not be read. A polyad's J max
  // outside the limit is said (PolyadsJMaxOutsideLimitText) and kept, and
  // so are damaged polyads and transitions (DamagedItemsText).
  int LoadForReading(const std::string& path);
  // Saves the project to `path` through a temporary file, so a failed save
  // leaves the previous file intact, and marks it open here as
  // OnOpenDocument does. The project's own file that another program saved
  // since this document read or saved it (ProjectFileChangedSince) is
  // replaced only on the user's word (Overwrite, or Don't save), never in a
  // console, which says so: so also a calculation's saves. 1, or 0 after a
  // message (none after Don't save).
  // `stopped`, when given, names the work that stops when the save fails
  // ("The calculation"); the failure message then says so.
  int OnSaveDocument(const std::string& path, const char* stopped = nullptr);
  // Closing: empties the document.
  void OnCloseDocument();
  // Frees every transition's operator set, the polyads, the transitions,
  // the pattern, the group table (the process-wide pointer first leaves it)
  // and the document's operator set.
  void DeleteContents();

  // Saves to the project's own file when it was opened or saved before,
  // else asks for a file (Save As). When another program saved that file
  // since this document read or saved it, asks first (Save Elsewhere, which
  // is Save As proposing the first of "<name>_1.plk", "<name>_2.plk", ...
  // that is not there, Overwrite or Cancel). 1 when saved.
  int SaveProject(const char* stopped = nullptr);
  // Asks for a file and saves there; another open project's file, a file
  // of the project other than its own file, a table, and a folder that
  // another process holds are refused (SaveAsRefusal). Saved into another
  // folder, the project works on the files there: its statuses become those
  // of that folder's files, and one message names the files that stay in
  // the old folder and how to bring them along, and the files of its items'
  // names that it finds there and now takes for its own. Its own file,
  // chosen after another program saved it, is asked about as by
  // SaveProject. The chooser proposes `proposed`, else the project's own
  // file. 1 when saved.
  int SaveProjectAs(const std::string& proposed = std::string());

  // Whether the project file at `path` holds another project than the one
  // this document read from it or last saved there: another program saved
  // it since. False for a file this document did not read or save, and for
  // one that is gone or is no regular file (nothing there to lose).
  bool ProjectFileChangedSince(const std::string& path) const;

  // Makes this document's group table the current one and applies its pen
  // width to the drawing. Called when the document becomes active and at
  // the start of its commands.
  void MakeCurrent();

  bool IsModified() const { return m_bModified; }
  // The user interface hears of every change of the flag.
  void SetModifiedFlag(bool modified = true) {
    if (m_bModified == modified) return;
    m_bModified = modified;
    Ui().ModifiedChanged(modified);
  }

  // --- Model editing -------------------------------------------------------
  // A new polyad (or transition) appended to its list; the document is
  // marked modified and its views updated. The caller fills the fields.
  CPolyad* AddPolyad();
  CTransition* AddTransition();

  // The current pen width from the Thick Line option; invalidates the views.
  void ApplyPenWidth();

  // Whether the project holds damaged polyads or transitions
  // (model_damage.h); when it does, one message names them, then says
  // `stopped`: what the command that asked did not do. Clean Up, Verify
  // Status and the partition function stop on this alone.
  bool SaidDamaged(const std::string& stopped) const;

  // What the commands must not compute with: damaged polyads and
  // transitions (DamagedItemsText) and a J max outside the calculation's
  // limit (PolyadsJMaxOutsideLimitText), a paragraph each; empty when there
  // is none. Every command that calculates, fits or reads what was
  // calculated asks it first, before it saves or asks anything.
  std::string UncomputableItemsText() const;
  // Whether there is such an item; when there is, one message of that text
  // says `stopped` after it.
  bool SaidUncomputable(const std::string& stopped) const;

  // First step of every calculation command and fit: a project with items
  // the commands must not compute with is refused and not saved (the
  // message says that the command stopped; 0); otherwise the project is
  // saved (EnsureProjectSaved). 1 with the project file's path.
  int PrepareProjectForCommand(std::string& projectPath);
  // Makes sure the project is saved (SaveProject), asking first while it is
  // modified. 1 with the project file's path, 0 when the user refused (or
  // the save failed).
  int EnsureProjectSaved(std::string& projectPath);

  // --- Commands ------------------------------------------------------------
  void OnThickLine();
  // The check mark of Thick Line; the views are invalidated.
  bool OnUpdateThickLine();
  void OnPenWidths();
  // Deletes the calculated files of the project (.tir, .prd, .egn, .elv,
  // .fun and, when the user agrees, .mte), only in the project's own
  // directory, then runs the status check. Nothing in a damaged project
  // (SaidDamaged).
  void OnCleanUp();
  bool CanCleanUp() const { return !m_polyads.empty(); }
  // Puts the project on the clipboard as an embeddable object.
  void OnEditCopy();

  // The server item that stands for the whole document, created on first
  // use and owned by the document.
  CPELKSrvrItem* OnGetEmbeddedItem();
  CPELKSrvrItem* GetEmbeddedItem();

  // --- Project file (project_file.cpp) -------------------------------------
  // Stores or loads the document record. Loading raises ArchiveException for
  // a record that is short, holds an unknown class or wrong schema, or a
  // count or value that cannot be right.
  void Serialize(Archive& archive);
  void SerializeProjectBody(Archive& archive);
  void SerializeProjectBodyOld(Archive& archive);

  // --- Status (project_status.cpp) -----------------------------------------
  // Compares every polyad and transition with its files and lowers their
  // statuses: the statuses become those of the files of the project at
  // `projectPath` (null: the document's own path), a calculated file that
  // another run rewrote since this document knew it counting as changed
  // even within the second of its stamp (FileMatchesStamp). 1 when the
  // check ran to the end, 0 when it did not run or was abandoned.
  // A parameter file that is missing (and not made anew on the user's Yes)
  // or unreadable brings the statuses down to what the files support and
  // makes the result 0 once the check has run to its end. A polyad or
  // transition at status 0 whose parameter file is there and has the
  // operators the model gives (a file put back, say) takes it: status 1.
  // Observed-data files edited after the listings that show their
  // differences lower those listings (LowerForNewerObservations). Polyads
  // and transitions that share files (SharedFilesText) are said and stop
  // the check before any file is read; damaged ones (model_damage.h), said
  // by the reading, stop it silently.
  int VerifyProjectStatus(const char* projectPath = nullptr);
  // Records the calculated file at `path` as this document's, written or
  // taken in now: its stamp (whole seconds) goes to `stamp`, marking the
  // document modified when it changes, and its exact version is kept
  // (file_versions.h). False when there is no file.
  bool RecordFileStamp(const std::string& path, std::int64_t& stamp);
  // Whether the calculated file at `path` is still the one `stamp` stands
  // for: there with that stamp, and not rewritten by another run since this
  // document wrote it, took it in or read the project file.
  bool FileMatchesStamp(const std::string& path, std::int64_t stamp) const;
  // Whether the last status check ended with 0 after it had started (a
  // parameter file missing or unreadable, a path refused, files shared
  // between polyads and transitions, damaged ones): what the
  // opening of a project in a console mode stops on.
  bool StatusCheckFailed() const { return m_bStatusCheckFailed; }
  // What the status checks found of the transitions' parameter files that
  // are missing while their transitions were calculated (their values are
  // lost), a paragraph each; empty when none. pelk --check fails on it; the
  // Parameters step makes such a file anew and says so.
  std::string LostParameterFilesText() const;
  // What a transition's dipole parameters all zero make of its predictions:
  // a file without lines ("the transition's predictions file holds no lines
  // until ..."), or lines of zero intensity when the smallest intensity
  // written is below zero.
  std::string ZeroDipoleValuesEffect() const;
  // The latest time stamp over the polyads and transitions considered
  // (without includeFinished, those of status 4 are passed over); 1 when no
  // object was considered, else 0.
  int LatestCalculationTime(int includeFinished, std::int64_t& latest) const;
  // Lowers to `level` the status of every transition of `polyad` (of every
  // transition when null). Returns 1.
  int LowerTransitionStatus(const CPolyad* polyad, int level);
  // The highest polyad and every polyad that adds its parameters to it
  // share its parameter file and go back to status 0. 0 without polyads.
  int ShareTopParameterFile();
  // The observed lines of `transition` (or the observed levels of `polyad`)
  // were attached, detached or replaced: every listing that shows
  // differences from them is out of date. The transition's predictions
  // (status at most 3) and the energy levels of the polyads whose levels
  // they derive (FirstPolyadShowingLines; for observed levels the polyad
  // itself) and of every polyad above, at most 3.
  void ObservationsChanged(CTransition& transition);
  void ObservationsChanged(const CPolyad& polyad);
  // After the top polyad `deletedName` was deleted: when the new top polyad
  // named the deleted polyad's file, it and the polyads that add theirs to
  // it get a file of their own ("<base>.par", named as the polyad's other
  // files). The file is made at once with the flags and values of the
  // deleted polyad's file for the operators that remain (the effective copy
  // of Tools > Copy parameters), an earlier file of that name kept as a copy
  // first, and the polyads go to status 1; when it cannot be made now, the
  // next Build makes it and the text says how to carry the values. Returns
  // what the user is told; empty when the file was not shared
  // (parameters_step.cpp).
  std::string TakeOverParameterFile(const std::string& deletedName, const std::string& deletedParFile);

  // --- Calculation steps ---------------------------------------------------
  // Each returns 0 to stop the caller's chain of steps, 1 to go on.
  // Makes sure the tables directory holds the project's point-group table
  // (mode 1) and, in mode 2, a K-symbol table large enough for the ranks of
  // the parameter files and the J range of the polyads; mode 3 (for a
  // matrix-element step with work to do) also wants the 6G table and a Y
  // table that reaches the polyads' quanta. 1 when it does, 2 when the K or
  // Y table is too small, 0 on other failures; the messages say how to
  // build the tables (tables_check.cpp).
  int CheckGroupTables(int mode);
  // Writes the energy-levels file of every polyad at status 3 (3 or more
  // when forced) and moves it to status 4 (energy_level_listing.cpp).
  int WriteEnergyLevels(int force);
  // Writes the predictions file of every transition at status 3 or below
  // (every transition when forced) and moves it to status 4. A level of an
  // irrep whose nuclear weight is 0 does not exist: no line with such a
  // level is written. `progress` shows the file and J being written and may
  // interrupt the step (predictions.cpp).
  int WritePredictions(int force, CalculationProgress* progress = nullptr);
  // Writes the Hamiltonian parameter file of the last polyad, with the
  // operators of every polyad taken, and the dipole parameter file of every
  // transition taken, all values zero; they move to status 1
  // (parameters_step.cpp). Forced, every polyad and transition is taken.
  int BuildParameters(int force);
  // Writes the basis functions and the matrix elements of every polyad and
  // transition at status 1 or below (every one when forced) and moves them
  // to status 2. `progress` shows the file being written and may interrupt
  // the step (calculation_steps.cpp).
  int BuildMatrixElements(int force, CalculationProgress* progress = nullptr);
  // Writes the eigenvectors of every polyad at status 2 or below (every one
  // when forced), for J up to the smaller of its J max and `jLimit`, then
  // the transition moments of every such transition: status 3. A polyad
  // whose eigenvectors cannot be built, and every polyad when the block
  // matrices go to disk, stays at status 2 (calculation_steps.cpp).
  int BuildEigenVectors(int force, int jLimit = 2147483647);

  // --- Observed data -------------------------------------------------------
  // The fits call this when they load the process-wide observed data for
  // this document; its destruction then empties the store.
  void ClaimObservedData();
  static const CPELKDoc* ObservedDataOwner();

  // --- Fields --------------------------------------------------------------
  std::int32_t m_bHamiltonianSetValid = 0;
  COperatorSet m_hamiltonianSet;  // the polyads' parameter file as the status check last read it
  CVibrationalPattern m_pattern;
  GROUP_TABLE m_groupTable;
  std::vector<std::int32_t> m_nNuclearWeights;  // per irrep of the group
  PolyadList m_polyads;                         // in polyad-number order
  TransitionList m_transitions;

  double m_dTemperature = 296.0;  // K
  double m_dPartitionFunction = 1000.0;
  double m_dMinIntensity = 1e-25;  // smallest predicted intensity written
  std::int32_t m_nIntensityUnits = 0;
  std::int32_t m_nFormat = 0;  // layout of the predictions file
  std::int32_t m_nPrincipalComponents = 3;

  // Position fit.
  std::string m_strPosReportFile;
  std::int32_t m_nPosTask = -1;
  std::int32_t m_nPosPolyads = -1;
  std::int32_t m_nPosDataType = 0;
  std::int32_t m_nPosJMax = 10;
  double m_dPosObsCalcFilter = 0.0;
  std::string m_strPosSelectionKey;
  double m_dPosSeparationTolerance = 0.0;
  double m_dPosConvergence = 1.0;
  std::int32_t m_nPosMaxIterations = 3;
  std::int32_t m_bPosDetails = 0;
  std::int32_t m_bPosAssignmentJumps = 0;

  // Intensity fit.
  std::string m_strIntReportFile;
  std::int32_t m_nIntTask = 0;
  std::int32_t m_nIntTransition = 0;
  std::int32_t m_nIntJMax = 10;
  double m_dIntObsCalcFilter = 0.0;
  std::string m_strIntSelectionKey;
  double m_dIntConvergence = 0.0001;
  std::int32_t m_nIntMaxIterations = 3;
  std::int32_t m_bIntDetails = 0;
  std::int32_t m_bIntFitAllLower = 0;

  std::string m_strNote1;  // kept in the project file only
  std::string m_strNote2;
  std::string m_strComments;
  std::array<double, 10> m_dStored{};  // kept in the project file only

  LogFontA m_logFont;              // the view font as last stored or loaded
  std::optional<LogFontA> m_font;  // the view font made from it, when there is one
  std::int32_t m_viewSize[2] = {600, 400};
  std::int32_t m_bThickLine = 0;
  std::int32_t m_nThinPenWidth = 2;
  std::int32_t m_nThickPenWidth = 5;
  std::int32_t m_bOpened = 0;    // opened from or saved to a file
  std::string m_strProjectPath;  // the project file; base of its relative paths

  // Calculation options.
  std::int32_t m_nOmpKernels = 1;
  std::int32_t m_nJMinFunction = 0;
  std::int32_t m_nMaxRotDegree = -1;
  std::int32_t m_nOperatorFieldLength = 6;
  std::int32_t m_nDiagProgram = 0;  // 2: write block matrices instead of diagonalising
  std::int32_t m_bUseBeta = 1;

 private:
  // Frees the group table's arrays; the process-wide pointer is moved off it
  // first.
  void ReleaseGroupTable();
  // The project path of this document's commands: its file, once opened or
  // saved; empty otherwise.
  std::string CommandProjectPath() const;
  // Loads the "Contents" bytes into the emptied document; false after a
  // message, with the document empty again.
  bool LoadArchive(const std::vector<std::uint8_t>& bytes, const std::string& path);

  // Whether the parameter file at `path` has the operators the model gives
  // it, its flags and values aside: those the Parameters step would write
  // there for `transition`, or for the top polyad when null. The file's set
  // goes to `read`. Quiet: false, without a message, when the file or the
  // model cannot be read (parameters_step.cpp).
  bool ParameterFileFitsModel(const CTransition* transition, const std::string& path, COperatorSet& read);

  // The user's answer about the project's own file at `path` that another
  // program saved since (none asked when it did not, or when no one can
  // answer: kGoOn). kOverwrite takes that file's version as known, so the
  // save goes on over it.
  enum class ChangedFileAnswer { kGoOn, kOverwrite, kElsewhere, kCancel };
  ChangedFileAnswer AskAboutChangedProjectFile(const std::string& path);
  // OnSaveDocument's check before it writes over `path`: true when it may.
  bool MayReplaceProjectFile(const std::string& path, const char* stopped);
  // The project as read from, or saved to, the file at `path`.
  void KnowProjectFile(const std::string& path, std::vector<std::uint8_t> archive);

  // After a save from `previousPath` into another folder: the statuses of
  // the files there (a missing parameter file brings its polyads to 0, not
  // to the question "Rebuild All ?"), saved, and the message of the files
  // left behind.
  void TakeStatusesOfNewFolder(const std::string& previousPath);

  // Status helpers (project_status.cpp).
  void LowerStatus(std::int32_t& status, int level);
  void SetValue(std::int32_t& field, std::int32_t value);
  void SetTime(std::int64_t& field, std::int64_t value);
  void SetAllPolyads(int status, std::int64_t parameterTime);
  // Lowers to 3 the polyads numbered `firstPolyad` or above (none when
  // negative) whose energy levels were written before `changed` (every one
  // at status 4 when `changed` is 0).
  void LowerPolyadsShowing(int firstPolyad, std::int64_t changed);
  // The status check's last part: observed-data files edited after the
  // listings that show their differences lower those (observed levels of a
  // polyad: its energy levels and those of the polyads above; observed
  // lines of a transition: its predictions and the energy levels of
  // FirstPolyadShowingLines and above).
  void LowerForNewerObservations(const std::string& projectPath);

  DocumentUi* m_pUi = nullptr;
  KnownFileVersions m_fileVersions;
  // The project file this document read or last saved, and the archive it
  // held then.
  std::string m_knownProjectFile;
  std::vector<std::uint8_t> m_knownProjectArchive;
  ProjectOpenMark m_openMark;
  bool m_bModified = false;
  bool m_bStatusCheckFailed = false;
  std::unique_ptr<CPELKSrvrItem> m_embeddedItem;
};
