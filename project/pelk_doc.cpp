/*
 * Implements the project document: its defaults, loading from and saving to the project file, the
 * guards around a save, cleanup of calculated files, and pen widths. A load reads the file's
 * bytes, deserializes them and keeps them as the known archive. A save takes the project lock and
 * compares the file on disk with that archive to catch another program's save. It then re-points
 * relative observed-data paths and the project path and writes, putting both back on failure. The
 * global current group table, pen width and observed-data owner point at a document, and its
 * destructor moves them off it.
 */
#include "project/pelk_doc.h"

#include <cerrno>
#include <filesystem>
#include <new>
#include <system_error>

#include "levels/observed_data.h"
#include "platform/archive.h"
#include "platform/cores.h"
#include "platform/file_identity.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/project_lock.h"
#include "platform/write_failure.h"
#include "project/files_left_behind.h"
#include "project/model_damage.h"
#include "project/painter.h"
#include "project/project_file.h"
#include "project/save_as_target.h"
#include "project/srvr_item.h"

namespace fs = std::filesystem;

namespace {

// The document whose project filled g_ObservedData; a destructor empties that data only when its
// document is this owner.
const CPELKDoc* g_observedDataOwner = nullptr;

// One DocumentUi shared by every document with none attached, so Ui() always has a reference to
// return.
DocumentUi& NoUi() {
  static DocumentUi none;
  return none;
}

// Equal strings match at once; otherwise both are normalized lexically, so "/w/./ex/" matches
// "/w/ex/", but links are not resolved.
bool SameDirectory(const std::string& a, const std::string& b) {
  return a == b || fs::path(a).lexically_normal() == fs::path(b).lexically_normal();
}

// Only a leading slash makes a path absolute; an empty path counts as neither relative nor in need
// of anchoring.
bool IsRelative(const std::string& path) { return !path.empty() && path.front() != '/'; }

// A relative observed-data path names a file beside the project file. When
// the project moves to another directory, the path is made whole so that it
// still names that file.
void AnchorObservedPath(std::string& path, const std::string& oldProject, const std::string& newProject) {
  // Nothing changes for a project never saved (empty old path) or for an absolute path; within the
  // same directory the relative path still names the same file and is kept.
  if (oldProject.empty() || !IsRelative(path)) return;
  const std::string oldDirectory = DirectoryOf(oldProject);
  if (!SameDirectory(oldDirectory, DirectoryOf(newProject))) path = oldDirectory + path;
}

}  // namespace

CPELKDoc::CPELKDoc() = default;

// Leaves no global pointing into a destroyed document. The observed data is emptied only when this
// document claimed it, and the group pointer goes back to Group when it points at this document's
// table.
CPELKDoc::~CPELKDoc() {
  if (g_observedDataOwner == this) {
    g_ObservedData.RemoveAll();
    g_ObservedData.RemoveAllLevels();
    g_observedDataOwner = nullptr;
  }
  if (g_pCurrentGroup == &m_groupTable) g_pCurrentGroup = &Group;
}

DocumentUi& CPELKDoc::Ui() const { return m_pUi != nullptr ? *m_pUi : NoUi(); }

// A new document forgets the last known project file and releases its open mark, so a later save
// has nothing to compare against. The thread count set after ResetProject replaces the 1 that
// ResetProject sets.
int CPELKDoc::OnNewDocument() {
  m_fileVersions.Reset(std::string());
  m_openMark.Release();
  m_knownProjectFile.clear();
  m_knownProjectArchive.clear();
  ResetProject();
  m_nOmpKernels = DefaultCalculationThreads();
  DeleteContents();
  SetModifiedFlag(false);
  return 1;
}

// Defaults before a load: thin pen 2, thick pen 5, thin line, view 600 by 400, not opened, one
// thread, field length 6. The global group pointer is aimed at this document's emptied table.
void CPELKDoc::ResetProject() {
  m_nThinPenWidth = 2;
  m_nThickPenWidth = 5;
  m_bThickLine = 0;
  ApplyPenWidth();
  m_pattern = CVibrationalPattern{};
  m_groupTable = GROUP_TABLE{};
  g_pCurrentGroup = &m_groupTable;
  m_viewSize[0] = 600;
  m_viewSize[1] = 400;
  m_bOpened = 0;
  m_nOmpKernels = 1;
  m_nJMinFunction = 0;
  m_nMaxRotDegree = -1;
  m_nOperatorFieldLength = 6;
  m_nDiagProgram = 0;
  m_bUseBeta = 1;
}

