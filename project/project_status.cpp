#include "project/project_status.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "operators/parameter_file.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/regular_file.h"
#include "project/calculation_steps.h"
#include "project/item_files.h"
#include "project/model_damage.h"
#include "project/pelk_doc.h"

bool FileModificationTime(const std::string& path, std::int64_t& seconds) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return false;
  seconds = static_cast<std::int64_t>(st.st_mtime);
  return true;
}

bool CanOpenForReading(const std::string& path) {
  if (path.empty()) return false;
  std::FILE* file = OpenRegularFileStream(path);
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

bool ResolveProjectFile(const std::string& projectPath, const std::string& name, std::string& path) {
  path.clear();
  if (name.empty()) return true;
  return CheckProjectDirectory(projectPath, name, 0, path) != 0;
}

std::string ObservedFilePath(const std::string& projectPath, const std::string& stored) {
  if (stored.empty()) return {};
  const std::string name = ToPosixSeparators(stored);
  const std::string folder = DirectoryOf(projectPath);
  const std::string asStored = name.front() == '/' ? name : folder + name;
  std::error_code error;
  if (std::filesystem::is_regular_file(asStored, error)) return asStored;
  const SplitPathParts parts = SplitPath(name);
  const std::string beside = folder + parts.name + parts.extension;
  return std::filesystem::is_regular_file(beside, error) ? beside : asStored;
}

int FirstPolyadShowingLines(const CTransition& transition) {
  return transition.m_nUpper == transition.m_nLower + 1 ? transition.m_nUpper : -1;
}

namespace {

// Reads a parameter file with its flags and values; false after the
// reader's message.
bool ReadSet(const std::string& path, COperatorSet& set) {
  set.withValues = 1;
  return ReadParameterFile(set, path) != 0;
}

// What a console mode says of a polyad parameter file that is missing.
std::string MissingParameterFileText(const std::string& path, const std::string& name) {
  return FormatString(
      "Not able to open parameter file '%s'. Nothing was calculated and no file was changed.\n"
      "Put the file back beside the project, or open the project in pelk and answer Yes to \"Rebuild All ?\" "
      "(Calculus > Build): that makes %s anew with every value zero.",
      path.c_str(), name.c_str());
}

}  // namespace

void CPELKDoc::LowerStatus(std::int32_t& status, int level) {
  if (level < status) {
    status = level;
    SetModifiedFlag();
  }
}

void CPELKDoc::SetValue(std::int32_t& field, std::int32_t value) {
  if (field != value) {
    field = value;
    SetModifiedFlag();
  }
}

void CPELKDoc::SetTime(std::int64_t& field, std::int64_t value) {
  if (field != value) {
    field = value;
    SetModifiedFlag();
  }
}

void CPELKDoc::SetAllPolyads(int status, std::int64_t parameterTime) {
  for (auto& polyad : m_polyads) {
    SetValue(polyad->m_nStatus, status);
    SetTime(polyad->m_tPar, parameterTime);
  }
}

int CPELKDoc::VerifyProjectStatus(const char* projectPathArgument) {
  m_bStatusCheckFailed = false;
  // A polyad or transition whose numbers no model has (said when the project
  // was read): no file is read and the command that asked stops.
  if (ModelDamaged(m_polyads, m_transitions)) {
    m_bStatusCheckFailed = true;
    return 0;
  }
  if (m_polyads.empty() || !m_bOpened) return 0;
  const std::string projectPath =
      projectPathArgument != nullptr && *projectPathArgument != '\0' ? projectPathArgument : CommandProjectPath();
  if (projectPath.empty()) return 0;
  // Items that would overwrite each other's files: none of them is read
  // (a transition named like a polyad would take its Hamiltonian file for a
  // dipole file) and the command that asked stops.
  if (const std::string shared = SharedFilesText(m_polyads, m_transitions, projectPath); !shared.empty()) {
    ShowText(shared, MB_OK | MB_ICONHAND);
    m_bStatusCheckFailed = true;
    return 0;
  }
  MakeCurrent();  // parameter files are read against this project's group
  const StepWaitCursor waitCursor(Ui());
  std::string path;
  // A parameter file that is missing or cannot be read: the statuses are
  // brought down to what the files support, the check runs to its end for
  // the others, and its result stops the command that asked for it.
  bool complete = true;
  const auto refuse = [this] {
    m_bStatusCheckFailed = true;
    return 0;
  };

  // The polyads' parameter files.
  const size_t last = m_polyads.size() - 1;
  for (size_t i = 0; i < m_polyads.size(); ++i) {
    CPolyad& polyad = *m_polyads[i];
    if (polyad.m_bAddToUpper && i != last) continue;
    if (!ResolveProjectFile(projectPath, polyad.m_strParFile, path)) return refuse();
    std::int64_t parTime = 0;
    if (polyad.m_nStatus == 0) {
      // The top polyad's file there with the operators of the model (put
      // back after it was missing, say) is taken as the Parameters step
      // would leave it, values and all, instead of being made anew.
      COperatorSet read;
      if (i == last && FileModificationTime(path, parTime) && ParameterFileFitsModel(nullptr, path, read)) {
        m_hamiltonianSet = std::move(read);
        m_bHamiltonianSetValid = 1;
        for (auto& each : m_polyads)
          if (each->m_nStatus == 0) {
            SetValue(each->m_nStatus, kStatusParameters);
            SetTime(each->m_tPar, parTime);
          }
      }
      continue;
    }
    if (!FileModificationTime(path, parTime)) {
      if (!QuestionsCanBeAsked()) {
        // A console mode makes no parameter file anew: it says how to get one.
        ShowText(MissingParameterFileText(path, polyad.m_strParFile), MB_OK | MB_ICONHAND);
      } else if (ShowMessage(nullptr, MB_YESNOCANCEL | MB_ICONEXCLAMATION, IDS_PARAMETER_FILE_REBUILD, path.c_str()) ==
                 IDYES) {
        SetAllPolyads(0, polyad.m_tPar);
        continue;
      }
      // Without the file, nothing of the polyads that take their parameters
      // from it is calculated.
      for (auto& each : m_polyads)
        if (each->m_strParFile == polyad.m_strParFile) LowerStatus(each->m_nStatus, 0);
      complete = false;
      continue;
    }
    // The stamps count whole seconds: a file saved again within the second
    // of its stamp has the same one. Such a file is read all the same and
    // compared with the set the project keeps of the top polyad's file (the
    // one the Parameters step writes and this check reads last); nothing
    // changes when they are equal.
    const bool sameStamp = parTime == polyad.m_tPar;
    if (sameStamp && !(m_bHamiltonianSetValid && polyad.m_strParFile == m_polyads.back()->m_strParFile)) continue;
    COperatorSet fresh;
    if (!ReadSet(path, fresh)) {
      // Unreadable (the reader has said why): everything must be rebuilt;
      // the file is read again once it changes.
      LowerStatus(polyad.m_nStatus, 1);
      SetAllPolyads(polyad.m_nStatus, polyad.m_tPar);
      complete = false;
      continue;
    }
    const int difference = m_bHamiltonianSetValid ? std::abs(CompareOperatorSets(fresh, m_hamiltonianSet)) : 1;
    if (sameStamp && difference == 0) continue;
    m_hamiltonianSet = std::move(fresh);
    m_bHamiltonianSetValid = 1;
    SetTime(polyad.m_tPar, parTime);
    if (difference == 1) {
      LowerStatus(polyad.m_nStatus, 1);
      SetAllPolyads(polyad.m_nStatus, parTime);
    } else if (difference == 2) {
      for (auto& other : m_polyads) {
        LowerStatus(other->m_nStatus, 2);
        SetTime(other->m_tPar, parTime);
      }
    } else {
      SetAllPolyads(polyad.m_nStatus, parTime);
      if (polyad.m_nStatus >= 2) {
        SetTime(polyad.m_tMte, polyad.m_tPar);
        if (!ResolveProjectFile(projectPath, polyad.m_strMteFile, path)) return refuse();
        RecordFileStamp(path, polyad.m_tMte);
        SetValue(polyad.m_nStatus, 2);
      }
    }
  }

  // The polyads' result files. A file another run rewrote within the second
  // of its stamp is not taken for the project's (FileMatchesStamp).
  std::string mte, egn, elv;
  for (auto& p : m_polyads) {
    CPolyad& polyad = *p;
    if (!ResolveProjectFile(projectPath, polyad.m_strMteFile, mte) ||
        !ResolveProjectFile(projectPath, polyad.m_strEgnFile, egn) ||
        !ResolveProjectFile(projectPath, polyad.m_strElvFile, elv))
      return refuse();
    if (polyad.m_nStatus <= 0) continue;
    std::int64_t time = 0;
    if (!FileModificationTime(mte, time)) {
      LowerStatus(polyad.m_nStatus, 1);
      continue;
    }
    if (polyad.m_nStatus <= 1) continue;
    if (!FileMatchesStamp(mte, polyad.m_tMte)) LowerStatus(polyad.m_nStatus, 1);
    if (!CanOpenForReading(egn)) {
      LowerStatus(polyad.m_nStatus, 2);
    } else if (polyad.m_nStatus > 2) {
      if (!FileMatchesStamp(egn, polyad.m_tEgn)) LowerStatus(polyad.m_nStatus, 2);
      if (!FileModificationTime(elv, time))
        LowerStatus(polyad.m_nStatus, 3);
      else if (polyad.m_nStatus > 3 && !FileMatchesStamp(elv, polyad.m_tElv))
        LowerStatus(polyad.m_nStatus, 3);
    }
  }

  // The transitions of polyads that must be recalculated.
  for (auto& polyad : m_polyads) {
    if (polyad->m_nStatus > 2) continue;
    for (auto& transition : m_transitions)
      if (TransitionJoins(*transition, *polyad, m_polyads))
        LowerStatus(transition->m_nStatus, polyad->m_nStatus == 1 ? 1 : 2);
  }

  // The transitions' files.
  std::string par, tir, prd;
  for (auto& t : m_transitions) {
    CTransition& transition = *t;
    if (!ResolveProjectFile(projectPath, transition.m_strParFile, par) ||
        !ResolveProjectFile(projectPath, transition.m_strMteFile, mte) ||
        !ResolveProjectFile(projectPath, transition.m_strTirFile, tir) ||
        !ResolveProjectFile(projectPath, transition.m_strPrdFile, prd))
      return refuse();
    std::int64_t time = 0;
    if (transition.m_nStatus <= 0) {
      // A dipole parameter file there with the operators of the model is
      // taken, as the top polyad's is.
      COperatorSet read;
      if (FileModificationTime(par, time) && ParameterFileFitsModel(&transition, par, read)) {
        transition.m_dipoleSet = std::move(read);
        transition.m_bDipoleSetValid = 1;
        transition.m_strLostParameterFile.clear();
        SetTime(transition.m_tPar, time);
        SetValue(transition.m_nStatus, kStatusParameters);
      }
      continue;
    }
    if (!FileModificationTime(par, time)) {
      // The file of a transition that was calculated: its values are lost
      // (LostParameterFilesText), not merely not made yet.
      transition.m_strLostParameterFile = par;
      LowerStatus(transition.m_nStatus, 0);
    } else if (time != transition.m_tPar || transition.m_bDipoleSetValid) {
      // At the same stamp (whole seconds) the file is compared with the set
      // the transition keeps of it, as the polyads' files are.
      const bool sameStamp = time == transition.m_tPar;
      COperatorSet fresh;
      if (ReadSet(par, fresh)) {
        SetTime(transition.m_tPar, time);
        const int difference =
            transition.m_bDipoleSetValid ? std::abs(CompareOperatorSets(fresh, transition.m_dipoleSet)) : 1;
        if (!sameStamp || difference != 0) {
          transition.m_dipoleSet = std::move(fresh);
          transition.m_bDipoleSetValid = 1;
        }
        if (difference == 1 || difference == 2) LowerStatus(transition.m_nStatus, difference);
      } else {
        LowerStatus(transition.m_nStatus, 1);
        complete = false;
      }
    }
    if (transition.m_nStatus > 1 && !FileMatchesStamp(mte, transition.m_tMte)) LowerStatus(transition.m_nStatus, 1);
    if (transition.m_nStatus > 2) {
      if (!FileModificationTime(tir, time)) {
        LowerStatus(transition.m_nStatus, 2);
      } else if (!FileMatchesStamp(tir, transition.m_tTir)) {
        SetTime(transition.m_tTir, time);
        LowerStatus(transition.m_nStatus, 2);
      }
    }
    if (transition.m_nStatus > 3 && !FileMatchesStamp(prd, transition.m_tPrd)) LowerStatus(transition.m_nStatus, 3);
  }

  // Observed data edited after the listings that show their differences.
  LowerForNewerObservations(projectPath);

  Ui().InvalidateViews();
  return complete ? 1 : refuse();
}

std::string CPELKDoc::LostParameterFilesText() const {
  std::string text;
  for (const auto& transition : m_transitions)
    if (!transition->m_strLostParameterFile.empty())
      text += FormatString(
          "Not able to open the dipole-moment parameter file '%s' of transition %s, which was calculated: its "
          "values are lost. Put the file back beside the project; otherwise Calculus > Build makes it anew with "
          "every value zero, and %s.\n",
          transition->m_strLostParameterFile.c_str(), transition->m_strName.c_str(), ZeroDipoleValuesEffect().c_str());
  return text;
}

std::string CPELKDoc::ZeroDipoleValuesEffect() const {
  // Every intensity is zero, and a line is written only when its intensity
  // lies above the smallest intensity written.
  if (!(m_dMinIntensity < 0))
    return "the transition's predictions file holds no lines until its parameters are given values";
  return "the intensities of the transition's predictions stay zero until its parameters are given values";
}

bool CPELKDoc::RecordFileStamp(const std::string& path, std::int64_t& stamp) {
  std::int64_t time = 0;
  if (!m_fileVersions.Record(path, time)) return false;
  SetTime(stamp, time);
  return true;
}

bool CPELKDoc::FileMatchesStamp(const std::string& path, std::int64_t stamp) const {
  return m_fileVersions.Known(path, stamp);
}

void CPELKDoc::LowerPolyadsShowing(int firstPolyad, std::int64_t changed) {
  if (firstPolyad < 0) return;
  for (auto& polyad : m_polyads)
    if (polyad->m_nNumber >= firstPolyad && polyad->m_nStatus == kStatusFinal &&
        (changed == 0 || polyad->m_tElv < changed))
      LowerStatus(polyad->m_nStatus, kStatusEigenvectors);
}

void CPELKDoc::ObservationsChanged(CTransition& transition) {
  LowerStatus(transition.m_nStatus, kStatusEigenvectors);
  LowerPolyadsShowing(FirstPolyadShowingLines(transition), 0);
}

void CPELKDoc::ObservationsChanged(const CPolyad& polyad) { LowerPolyadsShowing(polyad.m_nNumber, 0); }

void CPELKDoc::LowerForNewerObservations(const std::string& projectPath) {
  std::int64_t time = 0;
  for (auto& polyad : m_polyads)
    if (polyad->UsesObservedFile() &&
        FileModificationTime(ObservedFilePath(projectPath, polyad->m_strObsLevelsFile), time))
      LowerPolyadsShowing(polyad->m_nNumber, time);
  for (auto& transition : m_transitions) {
    if (!transition->UsesObservedFile() ||
        !FileModificationTime(ObservedFilePath(projectPath, transition->m_strExpFile), time))
      continue;
    if (transition->m_nStatus == kStatusFinal && transition->m_tPrd < time)
      LowerStatus(transition->m_nStatus, kStatusEigenvectors);
    LowerPolyadsShowing(FirstPolyadShowingLines(*transition), time);
  }
}

int CPELKDoc::LatestCalculationTime(int includeFinished, std::int64_t& latest) const {
  latest = 0;
  bool considered = false;
  auto consider = [&](int status, std::initializer_list<std::int64_t> times) {
    if (!includeFinished && status == kStatusFinal) return;
    considered = true;
    latest = std::max(latest, std::max(times));
  };
  for (const auto& p : m_polyads) consider(p->m_nStatus, {p->m_tPar, p->m_tMte, p->m_tEgn, p->m_tElv});
  for (const auto& t : m_transitions) consider(t->m_nStatus, {t->m_tPar, t->m_tMte, t->m_tTir, t->m_tPrd, t->m_tExtra});
  return considered ? 0 : 1;
}

int CPELKDoc::LowerTransitionStatus(const CPolyad* polyad, int level) {
  for (auto& transition : m_transitions)
    if (polyad == nullptr || TransitionJoins(*transition, *polyad, m_polyads))
      LowerStatus(transition->m_nStatus, level);
  return 1;
}

int CPELKDoc::ShareTopParameterFile() {
  if (m_polyads.empty()) return 0;
  CPolyad& top = *m_polyads.back();
  SetValue(top.m_nStatus, 0);
  for (size_t i = m_polyads.size() - 1; i-- > 0;) {
    CPolyad& polyad = *m_polyads[i];
    if (!polyad.m_bAddToUpper) continue;
    if (polyad.m_strParFile != top.m_strParFile) {
      polyad.m_strParFile = top.m_strParFile;
      SetModifiedFlag();
    }
    SetValue(polyad.m_nStatus, 0);
  }
  return 1;
}
