/*
 * Checks the files named by the project's polyads and transitions against each other and against
 * the fits' working files. The results are used to refuse a name, propose a free base name, or
 * describe conflicts already present. Each item becomes a ProjectItem holding its kind, name,
 * ordered file list, identity pointer and observed file. Stored names are compared by FileKey, a
 * folder-joined, lexically normal path. Observed files are compared by file identity. ItemRefusal,
 * ProposedFileBase and SharedFilesText all build on SharedFiles, ObservedFileWritten and
 * WorkingFileClashes.
 */
#include "project/item_files.h"

#include <filesystem>

#include "platform/file_identity.h"
#include "platform/paths.h"
#include "project/fit_working_files.h"

namespace {

namespace fs = std::filesystem;

// Where a stored file name lies: relative names in the project's folder.
std::string FileKey(const std::string& name, const std::string& folder) {
  // With folder /p, both Dyad.par and ./Dyad.par give /p/Dyad.par, while absolute names keep their
  // own folder. The comparison is textual, so links are not followed.
  fs::path path(ToPosixSeparators(name));
  if (path.is_relative() && !folder.empty()) path = fs::path(folder) / path;
  return path.lexically_normal().string();
}

// An empty text, or one of spaces and tabs only, counts as blank.
bool Blank(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }

// The files of `a` that `b` writes too ("Dyad.par and Dyad.mte"), as `a`
// names them; the polyads may share their parameter file.
std::vector<std::string> SharedFiles(const ProjectItem& a, const ProjectItem& b, const std::string& folder) {
  std::vector<std::string> shared;
  for (size_t i = 0; i < a.files.size(); ++i) {
    if (a.files[i].empty()) continue;
    const std::string key = FileKey(a.files[i], folder);
    for (size_t j = 0; j < b.files.size(); ++j) {
      // The parameter files of two polyads (index 0 of each) are never compared, since polyads may
      // share one.
      if (b.files[j].empty() || (a.polyad && b.polyad && i == 0 && j == 0)) continue;
      if (FileKey(b.files[j], folder) == key) {
        // Each file of a is reported once, under a's spelling, however many files of b match it.
        shared.push_back(a.files[i]);
        break;
      }
    }
  }
  return shared;
}

// The position in `writer.files` of the file that `reader` reads as its
// observations, or -1. The observed file exists when it is read, so that
// it is known by its identity: under another spelling of its path, or
// through a link, it is caught too. It is kept in the stored name's folder,
// without tidying "..", as the readers open it.
int ObservedFileWritten(const ProjectItem& reader, const ProjectItem& writer, const std::string& folder) {
  if (!reader.usesObserved || Blank(reader.observed)) return -1;
  fs::path observed(ToPosixSeparators(reader.observed));
  if (observed.is_relative() && !folder.empty()) observed = fs::path(folder) / observed;
  // The first matching position is returned. A blank observed file, or one the reader does not
  // use, returns -1 before any comparison.
  for (size_t j = 0; j < writer.files.size(); ++j)
    if (!writer.files[j].empty() && SameFileOrPlace(observed.string(), FileKey(writer.files[j], folder)))
      return static_cast<int>(j);
  return -1;
}

// "transition Ground_Dyad reads the observed lines from Ground_Dyad.prd,
// the line predictions of the transition Ground_Dyad", or empty.
std::string ReadWrittenText(const ProjectItem& reader, const ProjectItem& writer, const std::string& folder) {
  const int written = ObservedFileWritten(reader, writer, folder);
  if (written < 0) return {};
  return ItemText(reader) + " reads " + ObservedFileRole(reader) + " from " + reader.observed + ", " +
         ItemFileRole(writer, static_cast<size_t>(written)) + " of the " + ItemText(writer);
}

std::string ListOfNames(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    // Two names give "A and B", three give "A, B and C".
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

// Polyads come before transitions; the messages follow this order.
std::vector<ProjectItem> ItemsOf(const PolyadList& polyads, const TransitionList& transitions) {
  std::vector<ProjectItem> items;
  for (const auto& polyad : polyads) items.push_back(ItemOf(*polyad));
  for (const auto& transition : transitions) items.push_back(ItemOf(*transition));
  return items;
}

// A file of an item that the fits write as one of their working files:
// `item` names `file` as its file `role` (its observed file when
// `observed`), and `owner` is the item whose working file it is (null for
// the files of fixed names).
struct WorkingFileClash {
  const ProjectItem* item = nullptr;
  std::string role;
  std::string file;
  bool observed = false;
  const ProjectItem* owner = nullptr;
  std::string what;  // "the fitted parameter set"
};

// Every file of `items` that is a working file of the fits over them: a
// file of the fixed names or a numbered set file in the project's folder,
// or a file the fits make of an item's files.
std::vector<WorkingFileClash> WorkingFileClashes(const std::vector<const ProjectItem*>& items,
                                                 const std::string& folder) {
  // Working files of fixed names carry a null owner, and each derived file carries the item it is
  // derived from.
  std::vector<std::pair<const ProjectItem*, FitWorkingFile>> working;
  for (const FitWorkingFile& each : FixedFitWorkingFiles()) working.emplace_back(nullptr, each);
  for (const ProjectItem* item : items) {
    // By the order ItemOf gives, index 3 is a polyad's eigenvectors and index 2 a transition's
    // transition moments. An index past the list gives an empty name, which adds nothing.
    const auto file = [item](size_t index) { return index < item->files.size() ? item->files[index] : std::string(); };
    const std::vector<FitWorkingFile> made = item->polyad
                                                 ? PolyadFitWorkingFiles(item->name, file(3))
                                                 : TransitionFitWorkingFiles(item->name, file(2), item->observed);
    for (const FitWorkingFile& each : made) working.emplace_back(item, each);
  }
  std::vector<WorkingFileClash> clashes;
  const auto check = [&](const ProjectItem* item, const std::string& role, const std::string& stored, bool observed) {
    if (Blank(stored)) return;
    const std::string key = FileKey(stored, folder);
    for (const auto& [owner, each] : working)
      if (FileKey(each.name, folder) == key) return clashes.push_back({item, role, stored, observed, owner, each.what});
    // The numbered set files lie in the project's folder.
    const std::string name = fs::path(key).filename().string();
    // A numbered set name counts only when the stored file lies directly in the project's folder:
    // FileKey of the bare name must give back the same key.
    if (const std::string what = NumberedFitFileWhat(name); !what.empty() && FileKey(name, folder) == key)
      clashes.push_back({item, role, stored, observed, nullptr, what});
  };
  for (const ProjectItem* item : items) {
    for (size_t i = 0; i < item->files.size(); ++i) check(item, ItemFileRole(*item, i), item->files[i], false);
    // The observed file is checked only when the item uses it.
    if (item->usesObserved) check(item, ObservedFileRole(*item), item->observed, true);
  }
  return clashes;
}

constexpr const char* kObservationsReplaced = ": a Build would replace the observations with calculated results.";
constexpr const char* kObservationsOverwrittenByFit = ": a fit would replace the observations.";
constexpr const char* kFileOverwrittenByFit = ": a fit would overwrite it.";
constexpr const char* kObservedButtons =
    "button File (*.elv) of Model > Polyad Properties, or File (*.exp) of Model > Transition Properties";

}  // namespace

// The file order fixes the roles ItemFileRole names and the indexes other functions read, with the
// parameter file always first.
ProjectItem ItemOf(const CPolyad& polyad) {
  return ProjectItem{
      true,
      polyad.m_strName,
      {polyad.m_strParFile, polyad.m_strFunFile, polyad.m_strMteFile, polyad.m_strEgnFile, polyad.m_strElvFile},
      &polyad,
      polyad.m_strObsLevelsFile,
      polyad.UsesObservedFile()};
}

ProjectItem ItemOf(const CTransition& transition) {
  return ProjectItem{
      false,
      transition.m_strName,
      {transition.m_strParFile, transition.m_strMteFile, transition.m_strTirFile, transition.m_strPrdFile},
      &transition,
      transition.m_strExpFile,
      transition.UsesObservedFile()};
}

std::string ItemText(const ProjectItem& item) { return (item.polyad ? "polyad " : "transition ") + item.name; }

std::string ItemFileRole(const ProjectItem& item, size_t index) {
  static const char* const polyad[] = {"the parameter file", "the basis functions", "the matrix elements",
                                       "the eigenvectors", "the energy levels"};
  static const char* const transition[] = {"the dipole-moment parameter file", "the matrix elements",
                                           "the transition moments", "the line predictions"};
  // An index beyond the role table gives "a file".
  if (item.polyad) return index < std::size(polyad) ? polyad[index] : "a file";
  return index < std::size(transition) ? transition[index] : "a file";
}

std::string ObservedFileRole(const ProjectItem& item) {
  return item.polyad ? "the observed energy levels" : "the observed lines";
}

std::string ItemRefusal(const ProjectItem& candidate, const PolyadList& polyads, const TransitionList& transitions,
                        const std::string& projectPath) {
  const char* kind = candidate.polyad ? "polyad" : "transition";
  // A blank name is refused before any file is checked.
  if (Blank(candidate.name))
    return std::string("The ") + kind +
           " has no name. Its files are named after it: without a name they would be hidden files (.par, .mte and "
           "the others) that the file choosers do not list. Enter a name.";
  const std::string folder = DirectoryOf(projectPath);
  std::string shares, reads;
  const auto add = [](std::string& text, const std::string& line) { text += (text.empty() ? "" : "\n") + line; };
  // The candidate reads its own outputs too.
  if (const std::string own = ReadWrittenText(candidate, candidate, folder); !own.empty())
    add(reads, "The " + own + kObservationsReplaced);
  const std::vector<ProjectItem> items = ItemsOf(polyads, transitions);
  // The candidate stands first. The listed copy of the same item, matched by its self pointer, is
  // left out, so the candidate never clashes with its older self.
  std::vector<const ProjectItem*> withCandidate{&candidate};
  for (const ProjectItem& other : items)
    if (other.self != candidate.self) withCandidate.push_back(&other);
  // Only clashes involving the candidate are reported: as the reader of a working file, as the
  // item naming one, or as the owner of a working file over another item's file. Clashes among the
  // other items are not reported here.
  for (const WorkingFileClash& clash : WorkingFileClashes(withCandidate, folder)) {
    if (clash.item == &candidate && clash.observed)
      add(reads, "The " + ItemText(candidate) + " would read " + clash.role + " from " + clash.file +
                     ", which the fits write as " + clash.what + kObservationsOverwrittenByFit);
    else if (clash.item == &candidate)
      add(shares, "The " + ItemText(candidate) + " would write " + clash.file + ", which the fits write as " +
                      clash.what + kFileOverwrittenByFit);
    else if (clash.owner == &candidate)
      add(shares, "The fits would write " + clash.what + ", " + clash.file + ", over " + clash.role + " of the " +
                      ItemText(*clash.item) + kFileOverwrittenByFit);
  }
  for (const ProjectItem& other : items) {
    if (other.self == candidate.self) continue;
    if (const std::vector<std::string> shared = SharedFiles(candidate, other, folder); !shared.empty())
      add(shares, std::string("The ") + kind + " " + candidate.name + " would write " + ListOfNames(shared) +
                      ", which the " + ItemText(other) + " writes: each would overwrite the other's results.");
    // Reads are checked both ways: the candidate reading another's output, and another reading the
    // candidate's.
    if (const std::string text = ReadWrittenText(candidate, other, folder); !text.empty())
      add(reads, "The " + text + kObservationsReplaced);
    if (const std::string text = ReadWrittenText(other, candidate, folder); !text.empty())
      add(reads, "The " + text + kObservationsReplaced);
  }
  // Sharing messages come first, then reading messages, each group followed by its remedy. An
  // empty text means no conflict was found.
  std::string text = shares;
  if (!shares.empty())
    add(text, std::string("Give the ") + kind + " another name, or other files with Change File Names.");
  if (!reads.empty()) {
    add(text, reads);
    add(text, std::string("Choose another file of observed data (") + kObservedButtons + "), or give the " + kind +
                  " another name.");
  }
  return text;
}

std::string ProposedFileBase(bool polyad, const std::string& name, const void* self, const PolyadList& polyads,
                             const TransitionList& transitions, const std::string& projectPath) {
  static const char* const kPolyadExtensions[] = {".par", ".fun", ".mte", ".egn", ".elv"};
  static const char* const kTransitionExtensions[] = {".par", ".mte", ".tir", ".prd"};
  // A blank name is returned unchanged.
  if (Blank(name)) return name;
  const std::string folder = DirectoryOf(projectPath);
  const std::vector<ProjectItem> items = ItemsOf(polyads, transitions);
  const auto free = [&](const std::string& base, bool own) {
    // The candidate gets files made of the base plus each extension, and no observed file.
    ProjectItem candidate{polyad, name, {}, self, std::string(), false};
    if (polyad)
      for (const char* extension : kPolyadExtensions) candidate.files.push_back(base + extension);
    else
      for (const char* extension : kTransitionExtensions) candidate.files.push_back(base + extension);
    std::vector<const ProjectItem*> withCandidate{&candidate};
    for (const ProjectItem& other : items)
      if (other.self != self) withCandidate.push_back(&other);
    for (const WorkingFileClash& clash : WorkingFileClashes(withCandidate, folder))
      if (clash.item == &candidate || clash.owner == &candidate) return false;
    // A name of its own is the user's; a name made here also keeps clear
    // of the other items' files.
    for (size_t i = 1; !own && i < withCandidate.size(); ++i)
      if (!SharedFiles(candidate, *withCandidate[i], folder).empty()) return false;
    return true;
  };
  if (free(name, true)) return name;
  // Enough for every working file the fits could name after it.
  return FirstFreeNumberedName(name, std::string(), [&](const std::string& base) { return free(base, false); })
      .value_or(name);
}

std::string SharedFilesText(const PolyadList& polyads, const TransitionList& transitions,
                            const std::string& projectPath) {
  const std::string folder = DirectoryOf(projectPath);
  const std::vector<ProjectItem> items = ItemsOf(polyads, transitions);
  std::string pairs, reads;
  // Each unordered pair is compared once, the earlier item as a.
  for (size_t a = 0; a < items.size(); ++a)
    for (size_t b = a + 1; b < items.size(); ++b)
      if (const std::vector<std::string> shared = SharedFiles(items[a], items[b], folder); !shared.empty())
        pairs += "\n  the " + ItemText(items[a]) + " and the " + ItemText(items[b]) + ": " + ListOfNames(shared);
  // Every ordered pair is checked, including each item with itself, so an item reading its own
  // output is reported.
  for (const ProjectItem& reader : items)
    for (const ProjectItem& writer : items)
      if (const std::string text = ReadWrittenText(reader, writer, folder); !text.empty()) reads += "\n  the " + text;
  std::vector<const ProjectItem*> all;
  for (const ProjectItem& item : items) all.push_back(&item);
  std::string working;
  for (const WorkingFileClash& clash : WorkingFileClashes(all, folder))
    working += "\n  " + clash.role + " of the " + ItemText(*clash.item) + ", " + clash.file +
               ", which the fits write as " + clash.what;
  // Up to three paragraphs, each joined by a newline; the text is empty when nothing conflicts.
  std::string text;
  if (!pairs.empty())
    text =
        "Polyads and transitions of this project write the same files, each overwriting the other's results:" + pairs +
        "\nNothing is calculated or fitted until each has files of its own: give one of each pair another name "
        "(Model > Polyad Properties or Model > Transition Properties).";
  if (!reads.empty())
    text += std::string(text.empty() ? "" : "\n") +
            "Polyads and transitions of this project read as observations files that a Build writes, which would "
            "replace the observations with calculated results:" +
            reads + "\nNothing is calculated or fitted until each reads observations of its own: choose another file " +
            "of observed data (" + kObservedButtons + ").";
  if (!working.empty())
    text += std::string(text.empty() ? "" : "\n") +
            "Polyads and transitions of this project name as their files working files of the fits, which a fit "
            "would overwrite:" +
            working +
            "\nNothing is calculated or fitted until none does: give each of them another name or other files "
            "(Model > Polyad Properties or Model > Transition Properties), or choose another file of observed data (" +
            kObservedButtons + ").";
  return text;
}