// Only a successful load sets the open mark (when the UI keeps projects open) and adds the file to
// the recent list. Views are updated only when the status check passes, but the open succeeds
// either way.
int CPELKDoc::OnOpenDocument(const std::string& path) {
  if (!LoadForReading(path)) return 0;
  if (Ui().KeepsProjectOpen()) m_openMark.Mark(path);
  Ui().AddToRecentFileList(path);
  if (VerifyProjectStatus(path.c_str())) Ui().UpdateAllViews();
  return 1;
}

int CPELKDoc::LoadForReading(const std::string& path) {
  m_strProjectPath = path;
  ResetProject();
  // The calculated files no newer than the project file are those it knows.
  m_fileVersions.Reset(path);
  std::vector<std::uint8_t> bytes;
  std::string error;
  // Each of the three read failures has its own message and stops the load; only kRead goes on to
  // deserialize.
  switch (ReadProjectFile(path, bytes, &error)) {
    case ProjectFileRead::kUnreadable:
      ShowMessage(nullptr, MB_OK | MB_ICONEXCLAMATION, IDS_CANT_OPEN_FILE, path.c_str());
      return 0;
    case ProjectFileRead::kCorrupted:
      ShowMessage(nullptr, MB_OK | MB_ICONEXCLAMATION, IDS_WRONG_FILE_FORMAT, path.c_str());
      return 0;
    case ProjectFileRead::kCutShort:
      ShowText(FormatString("Wrong format for the file '%s'\n%s", path.c_str(), kProjectEndsEarlyText),
               MB_OK | MB_ICONEXCLAMATION);
      return 0;
    case ProjectFileRead::kRead:
      break;
  }
  // Old contents are deleted only after the bytes are read, so an unreadable file leaves the
  // polyads and transitions as they were.
  DeleteContents();
  if (!LoadArchive(bytes, path)) return 0;
  // The bytes just read become the known archive, against which a later save detects a save by
  // another program.
  KnowProjectFile(path, std::move(bytes));
  SetModifiedFlag(false);
  // m_bOpened is set only after a whole load, so CommandProjectPath stays empty for a failed one.
  m_bOpened = 1;
  MakeCurrent();
  // A J max the calculation does not carry is said at once; the project
  // still opens, so that the polyad can be given another.
  if (const std::string outside = PolyadsJMaxOutsideLimitText(m_polyads); !outside.empty())
    ShowText(outside, MB_OK | MB_ICONEXCLAMATION);
  // So is a polyad or transition whose numbers no model has, once; it is
  // left as it is for the user to repair.
  if (const std::string damaged = DamagedItemsText(m_polyads, m_transitions); !damaged.empty())
    ShowText(damaged +
                 "Until then the calculation commands and the fits stop on the project without saving it; File > "
                 "Save saves it as it is.",
             MB_OK | MB_ICONEXCLAMATION);
  return 1;
}

// A short archive (end of file) gets the cut-short message, and any other archive or standard
// exception the wrong-format one. An allocation failure gets the memory error. Each failure
// deletes whatever was partly read.
bool CPELKDoc::LoadArchive(const std::vector<std::uint8_t>& bytes, const std::string& path) {
  bool endsEarly = false;
  try {
    Archive archive = Archive::ForLoading(bytes);
    Serialize(archive);
    return true;
  } catch (const ArchiveException& e) {  // a short or malformed archive
    endsEarly = e.cause() == ArchiveException::Cause::EndOfFile;
  } catch (const std::bad_alloc&) {
    DeleteContents();
    return ReportError(kErrorCantAllocateMemory, "the project '" + path + "'") != 0;
  } catch (const std::exception&) {  // any other failure
  }
  DeleteContents();
  if (endsEarly)
    ShowText(FormatString("Wrong format for the file '%s'\n%s", path.c_str(), kProjectEndsEarlyText),
             MB_OK | MB_ICONEXCLAMATION);
  else
    ShowMessage(nullptr, MB_OK | MB_ICONEXCLAMATION, IDS_WRONG_FILE_FORMAT, path.c_str());
  return false;
}

// `stopped` names the command that stops when the save fails; with null the messages say only that
// the project was not saved.
int CPELKDoc::OnSaveDocument(const std::string& path, const char* stopped) {
  // Never over the project while another process calculates or fits it.
  ProjectLock lock;
  // The lock lives until the function returns, covering the change check, the archive and the
  // write.
  if (std::string refusal; !LockProject(lock, path, "saving the project", refusal)) {
    const std::string what = stopped != nullptr
                                 ? FormatString("%s stopped because the project could not be saved.\n", stopped)
                                 : std::string("The project was not saved.\n");
    ShowText(what + refusal, MB_OK | MB_ICONHAND);
    return 0;
  }
  // Never over what another program saved there, unless the user says so;
  // looked at under the lock, which every program's save takes.
  if (!MayReplaceProjectFile(path, stopped)) return 0;
  // What the save re-points, put back when the file is not written.
  const std::string previousPath = m_strProjectPath;
  const std::int32_t previousOpened = m_bOpened;
  std::vector<std::string> previousObserved;
  for (auto& polyad : m_polyads) previousObserved.push_back(polyad->m_strObsLevelsFile);
  for (auto& transition : m_transitions) previousObserved.push_back(transition->m_strExpFile);
  // Puts the paths back in the order they were gathered, polyads then transitions, and returns 0
  // so that a failing branch can return restore() directly.
  const auto restore = [&] {
    m_strProjectPath = previousPath;
    m_bOpened = previousOpened;
    auto observed = previousObserved.begin();
    for (auto& polyad : m_polyads) polyad->m_strObsLevelsFile = *observed++;
    for (auto& transition : m_transitions) transition->m_strExpFile = *observed++;
    return 0;
  };

  // Anchoring reads the old m_strProjectPath, so it must run before the project path is replaced
  // on the following lines.
  for (auto& polyad : m_polyads) AnchorObservedPath(polyad->m_strObsLevelsFile, m_strProjectPath, path);
  for (auto& transition : m_transitions) AnchorObservedPath(transition->m_strExpFile, m_strProjectPath, path);
  m_strProjectPath = path;
  m_bOpened = 1;
  std::vector<std::uint8_t> bytes;
  try {
    // The archive is stored after the re-pointing, so the file holds the anchored observed-data
    // paths and the new project path.
    bytes = StoreProjectArchive(*this);
  } catch (const ArchiveException& e) {
    ShowText(FormatString("Not able to save the project '%s': %s", path.c_str(), e.what()), MB_OK | MB_ICONHAND);
    return restore();
  }
  std::string error;
  if (!WriteProjectFile(path, bytes, &error)) {
    std::string text = WriteFailureText("the project", path, errno);
    if (stopped != nullptr) text = FormatString("%s stopped because the project could not be saved.\n", stopped) + text;
    ShowText(text, MB_OK | MB_ICONHAND);
    return restore();
  }
  // Only a written file becomes the known archive and clears the modified flag; the open mark and
  // recent list follow it.
  KnowProjectFile(path, std::move(bytes));
  if (Ui().KeepsProjectOpen()) m_openMark.Mark(path);
  SetModifiedFlag(false);
  Ui().AddToRecentFileList(path);
  return 1;
}

void CPELKDoc::KnowProjectFile(const std::string& path, std::vector<std::uint8_t> archive) {
  m_knownProjectFile = path;
  m_knownProjectArchive = std::move(archive);
}

// A change is reported only for the file last loaded or saved (same file or place) and only while
// it is a regular file. A missing or non-regular file is not reported; an unreadable one, or bytes
// other than the known archive, count as changed.
bool CPELKDoc::ProjectFileChangedSince(const std::string& path) const {
  if (m_knownProjectFile.empty() || path.empty() || !SameFileOrPlace(path, m_knownProjectFile)) return false;
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return false;
  std::vector<std::uint8_t> archive;
  return ReadProjectFile(path, archive, nullptr) != ProjectFileRead::kRead || archive != m_knownProjectArchive;
}

namespace {

// What a question about a project file that another program saved says
// first.
std::string ChangedProjectFileText(const std::string& path) {
  std::string text = FormatString(
      "The project file '%s' was saved by another program since this program opened or last saved it", path.c_str());
  if (const std::optional<OpenElsewhere> holder = ProjectOpenElsewhere(path))
    text += FormatString(" (it is open in %s)", holder->text.c_str());
  return text + ". Saving this project there would replace that version, and what was saved in it would be lost.";
}

// The file Save Elsewhere proposes for the project file at `path`: the
// first of "<name>_1.plk", "<name>_2.plk", ... beside it that is not
// there, so that the chooser does not propose the file it was chosen to
// avoid. When every one of them is there, that is said, and the chooser
// proposes the project's folder alone.
std::string ElsewherePath(const std::string& path) {
  // "/w/ex/Dyad.plk" proposes "/w/ex/Dyad_1.plk", or "Dyad_2.plk" when that one exists, and so on
  // up to kLastNumberedName.
  const fs::path file(path);
  const std::string extension = file.extension().string();
  const std::string stem = (file.parent_path() / file.stem()).string();
  const std::optional<std::string> free = FirstFreeNumberedName(stem, extension, [](const std::string& candidate) {
    std::error_code error;
    // symlink_status makes a dangling link count as taken, so no proposed name lands on a link.
    return !fs::exists(fs::symlink_status(candidate, error));
  });
  if (free) return *free;
  ShowText(FormatString("Every name that Save Elsewhere proposes beside the project file is taken: '%s_1%s' to "
                        "'%s_%d%s' all exist. Choose a name for this project.",
                        stem.c_str(), extension.c_str(), stem.c_str(), kLastNumberedName, extension.c_str()),
           MB_OK | MB_ICONEXCLAMATION);
  const std::string folder = DirectoryOf(path);
  // A path with no folder part gives "./" to the chooser.
  return folder.empty() ? std::string("./") : folder;
}

}  // namespace

// Without questions (a console) or without a change, the save goes on as asked.
CPELKDoc::ChangedFileAnswer CPELKDoc::AskAboutChangedProjectFile(const std::string& path) {
  if (!QuestionsCanBeAsked() || !ProjectFileChangedSince(path)) return ChangedFileAnswer::kGoOn;
  switch (ShowQuestion(ChangedProjectFileText(path) +
                           "\n\nSave Elsewhere: save this project in another file, and keep that version.\n"
                           "Overwrite: replace that version with this project.\nCancel: save nothing now.",
                       MB_YESNOCANCEL | MB_ICONEXCLAMATION, {"Save Elsewhere...", "Overwrite", "Cancel"})) {
    case IDYES:
      return ChangedFileAnswer::kElsewhere;
    // Overwrite first takes the file's present bytes as known, so the save that follows does not
    // find it changed and ask again.
    case IDNO: {
      std::vector<std::uint8_t> archive;
      if (ReadProjectFile(path, archive, nullptr) == ProjectFileRead::kRead) KnowProjectFile(path, std::move(archive));
      return ChangedFileAnswer::kOverwrite;
    }
    // Cancel and any other answer save nothing.
    default:
      return ChangedFileAnswer::kCancel;
  }
}

// Called by OnSaveDocument under the lock. In a console a changed file is never replaced;
// elsewhere only the Overwrite answer lets the save go on.
bool CPELKDoc::MayReplaceProjectFile(const std::string& path, const char* stopped) {
  if (!ProjectFileChangedSince(path)) return true;
  const std::string stops =
      stopped != nullptr ? FormatString("\n%s stops when the project is not saved.", stopped) : std::string();
  if (!QuestionsCanBeAsked()) {
    ShowText((stopped != nullptr ? FormatString("%s stopped because the project could not be saved.\n", stopped)
                                 : std::string("The project was not saved.\n")) +
                 ChangedProjectFileText(path) + " Open the project again to work on that version.",
             MB_OK | MB_ICONHAND);
    return false;
  }
  // "Don't save" is the first button, the answer of Return and Escape.
  return ShowQuestion(ChangedProjectFileText(path) + stops, MB_YESNO | MB_ICONEXCLAMATION,
                      {"Don't save", "Overwrite"}) == IDNO;
}

void CPELKDoc::OnCloseDocument() {
  DeleteContents();
  m_openMark.Release();
}

// Frees each valid dipole set before the transitions are dropped, resets the pattern only when one
// is defined, and releases the group table and the Hamiltonian set.
void CPELKDoc::DeleteContents() {
  for (auto& transition : m_transitions) {
    if (transition->m_bDipoleSetValid) {
      FreeOperatorSet(transition->m_dipoleSet);
      transition->m_bDipoleSetValid = 0;
    }
  }
  m_polyads.clear();
  m_transitions.clear();
  if (m_pattern.m_bDefined) m_pattern = CVibrationalPattern{};
  ReleaseGroupTable();
  if (m_bHamiltonianSetValid) {
    m_hamiltonianSet = COperatorSet{};
    m_bHamiltonianSetValid = 0;
  }
}

// Nothing is freed when no table is loaded; the global pointer is moved back to Group before the
// table it points at is freed.
void CPELKDoc::ReleaseGroupTable() {
  if (m_groupTable.Loaded <= 0) return;
  if (g_pCurrentGroup == &m_groupTable) g_pCurrentGroup = &Group;
  FreeGroupTable(m_groupTable);
}

// An unopened or pathless project goes to Save As. Otherwise the changed-file answer chooses
// between Save Elsewhere with a free numbered name, nothing, and a save in place.
int CPELKDoc::SaveProject(const char* stopped) {
  if (!m_bOpened || m_strProjectPath.empty()) return SaveProjectAs();
  switch (AskAboutChangedProjectFile(m_strProjectPath)) {
    case ChangedFileAnswer::kElsewhere:
      return SaveProjectAs(ElsewherePath(m_strProjectPath));
    case ChangedFileAnswer::kCancel:
      return 0;
    default:
      return OnSaveDocument(m_strProjectPath, stopped);
  }
}

// Loops until a chosen path is neither refused nor answered with Save Elsewhere; each Save
// Elsewhere hands the chooser the next free numbered name beside the last one.
int CPELKDoc::SaveProjectAs(const std::string& proposed) {
  std::string path = proposed.empty() ? m_strProjectPath : proposed;
  for (;;) {
    if (!Ui().ChooseSavePath(path) || path.empty()) return 0;
    // The chooser has refused what the open projects forbid; this
    // project's own files and the tables are refused here whatever the
    // chooser.
    if (const std::string refusal = SaveAsRefusal(*this, {this}, path); !refusal.empty()) {
      ShowText(refusal, MB_OK | MB_ICONHAND);
      return 0;
    }
    const ChangedFileAnswer answer = AskAboutChangedProjectFile(path);
    if (answer == ChangedFileAnswer::kCancel) return 0;
    if (answer != ChangedFileAnswer::kElsewhere) break;
    path = ElsewherePath(path);
  }
  // Read before the save, since OnSaveDocument replaces the path: empty means the project was
  // never saved, otherwise it gives the old folder.
  const std::string previous = CommandProjectPath();
  if (!OnSaveDocument(path)) return 0;
  if (previous.empty()) {
    // Never saved before: it takes whatever files of its items' names lie
    // there.
    const FilesLeftBehind found = FindFilesLeftBehind(m_polyads, m_transitions, std::string(), DirectoryOf(path));
    if (!found.Empty()) ShowText(FilesLeftBehindText(found, std::string(), path), MB_OK | MB_ICONEXCLAMATION);
  } else if (!SameFileOrPlace(DirectoryOf(previous), DirectoryOf(path))) {
    TakeStatusesOfNewFolder(previous);
  }
  return 1;
}

// Polyads whose parameter file stayed behind are lowered to nothing calculated. Then the status
// check runs, a save follows if anything changed, the views are updated, and the files left behind
// are listed, in that order.
void CPELKDoc::TakeStatusesOfNewFolder(const std::string& previousPath) {
  const std::string oldFolder = DirectoryOf(previousPath);
  const std::string newFolder = DirectoryOf(m_strProjectPath);
  const FilesLeftBehind left = FindFilesLeftBehind(m_polyads, m_transitions, oldFolder, newFolder);
  // A polyad parameter file missing here is not made anew on a question:
  // the polyads that read it have nothing calculated in this folder.
  for (const std::string& name : left.parameterFiles)
    for (auto& polyad : m_polyads)
      if (polyad->m_strParFile == name) LowerStatus(polyad->m_nStatus, kStatusNothing);
  VerifyProjectStatus(m_strProjectPath.c_str());
  // The project file says what this folder holds.
  if (IsModified()) OnSaveDocument(m_strProjectPath);
  Ui().UpdateAllViews();
  if (!left.Empty()) ShowText(FilesLeftBehindText(left, oldFolder, m_strProjectPath), MB_OK | MB_ICONEXCLAMATION);
}

// Makes this document's group table and pen width the global ones, as ApplyPenWidth does for the
// width, but without invalidating views.
void CPELKDoc::MakeCurrent() {
  g_pCurrentGroup = &m_groupTable;
  g_nCurrentPenWidth = m_bThickLine ? m_nThickPenWidth : m_nThinPenWidth;
}

// Empty until a load or save has succeeded, which lets commands tell a saved project from one
// never saved.
std::string CPELKDoc::CommandProjectPath() const { return m_bOpened ? m_strProjectPath : std::string(); }

// The list owns the new item; the returned pointer stays valid while the item is in the list.
CPolyad* CPELKDoc::AddPolyad() {
  m_polyads.push_back(std::make_unique<CPolyad>());
  SetModifiedFlag();
  Ui().UpdateAllViews();
  return m_polyads.back().get();
}

CTransition* CPELKDoc::AddTransition() {
  m_transitions.push_back(std::make_unique<CTransition>());
  SetModifiedFlag();
  Ui().UpdateAllViews();
  return m_transitions.back().get();
}

void CPELKDoc::ApplyPenWidth() {
  g_nCurrentPenWidth = m_bThickLine ? m_nThickPenWidth : m_nThinPenWidth;
  Ui().InvalidateViews();
}

// Shows the damaged items followed by `stopped` and returns true; with nothing damaged it returns
// false and shows nothing.
bool CPELKDoc::SaidDamaged(const std::string& stopped) const {
  const std::string damaged = DamagedItemsText(m_polyads, m_transitions);
  if (damaged.empty()) return false;
  ShowText(damaged + stopped, MB_OK | MB_ICONHAND);
  return true;
}

std::string CPELKDoc::UncomputableItemsText() const {
  return DamagedItemsText(m_polyads, m_transitions) + PolyadsJMaxOutsideLimitText(m_polyads);
}

bool CPELKDoc::SaidUncomputable(const std::string& stopped) const {
  const std::string text = UncomputableItemsText();
  if (text.empty()) return false;
  // A newline is put before `stopped` only when the text does not already end with one.
  ShowText(text.back() == '\n' ? text + stopped : text + "\n" + stopped, MB_OK | MB_ICONHAND);
  return true;
}

int CPELKDoc::PrepareProjectForCommand(std::string& projectPath) {
  // A damaged project is not saved again by a command: it would stand as
  // if whole. Nor is one whose J max the calculation does not carry: the
  // command would stop on it later, asking for tables no build makes.
  if (SaidUncomputable("The command has stopped without saving the project.")) return 0;
  return EnsureProjectSaved(projectPath);
}

// Each round asks whether to save and saves. It returns 1 with the path once the project is
// unmodified and has been saved, and 0 on any answer but OK or on a failed save.
int CPELKDoc::EnsureProjectSaved(std::string& projectPath) {
  for (;;) {
    if (!IsModified()) {
      const std::string path = CommandProjectPath();
      if (!path.empty()) {
        projectPath = path;
        return 1;
      }
    }
    if (ShowMessage(nullptr, MB_OKCANCEL | MB_ICONQUESTION, IDS_SAVE_PROJECT) != IDOK) return 0;
    if (!SaveProject("The command")) return 0;
  }
}

void CPELKDoc::OnThickLine() {
  m_bThickLine = !m_bThickLine;
  ApplyPenWidth();
}

bool CPELKDoc::OnUpdateThickLine() {
  Ui().InvalidateViews();
  return m_bThickLine != 0;
}

// The widths are taken only when the dialog is confirmed; they then become the global width at
// once.
void CPELKDoc::OnPenWidths() {
  int thin = m_nThinPenWidth, thick = m_nThickPenWidth;
  if (!Ui().EditPenWidths(thin, thick)) return;
  m_nThinPenWidth = thin;
  m_nThickPenWidth = thick;
  ApplyPenWidth();
}

// Asks twice, first whether results are deleted and then whether matrix-element files go too. The
// deleting is done under the project lock; a project without a path returns silently after the
// questions.
void CPELKDoc::OnCleanUp() {
  // The files of a damaged item are not known.
  if (SaidDamaged("Clean Up has stopped: no file was deleted.")) return;
  if (ShowMessage(nullptr, MB_YESNOCANCEL | MB_ICONEXCLAMATION, IDS_DELETE_RESULT_FILES) != IDYES) return;
  const bool matrixElements = ShowMessage(nullptr, MB_YESNO | MB_ICONEXCLAMATION, IDS_DELETE_MTE_FILES) == IDYES;
  const std::string projectPath = CommandProjectPath();
  if (projectPath.empty()) return;
  ProjectLock lock;
  if (!LockProjectOrSay(lock, projectPath, "Clean Up")) return;
  const std::string projectDirectory = DirectoryOf(projectPath);

  // Deletes one calculated file; false ends the command.
  auto remove = [&](const std::string& name) {
    if (name.empty()) return true;
    std::string path;
    // A name the directory check refuses ends the command. A file outside the project's directory,
    // a missing entry or a folder is passed over.
    if (!CheckProjectDirectory(projectPath, name, 0, path)) return false;
    if (!SameDirectory(DirectoryOf(path), projectDirectory)) return true;  // never outside the project's directory
    std::error_code ec;
    // symlink_status makes a link count as itself, so fs::remove deletes the link and never its
    // target.
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status) || fs::is_directory(status)) return true;
    if (!fs::remove(path, ec) || ec) {
      ShowText(FormatString("Not able to delete the file '%s'", path.c_str()), MB_OK | MB_ICONEXCLAMATION);
      return false;
    }
    return true;
  };
  // Transitions' files go first, then polyads'; the first failure stops the command and leaves the
  // rest in place, with no status check.
  for (auto& t : m_transitions) {
    if (!remove(t->m_strTirFile) || !remove(t->m_strPrdFile)) return;
    if (matrixElements && !remove(t->m_strMteFile)) return;
  }
  for (auto& p : m_polyads) {
    if (!remove(p->m_strEgnFile) || !remove(p->m_strElvFile) || !remove(p->m_strFunFile)) return;
    if (matrixElements && !remove(p->m_strMteFile)) return;
  }
  if (VerifyProjectStatus(nullptr)) Ui().UpdateAllViews();
}

void CPELKDoc::OnEditCopy() {
  EmbeddedObjectData object;
  if (GetEmbeddedItem()->MakeClipboardObject(true, object)) Ui().SetClipboardObject(object);
}

// Each call replaces the embedded item with a new one over this document.
CPELKSrvrItem* CPELKDoc::OnGetEmbeddedItem() {
  m_embeddedItem = std::make_unique<CPELKSrvrItem>(*this);
  return m_embeddedItem.get();
}

CPELKSrvrItem* CPELKDoc::GetEmbeddedItem() { return m_embeddedItem ? m_embeddedItem.get() : OnGetEmbeddedItem(); }

// The claiming document's destructor later empties g_ObservedData; a later claim by another
// document moves that duty to it.
void CPELKDoc::ClaimObservedData() { g_observedDataOwner = this; }

const CPELKDoc* CPELKDoc::ObservedDataOwner() { return g_observedDataOwner; }
